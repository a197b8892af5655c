package com.vandrelix.velonar;

/**
 * The failure of a call of this package: the Windows code it failed with, the code's name, the
 * system's text for it, what was asked and of what.
 *
 * <p>Every public method of this package that can fail throws this one unchecked type (or
 * {@link Accounts.AddUserException}, which also tells the step that failed). What is a normal
 * answer is no failure: a value or key that is not there is told by a boolean query ({@link
 * Registry.Key#valueExists}, {@link Registry.Key#exists()}, {@link Services#exists}) or a read
 * with the caller's default, never by this exception or a null.
 *
 * <p>The message reads {@code <operation> <object>: <code> <name>: <system text>}, for example
 * {@code read the value "Build" of HKEY_CURRENT_USER\Software\Example: 2 ERROR_FILE_NOT_FOUND:
 * The system cannot find the file specified.} The object is a key, a value, a service, a path,
 * an account or a pipe; never a password, and never a command line (which may carry one).
 *
 * <p>The code is the one the native recorded for its failure, on the calling thread, right after
 * it failed. Most are Windows error codes ({@code ERROR_*}, {@code NERR_*}); the shell's and
 * COM's failures are {@code HRESULT}s (negative as an {@code int}, {@code 0x80070005} {@code
 * E_ACCESSDENIED}); two are the library's own, {@link #SCM_NOT_AVAILABLE} and {@link
 * #SERVICE_NOT_STOPPED}.
 */
