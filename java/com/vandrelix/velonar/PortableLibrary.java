package com.vandrelix.velonar;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.reflect.Method;
import java.util.Properties;

/**
 * The library inside the jar, extracted through {@code java.io} alone, for class libraries
 * without {@code java.nio.file} or {@code MessageDigest} (Avian's, for one): for each load into
 * a new folder of a random name, held open from before its check until it is loaded, and
 * checked while held against the SHA-256 recorded at build time.
 *
 * <p>The folder is {@code <base>/velonar-<user>/<random>/}, the base and the random name as
 * {@link BundledLibrary} has them. A folder that exists already is never taken ({@code
 * File.mkdir} makes it or fails), the library's file is made new in it ({@code
 * File.createNewFile}, which fails on any name that is there, a link included), and it is
 * opened for reading before its writer lets go, so that Windows refuses to rename a folder on
 * its path until it is loaded.
 *
 * <p>What {@code java.io} cannot do: read the owner of a folder or set its access list. The
 * folders keep the access the base gives them, the user's own in {@code LOCALAPPDATA}: right for
 * an installer that runs as its user, not for an elevated one, whose adversary is that same
 * user at a lower integrity level. An elevated installer names its own folder in {@value
 * Velonar#LIBRARY_PATH_PROPERTY}.
 */
final class PortableLibrary {
  // Folders of earlier loads younger than this are left alone, as BundledLibrary does.
  private static final long STALE_AFTER_MILLIS = 60L * 60 * 1000;

  private static final int NAME_TRIES = 8;

  private static int counter;

  private final LibraryLoader.Host host;
  private final String platform;

  /**
   * Takes the library of one platform folder from the jar.
   *
   * @param host the running system
   * @param platform {@link LibraryLoader#X86} or {@link LibraryLoader#X86_64}
   */
  PortableLibrary(LibraryLoader.Host host, String platform) {
    this.host = host;
    this.platform = platform;
  }

  /**
   * Extracts the library into a new folder, checks it while it is held open, loads it, and
   * removes the folders of earlier loads that hold a library of this jar.
   *
   * @return the full path loaded
   */
  String load() {
    Properties record = LibraryLoader.readRecord(host);
    String expected = LibraryLoader.recordedSha256(record, platform);
    String resource = platform + "/" + LibraryLoader.LIBRARY_NAME;
    File top = userFolder(LibraryLoader.baseFolder(host));
    File folder = newFolder(top);
    File library = new File(folder, LibraryLoader.LIBRARY_NAME);
    InputStream held = null;
    try {
      held = extractHeld(resource, library, expected);
      if (!library.isFile() || !expected.equals(LibraryLoader.sha256(held, null))) {
        throw LibraryLoader.failure(
            library + " does not match the recorded SHA-256 after extraction", null);
      }
      host.load(library.getPath());
      removeStale(top, folder, record);
      return library.getPath();
    } catch (IOException e) {
      throw LibraryLoader.failure("cannot extract " + resource + ": " + e, e);
    } finally {
      LibraryLoader.closeQuietly(held);
    }
  }

  // The user's folder below the base, made when it is missing.
  private File userFolder(File base) {
    String user = host.property("user.name");
    String tag = Sha256.hex(utf8("user " + (user == null ? "" : user))).substring(0, 8);
    File top = new File(base, "velonar-" + tag);
    if (!top.isDirectory() && !top.mkdir() && !top.isDirectory()) {
      throw LibraryLoader.failure("cannot make the folder " + top, null);
    }
    return top;
  }

  // A folder of this load's own: one that exists is never taken, so no one could have
  // prepared it.
  private static File newFolder(File top) {
    for (int i = 0; i < NAME_TRIES; i++) {
      File folder = new File(top, randomName());
      if (folder.mkdir()) {
        return folder;
      }
    }
    throw LibraryLoader.failure("cannot make a new folder in " + top, null);
  }

