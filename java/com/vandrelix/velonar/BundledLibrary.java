package com.vandrelix.velonar;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.UserPrincipal;
import java.security.SecureRandom;
import java.util.Collections;
import java.util.EnumSet;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The library inside the jar, extracted for each load into a new folder that only the current
 * user may list or write, and loaded only once the file that is loaded was checked against the
 * SHA-256 recorded at build time, on a class library that can read and set the owners and access
 * lists of files ({@code java.nio.file}); {@link PortableLibrary} does the rest of it through
 * {@code java.io} where the class library cannot.
 *
 * <p>The folder is {@code <base>/velonar-<owner>/<random>/}: the base is {@code LOCALAPPDATA}
 * (the temporary folder when that is not set), {@code <owner>} tells apart the owners a user's
 * processes give their files (an elevated process's files belong to the Administrators group,
 * say), and {@code <random>} is 32 hexadecimal digits from a secure random source, a folder
 * made new for this load. The owner's folder must belong to the owner this process gives its
 * files and is made private to that owner (the access list on Windows, the permission bits
 * elsewhere); a folder that is a link, or of another owner, is refused.
 *
 * <p>The base belongs to the user, who may rename any folder in it (the right to delete its
 * children), even one that only Administrators may look into, as an elevated process's is.
 * Renamed between the check and the load, and replaced by a folder of the user's with a
 * library at the same relative path, it would have the load take the user's library. So the
 * file is opened before it is checked and held open until it is loaded: Windows refuses to
 * rename a folder while a file below it is open, and the handle shares no deletion, so from its
 * opening on the path names that file. The checks come after the opening: the owner's folder,
 * the new folder and the file belong to this process's owner (no one else may change them), and
 * the bytes read through the held handle are the recorded ones. The random name is a second
 * wall: no one can have prepared the folder or predict it from the version, though a change
 * notice on the base's whole tree may name it once it is made.
 */
final class BundledLibrary {
  private static final LinkOption[] NO_LINKS = {LinkOption.NOFOLLOW_LINKS};

  private static final OpenOption[] NEW_FILE = {
    StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS
  };

  // Folders of earlier loads younger than this are left alone: another process may be between
  // making its folder and loading from it.
  private static final long STALE_AFTER_MILLIS = TimeUnit.HOURS.toMillis(1);

  private final LibraryLoader.Host host;
  private final String platform;

  /**
   * Takes the library of one platform folder from the jar.
   *
   * @param host the running system
   * @param platform {@link LibraryLoader#X86} or {@link LibraryLoader#X86_64}
   */
  BundledLibrary(LibraryLoader.Host host, String platform) {
    this.host = host;
    this.platform = platform;
  }

  /**
   * Extracts the library into a new folder, checks it while it is held open, loads it, and
   * removes the folders of earlier loads that are no longer in use.
   *
   * @return the full path loaded
   */
  String load() {
    String expected = LibraryLoader.recordedSha256(LibraryLoader.readRecord(host), platform);
    String resource = platform + "/" + LibraryLoader.LIBRARY_NAME;
    InputStream held = null;
    try {
      Path base = LibraryLoader.baseFolder(host).toPath();
      UserPrincipal me = ownerOfNewFiles(base);
      String owner = Sha256.hex(me.getName().getBytes("UTF-8")).substring(0, 8);
      Path top = privateFolder(base.resolve("velonar-" + owner), me);
      Path library = newFolder(top, me).resolve(LibraryLoader.LIBRARY_NAME);
      held = extractHeld(resource, library, expected);
      checkHeld(held, library, expected, me, top);
      host.load(library.toString());
      removeStale(top, library.getParent(), me);
      return library.toString();
    } catch (IOException e) {
      throw LibraryLoader.failure("cannot extract " + resource + ": " + e, e);
    } finally {
      LibraryLoader.closeQuietly(held);
    }
  }

  // The owner this process gives the files it makes: the one its folders must have.
  private static UserPrincipal ownerOfNewFiles(Path base) throws IOException {
    Path probe = Files.createTempFile(base, "velonar", ".owner");
    try {
      return Files.getOwner(probe, NO_LINKS);
    } finally {
      Files.delete(probe);
    }
  }

  // Makes the folder when it is missing; refuses one that is a link or of another owner; leaves
  // it private to its owner.
  private static Path privateFolder(Path folder, UserPrincipal me) throws IOException {
    try {
      Files.createDirectory(folder);
    } catch (FileAlreadyExistsException e) {
      // Checked below like a folder made now.
    }
    requireOwnFolder(folder, me);
    makePrivate(folder, me);
    return folder;
  }

  // A folder of this load's own, named from a secure random source; one that exists is never
  // taken, so no one could have prepared it.
  private static Path newFolder(Path top, UserPrincipal me) throws IOException {
    byte[] name = new byte[16];
    new SecureRandom().nextBytes(name);
    Path folder = Files.createDirectory(top.resolve(LibraryLoader.hex(name)));
    makePrivate(folder, me);
    return folder;
  }

  // Refuses a folder that is a link, a file, or of another owner: whoever may write it could
  // swap the library.
  private static void requireOwnFolder(Path folder, UserPrincipal me) throws IOException {
    if (!Files.isDirectory(folder, NO_LINKS)) {
      throw LibraryLoader.failure(folder + " is not a folder (a link, or a file)", null);
    }
    requireOwner(folder, me);
  }

