package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class FolderInfo {
  private FolderInfo() {}

  static native String getSpecialFolder0(int folderCode, boolean allUsers);
  static native String getPathFromRegistry0(String valueName);
  static native String getWindowsDirectory0();
  static native String getSystemDirectory0();
  static native int getDriveType0(String rootPath);
  static native String getShortPathName0(String path);
  static native String getDownloadsDirectory0();
}
