package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The machine as a whole: its bitness, memory and disks, the environment, the restart, and
 * file moves delayed until the next start.
 *
 * <pre>{@code
 * if (Machine.is64Bit()) {
 *   // install the 64-bit parts too, whatever the virtual machine's bitness
 * }
 * Machine.moveOnRestart(new File(staging, "example.dll"), new File(installDir, "example.dll"));
 * }</pre>
 */
public final class Machine {
  private Machine() {}

  /**
   * Tells whether Windows is 64-bit: also for a 32-bit virtual machine, which runs under WoW64
   * on 64-bit Windows.
   *
   * @return true on 64-bit Windows
   */
  public static boolean is64Bit() {
    Velonar.ensureLoaded();
    return NativeCalls.is64BitSystem0();
  }

  /**
   * Tells the size of the installed physical memory (for a 32-bit virtual machine on a system
   * without {@code GlobalMemoryStatusEx}, at most 4 GiB).
   *
   * @return the memory in bytes
   */
  public static long physicalMemory() {
    Velonar.ensureLoaded();
    return Bridge.getPhysicalMemory0();
  }

  /**
   * Tells the free space of the disk that holds a folder, as the calling user may use it (disk
   * quotas count).
   *
   * @param folder a folder on the disk, or a share's root ({@code \\server\share\})
   * @return the free bytes the caller may use
   * @throws WindowsException when the folder does not exist or the device is not ready
   */
  public static long freeDiskSpace(File folder) {
    String path = Calls.path(folder, "the folder");
    Velonar.ensureLoaded();
    long free = Bridge.getFreeDiskSpace0(path);
    if (free < 0) {
      throw Calls.failed("Misc.getFreeDiskSpace0", "read the free space of the disk of", path);
    }
    return free;
  }

  /**
   * Gives the process's environment as its block holds it, the names as they are written
   * there. The hidden entries whose name begins with {@code =} (each drive's current folder)
   * are included. A 32-bit virtual machine sees the environment of a 32-bit process ({@code
   * PROCESSOR_ARCHITECTURE} {@code x86}).
   *
   * @return the variables by name, in the block's order, unmodifiable
   * @throws WindowsException when the block cannot be had
   */
  public static Map<String, String> environment() {
    Velonar.ensureLoaded();
    String[] entries = Bridge.getEnvVarPairs0();
    if (entries == null) {
      throw Calls.failed("Misc.getEnvVarPairs0", "read the environment", null);
    }
    Map<String, String> variables = new LinkedHashMap<String, String>();
    for (String entry : entries) {
      int equals = entry.indexOf('=', 1);
      if (equals > 0) {
        variables.put(entry.substring(0, equals), entry.substring(equals + 1));
      }
    }
    return Collections.unmodifiableMap(variables);
  }

  /**
   * Tells every top-level window that the environment variables have changed, so that the
   * shell starts new programs with those written to the registry. Blocks until every window
   * has answered, up to 5 seconds per window.
   */
  public static void broadcastEnvironmentChange() {
    Velonar.ensureLoaded();
    Bridge.broadcastSettingChange0();
  }

  /**
   * Asks Windows to restart the computer: the processes of the session are asked to end, this
   * one included. Returns at once.
   */
  public static void restart() {
    Velonar.ensureLoaded();
    Bridge.reboot0();
  }

  /**
   * Has the system move a file at its next start, replacing the target: the way to replace a
   * file that is in use. Needs an elevated process.
   *
   * @param file the file to move
   * @param target its new path
   * @throws WindowsException when the move cannot be registered (5 {@code
   *     ERROR_ACCESS_DENIED}, 2 for a missing file, 4395 {@code ERROR_REPARSE_POINT_ENCOUNTERED}
   *     for a folder that leads elsewhere through a link)
   */
  public static void moveOnRestart(File file, File target) {
    String from = Calls.path(file, "the file");
    String to = Calls.path(target, "the target");
    Velonar.ensureLoaded();
    if (!Bridge.moveWithDelayUntilReboot0(from, to)) {
      throw Calls.failed(
          "Misc.moveWithDelayUntilReboot0",
          "register the move at the next start of",
          from + " to " + to);
    }
  }

  /**
   * Has the system delete a file at its next start. Needs an elevated process.
   *
   * @param file the file
   * @throws WindowsException as {@link #moveOnRestart} does
   */
  public static void deleteOnRestart(File file) {
    String from = Calls.path(file, "the file");
    Velonar.ensureLoaded();
    if (!Bridge.moveWithDelayUntilReboot0(from, null)) {
      throw Calls.failed(
          "Misc.moveWithDelayUntilReboot0", "register the deletion at the next start of", from);
    }
  }
}
