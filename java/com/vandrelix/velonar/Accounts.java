package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;

/**
 * Who the installer runs as, and local accounts: the user's SID, group membership and
 * elevation, an elevated start of a program, local users and groups, account names, profile
 * folders and the rights of the local security policy.
 *
 * <p>Creating and deleting accounts and changing rights needs an elevated administrator;
 * Windows refuses others with 5 {@code ERROR_ACCESS_DENIED}. Passwords are never kept beyond
 * the call that passes them, nor put into any message. No COM apartment is needed, but for
 * {@link #runElevated}, which is safest on a thread in a single-threaded one ({@link
 * ComApartment}).
 */
public final class Accounts {
  private Accounts() {}

  /** The built-in groups, by their relative identifiers in the built-in domain. */
  public enum BuiltinGroup {
    /** 544: Administrators. */
    ADMINISTRATORS(544),
    /** 545: Users. */
    USERS(545),
    /** 546: Guests. */
    GUESTS(546),
    /** 547: Power Users. */
    POWER_USERS(547),
    /** 551: Backup Operators. */
    BACKUP_OPERATORS(551);

    private final int code;

    BuiltinGroup(int code) {
      this.code = code;
    }

    /**
     * Tells the group's relative identifier.
     *
     * @return the identifier; the group's SID is {@code S-1-5-32-<identifier>}
     */
    public int code() {
      return code;
    }

    /**
     * Finds the group of a relative identifier.
     *
     * @param code 544 to 547 or 551
     * @return its group
     * @throws IllegalArgumentException for any other identifier
     */
    public static BuiltinGroup fromCode(int code) {
      for (BuiltinGroup group : values()) {
        if (group.code == code) {
          return group;
        }
      }
      throw new IllegalArgumentException("no built-in group of this API has identifier " + code);
    }
  }

  /** The elevation of the process's token. */
  public enum Elevation {
    /**
     * 1, {@code TokenElevationTypeDefault}: no split token (a standard user, the built-in
     * Administrator, or user account control off).
     */
    DEFAULT(1),
    /** 2, {@code TokenElevationTypeFull}: an elevated administrator. */
    FULL(2),
    /** 3, {@code TokenElevationTypeLimited}: an administrator's limited token, not elevated. */
    LIMITED(3);

    private final int code;

    Elevation(int code) {
      this.code = code;
    }

    /**
     * Tells the type's code.
     *
     * @return 1, 2 or 3
     */
    public int code() {
      return code;
    }

    /**
     * Finds the type of a code.
     *
     * @param code 1, 2 or 3
     * @return its type
     * @throws IllegalArgumentException for any other code
     */
    public static Elevation fromCode(int code) {
      for (Elevation type : values()) {
        if (type.code == code) {
          return type;
        }
      }
      throw new IllegalArgumentException("no elevation type has code " + code + " (1 to 3)");
    }
  }

  /** The steps of {@link #addUser}, by the numbers its failures give. */
  public enum AddUserStep {
    /** 1: creating the group. */
    CREATE_GROUP(1),
    /** 2: creating the user. */
    CREATE_USER(2),
    /** 3: reading the user back for its SID. */
    READ_USER(3),
    /** 4: adding the user to the group. */
    ADD_TO_GROUP(4),
    /** 5: writing the SIDs as text. */
    SID_TEXT(5),
    /** 6: finding the group, which is not to be created. */
    FIND_GROUP(6);

    private final int code;

    AddUserStep(int code) {
      this.code = code;
    }

    /**
     * Tells the step's number.
     *
     * @return 1 to 6
     */
    public int code() {
      return code;
    }

    /**
     * Finds the step of a number.
     *
     * @param code 1 to 6
     * @return its step
     * @throws IllegalArgumentException for any other number
     */
    public static AddUserStep fromCode(int code) {
      for (AddUserStep step : values()) {
        if (step.code == code) {
          return step;
        }
      }
      throw new IllegalArgumentException("no step of addUser has number " + code + " (1 to 6)");
    }
  }

