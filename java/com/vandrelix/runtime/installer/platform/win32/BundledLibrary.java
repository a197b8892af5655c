package com.vandrelix.runtime.installer.platform.win32;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.Collections;
import java.util.EnumSet;
import java.util.List;
import java.util.Properties;

/**
 * The library inside the jar, extracted into a folder that only the current user may write and
 * checked against the SHA-256 recorded at build time before it is loaded.
 *
 * <p>The folder is {@code <base>/velonar-<owner>/<version>-<hash>/}: the base is {@code
 * LOCALAPPDATA} (the temporary folder when that is not set), {@code <owner>} tells apart the
 * owners a user's processes give their files (an elevated process's files belong to the
 * Administrators group, say), and {@code <hash>} the builds of one version. Each of the two
 * folders must belong to the owner this process gives its files and is made writable by that
 * owner only (the access list on Windows, the permission bits elsewhere); a folder that is a
 * link, or of another owner, is refused, since whoever may write it could swap the library
 * between the check and the load.
 */
final class BundledLibrary {
  /** The resource that records the jar's version and each library's SHA-256. */
  static final String RECORD = "com/vandrelix/runtime/installer/platform/win32/natives.properties";

  private static final LinkOption[] NO_LINKS = {LinkOption.NOFOLLOW_LINKS};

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
   * Finds the extracted library of this version and build, extracting it when it is missing or
   * does not match the recorded SHA-256.
   *
   * @return the library's full path, checked
   */
  String extract() {
    Properties record = readRecord();
    String version = record.getProperty("version");
    String expected = record.getProperty(platform + ".sha256");
    if (version == null || expected == null || !expected.matches("[0-9a-f]{64}")) {
      throw failure("the jar's " + RECORD + " records no SHA-256 of " + platform, null);
    }
    String resource = platform + "/" + LibraryLoader.LIBRARY_NAME;
    try {
      Path base = baseFolder();
      UserPrincipal me = ownerOfNewFiles(base);
      Path top = privateFolder(base.resolve("velonar-" + sha256(me.getName()).substring(0, 8)), me);
      Path folder = privateFolder(top.resolve(version + "-" + expected.substring(0, 16)), me);
      Path library = folder.resolve(LibraryLoader.LIBRARY_NAME);
      if (matches(library, expected)) {
        return library.toString();
      }
      Path temporary = Files.createTempFile(folder, "velonar", ".tmp");
      try {
        String found = copy(resource, temporary);
        if (!found.equals(expected)) {
          throw failure(
              "the jar's " + resource + " has SHA-256 " + found + ", not the recorded " + expected,
              null);
        }
        moveInPlace(temporary, library);
      } finally {
        Files.deleteIfExists(temporary);
      }
      if (!matches(library, expected)) {
        throw failure(library + " does not match the recorded SHA-256 after extraction", null);
      }
      return library.toString();
    } catch (IOException e) {
      throw failure("cannot extract " + resource + ": " + e, e);
    }
  }

  private Properties readRecord() {
    Properties record = new Properties();
    try (InputStream in = host.resource(RECORD)) {
      if (in == null) {
        throw failure(
            "the jar holds no " + RECORD + " (not a release jar); set " + Velonar.LIBRARY_PATH_PROPERTY,
            null);
      }
      record.load(in);
    } catch (IOException e) {
      throw failure("cannot read the jar's " + RECORD + ": " + e, e);
    }
    return record;
  }

  private Path baseFolder() {
    String base = host.environment("LOCALAPPDATA");
    if (base == null || base.isEmpty()) {
      base = host.property("java.io.tmpdir");
    }
    if (base == null || !Files.isDirectory(Paths.get(base))) {
      throw failure(
          "no folder to extract into (LOCALAPPDATA and java.io.tmpdir name none); set "
              + Velonar.LIBRARY_PATH_PROPERTY,
          null);
    }
    return Paths.get(base).toAbsolutePath();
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
  // it writable by its owner only.
  private static Path privateFolder(Path folder, UserPrincipal me) throws IOException {
    try {
      Files.createDirectory(folder);
    } catch (FileAlreadyExistsException e) {
      // Checked below like a folder made now.
    }
    if (!Files.isDirectory(folder, NO_LINKS)) {
      throw failure(folder + " is not a folder (a link, or a file)", null);
    }
    UserPrincipal owner = Files.getOwner(folder, NO_LINKS);
    if (!owner.equals(me)) {
      throw failure(
          folder
              + " belongs to "
              + owner.getName()
              + ", not to "
              + me.getName()
              + " (whoever may write it could swap the library); remove it, or set "
              + Velonar.LIBRARY_PATH_PROPERTY,
          null);
    }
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
      throw failure("cannot make " + folder + " private: its file system has no access list", null);
    }
    return folder;
  }

  private static boolean matches(Path library, String expected) throws IOException {
    if (!Files.isRegularFile(library, NO_LINKS)) {
      return false;
    }
    try (InputStream in = Files.newInputStream(library, NO_LINKS)) {
      return expected.equals(hex(digest(in, null)));
    }
  }

  // Copies the resource into the file; gives the SHA-256 of what was copied.
  private String copy(String resource, Path file) throws IOException {
    try (InputStream in = host.resource(resource);
        OutputStream out = Files.newOutputStream(file, NO_LINKS)) {
      if (in == null) {
        throw failure("the jar holds no " + resource, null);
      }
      return hex(digest(in, out));
    }
  }

  // The temporary file takes the library's place in one step; when another process of this
  // owner put the same library there first and it cannot be replaced (loaded), that one stays.
  private static void moveInPlace(Path temporary, Path library) throws IOException {
    try {
      Files.move(
          temporary, library, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    } catch (AtomicMoveNotSupportedException e) {
      throw e;
    } catch (IOException e) {
      if (!Files.isRegularFile(library, NO_LINKS)) {
        throw e;
      }
    }
  }

  private static byte[] digest(InputStream in, OutputStream copy) throws IOException {
    MessageDigest digest = sha256Digest();
    byte[] buffer = new byte[65536];
    for (int n; (n = in.read(buffer)) > 0; ) {
      digest.update(buffer, 0, n);
      if (copy != null) {
        copy.write(buffer, 0, n);
      }
    }
    return digest.digest();
  }

  private static String sha256(String text) {
    try {
      return hex(sha256Digest().digest(text.getBytes("UTF-8")));
    } catch (IOException e) {
      throw new IllegalStateException(e);
    }
  }

  private static MessageDigest sha256Digest() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every Java platform has SHA-256", e);
    }
  }

  private static String hex(byte[] bytes) {
    StringBuilder text = new StringBuilder(bytes.length * 2);
    for (byte b : bytes) {
      text.append(Character.forDigit((b >> 4) & 0xf, 16)).append(Character.forDigit(b & 0xf, 16));
    }
    return text.toString();
  }

  private static UnsatisfiedLinkError failure(String message, Throwable cause) {
    UnsatisfiedLinkError error = new UnsatisfiedLinkError("velonar: " + message);
    if (cause != null) {
      error.initCause(cause);
    }
    return error;
  }
}
