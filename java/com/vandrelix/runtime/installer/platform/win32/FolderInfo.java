package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class FolderInfo {
  private FolderInfo() {}

  static native String getSpecialFolder0(int a0, boolean a1);
  static native String getPathFromRegistry0(String a0);
  static native String getWindowsDirectory0();
  static native String getSystemDirectory0();
  static native int getDriveType0(String a0);
  static native String getShortPathName0(String a0);
  static native String getDownloadsDirectory0();
}