  /**
   * The failure of {@link #addUser}: the step that failed beside its code. The steps before
   * it stay done (a group created stays, a user created stays).
   */
  public static final class AddUserException extends WindowsException {
    private static final long serialVersionUID = 1L;

    /** The step that failed. */
    private final AddUserStep step;

    /** The index of the parameter Windows refused, or 0. */
    private final int parameterIndex;

    /**
     * Makes the failure of a step.
     *
     * @param userName the user's name, for the message
     * @param step the step that failed
     * @param errorCode its status; 0 for {@link AddUserStep#SID_TEXT}, which has none
     * @param parameterIndex with code 87 of {@link AddUserStep#CREATE_USER}, the index of the
     *     parameter Windows refused; else 0
     */
    AddUserException(String userName, AddUserStep step, int errorCode, int parameterIndex) {
      super(
          errorCode,
          "add the user (step " + step.code + ", " + step + ")",
          Calls.quoted(userName));
      this.step = step;
      this.parameterIndex = parameterIndex;
    }

    /**
     * Tells the step that failed.
     *
     * @return the step
     */
    public AddUserStep getStep() {
      return step;
    }

    /**
     * Tells the parameter Windows refused.
     *
     * @return with code 87 of {@link AddUserStep#CREATE_USER}, its index; else 0
     */
    public int getParameterIndex() {
      return parameterIndex;
    }
  }

  /**
   * A local user to create, and the local group to put it into. Not safe for use by several
   * threads at once.
   */
  public static final class NewUser {
    private final String name;
    private final String password;
    private String comment;
    private String group;
    private String groupComment;
    private boolean createGroup;
    private boolean requireNewGroup;

    private NewUser(String name, String password) {
      this.name = name;
      this.password = password;
    }

    /**
     * Begins a user: an ordinary user ({@code USER_PRIV_USER}) without a home folder.
     *
     * @param userName the user's name
     * @param password the user's password; never kept beyond {@link #addUser}, nor put into
     *     any message
     * @return the user to create
     * @throws IllegalArgumentException when the name is empty or a text holds U+0000
     */
    public static NewUser named(String userName, String password) {
      return new NewUser(
          Calls.nonEmptyName(userName, "the user's name"), Calls.name(password, "the password"));
    }

    /**
     * Sets the user's description.
     *
     * @param text the description
     * @return this user
     */
    public NewUser comment(String text) {
      comment = Calls.notNull(text, "the comment");
      return this;
    }

    /**
     * Puts the user into an existing local group.
     *
     * @param groupName the group
     * @return this user
     */
    public NewUser inGroup(String groupName) {
      group = Calls.nonEmptyName(groupName, "the group's name");
      createGroup = false;
      requireNewGroup = false;
      return this;
    }

    /**
     * Puts the user into a local group that is created when it does not exist.
     *
     * @param groupName the group
     * @param description the group's description, given when it is created
     * @return this user
     */
    public NewUser inNewOrExistingGroup(String groupName, String description) {
      inGroup(groupName);
      groupComment = Calls.notNull(description, "the group's description");
      createGroup = true;
      return this;
    }

    /**
     * Puts the user into a local group that this call must create: one that exists already is
     * a failure of {@link AddUserStep#CREATE_GROUP}.
     *
     * @param groupName the group
     * @param description the group's description
     * @return this user
     */
    public NewUser inNewGroup(String groupName, String description) {
      inNewOrExistingGroup(groupName, description);
      requireNewGroup = true;
      return this;
    }

    /**
     * Names the user, without its password.
     *
     * @return the user's name and group
     */
    @Override
    public String toString() {
      return "user " + Calls.quoted(name) + (group == null ? "" : " in " + Calls.quoted(group));
    }
  }

  /** The accounts {@link #addUser} made or used. */
  public static final class CreatedUser {
    private final String userSid;
    private final String groupSid;
    private final boolean groupCreated;

    /**
     * Holds the accounts.
     *
     * @param userSid the new user's SID text
     * @param groupSid the group's SID text; null without a group or when it is unknown
     * @param groupCreated true when the group was created
     */
    CreatedUser(String userSid, String groupSid, boolean groupCreated) {
      this.userSid = userSid;
      this.groupSid = groupSid;
      this.groupCreated = groupCreated;
    }

