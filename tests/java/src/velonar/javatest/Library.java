package velonar.javatest;

import java.io.File;

/** Loading the libraries, and what the cases share: names of their own, the architecture. */
public final class Library {
  private Library() {}

  public static final String PACKAGE = "com.vandrelix.runtime.installer.platform.win32";

  private static long counter;

  /**
   * Loads velonar.dll and javatest.dll from the working directory (the build directory) by
   * their full paths, as System.load requires.
   */
  static void load() {
    System.load(new File("velonar.dll").getAbsolutePath());
    System.load(new File("javatest.dll").getAbsolutePath());
  }

  /** x86 or x64: the bitness of this virtual machine and of the library it loaded. */
  public static String arch() {
    return System.getProperty("velonar.arch");
  }

  /** A name no other case or run uses: the prefix, this process's id, a counter. */
  public static synchronized String uniqueName(String prefix) {
    return prefix + "-java-" + Windows.processId() + "-" + (++counter);
  }

  /** A program of the build directory, by its full Windows path. */
  public static String buildFile(String relative) {
    return new File(relative).getAbsolutePath();
  }
}
