package com.vandrelix.runtime.installer.platform.win32;

/**
 * The places of the file system an installer writes to: the shell's special folders, the
 * Windows and system directories, the Downloads folder, a path value of the Windows {@code
 * CurrentVersion} key, the type of a drive and the short form of a path.
 *
 * <p>The natives need no COM apartment, may be called on any thread and return once Windows
 * has answered. Paths are returned as Windows gives them, up to 32767 units. A path argument
 * that holds U+0000 is refused before Windows is asked (each native says with what). When the
 * virtual machine refuses a request of a native (the characters of a string, a new string),
 * the native returns its failure value and the virtual machine's exception stays pending.
 *
 * <p>Each library answers for a process of its own bitness: the system directory of the
 * 32-bit library is named {@code C:\Windows\System32}, which a 32-bit process on 64-bit
 * Windows reads through the file system redirection as {@code SysWOW64}; the 64-bit library's
 * is {@code System32} itself.
 */
public final class FolderInfo {
  private FolderInfo() {}

  /**
   * Finds a special folder of the current user or of all users, creating it when it does not
   * exist yet.
   *
   * <p>The folder function comes from the redistributable {@code _shfoldr.dll} of the system
   * directory when it is newer than {@code shfolder.dll} there (or its version cannot be
   * read), else from {@code shfolder.dll}; the choice is made once per process, on the first
   * call, and a choice that found no function makes every call of the process return null.
   *
   * @param folderCode 1 desktop, 2 start menu, 3 programs (of the start menu), 4 startup, 5
   *     send to, 6 fonts, 7 application data (roaming; for all users the common application
   *     data), 8 documents, 9 templates, 10 favorites, 11 local application data; any other
   *     code gives the current user's desktop
   * @param allUsers true for the folder shared by all users; codes 5, 6 and 11 have none and
   *     give the same folder either way
   * @return the folder's path; null when the shell has no such folder or cannot create it, or
   *     the folder function is not available
   */
  static native String getSpecialFolder0(int folderCode, boolean allUsers);

  /**
   * Reads a value of {@code HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion} as a
   * path, such as {@code ProgramFilesDir}, {@code CommonFilesDir} or {@code ProgramW6432Dir}.
   *
   * <p>The key is read in the process's own registry view: the 32-bit library on 64-bit
   * Windows reads the 32-bit view, whose {@code ProgramFilesDir} is {@code C:\Program Files
   * (x86)}, the 64-bit library the 64-bit view, whose {@code ProgramFilesDir} is {@code
   * C:\Program Files}. Whatever the value's type, its data are read as UTF-16 text up to the
   * first U+0000.
   *
   * @param valueName the value's name; null for the key's default value
   * @return the value's text; null when the key cannot be opened, the value does not exist or
   *     holds more than 32767 bytes, or the name holds U+0000
   */
  static native String getPathFromRegistry0(String valueName);

  /**
   * Finds the Windows directory: the shared one of a multi-user system ({@code
   * GetSystemWindowsDirectoryW}), or {@code GetWindowsDirectoryW} where that function is
   * missing or fails.
   *
   * @return the Windows directory, for example {@code C:\Windows}; null when Windows gives
   *     none
   */
  static native String getWindowsDirectory0();

  /**
   * Finds the system directory of the library's bitness, as described for the class.
   *
   * @return the system directory, for example {@code C:\Windows\System32}; null when Windows
   *     gives none
   */
  static native String getSystemDirectory0();

  /**
   * Tells the type of a drive.
   *
   * @param rootPath the drive's root directory with its trailing backslash ({@code C:\}, {@code
   *     \\server\share\}); null for the root of the current directory
   * @return 0 unknown (also when the path could not be copied), 1 no such root (also for a path
   *     that holds U+0000), 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk
   */
  static native int getDriveType0(String rootPath);

  /**
   * Gives the short (8.3) form of an existing path.
   *
   * @param path the long path
   * @return the short path; the very string passed in when the path does not exist, has no
   *     short form, the short form is 32767 units or longer, the path is null (null then) or
   *     holds U+0000
   */
  static native String getShortPathName0(String path);

  /**
   * Finds the current user's Downloads folder (the known folder {@code FOLDERID_Downloads}),
   * without creating it.
   *
   * <p>{@code SHGetKnownFolderPath} is looked up in {@code shell32.dll} on every call until it
   * is found, then kept for the life of the process.
   *
   * @return the folder's path; null when the shell does not know the folder or lacks the
   *     function (before Windows Vista)
   */
  static native String getDownloadsDirectory0();
}
