package com.vandrelix.runtime.installer.platform.win32;

/**
 * The minimal natives of yardstick.dll (bench/yardstick/yardstick.cpp): each does the work a
 * correct native must do for the case a benchmark times, so that the library's native against
 * it is the library's own cost. The same names and signatures as the library's natives they
 * stand beside, and the benchmark's own helpers.
 */
final class Yardstick {
  private Yardstick() {}

  /** Does nothing: the cost of the call itself. */
  static native int nothing0();

  /** The performance counter, and its ticks per second. */
  static native long ticks0();

  static native long tickFrequency0();

  static native boolean keyExists0(int root, String path, int view);

  static native Object getValue0(int root, String path, String valueName, int view);

  static native String getUserSid0();

  static native int compare0(String first, String second);

  static native String getSystemDirectory0();

  static native String getWindowsDirectory0();

  static native int getDriveType0(String rootPath);

  static native String[] enumValues0(int root, String path, int view);

  static native String[] enumSubKeys0(int root, String path, int view);

  /** {@code times} lookups of java/lang/String (0) or java/lang/Integer (1). */
  static native void findClass0(int which, int times);

  /** Makes the benchmark's keys below HKEY_CURRENT_USER\{@code key}. */
  static native boolean prepare0(String key, int items);

  static native void remove0(String key);
}
