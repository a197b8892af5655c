package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class WinGuiHelper {
  private WinGuiHelper() {}

  static native long getHwnd0(java.lang.reflect.Method handleMethod, Object window);
}
