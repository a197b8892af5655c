package com.vandrelix.runtime.installer.platform.win32;

/**
 * The failure of a public method whose native gave a Windows error code: the code, its name
 * for the common ones, and what was asked.
 *
 * <p>Every public method of this package that fails with a code throws this type (or {@link
 * Win32UserInfo.AddUserException}, which also tells the step that failed). Where a native
 * gives no code (a registry value that is not there, a dialog the user cancelled), the public
 * method returns null or false instead, as its documentation says.
 *
 * <p>Two codes are the library's own rather than Windows': {@link #SCM_NOT_AVAILABLE} and
 * {@link #SERVICE_NOT_STOPPED}, which only the methods of {@link Win32Services} give.
 */
public class WindowsException extends Exception {
  private static final long serialVersionUID = 1L;

  /** {@code ERROR_ACCESS_DENIED}: the caller lacks the right (often: not elevated). */
  public static final int ERROR_ACCESS_DENIED = 5;

  /** {@code ERROR_FILE_NOT_FOUND}. */
  public static final int ERROR_FILE_NOT_FOUND = 2;

  /** {@code ERROR_PATH_NOT_FOUND}. */
  public static final int ERROR_PATH_NOT_FOUND = 3;

  /** {@code ERROR_NOT_ENOUGH_MEMORY}: a text could not be copied. */
  public static final int ERROR_NOT_ENOUGH_MEMORY = 8;

  /** {@code ERROR_INVALID_PARAMETER}. */
  public static final int ERROR_INVALID_PARAMETER = 87;

  /** {@code ERROR_INVALID_NAME}: also a name or path that holds U+0000, refused unused. */
  public static final int ERROR_INVALID_NAME = 123;

  /** {@code ERROR_SERVICE_DOES_NOT_EXIST}. */
  public static final int ERROR_SERVICE_DOES_NOT_EXIST = 1060;

  /** {@code ERROR_SERVICE_NOT_ACTIVE}: the service is not running. */
  public static final int ERROR_SERVICE_NOT_ACTIVE = 1062;

  /** {@code ERROR_SERVICE_EXISTS}. */
  public static final int ERROR_SERVICE_EXISTS = 1073;

  /** {@code ERROR_LOGON_FAILURE}: a wrong user name or password. */
  public static final int ERROR_LOGON_FAILURE = 1326;

  /** {@code ERROR_NONE_MAPPED}: no account has the SID or name. */
  public static final int ERROR_NONE_MAPPED = 1332;

  /** {@code ERROR_INVALID_SID}: a text that is not a SID. */
  public static final int ERROR_INVALID_SID = 1337;

  /** The service control manager could not be opened with the access asked (not elevated). */
  public static final int SCM_NOT_AVAILABLE = 5000;

  /** A stop was accepted, but the service had not stopped when the wait ended. */
  public static final int SERVICE_NOT_STOPPED = 5001;

  // The names of the codes the natives document, sorted by code.
  private static final int[] CODES = {
    1, 2, 3, 5, 8, 87, 122, 123, 193, 740, 1051, 1053, 1056, 1057, 1058, 1060, 1062, 1072, 1073,
    1078, 1326, 1332, 1337, 1379, 2220, 2221, 2223, 2224, 2245, 5000, 5001
  };
  private static final String[] NAMES = {
    "ERROR_INVALID_FUNCTION",
    "ERROR_FILE_NOT_FOUND",
    "ERROR_PATH_NOT_FOUND",
    "ERROR_ACCESS_DENIED",
    "ERROR_NOT_ENOUGH_MEMORY",
    "ERROR_INVALID_PARAMETER",
    "ERROR_INSUFFICIENT_BUFFER",
    "ERROR_INVALID_NAME",
    "ERROR_BAD_EXE_FORMAT",
    "ERROR_ELEVATION_REQUIRED",
    "ERROR_DEPENDENT_SERVICES_RUNNING",
    "ERROR_SERVICE_REQUEST_TIMEOUT",
    "ERROR_SERVICE_ALREADY_RUNNING",
    "ERROR_INVALID_SERVICE_ACCOUNT",
    "ERROR_SERVICE_DISABLED",
    "ERROR_SERVICE_DOES_NOT_EXIST",
    "ERROR_SERVICE_NOT_ACTIVE",
    "ERROR_SERVICE_MARKED_FOR_DELETE",
    "ERROR_SERVICE_EXISTS",
    "ERROR_DUPLICATE_SERVICE_NAME",
    "ERROR_LOGON_FAILURE",
    "ERROR_NONE_MAPPED",
    "ERROR_INVALID_SID",
    "ERROR_ALIAS_EXISTS",
    "NERR_GroupNotFound",
    "NERR_UserNotFound",
    "NERR_GroupExists",
    "NERR_UserExists",
    "NERR_PasswordTooShort",
    "SCM_NOT_AVAILABLE",
    "SERVICE_NOT_STOPPED"
  };

  /** The code. */
  private final int errorCode;

  /** What was asked. */
  private final String operation;

  /**
   * Makes the failure of an operation with a code.
   *
   * @param operation what was asked, as the message's start (for example {@code
   *     startService("demo")})
   * @param errorCode the Windows error code (or one of the library's own codes)
   */
  public WindowsException(String operation, int errorCode) {
    super(operation + ": " + describe(errorCode));
    this.operation = operation;
    this.errorCode = errorCode;
  }

  /**
   * Tells the code.
   *
   * @return the Windows error code, or {@link #SCM_NOT_AVAILABLE} or {@link
   *     #SERVICE_NOT_STOPPED}
   */
  public int getErrorCode() {
    return errorCode;
  }

  /**
   * Tells the code's symbolic name.
   *
   * @return the name ({@code ERROR_ACCESS_DENIED}, {@code NERR_UserExists}, ...) for the codes
   *     the natives document; null for any other code
   */
  public String getErrorName() {
    return nameOf(errorCode);
  }

  /**
   * Tells what was asked.
   *
   * @return the operation as given to the constructor
   */
  public String getOperation() {
    return operation;
  }

  /**
   * Gives the symbolic name of a code.
   *
   * @param errorCode a Windows error code or one of the library's own codes
   * @return its name, for the codes the natives document; null for any other code
   */
  public static String nameOf(int errorCode) {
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

  /**
   * Gives the code as the messages write it: the number and, for the codes the natives
   * document, its name ({@code 5 ERROR_ACCESS_DENIED}).
   *
   * @param errorCode a Windows error code or one of the library's own codes
   * @return the code's text
   */
  public static String describe(int errorCode) {
    String name = nameOf(errorCode);
    return name == null ? Integer.toString(errorCode) : errorCode + " " + name;
  }
}
