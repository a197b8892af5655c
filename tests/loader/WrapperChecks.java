package com.vandrelix.velonar;

import java.io.File;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.ParameterizedType;
import java.lang.reflect.Type;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.BiFunction;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import javax.tools.JavaCompiler;
import javax.tools.ToolProvider;

/**
 * The public API's decoding of each native's result against its row of the natives table
 * (src/bridge/natives.inc), on the build machine's own virtual machine: every native is
 * replaced by a stand-in that gives the failure value its row names (false, null, a status of
 * 5, a text that marks a failure, ...) and records 5 (ERROR_ACCESS_DENIED) as its code, and every
 * public method of the API is called with plain arguments. A method that then returns as if it
 * had succeeded, or throws anything but a WindowsException of code 5, reads the row otherwise
 * than the native means it. A "code E F" native may give F as an answer where F is one of E's
 * codes. Run as: java WrapperChecks CLASSES ROOT (the compiled API and the source tree).
 */
public final class WrapperChecks {
  private WrapperChecks() {}

  /** The code every stand-in records and gives in a status. */
  static final int CODE = 5;

  /**
   * The natives by which the API loads and names failures: they give plain answers (a 32-bit
   * system, no message), which no method is to read as a failure of its own.
   */
  static final Set<String> LOADING = new LinkedHashSet<>(Arrays.asList(
      "NativeCalls.failureOf0", "NativeCalls.messageOf0", "NativeCalls.is64BitSystem0"));

  /**
   * The natives whose row's failure value never reaches a method, with the reason: they give
   * a plain answer here.
   */
  static final Map<String, String> FAILURE_NEVER_SEEN = new LinkedHashMap<>();

  static {
    FAILURE_NEVER_SEEN.put("Misc.getWindowTitle0",
        "null only with the virtual machine's exception pending (no window is the empty text)");
    FAILURE_NEVER_SEEN.put("ShellLink.changeNotify0",
        "false only with the virtual machine's exception pending");
    FAILURE_NEVER_SEEN.put("ShellLink.initialize0", "true, whatever COM answered");
  }

  /**
   * The native that fails by giving its path back (null only for a null path, which no method
   * passes): its stand-in does so.
   */
  static final String GIVES_ITS_ARGUMENT_BACK = "FolderInfo.getShortPathName0";

  /** One row: its class, method, JNI signature and result rule. */
  static final class Row {
    final String cls;
    final String method;
    final String signature;
    final boolean api;
    final String convention;
    final String decoder;
    final String failure;

    Row(String cls, String method, String signature, boolean api, String result) {
      this.cls = cls;
      this.method = method;
      this.signature = signature;
      this.api = api;
      String[] words = result.split(" ");
      this.convention = words[0];
      this.decoder = words.length > 2 || words[0].equals("status") || words[0].equals("negated")
          ? words[1] : "";
      this.failure = words.length > 1 ? words[words.length - 1] : "";
    }

    String name() {
      return cls + "." + method;
    }

    char returnType() {
      return signature.charAt(signature.indexOf(')') + 1);
    }

    /** The value the stand-in gives: the row's failure value, or a plain answer. */
    Object failureValue() {
      char type = returnType();
      if (FAILURE_NEVER_SEEN.containsKey(name())) {
        return type == 'Z' ? (Object) Boolean.TRUE : (Object) "";
      }
      switch (convention) {
        case "bool":
          return Boolean.FALSE;
        case "null":
          return null;
        case "status":
        case "negated":
          return number(CODE, type);
        case "value":
        case "code":
        case "button":
          return number(failureNumber(), type);
        case "text":
          return failureText();
        case "answer":
          return name().equals("NativeCalls.failureOf0") ? (Object) CODE : plain(type);
        default:
          return null;
      }
    }

    /** F, or its first alternative; for "!N" (anything but N), N + 1. */
    private long failureNumber() {
      String first = failure.split("\\|")[0];
      return first.startsWith("!") ? Long.parseLong(first.substring(1)) + 1 : Long.parseLong(first);
    }

