package com.vandrelix.velonar;

import java.io.File;
import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.EnumSet;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * The public API's checks that need no library, on the build machine's own virtual machine:
 * every enum's codes, the arguments refused before anything is loaded or asked of Windows, the
 * loading on first use (which refuses this system at once), the names of the codes against the
 * platform's headers and the documentation, and the values that live in Java alone. One case
 * per run: java ApiChecks CASE ROOT [HEADERS]. Exit 0 passes, 1 fails, 77 skips.
 */
public final class ApiChecks {
  private ApiChecks() {}

  private static int failures;

  static void check(boolean ok, String what) {
    System.out.println((ok ? "ok: " : "FAIL: ") + what);
    if (!ok) {
      failures++;
    }
  }

  public static void main(String[] args) throws Exception {
    String name = args[0];
    Path root = Paths.get(args[1]);
    switch (name) {
      case "api_enum_codes":
        enumCodes();
        break;
      case "api_refuses_arguments":
        refusesArguments();
        break;
      case "api_loads_on_first_use":
        loadsOnFirstUse();
        break;
      case "api_names_every_code":
        namesEveryCode(root, args.length > 2 ? Paths.get(args[2]) : null);
        break;
      case "api_expand_strings":
        expandStrings();
        break;
      case "api_values_and_keys":
        valuesAndKeys();
        break;
      default:
        System.out.println("FAIL: no case " + name);
        System.exit(1);
    }
    System.out.println(failures == 0 ? "PASS: " + name : "FAIL: " + name + ", " + failures);
    System.exit(failures == 0 ? 0 : 1);
  }

