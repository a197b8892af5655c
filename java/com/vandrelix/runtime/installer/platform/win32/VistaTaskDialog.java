package com.vandrelix.runtime.installer.platform.win32;

/**
 * The Windows task dialog: a title, a system icon, a main instruction, a content text, the
 * caller's buttons and an optional verification check box, modal over an owner window.
 *
 * <p>It needs the common controls 6 in the process, which the launcher's manifest brings; the
 * manifest of a 64-bit launcher must name them for its own architecture ({@code amd64}, or
 * {@code *}), since the x86 assembly cannot load into a 64-bit process. Without them no dialog
 * is shown.
 */
public final class VistaTaskDialog {
  private VistaTaskDialog() {}

  /**
   * Shows a task dialog and tells which of the caller's buttons was pressed and whether the
   * check box was ticked.
   *
   * <p>Blocks while the dialog is shown, on the calling thread, which runs the dialog's message
   * loop; no COM apartment is needed. With an owner, the dialog is placed relative to it (unless
   * the owner is minimised) and kept just above it in the Z order about five times a second,
   * taking the focus during its first second only. Every text is copied before anything is
   * shown: when a copy fails, no dialog is shown. {@code TaskDialogIndirect} is looked up in the
   * common controls the process has loaded, on every call until found.
   *
   * @param owner the owner window ({@link WinGuiHelper#getHwnd0}); 0 for none. The 32-bit
   *     library takes its low half, the 64-bit library the whole {@code long}
   * @param title the window title; null for the system's
   * @param instruction the main instruction; null for none
   * @param content the content text; null for none
   * @param flags {@code TDF_} flags added to those the native sets itself ({@code
   *     TDF_USE_HICON_MAIN}, {@code TDF_CALLBACK_TIMER}, and {@code
   *     TDF_POSITION_RELATIVE_TO_WINDOW} with an owner), such as {@code TDF_ALLOW_DIALOG_CANCELLATION}
   *     (0x8) or {@code TDF_USE_COMMAND_LINKS} (0x10)
   * @param icon the id of a system icon ({@code IDI_WARNING} 32515, {@code IDI_ERROR} 32513,
   *     {@code IDI_INFORMATION} 32516, {@code IDI_QUESTION} 32514); only its low 16 bits are
   *     used; one that does not load shows no icon
   * @param width the dialog's width in dialog units; 0 lets the system choose
   * @param verification the text of the verification check box; null for none
   * @param buttons the texts of the caller's buttons, in display order (a null element shows an
   *     empty text); null or empty for none, when the system shows its OK button
   * @param defaultButton the default button's index in {@code buttons}, counted from 0; one that
   *     names no button leaves the choice to the system
   * @return the pressed button's index plus 1 (1 for the first); 1000 when the dialog ended
   *     otherwise (a system button, Escape or the close box where the flags allow them) or could
   *     not be shown; either negated when the check box was ticked; 0 when the process has no
   *     task dialog (the common controls 6 not loaded) or a copy failed, nothing shown
   */
  static native int show0(
      long owner,
      String title,
      String instruction,
      String content,
      int flags,
      int icon,
      int width,
      String verification,
      String[] buttons,
      int defaultButton);
}
