package com.vandrelix.runtime.installer.platform.win32;

/**
 * Processes, windows and the whole system: the executables of running processes, ending
 * processes, raising and naming windows, starting programs, restarting the computer, the
 * setting-change broadcast, memory and disk figures, file moves delayed until the next start,
 * and the environment block.
 *
 * <p>A text that names or runs something (a path, a program, a command line) is taken whole:
 * one that holds U+0000 is refused with the native's failure value before anything is asked
 * of Windows. When the virtual machine refuses a request of a native (the characters of a
 * string, the elements of an array, a new array), the native returns its failure value and the
 * virtual machine's exception stays pending.
 *
 * <p>Each library answers as a process of its own bitness: the 32-bit library, which runs in a
 * 32-bit process (under WoW64 on 64-bit Windows), and the 64-bit library, in a 64-bit one. No
 * native needs a COM apartment; each blocks its calling thread as stated below. Any thread may
 * call, at the same time as others.
 */
public final class Misc {
  private Misc() {}

  /**
   * Asks Windows to restart the computer ({@code ExitWindowsEx} with {@code EWX_REBOOT}) after
   * enabling {@code SeShutdownPrivilege} in the process token, which stays enabled. The native
   * returns at once; the restart follows, and the processes of the session, the caller's
   * included, are asked to end. Nothing is done, and nothing reported, when the token does not
   * hold the privilege; a refused restart is not reported either.
   */
  static native void reboot0();

  /**
   * Lists the running processes, each as its id and the full path of its executable.
   *
   * <p>The processes are listed with the process-status functions; each is opened to query its
   * image path and left out when it cannot be (a protected process, access denied, one that has
   * ended). A process whose image ends in {@code .tmp} (a self-extracting stage, say) is named
   * by its main module instead, where the module can be read. Only when that finds nothing are
   * tool-help snapshots used (printing {@code could not load functions <addresses> <error>} when
   * their functions are missing).
   *
   * <p>Processes of the other bitness are listed by their image paths with either library. The
   * 64-bit library reads a 32-bit process's main module for a {@code .tmp} image; the 32-bit
   * library cannot read a 64-bit process's modules and keeps the image path, and its snapshots
   * leave 64-bit processes out. At most 8196 processes are seen. Blocks while each process is
   * opened and queried.
   *
   * @param disableDebug false to enable {@code SeDebugPrivilege} in the process token first (so
   *     that processes of other users can be opened, when the token holds it), true to disable
   *     it; the change lasts after the call, for the whole process
   * @return entries {@code "<id> <path>"} in the order the system lists the processes; null
   *     when no process could be listed (never an empty array) or the entries cannot all be
   *     kept
   */
  static native String[] getRunningModules0(boolean disableDebug);

  /**
   * Lists the environment of the process, entry by entry, as the block holds it: {@code
   * name=value}, neither split nor filtered, so the hidden entries whose name begins with
   * {@code =} (the current directory of each drive) are included. The block is that of a
   * process of the library's bitness: in the 32-bit library on 64-bit Windows, {@code
   * PROCESSOR_ARCHITECTURE} is {@code x86} and {@code ProgramFiles} the {@code (x86)} folder;
   * in the 64-bit library {@code AMD64} and the 64-bit folder.
   *
   * @return the entries in block order (an empty array for an empty block); null when the block
   *     cannot be had or its entries cannot all be kept
   */
  static native String[] getEnvVarPairs0();

  /**
   * Tells every top-level window that the environment variables have changed ({@code
   * WM_SETTINGCHANGE} with {@code "Environment"}), so that the shell starts new programs with
   * the environment written to the registry.
   *
   * <p>Blocks until every window has answered: up to 5000 ms per window, a hung window skipped
   * at once.
   */
  static native void broadcastSettingChange0();

  /**
   * Tells the size of the installed physical memory.
   *
   * <p>Read with {@code GlobalMemoryStatusEx}; where that is missing, or fails (then printing
   * {@code error <code>}), with {@code GlobalMemoryStatus}, whose figure the 32-bit library
   * gets as a 32-bit process is told it (at most 4 GiB) and the 64-bit library whole.
   *
   * @return the total physical memory in bytes
   */
  static native long getPhysicalMemory0();

  /**
   * Tells the free space of the disk that holds a directory, as the calling user may use it
   * (disk quotas count).
   *
   * @param directory a directory on the disk, or the root of a share ({@code \\server\share\});
   *     null for the disk of the current directory
   * @return the free bytes available to the caller; -1 when the path does not exist, the
   *     device is not ready, or the path holds U+0000
   */
  static native long getFreeDiskSpace0(String directory);

  /**
   * Registers a file move, or a deletion, that the system carries out at its next start
   * ({@code MoveFileExW} with {@code MOVEFILE_DELAY_UNTIL_REBOOT}): the way to replace a file
   * that is in use. Registering needs an elevated process.
   *
   * @param existing the file to move or delete
   * @param newName its new path; null to delete the file at the next start
   * @return true when the operation was registered; false when Windows refused it (no right to
   *     register, a missing file), {@code MoveFileExW} is missing, a path holds U+0000, or the
   *     folder of either path leads elsewhere through a link (nothing is registered then: the
   *     move is made at the next start, by name, so its folders are checked now)
   */
  static native boolean moveWithDelayUntilReboot0(String existing, String newName);

