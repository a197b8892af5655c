package com.vandrelix.runtime.installer.platform.win32;

/** Natives of velonar.dll; see the native sources for their behaviour. */
public final class ACLHandling {
  private ACLHandling() {}

  static native boolean addACE(String objectName, boolean registryKey, boolean read, boolean write, boolean execute, boolean all, int trusteeKind, String account);
}
