package com.vandrelix.velonar;

/**
 * The natives of the public API that the interface's classes lack: the Windows code of the
 * last failure, the system's message texts, the system's bitness, {@code REG_QWORD} values and
 * value types, processes that can be followed, and a task dialog with a time limit.
 *
 * <p>The virtual machine finds them by their exported JNI names once the library is loaded
 * with {@code System.load}: they are exported under this class's names only and are not bound
 * by the library's {@code registerNatives}, whose tables hold the interface's classes alone.
 *
 * <h2>The failure record</h2>
 *
 * <p>The library keeps, for each thread, the Windows code with which one of its natives last
 * failed and which native it was: every failure path of every native, of the interface's
 * classes and of this one, records its code on the calling thread before it returns its
 * failure value (a native whose result is the code itself, a status or an error text, records
 * that code too), and {@link #failureOf0} reads it. The record is the library's own, so the
 * virtual machine cannot overwrite it between the native and the query, as it may overwrite
 * {@code GetLastError}. A native that succeeds records nothing. The natives of the interface
 * leave an earlier record in place when they succeed; the natives of this class (but {@link
 * #failureOf0}) forget it when they start, so that a result that may be an answer or a failure
 * ({@link #getQword0}'s 0, {@link #exitCode0}'s -1) is told apart by the record alone. For a
 * native of the interface whose failure value may also be an answer, or that has none (a
 * {@code void} native), read the record once before the call to forget it.
 *
 * <p>Where a failure has no Windows code of its own, the library records one of these:
 *
 * <ul>
 *   <li>123 ({@code ERROR_INVALID_NAME}): a text that names or runs something holds U+0000;
 *   <li>8 ({@code ERROR_NOT_ENOUGH_MEMORY}): the library found no memory for a copy of an
 *       argument or for its working room;
 *   <li>14 ({@code ERROR_OUTOFMEMORY}): the virtual machine refused a request of the native
 *       (the characters or elements of an argument, a new string, array or object, a class),
 *       whose exception is then pending and reaches the caller first;
 *   <li>87 ({@code ERROR_INVALID_PARAMETER}): an argument the native refuses by itself (a
 *       registry root code that is not 1 to 5, a type code, a missing argument, a time limit
 *       below -1, a handle of 0 or -1);
 *   <li>1629 ({@code ERROR_DATATYPE_MISMATCH}): a registry value to write whose object is not
 *       of the class its type code asks;
 *   <li>1630 ({@code ERROR_UNSUPPORTED_TYPE}): a registry value whose type the native does not
 *       read ({@code Registry.getValue0} of a {@code REG_QWORD}, say);
 *   <li>13 ({@code ERROR_INVALID_DATA}): a value of another type than asked ({@link
 *       #getQword0}), or data that does not read as its type;
 *   <li>127 ({@code ERROR_PROC_NOT_FOUND}): a Windows function that this system lacks;
 *   <li>1460 ({@code ERROR_TIMEOUT}): a wait or a dialog that ran out of its time limit;
 *   <li>6 ({@code ERROR_INVALID_HANDLE}): a pipe handle of -1;
 *   <li>161 ({@code ERROR_BAD_PATHNAME}): a pipe name that is no pipe of this computer;
 *   <li>206 ({@code ERROR_FILENAME_EXCED_RANGE}): a path longer than the longest;
 *   <li>38 ({@code ERROR_HANDLE_EOF}): a pipe whose peer closed it before a whole block came;
 *   <li>145 ({@code ERROR_DIR_NOT_EMPTY}): {@code Registry.deleteKey0} of a key that holds
 *       something, asked to delete it only when empty;
 *   <li>1168 ({@code ERROR_NOT_FOUND}): {@code Misc.terminateProcesses0} of a process without a
 *       visible window, {@code Misc.getRunningModules0} that could list none;
 *   <li>1223 ({@code ERROR_CANCELLED}): a file dialog or object picker the user cancelled;
 *   <li>1332 ({@code ERROR_NONE_MAPPED}): an account name that names no account, and the profile
 *       of a service account, which has none;
 *   <li>1400 ({@code ERROR_INVALID_WINDOW_HANDLE}): the object picker without a window to show
 *       over;
 *   <li>1812 ({@code ERROR_RESOURCE_DATA_NOT_FOUND}): a file without a version record;
 *   <li>3 ({@code ERROR_PATH_NOT_FOUND}): {@code FolderInfo.getDriveType0} of a path that is no
 *       root;
 *   <li>1359 ({@code ERROR_INTERNAL_ERROR}): a Windows function that failed without a code.
 * </ul>
 *
 * <p>A COM failure records its {@code HRESULT}: as the Windows code it carries when it is of
 * the Win32 facility ({@code 0x8007xxxx} as {@code xxxx}), else the {@code HRESULT} itself, a
 * negative number; an {@code NTSTATUS} of the native functions its Windows code. A failure of
 * the network account functions records their {@code NERR_} status (2100 and above), as the
 * native's result does. A native whose result is a status records that status, but for the
 * services' own 5000 ({@code SCM_NOT_AVAILABLE}: the manager's refusal is recorded, 5 for one
 * denied) and 5001 ({@code SERVICE_NOT_STOPPED}: 1053, {@code ERROR_SERVICE_REQUEST_TIMEOUT}).
 * The natives whose failure answer is true ({@code Win32UserInfo.isMemberOfGroup0}, {@code
 * ShellLink.initialize0}) record why the question could not be asked all the same, and a
 * {@code void} native records its failure though it returns nothing.
 *
 * <p>Each library answers as a process of its own bitness; handles travel as {@code long}
 * values, of which the 32-bit library takes the low half. No native of this class needs a
 * COM apartment; any thread may call, at the same time as others.
 */
