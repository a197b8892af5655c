package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import velonar.javatest.Library;
import velonar.javatest.Windows;

/** Services: queries, and the suite's test service installed, started, stopped, removed. */
final class ServicesTest {
  private ServicesTest() {}

  static void testTheTestServiceInstalledStartedStoppedAndRemoved() {
    String name = Library.uniqueName("velonar_svc").replace('-', '_');
    String base = "Global\\" + name;
    long running = Windows.createEvent(base + "_running");
    long stopped = Windows.createEvent(base + "_stopped");
    require(running != 0 && stopped != 0, "the service's events");
    String program = Library.buildFile("fixtures\\test_service\\test_service.exe");
    String commandLine = "\"" + program + "\" quick " + base;
    require(Win32Services.installService0(name, "velonar java " + name, commandLine) == 0,
        "installService0");
    try {
      expectEqual(-1, Win32Services.queryStatus0(name), "installed: stopped");
      expectEqual(-3, Win32Services.getStartType0(name), "started on demand");
      expectEqual(commandLine, Win32Services.getServiceBinary0(name), "its command line");
      expectEqual(1073, Win32Services.installService0(name, null, commandLine), "installed twice");
      expectEqual(0, Win32Services.changeServiceConfig0(name, null, null, -1, 4, null, null, null,
          "a description"), "changeServiceConfig0 to disabled");
      expectEqual(-4, Win32Services.getStartType0(name), "disabled");
      expectEqual(1058, Win32Services.startService0(name), "a disabled service does not start");
      expectEqual(0, Win32Services.changeServiceConfig0(name, null, null, -1, 3, null, null, null,
          null), "back to on demand");
      expectEqual(0, Win32Services.setRestartServiceConfig0(name, true, 5000), "a restart rule");
      expectEqual(1062, Win32Services.stopService0(name), "a service that is not running");

      require(Win32Services.startService0(name) == 0, "startService0");
      require(Windows.waitEvent(running, 60000), "the service reported running");
      expectEqual(-4, Win32Services.queryStatus0(name), "running");
      expectEqual(1056, Win32Services.startService0(name), "started twice");
      expectEqual(0, Win32Services.stopService0(name), "stopService0 waits until it stopped");
      expectEqual(-1, Win32Services.queryStatus0(name), "stopped");
      expect(Windows.waitEvent(stopped, 60000), "the service's process reported stopped");
    } finally {
      expectEqual(0, Win32Services.uninstallService0(name), "uninstallService0");
      Windows.closeHandle(running);
      Windows.closeHandle(stopped);
    }
    expectEqual(1060, Win32Services.queryStatus0(name), "removed");
  }

  static void testQueriesAndRefusedNames() {
    String missing = Library.uniqueName("velonar_none");
    expectEqual(1060, Win32Services.queryStatus0(missing), "queryStatus0 of no service");
    expectEqual(1060, Win32Services.getStartType0(missing), "getStartType0 of no service");
    expectEqual(" 1060", Win32Services.getServiceBinary0(missing), "getServiceBinary0: the error");
    expectEqual(1060, Win32Services.stopService0(missing), "stopService0 of no service");
    expectEqual(1060, Win32Services.uninstallService0(missing), "uninstallService0 of no service");
    // RpcSs runs in every Windows (and Wine) session.
    int state = Win32Services.queryStatus0("RpcSs");
    expect(state <= -1 && state >= -7, "queryStatus0 of RpcSs reads a state: " + state);
    String cut = "RpcSs\u0000x";
    expectEqual(123, Win32Services.queryStatus0(cut), "a name with U+0000");
    expectEqual(123, Win32Services.installService0(cut, null, "x.exe"), "install: U+0000");
    expectEqual(" 123", Win32Services.getServiceBinary0(cut), "getServiceBinary0: U+0000");
  }
}
