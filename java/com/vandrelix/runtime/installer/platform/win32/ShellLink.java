package com.vandrelix.runtime.installer.platform.win32;

/**
 * Shell links (shortcut files), written through the shell's link object, and the notices that
 * make open shell views show them at once.
 *
 * <p>The link object is a COM object of the calling thread's apartment: a thread calls {@link
 * #initialize0()} before its first {@link #createWide0} or {@link #create0} and {@link
 * #uninitialize()} after its last, on that same thread. On a thread without a COM apartment the
 * link natives return false. {@link #changeNotify0} needs no apartment.
 *
 * <p>A text that names something (the link file, the target, the working directory, the icon
 * file, the arguments) is taken whole: one that holds U+0000 fails the call before anything is
 * written. The description is copied as it is. When the virtual machine refuses a request of
 * a native (the characters of a string, the elements of an array), the native returns false
 * and the virtual machine's exception stays pending.
 *
 * <p>{@link #create0} is exported under its JNI name but is not among the natives that {@code
 * registerNatives} binds: a launcher that registers the natives itself binds the other four,
 * and {@code create0} is found only by the virtual machine's own lookup of exported names.
 */
public final class ShellLink {
  private ShellLink() {}

  /**
   * Writes a link file, its texts in UTF-16. The file is created, or replaced when it exists.
   *
   * <p>A link that Windows is to run elevated carries the {@code SLDF_RUNAS_USER} flag beside
   * the flags it has. The icon index is always 0; relative path and hot key are never set.
   *
   * @param linkFile the link file to write, normally ending in {@code .lnk}
   * @param targetPath the file or folder the link opens
   * @param workingDirectory the directory the target starts in; null leaves it unset
   * @param iconFile the file whose first icon the link shows; null leaves it unset
   * @param arguments the target's command-line arguments; null leaves them unset
   * @param runAsAdministrator true to mark the link to run its target elevated
   * @param description the link's description (its tooltip); null leaves it unset
   * @param showCommand how the target's window is shown, a {@code SW_} value: 1 {@code
   *     SW_SHOWNORMAL}, 3 {@code SW_SHOWMAXIMIZED}, 7 {@code SW_SHOWMINNOACTIVE}
   * @return true when the link file was saved; false when the link file or target is null, a
   *     text holds U+0000, the link object cannot be made (no COM apartment on the thread), the
   *     target cannot be set, the run-as flag cannot be set, or the file cannot be saved (a
   *     missing folder, access denied, a locked file, a file that is a link or has another
   *     name, a folder that is or is reached through a link: the file is written through the
   *     handle of its folder as checked)
   */
  static native boolean createWide0(
      String linkFile,
      String targetPath,
      String workingDirectory,
      String iconFile,
      String arguments,
      boolean runAsAdministrator,
      String description,
      int showCommand);

  /**
   * Sends the shell two change notices for a new link: an item was created, then a folder's
   * contents changed. The second is flushed: the native returns once the shell has taken it.
   *
   * @param createdItemUtf16 the created item's path as UTF-16 code units in little-endian byte
   *     order (a terminator is added); null sends no creation notice
   * @param changedFolderUtf16 the changed folder's path, encoded the same way; null sends no
   *     folder notice
   * @return true, whatever the shell does with the notices; false only when an array cannot be
   *     read (with the virtual machine's exception pending)
   */
  static native boolean changeNotify0(byte[] createdItemUtf16, byte[] changedFolderUtf16);

  /**
   * Enters the calling thread into a single-threaded COM apartment ({@code CoInitialize}), as
   * the link natives need. Calls nest: each that opened a use of the apartment is closed by one
   * {@link #uninitialize()}. A thread already in a multi-threaded apartment keeps it, which
   * serves the link object as well.
   *
   * @return true, whatever COM answered
   */
  static native boolean initialize0();

  /**
   * Closes one use of the calling thread's COM apartment that {@link #initialize0()} opened on
   * this thread; an apartment the thread entered otherwise is never closed here.
   *
   * @return true
   */
  static native boolean uninitialize();

  /**
   * Writes a link file whose texts are 8-bit text in the system's ANSI code page, for callers
   * that hold them so; it has no show command (the link keeps the default). The file is
   * created, or replaced when it exists.
   *
   * <p>Each byte array is the text's bytes; the text ends at its first zero byte or at the end
   * of the array (a terminator is added). Nothing is converted: a character outside the ANSI
   * code page cannot be written this way ({@link #createWide0} writes any).
   *
   * @param linkFile the link file to write, normally ending in {@code .lnk}
   * @param targetPathAnsi the file or folder the link opens
   * @param workingDirectoryAnsi the directory the target starts in
   * @param iconFileAnsi the file whose first icon the link shows; null leaves it unset
   * @param argumentsAnsi the target's command-line arguments; null leaves them unset
   * @param runAsAdministrator true to mark the link to run its target elevated
   * @param descriptionAnsi the link's description; null leaves it unset
   * @return true when the link file was saved; false when the link file, target or working
   *     directory is null, the link file's name holds U+0000, the link object cannot be made (no
   *     COM apartment on the thread), the target cannot be set, the run-as flag cannot be set,
   *     or the file cannot be saved (as {@link #createWide0} refuses it)
   */
  static native boolean create0(
      String linkFile,
      byte[] targetPathAnsi,
      byte[] workingDirectoryAnsi,
      byte[] iconFileAnsi,
      byte[] argumentsAnsi,
      boolean runAsAdministrator,
      byte[] descriptionAnsi);
}
