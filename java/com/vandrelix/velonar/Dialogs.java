package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import com.vandrelix.runtime.installer.platform.win32.ObjectPicker;
import java.io.File;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Collections;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;

/**
 * The native dialogs: the task dialog, the file dialog and the directory object picker, each
 * described by a builder and shown modally on the calling thread, which runs its message loop.
 *
 * <pre>{@code
 * Dialogs.TaskDialog.Outcome answer = Dialogs.show(Dialogs.TaskDialog.titled("Example setup")
 *     .instruction("Replace the installed version?")
 *     .content("Version 1.0 is installed.")
 *     .icon(Dialogs.Icon.QUESTION)
 *     .buttons("Replace", "Keep")
 *     .verification("Do not ask again")
 *     .timeout(60, TimeUnit.SECONDS));
 * if (answer.button() == 0) {
 *   // replace
 * }
 * }</pre>
 *
 * <p>The library brings the common controls 6 that these dialogs need (a manifest among its
 * own resources, activated around each dialog): they show in any virtual machine, whatever the
 * manifest of the program that started it. When a dialog cannot be shown, the {@link
 * WindowsException} says why. Keep dialogs off a thread that must go on meanwhile.
 */
public final class Dialogs {
  private Dialogs() {}

  /** The system icons a task dialog shows. */
  public enum Icon {
    /** No icon. */
    NONE(0),
    /** 32513, {@code IDI_ERROR}: the error icon. */
    ERROR(32513),
    /** 32514, {@code IDI_QUESTION}: the question icon. */
    QUESTION(32514),
    /** 32515, {@code IDI_WARNING}: the warning icon. */
    WARNING(32515),
    /** 32516, {@code IDI_INFORMATION}: the information icon. */
    INFORMATION(32516);

    private final int code;

    Icon(int code) {
      this.code = code;
    }

    /**
     * Tells the icon's resource id.
     *
     * @return the id; 0 for none
     */
    public int code() {
      return code;
    }

    /**
     * Finds the icon of an id.
     *
     * @param code 0 or 32513 to 32516
     * @return its icon
     * @throws IllegalArgumentException for any other id
     */
    public static Icon fromCode(int code) {
      for (Icon icon : values()) {
        if (icon.code == code) {
          return icon;
        }
      }
      throw new IllegalArgumentException("no icon of this API has id " + code);
    }
  }

  /** The task dialog's options, by their {@code TDF_} flags. */
  public enum TaskOption {
    /** 0x8, {@code TDF_ALLOW_DIALOG_CANCELLATION}: Escape and the close box end the dialog. */
    ALLOW_CANCELLATION(0x8),
    /** 0x10, {@code TDF_USE_COMMAND_LINKS}: the caller's buttons are command links. */
    COMMAND_LINKS(0x10),
    /** 0x20, {@code TDF_USE_COMMAND_LINKS_NO_ICON}: command links without their arrow. */
    COMMAND_LINKS_NO_ICON(0x20),
    /** 0x2000, {@code TDF_RTL_LAYOUT}: laid out right to left. */
    RIGHT_TO_LEFT(0x2000),
    /** 0x8000, {@code TDF_CAN_BE_MINIMIZED}: the dialog may be minimised. */
    CAN_BE_MINIMIZED(0x8000),
    /** 0x1000000, {@code TDF_SIZE_TO_CONTENT}: as wide as its content needs. */
    SIZE_TO_CONTENT(0x1000000);

    private final int code;

    TaskOption(int code) {
      this.code = code;
    }

    /**
     * Tells the option's flag.
     *
     * @return its {@code TDF_} bit
     */
    public int code() {
      return code;
    }

    /**
     * Finds the option of a flag.
     *
     * @param code one {@code TDF_} bit of this enum
     * @return its option
     * @throws IllegalArgumentException for any other value
     */
    public static TaskOption fromCode(int code) {
      for (TaskOption option : values()) {
        if (option.code == code) {
          return option;
        }
      }
      throw new IllegalArgumentException(
          "no task dialog option of this API has flag 0x" + Integer.toHexString(code));
    }
  }

