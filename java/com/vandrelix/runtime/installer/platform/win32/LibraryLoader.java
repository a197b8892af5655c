package com.vandrelix.runtime.installer.platform.win32;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;

/**
 * What {@link Velonar#load()} does, over a host that tests replace: the system's facts, the
 * jar's resources and the load itself.
 *
 * <p>This class and the property's path run on every virtual machine an installer brings, the
 * smallest class libraries included: they use only {@code java.lang} and {@code java.io.File}.
 * What needs more ({@code MessageDigest}, {@code java.nio.file}) lives in {@link
 * BundledLibrary}, which only the jar's path reaches.
 */
final class LibraryLoader {
  /** What the loader asks of the running system. */
  interface Host {
    /**
     * Reads a system property.
     *
     * @param name the property
     * @return its value; null when it is not set
     */
    String property(String name);

    /**
     * Reads an environment variable.
     *
     * @param name the variable
     * @return its value; null when it is not set
     */
    String environment(String name);

    /**
     * Opens a resource of the jar.
     *
     * @param name its path from the jar's root, without a leading slash
     * @return its content; null when the jar has no such resource
     * @throws IOException when it cannot be opened
     */
    InputStream resource(String name) throws IOException;

    /**
     * Loads a library into the virtual machine.
     *
     * @param absolutePath the library's full path
     */
    void load(String absolutePath);
  }

  /** The running virtual machine. */
  static final Host SYSTEM =
      new Host() {
        @Override
        public String property(String name) {
          return System.getProperty(name);
        }

        @Override
        public String environment(String name) {
          return System.getenv(name);
        }

        @Override
        public InputStream resource(String name) {
          return LibraryLoader.class.getResourceAsStream("/" + name);
        }

        @Override
        public void load(String absolutePath) {
          System.load(absolutePath);
        }
      };

  /** The library's file name, in every folder. */
  static final String LIBRARY_NAME = "velonar.dll";

  /** The jar's folder of the 32-bit library. */
  static final String X86 = "win32-x86";

  /** The jar's folder of the 64-bit library. */
  static final String X86_64 = "win32-x86-64";

  private final Host host;

  /**
   * Loads over a host.
   *
   * @param host the running system, or a test's
   */
  LibraryLoader(Host host) {
    this.host = host;
  }

  /**
   * Loads the library as {@link Velonar#load()} describes.
   *
   * @return the full path loaded
   */
  String load() {
    String platform = platformFolder(host);
    String folder = host.property(Velonar.LIBRARY_PATH_PROPERTY);
    String path;
    if (folder != null) {
      File file = new File(folder, LIBRARY_NAME).getAbsoluteFile();
      if (!file.isFile()) {
        throw new UnsatisfiedLinkError(
            "velonar: "
                + Velonar.LIBRARY_PATH_PROPERTY
                + " names "
                + folder
                + ", which holds no "
                + LIBRARY_NAME
                + " (the "
                + (platform.equals(X86) ? "32-bit" : "64-bit")
                + " library is needed: "
                + platform
                + "/"
                + LIBRARY_NAME
                + " of the jar, or the x"
                + (platform.equals(X86) ? "86" : "64")
                + " folder of the release)");
      }
      path = file.getPath();
      host.load(path);
    } else {
      path = bundled(platform);
    }
    return path;
  }

  // The jar's library, extracted, checked and loaded while it is held open; a class library
  // that lacks what extraction needs (java.nio.file, MessageDigest) is told to name the folder
  // instead.
  private String bundled(String platform) {
    try {
      return new BundledLibrary(host, platform).load();
    } catch (UnsatisfiedLinkError e) {
      throw e;
    } catch (LinkageError e) {
      UnsatisfiedLinkError error =
          new UnsatisfiedLinkError(
              "velonar: this virtual machine's class library cannot extract the jar's library ("
                  + e
                  + "); set "
                  + Velonar.LIBRARY_PATH_PROPERTY
                  + " to the folder of velonar.dll");
      error.initCause(e);
      throw error;
    }
  }

  /**
   * Chooses the jar's folder for the virtual machine's system and architecture.
   *
   * @param host the running system
   * @return {@link #X86} or {@link #X86_64}
   * @throws UnsatisfiedLinkError at once on any other system or architecture, naming what is
   *     supported
   */
  static String platformFolder(Host host) {
    String system = host.property("os.name");
    String arch = host.property("os.arch");
    String model = host.property("sun.arch.data.model");
    String platform = null;
    if (system != null && system.startsWith("Windows") && arch != null) {
      if (arch.equals("x86")
          || arch.equals("i386")
          || arch.equals("i486")
          || arch.equals("i586")
          || arch.equals("i686")) {
        platform = X86;
      } else if (arch.equals("amd64") || arch.equals("x86_64")) {
        platform = X86_64;
      }
    }
    if (platform != null
        && model != null
        && !model.equals(platform.equals(X86) ? "32" : "64")
        && (model.equals("32") || model.equals("64"))) {
      platform = null;
    }
    if (platform == null) {
      throw new UnsatisfiedLinkError(
          "velonar: velonar.dll runs on Windows only, in a 32-bit (os.arch x86) or a 64-bit"
              + " (os.arch amd64 or x86_64) virtual machine; this one is "
              + system
              + " on "
              + arch
              + (model == null ? "" : " (" + model + "-bit)"));
    }
    return platform;
  }
}
