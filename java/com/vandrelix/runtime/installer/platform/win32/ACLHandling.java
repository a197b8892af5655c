package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class ACLHandling {
  private ACLHandling() {}

  static native boolean addACE(String a0, boolean a1, boolean a2, boolean a3, boolean a4, boolean a5, int a6, String a7);
}
