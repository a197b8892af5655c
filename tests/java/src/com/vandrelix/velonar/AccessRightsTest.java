package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.require;

import java.io.File;
import java.util.EnumSet;
import velonar.javatest.Windows;

/** Grants through the public API: on a key and a folder, and their failures. */
final class AccessRightsTest {
  private AccessRightsTest() {}

  static boolean hasEntry(String objectName, boolean registryKey, String sidPrefix) {
    String[] entries = Windows.accessEntries(objectName, registryKey);
    for (String e : entries == null ? new String[0] : entries) {
      if (e.startsWith(sidPrefix)) return true;
    }
    return false;
  }

  // A grant for Authenticated Users on a key of its own, which Wine keeps.
  static void testAGrantOnAKey() {
    Registry.Key key = Registry.currentUser(ApiFixtures.newKey("api-grant"));
    key.create();
    try {
      AccessRights.grant(key, EnumSet.of(AccessRights.Right.READ), AccessRights.Trustee.AUTHENTICATED_USERS);
      expect(hasEntry("CURRENT_USER\\" + key.path(), true, "S-1-5-11 0 "), "the entry for Authenticated Users");
      String sid = Accounts.currentUserSid();
      AccessRights.grant(key, EnumSet.of(AccessRights.Right.ALL), AccessRights.Trustee.account(sid));
      expect(hasEntry("CURRENT_USER\\" + key.path(), true, sid + " 0 "), "the entry for the caller's SID");
    } finally {
      key.delete();
    }
  }

  static void testFailuresWithTheCodesWindowsGives() {
    final File folder = ApiFixtures.newFolder("api-grant");
    try {
      // Wine takes a file's access list without keeping it: the grant's success is all it shows.
      AccessRights.grant(folder, EnumSet.of(AccessRights.Right.READ, AccessRights.Right.EXECUTE),
          AccessRights.Trustee.EVERYONE);
      ApiFixtures.expectFailure("a grant on a file that is not there", new ApiFixtures.Call() {
        public void run() {
          AccessRights.grant(new File(folder, "none"), EnumSet.of(AccessRights.Right.READ),
              AccessRights.Trustee.EVERYONE);
        }
      }, 2);
      ApiFixtures.expectFailure("a grant on a key that is not there", new ApiFixtures.Call() {
        public void run() {
          AccessRights.grant(Registry.currentUser(ApiFixtures.newKey("api-no-key")),
              EnumSet.of(AccessRights.Right.READ), AccessRights.Trustee.EVERYONE);
        }
      }, 2);
      WindowsException e = ApiFixtures.expectFailure("a grant to an account that does not resolve", new ApiFixtures.Call() {
        public void run() {
          AccessRights.grant(folder, EnumSet.of(AccessRights.Right.READ),
              AccessRights.Trustee.account("velonar-no-such-account"));
        }
      }, 1332);
      require(e == null || e.getObject().equals(folder.getAbsolutePath()), "names the folder: " + (e == null ? "" : e.getObject()));
    } finally {
      ApiFixtures.delete(folder);
    }
  }
}
