package com.vandrelix.runtime.installer.platform.win32;

import static com.vandrelix.runtime.installer.platform.win32.Fixtures.HKCU;
import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import com.vandrelix.api.windows.WinRegistry;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import velonar.javatest.Check;
import velonar.javatest.Windows;

/** Registry: values of every type through Java objects, long listings, failure values. */
final class RegistryTest {
  private RegistryTest() {}

  private static final int REG_SZ = 1;
  private static final int REG_EXPAND_SZ = 2;
  private static final int REG_BINARY = 3;
  private static final int REG_DWORD = 4;
  private static final int REG_MULTI_SZ = 7;
  private static final int REG_QWORD = 11;

  static void testEachTypeRoundTripsThroughItsJavaObject() {
    String key = Fixtures.newKey("types");
    try {
      Object[][] cases = {
        // type code, written, read back
        {1, "plain text", "plain text"},
        {1, "", ""},
        {1, "pairs \ud83d\ude00 and \u00e9\u4e2d", "pairs \ud83d\ude00 and \u00e9\u4e2d"},
        {1, "cut\u0000here", "cut"},
        {2, 0, 0},
        {2, -1, -1},
        {2, Integer.MIN_VALUE, Integer.MIN_VALUE},
        {3, new String[] {"one", "two words", "\u00fc"}, new String[] {"one", "two words", "\u00fc"}},
        {3, new String[0], new String[0]},
        {4, new byte[0], new byte[0]},
        {4, Fixtures.pattern(300000, 7), Fixtures.pattern(300000, 7)},
      };
      for (int i = 0; i < cases.length; ++i) {
        int code = (Integer) cases[i][0];
        String name = "value" + i;
        expect(Registry.setValue0(HKCU, key, name, cases[i][1], code, 0), "setValue0 of case " + i);
        expectEqual(cases[i][2], Registry.getValue0(HKCU, key, name, 0), "case " + i + " read back");
      }

      // The library makes the ExpandString itself, of the declared class.
      String text = "%SystemRoot%\\system32;%TEMP%";
      expect(Registry.setValue0(HKCU, key, "expand", text, 5, 0), "setValue0 of an ExpandString");
      Object read = Registry.getValue0(HKCU, key, "expand", 0);
      require(read instanceof WinRegistry.ExpandString, "REG_EXPAND_SZ reads as an ExpandString: "
          + (read == null ? "null" : read.getClass().getName()));
      expectEqual(text, ((WinRegistry.ExpandString) read).value, "the text stays unexpanded");
      expect(read.getClass() == WinRegistry.ExpandString.class, "of the class Java code knows");

      // Multi-strings holding empty strings, as Windows may store them.
      Object[][] multi = {
        {"a\u0000\u0000b\u0000\u0000", new String[] {"a", "", "b"}},
        {"\u0000", new String[0]},
        {"\u0000\u0000", new String[] {""}},
        {"\u0000x\u0000\u0000", new String[] {"", "x"}},
      };
      for (int i = 0; i < multi.length; ++i) {
        String name = "multi" + i;
        require(Windows.writeValue(key, name, REG_MULTI_SZ, Fixtures.utf16le((String) multi[i][0])),
            "the multi-string is written");
        expectEqual(multi[i][1], Registry.getValue0(HKCU, key, name, 0), "multi-string " + i);
      }
      // ... which setValue0 refuses to write.
      expect(!Registry.setValue0(HKCU, key, "refused", new String[] {"a", "", "b"}, 3, 0),
          "setValue0 refuses an empty element");
      expect(!Registry.setValue0(HKCU, key, "refused", new String[] {"a", null}, 3, 0),
          "setValue0 refuses a null element");

      // Data whose registry type has no Java object reads as null.
      require(Windows.writeValue(key, "qword", REG_QWORD, new byte[8]), "a REG_QWORD is written");
      expectEqual(null, Registry.getValue0(HKCU, key, "qword", 0), "REG_QWORD reads as null");
      require(Windows.writeValue(key, "short", REG_DWORD, new byte[] {5}), "a short DWORD");
      expectEqual(5, Registry.getValue0(HKCU, key, "short", 0), "a one-byte DWORD");
      require(Windows.writeValue(key, "odd", REG_SZ, new byte[] {'h', 0, 'i', 0, 'x'}), "odd text");
      expectEqual("hi", Registry.getValue0(HKCU, key, "odd", 0), "a last odd byte is ignored");
      require(Windows.writeValue(key, "bin", REG_BINARY, new byte[] {1, 2}), "binary");
      require(Windows.writeValue(key, "exp", REG_EXPAND_SZ, Fixtures.utf16le("x\u0000")), "exp");
      expectEqual("x", ((WinRegistry.ExpandString) Registry.getValue0(HKCU, key, "exp", 0)).value,
          "an expand string written by Windows");

      // The names of the values, the default value as the empty name.
      expect(Registry.setValue0(HKCU, key, null, "default", 1, 0), "the default value");
      String[] names = Registry.enumValues0(HKCU, key, 0);
      require(names != null, "enumValues0 lists the values");
      Set<String> listed = new HashSet<String>(Arrays.asList(names));
      expect(listed.contains("") && listed.contains("expand") && listed.contains("multi3"),
          "the listed names: " + Arrays.toString(names));
      expectEqual(names.length, listed.size(), "every name once");

      Registry.deleteValue0(HKCU, key, "expand", 0);
      expectEqual(null, Registry.getValue0(HKCU, key, "expand", 0), "deleteValue0");
    } finally {
      Registry.deleteKey0(HKCU, key, false, 0);
    }
    expect(!Registry.keyExists0(HKCU, key, 0), "deleteKey0 removed the tree");
  }

