package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;

/**
 * The places an installer writes to: the shell's special folders, the Windows and system
 * folders, the Downloads folder, the program folders Windows records, the type of a drive and
 * the short form of a path.
 *
 * <pre>{@code
 * File programs = Folders.of(Folders.Folder.PROGRAMS, Folders.Scope.ALL_USERS);
 * File programFiles = Folders.programFiles();
 * }</pre>
 *
 * <p>Each answer is that of a process of the virtual machine's bitness: the system folder of a
 * 32-bit virtual machine is named {@code C:\Windows\System32} and read, through the file
 * system's redirection, as {@code SysWOW64}; {@link #programFiles()} is {@code C:\Program Files
 * (x86)} for it on 64-bit Windows. No COM apartment is needed; any thread may call.
 */
public final class Folders {
  private Folders() {}

  /** The shell's special folders. */
  public enum Folder {
    /** The desktop, code 1. */
    DESKTOP(1),
    /** The start menu, code 2. */
    START_MENU(2),
    /** The programs of the start menu, code 3. */
    PROGRAMS(3),
    /** The startup folder, code 4. */
    STARTUP(4),
    /** The send-to folder, code 5; there is no shared one. */
    SEND_TO(5),
    /** The fonts, code 6; one folder for all users. */
    FONTS(6),
    /** The (roaming) application data, code 7; for all users the common application data. */
    APPLICATION_DATA(7),
    /** The documents, code 8. */
    DOCUMENTS(8),
    /** The templates, code 9. */
    TEMPLATES(9),
    /** The favorites, code 10. */
    FAVORITES(10),
    /** The local application data, code 11; there is no shared one. */
    LOCAL_APPLICATION_DATA(11);

    private final int code;

    Folder(int code) {
      this.code = code;
    }

    /**
     * Tells the folder's code.
     *
     * @return the code the library's native takes (1 to 11)
     */
    public int code() {
      return code;
    }

    /**
     * Finds the folder of a code.
     *
     * @param code a folder code
     * @return its folder
     * @throws IllegalArgumentException for a code other than 1 to 11
     */
    public static Folder fromCode(int code) {
      for (Folder folder : values()) {
        if (folder.code == code) {
          return folder;
        }
      }
      throw new IllegalArgumentException("no special folder has code " + code + " (1 to 11)");
    }
  }

  /** Whose special folder. */
  public enum Scope {
    /** The current user's. */
    CURRENT_USER,
    /** The one shared by all users. */
    ALL_USERS
  }

  /** The types of drive. */
  public enum DriveType {
    /** 0: the type cannot be told. */
    UNKNOWN(0),
    /** 1: no such root folder. */
    NO_ROOT_DIRECTORY(1),
    /** 2: a removable medium. */
    REMOVABLE(2),
    /** 3: a fixed disk. */
    FIXED(3),
    /** 4: a network drive. */
    REMOTE(4),
    /** 5: a CD-ROM drive. */
    CDROM(5),
    /** 6: a RAM disk. */
    RAMDISK(6);

    private final int code;

    DriveType(int code) {
      this.code = code;
    }

    /**
     * Tells the type's code.
     *
     * @return 0 to 6, as {@code GetDriveTypeW} gives it
     */
    public int code() {
      return code;
    }

    /**
     * Finds the type of a code.
     *
     * @param code a drive type code
     * @return its type
     * @throws IllegalArgumentException for a code other than 0 to 6
     */
    public static DriveType fromCode(int code) {
      for (DriveType type : values()) {
        if (type.code == code) {
          return type;
        }
      }
      throw new IllegalArgumentException("no drive type has code " + code + " (0 to 6)");
    }
  }

  /**
   * Finds a special folder, creating it when it does not exist yet. {@link Folder#SEND_TO},
   * {@link Folder#FONTS} and {@link Folder#LOCAL_APPLICATION_DATA} have no shared folder: both
   * scopes give the same one.
   *
   * @param folder the folder
   * @param scope the current user's, or the one all users share
   * @return the folder
   * @throws WindowsException when the shell has no such folder or cannot create it, or the
   *     folder function is not available
   */
  public static File of(Folder folder, Scope scope) {
    int code = Calls.notNull(folder, "the folder").code;
    boolean all = Calls.notNull(scope, "the scope") == Scope.ALL_USERS;
    Velonar.ensureLoaded();
    return found(
        Bridge.getSpecialFolder0(code, all),
        "FolderInfo.getSpecialFolder0",
        "find the folder " + folder + " of " + scope);
  }

