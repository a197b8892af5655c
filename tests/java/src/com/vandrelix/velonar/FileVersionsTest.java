package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;

import java.io.File;
import java.io.FileOutputStream;

/** Version comparisons through the public API, and the reasons one cannot be made. */
final class FileVersionsTest {
  private FileVersionsTest() {}

  static void testOrdersAndTheReasonsThereIsNone() throws Exception {
    File kernel = new File(Folders.system(), "kernel32.dll");
    File library = new File("velonar.dll").getAbsoluteFile();
    expectEqual(FileVersions.Order.EQUAL, FileVersions.compare(kernel, kernel), "a file against itself");
    expect(!FileVersions.isNewer(kernel, kernel), "no newer than itself");
    FileVersions.Order order = FileVersions.compare(library, kernel);
    expectEqual(order == FileVersions.Order.FIRST_HIGHER, FileVersions.isNewer(library, kernel),
        "isNewer as compare says");
    expectEqual(order == FileVersions.Order.FIRST_HIGHER ? FileVersions.Order.FIRST_LOWER
        : order == FileVersions.Order.FIRST_LOWER ? FileVersions.Order.FIRST_HIGHER : FileVersions.Order.EQUAL,
        FileVersions.compare(kernel, library), "the other way round");
    final File folder = ApiFixtures.newFolder("api-versions");
    try {
      final File text = new File(folder, "no version.txt");
      FileOutputStream out = new FileOutputStream(text);
      out.write("no resource".getBytes("UTF-8"));
      out.close();
      final File missing = new File(folder, "missing.dll");
      final File kernelFile = kernel;
      WindowsException e = ApiFixtures.expectFailure("a file that is not there", new ApiFixtures.Call() {
        public void run() {
          FileVersions.compare(missing, kernelFile);
        }
      }, 2);
      expect(e == null || e.getObject().contains(missing.getAbsolutePath()), "names the file: " + (e == null ? "" : e.getObject()));
      ApiFixtures.expectFailure("a file without a version resource", new ApiFixtures.Call() {
        public void run() {
          FileVersions.compare(kernelFile, text);
        }
      }, 1812, 1813, 193);
    } finally {
      ApiFixtures.delete(folder);
    }
  }
}
