package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import velonar.javatest.Library;

/** What the public API's cases share: names of their own, folders, the failure they expect. */
final class ApiFixtures {
  private ApiFixtures() {}

  /** A call that may throw. */
  interface Call {
    void run() throws Exception;
  }

  /** Expects a list of texts, element by element (not every class library's lists compare so). */
  static void expectTexts(java.util.List<String> expected, java.util.List<String> actual, String what) {
    expectEqual(expected.toArray(), actual.toArray(), what);
  }

  /** A key path of its own below HKEY_CURRENT_USER\Software, not yet there. */
  static String newKey(String purpose) {
    return "Software\\velonar-java\\" + Library.uniqueName(purpose);
  }

  /** A new folder of its own below the temporary folder. */
  static File newFolder(String purpose) {
    File folder = new File(System.getProperty("java.io.tmpdir"), Library.uniqueName(purpose));
    if (!folder.mkdirs()) throw new IllegalStateException("cannot make " + folder);
    return folder;
  }

  /** Deletes a folder with everything in it. */
  static void delete(File f) {
    File[] children = f.listFiles();
    if (children != null) for (File c : children) delete(c);
    f.delete();
  }

  static void copy(File from, File to) throws IOException {
    FileInputStream in = new FileInputStream(from);
    try {
      FileOutputStream out = new FileOutputStream(to);
      try {
        byte[] buffer = new byte[65536];
        for (int n; (n = in.read(buffer)) > 0; ) out.write(buffer, 0, n);
      } finally {
        out.close();
      }
    } finally {
      in.close();
    }
  }

  /**
   * Runs a call that must fail with a WindowsException of the code (one of the codes, when
   * Windows and Wine differ) and its name: the message holds the code's text, the system's text
   * for it, the operation and the object. Gives the failure, or null when there was none.
   */
  static WindowsException expectFailure(String what, Call call, int... codes) {
    try {
      call.run();
      expect(false, what + ": no WindowsException, " + WindowsException.describe(codes[0]) + " expected");
      return null;
    } catch (WindowsException e) {
      boolean known = false;
      for (int code : codes) known |= code == e.getErrorCode();
      expect(known, what + ": the code " + WindowsException.describe(e.getErrorCode()) + " (" + e.getMessage() + ")");
      String name = WindowsException.nameOf(e.getErrorCode());
      expect(name != null, what + ": the code has its name");
      expectEqual(name, e.getErrorName(), what + ": getErrorName");
      expect(e.getMessage().contains(WindowsException.describe(e.getErrorCode())),
          what + ": the message names the code: " + e.getMessage());
      expect(e.getOperation() != null && e.getMessage().startsWith(e.getOperation()),
          what + ": the operation begins the message");
      // The system has no text for some codes (the NERR_ ones among them under Wine).
      String text = e.getSystemMessage();
      expectEqual(WindowsException.messageOf(e.getErrorCode()), text, what + ": the system's text");
      expect(text == null || e.getMessage().endsWith(": " + text),
          what + ": the system's text ends the message: " + e.getMessage());
      expect(text != null || e.getErrorCode() >= 2100,
          what + ": only a network status may have no system text: " + e.getMessage());
      return e;
    } catch (Exception e) {
      expect(false, what + ": " + e + ", not a WindowsException");
      return null;
    }
  }
}
