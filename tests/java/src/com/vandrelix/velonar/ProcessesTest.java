package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import java.util.concurrent.TimeUnit;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * Processes through the public API: a program launched and followed to its exit code, one
 * waited for while it runs, the machine's processes and windows, and the codes of programs
 * that cannot start.
 */
final class ProcessesTest {
  private ProcessesTest() {}

  // Exit codes as the program ends with them, 259 (which a running process also reads as)
  // and -1 among them.
  static void testALaunchedProgramWaitedForWithItsExitCode() {
    File cmd = new File(Folders.system(), "cmd.exe");
    int[] codes = {0, 7, 259, -1};
    for (int code : codes) {
      Processes.Child child = Processes.launch(cmd, "cmd.exe /c exit " + code);
      try {
        expect(child.id() > 0 && child.id() != Processes.currentId(), "a process of its own: " + child.id());
        require(child.waitFor(60, TimeUnit.SECONDS), "exit " + code + ": ended within the time");
        expect(!child.isAlive(), "exit " + code + ": no longer alive");
        expectEqual(code, child.exitCode(), "exit " + code + ": its exit code");
      } finally {
        child.close();
      }
      child.close();
      try {
        child.exitCode();
        expect(false, "the exit code of a closed process");
      } catch (IllegalStateException e) {
        expect(e.getMessage().contains("closed"), "refused once closed: " + e.getMessage());
      }
    }
  }

  static void testAProgramStillRunningAndTheMachinesProcesses() throws Exception {
    File folder = ApiFixtures.newFolder("api-child");
    try {
      File program = new File(folder, "api child.exe");
      ApiFixtures.copy(new File(Library.buildFile("system_child.exe")), program);
      String ready = Library.uniqueName("ready");
      long event = Windows.createEvent(ready);
      require(event != 0, "the ready event");
      String title = Library.uniqueName("api-window");
      Processes.Child child = Processes.launch("\"" + program.getPath() + "\" window=visible:" + title
          + " ready=" + ready + " close=ignore");
      try {
        require(Windows.waitEvent(event, 30000), "the child made its window");
        expect(!child.waitFor(200, TimeUnit.MILLISECONDS), "still running after 200 ms");
        expect(child.isAlive() && Processes.isAlive(child.id()), "alive, by its handle and its id");
        try {
          child.exitCode();
          expect(false, "an exit code while it runs");
        } catch (IllegalStateException e) {
          expect(e.getMessage().contains("still runs"), "refused while it runs: " + e.getMessage());
        }
        boolean listed = false;
        for (Processes.RunningProgram p : Processes.running()) {
          listed |= p.id() == child.id()
              && p.executable().getPath().equalsIgnoreCase(program.getAbsolutePath().replace("\\\\", "\\"));
        }
        expect(listed, "listed by id and executable");
        expectEqual(title, Processes.windowTitle(child.id()), "its window's title");
        expectEqual(Processes.TerminationResult.TIMED_OUT,
            Processes.closeWindows(300, TimeUnit.MILLISECONDS, child.id()), "politely: ignored, timed out");
        Processes.terminate(child.id());
        require(child.waitFor(30, TimeUnit.SECONDS), "ended at once");
        expectEqual(0, child.exitCode(), "ended at once with 0");
      } finally {
        child.close();
        Windows.closeHandle(event);
      }
    } finally {
      ApiFixtures.delete(folder);
    }
  }

  static void testProgramsThatCannotStart() {
    Object[][] cases = {
      {"a program that is not there", new ApiFixtures.Call() {
        public void run() {
          Processes.launch(new File(Library.buildFile("no such program.exe")), "");
        }
      }, new int[] {2}},
      {"a relative name with a folder", new ApiFixtures.Call() {
        public void run() {
          Processes.launch("tools\\setup.exe /secret=hidden");
        }
      }, new int[] {161}},
      {"a program in a folder that is not there", new ApiFixtures.Call() {
        public void run() {
          Processes.launch("\"C:\\no such folder\\setup.exe\" /password=hidden");
        }
      }, new int[] {3, 2}},
    };
    for (Object[] c : cases) {
      WindowsException e = ApiFixtures.expectFailure((String) c[0], (ApiFixtures.Call) c[1], (int[]) c[2]);
      expect(e == null || !e.getMessage().contains("hidden"), c[0] + ": no command line in the message");
    }
  }
}
