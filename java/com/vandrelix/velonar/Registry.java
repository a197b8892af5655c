package com.vandrelix.velonar;

import com.vandrelix.api.windows.WinRegistry;
import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The Windows registry: a {@link Key} is a root, a path and a view, and reads and writes its
 * values by their types.
 *
 * <pre>{@code
 * Registry.Key key = Registry.currentUser("Software\\Example");
 * key.setString("InstallDir", "C:\\Example");
 * key.setInt("Build", 42);
 * String dir = key.getString("InstallDir");
 * int build = key.getInt("Build", 0);                 // 0 when the value is not there
 * Registry.Key machine = Registry.localMachine("Software\\Example").in(Registry.View.WOW64_64KEY);
 * }</pre>
 *
 * <p>Each read names the type it expects: a value of another type is a {@link
 * WrongTypeException} that names both. A value that is not there is a {@link WindowsException}
 * with {@code 2 ERROR_FILE_NOT_FOUND} for the plain reads, and the caller's default for the
 * reads that take one; {@link Key#valueExists} and {@link Key#exists()} ask without failing.
 * Writing below {@code HKEY_LOCAL_MACHINE} normally needs an elevated process. No COM
 * apartment is needed; any thread may call.
 */
public final class Registry {
  private Registry() {}

  /** The root keys. */
  public enum Root {
    /** {@code HKEY_CLASSES_ROOT}, code 1. */
    HKEY_CLASSES_ROOT(1, "CLASSES_ROOT"),
    /** {@code HKEY_CURRENT_USER}, code 2. */
    HKEY_CURRENT_USER(2, "CURRENT_USER"),
    /** {@code HKEY_LOCAL_MACHINE}, code 3. */
    HKEY_LOCAL_MACHINE(3, "MACHINE"),
    /** {@code HKEY_USERS}, code 4. */
    HKEY_USERS(4, "USERS"),
    /** {@code HKEY_CURRENT_CONFIG}, code 5. */
    HKEY_CURRENT_CONFIG(5, null);

    private final int code;
    private final String securityName;

    Root(int code, String securityName) {
      this.code = code;
      this.securityName = securityName;
    }

    /**
     * Tells the root's code.
     *
     * @return the code the library's natives take (1 to 5)
     */
    public int code() {
      return code;
    }

    /**
     * Finds the root of a code.
     *
     * @param code a root code
     * @return its root
     * @throws IllegalArgumentException for a code other than 1 to 5, which names no key
     */
    public static Root fromCode(int code) {
      for (Root root : values()) {
        if (root.code == code) {
          return root;
        }
      }
      throw new IllegalArgumentException("no registry root has code " + code + " (1 to 5)");
    }

    /**
     * Tells the name the security functions give the root.
     *
     * @return {@code MACHINE}, {@code CURRENT_USER}, ...; null for one they do not name
     */
    String securityName() {
      return securityName;
    }
  }

  /** The registry views. */
  public enum View {
    /**
     * 0, the process's own view: the 32-bit one for a 32-bit virtual machine, the 64-bit one
     * for a 64-bit virtual machine.
     */
    DEFAULT(0),
    /** {@code KEY_WOW64_64KEY} (0x100), the 64-bit view, from either virtual machine. */
    WOW64_64KEY(0x100),
    /** {@code KEY_WOW64_32KEY} (0x200), the 32-bit view, from either virtual machine. */
    WOW64_32KEY(0x200);

    private final int code;

    View(int code) {
      this.code = code;
    }

    /**
     * Tells the view's bits.
     *
     * @return 0, 0x100 or 0x200
     */
    public int code() {
      return code;
    }

    /**
     * Finds the view of a code.
     *
     * @param code 0, 0x100 or 0x200
     * @return its view
     * @throws IllegalArgumentException for any other code
     */
    public static View fromCode(int code) {
      for (View view : values()) {
        if (view.code == code) {
          return view;
        }
      }
      throw new IllegalArgumentException(
          "no registry view has code 0x" + Integer.toHexString(code) + " (0, 0x100 or 0x200)");
    }
  }

  /**
   * The registry's value types, by the registry's own numbers. The library reads and writes
   * {@link #REG_SZ}, {@link #REG_EXPAND_SZ}, {@link #REG_BINARY}, {@link #REG_DWORD}, {@link
   * #REG_MULTI_SZ} and {@link #REG_QWORD}; of the others it tells only the type.
   */
  public enum ValueType {
    /** 0, {@code REG_NONE}: no type. */
    REG_NONE(0),
    /** 1, {@code REG_SZ}: a text, read as a {@code String}. */
    REG_SZ(1),
    /** 2, {@code REG_EXPAND_SZ}: a text with unexpanded references, an {@link ExpandString}. */
    REG_EXPAND_SZ(2),
    /** 3, {@code REG_BINARY}: bytes, a {@code byte[]}. */
    REG_BINARY(3),
    /** 4, {@code REG_DWORD}: a 32-bit number, an {@code int}. */
    REG_DWORD(4),
    /** 5, {@code REG_DWORD_BIG_ENDIAN}: a 32-bit number in big-endian order. */
    REG_DWORD_BIG_ENDIAN(5),
    /** 6, {@code REG_LINK}: a registry link. */
    REG_LINK(6),
    /** 7, {@code REG_MULTI_SZ}: a list of texts, a {@code List<String>}. */
    REG_MULTI_SZ(7),
    /** 8, {@code REG_RESOURCE_LIST}: a device driver's resource list. */
    REG_RESOURCE_LIST(8),
    /** 9, {@code REG_FULL_RESOURCE_DESCRIPTOR}: a hardware resource description. */
    REG_FULL_RESOURCE_DESCRIPTOR(9),
    /** 10, {@code REG_RESOURCE_REQUIREMENTS_LIST}: a hardware resource list. */
    REG_RESOURCE_REQUIREMENTS_LIST(10),
    /** 11, {@code REG_QWORD}: a 64-bit number, a {@code long}. */
    REG_QWORD(11);

    private final int code;

    ValueType(int code) {
      this.code = code;
    }

    /**
     * Tells the type's number.
     *
     * @return the registry's number of the type (0 to 11)
     */
    public int code() {
      return code;
    }

    /**
     * Finds the type of a number.
     *
     * @param code the registry's number of a type
     * @return its type
     * @throws IllegalArgumentException for a number other than 0 to 11
     */
    public static ValueType fromCode(int code) {
      for (ValueType type : values()) {
        if (type.code == code) {
          return type;
        }
      }
      throw new IllegalArgumentException(
          "no registry value type has number " + code + " (0 to 11)");
    }

    /**
     * Tells whether the library reads and writes the data of this type.
     *
     * @return true for {@code REG_SZ}, {@code REG_EXPAND_SZ}, {@code REG_BINARY}, {@code
     *     REG_DWORD}, {@code REG_MULTI_SZ} and {@code REG_QWORD}
     */
    public boolean isReadable() {
      return this == REG_SZ
          || this == REG_EXPAND_SZ
          || this == REG_BINARY
          || this == REG_DWORD
          || this == REG_MULTI_SZ
          || this == REG_QWORD;
    }

    /**
     * Tells the type code of the native that writes a type (not the registry's own number).
     *
     * @return 1 to 5; 0 for a type the native does not write
     */
    int writeCode() {
      for (WriteType write : WriteType.values()) {
        if (write.type == this) {
          return write.code;
        }
      }
      return 0;
    }
  }

  /**
   * The type codes of the native that writes a value: the class of the data it takes, and
   * the registry type it writes. The library's C++ side is generated from these.
   */
  enum WriteType {
    /** 1: a {@code String}, written as {@code REG_SZ}. */
    STRING(1, ValueType.REG_SZ),
    /** 2: an {@code Integer}, written as {@code REG_DWORD}. */
    INTEGER(2, ValueType.REG_DWORD),
    /** 3: a {@code String[]}, written as {@code REG_MULTI_SZ}. */
    STRING_ARRAY(3, ValueType.REG_MULTI_SZ),
    /** 4: a {@code byte[]}, written as {@code REG_BINARY}. */
    BYTE_ARRAY(4, ValueType.REG_BINARY),
    /** 5: a {@code String}, written as {@code REG_EXPAND_SZ}. */
    EXPAND_STRING(5, ValueType.REG_EXPAND_SZ);

    private final int code;
    private final ValueType type;

    WriteType(int code, ValueType type) {
      this.code = code;
      this.type = type;
    }

    /**
     * Tells the code.
     *
     * @return 1 to 5
     */
    int code() {
      return code;
    }
  }

  /**
   * The failure of a read that found a value of another type than it asked for: code {@code 13
   * ERROR_INVALID_DATA}, with both types.
   */
  public static final class WrongTypeException extends WindowsException {
    private static final long serialVersionUID = 1L;

    /** The type asked for. */
    private final ValueType expected;

    /** The registry's number of the value's type. */
    private final int actual;

    /**
     * Makes the failure of a read that found another type.
     *
     * @param valueName the value's name
     * @param key the key, as messages name it
     * @param expected the type asked for
     * @param actual the registry's number of the type found
     */
    WrongTypeException(String valueName, String key, ValueType expected, int actual) {
      super(
          13,
          "read the " + expected + " value " + Calls.quoted(valueName) + " of",
          key + ", which is " + typeName(actual) + ", not " + expected);
      this.expected = expected;
      this.actual = actual;
    }

    /**
     * Tells the type the read asked for.
     *
     * @return the type asked for
     */
    public ValueType getExpectedType() {
      return expected;
    }

    /**
     * Tells the type the value has.
     *
     * @return its type; {@link ValueType#REG_NONE} for a type number the registry does not
     *     define ({@link #getActualTypeNumber()} tells it)
     */
    public ValueType getActualType() {
      return actual >= 0 && actual <= 11 ? ValueType.fromCode(actual) : ValueType.REG_NONE;
    }

    /**
     * Tells the registry's number of the value's type.
     *
     * @return the number, as the registry stores it
     */
    public int getActualTypeNumber() {
      return actual;
    }

    private static String typeName(int type) {
      return type >= 0 && type <= 11 ? ValueType.fromCode(type).toString() : "of type " + type;
    }
  }

  /**
   * One value's type and data, as {@link Key#values()} gives them and {@link Key#set} writes
   * them.
   */
  public static final class Value {
    private final ValueType type;
    private final Object data;

    private Value(ValueType type, Object data) {
      this.type = type;
      this.data = data;
    }

    /**
     * A {@code REG_SZ} value.
     *
     * @param text the text
     * @return the value
     */
    public static Value ofString(String text) {
      return new Value(ValueType.REG_SZ, Calls.notNull(text, "text"));
    }

    /**
     * A {@code REG_EXPAND_SZ} value.
     *
     * @param text the unexpanded text
     * @return the value
     */
    public static Value ofExpandString(ExpandString text) {
      return new Value(ValueType.REG_EXPAND_SZ, Calls.notNull(text, "text"));
    }

    /**
     * A {@code REG_DWORD} value.
     *
     * @param number the number
     * @return the value
     */
    public static Value ofInt(int number) {
      return new Value(ValueType.REG_DWORD, number);
    }

    /**
     * A {@code REG_QWORD} value.
     *
     * @param number the number
     * @return the value
     */
    public static Value ofLong(long number) {
      return new Value(ValueType.REG_QWORD, number);
    }

    /**
     * A {@code REG_BINARY} value.
     *
     * @param bytes the bytes, copied
     * @return the value
     */
    public static Value ofBytes(byte[] bytes) {
      return new Value(ValueType.REG_BINARY, Calls.notNull(bytes, "bytes").clone());
    }

    /**
     * A {@code REG_MULTI_SZ} value.
     *
     * @param texts the texts, copied
     * @return the value
     */
    public static Value ofStrings(List<String> texts) {
      return new Value(
          ValueType.REG_MULTI_SZ,
          Collections.unmodifiableList(new ArrayList<String>(Calls.notNull(texts, "texts"))));
    }

    /**
     * A value of a type whose data the library does not read.
     *
     * @param type the type
     * @return the value, without data
     */
    static Value withoutData(ValueType type) {
      return new Value(type, null);
    }

    /**
     * Tells the value's type.
     *
     * @return the type
     */
    public ValueType type() {
      return type;
    }

    /**
     * Tells whether the value carries its data.
     *
     * @return true for the types the library reads ({@link ValueType#isReadable()})
     */
    public boolean hasData() {
      return data != null;
    }

    /**
     * Gives a {@code REG_SZ} value's text.
     *
     * @return the text
     * @throws IllegalStateException for a value of another type, naming both
     */
    public String asString() {
      return (String) as(ValueType.REG_SZ);
    }

    /**
     * Gives a {@code REG_EXPAND_SZ} value's unexpanded text.
     *
     * @return the text
     * @throws IllegalStateException for a value of another type, naming both
     */
    public ExpandString asExpandString() {
      return (ExpandString) as(ValueType.REG_EXPAND_SZ);
    }

    /**
     * Gives a {@code REG_DWORD} value's number.
     *
     * @return the number
     * @throws IllegalStateException for a value of another type, naming both
     */
    public int asInt() {
      return (Integer) as(ValueType.REG_DWORD);
    }

    /**
     * Gives a {@code REG_QWORD} value's number.
     *
     * @return the number
     * @throws IllegalStateException for a value of another type, naming both
     */
    public long asLong() {
      return (Long) as(ValueType.REG_QWORD);
    }

    /**
     * Gives a {@code REG_BINARY} value's bytes.
     *
     * @return a copy of the bytes
     * @throws IllegalStateException for a value of another type, naming both
     */
    public byte[] asBytes() {
      return ((byte[]) as(ValueType.REG_BINARY)).clone();
    }

    /**
     * Gives a {@code REG_MULTI_SZ} value's texts.
     *
     * @return the texts, unmodifiable
     * @throws IllegalStateException for a value of another type, naming both
     */
    @SuppressWarnings("unchecked")
    public List<String> asStrings() {
      return (List<String>) as(ValueType.REG_MULTI_SZ);
    }

    private Object as(ValueType asked) {
      if (type != asked) {
        throw new IllegalStateException("the value is " + type + ", not " + asked);
      }
      return data;
    }

    @Override
    public boolean equals(Object other) {
      if (!(other instanceof Value)) {
        return false;
      }
      Value v = (Value) other;
      if (v.type != type) {
        return false;
      } else if (data instanceof byte[]) {
        return Arrays.equals((byte[]) data, (byte[]) v.data);
      } else if (data instanceof List) {
        // Element by element: not every class library's lists compare by their elements.
        return Arrays.equals(((List<?>) data).toArray(), ((List<?>) v.data).toArray());
      }
      return data == null ? v.data == null : data.equals(v.data);
    }

    @Override
    public int hashCode() {
      int hash = type.hashCode() * 31;
      if (data instanceof byte[]) {
        for (byte b : (byte[]) data) {
          hash = hash * 31 + b;
        }
        return hash;
      } else if (data instanceof List) {
        for (Object text : (List<?>) data) {
          hash = hash * 31 + text.hashCode();
        }
        return hash;
      }
      return hash + (data == null ? 0 : data.hashCode());
    }

    @Override
    public String toString() {
      Object shown =
          data instanceof byte[]
              ? Arrays.toString((byte[]) data)
              : data instanceof List ? Arrays.toString(((List<?>) data).toArray()) : data;
      return type + (data == null ? "" : " " + shown);
    }
  }

  /**
   * A key of {@code HKEY_CURRENT_USER}.
   *
   * @param path the key below the root, its components separated by backslashes; empty for the
   *     root itself
   * @return the key, in the process's own view
   */
  public static Key currentUser(String path) {
    return key(Root.HKEY_CURRENT_USER, path);
  }

  /**
   * A key of {@code HKEY_LOCAL_MACHINE}.
   *
   * @param path the key below the root; empty for the root itself
   * @return the key, in the process's own view
   */
  public static Key localMachine(String path) {
    return key(Root.HKEY_LOCAL_MACHINE, path);
  }

  /**
   * A key of {@code HKEY_CLASSES_ROOT}.
   *
   * @param path the key below the root; empty for the root itself
   * @return the key, in the process's own view
   */
  public static Key classesRoot(String path) {
    return key(Root.HKEY_CLASSES_ROOT, path);
  }

  /**
   * A key of {@code HKEY_USERS}.
   *
   * @param path the key below the root; empty for the root itself
   * @return the key, in the process's own view
   */
  public static Key users(String path) {
    return key(Root.HKEY_USERS, path);
  }

  /**
   * A key below a root.
   *
   * @param root the root
   * @param path the key below the root; empty for the root itself
   * @return the key, in the process's own view
   * @throws NullPointerException when the root or the path is null
   * @throws IllegalArgumentException when the path holds U+0000
   */
  public static Key key(Root root, String path) {
    return new Key(
        Calls.notNull(root, "root"), Calls.name(path, "the key's path"), View.DEFAULT);
  }

  /**
   * Tells the shell that file associations have changed, so that icons and verbs written to
   * the registry take effect without a new logon.
   */
  public static void notifyAssociationsChanged() {
    Velonar.ensureLoaded();
    Bridge.changeNotifyAssociations0();
  }

  /**
   * A registry key: a root, a path and a view. Making one touches nothing; its methods open it
   * afresh each time, in its view.
   */
  public static final class Key {
    private final Root root;
    private final String path;
    private final View view;

    /**
     * Names a key.
     *
     * @param root its root
     * @param path its path below the root, checked
     * @param view its view
     */
    Key(Root root, String path, View view) {
      this.root = root;
      this.path = path;
      this.view = view;
    }

    /**
     * Tells the key's root.
     *
     * @return the root
     */
    public Root root() {
      return root;
    }

    /**
     * Tells the key's path below its root.
     *
     * @return the path; empty for the root itself
     */
    public String path() {
      return path;
    }

    /**
     * Tells the key's view.
     *
     * @return the view
     */
    public View view() {
      return view;
    }

    /**
     * The same key in another view: {@code HKEY_LOCAL_MACHINE\Software\Example} of the 32-bit
     * view is {@code Software\Wow6432Node\Example} of the 64-bit one.
     *
     * @param otherView the view
     * @return the key in that view
     */
    public Key in(View otherView) {
      return new Key(root, path, Calls.notNull(otherView, "view"));
    }

    /**
     * A key below this one, in the same view.
     *
     * @param name the subkey's name (or a path of several, separated by backslashes)
     * @return the subkey
     * @throws IllegalArgumentException when the name is empty or holds U+0000
     */
    public Key subKey(String name) {
      Calls.nonEmptyName(name, "the subkey's name");
      return new Key(root, path.isEmpty() ? name : path + "\\" + name, view);
    }

    /**
     * Tells whether the key exists.
     *
     * @return true when it exists and may be read; false when it does not exist
     * @throws WindowsException when it cannot be told (its security denies reading: 5 {@code
     *     ERROR_ACCESS_DENIED})
     */
    public boolean exists() {
      Velonar.ensureLoaded();
      if (Bridge.keyExists0(root.code, path, view.code)) {
        return true;
      }
      int code = Calls.recorded("Registry.keyExists0");
      if (isAbsence(code)) {
        return false;
      }
      throw new WindowsException(code, "open the key", toString());
    }

    /**
     * Creates the key with every missing key above it; an existing key is kept as it is.
     *
     * @throws WindowsException when it cannot be created or opened with full access (5 {@code
     *     ERROR_ACCESS_DENIED} below {@code HKEY_LOCAL_MACHINE} without elevation)
     */
    public void create() {
      Velonar.ensureLoaded();
      if (!Bridge.createKey0(root.code, path, view.code)) {
        throw Calls.failed("Registry.createKey0", "create the key", toString());
      }
    }

    /**
     * Deletes the key with everything below it; a key that is not there is no failure.
     *
     * @throws IllegalStateException for a root key, which is never deleted
     * @throws WindowsException when it could not all be deleted (a key below that may not be
     *     read stays, with every key above it)
     */
    public void delete() {
      deleteKey(false);
    }

    /**
     * Deletes the key when it holds neither subkeys nor values.
     *
     * @return true when the key is not there any more; false when it stays, holding something
     * @throws IllegalStateException for a root key, which is never deleted
     * @throws WindowsException when it cannot be told or deleted
     */
    public boolean deleteIfEmpty() {
      deleteKey(true);
      return !exists();
    }

    private void deleteKey(boolean onlyIfEmpty) {
      if (path.isEmpty()) {
        throw new IllegalStateException("a root key is never deleted: " + root);
      }
      Velonar.ensureLoaded();
      Calls.recorded("Registry.deleteKey0");
      Bridge.deleteKey0(root.code, path, onlyIfEmpty, view.code);
      int code = Calls.recorded("Registry.deleteKey0");
      if (code != 0 && !isAbsence(code) && !(onlyIfEmpty && isNotEmpty(code))) {
        throw new WindowsException(code, "delete the key", toString());
      }
    }

    /**
     * Lists the names of the key's subkeys, in the order the registry gives them.
     *
     * @return the names, unmodifiable
     * @throws WindowsException when the key cannot be read (2 {@code ERROR_FILE_NOT_FOUND} for
     *     one that is not there)
     */
    public List<String> subKeyNames() {
      Velonar.ensureLoaded();
      String[] names = Bridge.enumSubKeys0(root.code, path, view.code);
      if (names == null) {
        throw Calls.failed("Registry.enumSubKeys0", "list the subkeys of", toString());
      }
      return Collections.unmodifiableList(Arrays.asList(names));
    }

    /**
     * Lists the names of the key's values, the default value (when set) as the empty name.
     *
     * @return the names, unmodifiable
     * @throws WindowsException when the key cannot be read (2 for one that is not there)
     */
    public List<String> valueNames() {
      Velonar.ensureLoaded();
      String[] names = Bridge.enumValues0(root.code, path, view.code);
      if (names == null) {
        throw Calls.failed("Registry.enumValues0", "list the values of", toString());
      }
      return Collections.unmodifiableList(Arrays.asList(names));
    }

    /**
     * Reads all the key's values, each by its type: a value of a type the library does not
     * read is there with its type and without data ({@link Value#hasData()}). A value deleted
     * while they are read is left out.
     *
     * @return the values by name, in the order the registry lists them, unmodifiable
     * @throws WindowsException when the key or a value cannot be read (2 for a key that is not
     *     there)
     */
    public Map<String, Value> values() {
      Map<String, Value> values = new LinkedHashMap<String, Value>();
      for (String name : valueNames()) {
        Value value = readAny(name);
        if (value != null) {
          values.put(name, value);
        }
      }
      return Collections.unmodifiableMap(values);
    }

    /**
     * Tells whether a value exists.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return true when the key holds the value; false when the value or the key is not there
     * @throws WindowsException when it cannot be told (5 {@code ERROR_ACCESS_DENIED})
     */
    public boolean valueExists(String valueName) {
      return typeOf(valueName) >= 0;
    }

    /**
     * Tells a value's type.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its type; {@link ValueType#REG_NONE} also for a number the registry does not
     *     define
     * @throws WindowsException when the value is not there (2 {@code ERROR_FILE_NOT_FOUND}) or
     *     cannot be read
     */
    public ValueType valueType(String valueName) {
      int type = typeOf(valueName);
      if (type < 0) {
        throw new WindowsException(
            2, "read the type of the value " + Calls.quoted(valueName) + " of", toString());
      }
      return type <= 11 ? ValueType.fromCode(type) : ValueType.REG_NONE;
    }

    /**
     * Reads a value of any type.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its type and, for the types the library reads, its data
     * @throws WindowsException when it is not there (2) or cannot be read
     */
    public Value get(String valueName) {
      Value value = readAny(valueName);
      if (value == null) {
        throw new WindowsException(
            2, "read the value " + Calls.quoted(valueName) + " of", toString());
      }
      return value;
    }

    /**
     * Reads a {@code REG_SZ} value.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its text (one trailing U+0000 dropped)
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it is not there (2 {@code ERROR_FILE_NOT_FOUND}) or cannot
     *     be read
     */
    public String getString(String valueName) {
      return (String) read(valueName, ValueType.REG_SZ);
    }

    /**
     * Reads a {@code REG_SZ} value, or gives a default when it is not there.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param defaultValue what to give when the value or the key is not there
     * @return its text, or the default
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it cannot be read
     */
    public String getString(String valueName, String defaultValue) {
      Object value = readOrNull(valueName, ValueType.REG_SZ);
      return value == null ? defaultValue : (String) value;
    }

    /**
     * Reads a {@code REG_EXPAND_SZ} value, unexpanded.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its text
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it is not there (2) or cannot be read
     */
    public ExpandString getExpandString(String valueName) {
      return (ExpandString) read(valueName, ValueType.REG_EXPAND_SZ);
    }

    /**
     * Reads a {@code REG_DWORD} value.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its number
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it is not there (2) or cannot be read
     */
    public int getInt(String valueName) {
      return (Integer) read(valueName, ValueType.REG_DWORD);
    }

    /**
     * Reads a {@code REG_DWORD} value, or gives a default when it is not there.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param defaultValue what to give when the value or the key is not there
     * @return its number, or the default
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it cannot be read
     */
    public int getInt(String valueName, int defaultValue) {
      Object value = readOrNull(valueName, ValueType.REG_DWORD);
      return value == null ? defaultValue : (Integer) value;
    }

    /**
     * Reads a {@code REG_QWORD} value.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its number
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it is not there (2) or cannot be read
     */
    public long getLong(String valueName) {
      return (Long) read(valueName, ValueType.REG_QWORD);
    }

    /**
     * Reads a {@code REG_QWORD} value, or gives a default when it is not there.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param defaultValue what to give when the value or the key is not there
     * @return its number, or the default
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it cannot be read
     */
    public long getLong(String valueName, long defaultValue) {
      Object value = readOrNull(valueName, ValueType.REG_QWORD);
      return value == null ? defaultValue : (Long) value;
    }

    /**
     * Reads a {@code REG_BINARY} value.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its bytes
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it is not there (2) or cannot be read
     */
    public byte[] getBytes(String valueName) {
      return (byte[]) read(valueName, ValueType.REG_BINARY);
    }

    /**
     * Reads a {@code REG_MULTI_SZ} value.
     *
     * @param valueName the value's name; empty for the key's default value
     * @return its texts, empty ones included, unmodifiable
     * @throws WrongTypeException for a value of another type
     * @throws WindowsException when it is not there (2) or cannot be read
     */
    @SuppressWarnings("unchecked")
    public List<String> getStrings(String valueName) {
      return (List<String>) read(valueName, ValueType.REG_MULTI_SZ);
    }

    /**
     * Writes a {@code REG_SZ} value, creating the key (with every key above it) when it is
     * missing.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param text the text
     * @throws IllegalArgumentException when the text holds U+0000, which would end it there
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void setString(String valueName, String text) {
      write(valueName, ValueType.REG_SZ, data(text, "the text"));
    }

    /**
     * Writes a {@code REG_EXPAND_SZ} value, unexpanded, creating the key when it is missing.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param text the unexpanded text
     * @throws IllegalArgumentException when the text holds U+0000
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void setExpandString(String valueName, ExpandString text) {
      write(
          valueName,
          ValueType.REG_EXPAND_SZ,
          data(Calls.notNull(text, "the text").text(), "the text"));
    }

    /**
     * Writes a {@code REG_DWORD} value, creating the key when it is missing.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param number the number
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void setInt(String valueName, int number) {
      write(valueName, ValueType.REG_DWORD, Integer.valueOf(number));
    }

    /**
     * Writes a {@code REG_QWORD} value, creating the key when it is missing.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param number the number
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void setLong(String valueName, long number) {
      Calls.optionalName(valueName, "the value's name");
      Velonar.ensureLoaded();
      if (!NativeCalls.setQword0(root.code, path, valueName, number, view.code)) {
        throw Calls.failed(
            "NativeCalls.setQword0",
            "write the REG_QWORD value " + Calls.quoted(valueName) + " of",
            toString());
      }
    }

    /**
     * Writes a {@code REG_BINARY} value, creating the key when it is missing.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param bytes the bytes
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void setBytes(String valueName, byte[] bytes) {
      write(valueName, ValueType.REG_BINARY, Calls.notNull(bytes, "the bytes"));
    }

    /**
     * Writes a {@code REG_MULTI_SZ} value, creating the key when it is missing.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param texts the texts, none of them empty (the type ends at an empty text)
     * @throws IllegalArgumentException when a text is empty or holds U+0000
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void setStrings(String valueName, List<String> texts) {
      String[] array = Calls.notNull(texts, "the texts").toArray(new String[0]);
      for (String text : array) {
        if (data(text, "a text").isEmpty()) {
          throw new IllegalArgumentException(
              "a REG_MULTI_SZ value ends at an empty text: " + texts);
        }
      }
      write(valueName, ValueType.REG_MULTI_SZ, array);
    }

    /**
     * Writes a value of any type the library writes.
     *
     * @param valueName the value's name; empty for the key's default value
     * @param value the value
     * @throws IllegalArgumentException for a value without data ({@link Value#hasData()})
     * @throws WindowsException when the key cannot be created or the value written
     */
    public void set(String valueName, Value value) {
      switch (Calls.notNull(value, "the value").type()) {
        case REG_SZ:
          setString(valueName, value.asString());
          break;
        case REG_EXPAND_SZ:
          setExpandString(valueName, value.asExpandString());
          break;
        case REG_DWORD:
          setInt(valueName, value.asInt());
          break;
        case REG_QWORD:
          setLong(valueName, value.asLong());
          break;
        case REG_BINARY:
          setBytes(valueName, value.asBytes());
          break;
        case REG_MULTI_SZ:
          setStrings(valueName, value.asStrings());
          break;
        default:
          throw new IllegalArgumentException("the library writes no " + value.type() + " value");
      }
    }

    /**
     * Deletes a value; one that is not there, or a key that is not there, is no failure.
     *
     * @param valueName the value's name; empty for the key's default value
     * @throws WindowsException when it cannot be deleted (5 {@code ERROR_ACCESS_DENIED})
     */
    public void deleteValue(String valueName) {
      Calls.optionalName(valueName, "the value's name");
      Velonar.ensureLoaded();
      Calls.recorded("Registry.deleteValue0");
      Bridge.deleteValue0(root.code, path, valueName, view.code);
      int code = Calls.recorded("Registry.deleteValue0");
      if (code != 0 && !isAbsence(code)) {
        throw new WindowsException(
            code, "delete the value " + Calls.quoted(valueName) + " of", toString());
      }
    }

    /**
     * Saves the key with everything below it to a hive file that must not exist yet; needs
     * the backup privilege of an elevated administrator.
     *
     * @param hive the file to write
     * @throws WindowsException when it cannot be saved (1314 {@code ERROR_PRIVILEGE_NOT_HELD},
     *     183 {@code ERROR_ALREADY_EXISTS} for a file that is there, ...)
     */
    public void save(File hive) {
      String file = Calls.path(hive, "the hive file");
      Velonar.ensureLoaded();
      if (!Bridge.saveKey0(root.code, path, file, view.code)) {
        throw Calls.failed("Registry.saveKey0", "save the key", toString() + " to " + file);
      }
    }

    /**
     * Replaces the key's values and subkeys by those of a hive file that {@link #save} wrote,
     * creating the key first when it is missing; needs the backup and restore privileges of an
     * elevated administrator.
     *
     * @param hive the file to read
     * @throws WindowsException when it cannot be restored
     */
    public void restore(File hive) {
      String file = Calls.path(hive, "the hive file");
      Velonar.ensureLoaded();
      if (!Bridge.restoreKey0(root.code, path, file, view.code)) {
        throw Calls.failed("Registry.restoreKey0", "restore the key", toString() + " from " + file);
      }
    }

    // ---- reading ----

    private int typeOf(String valueName) {
      Calls.optionalName(valueName, "the value's name");
      Velonar.ensureLoaded();
      int type = NativeCalls.valueType0(root.code, path, valueName, view.code);
      if (type >= 0) {
        return type;
      }
      int code = Calls.recorded("NativeCalls.valueType0");
      if (isAbsence(code)) {
        return -1;
      }
      throw new WindowsException(
          code, "read the type of the value " + Calls.quoted(valueName) + " of", toString());
    }

    private Object read(String valueName, ValueType asked) {
      Object value = readOrNull(valueName, asked);
      if (value == null) {
        throw new WindowsException(
            2, "read the " + asked + " value " + Calls.quoted(valueName) + " of", toString());
      }
      return value;
    }

    // The value's data as its Java type; null when it or its key is not there.
    private Object readOrNull(String valueName, ValueType asked) {
      Calls.optionalName(valueName, "the value's name");
      Velonar.ensureLoaded();
      if (asked == ValueType.REG_QWORD) {
        return readQword(valueName);
      }
      Object raw = Bridge.getValue0(root.code, path, valueName, view.code);
      if (raw == null) {
        int code = Calls.recorded("Registry.getValue0");
        if (isAbsence(code)) {
          return null;
        }
        // A type getValue0 does not read (REG_QWORD among them), or a value it could not read.
        int type = NativeCalls.valueType0(root.code, path, valueName, view.code);
        if (type < 0) {
          Calls.recorded("NativeCalls.valueType0");
        } else if (type != asked.code) {
          throw new WrongTypeException(valueName, toString(), asked, type);
        }
        throw new WindowsException(
            code, "read the " + asked + " value " + Calls.quoted(valueName) + " of", toString());
      }
      ValueType found = javaType(raw);
      if (found != asked) {
        throw new WrongTypeException(valueName, toString(), asked, found.code);
      }
      return fromJava(raw);
    }

    private Long readQword(String valueName) {
      Calls.recorded("NativeCalls.getQword0");
      long number = NativeCalls.getQword0(root.code, path, valueName, view.code);
      if (number != 0) {
        return number;
      }
      int code = Calls.recorded("NativeCalls.getQword0");
      if (code == 0) {
        return 0L;
      }
      if (isAbsence(code)) {
        return null;
      }
      int type = NativeCalls.valueType0(root.code, path, valueName, view.code);
      if (type < 0) {
        Calls.recorded("NativeCalls.valueType0");
      } else if (type != ValueType.REG_QWORD.code) {
        throw new WrongTypeException(valueName, toString(), ValueType.REG_QWORD, type);
      }
      throw new WindowsException(
          code, "read the REG_QWORD value " + Calls.quoted(valueName) + " of", toString());
    }

    // Any value by its type; null when it is not there (deleted since it was listed).
    private Value readAny(String valueName) {
      int type = typeOf(valueName);
      if (type < 0) {
        return null;
      }
      ValueType valueType = type <= 11 ? ValueType.fromCode(type) : ValueType.REG_NONE;
      if (!valueType.isReadable()) {
        return Value.withoutData(valueType);
      }
      if (valueType == ValueType.REG_QWORD) {
        Long number = readQword(valueName);
        return number == null ? null : Value.ofLong(number);
      }
      Object raw = Bridge.getValue0(root.code, path, valueName, view.code);
      if (raw == null) {
        int code = Calls.recorded("Registry.getValue0");
        if (isAbsence(code)) {
          return null;
        }
        throw new WindowsException(
            code, "read the value " + Calls.quoted(valueName) + " of", toString());
      }
      return new Value(javaType(raw), fromJava(raw));
    }

    private static ValueType javaType(Object raw) {
      if (raw instanceof String) {
        return ValueType.REG_SZ;
      } else if (raw instanceof WinRegistry.ExpandString) {
        return ValueType.REG_EXPAND_SZ;
      } else if (raw instanceof byte[]) {
        return ValueType.REG_BINARY;
      } else if (raw instanceof Integer) {
        return ValueType.REG_DWORD;
      } else {
        return ValueType.REG_MULTI_SZ;
      }
    }

    private static Object fromJava(Object raw) {
      if (raw instanceof WinRegistry.ExpandString) {
        return ExpandString.of(((WinRegistry.ExpandString) raw).value);
      } else if (raw instanceof String[]) {
        return Collections.unmodifiableList(Arrays.asList((String[]) raw));
      }
      return raw;
    }

    // ---- writing ----

    private void write(String valueName, ValueType type, Object data) {
      Calls.optionalName(valueName, "the value's name");
      Velonar.ensureLoaded();
      if (!Bridge.setValue0(root.code, path, valueName, data, type.writeCode(), view.code)) {
        throw Calls.failed(
            "Registry.setValue0",
            "write the " + type + " value " + Calls.quoted(valueName) + " of",
            toString());
      }
    }

    private static String data(String text, String what) {
      if (Calls.notNull(text, what).indexOf('\u0000') >= 0) {
        throw new IllegalArgumentException(
            what + " holds U+0000, where the value would end: " + Calls.quoted(text));
      }
      return text;
    }

    // A key or value that is not there: the one answer that is no failure.
    private static boolean isAbsence(int code) {
      return code == 2 || code == 3;
    }

    private static boolean isNotEmpty(int code) {
      return code == 145 || code == 1020;
    }

    /**
     * Tells whether another key is this one: the same root, path (compared without regard to
     * case, as the registry compares names) and view.
     *
     * @param other another object
     * @return true for the same key
     */
    @Override
    public boolean equals(Object other) {
      if (!(other instanceof Key)) {
        return false;
      }
      Key k = (Key) other;
      return k.root == root && k.view == view && k.path.equalsIgnoreCase(path);
    }

    @Override
    public int hashCode() {
      return (root.hashCode() * 31 + view.hashCode()) * 31 + path.toLowerCase().hashCode();
    }

    /**
     * Names the key as messages do.
     *
     * @return {@code HKEY_CURRENT_USER\Software\Example}, with the view when it is not the
     *     process's own ({@code (32-bit view)})
     */
    @Override
    public String toString() {
      String name = path.isEmpty() ? root.toString() : root + "\\" + path;
      switch (view) {
        case WOW64_64KEY:
          return name + " (64-bit view)";
        case WOW64_32KEY:
          return name + " (32-bit view)";
        default:
          return name;
      }
    }
  }
}