    /** A value the native gives on success, for the calls that only make receivers. */
    Object successValue() {
      char type = returnType();
      switch (type) {
        case 'Z':
          return Boolean.TRUE;
        case 'I':
          return convention.equals("code") || convention.equals("value")
                  || convention.equals("button")
              ? failureNumber() == 0 ? 1 : 0 : 0;
        case 'J':
          return 1000L;
        case 'L':
          return signature.endsWith(")Ljava/lang/String;") || signature.endsWith(")Ljava/lang/Object;")
              ? "velonar-check" : null;
        default:
          return null;
      }
    }

    boolean givesFailure() {
      return !convention.equals("answer") && !convention.equals("void") && !LOADING.contains(name())
          && !FAILURE_NEVER_SEEN.containsKey(name());
    }

    private String failureText() {
      switch (decoder) {
        case "adduser":
          return "1 " + CODE + " 0";
        case "profile":
          return " could not get token " + CODE;
        default:
          return " " + CODE;
      }
    }

    private static Object plain(char type) {
      switch (type) {
        case 'Z':
          return Boolean.FALSE;
        case 'I':
          return 0;
        case 'J':
          return 0L;
        default:
          return null;
      }
    }

    private static Object number(long n, char type) {
      return type == 'J' ? (Object) n : (Object) (int) n;
    }
  }

  private static final Pattern ROW = Pattern.compile(
      "^VELONAR_(API_)?NATIVE\\((\\w+), (\\w+), \"([^\"]+)\", (?:[01], )?\"[^\"]*\", \"([^\"]*)\"\\)");

  static List<Row> rows(Path root) throws IOException {
    List<Row> rows = new ArrayList<>();
    for (String line : Files.readAllLines(root.resolve("src/bridge/natives.inc"))) {
      Matcher m = ROW.matcher(line);
      if (m.find()) {
        rows.add(new Row(m.group(2), m.group(3), m.group(4), m.group(1) != null, m.group(5)));
      }
    }
    return rows;
  }

  private static int failures;

  static void check(boolean ok, String what) {
    System.out.println((ok ? "ok: " : "FAIL: ") + what);
    if (!ok) {
      failures++;
    }
  }

  public static void main(String[] args) throws Exception {
    Path classes = Paths.get(args[0]);
    Path root = Paths.get(args[1]);
    List<Row> rows = rows(root);
    Path standIns = Files.createTempDirectory("velonar-wrapper-checks");
    try {
      compileStandIns(rows, standIns, classes);
      run(rows, standIns, classes);
    } finally {
      try (Stream<Path> all = Files.walk(standIns)) {
        all.sorted(Collections.reverseOrder()).forEach(p -> p.toFile().delete());
      }
    }
    System.out.println(failures == 0 ? "PASS: wrapper decoding" : "FAIL: " + failures);
    System.exit(failures == 0 ? 0 : 1);
  }

  // ---- the stand-ins ----