  /** The file dialog's options, by their {@code FOS_} flags. */
  public enum FileOption {
    /** 0x2, {@code FOS_OVERWRITEPROMPT}: the save dialog asks before replacing a file. */
    OVERWRITE_PROMPT(0x2),
    /** 0x4, {@code FOS_STRICTFILETYPES}: a saved name takes the chosen filter's extension. */
    STRICT_FILE_TYPES(0x4),
    /** 0x8, {@code FOS_NOCHANGEDIR}: the process's current folder stays. */
    NO_CHANGE_DIR(0x8),
    /** 0x20, {@code FOS_PICKFOLDERS}: folders are chosen, not files. */
    PICK_FOLDERS(0x20),
    /** 0x40, {@code FOS_FORCEFILESYSTEM}: only items with a file-system path. */
    FORCE_FILE_SYSTEM(0x40),
    /** 0x200, {@code FOS_ALLOWMULTISELECT}: several items in the open dialog. */
    ALLOW_MULTI_SELECT(0x200),
    /** 0x800, {@code FOS_PATHMUSTEXIST}: the chosen item's folder must exist. */
    PATH_MUST_EXIST(0x800),
    /** 0x1000, {@code FOS_FILEMUSTEXIST}: the chosen file must exist. */
    FILE_MUST_EXIST(0x1000),
    /** 0x2000, {@code FOS_CREATEPROMPT}: the open dialog asks before a new file is named. */
    CREATE_PROMPT(0x2000),
    /** 0x10000000, {@code FOS_FORCESHOWHIDDEN}: hidden and system items are shown. */
    FORCE_SHOW_HIDDEN(0x10000000);

    private final int code;

    FileOption(int code) {
      this.code = code;
    }

    /**
     * Tells the option's flag.
     *
     * @return its {@code FOS_} bit
     */
    public int code() {
      return code;
    }

    /**
     * Finds the option of a flag.
     *
     * @param code one {@code FOS_} bit of this enum
     * @return its option
     * @throws IllegalArgumentException for any other value
     */
    public static FileOption fromCode(int code) {
      for (FileOption option : values()) {
        if (option.code == code) {
          return option;
        }
      }
      throw new IllegalArgumentException(
          "no file dialog option of this API has flag 0x" + Integer.toHexString(code));
    }
  }

  /** What the directory object picker offers. */
  public enum PickerOption {
    /** Several objects may be chosen. */
    MULTIPLE,
    /** Groups are offered (built-in, domain local, global and universal). */
    GROUPS,
    /** Users are offered. */
    USERS,
    /** Well-known security principals are offered (SYSTEM, LOCAL SERVICE, ...). */
    WELL_KNOWN,
    /** The local computer only; without it also the domains it can reach. */
    LOCAL_ONLY
  }

  private static int flags(Set<? extends Enum<?>> options) {
    int bits = 0;
    for (Enum<?> option : options) {
      bits |=
          option instanceof TaskOption ? ((TaskOption) option).code : ((FileOption) option).code;
    }
    return bits;
  }

  /** A task dialog to show: each part named, none of them needed but its title. */
  public static final class TaskDialog {
    private final String title;
    private String instruction;
    private String content;
    private Icon icon = Icon.NONE;
    private String[] buttons = new String[0];
    private int defaultButton = -1;
    private String verification;
    private EnumSet<TaskOption> options = EnumSet.noneOf(TaskOption.class);
    private int width;
    private long owner;
    private int timeoutMs;

    private TaskDialog(String title) {
      this.title = title;
    }

    /**
     * Begins a task dialog.
     *
     * @param title its window title
     * @return the dialog, with the system's OK button until {@link #buttons} names others
     */
    public static TaskDialog titled(String title) {
      return new TaskDialog(Calls.notNull(title, "the title"));
    }

    /**
     * Sets the main instruction, the dialog's large first line.
     *
     * @param text the instruction
     * @return this dialog
     */
    public TaskDialog instruction(String text) {
      instruction = Calls.notNull(text, "the instruction");
      return this;
    }

    /**
     * Sets the content text below the instruction.
     *
     * @param text the content
     * @return this dialog
     */
    public TaskDialog content(String text) {
      content = Calls.notNull(text, "the content");
      return this;
    }

    /**
     * Sets the system icon.
     *
     * @param shown the icon
     * @return this dialog
     */
    public TaskDialog icon(Icon shown) {
      icon = Calls.notNull(shown, "the icon");
      return this;
    }

