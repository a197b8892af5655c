package com.vandrelix.runtime.installer.platform.win32;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import velonar.javatest.Library;

/** What several case families share. */
final class Fixtures {
  private Fixtures() {}

  static final int HKCU = 2;
  static final int HKLM = 3;

  /** A key of its own below HKEY_CURRENT_USER\Software, not yet there. */
  static String newKey(String purpose) {
    return "Software\\velonar-java\\" + Library.uniqueName(purpose);
  }

  /** UTF-16 code units in little-endian byte order, as the registry stores text. */
  static byte[] utf16le(String s) {
    byte[] b = new byte[s.length() * 2];
    for (int i = 0; i < s.length(); ++i) {
      b[2 * i] = (byte) s.charAt(i);
      b[2 * i + 1] = (byte) (s.charAt(i) >>> 8);
    }
    return b;
  }

  /** A byte array of n bytes from a simple pattern that depends on seed. */
  static byte[] pattern(int n, int seed) {
    byte[] b = new byte[n];
    for (int i = 0; i < n; ++i) b[i] = (byte) (i * 31 + seed);
    return b;
  }

  /** A new folder of its own below the temporary folder. */
  static File newFolder(String purpose) {
    File folder = new File(System.getProperty("java.io.tmpdir"), Library.uniqueName(purpose));
    if (!folder.mkdirs()) throw new IllegalStateException("cannot make " + folder);
    return folder;
  }

  /** Deletes a folder with everything in it. */
  static void delete(File f) {
    File[] children = f.listFiles();
    if (children != null) for (File c : children) delete(c);
    f.delete();
  }

  static void copy(File from, File to) throws IOException {
    FileInputStream in = new FileInputStream(from);
    try {
      FileOutputStream out = new FileOutputStream(to);
      try {
        byte[] buffer = new byte[65536];
        for (int n; (n = in.read(buffer)) > 0; ) out.write(buffer, 0, n);
      } finally {
        out.close();
      }
    } finally {
      in.close();
    }
  }

  /** The entry of getRunningModules0 for a process, or null. */
  static String moduleEntry(String[] modules, int processId) {
    if (modules == null) return null;
    for (String m : modules) if (m.startsWith(processId + " ")) return m;
    return null;
  }
}
