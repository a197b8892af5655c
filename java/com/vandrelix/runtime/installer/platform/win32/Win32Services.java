package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class Win32Services {
  private Win32Services() {}

  static native int installService0(String serviceName, String displayName, String commandLine);
  static native int changeServiceConfig0(String serviceName, String displayName, String commandLine, int serviceType, int startType, String dependencies, String account, String password, String description);
  static native int setRestartServiceConfig0(String serviceName, boolean restart, int delayMs);
  static native int stopService0(String serviceName);
  static native int startService0(String serviceName);
  static native int uninstallService0(String serviceName);
  static native int queryStatus0(String serviceName);
  static native int getStartType0(String serviceName);
  static native String getServiceBinary0(String serviceName);
}