    /**
     * Sets the caller's buttons, in display order; {@link Outcome#button()} gives the index of
     * the one pressed.
     *
     * @param texts the buttons' texts
     * @return this dialog
     */
    public TaskDialog buttons(String... texts) {
      String[] copy = Calls.notNull(texts, "the buttons").clone();
      for (String text : copy) {
        Calls.notNull(text, "a button's text");
      }
      buttons = copy;
      return this;
    }

    /**
     * Sets the default button.
     *
     * @param index its index among {@link #buttons}
     * @return this dialog
     */
    public TaskDialog defaultButton(int index) {
      defaultButton = (int) Calls.notNegative(index, "the default button");
      return this;
    }

    /**
     * Adds the verification check box ("Do not ask again").
     *
     * @param text its text
     * @return this dialog
     */
    public TaskDialog verification(String text) {
      verification = Calls.notNull(text, "the verification text");
      return this;
    }

    /**
     * Sets the options.
     *
     * @param set the options
     * @return this dialog
     */
    public TaskDialog options(Set<TaskOption> set) {
      options = EnumSet.noneOf(TaskOption.class);
      options.addAll(Calls.notNull(set, "the options"));
      return this;
    }

    /**
     * Sets the dialog's width.
     *
     * @param dialogUnits the width in dialog units; 0 lets the system choose
     * @return this dialog
     */
    public TaskDialog width(int dialogUnits) {
      width = (int) Calls.notNegative(dialogUnits, "the width");
      return this;
    }

    /**
     * Sets the owner window, which the dialog is shown over and kept above.
     *
     * @param window the owner's native handle ({@link Dialogs#windowHandle}); 0 for none
     * @return this dialog
     */
    public TaskDialog owner(long window) {
      owner = window;
      return this;
    }

    /**
     * Closes the dialog by itself after a time, as if it were cancelled ({@link
     * Outcome#timedOut()}).
     *
     * @param timeout the time; 0 for no limit
     * @param unit its unit
     * @return this dialog
     */
    public TaskDialog timeout(long timeout, TimeUnit unit) {
      long ms = Calls.notNull(unit, "the unit").toMillis(Calls.notNegative(timeout, "the timeout"));
      if (timeout > 0 && ms == 0) {
        ms = 1;
      }
      timeoutMs = (int) Math.min(ms, Integer.MAX_VALUE);
      return this;
    }

    @Override
    public String toString() {
      return "the task dialog " + Calls.quoted(title);
    }

    /** How a task dialog ended. */
    public static final class Outcome {
      private final int button;
      private final boolean verificationChecked;
      private final boolean timedOut;

      /**
       * Holds how a dialog ended.
       *
       * @param button the pressed button's index; -1 for none
       * @param verificationChecked the check box's state
       * @param timedOut true when the time ran out
       */
      Outcome(int button, boolean verificationChecked, boolean timedOut) {
        this.button = button;
        this.verificationChecked = verificationChecked;
        this.timedOut = timedOut;
      }

      /**
       * Tells which of the caller's buttons was pressed.
       *
       * @return its index among {@link TaskDialog#buttons}; -1 when the dialog ended otherwise
       *     (the system's button, Escape, the close box, its timeout)
       */
      public int button() {
        return button;
      }

      /**
       * Tells whether the dialog closed itself at its timeout.
       *
       * @return true when its time ran out
       */
      public boolean timedOut() {
        return timedOut;
      }

      /**
       * Tells whether the verification check box was ticked.
       *
       * @return its state when the dialog ended
       */
      public boolean verificationChecked() {
        return verificationChecked;
      }

      @Override
      public String toString() {
        return (timedOut ? "timed out" : button < 0 ? "no button" : "button " + button)
            + (verificationChecked ? ", verification ticked" : "");
      }
    }
  }

