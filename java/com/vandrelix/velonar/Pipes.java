package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.Closeable;

/**
 * A named pipe between two processes of the installer on this machine, over which they send
 * whole data blocks (a 4-byte little-endian length, then the bytes).
 *
 * <pre>{@code
 * try (Pipes.Pipe pipe = Pipes.listen("example-setup")) {     // one process
 *   pipe.waitForClient();
 *   byte[] request = pipe.read();
 *   pipe.write(answer);
 * }
 * try (Pipes.Pipe pipe = Pipes.connect("example-setup")) {    // the other
 *   pipe.write(request);
 *   byte[] answer = pipe.read();
 * }
 * }</pre>
 *
 * <p>The pipe admits local clients of the creating user, LocalSystem and the Administrators
 * group only, holds one instance, and carries the listener's integrity level: a process below
 * it can neither write nor read it, and a client takes no listener below its own level, so
 * both ends run at the same level (an elevated installer starts its peer elevated). Every
 * call blocks, as it says. One thread may read while another writes.
 */
public final class Pipes {
  private Pipes() {}

  private static final String PREFIX = "\\\\.\\pipe\\";

  /** One end of a pipe; each read or write moves one whole block. */
  public static final class Pipe implements Closeable {
    private final String path;
    private final boolean listener;
    private long handle;

    private Pipe(String path, long handle, boolean listener) {
      this.path = path;
      this.handle = handle;
      this.listener = listener;
    }

    /**
     * Tells the pipe's full path.
     *
     * @return {@code \\.\pipe\<name>}
     */
    public String path() {
      return path;
    }

    /**
     * Tells whether this is the listener's end.
     *
     * @return true for the listener's end, false for the client's
     */
    public boolean isListener() {
      return listener;
    }

    /**
     * Waits, without a time limit, for a client to open the listener's pipe. A client that
     * opened it before, or that wrote its blocks and closed its end since, counts as
     * connected.
     *
     * @throws IllegalStateException on the client's end, or after {@link #close()}
     * @throws WindowsException when no client could be waited for
     */
    public void waitForClient() {
      if (!Bridge.connectNamedPipe0(listenerHandle())) {
        throw Calls.failed(
            "Win32CommunicationBackend.connectNamedPipe0", "wait for a client of the pipe", path);
      }
    }

    /**
     * Disconnects the listener's client, so that another can connect; what the client has not
     * read is lost.
     *
     * @throws IllegalStateException on the client's end, or after {@link #close()}
     */
    public void disconnect() {
      Bridge.disconnectNamedPipe0(listenerHandle());
    }

    /**
     * Reads the next block; blocks, without a time limit, until it has arrived or the peer
     * closes its end.
     *
     * @return the block's bytes (empty for an empty block); null at the end of the stream, when
     *     the peer has closed its end
     * @throws IllegalStateException after {@link #close()}
     * @throws WindowsException when the read fails otherwise (a block cut short among them);
     *     the pipe is of no further use then
     */
    public byte[] read() {
      byte[] block = Bridge.readDataBlock0(handle());
      if (block == null) {
        int code = Calls.recorded("Win32CommunicationBackend.readDataBlock0");
        if (isEnd(code)) {
          return null;
        }
        throw new WindowsException(code, "read a block from the pipe", path);
      }
      return block;
    }

    /**
     * Writes one block; blocks, without a time limit, until the peer has read everything
     * written to the pipe.
     *
     * @param block the bytes; may be empty
     * @throws IllegalStateException after {@link #close()}
     * @throws WindowsException when the write fails (109 {@code ERROR_BROKEN_PIPE} when the
     *     peer went away)
     */
    public void write(byte[] block) {
      Calls.notNull(block, "the block");
      if (!Bridge.writeDataBlock0(handle(), block)) {
        throw Calls.failed(
            "Win32CommunicationBackend.writeDataBlock0", "write a block to the pipe", path);
      }
    }

    /** Closes this end; a second close does nothing. Close after the last read and write. */
    @Override
    public synchronized void close() {
      if (handle != -1) {
        Bridge.closeHandle0(handle);
        handle = -1;
      }
    }

    private synchronized long handle() {
      if (handle == -1) {
        throw new IllegalStateException("the pipe " + path + " is closed");
      }
      return handle;
    }

    private long listenerHandle() {
      if (!listener) {
        throw new IllegalStateException("only the listener's end waits for clients: " + path);
      }
      return handle();
    }

    @Override
    public String toString() {
      return (listener ? "the listener of " : "a client of ") + path;
    }
  }

  /**
   * Creates the listener's end of a pipe, the only instance of its name.
   *
   * @param name the pipe's name, {@code example-setup} (or its full path {@code
   *     \\.\pipe\example-setup})
   * @return the listener's end
   * @throws IllegalArgumentException for an empty name, one that names another computer's
   *     pipe, or holds U+0000
   * @throws WindowsException when the pipe cannot be created (231 {@code ERROR_PIPE_BUSY} or 5
   *     {@code ERROR_ACCESS_DENIED} for a name in use)
   */
  public static Pipe listen(String name) {
    String path = path(name);
    Velonar.ensureLoaded();
    long handle = Bridge.createListener0(path);
    if (handle == -1) {
      throw Calls.failed("Win32CommunicationBackend.createListener0", "create the pipe", path);
    }
    return new Pipe(path, handle, true);
  }

  /**
   * Opens the client's end of a pipe a listener created. Blocks, retrying, for up to some
   * minutes until the pipe is there and free; a pipe that is not its own user's, LocalSystem's
   * or the Administrators', or whose level is below the caller's, counts as not there.
   *
   * @param name the pipe's name (or its full path)
   * @return the client's end
   * @throws IllegalArgumentException for an empty name, one that names another computer's
   *     pipe, or holds U+0000
   * @throws WindowsException when it could not be opened after the last try (2 {@code
   *     ERROR_FILE_NOT_FOUND}, 231 {@code ERROR_PIPE_BUSY}, ...)
   */
  public static Pipe connect(String name) {
    String path = path(name);
    Velonar.ensureLoaded();
    long handle = Bridge.connectClient0(path);
    if (handle == 0 || handle == -1) {
      throw Calls.failed("Win32CommunicationBackend.connectClient0", "connect to the pipe", path);
    }
    return new Pipe(path, handle, false);
  }

  private static String path(String name) {
    Calls.nonEmptyName(name, "the pipe's name");
    if (name.regionMatches(true, 0, PREFIX, 0, PREFIX.length())) {
      name = name.substring(PREFIX.length());
    }
    if (name.isEmpty() || name.startsWith("\\") || name.startsWith("/")) {
      throw new IllegalArgumentException(
          "a pipe of this computer is named \\\\.\\pipe\\<name>: " + Calls.quoted(name));
    }
    return PREFIX + name;
  }

  // The peer closed its end: the stream ended, no failure.
  private static boolean isEnd(int code) {
    return code == 109 || code == 232 || code == 233;
  }
}
