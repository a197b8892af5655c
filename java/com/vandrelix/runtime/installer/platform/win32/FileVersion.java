package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class FileVersion {
  private FileVersion() {}

  static native int compare0(String firstPath, String secondPath);
}
