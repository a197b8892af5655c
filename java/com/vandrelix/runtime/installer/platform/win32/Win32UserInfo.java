package com.vandrelix.runtime.installer.platform.win32;

/**
 * Who the installer runs as, and local accounts: the caller's SID, group membership and
 * elevation, an elevated start of a program, local users and groups, account names, profile
 * directories and account rights of the local security policy.
 *
 * <p>A text that names or runs something (an account, a SID text, a right, a server, a file,
 * parameters, a directory, a password) is taken whole or not at all: one that holds U+0000 is
 * refused with the native's failure value before anything is asked of Windows, since a
 * shorter text would name another account or set a shorter secret. Comments are copied as
 * they are. When the virtual machine refuses a request of a native (the characters of a
 * string, a new string), the native returns its failure value (null for the text natives) and
 * the virtual machine's exception stays pending.
 *
 * <p>Creating and deleting accounts and changing account rights needs an elevated
 * administrator; Windows refuses others with its access error. No native needs a COM
 * apartment. Each returns as soon as Windows has answered, but {@link #executeElevated0},
 * which waits while the consent prompt is shown, and the account natives, which may wait for a
 * domain controller when a name is not local. Any thread may call, at the same time as others.
 */
public final class Win32UserInfo {
  private Win32UserInfo() {}

  /**
   * Tells whether the caller may use a built-in group now: its token holds the group {@code
   * S-1-5-32-<builtinAliasRid>} enabled and not only for deny. The token is that of the
   * calling thread when it impersonates, otherwise the process's.
   *
   * <p>In a process of an administrator that runs with the limited token (not elevated), the
   * Administrators group is held for deny only, and {@code isMemberOfGroup0(544)} is false; in
   * the elevated process of the same user it is true.
   *
   * @param builtinAliasRid the relative identifier of a group of the built-in domain: 544
   *     Administrators, 545 Users, 547 Power Users, 551 Backup Operators; any value is used as
   *     it is
   * @return true when the token holds the group enabled, and also when the test cannot be made
   *     (a token function missing, the group's SID or the token not to be had, the size of the
   *     token's groups not to be learnt): a wrong yes leads at worst to a later access error;
   *     false when the token does not hold it so, or its groups could not be read once their
   *     size was known
   */
  static native boolean isMemberOfGroup0(int builtinAliasRid);

  /**
   * Starts a program elevated, through the shell's {@code runas} verb: Windows shows its
   * consent prompt (or asks for an administrator's credentials) unless the caller is elevated
   * already. The native does not wait for the program and keeps no handle to it.
   *
   * <p>Blocks while the consent prompt is shown. The native initialises no COM apartment; the
   * shell may need one for some files, so a thread in a single-threaded apartment is the safe
   * caller. The 64-bit library reads the shell's whole 64-bit answer.
   *
   * @param file the program (or document) to start: a full path, or a name without a folder,
   *     searched for in {@code directory}, the Windows and system folders, PATH and App Paths
   *     (never the current folder; only the machine's PATH and App Paths when the caller is
   *     elevated)
   * @param parameters its command-line parameters, passed as they are; null for none
   * @param directory its working directory; null for the caller's
   * @param showCommand how its window is shown, a {@code SW_} value such as 1 ({@code
   *     SW_SHOWNORMAL}) or 0 ({@code SW_HIDE})
   * @return true when the shell started it; false when the user declined the prompt, the file
   *     was not found or could not be started, is a relative name with a folder, or a text
   *     holds U+0000 (nothing is started then)
   */
  static native boolean executeElevated0(
      String file, String parameters, String directory, int showCommand);

  /**
   * Reads the elevation type of the process token (never a thread's).
   *
   * @return 1 ({@code TokenElevationTypeDefault}: no split token, for example a standard user,
   *     the built-in Administrator, or with user account control off), 2 ({@code
   *     TokenElevationTypeFull}: an elevated administrator), 3 ({@code
   *     TokenElevationTypeLimited}: an administrator's limited token); 0 when it cannot be read
   *     (a token function missing, the token not opened, a system without the information)
   */
  static native int getElevationType0();

