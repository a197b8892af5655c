package com.vandrelix.runtime.installer.platform.win32;

/**
 * The Windows common item dialog, in its open and its save form, with filters, options and
 * added check boxes, modal over an owner window.
 *
 * <p>The dialog is a COM object of the calling thread's apartment: {@link #initialize0()} once
 * on the thread that shows dialogs, then {@link #displayDialog0} on that same thread.
 */
public final class VistaFileChooser {
  private VistaFileChooser() {}

  /**
   * Enters the calling thread into a single-threaded COM apartment ({@code CoInitialize}),
   * which stays open for the thread's life: every dialog of the thread needs it. Its outcome is
   * not reported (a thread already in an apartment keeps it).
   */
  static native void initialize0();

  /**
   * Shows the open or save dialog and returns the chosen paths.
   *
   * <p>Blocks while the dialog is shown; it needs the apartment of {@link #initialize0()} on
   * the calling thread. Every text is copied before anything is shown: when a copy fails, no
   * dialog is shown. The dialog starts afresh each time (what it remembered of earlier uses is
   * cleared). The check boxes are added with the ids 1, 2, ...; two or more are grouped under
   * the label {@code Options:}.
   *
   * @param owner the owner window ({@link WinGuiHelper#getHwnd0}); 0 for none. The 32-bit
   *     library takes its low half, the 64-bit library the whole {@code long}
   * @param title the dialog's title; null keeps the system's
   * @param okLabel the label of the OK button; null keeps the system's
   * @param folder the folder the dialog opens in, as a path; null, or one the shell cannot
   *     parse, lets the system choose
   * @param fileName the file name proposed; null proposes none
   * @param setOptions {@code FOS_} flags to set, such as {@code FOS_ALLOWMULTISELECT} (0x200),
   *     {@code FOS_PICKFOLDERS} (0x20) or {@code FOS_OVERWRITEPROMPT} (0x2); 0 sets none
   * @param clearOptions {@code FOS_} flags to clear; a flag named in both is cleared
   * @param save true for the save dialog, false for the open dialog
   * @param defaultExtension the extension added to a name typed without one (without the dot);
   *     null for none
   * @param filterNames the display names of the file type filters; null for no filters at all
   * @param filterPatterns the pattern of each filter at the same index, such as {@code
   *     *.txt;*.log}; only complete name and pattern pairs become filters
   * @param filterIndex the filter chosen at start, counted from 0; negative leaves the system's
   *     choice
   * @param checkBoxLabels the labels of check boxes to add; null for none
   * @param checkBoxStates the initial state of each check box, and after the user confirmed,
   *     its final state; a box without an element here starts unticked and is not read back
   * @return the full file-system path of each chosen item, in the dialog's order (one for the
   *     save dialog); an element is null for an item without a file-system path. Null when the
   *     user cancelled, the dialog could not be shown (no apartment on the thread, the shell's
   *     functions or the dialog not available), the folder or file name holds U+0000, or a copy
   *     failed; cancel and failure are not told apart
   */
  static native String[] displayDialog0(
      long owner,
      String title,
      String okLabel,
      String folder,
      String fileName,
      int setOptions,
      int clearOptions,
      boolean save,
      String defaultExtension,
      String[] filterNames,
      String[] filterPatterns,
      int filterIndex,
      String[] checkBoxLabels,
      boolean[] checkBoxStates);
}
