package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Programs to start and follow, and the processes and windows of the machine.
 *
 * <pre>{@code
 * try (Processes.Child setup = Processes.launch("\"C:\\Temp\\redist.exe\" /quiet")) {
 *   if (!setup.waitFor(10, TimeUnit.MINUTES)) {
 *     throw new IllegalStateException("the redistributable is still running");
 *   }
 *   int exit = setup.exitCode();
 * }
 * }</pre>
 *
 * <p>The program that starts is the one named, in a form that cannot mean another: one named
 * without a folder is searched for without the current folder (only in the machine's {@code
 * PATH} when elevated), a relative name with a folder is refused, and an unquoted command line
 * whose prefixes ending at a blank name two programs is refused with 161 {@code
 * ERROR_BAD_PATHNAME}: quote a program path that holds blanks. Command lines never appear in a
 * message. No COM apartment is needed; any thread may call.
 */
public final class Processes {
  private Processes() {}

  /** How a polite end of processes went. */
  public enum TerminationResult {
    /** 0: a process owns no visible window, or a close request could not be posted. */
    NOT_REACHED(0),
    /** 1: every process ended within the time limit. */
    ENDED(1),
    /** 2: a process could not be opened for the wait (it had ended and vanished, access denied). */
    WAIT_FAILED(2),
    /** 3: the time limit ran out with processes still running. */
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

  /**
   * A program this process started, held until {@link #close()}: its id, whether it runs,
   * waits for its end, and its exit code. Its id names it for as long as it is held (Windows
   * gives no other process the id of one whose handle is open).
   */
  public static final class Child implements AutoCloseable {
    private final String program;
    private final int id;
    private long process;

    private Child(long process, int id, String program) {
      this.process = process;
      this.id = id;
      this.program = program;
    }

    /**
     * Tells the process's id.
     *
     * @return the id
     */
    public int id() {
      return id;
    }

    /**
     * Tells whether the program still runs.
     *
     * @return true until it has ended
     * @throws IllegalStateException after {@link #close()}
     * @throws WindowsException when it cannot be told
     */
    public boolean isAlive() {
      return !waited(0);
    }

    /**
     * Waits for the program to end, without a time limit.
     *
     * @throws IllegalStateException after {@link #close()}
     * @throws WindowsException when the wait fails
     */
    public void waitFor() {
      waited(-1);
    }

    /**
     * Waits for the program to end, up to a time.
     *
     * @param timeout the longest wait; 0 only asks
     * @param unit its unit
     * @return true when it has ended; false when it still runs
     * @throws IllegalStateException after {@link #close()}
     * @throws WindowsException when the wait fails
     */
    public boolean waitFor(long timeout, TimeUnit unit) {
      long ms = Calls.notNull(unit, "the unit").toMillis(Calls.notNegative(timeout, "the timeout"));
      return waited((int) Math.min(ms, Integer.MAX_VALUE - 1L));
    }

    /**
     * Tells the program's exit code, once it has ended.
     *
     * @return the exit code (the number the program ended with, 259 among them)
     * @throws IllegalStateException while it still runs, or after {@link #close()}
     * @throws WindowsException when it cannot be read
     */
    public synchronized int exitCode() {
      if (!waited(0)) {
        throw new IllegalStateException(this + " still runs");
      }
      Calls.recorded("NativeCalls.exitCode0");
      int code = NativeCalls.exitCode0(handle());
      if (code == -1) {
        int failure = Calls.recorded("NativeCalls.exitCode0");
        if (failure != 0) {
          throw new WindowsException(failure, "read the exit code of", toString());
        }
      }
      return code;
    }

    /** Lets go of the process; the program runs on. A second close does nothing. */
    @Override
    public synchronized void close() {
      if (process != 0) {
        NativeCalls.closeProcess0(process);
        process = 0;
      }
    }

    private boolean waited(int ms) {
      long held = handle();
      int result = NativeCalls.waitForProcess0(held, ms);
      if (result == 0) {
        return true;
      }
      if (result == 258) {
        return false;
      }
      throw Calls.failed("NativeCalls.waitForProcess0", "wait for", toString());
    }

    private synchronized long handle() {
      if (process == 0) {
        throw new IllegalStateException(this + " was closed");
      }
      return process;
    }

    /**
     * Names the process.
     *
     * @return its program and id
     */
    @Override
    public String toString() {
      return "the process " + id + " of " + program;
    }
  }

  /** A process of the machine and its executable. */
  public static final class RunningProgram {
    private final int id;
    private final File executable;

    /**
     * Holds one process.
     *
     * @param id the process's id
     * @param executable its executable
     */
    RunningProgram(int id, File executable) {
      this.id = id;
      this.executable = executable;
    }

    /**
     * Tells the process's id.
     *
     * @return the id
     */
    public int id() {
      return id;
    }

    /**
     * Tells the process's executable.
     *
     * @return its full path
     */
    public File executable() {
      return executable;
    }

    @Override
    public String toString() {
      return id + " " + executable;
    }
  }