  // Every enum of the API: each constant's code gives it back, and the codes around the set
  // are refused, where the natives would take them silently (a folder code 12 is the desktop
  // to the native, a trustee kind 2 Everyone).
  static void enumCodes() throws Exception {
    Object[][] sets = {
      {Registry.Root.values(), new int[] {1, 2, 3, 4, 5}, new int[] {0, 6, -1, 0x80000002}},
      {Registry.View.values(), new int[] {0, 0x100, 0x200}, new int[] {1, 0x300, 0x400}},
      {Registry.ValueType.values(), new int[] {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        new int[] {-1, 12}},
      {Folders.Folder.values(), new int[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        new int[] {0, 12, -1}},
      {Folders.DriveType.values(), new int[] {0, 1, 2, 3, 4, 5, 6}, new int[] {7, -1}},
      {FileVersions.Order.values(), new int[] {0, 1, 2}, new int[] {3, -1}},
      {Services.State.values(), new int[] {1, 2, 3, 4, 5, 6, 7}, new int[] {0, 8, -4}},
      {Services.StartType.values(), new int[] {0, 1, 2, 3, 4}, new int[] {5, -1}},
      {Services.ServiceType.values(), new int[] {0x10, 0x20}, new int[] {0x110, 0}},
      {Processes.TerminationResult.values(), new int[] {0, 1, 2, 3}, new int[] {4, -1}},
      {Accounts.Elevation.values(), new int[] {1, 2, 3}, new int[] {0, 4}},
      {Accounts.AddUserStep.values(), new int[] {1, 2, 3, 4, 5, 6}, new int[] {0, 7}},
      {Accounts.BuiltinGroup.values(), new int[] {544, 545, 546, 547, 551}, new int[] {548, 0}},
      {WindowState.values(), new int[] {0, 1, 3, 7}, new int[] {2, 5, -1}},
      {Dialogs.Icon.values(), new int[] {0, 32513, 32514, 32515, 32516}, new int[] {32512, 1}},
      {Dialogs.TaskOption.values(), new int[] {0x8, 0x10, 0x20, 0x2000, 0x8000, 0x1000000},
        new int[] {0x18, 0x1, 0}},
      {Dialogs.FileOption.values(),
        new int[] {0x2, 0x4, 0x8, 0x20, 0x40, 0x200, 0x800, 0x1000, 0x2000, 0x10000000},
        new int[] {0x1, 0x22, 0}},
    };
    for (Object[] set : sets) {
      Enum<?>[] constants = (Enum<?>[]) set[0];
      int[] codes = (int[]) set[1];
      int[] others = (int[]) set[2];
      Class<?> type = constants[0].getDeclaringClass();
      check(codes.length == constants.length, type.getName() + ": one constant per code");
      Method code = type.getMethod("code");
      Method fromCode = type.getMethod("fromCode", int.class);
      for (int i = 0; i < Math.min(codes.length, constants.length); i++) {
        check(((Integer) code.invoke(constants[i])) == codes[i]
                && fromCode.invoke(null, codes[i]) == constants[i],
            type.getSimpleName() + "." + constants[i] + " is code " + codes[i]);
      }
      for (int other : others) {
        try {
          fromCode.invoke(null, other);
          check(false, type.getSimpleName() + ".fromCode(" + other + ") is refused");
        } catch (InvocationTargetException e) {
          check(e.getCause() instanceof IllegalArgumentException,
              type.getSimpleName() + ".fromCode(" + other + ") refused: " + e.getCause().getMessage());
        }
      }
    }
    check(WindowsException.SCM_NOT_AVAILABLE == 5000 && WindowsException.SERVICE_NOT_STOPPED == 5001,
        "the library's own codes");
  }

  interface Call {
    void run() throws Exception;
  }

  static void refused(Class<? extends RuntimeException> type, String what, Call call) {
    try {
      call.run();
      check(false, what + ": not refused");
    } catch (Throwable e) {
      // An UnsatisfiedLinkError here means the call went on to load the library.
      check(e.getClass() == type, what + ": " + e);
    }
  }

  // Arguments the calls cannot take are refused before anything is loaded or asked: on this
  // system, a call that went further would meet the loader's refusal (UnsatisfiedLinkError).
  static void refusesArguments() {
    final String nul = "a\u0000b";
    final Registry.Key key = Registry.currentUser("Software\\velonar-checks");
    final Class<NullPointerException> npe = NullPointerException.class;
    final Class<IllegalArgumentException> iae = IllegalArgumentException.class;
    final Class<IllegalStateException> ise = IllegalStateException.class;
    refused(npe, "a key without a root", () -> Registry.key(null, "Software"));
    refused(npe, "a key without a path", () -> Registry.currentUser(null));
    refused(iae, "a key path with U+0000", () -> Registry.currentUser("Software\\" + nul));
    refused(iae, "an empty subkey", () -> key.subKey(""));
    refused(npe, "a view that is null", () -> key.in(null));
    refused(iae, "a value name with U+0000", () -> key.getString(nul));
    refused(iae, "a value name with U+0000, to write", () -> key.setInt(nul, 1));
    refused(iae, "a REG_SZ text with U+0000", () -> key.setString("v", nul));
    refused(npe, "a REG_SZ text that is null", () -> key.setString("v", null));
    refused(iae, "a REG_MULTI_SZ with an empty text", () -> key.setStrings("v", Arrays.asList("a", "")));
    refused(npe, "a REG_MULTI_SZ with a null text", () -> key.setStrings("v", Arrays.asList("a", null)));
    refused(npe, "bytes that are null", () -> key.setBytes("v", null));
    refused(iae, "a value without data to write",
        () -> key.set("v", Registry.Value.withoutData(Registry.ValueType.REG_LINK)));
    refused(ise, "a root key deleted", () -> Registry.currentUser("").delete());
    refused(iae, "a service without a name", () -> Services.Config.named(""));
    refused(iae, "a service name with U+0000", () -> Services.start(nul));
    refused(iae, "a service installed without its command line",
        () -> Services.install(Services.Config.named("x")));
    refused(iae, "a service reconfigured without its dependencies",
        () -> Services.reconfigure(Services.Config.named("x").startType(Services.StartType.DISABLED)));
    refused(iae, "a dependency with a comma",
        () -> Services.Config.named("x").dependencies(Arrays.asList("a,b")));
    refused(iae, "a negative restart delay", () -> Services.restartOnFailure("x", -1));
    refused(iae, "a password with U+0000", () -> Accounts.NewUser.named("u", nul));
    refused(iae, "the profile of a service account", () -> Accounts.profileFolder("S-1-5-18", "pw"));
    refused(npe, "a group that is null", () -> Accounts.isMemberOf(null));
    refused(iae, "a grant of no right",
        () -> AccessRights.grant(new File("C:\\x"), EnumSet.noneOf(AccessRights.Right.class),
            AccessRights.Trustee.EVERYONE));
    refused(npe, "a grant to no trustee",
        () -> AccessRights.grant(new File("C:\\x"), EnumSet.of(AccessRights.Right.READ), null));
    refused(iae, "a grant on a key of another view",
        () -> AccessRights.grant(key.in(Registry.View.WOW64_32KEY), EnumSet.of(AccessRights.Right.READ),
            AccessRights.Trustee.EVERYONE));
    refused(iae, "a grant on a key of HKEY_CURRENT_CONFIG",
        () -> AccessRights.grant(Registry.key(Registry.Root.HKEY_CURRENT_CONFIG, "System"),
            EnumSet.of(AccessRights.Right.READ), AccessRights.Trustee.EVERYONE));
    refused(iae, "an empty account", () -> AccessRights.Trustee.account(""));
    refused(npe, "a folder that is null", () -> Folders.of(null, Folders.Scope.ALL_USERS));
    refused(npe, "a scope that is null", () -> Folders.of(Folders.Folder.DESKTOP, null));
    refused(iae, "a path with U+0000", () -> Folders.shortPath(new File(nul)));
    refused(iae, "a link saved without its target",
        () -> ShellLinks.save(ShellLinks.Link.at(new File("C:\\x.lnk"))));
    refused(iae, "a link file with U+0000", () -> ShellLinks.Link.at(new File(nul)));
    refused(iae, "an empty command line", () -> Processes.launch(""));
    refused(iae, "a command line with U+0000", () -> Processes.launch("x.exe " + nul));
    refused(npe, "no ids to end", () -> Processes.terminate((int[]) null));
    refused(iae, "a negative time to wait", () -> Processes.closeWindows(-1, TimeUnit.SECONDS, 1));
    refused(iae, "an empty pipe name", () -> Pipes.listen(""));
    refused(iae, "a pipe of another computer", () -> Pipes.connect("\\\\server\\pipe\\x"));
    refused(iae, "a pipe path without a name", () -> Pipes.listen("\\\\.\\pipe\\"));
    refused(iae, "a negative timeout",
        () -> Dialogs.TaskDialog.titled("t").timeout(-1, TimeUnit.SECONDS));
    refused(npe, "a button text that is null", () -> Dialogs.TaskDialog.titled("t").buttons("a", null));
    refused(iae, "a filter without a pattern", () -> Dialogs.FileDialog.toOpen().filter("Text"));
    refused(iae, "a picker of neither users nor groups",
        () -> Dialogs.pickDirectoryObjects(EnumSet.of(Dialogs.PickerOption.MULTIPLE)));
    refused(npe, "a handle method that is null", () -> Dialogs.windowHandle(null, new Object()));
    refused(iae, "a delayed move of a file with U+0000",
        () -> Machine.moveOnRestart(new File(nul), new File("C:\\y")));
    refused(npe, "an environment that is null", () -> ExpandString.of("%x%").expand(null));
  }

  // Without Velonar.load(), the first call of any class loads the library: here the loader
  // refuses this system at once and says why, instead of a bare UnsatisfiedLinkError that
  // names a native; a later call tries again.
  static void loadsOnFirstUse() {
    Call[] firstUses = {
      () -> Registry.currentUser("Software").exists(),
      () -> Services.exists("x"),
      () -> Accounts.currentUserSid(),
      () -> Folders.windows(),
      () -> FileVersions.compare(new File("a"), new File("b")),
      () -> Processes.currentId(),
      () -> Machine.is64Bit(),
      () -> WindowsException.messageOf(5),
      () -> ComApartment.enter(),
    };
    int n = 0;
    for (Call call : firstUses) {
      n++;
      try {
        call.run();
        check(false, "first use " + n + ": the library was loaded on " + System.getProperty("os.name"));
      } catch (UnsatisfiedLinkError e) {
        check(e.getMessage().startsWith("velonar: velonar.dll runs on Windows only"),
            "first use " + n + " meets the loader: " + e.getMessage());
      } catch (Exception e) {
        check(false, "first use " + n + ": " + e);
      }
    }
    check(!Velonar.isLoaded(), "nothing loaded, so every call tried again");
    WindowsException e = new WindowsException(1060, "start the service", "\"example\"");
    check(e.getMessage().equals("start the service \"example\": 1060 ERROR_SERVICE_DOES_NOT_EXIST"),
        "a failure made without the library has no system text: " + e.getMessage());
    check(e.getSystemMessage() == null && e.getErrorName().equals("ERROR_SERVICE_DOES_NOT_EXIST"),
        "  its name all the same");
  }

  // The name of every code the library can give: each name of the table has the value the
  // platform's headers give it (but the two the headers lack), and every code the
  // documentation of java/ names has its name; the HRESULTs that wrap one are named by it.
  static void namesEveryCode(Path root, Path headers) throws Exception {
    Map<String, Integer> defined = new HashMap<>();
    if (headers == null || !Files.isDirectory(headers)) {
      System.out.println("SKIPPED: no folder of winerror.h and lmerr.h given");
      System.exit(77);
    }
    Pattern define = Pattern.compile(
        "^#define ((?:ERROR|NERR|WAIT|E|CO_E|RPC_E|REGDB_E|CLASS_E|STG_E)_[A-Za-z0-9_]+|WAIT_TIMEOUT)"
            + "\\s+(?:__MSABI_LONG\\((\\d+)\\)|(\\d+)L?|\\(NERR_BASE\\s*\\+\\s*(\\d+)\\)"
            + "|_HRESULT_TYPEDEF_\\((0x[0-9A-Fa-f]+)L?\\))\\s*(?:/.*)?$");
    for (String header : new String[] {"winerror.h", "lmerr.h"}) {
      for (String line : Files.readAllLines(headers.resolve(header), StandardCharsets.ISO_8859_1)) {
        Matcher m = define.matcher(line);
        if (m.matches() && !defined.containsKey(m.group(1))) {
          long value = m.group(2) != null ? Long.parseLong(m.group(2))
              : m.group(3) != null ? Long.parseLong(m.group(3))
              : m.group(4) != null ? 2100 + Long.parseLong(m.group(4))
              : Long.parseLong(m.group(5).substring(2), 16);
          defined.put(m.group(1), (int) value);
        }
      }
    }
    check(defined.size() > 1000, "the headers define " + defined.size() + " names");
    Map<String, Integer> lacking = new HashMap<>();
    lacking.put("ERROR_ELEVATION_REQUIRED", 740);
    lacking.put("ERROR_REPARSE_POINT_ENCOUNTERED", 4395);
    lacking.put("SCM_NOT_AVAILABLE", 5000);
    lacking.put("SERVICE_NOT_STOPPED", 5001);
    int wrong = 0;
    for (int code : WindowsException.namedCodes()) {
      String name = WindowsException.nameOf(code);
      Integer value = defined.containsKey(name) ? defined.get(name) : lacking.get(name);
      if (value == null || value != code) {
        wrong++;
        System.out.println("  (" + name + " is " + value + ", the table has " + code + ")");
      }
    }
    check(wrong == 0, WindowsException.namedCodes().length + " names, each with its header's value");

    // Every code the documentation names beside its number, and every name it mentions.
    Pattern numbered = Pattern.compile("(\\d+) \\(?\\{@code ((?:ERROR|NERR)_[A-Za-z0-9_]+|WAIT_TIMEOUT)\\}");
    Pattern mentioned = Pattern.compile("\\{@code ((?:ERROR|NERR)_[A-Za-z0-9_]+)\\}");
    List<String> missing = new ArrayList<>();
    int seen = 0;
    try (Stream<Path> files = Files.walk(root.resolve("java"))) {
      for (Path file : (Iterable<Path>) files.filter(p -> p.toString().endsWith(".java"))::iterator) {
        String text = new String(Files.readAllBytes(file), StandardCharsets.UTF_8).replaceAll("\\s*\\n\\s*\\*\\s*", " ");
        Matcher m = numbered.matcher(text);
        while (m.find()) {
          seen++;
          int code = Integer.parseInt(m.group(1));
          if (!m.group(2).equals(WindowsException.nameOf(code))) {
            missing.add(file.getFileName() + ": " + code + " " + m.group(2) + " is named " + WindowsException.nameOf(code));
          }
        }
        m = mentioned.matcher(text);
        while (m.find()) {
          Integer code = defined.containsKey(m.group(1)) ? defined.get(m.group(1)) : lacking.get(m.group(1));
          if (code == null || !m.group(1).equals(WindowsException.nameOf(code))) {
            missing.add(file.getFileName() + ": " + m.group(1) + " has no name in the table");
          }
        }
      }
    }
    check(seen > 50 && missing.isEmpty(), seen + " numbered codes of the documentation, each named: " + missing);

    Object[][] named = {
      {1223, "ERROR_CANCELLED"}, {1460, "ERROR_TIMEOUT"}, {258, "WAIT_TIMEOUT"},
      {1629, "ERROR_DATATYPE_MISMATCH"}, {1630, "ERROR_UNSUPPORTED_TYPE"}, {317, "ERROR_MR_MID_NOT_FOUND"},
      {0x800704C7, "HRESULT_FROM_WIN32(ERROR_CANCELLED)"}, {0x80070005, "E_ACCESSDENIED"},
      {0x80004005, "E_FAIL"}, {0x800401F0, "CO_E_NOTINITIALIZED"}, {2224, "NERR_UserExists"},
      {5000, "SCM_NOT_AVAILABLE"}, {0x8007FFFF, null}, {123456, null},
    };
    for (Object[] c : named) {
      check(String.valueOf(c[1]).equals(String.valueOf(WindowsException.nameOf((Integer) c[0]))),
          WindowsException.describe((Integer) c[0]));
    }
    check(WindowsException.describe(5).equals("5 ERROR_ACCESS_DENIED")
            && WindowsException.describe(0x80004005).equals("0x80004005 E_FAIL")
            && WindowsException.describe(123456).equals("123456"),
        "codes written as the messages write them");
  }

  static void expandStrings() {
    Map<String, String> environment = new HashMap<>();
    environment.put("ProgramFiles", "C:\\Program Files");
    environment.put("TEMP", "C:\\Temp");
    environment.put("EMPTY", "");
    String[][] cases = {
      {"%ProgramFiles%\\Example", "C:\\Program Files\\Example"},
      {"%programfiles%\\Example", "C:\\Program Files\\Example"},
      {"%TEMP%%TEMP%", "C:\\TempC:\\Temp"},
      {"%UNDEFINED%\\x", "%UNDEFINED%\\x"},
      {"%UNDEFINED%TEMP%", "%UNDEFINED%TEMP%"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"a%EMPTY%b", "ab"},
      {"no references", "no references"},
      {"", ""},
    };
    for (String[] c : cases) {
      String found = ExpandString.of(c[0]).expand(environment);
      check(found.equals(c[1]), "\"" + c[0] + "\" expands to \"" + found + "\"");
    }
    check(ExpandString.of("%x%").equals(ExpandString.of("%x%"))
        && ExpandString.of("%x%").text().equals("%x%") && ExpandString.of("%x%").toString().equals("%x%"),
        "an ExpandString is its text");
  }

  static void valuesAndKeys() {
    Registry.Value dword = Registry.Value.ofInt(42);
    check(dword.type() == Registry.ValueType.REG_DWORD && dword.asInt() == 42 && dword.hasData(), "a REG_DWORD");
    check(Registry.Value.ofBytes(new byte[] {1, 2}).equals(Registry.Value.ofBytes(new byte[] {1, 2}))
        && !Registry.Value.ofBytes(new byte[] {1}).equals(Registry.Value.ofBytes(new byte[] {2})),
        "bytes compare by their content");
    check(!Registry.Value.ofInt(1).equals(Registry.Value.ofLong(1)), "a REG_DWORD is no REG_QWORD of the same number");
    try {
      dword.asString();
      check(false, "a REG_DWORD read as a text");
    } catch (IllegalStateException e) {
      check(e.getMessage().contains("REG_DWORD") && e.getMessage().contains("REG_SZ"), "names both types: " + e.getMessage());
    }
    List<String> texts = new ArrayList<>(Arrays.asList("a", "b"));
    Registry.Value multi = Registry.Value.ofStrings(texts);
    texts.add("c");
    check(multi.asStrings().equals(Arrays.asList("a", "b")), "a REG_MULTI_SZ keeps its own copy");
    try {
      multi.asStrings().add("d");
      check(false, "a REG_MULTI_SZ's texts can be changed");
    } catch (UnsupportedOperationException e) {
      check(true, "a REG_MULTI_SZ's texts are unmodifiable");
    }
    Registry.Value link = Registry.Value.withoutData(Registry.ValueType.REG_LINK);
    check(!link.hasData() && link.toString().equals("REG_LINK"), "a type without data");

    Registry.WrongTypeException wrong = new Registry.WrongTypeException(
        "Build", "HKEY_CURRENT_USER\\Software\\X", Registry.ValueType.REG_DWORD, 1);
    check(wrong.getErrorCode() == 13 && wrong.getExpectedType() == Registry.ValueType.REG_DWORD
        && wrong.getActualType() == Registry.ValueType.REG_SZ
        && wrong.getMessage().startsWith("read the REG_DWORD value \"Build\" of HKEY_CURRENT_USER\\Software\\X,"
            + " which is REG_SZ, not REG_DWORD: 13 ERROR_INVALID_DATA"),
        "a value of another type names both: " + wrong.getMessage());

    Registry.Key key = Registry.localMachine("Software\\Example");
    check(key.toString().equals("HKEY_LOCAL_MACHINE\\Software\\Example"), "a key's name: " + key);
    check(key.in(Registry.View.WOW64_32KEY).toString().equals("HKEY_LOCAL_MACHINE\\Software\\Example (32-bit view)"),
        "with its view");
    check(key.subKey("Sub").path().equals("Software\\Example\\Sub") && Registry.currentUser("").subKey("A").path().equals("A"),
        "subkeys");
    check(key.equals(Registry.localMachine("SOFTWARE\\example")) && key.hashCode() == Registry.localMachine("SOFTWARE\\example").hashCode()
        && !key.equals(key.in(Registry.View.WOW64_64KEY)), "keys compare as the registry compares names");
    Services.Config config = Services.Config.named("svc").account(".\\user", "secret-password")
        .dependencies(Collections.singletonList("Tcpip"));
    check(!config.toString().contains("secret-password"), "a service's configuration shows no password: " + config);
    check(!Accounts.NewUser.named("u", "secret-password").toString().contains("secret-password"), "nor a new user");
  }
}