  /**
   * Creates a local user, optionally with a local group, puts the user into the group, and
   * answers with the SIDs.
   *
   * <p>In order, each step only when those before it succeeded, and none undone when a later
   * one fails (a group created stays when the user cannot be created; a user created stays
   * when it cannot be put into the group): with a group, create it (step 1; an existing group
   * is used unless {@code failIfGroupExists}) or, without {@code createGroup}, require that it
   * exists (step 6); create the user (step 2), an ordinary user ({@code USER_PRIV_USER}) with
   * the password and comment given, no home directory and the flags {@code UF_SCRIPT}; read it
   * back for its SID (step 3); with a group, add the user to it (step 4; a user already in it
   * is no error); write the SIDs as text (step 5).
   *
   * <p>The password is passed to Windows as it is and wiped from memory afterwards; it is
   * neither kept nor printed. Every call addresses the local computer.
   *
   * @param userName the new user's name
   * @param password the new user's password
   * @param userComment the new user's description; null for none
   * @param groupName a local group to put the user into; null for none
   * @param groupComment the group's description, used only when the group is created
   * @param createGroup true to create the group, false to require that it exists
   * @param failIfGroupExists with {@code createGroup}: true to count a group that exists
   *     already as an error, false to use it
   * @return on success the user's SID text; with a group, followed by a blank, the group's SID
   *     text, a blank and {@code true} when this call created the group or {@code false} when
   *     it existed (the user's SID alone when the group's SID cannot be found). On failure the
   *     step's number and the status of its call, separated by blanks: {@code "1 <status>"}
   *     creating the group (2223 {@code NERR_GroupExists} or 1379 {@code ERROR_ALIAS_EXISTS}
   *     for a group that exists), {@code "2 <status> <index>"} creating the user (for example
   *     2224 {@code NERR_UserExists}, 2245 {@code NERR_PasswordTooShort}, 5 access denied; the
   *     index of a rejected parameter with status 87, else 0), {@code "3 <status>"} reading it
   *     back, {@code "4 <status>"} adding it to the group, {@code "5"} when its SID has no text,
   *     {@code "6 <status>"} when the group does not exist (2220 {@code NERR_GroupNotFound}). A
   *     success text begins with {@code S}, an error text with a digit. Null when {@code
   *     netapi32.dll} (from the system directory) or one of its functions is missing, or when
   *     the user name, password or group name holds U+0000 (nothing is created then).
   */
  static native String addUser0(
      String userName,
      String password,
      String userComment,
      String groupName,
      String groupComment,
      boolean createGroup,
      boolean failIfGroupExists);

  /**
   * Deletes a user account.
   *
   * @param serverName the computer ({@code \\name}); null for the local computer
   * @param userName the user's name
   * @return 0 when the user was deleted; the status of the deletion otherwise (2221 {@code
   *     NERR_UserNotFound}, 5 access denied, ...); 123 ({@code ERROR_INVALID_NAME}) when a name
   *     holds U+0000, 8 when it cannot be copied (nothing is deleted then); -1 when {@code
   *     netapi32.dll} or its {@code NetUserDel} is missing
   */
  static native int deleteUser0(String serverName, String userName);

  /**
   * Deletes a local group (its members' accounts stay).
   *
   * @param serverName the computer ({@code \\name}); null for the local computer
   * @param groupName the group's name
   * @return 0 when the group was deleted; the status of the deletion otherwise (2220 {@code
   *     NERR_GroupNotFound}, 5 access denied, ...); 123 ({@code ERROR_INVALID_NAME}) when a name
   *     holds U+0000, 8 when it cannot be copied (nothing is deleted then); -1 when {@code
   *     netapi32.dll} or its {@code NetLocalGroupDel} is missing
   */
  static native int deleteLocalGroup0(String serverName, String groupName);

