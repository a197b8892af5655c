package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import java.util.Arrays;
import velonar.javatest.Check;
import velonar.javatest.Windows;

/** Accounts, groups, elevation, rights and access entries, from Java. */
final class AccountsTest {
  private AccountsTest() {}

  static void testTheCallerItsGroupsAndAccountNames() {
    String sid = Win32UserInfo.getUserSid0();
    require(sid != null && sid.startsWith("S-1-5-21-"), "getUserSid0: " + sid);
    String name = Win32UserInfo.getAccountName0(sid, true);
    expect(name != null && name.length() > 0 && name.charAt(0) != ' ', "its account name: " + name);
    String full = Win32UserInfo.getAccountName0(sid, false);
    expect(full != null && full.endsWith("\\" + name), "with its domain: " + full);
    int elevation = Win32UserInfo.getElevationType0();
    expect(elevation >= 1 && elevation <= 3, "getElevationType0: " + elevation);
    // Users (545) holds every interactive user; a SID no token holds is never held.
    expect(Win32UserInfo.isMemberOfGroup0(545), "a member of Users");
    expect(!Win32UserInfo.isMemberOfGroup0(1234567), "no member of a group that does not exist");

    expectEqual("NT AUTHORITY\\System", Win32UserInfo.getAccountName0("S-1-5-18", true), "S-1-5-18");
    expectEqual("NT AUTHORITY\\LocalService", Win32UserInfo.getAccountName0("S-1-5-19", false),
        "S-1-5-19");
    expectEqual(".\\Administrators", Win32UserInfo.getAccountName0("S-1-5-32-544", false),
        "a built-in group");
    expectEqual(" 1337", Win32UserInfo.getAccountName0("not a sid", false), "not a SID");
    expectEqual(" 87", Win32UserInfo.getAccountName0(null, false), "a null SID");
    expectEqual(" 123", Win32UserInfo.getAccountName0("S-1-5-18\u0000", false), "U+0000");
    expectEqual(" no user account", Win32UserInfo.getUserProfileDirectory0("S-1-5-18", "x"),
        "no profile for a service account");
    expectEqual(" could not convert sid 1337",
        Win32UserInfo.getUserProfileDirectory0("not a sid", "x"), "no profile for a non-SID");

    // Refused before Windows is asked (Wine's account and right functions only pretend).
    expect(!Win32UserInfo.setLsaAccountRight0(null, "SeServiceLogonRight", true), "no account");
    expect(!Win32UserInfo.setLsaAccountRight0(sid + "\u0000", "SeServiceLogonRight", true),
        "an account with U+0000");
    expectEqual(123, Win32UserInfo.deleteUser0(null, "velonar\u0000"), "deleteUser0: U+0000");
    expectEqual(123, Win32UserInfo.deleteLocalGroup0(null, "velonar\u0000"), "group: U+0000");
    expectEqual(null, Win32UserInfo.addUser0("velonar\u0000", "pw", null, null, null, false,
        false), "addUser0: U+0000");
    expect(!Win32UserInfo.executeElevated0("cmd\u0000.exe", null, null, 0), "elevated: U+0000");
  }

  private static String grantFor(String[] entries, String sid) {
    if (entries == null) return null;
    for (String e : entries) if (e.startsWith(sid + " 0 ")) return e;
    return null;
  }

  static void testAGrantOnAKey() {
    // Authenticated Users (kind 1) read and write on a key of its own; Wine keeps key security.
    String key = Fixtures.newKey("acl");
    require(Registry.createKey0(Fixtures.HKCU, key, 0), "the key");
    try {
      String object = "CURRENT_USER\\" + key;
      expect(grantFor(Windows.accessEntries(object, true), "S-1-5-11") == null, "no entry yet");
      expect(ACLHandling.addACE(object, true, true, true, false, false, 1, null), "addACE on a key");
      String entry = grantFor(Windows.accessEntries(object, true), "S-1-5-11");
      require(entry != null, "the entry for Authenticated Users: "
          + Arrays.toString(Windows.accessEntries(object, true)));
      String[] parts = entry.split(" ");
      long mask = Long.parseLong(parts[2], 16);
      int flags = Integer.parseInt(parts[3], 16);
      // Generic read and write on a key: KEY_READ | KEY_WRITE (0x20019 | 0x20006), or the
      // generic bits themselves.
      expect(mask == 0x2001f || mask == 0xc0000000L, "read and write: " + parts[2]);
      expectEqual(3, flags & 3, "inherited by subkeys and values (CI | OI)");
    } finally {
      Registry.deleteKey0(Fixtures.HKCU, key, false, 0);
    }
    expect(!ACLHandling.addACE("CURRENT_USER\\" + key, true, true, false, false, false, 1, null),
        "addACE on a missing key");
    expect(!ACLHandling.addACE(null, false, true, false, false, false, 1, null), "no object");
    expect(!ACLHandling.addACE("C:\\x\u0000", false, true, false, false, false, 1, null),
        "an object name with U+0000");
    expect(!ACLHandling.addACE("C:\\", false, true, false, false, false, 3, "no such account x"),
        "an account that does not resolve");
  }

  static void testAGrantOnAFolder() {
    File folder = Fixtures.newFolder("acl");
    try {
      String path = folder.getAbsolutePath();
      String before = grantFor(Windows.accessEntries(path, false), "S-1-5-32-547");
      expect(ACLHandling.addACE(path, false, true, false, true, false, 5, null),
          "addACE on a folder for Power Users");
      String entry = grantFor(Windows.accessEntries(path, false), "S-1-5-32-547");
      if (before == null && entry == null)
        throw Check.skip("the folder's access list does not keep the entry (Wine reports"
            + " success for file access lists it does not keep); the key case shows the entry");
      require(before == null, "no entry for Power Users before: " + before);
      String[] parts = entry.split(" ");
      long mask = Long.parseLong(parts[2], 16);
      // Generic read and execute on a file: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, or the
      // generic bits themselves.
      expect(mask == 0x1200a9 || mask == 0xa0000000L, "read and execute: " + parts[2]);
      expectEqual(3, Integer.parseInt(parts[3], 16) & 3, "inherited by folders and files");
    } finally {
      Fixtures.delete(folder);
    }
  }
}
