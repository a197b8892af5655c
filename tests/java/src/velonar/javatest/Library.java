package velonar.javatest;

import java.io.File;

/** Loading the libraries, and what the cases share: names of their own, the architecture. */
public final class Library {
  private Library() {}

  public static final String PACKAGE = "com.vandrelix.runtime.installer.platform.win32";

  public static final String API_PACKAGE = "com.vandrelix.velonar";

  private static long counter;

  /**
   * Loads javatest.dll, and velonar.dll when asked, from the working directory (the build
   * directory) by their full paths, as System.load requires; without velonar.dll, names the
   * working directory in velonar.library.path unless the command line named a folder.
   */
  static void load(boolean velonar) {
    if (velonar) {
      System.load(new File("velonar.dll").getAbsolutePath());
    } else if (System.getProperty("velonar.library.path") == null) {
      System.setProperty(
          "velonar.library.path", new File("velonar.dll").getAbsoluteFile().getParent());
    }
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