  private static String first(Set<String> names) {
    return names.isEmpty() ? "none" : Check.show(names.iterator().next());
  }

  static void testThousandsOfSubkeysAreListed() {
    String key = Fixtures.newKey("many");
    final int count = 3000;
    try {
      Set<String> made = new HashSet<String>();
      for (int i = 0; i < count; ++i) {
        String name = "sub" + i + (i % 7 == 0 ? " \u00e4\u00f6" : "");
        require(Registry.createKey0(HKCU, key + "\\" + name, 0), "createKey0 of " + name);
        made.add(name);
      }
      String[] listed = Registry.enumSubKeys0(HKCU, key, 0);
      require(listed != null, "enumSubKeys0 lists the subkeys");
      expectEqual(count, listed.length, "every subkey listed");
      Set<String> missing = new HashSet<String>(made);
      missing.removeAll(Arrays.asList(listed));
      Set<String> extra = new HashSet<String>(Arrays.asList(listed));
      extra.removeAll(made);
      expect(missing.isEmpty() && extra.isEmpty(),
          "the names: " + missing.size() + " not listed, such as " + first(missing) + "; "
              + extra.size() + " listed but not made, such as " + first(extra));
      expectEqual(0, Registry.enumValues0(HKCU, key, 0).length, "no values: an empty array");
      expectEqual(0, Registry.enumSubKeys0(HKCU, key + "\\sub1", 0).length, "no subkeys: empty");
    } finally {
      Registry.deleteKey0(HKCU, key, false, 0);
    }
    expect(!Registry.keyExists0(HKCU, key, 0), "deleteKey0 removed 3000 subkeys");
  }

  static void testMissingKeysAndRefusedNamesGiveTheFailureValues() {
    String key = Fixtures.newKey("missing");
    expect(!Registry.keyExists0(HKCU, key, 0), "keyExists0 of a missing key");
    expectEqual(null, Registry.getValue0(HKCU, key, "v", 0), "getValue0 of a missing key");
    expectEqual(null, Registry.enumSubKeys0(HKCU, key, 0), "enumSubKeys0 of a missing key");
    expectEqual(null, Registry.enumValues0(HKCU, key, 0), "enumValues0 of a missing key");
    for (int root : new int[] {0, 6, -1}) {
      expect(!Registry.keyExists0(root, "Software", 0), "root code " + root + " names no key");
      expect(!Registry.setValue0(root, key, "v", "x", 1, 0), "root code " + root + ": no write");
    }
    // A name with U+0000 is refused whole, before anything is made.
    expect(!Registry.createKey0(HKCU, key + "\u0000\\deeper", 0), "a path with U+0000");
    expect(!Registry.keyExists0(HKCU, key, 0), "nothing made for the refused path");
    try {
      require(Registry.createKey0(HKCU, key, 0), "createKey0");
      expect(Registry.keyExists0(HKCU, key, 0), "keyExists0 of the created key");
      expect(!Registry.setValue0(HKCU, key, "a\u0000b", "x", 1, 0), "a value name with U+0000");
      expectEqual(null, Registry.getValue0(HKCU, key, "a", 0), "nothing written as \"a\"");
      expectEqual(null, Registry.getValue0(HKCU, key, "missing", 0), "a missing value");
      expect(!Registry.setValue0(HKCU, key, "v", 5, 1, 0), "an Integer for type code 1");
      expect(!Registry.setValue0(HKCU, key, "v", "x", 2, 0), "a String for type code 2");
      expect(!Registry.setValue0(HKCU, key, "v", "x", 6, 0), "type code 6");
      expect(!Registry.setValue0(HKCU, key, "v", null, 1, 0), "a null value");
      expectEqual(0, Registry.enumValues0(HKCU, key, 0).length, "none of them wrote a value");
    } finally {
      Registry.deleteKey0(HKCU, key, false, 0);
    }
  }
}
