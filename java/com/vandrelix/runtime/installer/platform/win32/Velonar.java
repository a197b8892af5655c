package com.vandrelix.runtime.installer.platform.win32;

/**
 * Loads {@code velonar.dll} into the running virtual machine: call {@link #load()} once before
 * the first call of any public method of this package.
 *
 * <p>The library of the virtual machine's bitness is taken ({@code os.arch}: {@code x86} for a
 * 32-bit virtual machine, {@code amd64} or {@code x86_64} for a 64-bit one), from the first of:
 *
 * <ol>
 *   <li>the folder named by the system property {@value #LIBRARY_PATH_PROPERTY}, which must
 *       hold the {@code velonar.dll} of that bitness: the way for an installer, which keeps its
 *       files in its own folder (for an elevated one, a folder that only Administrators may
 *       change). Nothing is extracted then, and a missing file is an error (the jar's copy is
 *       not tried);
 *   <li>the library inside the jar ({@code win32-x86/velonar.dll} or {@code
 *       win32-x86-64/velonar.dll}), extracted for each load into a new folder with a random
 *       name below {@code %LOCALAPPDATA%\velonar-<owner>\} (the temporary folder when {@code
 *       LOCALAPPDATA} is not set) that only the current user may list or write, held open from
 *       before its checks until it is loaded (Windows renames no folder above an open file),
 *       and checked, while held, against the SHA-256 recorded in the jar when it was built. The
 *       folders of earlier loads are removed as far as they can be (one whose library a
 *       running process loaded stays until a later load).
 * </ol>
 *
 * <p>The library is always loaded by its full path ({@code System.load}), never by its bare
 * name, so no folder of the library search path can slip another {@code velonar.dll} in. On any
 * other system or architecture (Linux, macOS, {@code aarch64}) {@link #load()} fails at once,
 * naming what is supported.
 *
 * <p>A native launcher that loads the library itself and binds the natives through its
 * exported {@code registerNatives} (declared in {@code include/velonar.h}) needs no loader:
 * its Java code calls the public methods directly.
 */
public final class Velonar {
  /** The system property naming the folder that holds the {@code velonar.dll} to load. */
  public static final String LIBRARY_PATH_PROPERTY = "velonar.library.path";

  private static String loaded;

  private Velonar() {}

  /**
   * Loads the library, once: later calls, from any thread, return at once with the same path.
   * A call that failed may be repeated (for example after setting {@value
   * #LIBRARY_PATH_PROPERTY}).
   *
   * @return the full path of the library loaded
   * @throws UnsatisfiedLinkError when the system or architecture is not supported, the
   *     property's folder holds no {@code velonar.dll}, the jar holds no library for this
   *     architecture or one that does not match its recorded SHA-256, the extraction folder
   *     cannot be made private to the current user, or the virtual machine refuses the library
   *     (one of the other bitness, say); the message says which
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
    if (loaded == null) {
      loaded = new LibraryLoader(host).load();
    }
    return loaded;
  }
}