final class NativeCalls {
  private NativeCalls() {}

  // ---- failures ----

  /**
   * Gives the Windows code with which a native of the library last failed on this thread, when
   * the last native to fail on this thread was the one named, and forgets the record (whoever
   * it named). Returns at once; records nothing.
   *
   * @param nativeName the native, as its class's simple name, a dot and its method: {@code
   *     "Registry.getValue0"}, {@code "NativeCalls.startProcess0"}
   * @return the code recorded (see the class's documentation); 0 when nothing is recorded on
   *     this thread, the last failure was another native's, or the name is null, names no
   *     native or cannot be read
   */
  static native int failureOf0(String nativeName);

  /**
   * Gives the system's message text for a Windows code ({@code FormatMessageW} from the
   * system's messages, in the user's language, else in the system's), with its trailing blanks
   * and line ends taken away (a final full stop stays); inserts such as {@code %1} stay as
   * written. Returns at once.
   *
   * @param code the Windows error code (an {@code HRESULT} of the Win32 facility is read as its
   *     code)
   * @return the text; null when the system has no message for the code (317, {@code
   *     ERROR_MR_MID_NOT_FOUND}, recorded), or the string cannot be made (14)
   */
  static native String messageOf0(int code);

  /**
   * Tells whether Windows is a 64-bit system: always for the 64-bit library; for the 32-bit
   * library when its process runs under WoW64 ({@code IsWow64Process}). Returns at once.
   *
   * @return true for 64-bit Windows, also for a 32-bit process under WoW64; false for 32-bit
   *     Windows, and when the question cannot be asked (the code recorded)
   */
  static native boolean is64BitSystem0();

  // ---- registry values (root codes and views as Registry's) ----

  /**
   * Gives the registry type of a value, without reading its data: the key is opened for reading
   * as {@code Registry.getValue0} opens it.
   *
   * @param root the root code (1 to 5), as for {@code Registry}
   * @param path the key below the root; null or empty for the root key itself
   * @param valueName the value's name; null (or empty) for the key's default value
   * @param view 0, {@code 0x100} or {@code 0x200}, as for {@code Registry}
   * @return the {@code REG_} type ({@code REG_NONE} 0, {@code REG_SZ} 1, {@code REG_EXPAND_SZ}
   *     2, {@code REG_BINARY} 3, {@code REG_DWORD} 4, {@code REG_MULTI_SZ} 7, {@code REG_QWORD}
   *     11, or any other the value has); -1 on failure, the code recorded: 2 for a missing key
   *     or value, 5 for a key that may not be read, 87 for a root code that is not 1 to 5, 123
   *     for a path or name that holds U+0000
   */
  static native int valueType0(int root, String path, String valueName, int view);

  /**
   * Reads a {@code REG_QWORD} value: its 8 bytes as a little-endian 64-bit number.
   *
   * @param root the root code (1 to 5), as for {@code Registry}
   * @param path the key below the root; null or empty for the root key itself
   * @param valueName the value's name; null (or empty) for the key's default value
   * @param view 0, {@code 0x100} or {@code 0x200}, as for {@code Registry}
   * @return the value; 0 on failure, the code recorded (a value of 0 records nothing): 2 for a
   *     missing key or value, 13 ({@code ERROR_INVALID_DATA}) for a value of another type or one
   *     whose data is not 8 bytes long, 5, 87 and 123 as for {@link #valueType0}
   */
  static native long getQword0(int root, String path, String valueName, int view);

  /**
   * Writes a {@code REG_QWORD} value, creating the key first (with every missing key above
   * it) as {@code Registry.setValue0} does.
   *
   * @param root the root code (1 to 5), as for {@code Registry}
   * @param path the key below the root; null or empty for the root key itself
   * @param valueName the value's name; null (or empty) for the key's default value
   * @param value the number, written as 8 little-endian bytes
   * @param view 0, {@code 0x100} or {@code 0x200}, as for {@code Registry}
   * @return true when the value was written; false on failure, the code recorded: 5 for a key
   *     that may not be created or written (below {@code HKEY_LOCAL_MACHINE} without
   *     elevation), 87 for a root code that is not 1 to 5, 123 for a path or name that holds
   *     U+0000, or the registry's code for a refused value (the key then stays created)
   */
  static native boolean setQword0(int root, String path, String valueName, long value, int view);

