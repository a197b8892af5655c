package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;

import velonar.javatest.Check;

/**
 * Java code that java_launcher.exe runs after binding the natives with registerNatives, without
 * System.load: each method returns the number of its failed checks.
 */
final class Launched {
  private Launched() {}

  private static int failuresBefore;

  private static void begin() {
    failuresBefore = Check.failureCount();
  }

  private static int end() {
    return Check.failureCount() - failuresBefore;
  }

  private static boolean unbound(Runnable call) {
    try {
      call.run();
      return false;
    } catch (UnsatisfiedLinkError e) {
      return true;
    }
  }

  static int registered() {
    begin();
    String sid = Win32UserInfo.getUserSid0();
    expect(sid != null && sid.startsWith("S-1-5-"), "getUserSid0 gives a SID: " + sid);
    String windows = FolderInfo.getWindowsDirectory0();
    expect(windows != null && windows.toLowerCase().endsWith("\\windows"),
        "getWindowsDirectory0: " + windows);
    expectEqual(-1L, Win32CommunicationBackend.getInvalidHandle0(), "getInvalidHandle0");
    String key = "Software\\velonar-launcher-" + Win32CommunicationBackend.getCurrentProcessId0();
    expect(Registry.setValue0(2, key, "v", "bound", 1, 0), "setValue0 through the bound native");
    expectEqual("bound", Registry.getValue0(2, key, "v", 0), "getValue0 through the bound native");
    Registry.deleteKey0(2, key, false, 0);
    expect(!Registry.keyExists0(2, key, 0), "deleteKey0 through the bound native");
    expect(ShellLink.initialize0(), "initialize0 through the bound native");
    expect(
        unbound(
            new Runnable() {
              public void run() {
                ShellLink.create0("x.lnk", new byte[] {'a'}, new byte[] {'b'}, null, null,
                    false, null);
              }
            }),
        "ShellLink.create0, which registerNatives does not bind, is unsatisfied");
    expect(ShellLink.uninitialize(), "uninitialize through the bound native");
    return end();
  }

  static int afterMissingClass() {
    begin();
    // Classes before Registry in the binding order are bound ...
    String windows = FolderInfo.getWindowsDirectory0();
    expect(windows != null && windows.toLowerCase().endsWith("\\windows"),
        "a class bound before the missing one: getWindowsDirectory0 " + windows);
    String[] env = Misc.getEnvVarPairs0();
    expect(env != null && env.length > 0, "a class bound before the missing one: getEnvVarPairs0");
    // ... and those after it are not.
    expect(
        unbound(
            new Runnable() {
              public void run() {
                Win32UserInfo.getUserSid0();
              }
            }),
        "a class after the missing one is not bound: getUserSid0 is unsatisfied");
    expect(
        unbound(
            new Runnable() {
              public void run() {
                Win32CommunicationBackend.getInvalidHandle0();
              }
            }),
        "a class after the missing one is not bound: getInvalidHandle0 is unsatisfied");
    return end();
  }
}
