package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class VistaFileChooser {
  private VistaFileChooser() {}

  static native void initialize0();
  static native String[] displayDialog0(long owner, String title, String okLabel, String folder, String fileName, int setOptions, int clearOptions, boolean save, String defaultExtension, String[] filterNames, String[] filterPatterns, int filterIndex, String[] checkBoxLabels, boolean[] checkBoxStates);
}