  /**
   * Brings the calling process's visible top-level windows to the foreground, each with its
   * last active pop-up, in the order the desktop lists them (the last one ends up in front).
   * Windows may refuse the foreground to a process that is not the active one, and then flashes
   * the window's button instead. Blocks while the desktop's windows are walked.
   */
  static native void toFront0();

  /**
   * Ends processes, at once or politely.
   *
   * <p>The caller's own process id is left out as if it were not listed.
   *
   * <ul>
   *   <li>At once ({@code force}): each listed process is terminated with exit code 0.
   *   <li>Politely: {@code WM_CLOSE} is posted to every visible top-level window of the listed
   *       processes, then one wait covers them all, up to the time limit. No wait is made when a
   *       process owns no visible window or a post failed; requests already posted stand. One
   *       wait takes at most 64 processes.
   * </ul>
   *
   * <p>Blocks, in the polite mode, for up to the time limit in all (not per process).
   *
   * @param processIds the ids of the processes to end
   * @param force true to terminate at once, false to ask the windows to close and wait
   * @param timeLimitMs in the polite mode, the longest wait in milliseconds; -1 waits without
   *     end, 0 checks once
   * @return 1 when every listed process ended (at once), or received its close requests and
   *     exited within the limit (politely); 0 when a process could not be opened or terminated
   *     (at once; the others are still tried), or, politely, a process owns no visible window
   *     or a request could not be posted, also for a null array or one that cannot be read; 2,
   *     politely, when a process could not be opened for the wait (it had already ended and
   *     vanished, access denied) or the wait failed (no process left to wait for, more than
   *     64); 3 when the time limit ran out, the processes left running
   */
  static native int terminateProcesses0(int[] processIds, boolean force, int timeLimitMs);

  /**
   * Gives the title of a top-level window of a process: the text of the first visible window
   * of the process, in the order the desktop lists them, that has one; failing that, the text
   * of the last hidden one that has one. At most 4095 units. Blocks while the desktop's windows
   * are walked.
   *
   * @param processId the id of the process
   * @return the title; the empty string when no window of the process has a text (or the
   *     working memory cannot be had)
   */
  static native String getWindowTitle0(int processId);

  /**
   * Starts a program ({@code CreateProcessW}, normal priority, the caller's environment and
   * current directory, no handles inherited) and returns without waiting for it; its handles
   * are closed at once.
   *
   * <p>The program is found and named to Windows by its full path: one named without a folder
   * is searched for without the current folder, a relative one with a folder is refused, and an
   * unquoted command line's program is the one prefix ending at a blank that names a program.
   *
   * @param application the program file (a full path, or a name without a folder that is
   *     searched for); null to take the program from the command line
   * @param commandLine the command line, passed to Windows as it is; null for none
   * @return 0 when the program started; otherwise the Windows error code, for example 2
   *     ({@code ERROR_FILE_NOT_FOUND}, no such program), 161 ({@code ERROR_BAD_PATHNAME}, a
   *     relative name, or an unquoted command line of which more than one prefix names a
   *     program: quote it), 3 ({@code ERROR_PATH_NOT_FOUND}), 5 (access denied),
   *     193 (not a program), 740 ({@code ERROR_ELEVATION_REQUIRED}, a program that asks for
   *     elevation); 87 ({@code ERROR_INVALID_PARAMETER}) when both are null; 123 ({@code
   *     ERROR_INVALID_NAME}) when a text holds U+0000 and 8 when it cannot be copied (nothing is
   *     started then)
   */
  static native int launch0(String application, String commandLine);

  /** The results of {@link #terminateProcesses}, by the codes of {@link #terminateProcesses0}. */
  public enum TerminationResult {
    /**
     * 0: at once, a process could not be opened or terminated (the others were still tried);
     * politely, a process owns no visible window or a close request could not be posted.
     */
    NOT_REACHED(0),
    /** 1: every listed process ended (politely: within the time limit). */
    ENDED(1),
    /**
     * 2, politely: a process could not be opened for the wait (it had ended and vanished, or
     * access was denied), or the wait failed.
     */
    WAIT_FAILED(2),
    /** 3, politely: the time limit ran out with processes still running. */
    TIMED_OUT(3);

    private final int code;

    TerminationResult(int code) {
      this.code = code;
    }

    /**
     * Tells the result's code.
     *
     * @return 0 to 3
     */
    public int code() {
      return code;
    }

    /**
     * Finds the result of a code.
     *
     * @param code 0 to 3
     * @return its result
     * @throws IllegalArgumentException for any other code
     */
    public static TerminationResult fromCode(int code) {
      for (TerminationResult result : values()) {
        if (result.code == code) {
          return result;
        }
      }
      throw new IllegalArgumentException("no termination result has code " + code + " (0 to 3)");
    }
  }

