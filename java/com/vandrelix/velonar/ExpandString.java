package com.vandrelix.velonar;

import java.util.Map;

/**
 * A {@code REG_EXPAND_SZ} text, kept unexpanded: its references to environment variables (names
 * between percent signs, {@code %ProgramFiles%\Example}) are expanded by whoever reads the
 * value, not by the registry. {@link Registry.Key#getExpandString} gives one, {@link
 * Registry.Key#setExpandString} writes one.
 */
public final class ExpandString {
  private final String text;

  private ExpandString(String text) {
    this.text = text;
  }

  /**
   * Holds an unexpanded text.
   *
   * @param text the text, its references unexpanded
   * @return the value
   * @throws NullPointerException when the text is null
   */
  public static ExpandString of(String text) {
    return new ExpandString(Calls.notNull(text, "text"));
  }

  /**
   * Tells the text.
   *
   * @return the text with its references unexpanded
   */
  public String text() {
    return text;
  }

  /**
   * Expands the text's references as Windows does: each {@code %NAME%} whose name the
   * environment holds (names compared without regard to case) becomes its value; any other
   * stays as it is, percent signs included.
   *
   * @param environment the variables, such as {@link System#getenv()} or {@link
   *     Machine#environment()}
   * @return the expanded text
   */
  public String expand(Map<String, String> environment) {
    Calls.notNull(environment, "environment");
    StringBuilder out = new StringBuilder(text.length());
    int i = 0;
    while (i < text.length()) {
      int open = text.indexOf('%', i);
      int close = open < 0 ? -1 : text.indexOf('%', open + 1);
      if (close < 0) {
        out.append(text, i, text.length());
        break;
      }
      String value = lookUp(environment, text.substring(open + 1, close));
      if (value == null) {
        out.append(text, i, close + 1);
      } else {
        out.append(text, i, open).append(value);
      }
      i = close + 1;
    }
    return out.toString();
  }

  private static String lookUp(Map<String, String> environment, String name) {
    if (name.isEmpty()) {
      return null;
    }
    String value = environment.get(name);
    if (value != null) {
      return value;
    }
    for (Map.Entry<String, String> e : environment.entrySet()) {
      if (e.getKey().equalsIgnoreCase(name)) {
        return e.getValue();
      }
    }
    return null;
  }

  @Override
  public boolean equals(Object other) {
    return other instanceof ExpandString && ((ExpandString) other).text.equals(text);
  }

  @Override
  public int hashCode() {
    return text.hashCode();
  }

  /**
   * Gives the text, unexpanded.
   *
   * @return the text
   */
  @Override
  public String toString() {
    return text;
  }
}