  /**
   * Turns a SID text into the name of its account, as the installer writes account names.
   *
   * <p>The three service accounts have fixed names, whatever {@code nameOnly} says: {@code
   * S-1-5-18} is {@code NT AUTHORITY\System} (which {@link Win32Services#changeServiceConfig0}
   * passes on as {@code LocalSystem}), {@code S-1-5-19} {@code NT AUTHORITY\LocalService},
   * {@code S-1-5-20} {@code NT AUTHORITY\NetworkService}. Any other SID is looked up: groups of
   * the built-in domain ({@code S-1-5-32-...}) and accounts without a domain are written
   * {@code .\name}, others {@code DOMAIN\name}.
   *
   * @param sid a SID text ({@code S-1-...})
   * @param nameOnly true for the bare account name, without its domain
   * @return the account name; on failure a blank followed by the decimal error code: {@code "
   *     1332"} ({@code ERROR_NONE_MAPPED}) for a SID that no account has, {@code " 1337"}
   *     ({@code ERROR_INVALID_SID}) for a text that is not a SID, {@code " 87"} for a null SID,
   *     {@code " 123"} for one that holds U+0000; the empty string when {@code advapi32.dll} is
   *     not loaded or lacks {@code ConvertStringSidToSidW}; null only when the virtual machine
   *     refused a string, with its exception pending
   */
  static native String getAccountName0(String sid, boolean nameOnly);

  /**
   * Finds a user's profile directory by logging the user on with the password (a network
   * logon) and asking for the directory of that token.
   *
   * @param sid the SID text of a user account
   * @param password that user's password, passed to the logon as it is and wiped from memory
   *     afterwards
   * @return the profile directory; on failure a text that begins with a blank: {@code " no
   *     user account"} for the three service accounts {@code S-1-5-18}, {@code -19} and {@code
   *     -20} (no logon is tried); {@code " could not load library <error>"} when {@code
   *     advapi32.dll} is not loaded or {@code userenv.dll} cannot be loaded from the system
   *     directory; {@code " could not get functions <error>"}; {@code " could not convert sid
   *     <error>"} for a text that is not a SID (1337), a null SID (87) or one holding U+0000
   *     (123); {@code " could not look up account name <error>"}; {@code " could not get token
   *     <error>"} when the logon fails (1326 {@code ERROR_LOGON_FAILURE} for a wrong password),
   *     or with 8 when the password could not be copied; {@code " could not get user profile
   *     dir <error>"}. Null only when the virtual machine refused a string, with its exception
   *     pending.
   */
  static native String getUserProfileDirectory0(String sid, String password);

  /**
   * Reads the SID of the caller's user: of the user the calling thread impersonates, else of
   * the process's user.
   *
   * @return the SID text ({@code S-1-5-21-...} for a local or domain user); null when a token
   *     function or {@code ConvertSidToStringSidW} is missing, or the token or its user cannot
   *     be read
   */
  static native String getUserSid0();

  /**
   * Grants an account a right or privilege of the local security policy, or takes it away.
   *
   * @param account the account, as a SID text ({@code S-...}, in either case) or as a name
   *     looked up on the local computer ({@code name}, {@code DOMAIN\name})
   * @param right the right or privilege, for example {@code SeServiceLogonRight} or {@code
   *     SeBackupPrivilege}; null with {@code add} false takes every right of the account away,
   *     null with {@code add} true names no right and fails
   * @param add true to grant the right, false to take it away
   * @return true when the policy was changed; false when {@code advapi32.dll} is not loaded or
   *     lacks a policy function, the account is null, empty or does not resolve (the policy is
   *     then not opened), the policy cannot be opened to create accounts and look up names (an
   *     unelevated caller), the change fails (for example for an unknown right), the right is
   *     longer than the policy takes (32766 units), or a text holds U+0000
   */
  static native boolean setLsaAccountRight0(String account, String right, boolean add);

