package com.vandrelix.velonar;

/**
 * Loads {@code velonar.dll} into the running virtual machine. Every class of this package loads
 * it on its first use, so a program need not call anything first; {@link #load()} is for the
 * program that chooses the moment and wants to see a failure there.
 *
 * <p>The library of the virtual machine's bitness is taken ({@code os.arch}: {@code x86} for a
 * 32-bit virtual machine, {@code amd64} or {@code x86_64} for a 64-bit one), from the first of:
 *
 * <ol>
 *   <li>the folder named by the system property {@value #LIBRARY_PATH_PROPERTY}, which must
 *       hold the {@code velonar.dll} of that bitness: the way for an installer, which keeps its
 *       files in its own folder (for an elevated one, a folder that only Administrators may
 *       change). Nothing is extracted then; a missing file is an error (the jar's copy is not
 *       tried), and so is a library of the other bitness, named as such from its header;
 *   <li>the library inside the jar ({@code win32-x86/velonar.dll} or {@code
 *       win32-x86-64/velonar.dll}), extracted for each load into a new folder with a random
 *       name below {@code %LOCALAPPDATA%\velonar-<owner>\} (the temporary folder when {@code
 *       LOCALAPPDATA} is not set), held open from before its checks until it is loaded
 *       (Windows renames no folder above an open file), and checked, while held, against the
 *       SHA-256 recorded in the jar when it was built. Where the class library has {@code
 *       java.nio.file}, the folders are also made private to the process's owner and a folder
 *       of another owner, or a link, is refused; on a smaller class library (without {@code
 *       java.nio.file} or {@code MessageDigest}, as Avian's) the same is done through {@code
 *       java.io} and a SHA-256 of the loader's own, and the folders keep the access the user's
 *       {@code LOCALAPPDATA} gives them. The folders of earlier loads are removed as far as they
 *       can be (one whose library a running process loaded stays until a later load).
 * </ol>
 *
 * <p>The library is always loaded by its full path ({@code System.load}), never by its bare
 * name, so no folder of the library search path can slip another {@code velonar.dll} in. On any
 * other system or architecture (Linux, macOS, {@code aarch64}) loading fails at once, naming
 * what is supported. A program that loaded the library itself with {@code System.load} before
 * the first use of this package is left with that library: nothing else is loaded.
 */
public final class Velonar {
  /** The system property naming the folder that holds the {@code velonar.dll} to load. */
  public static final String LIBRARY_PATH_PROPERTY = "velonar.library.path";

  // Whether the natives can be called; the path loaded, null when they answered before
  // anything was loaded here.
  private static volatile boolean ready;

  private static String path;

  private Velonar() {}

  /**
   * Loads the library, once: later calls, from any thread, return at once with the same path.
   * A call that failed may be repeated (for example after setting {@value
   * #LIBRARY_PATH_PROPERTY}).
   *
   * @return the full path of the library loaded; null when the program had loaded it itself
   *     before this package's first use (nothing was loaded then)
   * @throws UnsatisfiedLinkError when the system or architecture is not supported, the
   *     property's folder holds no {@code velonar.dll} or one of the other bitness, the jar
   *     holds no library for this architecture or one that does not match its recorded
   *     SHA-256, the extraction folder cannot be made, or the virtual machine refuses the
   *     library; the message says which
   */
  public static String load() {
    return load(LibraryLoader.SYSTEM);
  }

  /**
   * Loads the library over a host, once for the process, as {@link #load()} does.
   *
   * @param host the running system, or a test's
   * @return the full path of the library loaded
   */
  static synchronized String load(LibraryLoader.Host host) {
    if (!ready) {
      path = new LibraryLoader(host).load();
      ready = true;
    }
    return path;
  }

  /**
   * Makes sure the natives can be called: the first call loads the library as {@link #load()}
   * does, unless its natives answer already (a program's own {@code System.load}); every later
   * call returns at once.
   *
   * @throws UnsatisfiedLinkError as {@link #load()} does
   */
  static void ensureLoaded() {
    if (!ready) {
      loadOnFirstUse();
    }
  }

  /**
   * Tells whether this package's natives can be called now, without loading anything.
   *
   * @return true once the library is loaded (by this class, or before its first use)
   */
  static boolean isLoaded() {
    return ready;
  }

  private static synchronized void loadOnFirstUse() {
    if (ready) {
      return;
    }
    try {
      NativeCalls.is64BitSystem0();
      ready = true;
    } catch (UnsatisfiedLinkError e) {
      load(LibraryLoader.SYSTEM);
    }
  }
}
