package com.vandrelix.runtime.installer.platform.win32;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import velonar.javatest.Library;

/** Folders, drives, short paths, shell links and file versions, called from Java. */
final class ShellTest {
  private ShellTest() {}

  static void testFoldersDrivesAndShortPaths() {
    String windows = FolderInfo.getWindowsDirectory0();
    require(windows != null, "getWindowsDirectory0");
    expect(windows.equalsIgnoreCase("C:\\windows"), "the Windows directory: " + windows);
    String system = FolderInfo.getSystemDirectory0();
    expect(system != null && system.equalsIgnoreCase(windows + "\\system32"),
        "either library names System32: " + system);
    for (int code = 1; code <= 11; ++code) {
      String folder = FolderInfo.getSpecialFolder0(code, false);
      expect(folder != null && new File(folder).isDirectory(),
          "special folder " + code + " exists: " + folder);
    }
    String downloads = FolderInfo.getDownloadsDirectory0();
    expect(downloads != null && downloads.length() > 3, "the Downloads folder: " + downloads);
    String programFiles = FolderInfo.getPathFromRegistry0("ProgramFilesDir");
    expectEqual(Library.arch().equals("x86") ? "C:\\Program Files (x86)" : "C:\\Program Files",
        programFiles, "ProgramFilesDir of the library's own registry view");
    expectEqual(null, FolderInfo.getPathFromRegistry0("velonar no such value"), "a missing value");

    expectEqual(3, FolderInfo.getDriveType0("C:\\"), "C: is a fixed drive");
    expectEqual(1, FolderInfo.getDriveType0("C:\\\u0000"), "a root with U+0000 names no root");

    File folder = Fixtures.newFolder("a folder with a long name");
    try {
      String path = folder.getAbsolutePath();
      String shortPath = FolderInfo.getShortPathName0(path);
      require(shortPath != null, "getShortPathName0");
      expect(!shortPath.equals(path) && new File(shortPath).isDirectory()
          && shortPath.indexOf(' ') < 0, "a short form without blanks: " + shortPath);
      String missing = path + "\\not there";
      expect(FolderInfo.getShortPathName0(missing) == missing,
          "a missing path gives the very string passed in");
      expectEqual(null, FolderInfo.getShortPathName0(null), "null gives null");
    } finally {
      Fixtures.delete(folder);
    }
  }

  static void testLinksNeedTheApartmentOfTheirThread() throws Exception {
    final File folder = Fixtures.newFolder("links");
    try {
      final String target = FolderInfo.getWindowsDirectory0() + "\\notepad.exe";
      final File link = new File(folder, "made in an apartment.lnk");
      expect(ShellLink.initialize0(), "initialize0");
      expect(ShellLink.createWide0(link.getAbsolutePath(), target, folder.getAbsolutePath(), target,
          "/a \"b\"", false, "a description \u00e9", 1), "createWide0 inside initialize0");
      expect(ShellLink.uninitialize(), "uninitialize");
      expect(link.isFile() && link.length() > 0, "the link file is written");
      expect(ShellLink.changeNotify0(Fixtures.utf16le(link.getAbsolutePath()),
          Fixtures.utf16le(folder.getAbsolutePath())), "changeNotify0");

      // A new Java thread has no apartment: the link object cannot be made there.
      final boolean[] made = new boolean[1];
      final File other = new File(folder, "no apartment.lnk");
      Thread thread = new Thread() {
        public void run() {
          made[0] = ShellLink.createWide0(other.getAbsolutePath(), target, null, null, null,
              false, null, 1);
        }
      };
      thread.start();
      thread.join();
      expect(!made[0] && !other.exists(), "createWide0 on a thread without an apartment is false");
    } finally {
      Fixtures.delete(folder);
    }
  }

  static void testFileVersionsCompared() {
    String versions = Library.buildFile("fixtures\\versions") + "\\";
    String[][] cases = {
      {"ver_1_2_3_4.dll", "ver_1_2_3_4.dll", "0"},
      {"ver_1_2_3_5.dll", "ver_1_2_3_4.dll", "1"},
      {"ver_1_2_3_4.dll", "ver_1_10_0_0.dll", "2"},
      {"ver_65535_1_0_0.dll", "ver_2_0_0_0.dll", "1"},
      {"ver_1_2_3_4_product_5.dll", "ver_1_2_3_4.dll", "0"},
      {"ver_none.dll", "ver_1_2_3_4.dll", "3"},
      {"ver_1_2_3_4.dll", "missing.dll", "3"},
    };
    for (String[] c : cases) {
      expectEqual(Integer.parseInt(c[2]), FileVersion.compare0(versions + c[0], versions + c[1]),
          c[0] + " against " + c[1]);
    }
    String library = Library.buildFile("velonar.dll");
    expectEqual(0, FileVersion.compare0(library, library), "the library against itself");
    expectEqual(3, FileVersion.compare0(null, library), "a null path");
    expectEqual(3, FileVersion.compare0(library + "\u0000x", library), "a path with U+0000");
  }
}
