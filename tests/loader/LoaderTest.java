package com.vandrelix.velonar;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.BasicFileAttributeView;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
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
    boolean owners = true;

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

    @Override
    public boolean hasFileOwners() {
      return owners;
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
      resources.put(LibraryLoader.RECORD, record.getBytes(StandardCharsets.UTF_8));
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
      case "extracts_for_each_load":
        extractsForEachLoad(scratch);
        break;
      case "checks_before_every_load":
        checksBeforeEveryLoad(scratch);
        break;
      case "refuses_unsafe_folders":
        refusesUnsafeFolders(scratch);
        break;
      case "unpredictable_folders":
        unpredictableFolders(scratch);
        break;
      case "loads_what_it_checked":
        loadsWhatItChecked(scratch);
        break;
      case "removes_stale_folders":
        removesStaleFolders(scratch);
        break;
      case "once_per_process":
        oncePerProcess(scratch);
        break;
      case "sha256_vectors":
        sha256Vectors();
        break;
      case "names_the_other_bitness":
        namesTheOtherBitness(scratch);
        break;
      case "chooses_the_extraction":
        choosesTheExtraction(scratch);
        break;
      case "portable_extracts":
        portableExtracts(scratch);
        break;
      case "portable_loads_what_it_checked":
        portableLoadsWhatItChecked(scratch);
        break;
      case "portable_removes_stale_folders":
        portableRemovesStaleFolders(scratch);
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

  // The jar's library of the bitness is extracted for each load into a new folder of
  // base/velonar-<owner>/, both folders writable and listable by their owner only; a second
  // loader extracts it again, into a folder of its own.
  static void extractsForEachLoad(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("local app data"));
    byte[] x86 = library(1);
    byte[] x64 = library(2);
    Path top = base.resolve(ownerTag(base));
    for (String[] arch : new String[][] {{"x86", "32"}, {"amd64", "64"}}) {
      boolean is64 = arch[0].equals("amd64");
      byte[] bytes = is64 ? x64 : x86;
      String resource = (is64 ? "win32-x86-64" : "win32-x86") + "/velonar.dll";
      FakeHost first = new FakeHost("Windows 10", arch[0], arch[1]).withJar(base, x86, x64, null);
      first.expectedAtLoad = bytes;
      check(failureOf(first) == null, arch[0] + ": extracted and loaded");
      Path loaded = first.loaded.size() == 1 ? Paths.get(first.loaded.get(0)) : null;
      check(
          loaded != null
              && loaded.getFileName().toString().equals("velonar.dll")
              && loaded.getParent().getParent().equals(top),
          "  from a folder of " + top + ": " + first.loaded);
      check(first.opens(resource) == 1, "  the jar's " + resource + " read once");
      if (loaded == null) {
        continue;
      }
      for (Path folder : new Path[] {loaded.getParent(), top}) {
        String permissions = PosixFilePermissions.toString(Files.getPosixFilePermissions(folder));
        check(permissions.equals("rwx------"), "  " + folder.getFileName() + " is " + permissions);
      }
      FakeHost second = new FakeHost("Windows 10", arch[0], arch[1]).withJar(base, x86, x64, null);
      second.expectedAtLoad = bytes;
      check(
          failureOf(second) == null
              && second.loaded.size() == 1
              && !second.loaded.equals(first.loaded)
              && Paths.get(second.loaded.get(0)).getParent().getParent().equals(top),
          "  a second loader loads a copy of its own: " + second.loaded);
      check(second.opens(resource) == 1, "  extracted from the jar again");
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
    check(failureOf(second) == null, "a copy changed by one bit is not loaded: the jar's library is");
    check(
        second.loaded.size() == 1 && !second.loaded.get(0).equals(extracted.toString()),
        "  extracted again, into a folder of its own: " + second.loaded);

    // Changed after it was written, before it is loaded: the check reads what is loaded.
    Path lateBase = Files.createDirectories(scratch.resolve("late base"));
    FakeHost changedLate =
        new FakeHost("Windows 10", "amd64", "64") {
          @Override
          public synchronized InputStream resource(String name) {
            return atEnd(
                super.resource(name),
                name.endsWith(".dll"),
                () -> {
                  try (java.util.stream.Stream<Path> files = Files.walk(lateBase)) {
                    for (Path p : (Iterable<Path>) files::iterator) {
                      if (Files.isRegularFile(p) && Files.size(p) == x64.length) {
                        Files.write(p, changed);
                      }
                    }
                  }
                });
          }
        }.withJar(lateBase, library(1), x64, null);
    String late = failureOf(changedLate);
    check(
        late != null && late.contains("does not match the recorded SHA-256") && changedLate.loaded.isEmpty(),
        "a copy changed between its writing and its load is refused");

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

    Path elsewhere = Files.createDirectories(scratch.resolve("elsewhere"));
    Files.createSymbolicLink(base.resolve(tag), elsewhere);
    FakeHost linked = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    String message = failureOf(linked);
    check(
        message != null && message.contains(tag) && message.contains("link") && linked.loaded.isEmpty(),
        "a link in place of the owner's folder is refused");
    try (java.util.stream.Stream<Path> written = Files.list(elsewhere)) {
      check(!written.findAny().isPresent(), "  nothing written where it points");
    }
    Files.delete(base.resolve(tag));

    Path top = Files.createDirectories(base.resolve(tag));
    Files.setPosixFilePermissions(top, PosixFilePermissions.fromString("rwxrwxrwx"));
    FakeHost open = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    check(failureOf(open) == null, "a folder of ours that anyone may write is used");
    check(
        PosixFilePermissions.toString(Files.getPosixFilePermissions(top)).equals("rwx------"),
        "  after it was made private again");

    requireRoot("a folder of another owner needs root to make (chown)");
    Files.setOwner(top, nobody(base));
    FakeHost foreign = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    message = failureOf(foreign);
    check(
        message != null && message.contains(top.toString()) && message.contains("nobody"),
        "the owner's folder of another owner is refused, naming it and its owner");
    check(foreign.loaded.isEmpty(), "  nothing loaded from it");
  }

  static void requireRoot(String why) {
    if (!System.getProperty("user.name").equals("root")) {
      System.out.println("SKIPPED: " + why);
      System.exit(failures == 0 ? 77 : 1);
    }
  }

  static UserPrincipal nobody(Path on) throws IOException {
    return on.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
  }

  /** The stream, which runs the action once when its end is read (when {@code when} holds). */
  static InputStream atEnd(InputStream in, boolean when, IoAction action) {
    if (in == null || !when) {
      return in;
    }
    return new FilterInputStream(in) {
      boolean ran;

      @Override
      public int read(byte[] buffer, int offset, int length) throws IOException {
        int n = super.read(buffer, offset, length);
        if (n < 0 && !ran) {
          ran = true;
          action.run();
        }
        return n;
      }
    };
  }

  interface IoAction {
    void run() throws IOException;
  }

  // Where the library is extracted cannot be told in advance: a folder named from a secure
  // random source (32 hexadecimal digits, nothing of the version or build), new for each load
  // and for each of loaders racing, so no one can have prepared it. A folder at the place an
  // earlier loader used, holding the very library, is not loaded from.
  static void unpredictableFolders(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    Path top = base.resolve(ownerTag(base));
    Path planted = Files.createDirectories(top.resolve(VERSION + "-" + sha256(x64).substring(0, 16)));
    Files.write(planted.resolve("velonar.dll"), x64);

    final int loaders = 8;
    final CyclicBarrier start = new CyclicBarrier(loaders);
    List<FakeHost> hosts = new ArrayList<>();
    List<Thread> threads = new ArrayList<>();
    final List<String> messages = java.util.Collections.synchronizedList(new ArrayList<String>());
    for (int i = 0; i < loaders; i++) {
      FakeHost host = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
      host.expectedAtLoad = x64;
      hosts.add(host);
      threads.add(
          new Thread(
              () -> {
                try {
                  start.await();
                  String message = failureOf(host);
                  if (message != null) {
                    messages.add(message);
                  }
                } catch (Exception e) {
                  throw new AssertionError(e);
                }
              }));
    }
    for (Thread t : threads) {
      t.start();
    }
    for (Thread t : threads) {
      t.join();
    }
    check(messages.isEmpty(), loaders + " loaders at once all load: " + messages);
    Set<Path> folders = new HashSet<>();
    for (FakeHost host : hosts) {
      for (String loaded : host.loaded) {
        folders.add(Paths.get(loaded).getParent());
      }
    }
    check(folders.size() == loaders, "  each from a folder of its own: " + folders);
    for (Path folder : folders) {
      check(
          folder.getParent().equals(top) && folder.getFileName().toString().matches("[0-9a-f]{32}"),
          "  " + folder.getFileName() + " is 32 hexadecimal digits in " + top.getFileName());
    }
    check(!folders.contains(planted), "  none from " + planted.getFileName() + ", where the library lay ready");
  }

  // The race of a rename. The owner's folder lies in the user's own base, so the user may
  // rename it and put a folder of theirs in its place, with a library of theirs at the same
  // relative path (they may learn the names below it from a change notice on the base's whole
  // tree, which names what is made in folders they cannot list; here the attacker lists them).
  // Windows renames no folder while a file below it is open, which Linux does; so the attacker
  // asks first whether this process holds a file below the folder open, and is refused as on
  // Windows. The library must be held open when it is loaded: a swap at the load is refused,
  // and the library loaded is the jar's. A swap before anything is held open (here at the end
  // of the copy, which Linux allows) leaves a folder of another owner on the path, and the
  // checks made while the library is held find it.
  static void loadsWhatItChecked(Path scratch) throws Exception {
    if (!Files.isDirectory(Paths.get("/proc/self/fd"))) {
      System.out.println("SKIPPED: no /proc/self/fd to tell what this process holds open");
      System.exit(77);
    }
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    byte[] theirs = library(666);
    Path top = base.resolve(ownerTag(base));
    final boolean[] swapped = {false};
    FakeHost atLoad =
        new FakeHost("Windows 10", "amd64", "64") {
          @Override
          public synchronized void load(String absolutePath) {
            try {
              swapped[0] = swapAsWindowsWould(top, theirs, null);
            } catch (IOException e) {
              throw new AssertionError(e);
            }
            super.load(absolutePath);
          }
        }.withJar(base, library(1), x64, null);
    atLoad.expectedAtLoad = x64;
    check(failureOf(atLoad) == null && atLoad.loaded.size() == 1, "loaded while the attacker tried to swap");
    check(!swapped[0], "  the owner's folder could not be renamed at the load: the library was held open");

    requireRoot("a folder of another owner needs root to make (chown)");
    Path early = Files.createDirectories(scratch.resolve("early"));
    Path earlyTop = early.resolve(ownerTag(early));
    UserPrincipal nobody = nobody(early);
    FakeHost beforeHeld =
        new FakeHost("Windows 10", "amd64", "64") {
          @Override
          public synchronized InputStream resource(String name) {
            return atEnd(super.resource(name), name.endsWith(".dll"), () -> swap(earlyTop, x64, nobody));
          }
        }.withJar(early, library(1), x64, null);
    String message = failureOf(beforeHeld);
    check(
        message != null
            && message.contains(earlyTop.toString())
            && message.contains("nobody")
            && beforeHeld.loaded.isEmpty(),
        "a folder swapped in before the library is held, though it holds the very library, is refused: "
            + beforeHeld.loaded);
  }

  // The attacker's rename, unless this process holds a file below the folder open (Windows
  // refuses it then).
  static boolean swapAsWindowsWould(Path top, byte[] theirs, UserPrincipal attacker) throws IOException {
    Path real = top.toRealPath();
    try (DirectoryStream<Path> fds = Files.newDirectoryStream(Paths.get("/proc/self/fd"))) {
      for (Path fd : fds) {
        try {
          if (Files.readSymbolicLink(fd).startsWith(real)) {
            System.out.println("  (renaming " + top.getFileName() + " refused: " + Files.readSymbolicLink(fd) + " is open)");
            return false;
          }
        } catch (IOException e) {
          // Closed meanwhile.
        }
      }
    }
    swap(top, theirs, attacker);
    return true;
  }

  // The owner's folder renamed away, and in its place a folder of the attacker's holding, under
  // each name the real one had, a folder with their library.
  static void swap(Path top, byte[] theirs, UserPrincipal attacker) throws IOException {
    Path moved = Files.move(top, top.resolveSibling(top.getFileName() + ".moved"));
    Files.createDirectory(top);
    try (DirectoryStream<Path> names = Files.newDirectoryStream(moved)) {
      for (Path name : names) {
        Path folder = Files.createDirectory(top.resolve(name.getFileName().toString()));
        Path library = Files.write(folder.resolve("velonar.dll"), theirs);
        if (attacker != null) {
          Files.setOwner(library, attacker);
          Files.setOwner(folder, attacker);
        }
      }
    }
    if (attacker != null) {
      Files.setOwner(top, attacker);
    }
    System.out.println("  (swapped " + top + ")");
  }

  // The folders of earlier loads are removed by the next load, as far as they can be: one that
  // cannot be (on Windows, one whose library a running process loaded; here, one whose
  // velonar.dll is a folder with a file in it) stays and fails nothing. A folder changed within
  // the hour (another process's extraction in progress), a file, a link and what it points to,
  // and a folder of another owner are left alone.
  static void removesStaleFolders(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    Path top = Files.createDirectories(base.resolve(ownerTag(base)));
    FileTime old = FileTime.fromMillis(System.currentTimeMillis() - TimeUnit.DAYS.toMillis(2));
    Path stale = earlierLoad(top, "0123456789abcdef0123456789abcdef", x64, old);
    Path legacy = earlierLoad(top, VERSION + "-" + sha256(x64).substring(0, 16), x64, old);
    Path recent = earlierLoad(top, "fedcba9876543210fedcba9876543210", x64, null);
    Path inUse = Files.createDirectories(top.resolve("00000000000000000000000000000000").resolve("velonar.dll"));
    Files.write(inUse.resolve("mapped"), new byte[] {1});
    Files.setLastModifiedTime(inUse.getParent(), old);
    Path outside = earlierLoad(Files.createDirectories(scratch.resolve("outside")), "target", x64, old);
    Path link = Files.createSymbolicLink(top.resolve("11111111111111111111111111111111"), outside);
    Files.getFileAttributeView(link, BasicFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).setTimes(old, null, null);
    Path file = Files.write(top.resolve("22222222222222222222222222222222"), new byte[] {2});
    Files.setLastModifiedTime(file, old);
    Path foreign = null;
    boolean root = System.getProperty("user.name").equals("root");
    if (root) {
      foreign = earlierLoad(top, "33333333333333333333333333333333", x64, old);
      Files.setOwner(foreign, nobody(top));
    }

    FakeHost host = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    host.expectedAtLoad = x64;
    check(failureOf(host) == null && host.loaded.size() == 1, "loaded among the folders of earlier loads");
    check(!Files.exists(stale) && !Files.exists(legacy), "  the stale ones removed (the earlier loader's too)");
    check(Files.exists(inUse.resolve("mapped")), "  one whose library cannot be removed stays, failing nothing");
    check(Files.exists(recent.resolve("velonar.dll")), "  one changed within the hour stays");
    check(
        Files.isSymbolicLink(link) && Files.exists(outside.resolve("velonar.dll")),
        "  a link stays, and what it points to");
    check(Files.exists(file), "  a file stays");
    check(host.loaded.isEmpty() || Files.exists(Paths.get(host.loaded.get(0))), "  the library just loaded stays");
    if (!root) {
      System.out.println("SKIPPED: a folder of another owner needs root to make (chown)");
      System.exit(failures == 0 ? 77 : 1);
    }
    check(Files.exists(foreign.resolve("velonar.dll")), "  a folder of another owner stays");
  }

  // A folder as a load leaves it: the library in it, last changed at the time given (now when
  // null).
  static Path earlierLoad(Path top, String name, byte[] library, FileTime changed) throws IOException {
    Path folder = Files.createDirectories(top.resolve(name));
    Files.write(folder.resolve("velonar.dll"), library);
    if (changed != null) {
      Files.setLastModifiedTime(folder, changed);
    }
    return folder;
  }

  // Velonar.load() loads once for the process: racing first calls wait for the one load, all
  // get its path; a load that failed is tried again by the next call.
  static void oncePerProcess(Path scratch) throws Exception {
    Path folder = Files.createDirectories(scratch.resolve("folder"));
    // A library of the bitness, so that the refusal on purpose is the virtual machine's own.
    Files.write(folder.resolve("velonar.dll"), image(PeMachine.AMD64));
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

  // ---- SHA-256 of the loader's own ----

  // The standard vectors (FIPS 180-2 and the NIST examples), then every length around the
  // block and padding boundaries, fed whole and in pieces, against the platform's digest.
  static void sha256Vectors() throws Exception {
    String[][] vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
        "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"The quick brown fox jumps over the lazy dog",
        "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    };
    for (String[] v : vectors) {
      String found = Sha256.hex(v[0].getBytes(StandardCharsets.US_ASCII));
      check(found.equals(v[1]), "SHA-256 of \"" + abbreviated(v[0]) + "\": " + found);
    }
    byte[] million = new byte[1_000_000];
    java.util.Arrays.fill(million, (byte) 'a');
    check(Sha256.hex(million).equals("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"),
        "SHA-256 of a million a");
    Random random = new Random(7);
    int mismatches = 0;
    for (int length = 0; length <= 300; length++) {
      byte[] bytes = new byte[length];
      random.nextBytes(bytes);
      Sha256 pieces = new Sha256();
      for (int at = 0; at < length; ) {
        int n = Math.min(length - at, 1 + random.nextInt(70));
        pieces.update(bytes, at, n);
        at += n;
      }
      String expected = sha256(bytes);
      if (!Sha256.hex(bytes).equals(expected) || !LibraryLoader.hex(pieces.digest()).equals(expected)) {
        mismatches++;
        System.out.println("  (length " + length + " differs)");
      }
    }
    check(mismatches == 0, "every length from 0 to 300, whole and in pieces, as MessageDigest");
  }

  static String abbreviated(String text) {
    return text.length() > 20 ? text.substring(0, 20) + "..." : text;
  }

  // ---- the property's folder: a library the virtual machine refuses, named by its header ----

  /** A file that begins as a PE image for the machine given; -1 for no PE header at all. */
  static byte[] image(int machine) {
    byte[] bytes = new byte[0x200];
    if (machine == -1) {
      System.arraycopy("not a library".getBytes(StandardCharsets.US_ASCII), 0, bytes, 0, 13);
      return bytes;
    }
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = (byte) 0x80;
    bytes[0x80] = 'P';
    bytes[0x81] = 'E';
    bytes[0x84] = (byte) machine;
    bytes[0x85] = (byte) (machine >>> 8);
    return bytes;
  }

  static void namesTheOtherBitness(Path scratch) throws Exception {
    Object[][] cases = {
      // virtual machine's os.arch, model, the file's machine, what the message must say (null:
      // the virtual machine's own error, unchanged)
      {"amd64", "64", PeMachine.I386, "is the 32-bit library (its PE header names the machine i386)"},
      {"x86", "32", PeMachine.AMD64, "is the 64-bit library (its PE header names the machine AMD64)"},
      {"amd64", "64", PeMachine.ARM64, "is a library for ARM64"},
      {"x86", "32", 0x200, "machine 0x200"},
      {"amd64", "64", -1, "is no Windows library (it has no PE header)"},
      {"amd64", "64", PeMachine.AMD64, null},
      {"x86", "32", PeMachine.I386, null},
    };
    int n = 0;
    for (Object[] c : cases) {
      Path folder = Files.createDirectories(scratch.resolve("case " + (++n)));
      Path file = Files.write(folder.resolve("velonar.dll"), image((Integer) c[2]));
      final UnsatisfiedLinkError refusal = new UnsatisfiedLinkError("Can't load library: " + file);
      FakeHost host =
          new FakeHost("Windows 10", (String) c[0], (String) c[1]) {
            @Override
            public synchronized void load(String absolutePath) {
              throw refusal;
            }
          };
      host.properties.put(Velonar.LIBRARY_PATH_PROPERTY, folder.toString());
      UnsatisfiedLinkError error = null;
      try {
        new LibraryLoader(host).load();
      } catch (UnsatisfiedLinkError e) {
        error = e;
      }
      String what = c[0] + " virtual machine, machine 0x" + Integer.toHexString((Integer) c[2]);
      if (c[3] == null) {
        check(error == refusal, what + ": the virtual machine's own error, unchanged");
        continue;
      }
      String needs = c[1].equals("64")
          ? "this 64-bit virtual machine needs the 64-bit library: x64\\velonar.dll of the release"
          : "this 32-bit virtual machine needs the 32-bit library: x86\\velonar.dll of the release";
      String message = error == null ? "" : error.getMessage();
      System.out.println("  (" + message + ")");
      check(message.contains(file.toString()) && message.contains((String) c[3]) && message.contains(needs),
          what + ": named, with the library needed");
      check(error != null && error.getCause() == refusal, "  the virtual machine's error is its cause");
    }
    Path truncated = Files.createDirectories(scratch.resolve("truncated"));
    byte[] header = java.util.Arrays.copyOf(image(PeMachine.I386), 0x60);
    Files.write(truncated.resolve("velonar.dll"), header);
    check(PeMachine.of(truncated.resolve("velonar.dll").toFile()) == -1,
        "a header that points past the file's end is no PE header");
    check(PeMachine.of(scratch.resolve("no such file").toFile()) == -2, "a file that cannot be read: -2");
  }

  // ---- the java.io extraction, for class libraries without java.nio.file ----

  // Where the class library can read owners and set access lists, the jar's library goes to
  // the owner's folder, made private; where it cannot, to the user's folder through java.io,
  // whose permissions it leaves as they are.
  static void choosesTheExtraction(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    FakeHost withOwners = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    withOwners.expectedAtLoad = x64;
    check(failureOf(withOwners) == null, "with owners and access lists: loaded");
    Path top = Paths.get(withOwners.loaded.get(0)).getParent().getParent();
    check(top.getFileName().toString().equals(ownerTag(base)), "  from the owner's folder " + top.getFileName());
    check(PosixFilePermissions.toString(Files.getPosixFilePermissions(top)).equals("rwx------"),
        "  made private");

    FakeHost without = new FakeHost("Windows 10", "amd64", "64").withJar(base, library(1), x64, null);
    without.owners = false;
    without.properties.put("user.name", "setup-user");
    without.expectedAtLoad = x64;
    check(failureOf(without) == null, "without them: loaded through java.io");
    Path portable = Paths.get(without.loaded.get(0)).getParent().getParent();
    String tag = "velonar-" + sha256("user setup-user".getBytes(StandardCharsets.UTF_8)).substring(0, 8);
    check(portable.getFileName().toString().equals(tag), "  from the user's folder " + portable.getFileName());
    check(!portable.equals(top), "  not the owner's folder");
    check(Paths.get(without.loaded.get(0)).getParent().getFileName().toString().matches("[0-9a-f]{32}"),
        "  in a folder of 32 hexadecimal digits");
  }

  // The java.io extraction as the other: for each load a new folder of a random name, the
  // library held from before its check until its load and read once from the jar, and the
  // same refusals.
  static void portableExtracts(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("local app data"));
    byte[] x86 = library(1);
    byte[] x64 = library(2);
    Set<Path> folders = new HashSet<>();
    for (String[] arch : new String[][] {{"x86", "32"}, {"amd64", "64"}, {"amd64", "64"}}) {
      boolean is64 = arch[0].equals("amd64");
      String resource = (is64 ? "win32-x86-64" : "win32-x86") + "/velonar.dll";
      FakeHost host = new FakeHost("Windows 10", arch[0], arch[1]).withJar(base, x86, x64, null);
      host.owners = false;
      host.expectedAtLoad = is64 ? x64 : x86;
      check(failureOf(host) == null && host.loaded.size() == 1, arch[0] + ": extracted and loaded");
      check(host.opens(resource) == 1, "  the jar's " + resource + " read once");
      if (!host.loaded.isEmpty()) {
        folders.add(Paths.get(host.loaded.get(0)).getParent());
      }
    }
    check(folders.size() == 3, "each load from a folder of its own: " + folders);
    check(leftovers(base).isEmpty(), "no temporary file left: " + leftovers(base));

    FakeHost bare = new FakeHost("Windows 10", "amd64", "64");
    bare.owners = false;
    bare.environment.put("LOCALAPPDATA", base.toString());
    String message = failureOf(bare);
    check(message != null && message.contains("not a release jar") && bare.loaded.isEmpty(),
        "a jar without the record is refused, naming the property");

    Path other = Files.createDirectories(scratch.resolve("forged"));
    byte[] changed = x64.clone();
    changed[7] ^= 1;
    FakeHost forged = new FakeHost("Windows 10", "amd64", "64").withJar(other, x86, changed, sha256(x64));
    forged.owners = false;
    message = failureOf(forged);
    check(message != null && message.contains("not the recorded " + sha256(x64)) && forged.loaded.isEmpty(),
        "a jar library that does not match its record is refused");
    boolean anyLibrary;
    try (java.util.stream.Stream<Path> files = Files.walk(other)) {
      anyLibrary = files.anyMatch(p -> p.getFileName().toString().equals("velonar.dll")
          || p.getFileName().toString().matches("[0-9a-f]{32}"));
    }
    check(!anyLibrary, "  neither its library nor its folder left");
  }

  // Held from before its check until its load: a rename at the load is refused as Windows
  // refuses it, and a library swapped in before it is held is refused by the check through the
  // handle held.
  static void portableLoadsWhatItChecked(Path scratch) throws Exception {
    if (!Files.isDirectory(Paths.get("/proc/self/fd"))) {
      System.out.println("SKIPPED: no /proc/self/fd to tell what this process holds open");
      System.exit(77);
    }
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x64 = library(2);
    byte[] theirs = library(666);
    final boolean[] swapped = {false};
    final Path[] top = new Path[1];
    FakeHost atLoad =
        new FakeHost("Windows 10", "amd64", "64") {
          @Override
          public synchronized void load(String absolutePath) {
            try {
              top[0] = Paths.get(absolutePath).getParent().getParent();
              swapped[0] = swapAsWindowsWould(top[0], theirs, null);
            } catch (IOException e) {
              throw new AssertionError(e);
            }
            super.load(absolutePath);
          }
        }.withJar(base, library(1), x64, null);
    atLoad.owners = false;
    atLoad.expectedAtLoad = x64;
    check(failureOf(atLoad) == null && atLoad.loaded.size() == 1, "loaded while the attacker tried to swap");
    check(!swapped[0], "  the user's folder could not be renamed at the load: the library was held open");

    Path early = Files.createDirectories(scratch.resolve("early"));
    FakeHost beforeHeld =
        new FakeHost("Windows 10", "amd64", "64") {
          @Override
          public synchronized InputStream resource(String name) {
            return atEnd(super.resource(name), name.endsWith(".dll"), () -> {
              List<Path> tops = new ArrayList<>();
              try (DirectoryStream<Path> found = Files.newDirectoryStream(early)) {
                found.forEach(tops::add);
              }
              for (Path t : tops) {
                swap(t, theirs, null);
              }
            });
          }
        }.withJar(early, library(1), x64, null);
    beforeHeld.owners = false;
    String message = failureOf(beforeHeld);
    check(message != null && message.contains("does not match the recorded SHA-256 after extraction")
        && beforeHeld.loaded.isEmpty(),
        "a library swapped in before it is held is refused by the check through the handle held");
  }

  // The folders of earlier loads that hold a library this jar records go, once they are an
  // hour old; a folder that holds other bytes, or any other name, stays.
  static void portableRemovesStaleFolders(Path scratch) throws Exception {
    Path base = Files.createDirectories(scratch.resolve("base"));
    byte[] x86 = library(1);
    byte[] x64 = library(2);
    Path top = Files.createDirectories(base.resolve(
        "velonar-" + sha256("user ".getBytes(StandardCharsets.UTF_8)).substring(0, 8)));
    FileTime old = FileTime.fromMillis(System.currentTimeMillis() - TimeUnit.DAYS.toMillis(2));
    Path ours = earlierLoad(top, "0123456789abcdef0123456789abcdef", x64, old);
    Path ours32 = earlierLoad(top, "1123456789abcdef0123456789abcdef", x86, old);
    Path empty = Files.createDirectories(top.resolve("2123456789abcdef0123456789abcdef"));
    Files.setLastModifiedTime(empty, old);
    Path recent = earlierLoad(top, "fedcba9876543210fedcba9876543210", x64, null);
    Path foreign = earlierLoad(top, "3123456789abcdef0123456789abcdef", library(9), old);
    Path otherName = earlierLoad(top, "not-a-load", x64, old);
    FakeHost host = new FakeHost("Windows 10", "amd64", "64").withJar(base, x86, x64, null);
    host.owners = false;
    host.expectedAtLoad = x64;
    check(failureOf(host) == null && host.loaded.size() == 1, "loaded among the folders of earlier loads");
    check(!Files.exists(ours) && !Files.exists(ours32) && !Files.exists(empty),
        "  the stale ones with this jar's libraries, and an empty one, removed");
    check(Files.exists(recent.resolve("velonar.dll")), "  one changed within the hour stays");
    check(Files.exists(foreign.resolve("velonar.dll")), "  one holding other bytes stays");
    check(Files.exists(otherName.resolve("velonar.dll")), "  one of another name stays");
    check(Files.exists(Paths.get(host.loaded.get(0))), "  the library just loaded stays");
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
      mixed.resources.put(LibraryLoader.RECORD, unsigned.get(LibraryLoader.RECORD));
      String message = failureOf(mixed);
      check(
          message != null && message.contains("not the recorded") && mixed.loaded.isEmpty(),
          "  refused under the unsigned jar's record");
    }
  }
}