  /**
   * The stand-in classes, each method of which asks StandIns.handler for its result: Bridge
   * (the API's way to the interface's natives, which stay as they are) and NativeCalls (the
   * API's own natives).
   */
  static void compileStandIns(List<Row> rows, Path dir, Path classes) throws Exception {
    Map<String, StringBuilder> sources = new LinkedHashMap<>();
    StringBuilder calls = new StringBuilder(
        "package com.vandrelix.velonar;\n@SuppressWarnings(\"all\")\nfinal class NativeCalls {\n");
    for (Row row : rows) {
      if (!row.api) {
        continue;
      }
      List<String> params = javaTypes(row.signature.substring(1, row.signature.indexOf(')')));
      String ret = javaTypes(row.signature.substring(row.signature.indexOf(')') + 1)).get(0);
      standIn(calls, row.name(), row.method, ret, params);
    }
    sources.put("com.vandrelix.velonar.NativeCalls", calls);
    String bridgeName = "com.vandrelix.runtime.installer.platform.win32.Bridge";
    StringBuilder bridge = new StringBuilder("package com.vandrelix.runtime.installer.platform.win32;\n"
        + "@SuppressWarnings(\"all\")\npublic final class Bridge {\n");
    try (URLClassLoader real = new URLClassLoader(new URL[] {classes.toUri().toURL()}, null)) {
      for (Method m : Class.forName(bridgeName, false, real).getDeclaredMethods()) {
        if (!Modifier.isPublic(m.getModifiers())) {
          continue;
        }
        List<String> params = new ArrayList<>();
        for (Class<?> p : m.getParameterTypes()) {
          params.add(p.getCanonicalName());
        }
        bridge.append("  public");
        standIn(bridge, "Bridge." + m.getName(), m.getName(), m.getReturnType().getCanonicalName(),
            params);
      }
    }
    sources.put(bridgeName, bridge);
    sources.put("com.vandrelix.velonar.StandIns", new StringBuilder(
        "package com.vandrelix.velonar;\npublic final class StandIns {\n"
            + "  public static java.util.function.BiFunction<String, Object[], Object> handler;\n"));
    List<String> files = new ArrayList<>();
    for (Map.Entry<String, StringBuilder> e : sources.entrySet()) {
      Path file = dir.resolve("src").resolve(e.getKey().replace('.', '/') + ".java");
      Files.createDirectories(file.getParent());
      Files.write(file, (e.getValue() + "}\n").getBytes(StandardCharsets.UTF_8));
      files.add(file.toString());
    }
    List<String> options = new ArrayList<>(Arrays.asList(
        "-nowarn", "-d", dir.resolve("classes").toString(), "-cp", classes.toString()));
    options.addAll(files);
    JavaCompiler javac = ToolProvider.getSystemJavaCompiler();
    if (javac.run(null, null, null, options.toArray(new String[0])) != 0) {
      throw new IllegalStateException("the stand-ins do not compile");
    }
  }

  private static void standIn(
      StringBuilder out, String key, String method, String ret, List<String> params) {
    StringBuilder decl = new StringBuilder();
    StringBuilder pass = new StringBuilder();
    for (int i = 0; i < params.size(); i++) {
      decl.append(i > 0 ? ", " : "").append(params.get(i)).append(" a").append(i);
      pass.append(", a").append(i);
    }
    String call = "com.vandrelix.velonar.StandIns.handler.apply(\"" + key
        + "\", new Object[] {null" + pass + "})";
    out.append("  static ").append(ret).append(' ').append(method).append('(').append(decl)
        .append(") {\n    ");
    if (ret.equals("void")) {
      out.append(call).append(";\n");
    } else {
      out.append("return (").append(boxed(ret)).append(") ").append(call).append(";\n");
    }
    out.append("  }\n");
  }

  /** The row of a Bridge method: the native of its name, or of its class and name. */
  static Row rowOf(String bridgeMethod, List<Row> rows) {
    List<Row> named = new ArrayList<>();
    for (Row row : rows) {
      String prefixed = Character.toLowerCase(row.cls.charAt(0)) + row.cls.substring(1)
          + Character.toUpperCase(row.method.charAt(0)) + row.method.substring(1);
      if (!row.api && (row.method.equals(bridgeMethod) || prefixed.equals(bridgeMethod))) {
        named.add(row);
      }
    }
    for (Row row : named) {
      if (named.size() == 1 || !row.method.equals(bridgeMethod)) {
        return row;
      }
    }
    throw new IllegalStateException("Bridge." + bridgeMethod + " names no single native");
  }

