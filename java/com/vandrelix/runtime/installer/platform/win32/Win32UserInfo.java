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
}