  /** A file dialog to show, to open or to save. */
  public static final class FileDialog {
    private final boolean save;
    private String title;
    private String okLabel;
    private File folder;
    private String fileName;
    private EnumSet<FileOption> set = EnumSet.noneOf(FileOption.class);
    private EnumSet<FileOption> cleared = EnumSet.noneOf(FileOption.class);
    private String defaultExtension;
    private final List<String> filterNames = new ArrayList<String>();
    private final List<String> filterPatterns = new ArrayList<String>();
    private int selectedFilter = -1;
    private final List<String> checkBoxes = new ArrayList<String>();
    private final List<Boolean> checked = new ArrayList<Boolean>();
    private long owner;

    private FileDialog(boolean save) {
      this.save = save;
    }

    /**
     * Begins the open dialog.
     *
     * @return the dialog
     */
    public static FileDialog toOpen() {
      return new FileDialog(false);
    }

    /**
     * Begins the save dialog.
     *
     * @return the dialog
     */
    public static FileDialog toSave() {
      return new FileDialog(true);
    }

    /**
     * Sets the title.
     *
     * @param text the title
     * @return this dialog
     */
    public FileDialog title(String text) {
      title = Calls.notNull(text, "the title");
      return this;
    }

    /**
     * Sets the label of the OK button.
     *
     * @param text the label
     * @return this dialog
     */
    public FileDialog okLabel(String text) {
      okLabel = Calls.notNull(text, "the label");
      return this;
    }

    /**
     * Sets the folder the dialog opens in.
     *
     * @param start the folder
     * @return this dialog
     */
    public FileDialog folder(File start) {
      Calls.path(start, "the folder");
      folder = start;
      return this;
    }

    /**
     * Proposes a file name.
     *
     * @param name the name
     * @return this dialog
     */
    public FileDialog fileName(String name) {
      fileName = Calls.name(name, "the file name");
      return this;
    }

    /**
     * Sets options beside those the dialog has by itself.
     *
     * @param options the options to set
     * @return this dialog
     */
    public FileDialog options(Set<FileOption> options) {
      set = EnumSet.noneOf(FileOption.class);
      set.addAll(Calls.notNull(options, "the options"));
      return this;
    }

    /**
     * Clears options the dialog has by itself; an option both set and cleared is cleared.
     *
     * @param options the options to clear
     * @return this dialog
     */
    public FileDialog withoutOptions(Set<FileOption> options) {
      cleared = EnumSet.noneOf(FileOption.class);
      cleared.addAll(Calls.notNull(options, "the options"));
      return this;
    }

    /**
     * Sets the extension added to a name typed without one.
     *
     * @param extension the extension, without its dot ({@code txt})
     * @return this dialog
     */
    public FileDialog defaultExtension(String extension) {
      defaultExtension = Calls.nonEmptyName(extension, "the extension");
      return this;
    }

    /**
     * Adds a file type filter, after those added before.
     *
     * @param name its display name ({@code Text files})
     * @param patterns its patterns ({@code *.txt}, {@code *.log}), at least one
     * @return this dialog
     */
    public FileDialog filter(String name, String... patterns) {
      Calls.notNull(name, "the filter's name");
      if (Calls.notNull(patterns, "the patterns").length == 0) {
        throw new IllegalArgumentException("a filter has a pattern: " + name);
      }
      StringBuilder joined = new StringBuilder();
      for (String pattern : patterns) {
        Calls.nonEmptyName(pattern, "a pattern");
        joined.append(joined.length() == 0 ? "" : ";").append(pattern);
      }
      filterNames.add(name);
      filterPatterns.add(joined.toString());
      return this;
    }

    /**
     * Chooses the filter at start.
     *
     * @param index its index among the filters added
     * @return this dialog
     */
    public FileDialog selectedFilter(int index) {
      selectedFilter = (int) Calls.notNegative(index, "the filter's index");
      return this;
    }

    /**
     * Adds a check box, after those added before; {@link Result#isChecked} reads it back.
     *
     * @param label its label
     * @param initiallyChecked its state at start
     * @return this dialog
     */
    public FileDialog checkBox(String label, boolean initiallyChecked) {
      checkBoxes.add(Calls.notNull(label, "the label"));
      checked.add(initiallyChecked);
      return this;
    }

    /**
     * Sets the owner window.
     *
     * @param window the owner's native handle ({@link Dialogs#windowHandle}); 0 for none
     * @return this dialog
     */
    public FileDialog owner(long window) {
      owner = window;
      return this;
    }

