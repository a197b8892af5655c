package com.vandrelix.api.windows;

/** Registry value types that need more than a plain Java value. */
public final class WinRegistry {
  private WinRegistry() {}

  /**
   * A {@code REG_EXPAND_SZ} text, kept unexpanded: its environment-variable references (names
   * between percent signs) are expanded by whoever reads the value, not by the registry.
   */
  public static final class ExpandString {
    /** The text, with its references unexpanded. */
    public final String value;

    /**
     * Holds an unexpanded text; made by the native that reads a {@code REG_EXPAND_SZ} value.
     *
     * @param value the text
     */
    public ExpandString(String value) {
      this.value = value;
    }
  }
}
