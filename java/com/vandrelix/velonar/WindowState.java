package com.vandrelix.velonar;

/** How a program's window is shown when it starts, by its {@code SW_} code. */
public enum WindowState {
  /** 0, {@code SW_HIDE}: not shown. */
  HIDDEN(0),
  /** 1, {@code SW_SHOWNORMAL}: as it was last. */
  NORMAL(1),
  /** 3, {@code SW_SHOWMAXIMIZED}: maximised. */
  MAXIMIZED(3),
  /** 7, {@code SW_SHOWMINNOACTIVE}: minimised, without the focus. */
  MINIMIZED(7);

  private final int code;

  WindowState(int code) {
    this.code = code;
  }

  /**
   * Tells the {@code SW_} code.
   *
   * @return 0, 1, 3 or 7
   */
  public int code() {
    return code;
  }

  /**
   * Finds the way of a code.
   *
   * @param code 0, 1, 3 or 7
   * @return its way
   * @throws IllegalArgumentException for any other code
   */
  public static WindowState fromCode(int code) {
    for (WindowState window : values()) {
      if (window.code == code) {
        return window;
      }
    }
    throw new IllegalArgumentException("no window state has code " + code + " (0, 1, 3 or 7)");
  }
}
