package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;

import java.io.File;
import velonar.javatest.Library;

/** Folders through the public API: each special folder in both scopes, the system's, drives. */
final class FoldersTest {
  private FoldersTest() {}

  static void testEveryFolderInBothScopes() {
    for (Folders.Folder folder : Folders.Folder.values()) {
      for (Folders.Scope scope : Folders.Scope.values()) {
        File path = Folders.of(folder, scope);
        expect(path.isDirectory(), folder + " of " + scope + ": " + path);
      }
    }
    expectEqual(Folders.of(Folders.Folder.FONTS, Folders.Scope.CURRENT_USER).getPath(),
        Folders.of(Folders.Folder.FONTS, Folders.Scope.ALL_USERS).getPath(), "one fonts folder for all");
    File windows = Folders.windows();
    File system = Folders.system();
    expect(system.getPath().toLowerCase().startsWith(windows.getPath().toLowerCase()), system + " below " + windows);
    expect(new File(system, "kernel32.dll").isFile(), "kernel32.dll in " + system);
    File programFiles = Folders.programFiles();
    expectEqual(Library.arch().equals("x86"), programFiles.getPath().endsWith("(x86)"),
        "the program files of the virtual machine's bitness: " + programFiles);
    expect(Folders.commonFiles().getPath().startsWith(programFiles.getPath()), "common files below it");
    expect(Folders.downloads().getPath().length() > 3, "the Downloads folder: " + Folders.downloads());
  }

  static void testDrivesPathsAndFailures() {
    expectEqual(Folders.DriveType.FIXED, Folders.driveType(new File("C:\\")), "C: is fixed");
    expectEqual(Folders.DriveType.FIXED, Folders.driveType(new File("C:")), "named without its backslash");
    expectEqual(Folders.DriveType.NO_ROOT_DIRECTORY, Folders.driveType(new File("C:\\no such\\")), "no such root");
    File windows = Folders.windows();
    expectEqual(windows.getPath().toLowerCase(), Folders.shortPath(windows).getPath().toLowerCase(),
        "a short name of its own");
    ApiFixtures.expectFailure("the short form of a path that is not there", new ApiFixtures.Call() {
      public void run() {
        Folders.shortPath(new File("C:\\velonar no such folder\\x"));
      }
    }, 2, 3);
    ApiFixtures.expectFailure("a path Windows does not record", new ApiFixtures.Call() {
      public void run() {
        Folders.recorded("VelonarNoSuchValue");
      }
    }, 2);
  }
}
