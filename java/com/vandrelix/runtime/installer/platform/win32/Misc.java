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
}