  /** A running process and the full path of its executable. */
  public static final class RunningModule {
    /** The process's id. */
    public final int processId;

    /** The full path of its executable. */
    public final String path;

    /**
     * Holds one process.
     *
     * @param processId the process's id
     * @param path the full path of its executable
     */
    public RunningModule(int processId, String path) {
      this.processId = processId;
      this.path = path;
    }

    @Override
    public String toString() {
      return processId + " " + path;
    }
  }

  /**
   * Asks Windows to restart the computer ({@link #reboot0}); a refusal is not reported.
   */
  public static void reboot() {
    reboot0();
  }

  /**
   * Lists the running processes with their executables ({@link #getRunningModules0}).
   *
   * @param disableDebug false to enable {@code SeDebugPrivilege} first (for processes of other
   *     users), true to disable it; the change lasts for the whole process
   * @return the processes in the order the system lists them; null when none could be listed
   */
  public static RunningModule[] getRunningModules(boolean disableDebug) {
    String[] entries = getRunningModules0(disableDebug);
    if (entries == null) {
      return null;
    }
    RunningModule[] modules = new RunningModule[entries.length];
    for (int i = 0; i < entries.length; i++) {
      int blank = entries[i].indexOf(' ');
      modules[i] =
          new RunningModule(
              Integer.parseInt(entries[i].substring(0, blank)), entries[i].substring(blank + 1));
    }
    return modules;
  }

  /**
   * Lists the environment of the process as its block holds it, {@code name=value} ({@link
   * #getEnvVarPairs0}).
   *
   * @return the entries in block order; null when the block cannot be had
   */
  public static String[] getEnvVarPairs() {
    return getEnvVarPairs0();
  }

  /**
   * Tells every top-level window that the environment has changed ({@link
   * #broadcastSettingChange0}); blocks up to 5 seconds per window.
   */
  public static void broadcastSettingChange() {
    broadcastSettingChange0();
  }

  /**
   * Tells the size of the installed physical memory ({@link #getPhysicalMemory0}).
   *
   * @return the total physical memory in bytes
   */
  public static long getPhysicalMemory() {
    return getPhysicalMemory0();
  }

  /**
   * Tells the free space of a disk available to the caller ({@link #getFreeDiskSpace0}).
   *
   * @param directory a directory on the disk; null for the disk of the current directory
   * @return the free bytes; -1 when the path does not exist or the device is not ready (Windows'
   *     code is not kept), or the path holds U+0000
   */
  public static long getFreeDiskSpace(String directory) {
    return getFreeDiskSpace0(directory);
  }

  /**
   * Registers a file move, or a deletion, carried out at the next start ({@link
   * #moveWithDelayUntilReboot0}); needs an elevated process.
   *
   * @param existing the file to move or delete
   * @param newName its new path; null to delete it
   * @return true when registered; false when Windows refused it (its code is not kept)
   */
  public static boolean moveWithDelayUntilReboot(String existing, String newName) {
    return moveWithDelayUntilReboot0(existing, newName);
  }

  /** Brings the process's visible top-level windows to the foreground ({@link #toFront0}). */
  public static void toFront() {
    toFront0();
  }

  /**
   * Ends processes, at once or politely ({@link #terminateProcesses0}); the caller's own id is
   * left out.
   *
   * @param processIds the ids of the processes to end
   * @param force true to terminate at once, false to ask their windows to close and wait
   * @param timeLimitMs politely, the longest wait in milliseconds; -1 waits without end
   * @return how it went
   * @throws NullPointerException when the ids are null
   */
  public static TerminationResult terminateProcesses(
      int[] processIds, boolean force, int timeLimitMs) {
    return TerminationResult.fromCode(
        terminateProcesses0(Api.notNull(processIds, "processIds"), force, timeLimitMs));
  }

  /**
   * Gives the title of a top-level window of a process ({@link #getWindowTitle0}).
   *
   * @param processId the process's id
   * @return the title; the empty string when no window of the process has one
   */
  public static String getWindowTitle(int processId) {
    return getWindowTitle0(processId);
  }

  /**
   * Starts a program and returns without waiting for it ({@link #launch0}).
   *
   * @param application the program file; null to take it from the command line's first word
   * @param commandLine the command line, passed as it is (quote a program path with blanks);
   *     null for none
   * @throws WindowsException with Windows' code when the program could not be started: 2
   *     ({@code ERROR_FILE_NOT_FOUND}), 161 (a relative name, or an unquoted program path that
   *     could name two programs), 5, 193 (not a program), 740 ({@code
   *     ERROR_ELEVATION_REQUIRED}); 87 when both are null; 123 when a text holds U+0000
   */
  public static void launch(String application, String commandLine) throws WindowsException {
    int code = launch0(application, commandLine);
    if (code != 0) {
      // The command line stays out of the message: it may carry a secret.
      throw new WindowsException("launch(" + Api.quoted(application) + ", ...)", code);
    }
  }
}
