package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class Registry {
  private Registry() {}

  static native boolean keyExists0(int root, String path, int view);
  static native boolean createKey0(int root, String path, int view);
  static native Object getValue0(int root, String path, String valueName, int view);
  static native boolean setValue0(int root, String path, String valueName, Object value, int typeCode, int view);
  static native void deleteValue0(int root, String path, String valueName, int view);
  static native void deleteKey0(int root, String path, boolean onlyIfEmpty, int view);
  static native boolean saveKey0(int root, String path, String filePath, int view);
  static native boolean restoreKey0(int root, String path, String filePath, int view);
  static native String[] enumSubKeys0(int root, String path, int view);
  static native String[] enumValues0(int root, String path, int view);
  static native void changeNotifyAssociations0();
}