    @Override
    public String toString() {
      return "the "
          + (save ? "save" : "open")
          + " dialog"
          + (title == null ? "" : " " + Calls.quoted(title));
    }

    /** What the user chose, or that the dialog was cancelled. */
    public static final class Result {
      private final List<File> files;
      private final boolean[] checkBoxes;

      /**
       * Holds what the user chose.
       *
       * @param files the chosen items; null when the user cancelled
       * @param checkBoxes the check boxes' states
       */
      Result(List<File> files, boolean[] checkBoxes) {
        this.files = files;
        this.checkBoxes = checkBoxes;
      }

      /**
       * Tells whether the user cancelled.
       *
       * @return true when nothing was chosen
       */
      public boolean cancelled() {
        return files == null;
      }

      /**
       * Gives the chosen files or folders, those with a file-system path.
       *
       * @return them in the dialog's order (one for the save dialog); empty when cancelled
       */
      public List<File> files() {
        return files == null ? Collections.<File>emptyList() : files;
      }

      /**
       * Tells a check box's state when the user confirmed.
       *
       * @param index its index among the check boxes added
       * @return its state; its initial state when cancelled
       */
      public boolean isChecked(int index) {
        return checkBoxes[index];
      }
    }
  }

  /** A directory object the picker gave: any part the picker did not give is null. */
  public static final class DirectoryObject {
    private final String name;
    private final String path;
    private final String objectClass;
    private final String userPrincipalName;
    private final String sid;

    /**
     * Holds what the picker gave of one object.
     *
     * @param result the native's result
     */
    DirectoryObject(ObjectPicker.Result result) {
      name = result.name;
      path = result.adsPath;
      objectClass = result.className;
      userPrincipalName = result.upn;
      sid = result.sid;
    }

    /**
     * Tells the object's name.
     *
     * @return the name, or null
     */
    public String name() {
      return name;
    }

    /**
     * Tells the object's directory path.
     *
     * @return {@code WinNT://...} or {@code LDAP://...}, or null
     */
    public String path() {
      return path;
    }

    /**
     * Tells the object's class.
     *
     * @return {@code user}, {@code group}, ..., or null
     */
    public String objectClass() {
      return objectClass;
    }

    /**
     * Tells the user principal name.
     *
     * @return {@code user@domain}, or null
     */
    public String userPrincipalName() {
      return userPrincipalName;
    }

    /**
     * Tells the object's SID.
     *
     * @return the SID text, or null when it could not be read
     */
    public String sid() {
      return sid;
    }

    @Override
    public String toString() {
      return name + " (" + objectClass + ", " + sid + ")";
    }
  }

  /**
   * Shows a task dialog.
   *
   * @param dialog the dialog
   * @return how it ended
   * @throws WindowsException when it could not be shown: the code says why (the common
   *     controls' task dialog not found, a text that could not be copied, ...)
   */
  public static TaskDialog.Outcome show(TaskDialog dialog) {
    Calls.notNull(dialog, "the dialog");
    Velonar.ensureLoaded();
    Calls.recorded("NativeCalls.showTaskDialog0");
    int result =
        NativeCalls.showTaskDialog0(
            dialog.owner,
            dialog.title,
            dialog.instruction,
            dialog.content,
            flags(dialog.options),
            dialog.icon.code,
            dialog.width,
            dialog.verification,
            dialog.buttons,
            dialog.defaultButton,
            dialog.timeoutMs);
    int code = Calls.recorded("NativeCalls.showTaskDialog0");
    int pressed = Math.abs(result);
    boolean timedOut = pressed == 1000 && code == 1460;
    if (result == 0 || (pressed == 1000 && code != 0 && !timedOut)) {
      throw new WindowsException(code, "show", dialog.toString());
    }
    return new TaskDialog.Outcome(
        timedOut || pressed > dialog.buttons.length ? -1 : pressed - 1, result < 0, timedOut);
  }

