package com.vandrelix.velonar;

import static velonar.javatest.Check.expect;
import static velonar.javatest.Check.expectEqual;
import static velonar.javatest.Check.require;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import velonar.javatest.Library;
import velonar.javatest.Windows;

/**
 * Loading in a real virtual machine: on first use, from the property's folder; a folder
 * without the library and a library of the other bitness named as such; the jar's library
 * extracted through java.io, as Avian's class library (no java.nio.file, no MessageDigest)
 * has it; a library the program loaded itself kept.
 */
final class VelonarTest {
  private VelonarTest() {}

  static File buildFolder() {
    return new File("velonar.dll").getAbsoluteFile().getParentFile();
  }

  // No Velonar.load(): the first call loads the library from the property's folder.
  static void testTheFirstUseLoadsTheLibrary() {
    expect(!Velonar.isLoaded(), "nothing loaded yet");
    expect(Registry.currentUser("Software").exists(), "a first call answers");
    expect(Velonar.isLoaded(), "loaded by it");
    expectEqual(new File(buildFolder(), "velonar.dll").getPath(), Velonar.load(),
        "the property's velonar.dll, by its full path");
    System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, "elsewhere");
    expectEqual(new File(buildFolder(), "velonar.dll").getPath(), Velonar.load(), "loaded once");
  }

  // A folder without the library: the first use says so, naming the folder, instead of a
  // bare UnsatisfiedLinkError that names a native; once the property is right, a call loads.
  static void testAFolderWithoutTheLibraryIsNamed() {
    File empty = ApiFixtures.newFolder("api-empty");
    try {
      System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, empty.getPath());
      try {
        Folders.windows();
        expect(false, "a folder without velonar.dll");
      } catch (UnsatisfiedLinkError e) {
        expect(e.getMessage().contains(empty.getPath()) && e.getMessage().contains("holds no velonar.dll"),
            "names the folder: " + e.getMessage());
      }
      expect(!Velonar.isLoaded(), "nothing loaded");
      System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, buildFolder().getPath());
      expect(Folders.windows().isDirectory(), "a later call loads, once the property is right");
    } finally {
      ApiFixtures.delete(empty);
    }
  }

  // The library of the other bitness in the property's folder (the other build's, when it is
  // built beside this one; and a file that is only its header either way) is named as such.
  static void testALibraryOfTheOtherBitnessIsNamed() throws IOException {
    boolean is64 = Library.arch().equals("x64");
    File other = new File(buildFolder().getParentFile(), (is64 ? "build" : "build-x64") + "\\velonar.dll");
    File header = ApiFixtures.newFolder("api-header");
    try {
      byte[] image = new byte[0x400];
      image[0] = 'M';
      image[1] = 'Z';
      image[0x3c] = (byte) 0x80;
      image[0x80] = 'P';
      image[0x81] = 'E';
      int machine = is64 ? PeMachine.I386 : PeMachine.AMD64;
      image[0x84] = (byte) machine;
      image[0x85] = (byte) (machine >>> 8);
      FileOutputStream out = new FileOutputStream(new File(header, "velonar.dll"));
      out.write(image);
      out.close();
      expectOtherBitness(header, is64);
      if (other.isFile()) {
        expectOtherBitness(other.getParentFile(), is64);
      } else {
        System.out.println("(the other build's library " + other + " is not built: its header only)");
      }
    } finally {
      ApiFixtures.delete(header);
    }
  }

  static void expectOtherBitness(File folder, boolean is64) {
    System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, folder.getPath());
    try {
      Machine.is64Bit();
      expect(false, "a library of the other bitness loaded from " + folder);
    } catch (UnsatisfiedLinkError e) {
      String said = is64 ? "is the 32-bit library" : "is the 64-bit library";
      String needs = is64 ? "this 64-bit virtual machine needs the 64-bit library"
          : "this 32-bit virtual machine needs the 32-bit library";
      expect(e.getMessage().contains(said) && e.getMessage().contains(needs),
          folder + ": named as such: " + e.getMessage());
      expect(e.getCause() instanceof UnsatisfiedLinkError, "  the virtual machine's own error is its cause: " + e.getCause());
    }
  }

  /** A jar of the test's own: its resources in a folder, the rest of the system as it is. */
  static final class FolderJar implements LibraryLoader.Host {
    final File jar;
    final File localAppData;

    FolderJar(File jar, File localAppData) {
      this.jar = jar;
      this.localAppData = localAppData;
    }

    public String property(String name) {
      return name.equals(Velonar.LIBRARY_PATH_PROPERTY) ? null : System.getProperty(name);
    }

    public String environment(String name) {
      return name.equals("LOCALAPPDATA") ? localAppData.getPath() : System.getenv(name);
    }

    public InputStream resource(String name) throws IOException {
      File file = new File(jar, name.replace('/', '\\'));
      return file.isFile() ? new FileInputStream(file) : null;
    }

    public void load(String absolutePath) {
      System.load(absolutePath);
    }

    public boolean hasFileOwners() {
      return LibraryLoader.SYSTEM.hasFileOwners();
    }
  }

  // The jar's path in Avian: its class library has no java.nio.file and no MessageDigest, so
  // the loader extracts through java.io with its own SHA-256; the natives then answer.
  static void testTheJarsLibraryExtractedInsideAvian() throws IOException {
    expect(!LibraryLoader.SYSTEM.hasFileOwners(), "Avian's class library has no owners and access lists");
    File work = ApiFixtures.newFolder("api-jar");
    try {
      String platform = Library.arch().equals("x86") ? LibraryLoader.X86 : LibraryLoader.X86_64;
      File jar = new File(work, "jar");
      File folder = new File(jar, platform);
      require(folder.mkdirs(), "the jar's folder");
      File original = new File(buildFolder(), "velonar.dll");
      ApiFixtures.copy(original, new File(folder, "velonar.dll"));
      String sha = LibraryLoader.sha256(original);
      File record = new File(jar, LibraryLoader.RECORD.replace('/', '\\'));
      require(record.getParentFile().mkdirs(), "the record's folder");
      FileOutputStream out = new FileOutputStream(record);
      out.write(("version=0.0.0\n" + platform + ".sha256=" + sha + "\n").getBytes("UTF-8"));
      out.close();
      File local = new File(work, "local app data");
      require(local.mkdir(), "a LOCALAPPDATA of the test's own");
      String path = Velonar.load(new FolderJar(jar, local));
      File loaded = new File(path);
      expect(loaded.getParentFile().getName().matches("[0-9a-f]{32}")
          && loaded.getParentFile().getParentFile().getParentFile().getPath().equals(local.getAbsolutePath()),
          "extracted into a new folder of a random name below LOCALAPPDATA: " + path);
      expectEqual(sha, LibraryLoader.sha256(loaded), "the jar's very library");
      expectEqual(Windows.processId(), Processes.currentId(), "its natives answer");
    } finally {
      ApiFixtures.delete(work);
    }
  }

  // A program that loaded the library itself keeps it: the first use loads nothing more.
  static void testALibraryTheProgramLoadedItselfIsKept() {
    System.load(new File(buildFolder(), "velonar.dll").getPath());
    System.setProperty(Velonar.LIBRARY_PATH_PROPERTY, "C:\\velonar no such folder");
    expect(Machine.is64Bit(), "a first call answers through the library loaded");
    expectEqual(null, Velonar.load(), "Velonar.load(): nothing loaded by it");
  }
}