  // ---- processes ----

  /**
   * Starts a program as {@code Misc.launch0} starts it (the same program naming and refusals,
   * the caller's environment and current directory, no handles inherited) and keeps its
   * process: the process handle is the caller's, to be closed once with {@link #closeProcess0}
   * (the thread's handle is closed at once). Returns without waiting for the program.
   *
   * @param application the program file (a full path, or a name without a folder that is
   *     searched for); null to take the program from the command line
   * @param commandLine the command line, passed to Windows as it is; null for none
   * @return the process handle; 0 on failure, the code recorded, as {@code Misc.launch0}
   *     returns it: 2 (no such program), 161 (a relative name, or an unquoted command line of
   *     which more than one prefix names a program), 3, 5, 193, 740, 87 when both are null, 123
   *     when a text holds U+0000, 8 when it cannot be copied
   */
  static native long startProcess0(String application, String commandLine);

  /**
   * Gives the id of a process ({@code GetProcessId}), as {@code isProcessAlive0} and {@code
   * terminateProcesses0} take it. Returns at once.
   *
   * @param process a handle of {@link #startProcess0}, not yet closed
   * @return the process id; 0 on failure, the code recorded (6 for a handle that is no process,
   *     87 for 0 or -1)
   */
  static native int processId0(long process);

  /**
   * Waits for a process to end.
   *
   * <p>Blocks the calling thread up to the time limit.
   *
   * @param process a handle of {@link #startProcess0}, not yet closed
   * @param timeoutMs the longest wait in milliseconds: 0 checks once, -1 waits without end
   * @return 0 when the process has ended; 258 ({@code WAIT_TIMEOUT}) when it still runs once the
   *     time is up (nothing recorded); -1 on failure, the code recorded (6 for a handle that is no
   *     process, 87 for 0, -1 or a time limit below -1)
   */
  static native int waitForProcess0(long process, int timeoutMs);

  /**
   * Gives the exit code of a process. Returns at once.
   *
   * <p>A process that has ended gives its exit code whatever it is: 259 ({@code STILL_ACTIVE})
   * for one that runs, and for one that ended with 259 itself, which {@link #waitForProcess0}
   * tells apart; -1 is a failure only when a code is recorded, since a process may end with -1
   * ({@code 0xFFFFFFFF}) itself.
   *
   * @param process a handle of {@link #startProcess0}, not yet closed
   * @return the exit code; 259 while the process runs; -1 on failure, the code recorded (6 for a
   *     handle that is no process, 87 for 0 or -1)
   */
  static native int exitCode0(long process);

  /**
   * Closes a process handle of {@link #startProcess0}; the process runs on. A handle must be
   * closed once only: its value may name another object afterwards. Returns at once.
   *
   * @param process the handle; 0 and -1 close nothing (87 recorded)
   */
  static native void closeProcess0(long process);

  // ---- dialogs ----

  /**
   * Shows a task dialog as {@code VistaTaskDialog.show0} shows it (the same arguments and the
   * same result), closed by itself once its time limit runs out.
   *
   * <p>The library's own common controls 6 are active around the dialog, so it is shown in a
   * process whose launcher has no manifest. Blocks while the dialog is shown, on the calling
   * thread, which runs the dialog's message loop.
   *
   * @param owner the owner window; 0 for none. The 32-bit library takes its low half
   * @param title the window title; null for the system's
   * @param instruction the main instruction; null for none
   * @param content the content text; null for none
   * @param flags {@code TDF_} flags added to those the native sets itself, as for {@code
   *     VistaTaskDialog.show0}
   * @param icon the id of a system icon, as for {@code VistaTaskDialog.show0}
   * @param width the dialog's width in dialog units; 0 lets the system choose
   * @param verification the text of the verification check box; null for none
   * @param buttons the texts of the caller's buttons, in display order; null or empty for the
   *     system's OK button
   * @param defaultButton the default button's index in {@code buttons}, counted from 0
   * @param timeoutMs the time in milliseconds after which the dialog closes by itself; 0 for no
   *     time limit (a negative one is refused, 87 recorded, nothing shown)
   * @return as {@code VistaTaskDialog.show0}: the pressed button's index plus 1; 1000 when the
   *     dialog ended otherwise, with 1460 ({@code ERROR_TIMEOUT}) recorded when its time ran out
   *     and nothing recorded when the user closed it; either negated when the check box was
   *     ticked; 1000 with the dialog's code recorded when it could not be shown; 0 when nothing
   *     was shown, the code recorded (127 without a task dialog, 8 or 14 for a copy that failed,
   *     87 for a negative time limit)
   */
  static native int showTaskDialog0(
      long owner,
      String title,
      String instruction,
      String content,
      int flags,
      int icon,
      int width,
      String verification,
      String[] buttons,
      int defaultButton,
      int timeoutMs);
}
