package com.vandrelix.api.windows;

/** Registry value types that need more than a plain Java value. */
public final class WinRegistry {
  private WinRegistry() {}

  /** A REG_EXPAND_SZ text, kept unexpanded. */
  public static final class ExpandString {
    public final String value;

    public ExpandString(String value) {
      this.value = value;
    }
  }
}