  static List<String> javaTypes(String descriptors) {
    List<String> out = new ArrayList<>();
    for (int i = 0; i < descriptors.length(); i++) {
      int dims = 0;
      while (descriptors.charAt(i) == '[') {
        dims++;
        i++;
      }
      String t;
      char c = descriptors.charAt(i);
      if (c == 'L') {
        int end = descriptors.indexOf(';', i);
        t = descriptors.substring(i + 1, end).replace('/', '.');
        i = end;
      } else {
        t = primitive(c);
      }
      StringBuilder s = new StringBuilder(t);
      for (int d = 0; d < dims; d++) {
        s.append("[]");
      }
      out.add(s.toString());
    }
    return out;
  }

  private static String primitive(char c) {
    switch (c) {
      case 'Z':
        return "boolean";
      case 'I':
        return "int";
      case 'J':
        return "long";
      case 'B':
        return "byte";
      default:
        return "void";
    }
  }

  private static String boxed(String type) {
    switch (type) {
      case "boolean":
        return "Boolean";
      case "int":
        return "Integer";
      case "long":
        return "Long";
      default:
        return type;
    }
  }

  // ---- the calls ----

  /** What the stand-ins gave during the current call of the API on each thread. */
  static final ThreadLocal<List<Row>> gaveFailure = ThreadLocal.withInitial(ArrayList::new);

  static final Set<String> reached = Collections.synchronizedSet(new TreeSet<String>());

  /** While true, the stand-ins succeed: the calls then only make receivers, unjudged. */
  static volatile boolean succeeding;

  /**
   * Classes whose methods load or extract the library, hold no call of a native, or are these
   * checks' own.
   */
  static final Set<String> NOT_CALLED = new LinkedHashSet<>(Arrays.asList(
      "Velonar", "LibraryLoader", "PortableLibrary", "BundledLibrary", "Sha256", "PeMachine",
      "WindowsException", "ExpandString", "StandIns", "WrapperChecks", "ApiChecks", "LoaderTest"));

  static void run(List<Row> rows, Path standIns, Path classes) throws Exception {
    Map<String, Row> byName = new LinkedHashMap<>();
    for (Row row : rows) {
      byName.put(row.api ? row.name() : "Bridge." + row.method, row);
    }
    URLClassLoader loader = new URLClassLoader(
        new URL[] {standIns.resolve("classes").toUri().toURL(), classes.toUri().toURL()},
        ClassLoader.getSystemClassLoader().getParent());
    Class<?> handlers = loader.loadClass("com.vandrelix.velonar.StandIns");
    BiFunction<String, Object[], Object> handler = (name, args) -> {
      Row row = byName.containsKey(name) ? byName.get(name)
          : rowOf(name.substring("Bridge.".length()), rows);
      if (succeeding) {
        return row.name().equals("NativeCalls.failureOf0") ? (Object) 0 : row.successValue();
      }
      reached.add(row.name());
      if (GIVES_ITS_ARGUMENT_BACK.equals(row.name())) {
        gaveFailure.get().add(row);
        return args[1];
      }
      if (row.givesFailure()) {
        gaveFailure.get().add(row);
      }
      return row.failureValue();
    };
    handlers.getField("handler").set(null, handler);
    Class<?> windowsException = loader.loadClass("com.vandrelix.velonar.WindowsException");
    List<Object> receivers = new ArrayList<>();
    List<Class<?>> types = publicClasses(loader, classes);
    for (Class<?> type : types) {
      for (Field f : type.getFields()) {
        if (Modifier.isStatic(f.getModifiers()) && f.getType() == type) {
          receivers.add(f.get(null));
        }
      }
    }
    // First with natives that succeed, for the objects methods give (a pipe, a process, a
    // key): the receivers of instance methods. Then every method with natives that fail.
    succeeding = true;
    explore(types, receivers, windowsException, true);
    explore(types, receivers, windowsException, true);
    succeeding = false;
    explore(types, receivers, windowsException, false);
    List<String> unreached = new ArrayList<>();
    for (Row row : rows) {
      if (row.givesFailure() && !reached.contains(row.name())) {
        unreached.add(row.name());
      }
    }
    System.out.println("reached " + reached.size() + " natives; with a failure value, not reached"
        + " by any public method: " + unreached);
  }

