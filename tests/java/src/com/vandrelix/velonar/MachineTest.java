package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;

import java.io.File;
import java.util.Map;
import velonar.javatest.Library;

/** The machine through the public API: its bitness for either virtual machine, memory, disks. */
final class MachineTest {
  private MachineTest() {}

  static void testBitnessMemoryDisksAndTheEnvironment() {
    // The suite's prefix is 64-bit Windows: a 32-bit virtual machine runs under WoW64 there.
    expect(Machine.is64Bit(), "64-bit Windows, for a " + Library.arch() + " virtual machine");
    expect(Machine.physicalMemory() > 64L * 1024 * 1024, "the memory: " + Machine.physicalMemory());
    expect(Machine.freeDiskSpace(Folders.windows()) > 0, "free space on the system disk");
    Map<String, String> environment = Machine.environment();
    expectEqual(Library.arch().equals("x86") ? "x86" : "AMD64", environment.get("PROCESSOR_ARCHITECTURE"),
        "the environment of a process of the virtual machine's bitness");
    expect(environment.containsKey("PATH") || environment.containsKey("Path"), "PATH among them");
    String temp = environment.get("TEMP");
    expect(temp != null && ExpandString.of("%TEMP%\\x").expand(environment).equals(temp + "\\x"),
        "a reference expanded from it");
  }

  static void testFailuresWithTheCodesWindowsGives() {
    ApiFixtures.expectFailure("the free space of a folder that is not there", new ApiFixtures.Call() {
      public void run() {
        Machine.freeDiskSpace(new File("C:\\velonar no such folder\\"));
      }
    }, 3, 2);
    ApiFixtures.expectFailure("a delayed move of a file that is not there", new ApiFixtures.Call() {
      public void run() {
        Machine.moveOnRestart(new File("C:\\velonar no such folder\\a.dll"), new File("C:\\b.dll"));
      }
    }, 2, 3, 4395);
  }
}
