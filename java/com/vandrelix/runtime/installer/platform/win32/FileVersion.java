package com.vandrelix.runtime.installer.platform.win32;

/**
 * The order of two files' versions, as their version resources state them: what an installer
 * asks before it replaces a file.
 *
 * <p>The version functions come from {@code version.dll} of the system directory only, looked
 * up once per process: when they cannot be had, every comparison of the process answers 3.
 * The native needs no COM apartment, may be called on any thread (racing first calls all wait
 * for the one lookup) and returns once both files have been read.
 */
public final class FileVersion {
  private FileVersion() {}

  /**
   * Compares the file versions of two files: the major, minor, build and revision numbers of
   * the fixed record of each file's version resource, in that order, as unsigned numbers. The
   * product versions, flags and types play no part.
   *
   * <p>The first file is read first; when it has no readable version, the second is not
   * opened.
   *
   * @param firstPath the first file
   * @param secondPath the second file
   * @return 0 when both versions are equal, 1 when the first file's is higher, 2 when it is
   *     lower; 3 when either file does not exist, cannot be read or has no version resource (or
   *     one without its fixed record), when the version functions are not available, or when a
   *     path is null, longer than 32767 units or holds U+0000
   */
  static native int compare0(String firstPath, String secondPath);

  /** The order of two files' versions, by the codes of {@link #compare0}. */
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
     * @throws IllegalArgumentException for any other code (3, no order, among them)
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
   * Compares the file versions of two files ({@link #compare0}).
   *
   * @param firstPath the first file
   * @param secondPath the second file
   * @return the order of the first file's version to the second's; null when either file does
   *     not exist, cannot be read or has no version resource (Windows' code is not kept), the
   *     version functions are missing, or a path is null or holds U+0000
   */
  public static Order compare(String firstPath, String secondPath) {
    int result = compare0(firstPath, secondPath);
    return result == 3 ? null : Order.fromCode(result);
  }
}