  private static void explore(List<Class<?>> types, List<Object> receivers,
      Class<?> windowsException, boolean collect) throws Exception {
    for (boolean instance : new boolean[] {false, true}) {
      for (Class<?> type : types) {
        for (Method m : type.getDeclaredMethods()) {
          if (!Modifier.isPublic(m.getModifiers()) || m.isSynthetic()
              || Modifier.isStatic(m.getModifiers()) == instance) {
            continue;
          }
          for (Object receiver : instance ? receiversOf(type, receivers) : nullReceiver()) {
            for (String text : TEXTS) {
              Object target = collect ? receiver : fresh(receiver, receivers);
              Object given = call(m, target, receivers, windowsException, text);
              if (collect && given != null && isApi(given.getClass())
                  && receiversOf(given.getClass(), receivers).size() < 2) {
                receivers.add(given);
                if (!instance) {
                  madeBy.put(given, new Object[] {m, text});
                }
              }
              if (!takesText(m)) {
                break;
              }
            }
          }
        }
      }
    }
  }

  /** The texts a method's String arguments are given in turn: a name, a pipe, a program. */
  static final String[] TEXTS = {
    "velonar-check", "\\\\.\\pipe\\velonar-check", "C:\\velonar-check\\program.exe"
  };

  private static boolean takesText(Method m) {
    return Arrays.asList(m.getParameterTypes()).contains(String.class);
  }

  /** The static method and text that made a receiver, to make it afresh for each call. */
  static final Map<Object, Object[]> madeBy = new java.util.IdentityHashMap<>();

  /**
   * A receiver as its static method makes it with natives that succeed: a call before may have
   * closed or changed the one kept.
   */
  private static Object fresh(Object receiver, List<Object> receivers) throws Exception {
    Object[] maker = receiver == null ? null : madeBy.get(receiver);
    if (maker == null) {
      return receiver;
    }
    Method m = (Method) maker[0];
    Object[] args = new Object[m.getParameterCount()];
    for (int i = 0; i < args.length; i++) {
      args[i] = plainArgument(m.getParameterTypes()[i], m.getGenericParameterTypes()[i], receivers,
          (String) maker[1]);
    }
    succeeding = true;
    try {
      Object again = m.invoke(null, args);
      return again != null ? again : receiver;
    } catch (InvocationTargetException e) {
      return receiver;
    } finally {
      succeeding = false;
    }
  }

  private static List<Object> nullReceiver() {
    return Collections.singletonList(null);
  }

  private static List<Object> receiversOf(Class<?> type, List<Object> receivers) {
    List<Object> out = new ArrayList<>();
    for (Object r : receivers) {
      if (type.isInstance(r) && out.size() < 2) {
        out.add(r);
      }
    }
    return out;
  }

  private static boolean isApi(Class<?> c) {
    return c.getName().startsWith("com.vandrelix.velonar.");
  }

  static List<Class<?>> publicClasses(ClassLoader loader, Path classes) throws Exception {
    List<Class<?>> out = new ArrayList<>();
    Path dir = classes.resolve("com/vandrelix/velonar");
    List<String> names = new ArrayList<>();
    try (Stream<Path> files = Files.list(dir)) {
      files.forEach(p -> names.add(p.getFileName().toString()));
    }
    Collections.sort(names);
    for (String file : names) {
      if (!file.endsWith(".class")) {
        continue;
      }
      String name = file.substring(0, file.length() - ".class".length());
      String outer = name.contains("$") ? name.substring(0, name.indexOf('$')) : name;
      if (NOT_CALLED.contains(outer) || name.matches(".*\\$[0-9].*")) {
        continue;
      }
      Class<?> c = Class.forName("com.vandrelix.velonar." + name, false, loader);
      boolean visible = true;
      for (Class<?> e = c; e != null; e = e.getEnclosingClass()) {
        visible &= Modifier.isPublic(e.getModifiers());
      }
      if (visible && !c.isInterface()) {
        out.add(c);
      }
    }
    return out;
  }