  /**
   * Finds the Windows folder (the shared one of a multi-user system).
   *
   * @return the Windows folder, {@code C:\Windows}
   * @throws WindowsException when Windows gives none
   */
  public static File windows() {
    Velonar.ensureLoaded();
    return found(
        Bridge.getWindowsDirectory0(),
        "FolderInfo.getWindowsDirectory0",
        "find the Windows folder");
  }

  /**
   * Finds the system folder of the virtual machine's bitness.
   *
   * @return the system folder, {@code C:\Windows\System32}
   * @throws WindowsException when Windows gives none
   */
  public static File system() {
    Velonar.ensureLoaded();
    return found(
        Bridge.getSystemDirectory0(), "FolderInfo.getSystemDirectory0", "find the system folder");
  }

  /**
   * Finds the current user's Downloads folder, without creating it.
   *
   * @return the folder
   * @throws WindowsException when the shell does not know it (before Windows Vista)
   */
  public static File downloads() {
    Velonar.ensureLoaded();
    return found(
        Bridge.getDownloadsDirectory0(),
        "FolderInfo.getDownloadsDirectory0",
        "find the Downloads folder");
  }

  /**
   * Finds the program files folder of the virtual machine's bitness: {@code C:\Program Files},
   * or {@code C:\Program Files (x86)} for a 32-bit virtual machine on 64-bit Windows.
   *
   * @return the folder
   * @throws WindowsException when Windows records none
   */
  public static File programFiles() {
    return recorded("ProgramFilesDir");
  }

  /**
   * Finds the common files folder of the virtual machine's bitness ({@code C:\Program
   * Files\Common Files}, or its {@code (x86)} form).
   *
   * @return the folder
   * @throws WindowsException when Windows records none
   */
  public static File commonFiles() {
    return recorded("CommonFilesDir");
  }

  /**
   * Reads a path that {@code HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion}
   * records, in the process's own view ({@code ProgramFilesDir}, {@code CommonFilesDir}, {@code
   * ProgramW6432Dir}, ...).
   *
   * @param valueName the value's name
   * @return the path
   * @throws WindowsException when the value is not there (2 {@code ERROR_FILE_NOT_FOUND})
   */
  public static File recorded(String valueName) {
    String name = Calls.nonEmptyName(valueName, "the value's name");
    Velonar.ensureLoaded();
    return found(
        Bridge.getPathFromRegistry0(name),
        "FolderInfo.getPathFromRegistry0",
        "read the path " + Calls.quoted(name) + " that Windows records");
  }

  /**
   * Tells the type of a drive.
   *
   * @param root the drive's root folder ({@code C:\}, {@code \\server\share\})
   * @return its type; {@link DriveType#NO_ROOT_DIRECTORY} for a root that is not there
   */
  public static DriveType driveType(File root) {
    String path = Calls.name(Calls.notNull(root, "the root").getPath(), "the root");
    Velonar.ensureLoaded();
    return DriveType.fromCode(Bridge.getDriveType0(path.endsWith("\\") ? path : path + "\\"));
  }

  /**
   * Gives the short (8.3) form of an existing path.
   *
   * @param path the path
   * @return its short form; the path itself when it has none (short names off on its volume)
   * @throws WindowsException when the path does not exist (2 {@code ERROR_FILE_NOT_FOUND}, 3
   *     {@code ERROR_PATH_NOT_FOUND})
   */
  public static File shortPath(File path) {
    String name = Calls.path(path, "the path");
    Velonar.ensureLoaded();
    Calls.recorded("FolderInfo.getShortPathName0");
    String result = Bridge.getShortPathName0(name);
    if (result.equals(name)) {
      int code = Calls.recorded("FolderInfo.getShortPathName0");
      if (code != 0) {
        throw new WindowsException(code, "find the short form of", name);
      }
    }
    return new File(result);
  }

  private static File found(String path, String nativeName, String operation) {
    if (path == null) {
      throw Calls.failed(nativeName, operation, null);
    }
    return new File(path);
  }
}
