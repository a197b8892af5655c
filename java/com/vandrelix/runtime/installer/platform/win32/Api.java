package com.vandrelix.runtime.installer.platform.win32;

/** What the public methods share: argument checks and the reading of error texts. */
final class Api {
  private Api() {}

  /**
   * Refuses a missing code before a native is called.
   *
   * @param <T> the argument's type
   * @param value the argument
   * @param name its name, for the message
   * @return the argument
   * @throws NullPointerException when it is null
   */
  static <T> T notNull(T value, String name) {
    if (value == null) {
      throw new NullPointerException(name + " is null");
    }
    return value;
  }

  /**
   * Tells whether a text result is an error: one that begins with a blank.
   *
   * @param result the native's result
   * @return true for an error text
   */
  static boolean isErrorText(String result) {
    return result != null && result.startsWith(" ");
  }

  /**
   * Reads the code at the end of an error text ({@code " 1060"}, {@code " could not get token
   * 1326"}).
   *
   * @param text an error text
   * @return the code; -1 when the text ends in none
   */
  static int trailingCode(String text) {
    int start = text.length();
    while (start > 0 && Character.isDigit(text.charAt(start - 1))) {
      start--;
    }
    if (start == text.length() || text.length() - start > 9) {
      return -1;
    }
    if (start > 0 && text.charAt(start - 1) == '-') {
      start--;
    }
    return Integer.parseInt(text.substring(start));
  }

  /**
   * Quotes a text argument for a failure's message.
   *
   * @param text the argument
   * @return it between double quotes, or {@code null}
   */
  static String quoted(String text) {
    return text == null ? "null" : "\"" + text + "\"";
  }
}