  /** The relative identifier of the built-in Administrators group. */
  public static final int ADMINISTRATORS = 544;

  /** The relative identifier of the built-in Users group. */
  public static final int USERS = 545;

  /** The relative identifier of the built-in Power Users group. */
  public static final int POWER_USERS = 547;

  /** The relative identifier of the built-in Backup Operators group. */
  public static final int BACKUP_OPERATORS = 551;

  /** The elevation types of the process token, by the codes of {@link #getElevationType0}. */
  public enum ElevationType {
    /** 1, {@code TokenElevationTypeDefault}: no split token (a standard user, UAC off, ...). */
    DEFAULT(1),
    /** 2, {@code TokenElevationTypeFull}: an elevated administrator. */
    FULL(2),
    /** 3, {@code TokenElevationTypeLimited}: an administrator's limited token. */
    LIMITED(3);

    private final int code;

    ElevationType(int code) {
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
     * @throws IllegalArgumentException for any other code (0, unknown, among them)
     */
    public static ElevationType fromCode(int code) {
      for (ElevationType type : values()) {
        if (type.code == code) {
          return type;
        }
      }
      throw new IllegalArgumentException("no elevation type has code " + code + " (1 to 3)");
    }
  }

  /** The steps of {@link #addUser}, by the numbers its failure texts begin with. */
  public enum AddUserStep {
    /** 1: creating the group. */
    CREATE_GROUP(1),
    /** 2: creating the user. */
    CREATE_USER(2),
    /** 3: reading the user back for its SID. */
    READ_USER(3),
    /** 4: adding the user to the group. */
    ADD_TO_GROUP(4),
    /** 5: writing the SIDs as text; this step has no Windows code. */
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
   * The failure of {@link #addUser}: the step that failed beside the code. The steps before it
   * were done and stay done (a group created stays, a user created stays).
   */
  public static final class AddUserException extends WindowsException {
    private static final long serialVersionUID = 1L;

    /** The step that failed. */
    private final AddUserStep step;

    /** The index of the parameter Windows rejected, or 0. */
    private final int parameterIndex;

    /**
     * Makes the failure of a step.
     *
     * @param userName the user's name, for the message
     * @param step the step that failed
     * @param errorCode its status; 0 for {@link AddUserStep#SID_TEXT}, which has none
     * @param parameterIndex with status 87 of {@link AddUserStep#CREATE_USER}, the index of the
     *     parameter Windows rejected; else 0
     */
    public AddUserException(String userName, AddUserStep step, int errorCode, int parameterIndex) {
      super(
          "addUser(" + Api.quoted(userName) + "), step " + step.code + " " + step,
          errorCode);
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
     * Tells the parameter Windows rejected.
     *
     * @return with status 87 of {@link AddUserStep#CREATE_USER}, its index; else 0
     */
    public int getParameterIndex() {
      return parameterIndex;
    }
  }

  /** The accounts {@link #addUser} made or used. */
  public static final class NewUser {
    /** The new user's SID text. */
    public final String userSid;

    /** The group's SID text; null without a group, or when its SID could not be found. */
    public final String groupSid;

    /** True when this call created the group; false when it existed, or without a group. */
    public final boolean groupCreated;

    /**
     * Holds the accounts.
     *
     * @param userSid the new user's SID text
     * @param groupSid the group's SID text, or null
     * @param groupCreated true when the group was created
     */
    public NewUser(String userSid, String groupSid, boolean groupCreated) {
      this.userSid = userSid;
      this.groupSid = groupSid;
      this.groupCreated = groupCreated;
    }
  }

  /**
   * Tells whether the caller's token holds a built-in group enabled ({@link
   * #isMemberOfGroup0}).
   *
   * @param builtinAliasRid the group's relative identifier: {@link #ADMINISTRATORS}, {@link
   *     #USERS}, {@link #POWER_USERS}, {@link #BACKUP_OPERATORS}, or another
   * @return true when it does, and also when the test cannot be made; false when it does not
   *     (an administrator's limited token holds Administrators for deny only)
   */
  public static boolean isMemberOfGroup(int builtinAliasRid) {
    return isMemberOfGroup0(builtinAliasRid);
  }

  /**
   * Starts a program elevated, through the shell's {@code runas} verb ({@link
   * #executeElevated0}); blocks while the consent prompt is shown.
   *
   * @param file the program (or document) to start
   * @param parameters its parameters, passed as they are; null for none
   * @param directory its working directory; null for the caller's
   * @param showCommand how its window is shown: {@link ShellLink#SW_SHOWNORMAL}, {@link
   *     ShellLink#SW_HIDE}, ...
   * @return true when the shell started it; false when the user declined or it could not be
   *     started (the shell gives no code)
   */
  public static boolean executeElevated(
      String file, String parameters, String directory, int showCommand) {
    return executeElevated0(file, parameters, directory, showCommand);
  }

  /**
   * Reads the elevation type of the process token ({@link #getElevationType0}).
   *
   * @return the type; null when it cannot be read
   */
  public static ElevationType getElevationType() {
    int code = getElevationType0();
    return code == 0 ? null : ElevationType.fromCode(code);
  }

  /**
   * Creates a local user, optionally with a local group, and puts the user into the group
   * ({@link #addUser0}); needs an elevated administrator. The password is neither kept nor put
   * into any message.
   *
   * @param userName the new user's name
   * @param password the new user's password
   * @param userComment the user's description; null for none
   * @param groupName a local group to put the user into; null for none
   * @param groupComment the group's description, used when it is created
   * @param createGroup true to create the group, false to require that it exists
   * @param failIfGroupExists with {@code createGroup}, true to count an existing group as an
   *     error
   * @return the accounts; null when {@code netapi32.dll} or one of its functions is missing, or
   *     a name or the password holds U+0000 (nothing is created then; no code is given)
   * @throws AddUserException with the step and its status: {@link AddUserStep#CREATE_USER} with
   *     2224 ({@code NERR_UserExists}) or 2245 ({@code NERR_PasswordTooShort}), {@link
   *     AddUserStep#CREATE_GROUP} with 2223 or 1379 for an existing group, {@link
   *     AddUserStep#FIND_GROUP} with 2220, 5 when not elevated, ...
   */
  public static NewUser addUser(
      String userName,
      String password,
      String userComment,
      String groupName,
      String groupComment,
      boolean createGroup,
      boolean failIfGroupExists)
      throws AddUserException {
    String result =
        addUser0(
            userName,
            password,
            userComment,
            groupName,
            groupComment,
            createGroup,
            failIfGroupExists);
    if (result == null) {
      return null;
    }
    String[] words = result.split(" ");
    if (!result.startsWith("S")) {
      int step = Integer.parseInt(words[0]);
      int status = words.length > 1 ? Integer.parseInt(words[1]) : 0;
      int index = words.length > 2 ? Integer.parseInt(words[2]) : 0;
      throw new AddUserException(userName, AddUserStep.fromCode(step), status, index);
    }
    return words.length >= 3
        ? new NewUser(words[0], words[1], words[2].equals("true"))
        : new NewUser(words[0], null, false);
  }

  /**
   * Deletes a user account ({@link #deleteUser0}); needs an elevated administrator.
   *
   * @param serverName the computer ({@code \\name}); null for the local computer
   * @param userName the user's name
   * @return true when the user was deleted; false when {@code netapi32.dll} or its {@code
   *     NetUserDel} is missing (no code is given)
   * @throws WindowsException with the status: 2221 ({@code NERR_UserNotFound}), 5, 123 for a
   *     name that holds U+0000, ...
   */
  public static boolean deleteUser(String serverName, String userName) throws WindowsException {
    return deleted("deleteUser", userName, deleteUser0(serverName, userName));
  }

  /**
   * Deletes a local group; its members' accounts stay ({@link #deleteLocalGroup0}). Needs an
   * elevated administrator.
   *
   * @param serverName the computer ({@code \\name}); null for the local computer
   * @param groupName the group's name
   * @return true when the group was deleted; false when {@code netapi32.dll} or its {@code
   *     NetLocalGroupDel} is missing (no code is given)
   * @throws WindowsException with the status: 2220 ({@code NERR_GroupNotFound}), 5, 123, ...
   */
  public static boolean deleteLocalGroup(String serverName, String groupName)
      throws WindowsException {
    return deleted("deleteLocalGroup", groupName, deleteLocalGroup0(serverName, groupName));
  }

  // A deletion's status: 0 done, -1 no netapi32 function (no code), any other a code.
  private static boolean deleted(String operation, String name, int status)
      throws WindowsException {
    if (status == -1) {
      return false;
    }
    if (status != 0) {
      throw new WindowsException(operation + "(" + Api.quoted(name) + ")", status);
    }
    return true;
  }

  /**
   * Turns a SID text into its account's name ({@link #getAccountName0}).
   *
   * @param sid a SID text
   * @param nameOnly true for the bare name, without its domain
   * @return the account name ({@code .\name}, {@code DOMAIN\name}, {@code NT
   *     AUTHORITY\System}, ...); null when {@code advapi32.dll} lacks the SID functions (no code
   *     is given)
   * @throws WindowsException with the code: 1332 ({@code ERROR_NONE_MAPPED}) for a SID no
   *     account has, 1337 ({@code ERROR_INVALID_SID}), 87 for null, 123 for a text that holds
   *     U+0000
   */
  public static String getAccountName(String sid, boolean nameOnly) throws WindowsException {
    String result = getAccountName0(sid, nameOnly);
    if (Api.isErrorText(result)) {
      throw new WindowsException("getAccountName(" + Api.quoted(sid) + ")", Api.trailingCode(result));
    }
    return result == null || result.isEmpty() ? null : result;
  }

  /**
   * Finds a user's profile directory by logging the user on ({@link
   * #getUserProfileDirectory0}). The password is neither kept nor put into any message.
   *
   * @param sid the user's SID text
   * @param password the user's password
   * @return the profile directory; null for the three service accounts ({@code S-1-5-18},
   *     {@code -19}, {@code -20}), which have no user account to log on (no code is given)
   * @throws WindowsException with the failing step in its operation and its code: 1326 ({@code
   *     ERROR_LOGON_FAILURE}) for a wrong password, 1337 for a text that is not a SID, 87, 123,
   *     or another
   */
  public static String getUserProfileDirectory(String sid, String password)
      throws WindowsException {
    String result = getUserProfileDirectory0(sid, password);
    if (" no user account".equals(result)) {
      return null;
    }
    if (Api.isErrorText(result)) {
      int code = Api.trailingCode(result);
      String step = code < 0 ? result.trim() : result.substring(0, result.lastIndexOf(' ')).trim();
      throw new WindowsException(
          "getUserProfileDirectory(" + Api.quoted(sid) + "): " + step, code);
    }
    return result;
  }

  /**
   * Reads the SID of the caller's user ({@link #getUserSid0}).
   *
   * @return the SID text; null when it cannot be read (no code is given)
   */
  public static String getUserSid() {
    return getUserSid0();
  }

  /**
   * Grants an account a right or privilege of the local security policy, or takes it away
   * ({@link #setLsaAccountRight0}); needs an elevated administrator.
   *
   * @param account the account, as a SID text or a name
   * @param right the right, such as {@code SeServiceLogonRight}; null with {@code add} false
   *     takes every right away
   * @param add true to grant, false to take away
   * @return true when the policy was changed; false otherwise (the policy's status is not kept)
   */
  public static boolean setLsaAccountRight(String account, String right, boolean add) {
    return setLsaAccountRight0(account, right, add);
  }
}
