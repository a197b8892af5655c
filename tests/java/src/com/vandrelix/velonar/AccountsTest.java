package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import velonar.javatest.Check;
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

  // A user that is not there, deleted: Windows' status by its NERR_ name; a user name Windows
  // refuses (longer than 20 characters), at the step that creates it.
  static void testAccountsWindowsRefuses() {
    final String name = Library.uniqueName("velonar-none");
    ApiFixtures.expectFailure("a user that is not there deleted", new ApiFixtures.Call() {
      public void run() {
        Accounts.deleteUser(name);
      }
    }, 2221);
    final String longName = "velonar-user-of-more-than-twenty";
    WindowsException e = ApiFixtures.expectFailure("a user name of 32 characters", new ApiFixtures.Call() {
      public void run() {
        Accounts.addUser(Accounts.NewUser.named(longName, "Secret-Passw0rd!").comment("too long"));
      }
    }, 2202);
    expect(e instanceof Accounts.AddUserException, "an AddUserException: " + e);
    if (e instanceof Accounts.AddUserException) {
      expectEqual(Accounts.AddUserStep.CREATE_USER, ((Accounts.AddUserException) e).getStep(),
          "at the step that creates the user");
      expect(!e.getMessage().contains("Secret-Passw0rd!"), "no password in the message");
    }
  }

  // A group that is not there, deleted. Wine's NetLocalGroupDel reports success for any name:
  // there the case is skipped, saying so.
  static void testAGroupThatIsNotThereDeleted() {
    final String name = Library.uniqueName("velonar-none");
    try {
      Accounts.deleteGroup(name);
    } catch (WindowsException e) {
      expect(e.getErrorCode() == 2220 || e.getErrorCode() == 1376, "the group's code: " + e.getMessage());
      return;
    }
    throw Check.skip("the system deleted a local group that is not there (Wine's NetLocalGroupDel reports success for any name)");
  }
}