  // Copies the jar's library into a new file and opens the file for reading before the
  // writer lets go of it. A library that does not match the record, or any failure, leaves
  // nothing behind.
  private InputStream extractHeld(String resource, File library, String expected)
      throws IOException {
    InputStream held = null;
    InputStream in = null;
    boolean done = false;
    try {
      in = host.resource(resource);
      if (in == null) {
        throw LibraryLoader.failure("the jar holds no " + resource, null);
      }
      if (!library.createNewFile()) {
        throw LibraryLoader.failure(library + " exists already in a folder made new", null);
      }
      OutputStream out = new FileOutputStream(library);
      try {
        String found = LibraryLoader.sha256(in, out);
        if (!found.equals(expected)) {
          throw LibraryLoader.failure(
              "the jar's " + resource + " has SHA-256 " + found + ", not the recorded "
                  + expected,
              null);
        }
        held = new FileInputStream(library);
      } finally {
        out.close();
      }
      done = true;
      return held;
    } finally {
      LibraryLoader.closeQuietly(in);
      if (!done) {
        LibraryLoader.closeQuietly(held);
        library.delete();
        library.getParentFile().delete();
      }
    }
  }

  // Removes the folders of earlier loads as far as it can: a folder of 32 hexadecimal digits,
  // changed more than an hour ago, whose library is one this jar records (a library that a
  // running process loaded cannot be removed, and stays for a later load), or which holds
  // nothing. What java.io cannot tell from a folder (a link) is left alone unless it holds
  // the very bytes of this jar's library.
  private static void removeStale(File top, File current, Properties record) {
    File[] folders = top.listFiles();
    if (folders == null) {
      return;
    }
    long before = System.currentTimeMillis() - STALE_AFTER_MILLIS;
    String x86 = record.getProperty(LibraryLoader.X86 + ".sha256");
    String x64 = record.getProperty(LibraryLoader.X86_64 + ".sha256");
    for (File folder : folders) {
      if (folder.getName().equals(current.getName())
          || !folder.getName().matches("[0-9a-f]{32}")
          || !folder.isDirectory()
          || folder.lastModified() >= before) {
        continue;
      }
      File library = new File(folder, LibraryLoader.LIBRARY_NAME);
      if (library.exists()) {
        String found = LibraryLoader.sha256(library);
        if (found == null || !(found.equals(x86) || found.equals(x64)) || !library.delete()) {
          continue;
        }
      }
      folder.delete();
    }
  }

  // 32 hexadecimal digits that no one can predict: a secure random source where the class
  // library has one, mixed with the clocks and the heap's state either way.
  private static String randomName() {
    Sha256 mix = new Sha256();
    byte[] secure = secureBytes();
    if (secure != null) {
      mix.update(secure, 0, secure.length);
    }
    int n;
    synchronized (PortableLibrary.class) {
      n = ++counter;
    }
    long[] samples = {
      n,
      System.currentTimeMillis(),
      System.identityHashCode(new Object()),
      Runtime.getRuntime().freeMemory(),
      Runtime.getRuntime().totalMemory(),
      System.identityHashCode(Thread.currentThread())
    };
    byte[] eight = new byte[8];
    for (long sample : samples) {
      mix.update(bytes(sample, eight), 0, 8);
    }
    for (int i = 0; i < 32; i++) {
      mix.update(bytes(System.nanoTime(), eight), 0, 8);
      Thread.yield();
    }
    byte[] digest = mix.digest();
    byte[] name = new byte[16];
    System.arraycopy(digest, 0, name, 0, 16);
    return LibraryLoader.hex(name);
  }

  private static byte[] bytes(long value, byte[] into) {
    for (int i = 0; i < 8; i++) {
      into[i] = (byte) (value >>> (8 * i));
    }
    return into;
  }

  // Asked once per name, by name: a class library without it (Avian's) is mixed from the
  // rest alone.
  private static byte[] secureBytes() {
    try {
      Class<?> type = Class.forName("java.security.SecureRandom");
      Object random = type.getConstructor().newInstance();
      Method next = type.getMethod("nextBytes", byte[].class);
      byte[] bytes = new byte[32];
      next.invoke(random, (Object) bytes);
      return bytes;
    } catch (Exception | LinkageError e) {
      return null;
    }
  }

  private static byte[] utf8(String text) {
    try {
      return text.getBytes("UTF-8");
    } catch (IOException e) {
      throw new IllegalStateException(e);
    }
  }
}
