package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class Win32UserInfo {
  private Win32UserInfo() {}

  static native boolean isMemberOfGroup0(int builtinAliasRid);
  static native boolean executeElevated0(String file, String parameters, String directory, int showCommand);
  static native int getElevationType0();
  static native String addUser0(String userName, String password, String userComment, String groupName, String groupComment, boolean createGroup, boolean failIfGroupExists);
  static native int deleteUser0(String serverName, String userName);
  static native int deleteLocalGroup0(String serverName, String groupName);
  static native String getAccountName0(String sid, boolean nameOnly);
  static native String getUserProfileDirectory0(String sid, String password);
  static native String getUserSid0();
  static native boolean setLsaAccountRight0(String account, String right, boolean add);
}
