package com.vandrelix.runtime.installer.platform.win32;

/**
 * The Windows registry: keys, their values, the names below a key, and hive files.
 *
 * <p>Every native but {@link #changeNotifyAssociations0()} names its key by three arguments:
 *
 * <ul>
 *   <li>{@code root}, the root code: 1 {@code HKEY_CLASSES_ROOT}, 2 {@code HKEY_CURRENT_USER},
 *       3 {@code HKEY_LOCAL_MACHINE}, 4 {@code HKEY_USERS}, 5 {@code HKEY_CURRENT_CONFIG}. Any
 *       other code names no key: the native fails as for a key that does not exist, without
 *       touching the registry.
 *   <li>{@code path}, the key below the root, its components separated by backslashes, handed
 *       to Windows as it is. A null or empty path names the root key itself.
 *   <li>{@code view}, whose bits join the access mask of every open: 0 is the process's own
 *       view, {@code 0x100} ({@code KEY_WOW64_64KEY}) the 64-bit view, {@code 0x200} ({@code
 *       KEY_WOW64_32KEY}) the 32-bit view. The own view of the 32-bit library, on 64-bit
 *       Windows, is the 32-bit one: {@code HKEY_LOCAL_MACHINE\Software\X} written with view 0
 *       is {@code Software\Wow6432Node\X} of the 64-bit view. That of the 64-bit library is the
 *       64-bit view. A path through {@code Software\Wow6432Node} with view 0 names the 32-bit
 *       key with either library.
 * </ul>
 *
 * <p>A key path, value name or file path that holds U+0000 is refused: the native returns its
 * failure value before it opens, creates or deletes anything, since Windows would read a
 * shorter name (a key above the one meant). When the virtual machine refuses a request of a
 * native (the characters of a string, a new array or object, a class), the native returns its
 * failure value and the virtual machine's exception stays pending.
 *
 * <p>Writing below {@code HKEY_LOCAL_MACHINE}, {@code HKEY_CLASSES_ROOT} (for all users) and
 * {@code HKEY_USERS} of other users normally needs an elevated process; {@link #saveKey0} and
 * {@link #restoreKey0} need the backup and restore privileges of an elevated administrator.
 * The natives need no COM apartment, may be called on any thread and return as soon as the
 * registry has answered.
 */
public final class Registry {
  private Registry() {}

  /**
   * Tells whether a key exists and may be read: the key is opened for reading ({@code
   * KEY_READ}) and closed again.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return true when the key opened for reading; false when it does not exist, its security
   *     denies reading, the root code is not 1 to 5, or the path holds U+0000
   */
  static native boolean keyExists0(int root, String path, int view);

  /**
   * Creates a key with every missing key above it, or opens it when it exists ({@code
   * RegCreateKeyExW} with {@code KEY_ALL_ACCESS}, non-volatile, default security).
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return true when the key exists now (created or already there); false when it could not
   *     be opened or created with full access (access denied, for example below {@code
   *     HKEY_LOCAL_MACHINE} without elevation), the root code is not 1 to 5, or the path holds
   *     U+0000
   */
  static native boolean createKey0(int root, String path, int view);

  /**
   * Reads a value into the Java object of its registry type.
   *
   * <ul>
   *   <li>{@code REG_SZ}: a {@code String} of the data's whole UTF-16 units (a last odd byte is
   *       ignored); one trailing U+0000 is dropped, any other U+0000 stays in the text.
   *   <li>{@code REG_EXPAND_SZ}: a {@link com.vandrelix.api.windows.WinRegistry.ExpandString}
   *       holding the text as for {@code REG_SZ}, unexpanded.
   *   <li>{@code REG_BINARY}: a {@code byte[]} of the data.
   *   <li>{@code REG_DWORD}: an {@code Integer}, the data read as a little-endian 32-bit number
   *       (data shorter than 4 bytes leave the missing high bytes zero).
   *   <li>{@code REG_MULTI_SZ}: a {@code String[]} of every string up to the final U+0000,
   *       empty ones included: a value holding only one U+0000 gives an empty array, one
   *       holding two U+0000 an array of one empty string.
   *   <li>Any other type ({@code REG_NONE}, {@code REG_QWORD}, {@code REG_LINK}, ...): null.
   * </ul>
   *
   * <p>Values of any length are read whole.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param valueName the value's name; null (or empty) for the key's default value
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return the value as above; null when the key cannot be opened for reading, the value does
   *     not exist or cannot be read, its type is none of the five above, the root code is not 1
   *     to 5, the path or the name holds U+0000, or the Java result cannot be made
   */
  static native Object getValue0(int root, String path, String valueName, int view);

