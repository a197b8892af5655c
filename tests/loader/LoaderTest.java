package com.vandrelix.runtime.installer.platform.win32;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

/**
 * The loader on the build machine's own virtual machine: the real one refuses at once (this is
 * not Windows), and a host of the test's own (a system and architecture, an environment, the
 * jar's resources, a load that records and checks what it is given) drives the Windows paths
 * on a scratch folder. One case per run: java LoaderTest CASE SCRATCH [JAR...]. Exit 0 passes, 1
 * fails, 77 skips (with its reason).
 */
public final class LoaderTest {
  private static final String VERSION = "9.8.7";

  /** A host of the test's own: every answer chosen, every request recorded. */
  static class FakeHost implements LibraryLoader.Host {
    final Map<String, String> properties = new HashMap<>();
    final Map<String, String> environment = new HashMap<>();
    final Map<String, byte[]> resources = new HashMap<>();
    final List<String> opened = new ArrayList<>();
    final List<String> loaded = new ArrayList<>();
    byte[] expectedAtLoad;

    FakeHost(String osName, String osArch, String model) {
      put(properties, "os.name", osName);
      put(properties, "os.arch", osArch);
      put(properties, "sun.arch.data.model", model);
    }

    private static void put(Map<String, String> map, String key, String value) {
      if (value != null) {
        map.put(key, value);
      }
    }

    @Override
    public String property(String name) {
      return properties.get(name);
    }

    @Override
    public String environment(String name) {
      return environment.get(name);
    }

    @Override
    public synchronized InputStream resource(String name) {
      opened.add(name);
      byte[] bytes = resources.get(name);
      return bytes == null ? null : new ByteArrayInputStream(bytes);
    }

    @Override
    public synchronized void load(String absolutePath) {
      check(new File(absolutePath).isAbsolute(), "loaded by a full path: " + absolutePath);
      if (expectedAtLoad != null) {
        try {
          check(
              java.util.Arrays.equals(Files.readAllBytes(Paths.get(absolutePath)), expectedAtLoad),
              "the file loaded is the jar's library");
        } catch (IOException e) {
          throw new AssertionError(e);
        }
      }
      loaded.add(absolutePath);
    }

    int opens(String name) {
      int n = 0;
      for (String o : opened) {
        if (o.equals(name)) {
          n++;
        }
      }
      return n;
    }

    /** A jar with one library per folder and the record of their SHA-256. */
    FakeHost withJar(Path base, byte[] x86, byte[] x64, String recordedX64) throws Exception {
      environment.put("LOCALAPPDATA", base.toString());
      resources.put("win32-x86/velonar.dll", x86);
      resources.put("win32-x86-64/velonar.dll", x64);
      String record =
          "version="
              + VERSION
              + "\nwin32-x86.sha256="
              + sha256(x86)
              + "\nwin32-x86-64.sha256="
              + (recordedX64 != null ? recordedX64 : sha256(x64))
              + "\n";
      resources.put(BundledLibrary.RECORD, record.getBytes(StandardCharsets.UTF_8));
      return this;
    }
  }

  private static int failures;

  static void check(boolean ok, String what) {
    System.out.println((ok ? "ok: " : "FAIL: ") + what);
    if (!ok) {
      failures++;
    }
  }

