package com.vandrelix.velonar;

/**
 * What the public classes share: the refusal of arguments before any native is called, and the
 * failure of a native, with the code it recorded.
 */
final class Calls {
  private Calls() {}

  /**
   * Refuses a missing argument.
   *
   * @param <T> its type
   * @param value the argument
   * @param what its name, for the message
   * @return the argument
   * @throws NullPointerException when it is null
   */
  static <T> T notNull(T value, String what) {
    if (value == null) {
      throw new NullPointerException(what + " is null");
    }
    return value;
  }

  /**
   * Refuses a text that names something when it is missing or holds U+0000, which Windows
   * would read as a shorter name (a key above the one meant, a parent folder).
   *
   * @param text the text
   * @param what its name, for the message
   * @return the text
   * @throws NullPointerException when it is null
   * @throws IllegalArgumentException when it holds U+0000
   */
  static String name(String text, String what) {
    return optionalName(notNull(text, what), what);
  }

  /**
   * Gives the full path of a file or folder to act on, refused when missing or when it holds
   * U+0000.
   *
   * @param file the file or folder; a relative one is taken from the current folder
   * @param what its name, for the message
   * @return its full path
   * @throws NullPointerException when it is null
   * @throws IllegalArgumentException when it holds U+0000
   */
  static String path(java.io.File file, String what) {
    return name(notNull(file, what).getAbsolutePath(), what);
  }

  /**
   * Refuses a text that may be missing when it holds U+0000.
   *
   * @param text the text, or null
   * @param what its name, for the message
   * @return the text
   * @throws IllegalArgumentException when it holds U+0000
   */
  static String optionalName(String text, String what) {
    if (text != null && text.indexOf('\u0000') >= 0) {
      throw new IllegalArgumentException(
          what + " holds U+0000, which Windows would read as the end of a shorter text");
    }
    return text;
  }

  /**
   * Refuses an empty text, or one that holds U+0000.
   *
   * @param text the text
   * @param what its name, for the message
   * @return the text
   * @throws NullPointerException when it is null
   * @throws IllegalArgumentException when it is empty or holds U+0000
   */
  static String nonEmptyName(String text, String what) {
    if (name(text, what).isEmpty()) {
      throw new IllegalArgumentException(what + " is empty");
    }
    return text;
  }

  /**
   * Refuses a negative count or time.
   *
   * @param value the value
   * @param what its name, for the message
   * @return the value
   * @throws IllegalArgumentException when it is negative
   */
  static long notNegative(long value, String what) {
    if (value < 0) {
      throw new IllegalArgumentException(what + " is negative: " + value);
    }
    return value;
  }

  /**
   * Quotes a name for a message.
   *
   * @param text the name
   * @return it between double quotes; {@code null} for null
   */
  static String quoted(String text) {
    return text == null ? "null" : "\"" + text + "\"";
  }

  /**
   * Makes the failure of a native from the code it recorded; called right after the native,
   * on its thread, before any other native.
   *
   * @param nativeName the native, {@code "Registry.getValue0"}
   * @param operation what was asked
   * @param object of what
   * @return the failure to throw
   */
  static WindowsException failed(String nativeName, String operation, String object) {
    return new WindowsException(NativeCalls.failureOf0(nativeName), operation, object);
  }

  /**
   * Reads and forgets the code a native recorded, where a result of the native may be an
   * answer or a failure: before such a call, so that an earlier failure's code cannot be
   * taken for its own; after it, to tell the two apart.
   *
   * @param nativeName the native
   * @return the code it recorded last on this thread; 0 when none
   */
  static int recorded(String nativeName) {
    return NativeCalls.failureOf0(nativeName);
  }
}
