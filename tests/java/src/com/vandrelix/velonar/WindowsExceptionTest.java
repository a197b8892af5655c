package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;

/** The system's texts for codes, and a failure of a real call carrying all it should. */
final class WindowsExceptionTest {
  private WindowsExceptionTest() {}

  static void testTheSystemsTextForAnyCode() {
    int[] codes = {2, 5, 1060, 1223, 2221};
    for (int code : codes) {
      String text = WindowsException.messageOf(code);
      expect(text != null && !text.isEmpty() && !text.endsWith("\n") && !text.endsWith(" "),
          WindowsException.describe(code) + ": " + text);
    }
    expect(!WindowsException.messageOf(2).equals(WindowsException.messageOf(5)), "a text per code");
    expectEqual(WindowsException.messageOf(5), WindowsException.messageOf(0x80070005),
        "an HRESULT of the Win32 facility reads as its code");
    expect(WindowsException.messageOf(WindowsException.SCM_NOT_AVAILABLE).contains("service control manager"),
        "the library's own codes have theirs");
    expectEqual(null, WindowsException.messageOf(0x1234567), "a code the system has no text for");
  }

  static void testAFailureOfARealCallCarriesItsCodeNameTextAndObject() {
    Registry.Key key = Registry.currentUser(ApiFixtures.newKey("api-missing"));
    try {
      key.getString("InstallDir");
      expect(false, "a value of a key that is not there");
    } catch (WindowsException e) {
      expectEqual(2, e.getErrorCode(), "its code");
      expectEqual("ERROR_FILE_NOT_FOUND", e.getErrorName(), "its name");
      expectEqual(WindowsException.messageOf(2), e.getSystemMessage(), "the system's text");
      expectEqual(key.toString(), e.getObject(), "the key");
      expect(e.getOperation().contains("\"InstallDir\""), "the value, in the operation: " + e.getOperation());
      expectEqual(e.getOperation() + " " + e.getObject() + ": 2 ERROR_FILE_NOT_FOUND: " + e.getSystemMessage(),
          e.getMessage(), "the message");
      expect(e instanceof RuntimeException, "unchecked");
    }
  }
}
