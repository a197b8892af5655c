package com.vandrelix.runtime.installer.platform.win32;

/**
 * One named pipe between two processes of the installer on the same machine, over which they
 * exchange data blocks, and the liveness test of a peer process.
 *
 * <p>The listener side calls {@link #createListener0}, {@link #connectNamedPipe0}, then reads
 * and writes, then {@link #disconnectNamedPipe0} and {@link #closeHandle0}; the client side
 * calls {@link #connectClient0}, reads and writes, then {@link #closeHandle0}. A data block is
 * a 4-byte little-endian length N followed by N payload bytes, nothing before or between
 * blocks; each native reads or writes one whole block. A call that fails partway leaves the
 * stream at an unknown position: the pipe is then of no further use.
 *
 * <p>Handles travel as {@code long} values, widened with sign extension, so that {@code
 * INVALID_HANDLE_VALUE} reads as -1 ({@link #getInvalidHandle0()}). The 32-bit library takes
 * the low half of a handle argument and ignores the high half; the 64-bit library takes the
 * whole {@code long}, so that only -1 is no handle there. A native given -1 asks nothing of
 * Windows and returns its failure value.
 *
 * <p>The pipe accepts local clients only, holds one instance, and buffers 65536 bytes each
 * way. Its access list admits the user who created it, LocalSystem and the Administrators
 * group, nobody else; a client opens only a pipe owned by one of those three, and lets the
 * listener identify it but never act with its rights.
 *
 * <p>Every native blocks its calling thread, as each one states; none needs a COM apartment.
 * The natives keep no state of their own; serialising the calls on one handle is the caller's
 * affair (one thread reading and another writing the same pipe is fine).
 */
public final class Win32CommunicationBackend {
  private Win32CommunicationBackend() {}

  /**
   * Gives the value that stands for no handle.
   *
   * @return -1, {@code INVALID_HANDLE_VALUE} as a {@code long}
   */
  static native long getInvalidHandle0();

  /**
   * Creates the listener end of a pipe: the only instance of its name, refused when the name
   * exists already (whoever created it). While it exists, nobody can create the same name.
   *
   * @param pipePath the full pipe path, {@code \\.\pipe\<name>}
   * @return the listener's handle; -1 when the pipe cannot be created (the name in use, access
   *     denied), the path is null or holds U+0000, or the process's user cannot be read
   */
  static native long createListener0(String pipePath);

  /**
   * Reads the next data block.
   *
   * <p>Blocks, without a time limit, until the whole block has arrived or the peer closes its
   * end. The length and the payload may arrive in pieces; they are gathered.
   *
   * @param handle a connected listener handle or a client handle
   * @return the payload (an empty array for a block of length 0); null when the handle is -1,
   *     the peer closed the pipe or a read failed (a block cut short is dropped), or the length
   *     reads as negative (2<sup>31</sup> and more) or as more than the virtual machine will
   *     allocate (its exception then pending)
   */
  static native byte[] readDataBlock0(long handle);

  /**
   * Writes one data block: the payload's length, then the payload.
   *
   * <p>Blocks until the whole block is written and the peer has read everything written to the
   * pipe, without a time limit.
   *
   * @param handle a connected listener handle or a client handle
   * @param payload the bytes to send; may be empty
   * @return true when the block was written and read by the peer; false when the handle is -1,
   *     the payload is null, a write failed (the peer closed the pipe), or the peer went away
   *     before it had read everything
   */
  static native boolean writeDataBlock0(long handle, byte[] payload);

  /**
   * Opens the client end of a pipe that a listener created.
   *
   * <p>Blocks: waits up to 5 minutes for the pipe to be free, then tries to open it, and after
   * each failed try waits 500 ms and up to one more second for the pipe, 200 times at most.
   * Only a pipe owned by the caller's user, LocalSystem or the Administrators group is kept;
   * anything else under the name (a pipe of another user, a file) counts as not there yet.
   * After the last failed try the line {@code could not open file <error> <pipePath>} is
   * printed on standard output.
   *
   * @param pipePath the full pipe path, {@code \\.\pipe\<name>}
   * @return the client's handle; 0 (not -1) when the pipe could not be opened after the last
   *     try, or at once when the path is null or holds U+0000 or the process's user cannot be
   *     read
   */
  static native long connectClient0(String pipePath);

  /**
   * Waits for a client to open the listener's pipe.
   *
   * <p>Blocks until a client connects. A client that opened the pipe before this call counts
   * as connected, and so does one that wrote its blocks and closed its end before it: its
   * blocks are there to be read. One that left nothing is disconnected to make way for the
   * next client. A failed wait is retried every 500 ms, 600 times at most; then, and at once
   * for a handle that is not a listener's, the line {@code could not connect named pipe
   * <error>} is printed on standard output.
   *
   * @param listener the handle {@link #createListener0} returned
   * @return true once a client is connected; false when the handle is -1, is no listener's, or
   *     the retries ran out
   */
  static native boolean connectNamedPipe0(long listener);

  /**
   * Disconnects the listener's client, so that the listener can connect another; what the
   * client has not read is lost. Returns at once; -1 does nothing.
   *
   * @param listener the listener's handle
   */
  static native void disconnectNamedPipe0(long listener);

  /**
   * Closes a listener or client handle. Returns at once; -1 does nothing. A handle must be
   * closed once only: its value may name another object afterwards.
   *
   * @param handle the handle to close
   */
  static native void closeHandle0(long handle);

  /**
   * Tells whether a process still runs. Returns at once.
   *
   * @param processId the id of the process
   * @return true when the process has not ended, and also when it exists but may not be opened
   *     (a process of another user, access denied); false when no process has that id or it has
   *     ended (whatever its exit code)
   */
  static native boolean isProcessAlive0(int processId);

  /**
   * Gives the id of the calling process, as a peer passes it to {@link #isProcessAlive0}.
   *
   * @return the calling process's id
   */
  static native int getCurrentProcessId0();
}