  static String sha256(byte[] bytes) throws Exception {
    StringBuilder text = new StringBuilder();
    for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) {
      text.append(String.format("%02x", b));
    }
    return text.toString();
  }

  static byte[] library(long seed) {
    byte[] bytes = new byte[300_000];
    new Random(seed).nextBytes(bytes);
    return bytes;
  }

  /** Runs the loader; gives the message of its UnsatisfiedLinkError, or null when it loaded. */
  static String failureOf(LibraryLoader.Host host) {
    try {
      new LibraryLoader(host).load();
      return null;
    } catch (UnsatisfiedLinkError e) {
      System.out.println("  (" + e.getMessage() + ")");
      return e.getMessage();
    }
  }

  static String ownerTag(Path base) throws Exception {
    Path probe = Files.createTempFile(base, "probe", ".owner");
    try {
      UserPrincipal me = Files.getOwner(probe);
      return "velonar-" + sha256(me.getName().getBytes(StandardCharsets.UTF_8)).substring(0, 8);
    } finally {
      Files.delete(probe);
    }
  }

  static List<Path> leftovers(Path folder) throws IOException {
    List<Path> found = new ArrayList<>();
    if (Files.isDirectory(folder)) {
      try (java.util.stream.Stream<Path> files = Files.walk(folder)) {
        files.filter(p -> p.toString().endsWith(".tmp") || p.toString().endsWith(".owner"))
            .forEach(found::add);
      }
    }
    return found;
  }

  /** The files of a jar on disk, by name: a release jar's resources as the loader reads them. */
  static Map<String, byte[]> jarEntries(Path jar) throws IOException {
    Map<String, byte[]> entries = new HashMap<>();
    try (ZipFile zip = new ZipFile(jar.toFile())) {
      for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements(); ) {
        ZipEntry entry = e.nextElement();
        if (entry.isDirectory()) {
          continue;
        }
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        try (InputStream in = zip.getInputStream(entry)) {
          byte[] buffer = new byte[65536];
          for (int n; (n = in.read(buffer)) > 0; ) {
            bytes.write(buffer, 0, n);
          }
        }
        entries.put(entry.getName(), bytes.toByteArray());
      }
    }
    return entries;
  }

  public static void main(String[] args) throws Exception {
    String name = args[0];
    Path scratch = Paths.get(args[1]).toAbsolutePath();
    switch (name) {
      case "refuses_at_once":
        refusesAtOnce();
        break;
      case "chooses_the_bitness":
        choosesTheBitness();
        break;
      case "property_folder":
        propertyFolder(scratch);
        break;
      case "extracts_once":
        extractsOnce(scratch);
        break;
      case "checks_before_every_load":
        checksBeforeEveryLoad(scratch);
        break;
      case "refuses_unsafe_folders":
        refusesUnsafeFolders(scratch);
        break;
      case "once_per_process":
        oncePerProcess(scratch);
        break;
      case "signed_jar":
        signedJar(scratch, Paths.get(args[2]), Paths.get(args[3]));
        break;
      default:
        System.out.println("FAIL: no case " + name);
        System.exit(1);
    }
    System.out.println(failures == 0 ? "PASS: " + name : "FAIL: " + name + ", " + failures);
    System.exit(failures == 0 ? 0 : 1);
  }

  // Linux, macOS and the architectures without a library are refused before anything is
  // looked at, naming what is supported; the real loader refuses this machine.
  static void refusesAtOnce() {
    String[][] refused = {
      {"Linux", "amd64", "64"},
      {"Mac OS X", "x86_64", "64"},
      {"Mac OS X", "aarch64", "64"},
      {"Windows 11", "aarch64", "64"},
      {"Windows 10", "arm", "32"},
      {"FreeBSD", "amd64", null},
      {"Windows 10", "amd64", "32"},
      {"Windows 10", "x86", "64"},
      {null, null, null},
    };
    for (String[] system : refused) {
      FakeHost host = new FakeHost(system[0], system[1], system[2]);
      host.properties.put(Velonar.LIBRARY_PATH_PROPERTY, "C:\\Program Files\\Example");
      String message = failureOf(host);
      check(
          message != null
              && message.contains("Windows only")
              && message.contains("x86")
              && message.contains("amd64")
              && message.contains(String.valueOf(system[0]))
              && message.contains(String.valueOf(system[1])),
          "refused, naming what is supported and what this is: " + String.join("/", system[0], system[1]));
      check(host.opened.isEmpty() && host.loaded.isEmpty(), "  nothing opened, nothing loaded");
    }
    try {
      Velonar.load();
      check(false, "the real loader refuses this " + System.getProperty("os.name"));
    } catch (UnsatisfiedLinkError e) {
      check(
          e.getMessage().contains("Windows only")
              && e.getMessage().contains(System.getProperty("os.name")),
          "the real loader refuses this " + System.getProperty("os.name") + ": " + e.getMessage());
    }
  }

  // os.arch picks the folder: x86 for a 32-bit virtual machine, amd64 and x86_64 for a 64-bit
  // one, whatever Windows calls itself.
  static void choosesTheBitness() {
    String[][] accepted = {
      {"Windows 10", "x86", "32", LibraryLoader.X86},
      {"Windows XP", "x86", null, LibraryLoader.X86},
      {"Windows 7", "i686", null, LibraryLoader.X86},
      {"Windows 10", "amd64", "64", LibraryLoader.X86_64},
      {"Windows Server 2022", "amd64", null, LibraryLoader.X86_64},
      {"Windows", "x86_64", null, LibraryLoader.X86_64},
    };
    for (String[] system : accepted) {
      String folder =
          LibraryLoader.platformFolder(new FakeHost(system[0], system[1], system[2]));
      check(folder.equals(system[3]), system[0] + "/" + system[1] + " takes " + folder);
    }
  }

  // The property's folder: its velonar.dll by its full path (a relative property made full),
  // nothing of the jar opened; a folder without it is an error, not a fallback to the jar.
  static void propertyFolder(Path scratch) throws Exception {
    Path folder = Files.createDirectories(scratch.resolve("installer files"));
    Files.write(folder.resolve("velonar.dll"), new byte[] {1, 2, 3});
    FakeHost host = new FakeHost("Windows 10", "amd64", "64").withJar(scratch, library(1), library(2), null);
    host.properties.put(Velonar.LIBRARY_PATH_PROPERTY, folder.toString());
    check(failureOf(host) == null, "loaded from the property's folder");
    check(
        host.loaded.size() == 1 && host.loaded.get(0).equals(folder.resolve("velonar.dll").toString()),
        "  its velonar.dll, by full path: " + host.loaded);
    check(host.opened.isEmpty(), "  nothing of the jar opened: " + host.opened);

    FakeHost relative = new FakeHost("Windows 10", "x86", "32");
    Path here = Paths.get("").toAbsolutePath();
    relative.properties.put(Velonar.LIBRARY_PATH_PROPERTY, here.relativize(folder).toString());
    check(failureOf(relative) == null, "a relative folder is taken from the current one");
    check(
        relative.loaded.size() == 1 && relative.loaded.get(0).equals(folder.resolve("velonar.dll").toString()),
        "  and loaded by its full path: " + relative.loaded);

    Path empty = Files.createDirectories(scratch.resolve("empty"));
    FakeHost missing = new FakeHost("Windows 10", "amd64", "64").withJar(scratch, library(1), library(2), null);
    missing.properties.put(Velonar.LIBRARY_PATH_PROPERTY, empty.toString());
    String message = failureOf(missing);
    check(
        message != null && message.contains(empty.toString()) && message.contains("64-bit"),
        "a folder without velonar.dll is an error naming it and the bitness needed");
    check(missing.loaded.isEmpty() && missing.opened.isEmpty(), "  nothing loaded, the jar not tried");
  }

  // The jar's library of the bitness is extracted once into base/velonar-<owner>/<version>-<hash>/,
  // folders writable by their owner only; a second loader finds it and copies nothing.
  static void extractsOnce(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("local app data"));
    byte[] x86 = library(1);
    byte[] x64 = library(2);
    String tag = ownerTag(base);
    for (String[] arch : new String[][] {{"x86", "32"}, {"amd64", "64"}}) {
      boolean is64 = arch[0].equals("amd64");
      byte[] bytes = is64 ? x64 : x86;
      String resource = (is64 ? "win32-x86-64" : "win32-x86") + "/velonar.dll";
      Path expected =
          base.resolve(tag).resolve(VERSION + "-" + sha256(bytes).substring(0, 16)).resolve("velonar.dll");
      FakeHost first = new FakeHost("Windows 10", arch[0], arch[1]).withJar(base, x86, x64, null);
      first.expectedAtLoad = bytes;
      check(failureOf(first) == null, arch[0] + ": extracted and loaded");
      check(
          first.loaded.size() == 1 && first.loaded.get(0).equals(expected.toString()),
          "  from " + expected + ": " + first.loaded);
      check(first.opens(resource) == 1, "  the jar's " + resource + " read once");
      for (Path folder : new Path[] {expected.getParent(), expected.getParent().getParent()}) {
        String permissions = PosixFilePermissions.toString(Files.getPosixFilePermissions(folder));
        check(permissions.equals("rwx------"), "  " + folder.getFileName() + " is " + permissions);
      }
      FileTime marker = FileTime.fromMillis(1_000_000_000_000L);
      Files.setLastModifiedTime(expected, marker);
      FakeHost second = new FakeHost("Windows 10", arch[0], arch[1]).withJar(base, x86, x64, null);
      second.expectedAtLoad = bytes;
      check(failureOf(second) == null && second.loaded.equals(first.loaded), "  a second loader loads the same file");
      check(
          second.opens(resource) == 0 && Files.getLastModifiedTime(expected).equals(marker),
          "  without copying it again");
    }
    check(leftovers(base).isEmpty(), "no temporary file left: " + leftovers(base));
    FakeHost bare = new FakeHost("Windows 10", "amd64", "64");
    bare.environment.put("LOCALAPPDATA", base.toString());
    String message = failureOf(bare);
    check(
        message != null && message.contains("not a release jar") && bare.loaded.isEmpty(),
        "a jar without the record of its libraries is refused, naming the property");
    FakeHost noLibrary = new FakeHost("Windows 10", "amd64", "64").withJar(base, x86, x64, null);
    noLibrary.resources.remove("win32-x86-64/velonar.dll");
    noLibrary.environment.put("LOCALAPPDATA", Files.createDirectories(scratch.resolve("other")).toString());
    message = failureOf(noLibrary);
    check(
        message != null && message.contains("win32-x86-64/velonar.dll") && noLibrary.loaded.isEmpty(),
        "a jar without the library of the bitness is refused, naming it");
  }

  // The SHA-256 is checked before every load: an extracted copy that changed is extracted
  // again, and a jar whose library does not match its record loads nothing.
  static void checksBeforeEveryLoad(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    FakeHost first = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    check(failureOf(first) == null, "extracted");
    Path extracted = Paths.get(first.loaded.get(0));
    byte[] changed = x64.clone();
    changed[changed.length / 2] ^= 1;
    Files.write(extracted, changed);
    FakeHost second = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    second.expectedAtLoad = x64;
    check(failureOf(second) == null, "a copy changed by one bit is extracted again and loaded");
    check(
        java.util.Arrays.equals(Files.readAllBytes(extracted), x64),
        "  the file is the jar's library again");

    Path other = Files.createDirectories(scratch.resolve("other base"));
    FakeHost forged = new FakeHost("Windows 10", "amd64", "64").withJar(other, library(1), changed, sha256(x64));
    String message = failureOf(forged);
    check(
        message != null && message.contains("SHA-256") && message.contains(sha256(x64)),
        "a jar library that does not match its record is refused");
    check(forged.loaded.isEmpty(), "  nothing loaded");
    boolean anyLibrary;
    try (java.util.stream.Stream<Path> files = Files.walk(other)) {
      anyLibrary = files.anyMatch(p -> p.getFileName().toString().equals("velonar.dll"));
    }
    check(!anyLibrary && leftovers(other).isEmpty(), "  no library and no temporary file left");
  }

  // A folder of another owner, or a link in a folder's place, is refused (whoever may write it
  // could swap the library between the check and the load); a folder of ours that others may
  // write is made private again.
  static void refusesUnsafeFolders(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    String tag = ownerTag(base);
    String versionFolder = VERSION + "-" + sha256(x64).substring(0, 16);

    Path elsewhere = Files.createDirectories(scratch.resolve("elsewhere"));
    Files.createSymbolicLink(base.resolve(tag), elsewhere);
    FakeHost linked = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    String message = failureOf(linked);
    check(
        message != null && message.contains(tag) && message.contains("link") && linked.loaded.isEmpty(),
        "a link in place of the owner's folder is refused");
    check(!Files.exists(elsewhere.resolve(versionFolder)), "  nothing written where it points");
    Files.delete(base.resolve(tag));

    Path top = Files.createDirectories(base.resolve(tag));
    Files.setPosixFilePermissions(top, PosixFilePermissions.fromString("rwxrwxrwx"));
    FakeHost open = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    check(failureOf(open) == null, "a folder of ours that anyone may write is used");
    check(
        PosixFilePermissions.toString(Files.getPosixFilePermissions(top)).equals("rwx------"),
        "  after it was made private again");

    Path folder = top.resolve(versionFolder);
    if (!System.getProperty("user.name").equals("root")) {
      System.out.println("SKIPPED: a folder of another owner needs root to make (chown)");
      System.exit(failures == 0 ? 77 : 1);
    }
    UserPrincipal nobody =
        base.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
    Files.setOwner(folder, nobody);
    FakeHost foreign = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    message = failureOf(foreign);
    check(
        message != null && message.contains(folder.toString()) && message.contains("nobody"),
        "a version folder of another owner is refused, naming it and its owner");
    check(foreign.loaded.isEmpty(), "  nothing loaded from it");
  }

  // Velonar.load() loads once for the process: racing first calls wait for the one load, all
  // get its path; a load that failed is tried again by the next call.
  static void oncePerProcess(Path scratch) throws Exception {
    Path folder = Files.createDirectories(scratch.resolve("folder"));
    Files.write(folder.resolve("velonar.dll"), new byte[] {1});
    final int threads = 8;
    final List<Thread> callers = new ArrayList<>();
    final AtomicInteger inside = new AtomicInteger();
    final AtomicInteger loads = new AtomicInteger();
    final boolean[] failNext = {true};
    FakeHost host =
        new FakeHost("Windows 10", "amd64", "64") {
          @Override
          public void load(String absolutePath) {
            if (inside.incrementAndGet() > 1) {
              check(false, "two loads at once");
            }
            try {
              if (failNext[0]) {
                failNext[0] = false;
                throw new UnsatisfiedLinkError("refused on purpose");
              }
              loads.incrementAndGet();
              // The other callers must be waiting for this one, not loading beside it.
              for (Thread t : callers) {
                while (t != Thread.currentThread()
                    && t.isAlive()
                    && t.getState() != Thread.State.BLOCKED
                    && inside.get() == 1) {
                  Thread.yield();
                }
              }
            } finally {
              inside.decrementAndGet();
            }
          }
        };
    host.properties.put(Velonar.LIBRARY_PATH_PROPERTY, folder.toString());
    try {
      Velonar.load(host);
      check(false, "the first load fails");
    } catch (UnsatisfiedLinkError e) {
      check(e.getMessage().equals("refused on purpose"), "the first load fails: " + e.getMessage());
    }
    final CyclicBarrier start = new CyclicBarrier(threads);
    final List<String> paths = java.util.Collections.synchronizedList(new ArrayList<String>());
    for (int i = 0; i < threads; i++) {
      callers.add(
          new Thread(
              () -> {
                try {
                  start.await();
                  paths.add(Velonar.load(host));
                } catch (Exception e) {
                  throw new AssertionError(e);
                }
              }));
    }
    for (Thread t : callers) {
      t.start();
    }
    for (Thread t : callers) {
      t.join();
    }
    check(loads.get() == 1, "racing calls after a failure load once: " + loads.get());
    check(
        paths.size() == threads && paths.stream().allMatch(p -> p.equals(folder.resolve("velonar.dll").toString())),
        "  and every caller gets its path");
  }

  // The signed release's jar as the loader meets it: the library of each bitness is the signed
  // one (not the unsigned jar's), and it is taken by the SHA-256 that the jar's own
  // natives.properties records; under the unsigned jar's record the same library is refused.
  static void signedJar(Path scratch, Path signedJar, Path unsignedJar) throws Exception {
    Map<String, byte[]> signed = jarEntries(signedJar);
    Map<String, byte[]> unsigned = jarEntries(unsignedJar);
    String[][] arches = {{"x86", "32", LibraryLoader.X86}, {"amd64", "64", LibraryLoader.X86_64}};
    for (String[] arch : arches) {
      String resource = arch[2] + "/" + LibraryLoader.LIBRARY_NAME;
      byte[] library = signed.get(resource);
      byte[] plain = unsigned.get(resource);
      check(library != null && plain != null, "both jars hold " + resource);
      if (library == null || plain == null) {
        continue;
      }
      check(
          library.length > plain.length,
          "  the signed jar's carries more than the unsigned one's: "
              + library.length
              + " bytes, "
              + plain.length
              + " unsigned");
      FakeHost host = new FakeHost("Windows 10", arch[0], arch[1]);
      host.environment.put("LOCALAPPDATA", Files.createDirectories(scratch.resolve("base")).toString());
      host.resources.putAll(signed);
      host.expectedAtLoad = library;
      check(
          failureOf(host) == null && host.loaded.size() == 1,
          arch[0] + ": the signed " + resource + " loaded by its record");
      check(host.opens(resource) == 1, "  extracted from the jar");

      FakeHost mixed = new FakeHost("Windows 10", arch[0], arch[1]);
      Path other = Files.createDirectories(scratch.resolve("mixed-" + arch[0]));
      mixed.environment.put("LOCALAPPDATA", other.toString());
      mixed.resources.putAll(signed);
      mixed.resources.put(BundledLibrary.RECORD, unsigned.get(BundledLibrary.RECORD));
      String message = failureOf(mixed);
      check(
          message != null && message.contains("not the recorded") && mixed.loaded.isEmpty(),
          "  refused under the unsigned jar's record");
    }
  }
}
