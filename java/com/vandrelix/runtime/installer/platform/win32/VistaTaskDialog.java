package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class VistaTaskDialog {
  private VistaTaskDialog() {}

  static native int show0(long owner, String title, String instruction, String content, int flags, int icon, int width, String verification, String[] buttons, int defaultButton);
}
