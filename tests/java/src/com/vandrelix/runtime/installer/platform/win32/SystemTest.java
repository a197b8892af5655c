package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import java.util.Arrays;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/** Processes and the system natives that are safe to call, from Java. */
final class SystemTest {
  private SystemTest() {}

  static void testAChildLaunchedSeenAliveAndTerminated() throws Exception {
    // A copy of the child under a name of its own, so that its entry is found among others.
    File folder = Fixtures.newFolder("child");
    try {
      File child = new File(folder, "child.exe");
      Fixtures.copy(new File(Library.buildFile("system_child.exe")), child);
      String ready = Library.uniqueName("ready");
      long event = Windows.createEvent(ready);
      require(event != 0, "the ready event");
      String title = Library.uniqueName("child-window");
      String commandLine = "\"" + child.getAbsolutePath() + "\" window=visible:" + title
          + " ready=" + ready + " close=ignore";
      expectEqual(0, Misc.launch0(null, commandLine), "launch0 starts the child");
      require(Windows.waitEvent(event, 30000), "the child made its window");
      Windows.closeHandle(event);

      int pid = 0;
      String[] modules = Misc.getRunningModules0(true);
      require(modules != null, "getRunningModules0");
      for (String m : modules) {
        if (m.toLowerCase().endsWith(" " + child.getAbsolutePath().toLowerCase()))
          pid = Integer.parseInt(m.substring(0, m.indexOf(' ')));
      }
      require(pid != 0, "the child is listed with its image: " + Arrays.toString(modules));
      expect(Fixtures.moduleEntry(modules, Win32CommunicationBackend.getCurrentProcessId0()) != null,
          "this virtual machine is listed too");
      expect(Win32CommunicationBackend.isProcessAlive0(pid), "the child is alive");
      expectEqual(title, Misc.getWindowTitle0(pid), "the child's window title");
      // It ignores WM_CLOSE: politely, the time limit runs out; at once, it ends.
      expectEqual(3, Misc.terminateProcesses0(new int[] {pid}, false, 300), "polite, ignored");
      expect(Win32CommunicationBackend.isProcessAlive0(pid), "the child is still alive");
      expectEqual(1, Misc.terminateProcesses0(new int[] {pid}, true, 0), "terminated at once");
      require(Windows.waitProcess(pid, 30000), "the child ended");
      expect(!Win32CommunicationBackend.isProcessAlive0(pid), "the child is no longer alive");
    } finally {
      Fixtures.delete(folder);
    }
    expectEqual(2, Misc.launch0(Library.buildFile("no such program.exe"), null), "a missing program");
    expectEqual(87, Misc.launch0(null, null), "nothing to start");
    expectEqual(123, Misc.launch0(null, "cmd\u0000 /c exit"), "a command line with U+0000");
  }

  static void testSystemFigures() {
    String[] environment = Misc.getEnvVarPairs0();
    require(environment != null && environment.length > 0, "getEnvVarPairs0");
    expect(Arrays.asList(environment).contains("PROCESSOR_ARCHITECTURE="
        + (Library.arch().equals("x86") ? "x86" : "AMD64")), "the environment of the bitness");
    String path = null;
    for (String e : environment) if (e.toUpperCase().startsWith("PATH=")) path = e;
    expect(path != null, "PATH is among the entries");
    expect(Misc.getPhysicalMemory0() > 64L * 1024 * 1024, "getPhysicalMemory0");
    expect(Misc.getFreeDiskSpace0("C:\\") > 0, "getFreeDiskSpace0 of C:");
    expectEqual(-1L, Misc.getFreeDiskSpace0("C:\\velonar no such folder\\"), "a missing folder");
    expectEqual(-1L, Misc.getFreeDiskSpace0("C:\\\u0000"), "a path with U+0000");
    expectEqual("", Misc.getWindowTitle0(-5), "no window of a process that is not there");
    expectEqual(0, Misc.terminateProcesses0(null, true, 0), "a null list");
    int self = Win32CommunicationBackend.getCurrentProcessId0();
    expectEqual(self, Windows.processId(), "getCurrentProcessId0");
    expectEqual(1, Misc.terminateProcesses0(new int[] {self}, true, 0), "its own id is left out");
    Misc.toFront0();
    Misc.broadcastSettingChange0();
    Registry.changeNotifyAssociations0();
    expect(Win32CommunicationBackend.isProcessAlive0(self), "still running after all of them");
  }
}