  /**
   * Writes a value of the registry type that the type code selects, creating the key first
   * (with every missing key above it) whatever the value turns out to be.
   *
   * <ul>
   *   <li>1: a {@code String} as {@code REG_SZ}: its text up to its first U+0000, and one
   *       U+0000.
   *   <li>2: an {@code Integer} as {@code REG_DWORD}: its {@code intValue()} in 4 bytes.
   *   <li>3: a {@code String[]} as {@code REG_MULTI_SZ}: each string (up to its first U+0000)
   *       and a U+0000, then one more U+0000; an empty array writes a single U+0000.
   *   <li>4: a {@code byte[]} as {@code REG_BINARY}, whole.
   *   <li>5: a {@code String} as {@code REG_EXPAND_SZ}, as for code 1, unexpanded.
   * </ul>
   *
   * <p>When {@code RegSetValueExW} fails, the line {@code no success <code>} is printed on
   * standard output.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param valueName the value's name; null (or empty) for the key's default value
   * @param value the data, of the class its type code expects
   * @param typeCode 1 to 5, as above (not the registry's own type numbers)
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return true when the value was written; false when the key cannot be created or opened
   *     with full access, the type code is not 1 to 5, the value is null or not of the class
   *     its code expects, an element of a {@code String[]} is null or empty, the registry
   *     refused the value (with the line above), the root code is not 1 to 5, or the path or
   *     the name holds U+0000. A false result for the type code, the value or the registry's
   *     refusal leaves the key created.
   */
  static native boolean setValue0(
      int root, String path, String valueName, Object value, int typeCode, int view);

  /**
   * Deletes one value of a key; nothing is reported. The key is opened for reading and
   * setting values; a key that cannot be opened so, and a value that does not exist, leave
   * everything as it was.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param valueName the value's name; null (or empty) for the key's default value
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   */
  static native void deleteValue0(int root, String path, String valueName, int view);

  /**
   * Deletes a key with everything below it, deepest keys first; nothing is reported.
   *
   * <p>With {@code onlyIfEmpty}, the key is deleted only when it opens for reading and setting
   * values and holds neither subkeys nor values; a key whose content cannot be learnt is left
   * in place. A key below that cannot be opened for reading stays, and with it every key above
   * it up to the one named; every other branch is deleted. A registry link below the key is
   * deleted as a link: what it points to is neither listed nor deleted. The keys above the
   * one named are opened one by one, each as itself: a registry link among them deletes
   * nothing, as the tree below it is another key's. A root code that is not 1 to 5, a null or
   * empty path (the root itself) and a path holding U+0000 delete nothing.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty deletes nothing
   * @param onlyIfEmpty true to delete the key only when it has no subkeys and no values
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class; every key of the
   *     tree is opened and deleted in that view
   */
  static native void deleteKey0(int root, String path, boolean onlyIfEmpty, int view);

  /**
   * Saves a key with everything below it to a hive file, in the registry's own file format
   * ({@code RegSaveKeyW}, the file with default security).
   *
   * <p>Enables {@code SeBackupPrivilege} in the process token first, and leaves it enabled:
   * this needs a token that holds the privilege, as an elevated administrator's does. Windows
   * does not overwrite an existing file.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param filePath the hive file to write; it must not exist yet
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return true when the file was written; false when the privilege cannot be enabled (the
   *     key is then not opened), the key cannot be opened for reading and setting values, the
   *     key or a key above it is a registry link (each is opened as itself, one by one), the
   *     file exists already or cannot be written, the file path is null, the root code is not 1
   *     to 5, or the path or the file path holds U+0000
   */
  static native boolean saveKey0(int root, String path, String filePath, int view);

  /**
   * Replaces the values and subkeys of a key by those of a hive file written by {@link
   * #saveKey0} ({@code RegRestoreKeyW}, flags 0), creating the key first when it does not
   * exist.
   *
   * <p>Enables {@code SeBackupPrivilege} and then {@code SeRestorePrivilege} in the process
   * token, and leaves them enabled: this needs a token that holds both, as an elevated
   * administrator's does.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param filePath the hive file to read
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return true when the key was restored; false when either privilege cannot be enabled (the
   *     key is then not touched), the key cannot be created or opened with full access, the
   *     key or a key above it is a registry link (each is opened, or made where missing, as
   *     itself, one by one), the file cannot be read as a hive, the file path is null, the root
   *     code is not 1 to 5, or the path or the file path holds U+0000
   */
  static native boolean restoreKey0(int root, String path, String filePath, int view);

  /**
   * Lists the names of a key's subkeys, in the order in which the registry enumerates them.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return the names (an empty array for a key without subkeys); the names found before the
   *     enumeration stopped, when the registry fails it midway; null when the key cannot be
   *     opened for reading, the root code is not 1 to 5, the path holds U+0000, or the names
   *     cannot all be kept
   */
  static native String[] enumSubKeys0(int root, String path, int view);

  /**
   * Lists the names of a key's values, in the order in which the registry enumerates them; the
   * default value, when it is set, is listed as the empty name.
   *
   * @param root the root code (1 to 5)
   * @param path the key below the root; null or empty for the root key itself
   * @param view 0, {@code 0x100} or {@code 0x200}, as described for the class
   * @return the names (an empty array for a key without values); the names found before the
   *     enumeration stopped, when the registry fails it midway; null when the key cannot be
   *     opened for reading, the root code is not 1 to 5, the path holds U+0000, or the names
   *     cannot all be kept
   */
  static native String[] enumValues0(int root, String path, int view);

  /**
   * Tells the shell that file associations have changed ({@code SHChangeNotify} with {@code
   * SHCNE_ASSOCCHANGED}), so that icons and verbs written to the registry take effect without
   * a new logon.
   */
  static native void changeNotifyAssociations0();
}
