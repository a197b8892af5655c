package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * Registry through the public API: every type written and read back both ways (through the
 * typed methods, and from data the registry functions wrote themselves), a value of another
 * type than asked, absence as an answer, a key's values as a map, the views.
 */
final class RegistryTest {
  private RegistryTest() {}

  /** A typed read of the API, by the type it asks for. */
  interface Read {
    Object of(Registry.Key key, String name);
  }

  static final Read STRING = new Read() {
    public Object of(Registry.Key key, String name) {
      return key.getString(name);
    }
  };
  static final Read EXPAND = new Read() {
    public Object of(Registry.Key key, String name) {
      return key.getExpandString(name);
    }
  };
  static final Read BYTES = new Read() {
    public Object of(Registry.Key key, String name) {
      return key.getBytes(name);
    }
  };
  static final Read INT = new Read() {
    public Object of(Registry.Key key, String name) {
      return key.getInt(name);
    }
  };
  static final Read STRINGS = new Read() {
    public Object of(Registry.Key key, String name) {
      return key.getStrings(name);
    }
  };
  static final Read LONG = new Read() {
    public Object of(Registry.Key key, String name) {
      return key.getLong(name);
    }
  };

  /** The read of each readable type. */
  static Read readOf(Registry.ValueType type) {
    switch (type) {
      case REG_SZ:
        return STRING;
      case REG_EXPAND_SZ:
        return EXPAND;
      case REG_BINARY:
        return BYTES;
      case REG_DWORD:
        return INT;
      case REG_MULTI_SZ:
        return STRINGS;
      default:
        return LONG;
    }
  }

  static byte[] le(long value, int bytes) {
    byte[] b = new byte[bytes];
    for (int i = 0; i < bytes; ++i) b[i] = (byte) (value >>> (8 * i));
    return b;
  }

  static byte[] utf16z(String... texts) {
    StringBuilder all = new StringBuilder();
    for (String t : texts) all.append(t).append('\u0000');
    byte[] b = new byte[all.length() * 2];
    for (int i = 0; i < all.length(); ++i) {
      b[2 * i] = (byte) all.charAt(i);
      b[2 * i + 1] = (byte) (all.charAt(i) >>> 8);
    }
    return b;
  }

  // Each type written by the API and read back by its own read, by get() and by values(), and
  // each written by the registry functions from its raw data and read by the API: both ways,
  // REG_QWORD among them (0 too, which the native's failure value shares).
  static void testEveryTypeBothWays() {
    String path = ApiFixtures.newKey("api-types");
    Registry.Key key = Registry.currentUser(path);
    Object[][] cases = {
      // name, value, raw registry type, raw data the registry functions store for it
      {"text", Registry.Value.ofString("hello w\u00f6rld"), 1, utf16z("hello w\u00f6rld")},
      {"", Registry.Value.ofString("the default value"), 1, utf16z("the default value")},
      {"expand", Registry.Value.ofExpandString(ExpandString.of("%TEMP%\\x")), 2, utf16z("%TEMP%\\x")},
      {"bytes", Registry.Value.ofBytes(new byte[] {0, 1, (byte) 0xff}), 3, new byte[] {0, 1, (byte) 0xff}},
      {"no bytes", Registry.Value.ofBytes(new byte[0]), 3, new byte[0]},
      {"dword", Registry.Value.ofInt(-2), 4, le(-2, 4)},
      {"dword 0", Registry.Value.ofInt(0), 4, le(0, 4)},
      {"multi", Registry.Value.ofStrings(Arrays.asList("a", "b c")), 7, utf16z("a", "b c", "")},
      {"qword", Registry.Value.ofLong(0x1234567890abcdefL), 11, le(0x1234567890abcdefL, 8)},
      {"qword 0", Registry.Value.ofLong(0), 11, le(0, 8)},
      {"qword -1", Registry.Value.ofLong(-1), 11, le(-1, 8)},
      {"qword min", Registry.Value.ofLong(Long.MIN_VALUE), 11, le(Long.MIN_VALUE, 8)},
    };
    try {
      for (Object[] c : cases) {
        String name = (String) c[0];
        Registry.Value value = (Registry.Value) c[1];
        key.set(name, value);
        expectEqual(value.type(), key.valueType(name), name + ": its type");
        Object read = readOf(value.type()).of(key, name);
        expectEqual(value, typed(value.type(), read), name + ": read back by " + value.type());
        expectEqual(value, key.get(name), name + ": read back by get");
      }
      Map<String, Registry.Value> all = key.values();
      expectEqual(cases.length, all.size(), "values() holds every value");
      for (Object[] c : cases) {
        expectEqual(c[1], all.get(c[0]), c[0] + ": in values()");
      }
      ApiFixtures.expectTexts(key.valueNames(), new java.util.ArrayList<String>(all.keySet()),
          "values() in the order the registry lists them");
      // The other way: data the registry functions wrote, read by the API.
      Registry.Key raw = key.subKey("raw");
      raw.create();
      for (Object[] c : cases) {
        String name = (String) c[0];
        Registry.Value value = (Registry.Value) c[1];
        require(Windows.writeValue(path + "\\raw", name, (Integer) c[2], (byte[]) c[3]), name + ": written raw");
        expectEqual(value, typed(value.type(), readOf(value.type()).of(raw, name)), name + ": read from raw data");
      }
      require(Windows.writeValue(path + "\\raw", "empties", 7, utf16z("a", "", "b", "")), "a multi-string with an empty text");
      ApiFixtures.expectTexts(Arrays.asList("a", "", "b"), raw.getStrings("empties"), "empty texts kept in a REG_MULTI_SZ");
      require(Windows.writeValue(path + "\\raw", "short", 11, le(5, 4)), "a REG_QWORD of 4 bytes");
      ApiFixtures.expectFailure("a REG_QWORD whose data is not 8 bytes", new ApiFixtures.Call() {
        public void run() {
          Registry.currentUser(raw.path()).getLong("short");
        }
      }, 13);
    } finally {
      key.delete();
    }
    expect(!key.exists(), "the key deleted with everything below it");
  }