  /**
   * Shows a file dialog, in a COM apartment of the calling thread's that it opens for the call.
   *
   * @param dialog the dialog
   * @return the chosen items, or that the user cancelled
   * @throws WindowsException when it could not be shown: the code says why
   */
  public static FileDialog.Result show(FileDialog dialog) {
    Calls.notNull(dialog, "the dialog");
    boolean[] states = new boolean[dialog.checked.size()];
    for (int i = 0; i < states.length; i++) {
      states[i] = dialog.checked.get(i);
    }
    Velonar.ensureLoaded();
    Bridge.shellLinkInitialize0();
    String[] paths;
    int code;
    try {
      Calls.recorded("VistaFileChooser.displayDialog0");
      paths =
          Bridge.displayDialog0(
              dialog.owner,
              dialog.title,
              dialog.okLabel,
              dialog.folder == null ? null : dialog.folder.getAbsolutePath(),
              dialog.fileName,
              flags(dialog.set),
              flags(dialog.cleared),
              dialog.save,
              dialog.defaultExtension,
              dialog.filterNames.isEmpty() ? null : dialog.filterNames.toArray(new String[0]),
              dialog.filterPatterns.toArray(new String[0]),
              dialog.selectedFilter,
              dialog.checkBoxes.isEmpty() ? null : dialog.checkBoxes.toArray(new String[0]),
              states);
      code = paths == null ? Calls.recorded("VistaFileChooser.displayDialog0") : 0;
    } finally {
      Bridge.uninitialize();
    }
    if (paths == null) {
      if (isCancel(code)) {
        return new FileDialog.Result(null, states);
      }
      throw new WindowsException(code, "show", dialog.toString());
    }
    List<File> files = new ArrayList<File>(paths.length);
    for (String path : paths) {
      if (path != null) {
        files.add(new File(path));
      }
    }
    return new FileDialog.Result(Collections.unmodifiableList(files), states);
  }

  /**
   * Shows the directory object picker, over the process's last visible window (or its
   * console window), in a COM apartment of its own; not on a thread of the multi-threaded
   * apartment. One picker at a time per process.
   *
   * @param options what it offers; {@link PickerOption#USERS} or {@link PickerOption#GROUPS}
   *     at least
   * @return the chosen objects in the picker's order; empty when the user cancelled
   * @throws IllegalArgumentException when neither users nor groups are offered
   * @throws WindowsException when it could not be shown: the code says why
   */
  public static List<DirectoryObject> pickDirectoryObjects(Set<PickerOption> options) {
    EnumSet<PickerOption> set = EnumSet.noneOf(PickerOption.class);
    set.addAll(Calls.notNull(options, "the options"));
    if (!set.contains(PickerOption.USERS) && !set.contains(PickerOption.GROUPS)) {
      throw new IllegalArgumentException("the picker offers users, groups or both: " + set);
    }
    Velonar.ensureLoaded();
    Calls.recorded("ObjectPicker.show0");
    ObjectPicker.Result[] results =
        Bridge.objectPickerShow0(
            set.contains(PickerOption.MULTIPLE),
            set.contains(PickerOption.GROUPS),
            set.contains(PickerOption.USERS),
            set.contains(PickerOption.WELL_KNOWN),
            set.contains(PickerOption.LOCAL_ONLY));
    if (results == null) {
      int code = Calls.recorded("ObjectPicker.show0");
      if (isCancel(code)) {
        return Collections.emptyList();
      }
      throw new WindowsException(code, "show the directory object picker", null);
    }
    List<DirectoryObject> objects = new ArrayList<DirectoryObject>(results.length);
    for (ObjectPicker.Result result : results) {
      objects.add(new DirectoryObject(result));
    }
    return Collections.unmodifiableList(objects);
  }

  /**
   * Gives the native handle of a Java window, to own a dialog: calls the window's method that
   * returns it. The first call's method is kept for the process.
   *
   * @param handleMethod an instance method without arguments that returns the handle as a
   *     {@code long} (for AWT and Swing, {@code getHWnd()} of the window's peer)
   * @param window the object to call it on
   * @return the handle the method returned; 0 when the window is not of the method's class
   */
  public static long windowHandle(Method handleMethod, Object window) {
    Calls.notNull(handleMethod, "the handle method");
    Calls.notNull(window, "the window");
    Velonar.ensureLoaded();
    return Bridge.getHwnd0(handleMethod, window);
  }

  // The user cancelled: the one null that is no failure.
  private static boolean isCancel(int code) {
    return code == 0 || code == 1223 || code == 0x800704C7;
  }
}
