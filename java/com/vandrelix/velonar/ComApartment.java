package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;

/**
 * A use of the calling thread's COM apartment, as shell links, the file dialog and the shell's
 * elevated start need: {@link #enter()} opens one, {@link #close()} closes it, on the same
 * thread.
 *
 * <pre>{@code
 * try (ComApartment apartment = ComApartment.enter()) {
 *   ShellLinks.save(first);
 *   ShellLinks.save(second);
 * }
 * }</pre>
 *
 * <p>Uses nest: each closes only what it opened. A thread already in a multi-threaded apartment
 * keeps it, which serves the same calls; an apartment the thread entered otherwise is never
 * closed here. {@link ShellLinks#save} and {@link Dialogs#show(Dialogs.FileDialog)} open one of
 * their own for their call, so a program needs this only to hold the apartment across several
 * calls.
 */
public final class ComApartment implements AutoCloseable {
  private final Thread thread;
  private boolean open;

  private ComApartment(Thread thread) {
    this.thread = thread;
    this.open = true;
  }

  /**
   * Enters the calling thread into a single-threaded apartment, or opens one more use of the
   * one it is in.
   *
   * @return the use, to close on this thread
   */
  public static ComApartment enter() {
    Velonar.ensureLoaded();
    Bridge.shellLinkInitialize0();
    return new ComApartment(Thread.currentThread());
  }

  /**
   * Tells whether this use is still open.
   *
   * @return true until {@link #close()}
   */
  public boolean isOpen() {
    return open;
  }

  /**
   * Closes this use of the apartment; a second close does nothing.
   *
   * @throws IllegalStateException on another thread than the one that entered it, whose
   *     apartment it is not
   */
  @Override
  public void close() {
    if (Thread.currentThread() != thread) {
      throw new IllegalStateException(
          "a COM apartment is closed on the thread that entered it, " + thread.getName());
    }
    if (open) {
      open = false;
      Bridge.uninitialize();
    }
  }
}