    /**
     * Tells the new user's SID.
     *
     * @return the SID text
     */
    public String userSid() {
      return userSid;
    }

    /**
     * Tells whether the user was put into a group whose SID is known.
     *
     * @return true with a group whose SID could be read
     */
    public boolean hasGroupSid() {
      return groupSid != null;
    }

    /**
     * Tells the group's SID.
     *
     * @return the SID text
     * @throws IllegalStateException without a group, or when its SID could not be read
     */
    public String groupSid() {
      if (groupSid == null) {
        throw new IllegalStateException("no group's SID (no group, or its SID unknown)");
      }
      return groupSid;
    }

    /**
     * Tells whether this call created the group.
     *
     * @return true when it did; false when the group existed, or without a group
     */
    public boolean groupCreated() {
      return groupCreated;
    }
  }

  /**
   * Reads the SID of the user the calling thread runs as.
   *
   * @return the SID text ({@code S-1-5-21-...} for a local or domain user)
   * @throws WindowsException when it cannot be read
   */
  public static String currentUserSid() {
    Velonar.ensureLoaded();
    String sid = Bridge.getUserSid0();
    if (sid == null) {
      throw Calls.failed("Win32UserInfo.getUserSid0", "read the SID of the current user", null);
    }
    return sid;
  }

  /**
   * Tells whether the caller may use a built-in group now: its token holds the group enabled,
   * not only for deny. An administrator's limited token (not elevated) holds Administrators
   * for deny only: false then.
   *
   * @param group the group
   * @return true when the token holds it enabled, and when that cannot be told (a wrong yes
   *     leads at worst to an access error later)
   */
  public static boolean isMemberOf(BuiltinGroup group) {
    int rid = Calls.notNull(group, "the group").code;
    Velonar.ensureLoaded();
    return Bridge.isMemberOfGroup0(rid);
  }

  /**
   * Reads the elevation of the process's token.
   *
   * @return its elevation
   * @throws WindowsException when it cannot be read (a system without it)
   */
  public static Elevation elevation() {
    Velonar.ensureLoaded();
    int code = Bridge.getElevationType0();
    if (code == 0) {
      throw Calls.failed(
          "Win32UserInfo.getElevationType0", "read the elevation of the process", null);
    }
    return Elevation.fromCode(code);
  }

  /**
   * Tells whether the process runs elevated: its token is an elevated administrator's, or an
   * administrator's without a split token.
   *
   * @return true when it is
   */
  public static boolean isElevated() {
    Elevation type = elevation();
    return type == Elevation.FULL
        || (type == Elevation.DEFAULT && isMemberOf(BuiltinGroup.ADMINISTRATORS));
  }

  /**
   * Starts a program elevated, through the shell's {@code runas} verb: Windows asks the user's
   * consent (or an administrator's credentials) unless the caller is elevated already. Blocks
   * while the prompt is shown; does not wait for the program.
   *
   * @param program the program (or document): a full path, or a name without a folder, looked
   *     for in the working folder, the Windows and system folders, {@code PATH} and App Paths
   * @param parameters its command-line parameters, passed as they are (never put into a
   *     message); empty for none
   * @param workingFolder its working folder; null for the caller's
   * @param show how its window is shown
   * @throws WindowsException with the code: 1223 {@code ERROR_CANCELLED} when the user declined,
   *     2 {@code ERROR_FILE_NOT_FOUND}, or another
   */
  public static void runElevated(
      File program, String parameters, File workingFolder, WindowState show) {
    String file = Calls.name(Calls.notNull(program, "the program").getPath(), "the program");
    Calls.name(parameters, "the parameters");
    String directory =
        workingFolder == null ? null : Calls.path(workingFolder, "the working folder");
    int command = Calls.notNull(show, "the window state").code();
    Velonar.ensureLoaded();
    String given = parameters.isEmpty() ? null : parameters;
    if (!Bridge.executeElevated0(file, given, directory, command)) {
      throw Calls.failed("Win32UserInfo.executeElevated0", "start elevated", file);
    }
  }