  /** One call with plain arguments, judged by what the stand-ins gave; its result. */
  static Object call(Method m, Object receiver, List<Object> receivers, Class<?> windowsException,
      String text) throws Exception {
    Object[] args = new Object[m.getParameterCount()];
    Type[] generic = m.getGenericParameterTypes();
    for (int i = 0; i < args.length; i++) {
      args[i] = plainArgument(m.getParameterTypes()[i], generic[i], receivers, text);
      if (args[i] == NONE) {
        return null;
      }
    }
    String what = m.getDeclaringClass().getSimpleName() + "." + m.getName()
        + Arrays.toString(m.getParameterTypes()).replace("class ", "");
    final Object[] outcome = new Object[3];
    Thread t = new Thread(() -> {
      gaveFailure.get().clear();
      try {
        outcome[0] = m.invoke(receiver, args);
      } catch (InvocationTargetException e) {
        outcome[1] = e.getCause();
      } catch (IllegalAccessException e) {
        outcome[1] = e;
      }
      outcome[2] = new ArrayList<>(gaveFailure.get());
    });
    t.setDaemon(true);
    t.start();
    t.join(10000);
    if (t.isAlive()) {
      check(succeeding, what + " has not returned within 10 s");
      return null;
    }
    Object result = outcome[0];
    Throwable thrown = (Throwable) outcome[1];
    @SuppressWarnings("unchecked")
    List<Row> failed = (List<Row>) outcome[2];
    if (succeeding || failed.isEmpty()) {
      return result;
    }
    Row first = failed.get(0);
    String after = " after " + first.name() + " gave its failure value " + first.failureValue();
    if (thrown == null) {
      check(first.convention.equals("code") && isCodeOf(result, first.failureValue()),
          what + " returns " + result + after);
    } else if (windowsException.isInstance(thrown)) {
      int code = (Integer) windowsException.getMethod("getErrorCode").invoke(thrown);
      check(code == CODE, what + " throws with code " + code + after);
    } else {
      check(false, what + " throws " + thrown + after);
    }
    return result;
  }

  /** A "code E F" native's F given as the constant of E with that code. */
  private static boolean isCodeOf(Object result, Object failure) throws Exception {
    if (result == null || !result.getClass().isEnum()) {
      return false;
    }
    Method code = result.getClass().getMethod("code");
    return failure.equals(code.invoke(result));
  }

  private static final Object NONE = new Object();

  static Object plainArgument(Class<?> type, Type generic, List<Object> receivers, String text)
      throws Exception {
    if (type == String.class) {
      return text;
    }
    if (type == int.class) {
      return 1000;
    }
    if (type == long.class) {
      return 1000L;
    }
    if (type == boolean.class) {
      return false;
    }
    if (type == File.class) {
      return new File("velonar-check");
    }
    if (type == Path.class) {
      return Paths.get("velonar-check");
    }
    if (type == String[].class) {
      return new String[] {"velonar-check"};
    }
    if (type == byte[].class) {
      return new byte[] {1, 2, 3};
    }
    if (type == int[].class) {
      return new int[] {1000};
    }
    if (type == Object.class) {
      return "velonar-check";
    }
    if (type.isEnum()) {
      return type.getEnumConstants()[0];
    }
    if ((type == Set.class || type == List.class || type == java.util.Collection.class)
        && generic instanceof ParameterizedType) {
      Type element = ((ParameterizedType) generic).getActualTypeArguments()[0];
      Object one = element instanceof Class
          ? plainArgument((Class<?>) element, element, receivers, text) : NONE;
      if (one == NONE) {
        return NONE;
      }
      return type == Set.class ? new LinkedHashSet<>(Collections.singletonList(one))
          : new ArrayList<>(Collections.singletonList(one));
    }
    for (Object r : receivers) {
      if (type.isInstance(r)) {
        return r;
      }
    }
    return NONE;
  }

}
