package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class Misc {
  private Misc() {}

  static native void reboot0();
  static native String[] getRunningModules0(boolean a0);
  static native String[] getEnvVarPairs0();
  static native void broadcastSettingChange0();
  static native long getPhysicalMemory0();
  static native long getFreeDiskSpace0(String a0);
  static native boolean moveWithDelayUntilReboot0(String a0, String a1);
  static native void toFront0();
  static native int terminateProcesses0(int[] a0, boolean a1, int a2);
  static native String getWindowTitle0(int a0);
  static native int launch0(String a0, String a1);
}