  /**
   * Creates a local user, and with a group puts it into the group (creating the group first
   * where the user asks it). Each step is made only when those before it succeeded, and none
   * is undone when a later one fails. Needs an elevated administrator.
   *
   * @param user the user to create
   * @return the SIDs of what was made or used
   * @throws AddUserException with the step and its code: {@link AddUserStep#CREATE_USER} with
   *     2224 {@code NERR_UserExists} or 2245 {@code NERR_PasswordTooShort}, {@link
   *     AddUserStep#CREATE_GROUP} with 2223 {@code NERR_GroupExists} or 1379 {@code
   *     ERROR_ALIAS_EXISTS}, {@link AddUserStep#FIND_GROUP} with 2220 {@code
   *     NERR_GroupNotFound}, 5 when not elevated, ...
   * @throws WindowsException when {@code netapi32.dll} or one of its functions is missing
   */
  public static CreatedUser addUser(NewUser user) {
    Calls.notNull(user, "the user");
    Velonar.ensureLoaded();
    String result =
        Bridge.addUser0(
            user.name,
            user.password,
            user.comment,
            user.group,
            user.groupComment,
            user.createGroup,
            user.requireNewGroup);
    if (result == null) {
      throw Calls.failed("Win32UserInfo.addUser0", "add the user", Calls.quoted(user.name));
    }
    String[] words = result.split(" ");
    if (!result.startsWith("S")) {
      int step = Integer.parseInt(words[0]);
      int status = words.length > 1 ? Integer.parseInt(words[1]) : 0;
      int index = words.length > 2 ? Integer.parseInt(words[2]) : 0;
      throw new AddUserException(user.name, AddUserStep.fromCode(step), status, index);
    }
    return words.length >= 3
        ? new CreatedUser(words[0], words[1], words[2].equals("true"))
        : new CreatedUser(words[0], null, false);
  }

  /**
   * Deletes a local user. Needs an elevated administrator.
   *
   * @param userName the user's name
   * @throws WindowsException with the code: 2221 {@code NERR_UserNotFound}, 5, or another
   */
  public static void deleteUser(String userName) {
    String name = Calls.nonEmptyName(userName, "the user's name");
    Velonar.ensureLoaded();
    deleted("Win32UserInfo.deleteUser0", "delete the user", name, Bridge.deleteUser0(null, name));
  }

  /**
   * Deletes a local group; its members' accounts stay. Needs an elevated administrator.
   *
   * @param groupName the group's name
   * @throws WindowsException with the code: 2220 {@code NERR_GroupNotFound}, 5, or another
   */
  public static void deleteGroup(String groupName) {
    String name = Calls.nonEmptyName(groupName, "the group's name");
    Velonar.ensureLoaded();
    deleted(
        "Win32UserInfo.deleteLocalGroup0",
        "delete the group",
        name,
        Bridge.deleteLocalGroup0(null, name));
  }

  // A deletion's status: 0 done, -1 no netapi32 function (its code recorded), any other a code.
  private static void deleted(String nativeName, String operation, String name, int status) {
    if (status == -1) {
      throw Calls.failed(nativeName, operation, Calls.quoted(name));
    }
    if (status != 0) {
      throw new WindowsException(status, operation, Calls.quoted(name));
    }
  }

  /**
   * Gives the name of the account of a SID, with its domain: {@code .\name} for accounts of
   * this computer and of the built-in domain, {@code DOMAIN\name} for others, {@code NT
   * AUTHORITY\System}, {@code NT AUTHORITY\LocalService} and {@code NT
   * AUTHORITY\NetworkService} for the three service accounts.
   *
   * @param sid a SID text
   * @return the account's name
   * @throws WindowsException with the code: 1332 {@code ERROR_NONE_MAPPED} for a SID no account
   *     has, 1337 {@code ERROR_INVALID_SID} for a text that is not a SID
   */
  public static String accountName(String sid) {
    return nameOf(sid, false);
  }

