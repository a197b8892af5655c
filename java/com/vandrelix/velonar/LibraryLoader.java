package com.vandrelix.velonar;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.Properties;

/**
 * What {@link Velonar#load()} does, over a host that tests replace: the system's facts, the
 * jar's resources and the load itself.
 *
 * <p>This class, the property's path and the jar's extraction through {@code java.io} ({@link
 * PortableLibrary}) run on every virtual machine an installer brings, the smallest class
 * libraries included: they use {@code java.lang}, {@code java.util} and {@code java.io} only.
 * Where the class library has {@code java.nio.file} with owners and access lists, the jar's
 * library is extracted by {@link BundledLibrary} instead, which also checks owners and makes
 * its folders private.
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

    /**
     * Tells whether the class library can read and set the owners and access lists of files
     * ({@code java.nio.file} with its attribute views), which {@link BundledLibrary} needs.
     *
     * @return true when it can
     */
    boolean hasFileOwners();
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

        // Asked once per load, by name: a class library that lacks one of them links no
        // BundledLibrary.
        @Override
        public boolean hasFileOwners() {
          String[] needed = {
            "java.nio.file.Files",
            "java.nio.file.attribute.AclFileAttributeView",
            "java.nio.file.attribute.PosixFileAttributeView",
            "java.nio.file.attribute.UserPrincipal",
            "java.security.SecureRandom"
          };
          try {
            for (String name : needed) {
              Class.forName(name, false, null);
            }
            return true;
          } catch (ClassNotFoundException | LinkageError e) {
            return false;
          }
        }
      };

  /** The library's file name, in every folder. */
  static final String LIBRARY_NAME = "velonar.dll";

  /** The jar's folder of the 32-bit library. */
  static final String X86 = "win32-x86";

  /** The jar's folder of the 64-bit library. */
  static final String X86_64 = "win32-x86-64";

  /** The resource that records the jar's version and each library's SHA-256. */
  static final String RECORD = "com/vandrelix/velonar/natives.properties";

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
    if (folder != null) {
      return fromFolder(platform, folder);
    }
    if (host.hasFileOwners()) {
      try {
        return new BundledLibrary(host, platform).load();
      } catch (UnsatisfiedLinkError e) {
        throw e;
      } catch (LinkageError e) {
        // A class library whose java.nio.file lacks a part BundledLibrary uses: java.io does.
      }
    }
    return new PortableLibrary(host, platform).load();
  }

  // The property's folder: its velonar.dll as it is, by its full path; a library the virtual
  // machine refuses is named by what its header says it is.
  private String fromFolder(String platform, String folder) {
    File file = new File(folder, LIBRARY_NAME).getAbsoluteFile();
    if (!file.isFile()) {
      throw new UnsatisfiedLinkError(
          "velonar: "
              + Velonar.LIBRARY_PATH_PROPERTY
              + " names "
              + folder
              + ", which holds no "
              + LIBRARY_NAME
              + " ("
              + needed(platform)
              + ")");
    }
    String path = file.getPath();
    try {
      host.load(path);
    } catch (UnsatisfiedLinkError e) {
      String told = PeMachine.describe(file, platform.equals(X86_64));
      if (told == null) {
        throw e;
      }
      UnsatisfiedLinkError named =
          new UnsatisfiedLinkError("velonar: " + path + " " + told + "; " + needed(platform));
      named.initCause(e);
      throw named;
    }
    return path;
  }

  /**
   * Says which library a platform folder needs, as an error message ends.
   *
   * @param platform {@link #X86} or {@link #X86_64}
   * @return the text
   */
  static String needed(String platform) {
    return platform.equals(X86)
        ? "this 32-bit virtual machine needs the 32-bit library: x86\\velonar.dll of the release,"
            + " win32-x86/velonar.dll of the jar"
        : "this 64-bit virtual machine needs the 64-bit library: x64\\velonar.dll of the release,"
            + " win32-x86-64/velonar.dll of the jar";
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

  // ---- what both extractions share ----

  /**
   * Reads the jar's record of its libraries.
   *
   * @param host the running system
   * @return the record
   */
  static Properties readRecord(Host host) {
    Properties record = new Properties();
    InputStream in = null;
    try {
      in = host.resource(RECORD);
      if (in == null) {
        throw failure(
            "the jar holds no "
                + RECORD
                + " (not a release jar); set "
                + Velonar.LIBRARY_PATH_PROPERTY
                + " to the folder of velonar.dll",
            null);
      }
      record.load(in);
    } catch (IOException e) {
      throw failure("cannot read the jar's " + RECORD + ": " + e, e);
    } finally {
      closeQuietly(in);
    }
    return record;
  }

  /**
   * Reads the SHA-256 the record gives a platform's library.
   *
   * @param record the jar's record
   * @param platform {@link #X86} or {@link #X86_64}
   * @return the digest in lowercase hexadecimal digits
   */
  static String recordedSha256(Properties record, String platform) {
    String expected = record.getProperty(platform + ".sha256");
    if (record.getProperty("version") == null
        || expected == null
        || !expected.matches("[0-9a-f]{64}")) {
      throw failure("the jar's " + RECORD + " records no SHA-256 of " + platform, null);
    }
    return expected;
  }

  /**
   * Finds the folder below which the jar's library is extracted: {@code LOCALAPPDATA}, else
   * the temporary folder.
   *
   * @param host the running system
   * @return its full path
   */
  static File baseFolder(Host host) {
    String base = host.environment("LOCALAPPDATA");
    if (base == null || base.isEmpty()) {
      base = host.property("java.io.tmpdir");
    }
    if (base == null || !new File(base).isDirectory()) {
      throw failure(
          "no folder to extract into (LOCALAPPDATA and java.io.tmpdir name none); set "
              + Velonar.LIBRARY_PATH_PROPERTY,
          null);
    }
    return new File(base).getAbsoluteFile();
  }

  /**
   * Reads a stream to its end, copying it, and gives the SHA-256 of what it read.
   *
   * @param in the stream
   * @param copy where to copy it; null for nowhere
   * @return the digest in lowercase hexadecimal digits
   * @throws IOException when it cannot be read or copied
   */
  static String sha256(InputStream in, OutputStream copy) throws IOException {
    Sha256 digest = new Sha256();
    byte[] buffer = new byte[65536];
    for (int n; (n = in.read(buffer)) > 0; ) {
      digest.update(buffer, 0, n);
      if (copy != null) {
        copy.write(buffer, 0, n);
      }
    }
    return hex(digest.digest());
  }

  /**
   * Gives the SHA-256 of a file, or null when it cannot be read.
   *
   * @param file the file
   * @return the digest in lowercase hexadecimal digits, or null
   */
  static String sha256(File file) {
    InputStream in = null;
    try {
      in = new FileInputStream(file);
      return sha256(in, null);
    } catch (IOException e) {
      return null;
    } finally {
      closeQuietly(in);
    }
  }

  /**
   * Writes bytes as lowercase hexadecimal digits.
   *
   * @param bytes the bytes
   * @return two digits per byte
   */
  static String hex(byte[] bytes) {
    StringBuilder text = new StringBuilder(bytes.length * 2);
    for (byte b : bytes) {
      text.append(Character.forDigit((b >> 4) & 0xf, 16)).append(Character.forDigit(b & 0xf, 16));
    }
    return text.toString();
  }

  /**
   * Closes a stream whose failure to close changes nothing.
   *
   * @param in the stream, or null
   */
  static void closeQuietly(InputStream in) {
    if (in == null) {
      return;
    }
    try {
      in.close();
    } catch (IOException e) {
      // A reading handle: nothing was written through it.
    }
  }

  /**
   * Makes the loader's error.
   *
   * @param message what went wrong
   * @param cause its cause, or null
   * @return the error
   */
  static UnsatisfiedLinkError failure(String message, Throwable cause) {
    UnsatisfiedLinkError error = new UnsatisfiedLinkError("velonar: " + message);
    if (cause != null) {
      error.initCause(cause);
    }
    return error;
  }
}
