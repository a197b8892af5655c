package com.vandrelix.runtime.installer.platform.win32;

import java.io.File;
import java.util.Arrays;

/**
 * The client of IpcTest, in a second virtual machine: {@code PipePeer <pipe> echo|drain}. It
 * connects, sends its process id as the first block, then
 *
 * <ul>
 *   <li>echo: answers each of the listener's blocks with the same length of its own pattern,
 *       then closes its end, so that the listener reads the end of the stream;
 *   <li>drain: reads the listener's blocks until the end of the stream (null) the listener's
 *       close makes.
 * </ul>
 *
 * Ends with status 0 when every block held what it should, else with the number of the check
 * that failed.
 */
final class PipePeer {
  private PipePeer() {}

  static final int[] SIZES = {0, 1, 65536, 1024 * 1024 + 3};

  static byte[] block(int size, int seed) {
    return Fixtures.pattern(size, seed);
  }

  public static void main(String[] args) {
    System.load(new File("velonar.dll").getAbsolutePath());
    System.exit(run(args[0], args[1].equals("echo")));
  }

  private static int run(String pipe, boolean echo) {
    long handle = Win32CommunicationBackend.connectClient0(pipe);
    if (handle == 0 || handle == -1) return 10;
    int self = Win32CommunicationBackend.getCurrentProcessId0();
    if (!Win32CommunicationBackend.writeDataBlock0(handle, Integer.toString(self).getBytes()))
      return 11;
    for (int i = 0; i < SIZES.length; ++i) {
      byte[] got = Win32CommunicationBackend.readDataBlock0(handle);
      if (!Arrays.equals(block(SIZES[i], i), got)) return 20 + i;
      if (echo && !Win32CommunicationBackend.writeDataBlock0(handle, block(SIZES[i], 100 + i)))
        return 30 + i;
    }
    if (!echo && Win32CommunicationBackend.readDataBlock0(handle) != null) return 40;
    Win32CommunicationBackend.closeHandle0(handle);
    return 0;
  }
}