  /**
   * Gives the bare name of the account of a SID, without its domain.
   *
   * @param sid a SID text
   * @return the account's name
   * @throws WindowsException as {@link #accountName} does
   */
  public static String accountNameWithoutDomain(String sid) {
    return nameOf(sid, true);
  }

  private static String nameOf(String sid, boolean nameOnly) {
    String text = Calls.name(sid, "the SID");
    Velonar.ensureLoaded();
    String result = Bridge.getAccountName0(text, nameOnly);
    if (result == null || result.isEmpty()) {
      throw Calls.failed("Win32UserInfo.getAccountName0", "name the account of", text);
    }
    if (result.startsWith(" ")) {
      throw new WindowsException(Integer.parseInt(result.trim()), "name the account of", text);
    }
    return result;
  }

  /**
   * Finds a user's profile folder by logging the user on with the password (a network logon).
   *
   * @param sid the SID text of a user account
   * @param password the user's password; never kept, nor put into any message
   * @return the profile folder
   * @throws IllegalArgumentException for the service accounts ({@code S-1-5-18}, {@code -19},
   *     {@code -20}), which have no user to log on
   * @throws WindowsException with the failed step and its code: 1326 {@code
   *     ERROR_LOGON_FAILURE} for a wrong password, 1337 for a text that is not a SID, or
   *     another
   */
  public static File profileFolder(String sid, String password) {
    String text = Calls.name(sid, "the SID");
    Calls.name(password, "the password");
    if (text.equals("S-1-5-18") || text.equals("S-1-5-19") || text.equals("S-1-5-20")) {
      throw new IllegalArgumentException(text + " is a service account, with no user to log on");
    }
    Velonar.ensureLoaded();
    String result = Bridge.getUserProfileDirectory0(text, password);
    if (result == null || !result.startsWith(" ")) {
      if (result == null) {
        throw Calls.failed("Win32UserInfo.getUserProfileDirectory0", "find the profile of", text);
      }
      return new File(result);
    }
    String words = result.trim();
    int blank = words.lastIndexOf(' ');
    int code;
    try {
      code = Integer.parseInt(words.substring(blank + 1));
    } catch (NumberFormatException e) {
      code = Calls.recorded("Win32UserInfo.getUserProfileDirectory0");
      blank = words.length();
    }
    throw new WindowsException(
        code, "find the profile of (" + words.substring(0, Math.max(blank, 0)) + ")", text);
  }

  /**
   * Grants an account a right or privilege of the local security policy. Needs an elevated
   * administrator.
   *
   * @param account the account, as a SID text or a name ({@code name}, {@code DOMAIN\name})
   * @param right the right, such as {@code SeServiceLogonRight} or {@code SeBackupPrivilege}
   * @throws WindowsException with the code: 1332 for an account that does not resolve, 1313
   *     {@code ERROR_NO_SUCH_PRIVILEGE} for an unknown right, 5 when not elevated, or another
   */
  public static void grantRight(String account, String right) {
    Calls.nonEmptyName(right, "the right");
    changeRight(account, right, true, "grant the right " + right + " to");
  }

  /**
   * Takes a right or privilege of the local security policy away from an account. Needs an
   * elevated administrator.
   *
   * @param account the account, as a SID text or a name
   * @param right the right
   * @throws WindowsException as {@link #grantRight} does
   */
  public static void revokeRight(String account, String right) {
    Calls.nonEmptyName(right, "the right");
    changeRight(account, right, false, "take the right " + right + " from");
  }

  /**
   * Takes every right and privilege of the local security policy away from an account. Needs
   * an elevated administrator.
   *
   * @param account the account, as a SID text or a name
   * @throws WindowsException as {@link #grantRight} does
   */
  public static void revokeAllRights(String account) {
    changeRight(account, null, false, "take every right from");
  }

  private static void changeRight(String account, String right, boolean add, String operation) {
    String name = Calls.nonEmptyName(account, "the account");
    Velonar.ensureLoaded();
    if (!Bridge.setLsaAccountRight0(name, right, add)) {
      throw Calls.failed("Win32UserInfo.setLsaAccountRight0", operation, Calls.quoted(name));
    }
  }
}
