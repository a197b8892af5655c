package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import velonar.javatest.Library;

/**
 * Accounts through the public API: the caller, its elevation and groups, account names, and
 * the failures Windows gives for texts that are not SIDs, SIDs no account has, missing
 * accounts and programs; never a password in a message.
 */
final class AccountsTest {
  private AccountsTest() {}

  static void testTheCallerAndItsNames() {
    String sid = Accounts.currentUserSid();
    require(sid.startsWith("S-1-5-21-"), "the caller's SID: " + sid);
    String name = Accounts.accountName(sid);
    String bare = Accounts.accountNameWithoutDomain(sid);
    expect(name.endsWith("\\" + bare) && !bare.contains("\\"), "with and without its domain: " + name + ", " + bare);
    expectEqual("NT AUTHORITY\\System", Accounts.accountName("S-1-5-18"), "S-1-5-18");
    Accounts.Elevation elevation = Accounts.elevation();
    expect(elevation != null, "its elevation: " + elevation);
    expect(Accounts.isMemberOf(Accounts.BuiltinGroup.USERS), "a member of Users");
    expectEqual(elevation == Accounts.Elevation.FULL
        || (elevation == Accounts.Elevation.DEFAULT && Accounts.isMemberOf(Accounts.BuiltinGroup.ADMINISTRATORS)),
        Accounts.isElevated(), "elevated, as its token says");
  }

  // A table of failing calls, each with the code Windows gives.
  static void testFailuresWithTheCodesWindowsGives() {
    Object[][] cases = {
      {"the name of a text that is not a SID", new ApiFixtures.Call() {
        public void run() {
          Accounts.accountName("not a sid");
        }
      }, 1337},
      {"the name of a SID no account has", new ApiFixtures.Call() {
        public void run() {
          Accounts.accountName("S-1-5-21-1-2-3-4242");
        }
      }, 1332},
      {"the profile of a text that is not a SID", new ApiFixtures.Call() {
        public void run() {
          Accounts.profileFolder("not a sid", "secret-password");
        }
      }, 1337},
      {"a right of an account that does not resolve", new ApiFixtures.Call() {
        public void run() {
          Accounts.grantRight("velonar-no-such-account-" + Library.uniqueName("x"), "SeServiceLogonRight");
        }
      }, 1332},
      {"an elevated start of a missing program", new ApiFixtures.Call() {
        public void run() {
          Accounts.runElevated(new File(Library.buildFile("no such program.exe")), "--secret-parameter",
              null, WindowState.HIDDEN);
        }
      }, 2},
    };
    for (Object[] c : cases) {
      WindowsException e = ApiFixtures.expectFailure((String) c[0], (ApiFixtures.Call) c[1], (Integer) c[2]);
      expect(e == null || (!e.getMessage().contains("secret-password") && !e.getMessage().contains("--secret")),
          c[0] + ": no password or parameter in the message");
    }
  }

  // Deleting accounts that are not there: Windows' statuses, by their NERR_ names (Wine's
  // account functions keep nothing, and answer as Windows does for a name it lacks).
  static void testDeletingWhatIsNotThere() {
    final String name = Library.uniqueName("velonar-none");
    ApiFixtures.expectFailure("a user that is not there deleted", new ApiFixtures.Call() {
      public void run() {
        Accounts.deleteUser(name);
      }
    }, 2221);
    ApiFixtures.expectFailure("a group that is not there deleted", new ApiFixtures.Call() {
      public void run() {
        Accounts.deleteGroup(name);
      }
    }, 2220, 1376);
    WindowsException e = ApiFixtures.expectFailure("a user added to a group that is not there", new ApiFixtures.Call() {
      public void run() {
        Accounts.addUser(Accounts.NewUser.named(name, "Secret-Passw0rd!").inGroup(name + "-group"));
      }
    }, 2220, 1376);
    expect(e == null || e instanceof Accounts.AddUserException, "an AddUserException");
    if (e instanceof Accounts.AddUserException) {
      expectEqual(Accounts.AddUserStep.FIND_GROUP, ((Accounts.AddUserException) e).getStep(), "at the step that finds the group");
      expect(!e.getMessage().contains("Secret-Passw0rd!"), "no password in the message");
    }
  }
}