  private static void requireOwner(Path path, UserPrincipal me) throws IOException {
    UserPrincipal owner = Files.getOwner(path, NO_LINKS);
    if (!owner.equals(me)) {
      throw LibraryLoader.failure(
          path
              + " belongs to "
              + owner.getName()
              + ", not to "
              + me.getName()
              + " (whoever may write it could swap the library); remove it, or set "
              + Velonar.LIBRARY_PATH_PROPERTY,
          null);
    }
  }

  // Leaves the folder writable and listable by its owner only, and so what is made inside it.
  private static void makePrivate(Path folder, UserPrincipal me) throws IOException {
    AclFileAttributeView acl =
        Files.getFileAttributeView(folder, AclFileAttributeView.class, NO_LINKS);
    PosixFileAttributeView posix =
        Files.getFileAttributeView(folder, PosixFileAttributeView.class, NO_LINKS);
    if (acl != null) {
      List<AclEntry> ownerOnly =
          Collections.singletonList(
              AclEntry.newBuilder()
                  .setType(AclEntryType.ALLOW)
                  .setPrincipal(me)
                  .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                  .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT)
                  .build());
      acl.setAcl(ownerOnly);
    } else if (posix != null) {
      posix.setPermissions(
          EnumSet.of(
              PosixFilePermission.OWNER_READ,
              PosixFilePermission.OWNER_WRITE,
              PosixFilePermission.OWNER_EXECUTE));
    } else {
      throw LibraryLoader.failure(
          "cannot make " + folder + " private: its file system has no access list", null);
    }
  }

  // Copies the jar's library into its new file and opens the file for reading before the
  // writer lets go of it, so that it is held open from its first byte until it is loaded. A
  // library that does not match the record, or any failure, leaves nothing behind.
  private InputStream extractHeld(String resource, Path library, String expected)
      throws IOException {
    InputStream held = null;
    boolean done = false;
    try {
      try (InputStream in = host.resource(resource)) {
        if (in == null) {
          throw LibraryLoader.failure("the jar holds no " + resource, null);
        }
        try (OutputStream out = Files.newOutputStream(library, NEW_FILE)) {
          String found = LibraryLoader.sha256(in, out);
          if (!found.equals(expected)) {
            throw LibraryLoader.failure(
                "the jar's " + resource + " has SHA-256 " + found + ", not the recorded "
                    + expected,
                null);
          }
          held = new FileInputStream(library.toFile());
        }
      }
      done = true;
      return held;
    } finally {
      if (!done) {
        LibraryLoader.closeQuietly(held);
        deleteQuietly(library);
        deleteQuietly(library.getParent());
      }
    }
  }

  // What the held library's path passes through is this owner's: its folders (no one else may
  // have put a folder of theirs in their place, nor change what is inside them) and the file;
  // and the bytes read through the handle that is held are the recorded ones.
  private static void checkHeld(
      InputStream held, Path library, String expected, UserPrincipal me, Path top)
      throws IOException {
    requireOwnFolder(top, me);
    requireOwnFolder(library.getParent(), me);
    if (!Files.isRegularFile(library, NO_LINKS)) {
      throw LibraryLoader.failure(library + " is not a file (a link, or a folder)", null);
    }
    requireOwner(library, me);
    if (!expected.equals(LibraryLoader.sha256(held, null))) {
      throw LibraryLoader.failure(
          library + " does not match the recorded SHA-256 after extraction", null);
    }
  }

  // Removes the folders of earlier loads, as far as it can: on Windows a library that a running
  // process loaded cannot be removed, and stays for a later load to try again. Only what a load
  // makes is removed, the library and then its folder once empty; a folder of another owner, a
  // link and a folder changed within the hour are left alone. It runs while this load's library
  // is still held, so the owner's folder it lists is the one that was checked.
  private static void removeStale(Path top, Path current, UserPrincipal me) {
    long before = System.currentTimeMillis() - STALE_AFTER_MILLIS;
    try (DirectoryStream<Path> folders = Files.newDirectoryStream(top)) {
      for (Path folder : folders) {
        if (!folder.equals(current)) {
          removeIfStale(folder, before, me);
        }
      }
    } catch (IOException | DirectoryIteratorException e) {
      // Left for a later load.
    }
  }

  private static void removeIfStale(Path folder, long before, UserPrincipal me) {
    try {
      BasicFileAttributes attributes =
          Files.readAttributes(folder, BasicFileAttributes.class, NO_LINKS);
      if (attributes.isDirectory()
          && attributes.lastModifiedTime().toMillis() < before
          && Files.getOwner(folder, NO_LINKS).equals(me)) {
        Files.deleteIfExists(folder.resolve(LibraryLoader.LIBRARY_NAME));
        Files.delete(folder);
      }
    } catch (IOException e) {
      // In use, or holding more than a load makes: left as it is.
    }
  }

  private static void deleteQuietly(Path path) {
    try {
      Files.deleteIfExists(path);
    } catch (IOException e) {
      // Nothing but an empty folder or a partial copy stays, for a later load to remove.
    }
  }
}
