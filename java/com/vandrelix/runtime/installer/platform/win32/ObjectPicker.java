package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class ObjectPicker {
  private ObjectPicker() {}

  /** One chosen directory object. */
  public static final class Result {
    public final String name;
    public final String adsPath;
    public final String className;
    public final String upn;
    public final String sid;

    public Result(String name, String adsPath, String className, String upn, String sid) {
      this.name = name;
      this.adsPath = adsPath;
      this.className = className;
      this.upn = upn;
      this.sid = sid;
    }
  }

  static native Result[] show0(boolean multiple, boolean groups, boolean users, boolean wellKnown, boolean localOnly);
}