  /**
   * Starts a program from a command line: its program is the quoted first part, or, unquoted,
   * the one prefix ending at a blank that names a program. It gets the caller's environment
   * and current folder, inherits no handle, and runs at normal priority.
   *
   * @param commandLine the command line, passed to Windows as it is (never put into a message)
   * @return the started program, to close
   * @throws WindowsException with the code: 2 {@code ERROR_FILE_NOT_FOUND}, 161 {@code
   *     ERROR_BAD_PATHNAME} (a relative name, or an unquoted line that could name two
   *     programs), 5, 193 {@code ERROR_BAD_EXE_FORMAT}, 740 {@code ERROR_ELEVATION_REQUIRED} for
   *     a program that asks for elevation (start it with {@link Accounts#runElevated}), ...
   */
  public static Child launch(String commandLine) {
    String line = Calls.nonEmptyName(commandLine, "the command line");
    return start(null, line, programOf(line));
  }

  /**
   * Starts a program file with a command line.
   *
   * @param program the program: a full path, or a name without a folder, searched for
   * @param commandLine its whole command line, its program part included as programs expect
   *     ({@code "\"C:\\Tools\\x.exe\" --quiet"}), passed as it is (never put into a message);
   *     empty for none
   * @return the started program, to close
   * @throws WindowsException as {@link #launch(String)} does
   */
  public static Child launch(File program, String commandLine) {
    String file = Calls.name(Calls.notNull(program, "the program").getPath(), "the program");
    String line = Calls.name(commandLine, "the command line");
    return start(file, line.isEmpty() ? null : line, file);
  }

  private static Child start(String application, String commandLine, String shown) {
    Velonar.ensureLoaded();
    long process = NativeCalls.startProcess0(application, commandLine);
    if (process == 0) {
      throw Calls.failed("NativeCalls.startProcess0", "start the program", shown);
    }
    return new Child(process, NativeCalls.processId0(process), shown);
  }

  // The program part of a command line, for messages: the quoted first part, else the first
  // word.
  private static String programOf(String line) {
    if (line.startsWith("\"")) {
      int close = line.indexOf('"', 1);
      return close < 0 ? line.substring(1) : line.substring(1, close);
    }
    int blank = line.indexOf(' ');
    return blank < 0 ? line : line.substring(0, blank) + " (unquoted)";
  }

  /**
   * Lists the machine's processes with their executables: those this process may open and
   * query without the debug privilege, which it leaves disabled in the process's token.
   *
   * @return the processes, in the order the system lists them, unmodifiable
   * @throws WindowsException when none could be listed
   */
  public static List<RunningProgram> running() {
    Velonar.ensureLoaded();
    String[] entries = Bridge.getRunningModules0(true);
    if (entries == null) {
      throw Calls.failed("Misc.getRunningModules0", "list the processes", null);
    }
    List<RunningProgram> programs = new ArrayList<RunningProgram>(entries.length);
    for (String entry : entries) {
      int blank = entry.indexOf(' ');
      programs.add(
          new RunningProgram(
              Integer.parseInt(entry.substring(0, blank)), new File(entry.substring(blank + 1))));
    }
    return Collections.unmodifiableList(programs);
  }

  /**
   * Tells whether a process still runs.
   *
   * @param processId the process's id
   * @return true when it has not ended, also when it exists but may not be opened; false when
   *     no process has the id
   */
  public static boolean isAlive(int processId) {
    Velonar.ensureLoaded();
    return Bridge.isProcessAlive0(processId);
  }

  /**
   * Tells this process's id, as a peer passes it to {@link #isAlive}.
   *
   * @return the id
   */
  public static int currentId() {
    Velonar.ensureLoaded();
    return Bridge.getCurrentProcessId0();
  }

  /**
   * Ends processes at once (exit code 0); this process is left out.
   *
   * @param processIds the processes' ids
   * @throws WindowsException when a process could not be opened or ended (the others were
   *     still ended)
   */
  public static void terminate(int... processIds) {
    int[] ids = Calls.notNull(processIds, "the ids").clone();
    Velonar.ensureLoaded();
    if (Bridge.terminateProcesses0(ids, true, 0) != 1) {
      throw Calls.failed(
          "Misc.terminateProcesses0", "end the processes", java.util.Arrays.toString(ids));
    }
  }

  /**
   * Ends processes politely: asks every visible window of theirs to close, then waits for
   * them all, up to a time. This process is left out; at most 64 processes are waited for.
   *
   * @param timeout the longest wait, for all of them together; 0 only asks
   * @param unit its unit
   * @param processIds the processes' ids
   * @return how it went
   */
  public static TerminationResult closeWindows(long timeout, TimeUnit unit, int... processIds) {
    long ms = Calls.notNull(unit, "the unit").toMillis(Calls.notNegative(timeout, "the timeout"));
    int[] ids = Calls.notNull(processIds, "the ids").clone();
    Velonar.ensureLoaded();
    return TerminationResult.fromCode(
        Bridge.terminateProcesses0(ids, false, (int) Math.min(ms, Integer.MAX_VALUE)));
  }

  /**
   * Gives the title of a top-level window of a process: its first visible window with a
   * text, else its last hidden one with a text.
   *
   * @param processId the process's id
   * @return the title; empty when no window of the process has one
   */
  public static String windowTitle(int processId) {
    Velonar.ensureLoaded();
    return Bridge.getWindowTitle0(processId);
  }

  /**
   * Brings this process's visible top-level windows to the foreground; Windows may flash their
   * buttons instead when the process is not the active one.
   */
  public static void bringToFront() {
    Velonar.ensureLoaded();
    Bridge.toFront0();
  }
}