  static Registry.Value typed(Registry.ValueType type, Object read) {
    switch (type) {
      case REG_SZ:
        return Registry.Value.ofString((String) read);
      case REG_EXPAND_SZ:
        return Registry.Value.ofExpandString((ExpandString) read);
      case REG_BINARY:
        return Registry.Value.ofBytes((byte[]) read);
      case REG_DWORD:
        return Registry.Value.ofInt((Integer) read);
      case REG_MULTI_SZ:
        @SuppressWarnings("unchecked")
        List<String> texts = (List<String>) read;
        return Registry.Value.ofStrings(texts);
      default:
        return Registry.Value.ofLong((Long) read);
    }
  }

  // Every readable type read as each other one: the failure names both types, with 13; a
  // type the library does not read names its own.
  static void testAValueOfAnotherTypeNamesBoth() {
    String path = ApiFixtures.newKey("api-mismatch");
    Registry.Key key = Registry.currentUser(path);
    Registry.ValueType[] types = {Registry.ValueType.REG_SZ, Registry.ValueType.REG_EXPAND_SZ,
      Registry.ValueType.REG_BINARY, Registry.ValueType.REG_DWORD, Registry.ValueType.REG_MULTI_SZ,
      Registry.ValueType.REG_QWORD};
    Registry.Value[] values = {Registry.Value.ofString("s"), Registry.Value.ofExpandString(ExpandString.of("%e%")),
      Registry.Value.ofBytes(new byte[] {1}), Registry.Value.ofInt(1),
      Registry.Value.ofStrings(Collections.singletonList("m")), Registry.Value.ofLong(1)};
    try {
      for (int i = 0; i < types.length; ++i) key.set(types[i].toString(), values[i]);
      require(Windows.writeValue(path, "none", 0, new byte[] {1, 2}), "a REG_NONE value");
      require(Windows.writeValue(path, "big endian", 5, le(1, 4)), "a REG_DWORD_BIG_ENDIAN value");
      for (final Registry.ValueType asked : types) {
        for (final Registry.ValueType stored : types) {
          if (asked == stored) continue;
          expectWrongType(key, stored.toString(), asked, stored);
        }
        expectWrongType(key, "none", asked, Registry.ValueType.REG_NONE);
        expectWrongType(key, "big endian", asked, Registry.ValueType.REG_DWORD_BIG_ENDIAN);
      }
      Registry.Value none = key.values().get("none");
      expect(none != null && none.type() == Registry.ValueType.REG_NONE && !none.hasData(),
          "values() holds a REG_NONE value by its type, without data: " + none);
    } finally {
      key.delete();
    }
  }

