package com.vandrelix.runtime.installer.platform.win32;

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
}
