package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import com.vandrelix.api.windows.WinRegistry;
import java.io.File;
import java.lang.reflect.Method;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * The public API of each class, as an installer calls it: the main paths, the one failure
 * convention with the codes Windows really gives, and the codes refused in Java. Only public
 * members are used here, but for the natives' own answers that a case sets beside them.
 */
final class ApiTest {
  private ApiTest() {}

  /** Expects a WindowsException of the code (and name) from the call. */
  interface Call {
    void run() throws WindowsException;
  }

  static void expectCode(int code, String name, Call call, String what) {
    try {
      call.run();
      expect(false, what + ": no WindowsException, " + code + " expected");
    } catch (WindowsException e) {
      expectEqual(code, e.getErrorCode(), what + ": the code");
      expectEqual(name, e.getErrorName(), what + ": its name");
      expect(e.getMessage().contains(code + (name == null ? "" : " " + name)), what + ": " + e.getMessage());
    }
  }

  static void expectRefused(Runnable call, Class<? extends RuntimeException> type, String what) {
    try {
      call.run();
      expect(false, what + ": not refused");
    } catch (RuntimeException e) {
      expectEqual(type, e.getClass(), what + ": refused with " + e);
    }
  }

  // Every enum: each constant's code gives it back, and the codes around the set are refused,
  // where the natives would take them silently (a folder code 12 is the desktop to the native).
  static void testEveryCodeOfTheInterfaceAndNoOther() throws Exception {
    Object[][] sets = {
      {Registry.Root.values(), new int[] {1, 2, 3, 4, 5}, new int[] {0, 6, -1, 0x80000002}},
      {Registry.View.values(), new int[] {0, 0x100, 0x200}, new int[] {1, 0x300, 0x400}},
      {Registry.ValueType.values(), new int[] {1, 2, 3, 4, 5}, new int[] {0, 6, 7}},
      {FolderInfo.SpecialFolder.values(), new int[] {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        new int[] {0, 12, -1}},
      {FolderInfo.DriveType.values(), new int[] {0, 1, 2, 3, 4, 5, 6}, new int[] {7, -1}},
      {FileVersion.Order.values(), new int[] {0, 1, 2}, new int[] {3, -1}},
      {Win32Services.State.values(), new int[] {1, 2, 3, 4, 5, 6, 7}, new int[] {0, 8, -4}},
      {Win32Services.StartType.values(), new int[] {0, 1, 2, 3, 4}, new int[] {5, -1}},
      {ACLHandling.TrusteeKind.values(), new int[] {0, 1, 3, 5}, new int[] {2, 4, 6}},
      {Misc.TerminationResult.values(), new int[] {0, 1, 2, 3}, new int[] {4, -1}},
      {Win32UserInfo.ElevationType.values(), new int[] {1, 2, 3}, new int[] {0, 4}},
      {Win32UserInfo.AddUserStep.values(), new int[] {1, 2, 3, 4, 5, 6}, new int[] {0, 7}},
    };
    for (Object[] set : sets) {
      Enum<?>[] constants = (Enum<?>[]) set[0];
      int[] codes = (int[]) set[1];
      int[] others = (int[]) set[2];
      String type = constants[0].getDeclaringClass().getName();
      expectEqual(codes.length, constants.length, type + ": one constant per code");
      for (int i = 0; i < constants.length; i++) {
        Method code = constants[i].getDeclaringClass().getMethod("code");
        Method fromCode = constants[i].getDeclaringClass().getMethod("fromCode", int.class);
        expectEqual(codes[i], code.invoke(constants[i]), type + "." + constants[i] + ".code()");
        expect(fromCode.invoke(null, codes[i]) == constants[i], type + ".fromCode(" + codes[i] + ")");
        for (int other : others) {
          try {
            fromCode.invoke(null, other);
            expect(false, type + ".fromCode(" + other + ") is refused");
          } catch (java.lang.reflect.InvocationTargetException e) {
            expect(e.getCause() instanceof IllegalArgumentException,
                type + ".fromCode(" + other + "): " + e.getCause());
          }
        }
      }
    }
    // The natives take what the enums refuse: the desktop for folder code 12, Everyone for
    // trustee kind 2, no key for root code 6.
    expectEqual(FolderInfo.getSpecialFolder(FolderInfo.SpecialFolder.DESKTOP, false),
        FolderInfo.getSpecialFolder0(12, false), "the native's folder code 12: the desktop");
    expect(!Registry.keyExists0(6, "Software", 0), "the native's root code 6 names no key");
    // A null code is refused before the native is called: the key is not created.
    final String key = Fixtures.newKey("api-null");
    expectRefused(new Runnable() {
      public void run() {
        Registry.createKey(null, key, Registry.View.DEFAULT);
      }
    }, NullPointerException.class, "createKey without a root");
    expectRefused(new Runnable() {
      public void run() {
        Registry.setValue(Registry.Root.HKEY_CURRENT_USER, key, "v", "x", null, Registry.View.DEFAULT);
      }
    }, NullPointerException.class, "setValue without a type");
    expect(!Registry.keyExists(Registry.Root.HKEY_CURRENT_USER, key, Registry.View.DEFAULT),
        "nothing was created");
    expectRefused(new Runnable() {
      public void run() {
        FolderInfo.getSpecialFolder(null, false);
      }
    }, NullPointerException.class, "getSpecialFolder without a folder");
    expectRefused(new Runnable() {
      public void run() {
        ACLHandling.grant("C:\\", false, true, false, false, false, null, null);
      }
    }, NullPointerException.class, "grant without a trustee");
  }

  static void testRegistryValuesOfEachTypeThroughThePublicMethods() {
    Registry.Root hkcu = Registry.Root.HKEY_CURRENT_USER;
    Registry.View view = Registry.View.DEFAULT;
    String key = Fixtures.newKey("api-registry");
    try {
      expect(!Registry.keyExists(hkcu, key, view), "no key yet");
      expectEqual(null, Registry.getValue(hkcu, key, "missing", view), "a value of no key: null");
      expectEqual(null, Registry.enumValues(hkcu, key, view), "no key to list: null");
      require(Registry.createKey(hkcu, key, view), "createKey");
      Object[][] values = {
        {"text", "hello", Registry.ValueType.REG_SZ},
        {"number", 42, Registry.ValueType.REG_DWORD},
        {"texts", new String[] {"a", "b"}, Registry.ValueType.REG_MULTI_SZ},
        {"bytes", new byte[] {1, 2, 3}, Registry.ValueType.REG_BINARY},
        {"expand", "%TEMP%\\x", Registry.ValueType.REG_EXPAND_SZ},
      };
      for (Object[] v : values) {
        expect(Registry.setValue(hkcu, key, (String) v[0], v[1], (Registry.ValueType) v[2], view),
            "setValue " + v[2]);
      }
      expectEqual("hello", Registry.getValue(hkcu, key, "text", view), "REG_SZ");
      expectEqual(42, Registry.getValue(hkcu, key, "number", view), "REG_DWORD");
      expectEqual(new String[] {"a", "b"}, Registry.getValue(hkcu, key, "texts", view), "REG_MULTI_SZ");
      expectEqual(new byte[] {1, 2, 3}, Registry.getValue(hkcu, key, "bytes", view), "REG_BINARY");
      Object expand = Registry.getValue(hkcu, key, "expand", view);
      expect(expand instanceof WinRegistry.ExpandString
          && ((WinRegistry.ExpandString) expand).value.equals("%TEMP%\\x"), "REG_EXPAND_SZ unexpanded");
      expect(!Registry.setValue(hkcu, key, "wrong", 42, Registry.ValueType.REG_SZ, view),
          "a value not of its type's class: false");
      expectEqual(null, Registry.getValue(hkcu, key, "missing", view), "a missing value: null");
      String[] names = Registry.enumValues(hkcu, key, view);
      expectEqual(5, names == null ? -1 : names.length, "five values listed");
      require(Registry.createKey(hkcu, key + "\\sub", view), "a subkey");
      expectEqual(new String[] {"sub"}, Registry.enumSubKeys(hkcu, key, view), "its subkey listed");
      Registry.deleteValue(hkcu, key, "text", view);
      expectEqual(null, Registry.getValue(hkcu, key, "text", view), "deleteValue");
      Registry.deleteKey(hkcu, key, true, view);
      expect(Registry.keyExists(hkcu, key, view), "deleteKey only if empty keeps a full key");
    } finally {
      Registry.deleteKey(hkcu, key, false, view);
    }
    expect(!Registry.keyExists(hkcu, key, view), "deleteKey");
    // The 32-bit view below HKEY_LOCAL_MACHINE\Software is Wow6432Node in the 64-bit one.
    String machine = "Software\\" + Library.uniqueName("velonar-api-view");
    try {
      require(Registry.setValue(Registry.Root.HKEY_LOCAL_MACHINE, machine, "v", 7,
          Registry.ValueType.REG_DWORD, Registry.View.WOW64_32KEY), "a value in the 32-bit view");
      expectEqual(7, Registry.getValue(Registry.Root.HKEY_LOCAL_MACHINE,
          "Software\\Wow6432Node\\" + machine.substring(9), "v", Registry.View.WOW64_64KEY),
          "seen through Wow6432Node of the 64-bit view");
      expectEqual(null, Registry.getValue(Registry.Root.HKEY_LOCAL_MACHINE, machine, "v",
          Registry.View.WOW64_64KEY), "not in the 64-bit view itself");
    } finally {
      Registry.deleteKey(Registry.Root.HKEY_LOCAL_MACHINE, machine, false, Registry.View.WOW64_32KEY);
    }
  }

  static void testTheTestServiceWithTheCodesTheManagerGives() throws Exception {
    final String name = Library.uniqueName("velonar_api_svc").replace('-', '_');
    String base = "Global\\" + name;
    long running = Windows.createEvent(base + "_running");
    long stopped = Windows.createEvent(base + "_stopped");
    require(running != 0 && stopped != 0, "the service's events");
    final String commandLine = "\"" + Library.buildFile("fixtures\\test_service\\test_service.exe")
        + "\" quick " + base;
    Win32Services.installService(name, "velonar api " + name, commandLine);
    try {
      expectEqual(Win32Services.State.STOPPED, Win32Services.queryStatus(name), "installed: stopped");
      expectEqual(Win32Services.StartType.ON_DEMAND, Win32Services.getStartType(name), "on demand");
      expectEqual(commandLine, Win32Services.getServiceBinary(name), "its command line");
      expectCode(1073, "ERROR_SERVICE_EXISTS", new Call() {
        public void run() throws WindowsException {
          Win32Services.installService(name, null, commandLine);
        }
      }, "installed twice");
      expectCode(1062, "ERROR_SERVICE_NOT_ACTIVE", new Call() {
        public void run() throws WindowsException {
          Win32Services.stopService(name);
        }
      }, "a service that is not running stopped");
      Win32Services.changeServiceConfig(name, null, null, Win32Services.SERVICE_NO_CHANGE,
          Win32Services.StartType.DISABLED, null, null, null, "a description");
      expectEqual(Win32Services.StartType.DISABLED, Win32Services.getStartType(name), "disabled");
      expectCode(1058, "ERROR_SERVICE_DISABLED", new Call() {
        public void run() throws WindowsException {
          Win32Services.startService(name);
        }
      }, "a disabled service started");
      Win32Services.changeServiceConfig(name, null, null, Win32Services.SERVICE_NO_CHANGE, null,
          null, null, null, null);
      expectEqual(Win32Services.StartType.DISABLED, Win32Services.getStartType(name),
          "a null start type changes nothing");
      Win32Services.changeServiceConfig(name, null, null, Win32Services.SERVICE_NO_CHANGE,
          Win32Services.StartType.ON_DEMAND, null, null, null, null);
      Win32Services.setRestartServiceConfig(name, true, 5000);
      Win32Services.startService(name);
      require(Windows.waitEvent(running, 60000), "the service reported running");
      expectEqual(Win32Services.State.RUNNING, Win32Services.queryStatus(name), "running");
      Win32Services.stopService(name);
      expectEqual(Win32Services.State.STOPPED, Win32Services.queryStatus(name), "stopped");
    } finally {
      Win32Services.uninstallService(name);
      Windows.closeHandle(running);
      Windows.closeHandle(stopped);
    }
    expectCode(1060, "ERROR_SERVICE_DOES_NOT_EXIST", new Call() {
      public void run() throws WindowsException {
        Win32Services.queryStatus(name);
      }
    }, "a service removed");
    expectCode(1060, "ERROR_SERVICE_DOES_NOT_EXIST", new Call() {
      public void run() throws WindowsException {
        Win32Services.getServiceBinary(name);
      }
    }, "the command line of a service removed (a leading-blank text)");
    expectCode(123, "ERROR_INVALID_NAME", new Call() {
      public void run() throws WindowsException {
        Win32Services.getStartType(name + "\u0000");
      }
    }, "a name with U+0000");
  }

  static void testAccountsWithTheCodesWindowsGives() throws Exception {
    String sid = Win32UserInfo.getUserSid();
    require(sid != null && sid.startsWith("S-1-5-21-"), "getUserSid: " + sid);
    String name = Win32UserInfo.getAccountName(sid, true);
    expect(name != null && !name.isEmpty() && name.charAt(0) != ' ', "getAccountName: " + name);
    expectEqual("NT AUTHORITY\\System", Win32UserInfo.getAccountName("S-1-5-18", false), "S-1-5-18");
    expect(Win32UserInfo.getElevationType() != null, "getElevationType: " + Win32UserInfo.getElevationType());
    expect(Win32UserInfo.isMemberOfGroup(Win32UserInfo.USERS), "a member of Users");
    expectCode(1337, "ERROR_INVALID_SID", new Call() {
      public void run() throws WindowsException {
        Win32UserInfo.getAccountName("not a sid", false);
      }
    }, "the name of a text that is not a SID");
    expectCode(87, "ERROR_INVALID_PARAMETER", new Call() {
      public void run() throws WindowsException {
        Win32UserInfo.getAccountName(null, false);
      }
    }, "the name of no SID");
    expectEqual(null, Win32UserInfo.getUserProfileDirectory("S-1-5-18", "x"),
        "a service account has no profile to log on: null");
    try {
      Win32UserInfo.getUserProfileDirectory("not a sid", "secret-password");
      expect(false, "a profile of a text that is not a SID");
    } catch (WindowsException e) {
      expectEqual(1337, e.getErrorCode(), "the profile's code");
      expect(e.getOperation().contains("could not convert sid"), "its step: " + e.getOperation());
      expect(!e.getMessage().contains("secret-password"), "no password in the message");
    }
    expectCode(123, "ERROR_INVALID_NAME", new Call() {
      public void run() throws WindowsException {
        Win32UserInfo.deleteUser(null, "velonar\u0000");
      }
    }, "deleteUser of a name with U+0000");
    expectCode(123, "ERROR_INVALID_NAME", new Call() {
      public void run() throws WindowsException {
        Win32UserInfo.deleteLocalGroup(null, "velonar\u0000");
      }
    }, "deleteLocalGroup of a name with U+0000");
    expectEqual(null, Win32UserInfo.addUser("velonar\u0000", "pw", null, null, null, false, false),
        "addUser refused before Windows is asked: null, no code");
    expect(!Win32UserInfo.setLsaAccountRight(null, "SeServiceLogonRight", true), "no account: false");

    // A grant for Authenticated Users on a key of its own (Wine keeps key security).
    String key = Fixtures.newKey("api-acl");
    require(Registry.createKey(Registry.Root.HKEY_CURRENT_USER, key, Registry.View.DEFAULT), "a key");
    try {
      expect(ACLHandling.grant("CURRENT_USER\\" + key, true, true, false, false, false,
          ACLHandling.TrusteeKind.AUTHENTICATED_USERS, null), "grant on a key");
      boolean found = false;
      String[] entries = Windows.accessEntries("CURRENT_USER\\" + key, true);
      for (String e : entries == null ? new String[0] : entries) found |= e.startsWith("S-1-5-11 0 ");
      expect(found, "the entry for Authenticated Users");
    } finally {
      Registry.deleteKey(Registry.Root.HKEY_CURRENT_USER, key, false, Registry.View.DEFAULT);
    }
  }

  static void testFoldersLinksAndVersions() {
    String system = FolderInfo.getSystemDirectory();
    require(system != null, "getSystemDirectory");
    String windows = FolderInfo.getWindowsDirectory();
    expect(windows != null && system.toLowerCase().startsWith(windows.toLowerCase()), "under " + windows);
    for (FolderInfo.SpecialFolder folder : FolderInfo.SpecialFolder.values()) {
      String path = FolderInfo.getSpecialFolder(folder, false);
      expect(path != null && new File(path).isDirectory(), folder + ": " + path);
    }
    expectEqual(FolderInfo.getSpecialFolder0(8, true),
        FolderInfo.getSpecialFolder(FolderInfo.SpecialFolder.DOCUMENTS, true), "the shared documents");
    expectEqual(FolderInfo.DriveType.FIXED, FolderInfo.getDriveType("C:\\"), "C: is fixed");
    expectEqual(FolderInfo.DriveType.NO_ROOT_DIRECTORY, FolderInfo.getDriveType("C:\\no such\\"),
        "no such root");
    String kernel = system + "\\kernel32.dll";
    expectEqual(FileVersion.Order.EQUAL, FileVersion.compare(kernel, kernel), "a file against itself");
    expectEqual(null, FileVersion.compare(kernel, system + "\\no such.dll"), "a missing file: null");
    File folder = Fixtures.newFolder("api-link");
    try {
      File link = new File(folder, "api link.lnk");
      ShellLink.enterApartment();
      try {
        expect(ShellLink.create(link.getAbsolutePath(), kernel, system, null, "--x", false,
            "a link", ShellLink.SW_SHOWMINNOACTIVE), "create");
        expect(!ShellLink.create(new File(folder, "none\\x.lnk").getAbsolutePath(), kernel, null,
            null, null, false, null, ShellLink.SW_SHOWNORMAL), "a link in a missing folder: false");
      } finally {
        ShellLink.leaveApartment();
      }
      expect(link.isFile() && link.length() > 0, "the link file was written");
      ShellLink.changeNotify(link.getAbsolutePath(), folder.getAbsolutePath());
      ShellLink.changeNotify(null, null);
    } finally {
      Fixtures.delete(folder);
    }
  }

  static void testProcessesWithTheCodesWindowsGives() throws Exception {
    File folder = Fixtures.newFolder("api-child");
    try {
      File child = new File(folder, "api-child.exe");
      Fixtures.copy(new File(Library.buildFile("system_child.exe")), child);
      String ready = Library.uniqueName("ready");
      long event = Windows.createEvent(ready);
      require(event != 0, "the ready event");
      String title = Library.uniqueName("api-window");
      Misc.launch(null, "\"" + child.getAbsolutePath() + "\" window=visible:" + title + " ready="
          + ready + " close=ignore");
      require(Windows.waitEvent(event, 30000), "the child made its window");
      Windows.closeHandle(event);
      int pid = 0;
      Misc.RunningModule[] running = Misc.getRunningModules(true);
      require(running != null, "getRunningModules");
      boolean self = false;
      for (Misc.RunningModule m : running) {
        if (m.path.equalsIgnoreCase(child.getAbsolutePath())) pid = m.processId;
        self |= m.processId == Win32CommunicationBackend.getCurrentProcessId();
      }
      require(pid != 0, "the child listed by id and image");
      expect(self, "this virtual machine listed too");
      expectEqual(title, Misc.getWindowTitle(pid), "its window title");
      expectEqual(Misc.TerminationResult.TIMED_OUT,
          Misc.terminateProcesses(new int[] {pid}, false, 300), "politely: ignored, timed out");
      expectEqual(Misc.TerminationResult.ENDED, Misc.terminateProcesses(new int[] {pid}, true, 0),
          "at once: ended");
      require(Windows.waitProcess(pid, 30000), "the child ended");
      expect(!Win32CommunicationBackend.isProcessAlive(pid), "no longer alive");
    } finally {
      Fixtures.delete(folder);
    }
    expectCode(2, "ERROR_FILE_NOT_FOUND", new Call() {
      public void run() throws WindowsException {
        Misc.launch(Library.buildFile("no such program.exe"), null);
      }
    }, "a missing program");
    expectCode(87, "ERROR_INVALID_PARAMETER", new Call() {
      public void run() throws WindowsException {
        Misc.launch(null, null);
      }
    }, "nothing to start");
    try {
      Misc.launch(null, "\"C:\\no such folder\\setup.exe\" /password=hidden-secret");
      expect(false, "a program in a missing folder");
    } catch (WindowsException e) {
      // Windows says 3 (the path), Wine 2 (the file): either is the code it gave.
      expect(e.getErrorCode() == 3 || e.getErrorCode() == 2, "a missing folder: " + e.getMessage());
      expect(!e.getMessage().contains("hidden-secret"), "no command line in the message");
    }
    expect(Misc.getPhysicalMemory() > 64L * 1024 * 1024, "getPhysicalMemory");
    expectEqual(-1L, Misc.getFreeDiskSpace("C:\\velonar no such folder\\"), "a missing folder: -1");
    expectEqual(Misc.TerminationResult.NOT_REACHED, Misc.terminateProcesses(new int[] {-5}, true, 0),
        "an id no process has");
    expectRefused(new Runnable() {
      public void run() {
        Misc.terminateProcesses(null, true, 0);
      }
    }, NullPointerException.class, "no ids");
    String[] environment = Misc.getEnvVarPairs();
    expect(environment != null && environment.length > 0, "getEnvVarPairs");
  }

  static void testPipeEndsInOneVirtualMachine() throws Exception {
    final String path = "\\\\.\\pipe\\" + Library.uniqueName("velonar-api-pipe");
    final Win32CommunicationBackend.Pipe listener = Win32CommunicationBackend.createListener(path);
    require(listener != null && listener.isListener(), "createListener");
    expectEqual(null, Win32CommunicationBackend.createListener(path), "the name is taken: null");
    final byte[][] answer = new byte[2][];
    final boolean[] clientIsNoListener = new boolean[1];
    Thread client = new Thread(new Runnable() {
      public void run() {
        Win32CommunicationBackend.Pipe end = Win32CommunicationBackend.connectClient(path);
        if (end == null) return;
        try {
          end.write(new byte[] {1, 2, 3});
          answer[0] = end.read();
          answer[1] = end.read();
          clientIsNoListener[0] = !end.isListener();
        } finally {
          end.close();
          end.close();
        }
      }
    });
    client.start();
    try {
      require(listener.waitForClient(), "a client connected");
      expectEqual(new byte[] {1, 2, 3}, listener.read(), "the client's block");
      expect(listener.write(new byte[0]), "an empty block back");
      expect(listener.write(Fixtures.pattern(70000, 3)), "a block larger than the buffer");
      client.join();
      expectEqual(new byte[0], answer[0], "the client read the empty block");
      expectEqual(Fixtures.pattern(70000, 3), answer[1], "and the large one");
      expect(clientIsNoListener[0], "the client's end is no listener");
      expectEqual(null, listener.read(), "the client closed: null");
      listener.disconnect();
    } finally {
      listener.close();
    }
    expectEqual(null, listener.read(), "read after close: null, nothing asked of Windows");
    expect(!listener.write(new byte[] {1}), "write after close: false");
    expectRefused(new Runnable() {
      public void run() {
        listener.waitForClient();
      }
    }, IllegalStateException.class, "waitForClient after close");
    expect(Win32CommunicationBackend.isProcessAlive(Win32CommunicationBackend.getCurrentProcessId()),
        "this process is alive");
    expectEqual(null, Win32CommunicationBackend.createListener("\\\\.\\pipe\\x\u0000y"), "U+0000: null");
  }

  /** An installer's window, to getHwnd: an object with a handle method. */
  static final class Frame {
    private final long handle;

    Frame(long handle) {
      this.handle = handle;
    }

    public long handle() {
      return handle;
    }
  }

  static void testDialogOutcomesOverAWindowFromGetHwnd() throws Exception {
    expectEqual(null, VistaTaskDialog.show(0, "no common controls", null, null, 0, 0, 0, null,
        null, 0), "without the common controls 6: null, nothing shown");
    require(Windows.loadCommonControls6(), "common controls 6 in the process");
    long window = Windows.createOwnerWindow(30, 30, 400, 300);
    require(window != 0, "an owner window");
    try {
      long owner = WinGuiHelper.getHwnd(Frame.class.getMethod("handle"), new Frame(window));
      expectEqual(window, owner, "getHwnd with a real Method");
      final int[][] presses = {{103, 1}, {-1, 0}};
      int[][] expected = {{2, 1}, {-1, 0}};
      for (int i = 0; i < presses.length; i++) {
        final String title = Library.uniqueName("api-task");
        final int[] press = presses[i];
        Thread t = new Thread(new Runnable() {
          public void run() {
            long dialog = Windows.waitForDialog(title, 20000);
            if (dialog == 0) return;
            if (press[1] == 1) Windows.sendMessage(dialog, 0x0400 + 113, 1, 0);
            if (press[0] > 0) {
              Windows.postMessage(dialog, 0x0400 + 102, press[0], 0);
            } else {
              Windows.postMessage(dialog, 0x0010, 0, 0);
            }
          }
        });
        t.start();
        VistaTaskDialog.Outcome outcome = VistaTaskDialog.show(owner, title, "Instruction",
            "Content", VistaTaskDialog.TDF_ALLOW_DIALOG_CANCELLATION, VistaTaskDialog.IDI_WARNING,
            0, "Do not ask again", new String[] {"Yes", "No", "Never"}, 1);
        t.join();
        require(outcome != null, "a dialog was shown");
        expectEqual(expected[i][0], outcome.button, "the button's index");
        expectEqual(expected[i][1] == 1, outcome.verificationChecked, "the box");
      }
      VistaFileChooser.initialize();
      final String title = Library.uniqueName("api-chooser");
      Thread t = new Thread(new Runnable() {
        public void run() {
          long dialog = Windows.waitForDialog(title, 20000);
          if (dialog != 0) Windows.cancelDialog(dialog);
        }
      });
      t.start();
      String[] paths = VistaFileChooser.displayDialog(owner, title, null, null, null,
          VistaFileChooser.FOS_FILEMUSTEXIST, 0, false, null, null, null, -1, null, null);
      t.join();
      expectEqual(null, paths, "a cancelled file dialog: null");
    } finally {
      Windows.destroyWindow(window);
    }
  }

  static void testTheObjectPickerThroughItsPublicMethod() {
    ShellLink.enterApartment();
    long window = Windows.createOwnerWindow(40, 40, 300, 200);
    try {
      require(Windows.startFakePicker(new String[] {"bob"}, new String[] {"S-1-5-21-1-2-3-1002"}),
          "the picker of the suite");
      ObjectPicker.Result[] results = ObjectPicker.show(false, false, true, false, true);
      require(results != null && results.length == 1, "one result");
      expectEqual("bob", results[0].name, "its name");
      expectEqual("S-1-5-21-1-2-3-1002", results[0].sid, "its SID");
      expectEqual(0, Windows.stopFakePicker(), "the picker's objects released");
    } finally {
      Windows.destroyWindow(window);
      ShellLink.leaveApartment();
    }
  }

  // Velonar.load() in a real virtual machine: the property's folder, by full path, once; a
  // folder without the library is an error that names it, and a later call may succeed.
  static void testLoadThroughThePropertysFolder() {
    File empty = Fixtures.newFolder("api-empty");
    try {
      System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, empty.getAbsolutePath());
      try {
        Velonar.load();
        expect(false, "a folder without velonar.dll");
      } catch (UnsatisfiedLinkError e) {
        expect(e.getMessage().contains(empty.getAbsolutePath()), "names the folder: " + e.getMessage());
      }
    } finally {
      Fixtures.delete(empty);
    }
    System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, ".");
    String path = Velonar.load();
    expectEqual(new File("velonar.dll").getAbsolutePath(), path, "the folder's velonar.dll, full path");
    System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, "elsewhere");
    expectEqual(path, Velonar.load(), "loaded once: the same path");
    expect(Win32CommunicationBackend.getCurrentProcessId() == Windows.processId(), "a native answers");
  }

  // Without the property, the jar's path needs what Avian's class library lacks: the error
  // says so and names the property, instead of a bare NoClassDefFoundError.
  static void testWithoutThePropertyTheLoaderAsksForTheFolder() {
    expectEqual(null, System.getProperty(Velonar.LIBRARY_PATH_PROPERTY), "no property set");
    try {
      Velonar.load();
      expect(false, "the jar's path cannot run here");
    } catch (UnsatisfiedLinkError e) {
      expect(e.getMessage().contains("set " + Velonar.LIBRARY_PATH_PROPERTY), "asks for the folder: "
          + e.getMessage());
    }
  }
}
