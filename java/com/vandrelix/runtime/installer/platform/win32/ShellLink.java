package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class ShellLink {
  private ShellLink() {}

  static native boolean createWide0(String linkFile, String targetPath, String workingDirectory, String iconFile, String arguments, boolean runAsAdministrator, String description, int showCommand);
  static native boolean changeNotify0(byte[] createdItemUtf16, byte[] changedFolderUtf16);
  static native boolean initialize0();
  static native boolean uninitialize();
  static native boolean create0(String linkFile, byte[] targetPathAnsi, byte[] workingDirectoryAnsi, byte[] iconFileAnsi, byte[] argumentsAnsi, boolean runAsAdministrator, byte[] descriptionAnsi);
}
