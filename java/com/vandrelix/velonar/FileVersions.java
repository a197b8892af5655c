package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;

/**
 * The order of two files' versions, as their version resources state them: what an installer
 * asks before it replaces a file.
 *
 * <pre>{@code
 * if (FileVersions.compare(bundled, installed) == FileVersions.Order.FIRST_HIGHER) {
 *   // replace it
 * }
 * }</pre>
 *
 * <p>The file versions are compared (major, minor, build and revision of each resource's fixed
 * record, as unsigned numbers); product versions, flags and types play no part. The version
 * functions come from the system folder's {@code version.dll} only. No COM apartment is
 * needed; any thread may call.
 */
public final class FileVersions {
  private FileVersions() {}

  /** The order of two files' versions. */
  public enum Order {
    /** 0: both versions are equal. */
    EQUAL(0),
    /** 1: the first file's version is higher. */
    FIRST_HIGHER(1),
    /** 2: the first file's version is lower. */
    FIRST_LOWER(2);

    private final int code;

    Order(int code) {
      this.code = code;
    }

    /**
     * Tells the order's code.
     *
     * @return 0, 1 or 2
     */
    public int code() {
      return code;
    }

    /**
     * Finds the order of a code.
     *
     * @param code 0, 1 or 2
     * @return its order
     * @throws IllegalArgumentException for any other code
     */
    public static Order fromCode(int code) {
      for (Order order : values()) {
        if (order.code == code) {
          return order;
        }
      }
      throw new IllegalArgumentException("no version order has code " + code + " (0 to 2)");
    }
  }

  /**
   * Compares the file versions of two files.
   *
   * @param first the first file
   * @param second the second file
   * @return the order of the first file's version to the second's
   * @throws WindowsException when a file does not exist (2 {@code ERROR_FILE_NOT_FOUND}), has
   *     no version resource (1813 {@code ERROR_RESOURCE_TYPE_NOT_FOUND}) or cannot be read, or
   *     the version functions are not available; the object names the file
   */
  public static Order compare(File first, File second) {
    String a = Calls.path(first, "the first file");
    String b = Calls.path(second, "the second file");
    Velonar.ensureLoaded();
    int result = Bridge.compare0(a, b);
    if (result == 3) {
      throw Calls.failed("FileVersion.compare0", "compare the versions of", a + " and " + b);
    }
    return Order.fromCode(result);
  }

  /**
   * Tells whether the first file's version is higher than the second's: the question before
   * replacing a file.
   *
   * @param candidate the file that may replace the other
   * @param installed the file there now
   * @return true when the candidate's version is higher
   * @throws WindowsException as {@link #compare} does
   */
  public static boolean isNewer(File candidate, File installed) {
    return compare(candidate, installed) == Order.FIRST_HIGHER;
  }
}
