package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;

/**
 * Shell links (shortcut files), written through the shell's link object, their texts in
 * UTF-16.
 *
 * <pre>{@code
 * ShellLinks.save(ShellLinks.Link.at(new File(programs, "Example.lnk"))
 *     .to(new File(installDir, "example.exe"))
 *     .arguments("--start")
 *     .workingFolder(installDir)
 *     .description("Starts the example"));
 * }</pre>
 *
 * <p>{@link #save} enters the calling thread into a COM apartment for its call (a {@link
 * ComApartment} the caller holds serves as well) and tells the shell about the new link, so that
 * open views show it at once. A link file that is itself a link or has another name, or whose
 * folder is or is reached through a link, is refused; the file is written through the handle of
 * its folder as checked.
 */
public final class ShellLinks {
  private ShellLinks() {}

  /** A link to write: its file, its target and the rest, each named. */
  public static final class Link {
    private final File file;
    private File target;
    private File workingFolder;
    private File icon;
    private String arguments;
    private String description;
    private boolean runAsAdministrator;
    private WindowState window = WindowState.NORMAL;

    private Link(File file) {
      this.file = file;
    }

    /**
     * Begins a link.
     *
     * @param linkFile the link file to write, normally ending in {@code .lnk}; created, or
     *     replaced when it exists
     * @return the link, without a target yet
     */
    public static Link at(File linkFile) {
      Calls.path(linkFile, "the link file");
      return new Link(linkFile);
    }

    /**
     * Sets what the link opens.
     *
     * @param targetFile the file or folder
     * @return this link
     */
    public Link to(File targetFile) {
      Calls.path(targetFile, "the target");
      target = targetFile;
      return this;
    }

    /**
     * Sets the folder the target starts in.
     *
     * @param folder the folder
     * @return this link
     */
    public Link workingFolder(File folder) {
      Calls.path(folder, "the working folder");
      workingFolder = folder;
      return this;
    }

    /**
     * Sets the file whose first icon the link shows.
     *
     * @param iconFile the file
     * @return this link
     */
    public Link icon(File iconFile) {
      Calls.path(iconFile, "the icon file");
      icon = iconFile;
      return this;
    }

    /**
     * Sets the target's command-line arguments.
     *
     * @param text the arguments, passed as they are
     * @return this link
     */
    public Link arguments(String text) {
      arguments = Calls.name(text, "the arguments");
      return this;
    }

    /**
     * Sets the link's description, its tooltip.
     *
     * @param text the description
     * @return this link
     */
    public Link description(String text) {
      description = Calls.notNull(text, "the description");
      return this;
    }

    /**
     * Marks the link to start its target elevated ({@code SLDF_RUNAS_USER}).
     *
     * @param elevated true to start it elevated
     * @return this link
     */
    public Link runAsAdministrator(boolean elevated) {
      runAsAdministrator = elevated;
      return this;
    }

    /**
     * Sets how the target's window is shown; {@link WindowState#NORMAL} unless set.
     *
     * @param state how it is shown
     * @return this link
     */
    public Link window(WindowState state) {
      window = Calls.notNull(state, "the window state");
      return this;
    }

    /**
     * Tells the link file.
     *
     * @return the file
     */
    public File file() {
      return file;
    }

    /**
     * Names the link.
     *
     * @return its file and target
     */
    @Override
    public String toString() {
      return file + " to " + target;
    }
  }

  /**
   * Writes a link file, then tells the shell that it was created.
   *
   * @param link the link, with its target
   * @throws IllegalArgumentException when the link has no target
   * @throws WindowsException with the code: 3 {@code ERROR_PATH_NOT_FOUND} for a missing
   *     folder, 5 {@code ERROR_ACCESS_DENIED}, 4395 {@code ERROR_REPARSE_POINT_ENCOUNTERED} for a
   *     link file or folder that leads elsewhere, or another code or {@code HRESULT} of the
   *     shell
   */
  public static void save(Link link) {
    Calls.notNull(link, "the link");
    if (link.target == null) {
      throw new IllegalArgumentException("a link is saved with its target: " + link.file);
    }
    Velonar.ensureLoaded();
    Bridge.shellLinkInitialize0();
    try {
      if (!Bridge.createWide0(
          link.file.getAbsolutePath(),
          link.target.getAbsolutePath(),
          path(link.workingFolder),
          path(link.icon),
          link.arguments,
          link.runAsAdministrator,
          link.description,
          link.window.code())) {
        throw Calls.failed("ShellLink.createWide0", "save the link", link.file.getAbsolutePath());
      }
    } finally {
      Bridge.uninitialize();
    }
    File folder = link.file.getAbsoluteFile().getParentFile();
    notifyShell(link.file, folder);
  }

  /**
   * Tells the shell that an item was created and its folder's contents changed, so that open
   * views show it at once ({@link #save} does it for its link); returns once the shell took
   * the notice.
   *
   * @param created the item, or null for none
   * @param changedFolder the folder, or null for none
   */
  public static void notifyShell(File created, File changedFolder) {
    byte[] item = utf16(created);
    byte[] folder = utf16(changedFolder);
    Velonar.ensureLoaded();
    Bridge.changeNotify0(item, folder);
  }

  private static String path(File file) {
    return file == null ? null : file.getAbsolutePath();
  }

  // The path's UTF-16 units in little-endian order, as the native takes them.
  private static byte[] utf16(File file) {
    if (file == null) {
      return null;
    }
    String text = Calls.name(file.getAbsolutePath(), "the path");
    byte[] bytes = new byte[text.length() * 2];
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      bytes[2 * i] = (byte) c;
      bytes[2 * i + 1] = (byte) (c >>> 8);
    }
    return bytes;
  }
}
