package com.vandrelix.runtime.installer.platform.win32;

/**
 * Access rights on files, directories and registry keys: one inherited grant entry for a
 * trustee, merged into the object's access list.
 *
 * <p>The native needs no COM apartment and may be called on any thread; it returns once the
 * access list has been written (setting the list of a directory makes Windows pass the new
 * inherited entry down to everything below it, which may take a while for a large tree). Two
 * calls on the same object at the same time each read, merge and write the whole list, so the
 * entry of one can be lost. Changing the rights of an object the caller does not own, or of a
 * machine-wide location, needs an elevated process.
 */
public final class ACLHandling {
  private ACLHandling() {}

  /**
   * Grants a trustee generic rights on a file, a directory or a registry key: reads the
   * object's discretionary access list, merges one explicit entry that grants the rights and
   * is inherited by sub-containers and objects ({@code SUB_CONTAINERS_AND_OBJECTS_INHERIT}),
   * and writes the list back. Owner, group and audit list are left as they are.
   *
   * <p>A failing step prints one line on standard output: {@code GetNamedSecurityInfo Error
   * <code> <objectName>} (the list could not be read, for example 2 for a file that does not
   * exist), {@code SetEntriesInAcl Error <code>} or {@code SetNamedSecurityInfo Error <code>}
   * (for example 5, access denied). The list stays as it was when reading or merging failed.
   * An object that may not be itself is refused at the read step with 4395 ({@code
   * ERROR_REPARSE_POINT_ENCOUNTERED}): a file or directory that is, or is reached through, a
   * symbolic link, junction or mount point, a file with another name (a hard link), a path a
   * file server resolves (a UNC name, a mapped drive); a registry key that is a registry link,
   * or lies below one that a user could have made (each key of its path is opened as itself,
   * one by one; the links the system keeps are followed).
   *
   * @param objectName a file or directory path, or, with {@code registryKey}, a key named as
   *     the security functions name registry objects: {@code MACHINE\Software\Example}, {@code
   *     CURRENT_USER\...}, {@code USERS\...} or {@code CLASSES_ROOT\...}
   * @param registryKey true when the object is a registry key, false for a file or directory
   * @param read grant {@code GENERIC_READ}
   * @param write grant {@code GENERIC_WRITE}
   * @param execute grant {@code GENERIC_EXECUTE}
   * @param all grant {@code GENERIC_ALL}; with none of the four the entry grants nothing
   * @param trusteeKind who is granted the rights: 1 Authenticated Users ({@code S-1-5-11}), 3
   *     the account of {@code account}, 5 Power Users ({@code S-1-5-32-547}); any other value
   *     means Everyone ({@code S-1-1-0})
   * @param account with trustee kind 3, the account as a SID text ({@code S-...}) or a name
   *     looked up on the local computer; ignored for the other kinds
   * @return true when the access list was written; false when a step failed (with its line), the
   *     trustee cannot be made (an account that is neither a SID text nor a name that resolves,
   *     or null: nothing is read or printed then), the object name is null, or the object name
   *     or the account holds U+0000 (nothing is read or changed then)
   */
  static native boolean addACE(
      String objectName,
      boolean registryKey,
      boolean read,
      boolean write,
      boolean execute,
      boolean all,
      int trusteeKind,
      String account);
}