  static void expectWrongType(final Registry.Key key, final String name, final Registry.ValueType asked,
      Registry.ValueType stored) {
    String what = stored + " read as " + asked;
    WindowsException e = ApiFixtures.expectFailure(what, new ApiFixtures.Call() {
      public void run() {
        readOf(asked).of(key, name);
      }
    }, 13);
    if (e == null) return;
    expect(e instanceof Registry.WrongTypeException, what + ": a WrongTypeException");
    expect(e.getMessage().contains("which is " + stored + ", not " + asked), what + ": names both: " + e.getMessage());
    if (e instanceof Registry.WrongTypeException) {
      expectEqual(stored, ((Registry.WrongTypeException) e).getActualType(), what + ": the type found");
      expectEqual(asked, ((Registry.WrongTypeException) e).getExpectedType(), what + ": the type asked");
    }
  }

  // A key or value that is not there is an answer: false, or the caller's default; the plain
  // reads and the listings fail with 2, the deletions succeed.
  static void testAbsenceIsAnAnswer() {
    final Registry.Key missing = Registry.currentUser(ApiFixtures.newKey("api-absent"));
    expect(!missing.exists(), "no key: exists() is false");
    expect(!missing.valueExists("v"), "no key: no value");
    expectEqual("fallback", missing.getString("v", "fallback"), "no key: the default text");
    expectEqual(7, missing.getInt("v", 7), "no key: the default number");
    expectEqual(-7L, missing.getLong("v", -7L), "no key: the default REG_QWORD");
    ApiFixtures.Call[] failing = {
      new ApiFixtures.Call() {
        public void run() {
          missing.getString("v");
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          missing.getLong("v");
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          missing.values();
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          missing.subKeyNames();
        }
      },
      new ApiFixtures.Call() {
        public void run() {
          missing.valueType("v");
        }
      },
    };
    for (int i = 0; i < failing.length; ++i) {
      WindowsException e = ApiFixtures.expectFailure("read " + i + " of a missing key", failing[i], 2);
      expect(e == null || e.getMessage().contains(missing.toString()), "  names the key");
    }
    missing.delete();
    missing.deleteValue("v");
    missing.create();
    try {
      expect(missing.exists() && !missing.valueExists("v"), "a key without the value");
      expectEqual(3, missing.getInt("v", 3), "a missing value: the default");
      WindowsException e = ApiFixtures.expectFailure("a missing value", new ApiFixtures.Call() {
        public void run() {
          missing.getInt("v");
        }
      }, 2);
      expect(e == null || e.getMessage().contains("\"v\""), "  names the value");
      missing.setInt("v", 1);
      expect(missing.valueExists("v"), "the value written");
      missing.deleteValue("v");
      expect(!missing.valueExists("v"), "the value deleted");
      missing.subKey("child").setString("x", "y");
      expect(!missing.deleteIfEmpty(), "a key with a subkey stays");
      missing.subKey("child").delete();
      expect(missing.deleteIfEmpty(), "an empty key goes");
    } finally {
      missing.delete();
    }
  }

  // The 32-bit view below HKEY_LOCAL_MACHINE\Software is Software\Wow6432Node of the 64-bit
  // one; the default view is the library's own.
  static void testViews() {
    String name = Library.uniqueName("velonar-api-view");
    Registry.Key in32 = Registry.localMachine("Software\\" + name).in(Registry.View.WOW64_32KEY);
    Registry.Key node = Registry.localMachine("Software\\Wow6432Node\\" + name).in(Registry.View.WOW64_64KEY);
    Registry.Key in64 = Registry.localMachine("Software\\" + name).in(Registry.View.WOW64_64KEY);
    try {
      in32.setLong("q", 42L);
      expectEqual(42L, node.getLong("q"), "seen through Wow6432Node of the 64-bit view");
      expect(!in64.exists(), "not in the 64-bit view itself");
      Registry.Key own = Registry.localMachine("Software\\" + name);
      expectEqual(Library.arch().equals("x86"), own.exists(), "the default view is the library's own");
    } finally {
      in32.delete();
    }
    expect(!node.exists(), "deleted in its view");
  }

  // A key's subkeys, and its shell notice.
  static void testSubkeysAndTheShellsNotice() {
    Registry.Key key = Registry.currentUser(ApiFixtures.newKey("api-subkeys"));
    try {
      key.subKey("b").create();
      key.subKey("a\\deep").create();
      List<String> names = new java.util.ArrayList<String>(key.subKeyNames());
      Collections.sort(names);
      ApiFixtures.expectTexts(Arrays.asList("a", "b"), names, "the subkeys");
      expect(key.subKey("b").subKeyNames().isEmpty(), "none below b");
      Registry.notifyAssociationsChanged();
    } finally {
      key.delete();
    }
  }
}