public class WindowsException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** 5000: the service control manager could not be opened with the access asked (not elevated). */
  public static final int SCM_NOT_AVAILABLE = 5000;

  /** 5001: a stop was accepted, but the service had not stopped when the wait ended. */
  public static final int SERVICE_NOT_STOPPED = 5001;

  // The names of the codes the library gives, sorted by code as a signed int (HRESULTs first).
  private static final int[] CODES = {
    0x80004001, 0x80004002, 0x80004003, 0x80004004, 0x80004005, 0x8000FFFF, 0x80010106,
    0x8001010E, 0x80030002, 0x80030003, 0x80030005, 0x80030020, 0x80030050, 0x80040110,
    0x80040154, 0x800401F0, 0x80070005, 0x80070006, 0x8007000E, 0x80070057, 0, 1, 2, 3, 4, 5, 6,
    8, 12, 13, 14, 15, 16, 17, 18, 19, 21, 24, 32, 33, 38, 39, 50, 53, 67, 80, 82, 86, 87, 109,
    110, 111, 112, 120, 121, 122, 123, 124, 126, 127, 131, 145, 161, 170, 183, 193, 206, 216,
    230, 231, 232, 233, 234, 258, 259, 267, 288, 299, 303, 317, 487, 535, 536, 740, 995, 996,
    997, 998, 1004, 1006, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018,
    1020, 1021, 1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063,
    1064, 1065, 1066, 1067, 1068, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078,
    1079, 1113, 1114, 1115, 1116, 1155, 1156, 1157, 1168, 1223, 1300, 1301, 1307, 1308, 1312,
    1313, 1314, 1315, 1316, 1317, 1318, 1319, 1320, 1321, 1323, 1324, 1325, 1326, 1327, 1328,
    1329, 1330, 1331, 1332, 1336, 1337, 1338, 1346, 1347, 1355, 1359, 1376, 1377, 1378, 1379, 1385,
    1400, 1450, 1460, 1629, 1630, 1812, 1813, 1814, 1815, 1816, 1920, 1921, 2202, 2203, 2220,
    2221, 2223, 2224, 2226, 2234, 2236, 2237, 2245, 2351, 2452, 4390, 4395, 5000, 5001, 5023
  };

  private static final String[] NAMES = {
    "E_NOTIMPL", "E_NOINTERFACE", "E_POINTER", "E_ABORT", "E_FAIL", "E_UNEXPECTED",
    "RPC_E_CHANGED_MODE", "RPC_E_WRONG_THREAD", "STG_E_FILENOTFOUND", "STG_E_PATHNOTFOUND",
    "STG_E_ACCESSDENIED", "STG_E_SHAREVIOLATION", "STG_E_FILEALREADYEXISTS",
    "CLASS_E_NOAGGREGATION", "REGDB_E_CLASSNOTREG", "CO_E_NOTINITIALIZED", "E_ACCESSDENIED",
    "E_HANDLE", "E_OUTOFMEMORY", "E_INVALIDARG", "ERROR_SUCCESS", "ERROR_INVALID_FUNCTION",
    "ERROR_FILE_NOT_FOUND", "ERROR_PATH_NOT_FOUND", "ERROR_TOO_MANY_OPEN_FILES",
    "ERROR_ACCESS_DENIED", "ERROR_INVALID_HANDLE", "ERROR_NOT_ENOUGH_MEMORY",
    "ERROR_INVALID_ACCESS", "ERROR_INVALID_DATA", "ERROR_OUTOFMEMORY", "ERROR_INVALID_DRIVE",
    "ERROR_CURRENT_DIRECTORY", "ERROR_NOT_SAME_DEVICE", "ERROR_NO_MORE_FILES",
    "ERROR_WRITE_PROTECT", "ERROR_NOT_READY", "ERROR_BAD_LENGTH", "ERROR_SHARING_VIOLATION",
    "ERROR_LOCK_VIOLATION", "ERROR_HANDLE_EOF", "ERROR_HANDLE_DISK_FULL", "ERROR_NOT_SUPPORTED",
    "ERROR_BAD_NETPATH", "ERROR_BAD_NET_NAME", "ERROR_FILE_EXISTS", "ERROR_CANNOT_MAKE",
    "ERROR_INVALID_PASSWORD", "ERROR_INVALID_PARAMETER", "ERROR_BROKEN_PIPE",
    "ERROR_OPEN_FAILED", "ERROR_BUFFER_OVERFLOW", "ERROR_DISK_FULL",
    "ERROR_CALL_NOT_IMPLEMENTED", "ERROR_SEM_TIMEOUT", "ERROR_INSUFFICIENT_BUFFER",
    "ERROR_INVALID_NAME", "ERROR_INVALID_LEVEL", "ERROR_MOD_NOT_FOUND", "ERROR_PROC_NOT_FOUND",
    "ERROR_NEGATIVE_SEEK", "ERROR_DIR_NOT_EMPTY", "ERROR_BAD_PATHNAME", "ERROR_BUSY",
    "ERROR_ALREADY_EXISTS", "ERROR_BAD_EXE_FORMAT", "ERROR_FILENAME_EXCED_RANGE",
    "ERROR_EXE_MACHINE_TYPE_MISMATCH", "ERROR_BAD_PIPE", "ERROR_PIPE_BUSY", "ERROR_NO_DATA",
    "ERROR_PIPE_NOT_CONNECTED", "ERROR_MORE_DATA", "WAIT_TIMEOUT", "ERROR_NO_MORE_ITEMS",
    "ERROR_DIRECTORY", "ERROR_NOT_OWNER", "ERROR_PARTIAL_COPY", "ERROR_DELETE_PENDING",
    "ERROR_MR_MID_NOT_FOUND", "ERROR_INVALID_ADDRESS", "ERROR_PIPE_CONNECTED",
    "ERROR_PIPE_LISTENING", "ERROR_ELEVATION_REQUIRED", "ERROR_OPERATION_ABORTED",
    "ERROR_IO_INCOMPLETE", "ERROR_IO_PENDING", "ERROR_NOACCESS", "ERROR_INVALID_FLAGS",
    "ERROR_FILE_INVALID", "ERROR_NO_TOKEN", "ERROR_BADDB", "ERROR_BADKEY", "ERROR_CANTOPEN",
    "ERROR_CANTREAD", "ERROR_CANTWRITE", "ERROR_REGISTRY_RECOVERED", "ERROR_REGISTRY_CORRUPT",
    "ERROR_REGISTRY_IO_FAILED", "ERROR_NOT_REGISTRY_FILE", "ERROR_KEY_DELETED",
    "ERROR_KEY_HAS_CHILDREN", "ERROR_CHILD_MUST_BE_VOLATILE",
    "ERROR_DEPENDENT_SERVICES_RUNNING", "ERROR_INVALID_SERVICE_CONTROL",
    "ERROR_SERVICE_REQUEST_TIMEOUT", "ERROR_SERVICE_NO_THREAD", "ERROR_SERVICE_DATABASE_LOCKED",
    "ERROR_SERVICE_ALREADY_RUNNING", "ERROR_INVALID_SERVICE_ACCOUNT", "ERROR_SERVICE_DISABLED",
    "ERROR_CIRCULAR_DEPENDENCY", "ERROR_SERVICE_DOES_NOT_EXIST",
    "ERROR_SERVICE_CANNOT_ACCEPT_CTRL", "ERROR_SERVICE_NOT_ACTIVE",
    "ERROR_FAILED_SERVICE_CONTROLLER_CONNECT", "ERROR_EXCEPTION_IN_SERVICE",
    "ERROR_DATABASE_DOES_NOT_EXIST", "ERROR_SERVICE_SPECIFIC_ERROR", "ERROR_PROCESS_ABORTED",
    "ERROR_SERVICE_DEPENDENCY_FAIL", "ERROR_SERVICE_LOGON_FAILED", "ERROR_SERVICE_START_HANG",
    "ERROR_INVALID_SERVICE_LOCK", "ERROR_SERVICE_MARKED_FOR_DELETE", "ERROR_SERVICE_EXISTS",
    "ERROR_ALREADY_RUNNING_LKG", "ERROR_SERVICE_DEPENDENCY_DELETED",
    "ERROR_BOOT_ALREADY_ACCEPTED", "ERROR_SERVICE_NEVER_STARTED",
    "ERROR_DUPLICATE_SERVICE_NAME", "ERROR_DIFFERENT_SERVICE_ACCOUNT",
    "ERROR_NO_UNICODE_TRANSLATION", "ERROR_DLL_INIT_FAILED", "ERROR_SHUTDOWN_IN_PROGRESS",
    "ERROR_NO_SHUTDOWN_IN_PROGRESS", "ERROR_NO_ASSOCIATION", "ERROR_DDE_FAIL",
    "ERROR_DLL_NOT_FOUND", "ERROR_NOT_FOUND", "ERROR_CANCELLED", "ERROR_NOT_ALL_ASSIGNED",
    "ERROR_SOME_NOT_MAPPED", "ERROR_INVALID_OWNER", "ERROR_INVALID_PRIMARY_GROUP",
    "ERROR_NO_SUCH_LOGON_SESSION", "ERROR_NO_SUCH_PRIVILEGE", "ERROR_PRIVILEGE_NOT_HELD",
    "ERROR_INVALID_ACCOUNT_NAME", "ERROR_USER_EXISTS", "ERROR_NO_SUCH_USER",
    "ERROR_GROUP_EXISTS", "ERROR_NO_SUCH_GROUP", "ERROR_MEMBER_IN_GROUP",
    "ERROR_MEMBER_NOT_IN_GROUP", "ERROR_WRONG_PASSWORD", "ERROR_ILL_FORMED_PASSWORD",
    "ERROR_PASSWORD_RESTRICTION", "ERROR_LOGON_FAILURE", "ERROR_ACCOUNT_RESTRICTION",
    "ERROR_INVALID_LOGON_HOURS", "ERROR_INVALID_WORKSTATION", "ERROR_PASSWORD_EXPIRED",
    "ERROR_ACCOUNT_DISABLED", "ERROR_NONE_MAPPED", "ERROR_INVALID_ACL", "ERROR_INVALID_SID",
    "ERROR_INVALID_SECURITY_DESCR", "ERROR_BAD_IMPERSONATION_LEVEL",
    "ERROR_CANT_OPEN_ANONYMOUS", "ERROR_NO_SUCH_DOMAIN", "ERROR_INTERNAL_ERROR", "ERROR_NO_SUCH_ALIAS",
    "ERROR_MEMBER_NOT_IN_ALIAS", "ERROR_MEMBER_IN_ALIAS", "ERROR_ALIAS_EXISTS",
    "ERROR_LOGON_TYPE_NOT_GRANTED", "ERROR_INVALID_WINDOW_HANDLE", "ERROR_NO_SYSTEM_RESOURCES",
    "ERROR_TIMEOUT", "ERROR_DATATYPE_MISMATCH", "ERROR_UNSUPPORTED_TYPE",
    "ERROR_RESOURCE_DATA_NOT_FOUND", "ERROR_RESOURCE_TYPE_NOT_FOUND",
    "ERROR_RESOURCE_NAME_NOT_FOUND", "ERROR_RESOURCE_LANG_NOT_FOUND", "ERROR_NOT_ENOUGH_QUOTA",
    "ERROR_CANT_ACCESS_FILE", "ERROR_CANT_RESOLVE_FILENAME", "NERR_BadUsername",
    "NERR_BadPassword", "NERR_GroupNotFound", "NERR_UserNotFound", "NERR_GroupExists",
    "NERR_UserExists", "NERR_NotPrimary", "NERR_SpeGroupOp", "NERR_UserInGroup",
    "NERR_UserNotInGroup", "NERR_PasswordTooShort", "NERR_InvalidComputer", "NERR_LastAdmin",
    "ERROR_NOT_A_REPARSE_POINT", "ERROR_REPARSE_POINT_ENCOUNTERED", "SCM_NOT_AVAILABLE",
    "SERVICE_NOT_STOPPED", "ERROR_INVALID_STATE"
  };

  /** The code. */
  private final int errorCode;

  /** What was asked. */
  private final String operation;

  /** Of what; null for nothing in particular. */
  private final String object;

  /** The system's text for the code; null for none. */
  private final String systemMessage;

  /**
   * Makes the failure of an operation with a code, with the system's text for the code when
   * the library is loaded.
   *
   * @param errorCode the Windows error code, {@code HRESULT}, or one of the library's own codes
   * @param operation what was asked, as a verb phrase ({@code "start the service"})
   * @param object what it was asked of (a service's name in quotes, a key, a path); null for
   *     nothing in particular
   */
  public WindowsException(int errorCode, String operation, String object) {
    this(errorCode, operation, object, Velonar.isLoaded() ? systemText(errorCode) : null);
  }

  private WindowsException(int errorCode, String operation, String object, String systemMessage) {
    super(message(errorCode, operation, object, systemMessage));
    this.errorCode = errorCode;
    this.operation = operation;
    this.object = object;
    this.systemMessage = systemMessage;
  }

  /**
   * Tells the code.
   *
   * @return the Windows error code, {@code HRESULT}, or {@link #SCM_NOT_AVAILABLE} or {@link
   *     #SERVICE_NOT_STOPPED}; 0 when the native recorded none (which it always should)
   */
  public int getErrorCode() {
    return errorCode;
  }

  /**
   * Tells the code's symbolic name.
   *
   * @return the name ({@code ERROR_ACCESS_DENIED}, {@code NERR_UserExists}, {@code E_FAIL},
   *     ...), as {@link #nameOf} gives it; null for a code it has no name for
   */
  public String getErrorName() {
    return nameOf(errorCode);
  }

  /**
   * Tells the system's text for the code, in the user's language.
   *
   * @return the text, as {@link #messageOf} gives it; null when the system has none
   */
  public String getSystemMessage() {
    return systemMessage;
  }

  /**
   * Tells what was asked.
   *
   * @return the operation, a verb phrase ({@code "start the service"})
   */
  public String getOperation() {
    return operation;
  }

  /**
   * Tells what it was asked of.
   *
   * @return the key, value, service, path, account or pipe; null when none was named
   */
  public String getObject() {
    return object;
  }

  /**
   * Gives the symbolic name of a code.
   *
   * @param errorCode a Windows error code, {@code HRESULT} or one of the library's own codes
   * @return its name: for every code the library gives, an {@code HRESULT} that wraps one as
   *     {@code HRESULT_FROM_WIN32(ERROR_CANCELLED)}; null for any other code
   */
  public static String nameOf(int errorCode) {
    String name = lookUp(errorCode);
    if (name == null && (errorCode & 0xffff0000) == 0x80070000) {
      String win32 = lookUp(errorCode & 0xffff);
      name = win32 == null ? null : "HRESULT_FROM_WIN32(" + win32 + ")";
    }
    return name;
  }

  /**
   * Gives the system's text for a code, as {@code FormatMessageW} has it in the user's
   * language, without its final line end. Loads the library on first use.
   *
   * @param errorCode a Windows error code or {@code HRESULT}
   * @return the text; null when the system has none for the code (the library's own codes
   *     among them)
   */
  public static String messageOf(int errorCode) {
    Velonar.ensureLoaded();
    return systemText(errorCode);
  }

  /**
   * Gives the code as the messages write it: the number (in hexadecimal for an {@code
   * HRESULT}) and its name where it has one ({@code 5 ERROR_ACCESS_DENIED}).
   *
   * @param errorCode a code
   * @return the code's text
   */
  public static String describe(int errorCode) {
    String number =
        errorCode < 0
            ? "0x" + Integer.toHexString(errorCode).toUpperCase()
            : Integer.toString(errorCode);
    String name = nameOf(errorCode);
    return name == null ? number : number + " " + name;
  }

  /**
   * Lists the codes that have a name of their own (not those named as an {@code HRESULT} of
   * another).
   *
   * @return the codes, in ascending order as signed numbers
   */
  static int[] namedCodes() {
    return CODES.clone();
  }

  private static String lookUp(int errorCode) {
    int low = 0;
    int high = CODES.length - 1;
    while (low <= high) {
      int middle = (low + high) >>> 1;
      if (CODES[middle] < errorCode) {
        low = middle + 1;
      } else if (CODES[middle] > errorCode) {
        high = middle - 1;
      } else {
        return NAMES[middle];
      }
    }
    return null;
  }

  private static String systemText(int errorCode) {
    if (errorCode == 0) {
      return null;
    }
    if (errorCode == SCM_NOT_AVAILABLE || errorCode == SERVICE_NOT_STOPPED) {
      return errorCode == SCM_NOT_AVAILABLE
          ? "The service control manager could not be opened with the access asked."
          : "The service accepted the stop but had not stopped when the wait ended.";
    }
    return NativeCalls.messageOf0(errorCode);
  }

  private static String message(int code, String operation, String object, String text) {
    StringBuilder m = new StringBuilder(operation);
    if (object != null) {
      m.append(' ').append(object);
    }
    m.append(": ").append(code == 0 ? "no Windows code recorded" : describe(code));
    if (text != null && !text.isEmpty()) {
      m.append(": ").append(text);
    }
    return m.toString();
  }
}
