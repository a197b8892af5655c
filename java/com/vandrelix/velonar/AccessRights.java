package com.vandrelix.velonar;

import com.vandrelix.runtime.installer.platform.win32.Bridge;
import java.io.File;
import java.util.EnumSet;
import java.util.Set;

/**
 * Grants on files, folders and registry keys: one inherited entry that grants a trustee
 * generic rights, merged into the object's access list.
 *
 * <pre>{@code
 * AccessRights.grant(new File("C:\\ProgramData\\Example"),
 *     EnumSet.of(AccessRights.Right.READ, AccessRights.Right.WRITE),
 *     AccessRights.Trustee.AUTHENTICATED_USERS);
 * }</pre>
 *
 * <p>The entry is inherited by sub-containers and objects; the owner, group and audit list stay
 * as they are. An object that may not be itself is refused with 4395 {@code
 * ERROR_REPARSE_POINT_ENCOUNTERED}: a file or folder that is, or is reached through, a link,
 * junction or mount point, a file with another name (a hard link), a path a file server
 * resolves; a registry key that is, or lies below, a link a user could have made. Two grants on
 * one object at the same time may lose one of them. Granting on what the caller does not own,
 * or on a machine-wide location, needs an elevated process.
 */
public final class AccessRights {
  private AccessRights() {}

  /** The generic rights an entry grants. */
  public enum Right {
    /** {@code GENERIC_READ}. */
    READ,
    /** {@code GENERIC_WRITE}. */
    WRITE,
    /** {@code GENERIC_EXECUTE}. */
    EXECUTE,
    /** {@code GENERIC_ALL}. */
    ALL
  }

  /**
   * The trustee kinds of the native that grants: any other kind means Everyone. The library's
   * C++ side is generated from these.
   */
  enum TrusteeKind {
    /** 0: Everyone. */
    EVERYONE(0),
    /** 1: Authenticated Users. */
    AUTHENTICATED_USERS(1),
    /** 3: the account the native is given, a SID text or an account name. */
    ACCOUNT(3),
    /** 5: the built-in Power Users alias. */
    POWER_USERS(5);

    private final int code;

    TrusteeKind(int code) {
      this.code = code;
    }

    /**
     * Tells the code.
     *
     * @return 0, 1, 3 or 5
     */
    int code() {
      return code;
    }
  }

  /** Who an entry grants its rights to. */
  public static final class Trustee {
    /** Everyone ({@code S-1-1-0}). */
    public static final Trustee EVERYONE = new Trustee(TrusteeKind.EVERYONE, null, "Everyone");

    /** Authenticated Users ({@code S-1-5-11}). */
    public static final Trustee AUTHENTICATED_USERS =
        new Trustee(TrusteeKind.AUTHENTICATED_USERS, null, "Authenticated Users");

    /** Power Users ({@code S-1-5-32-547}). */
    public static final Trustee POWER_USERS =
        new Trustee(TrusteeKind.POWER_USERS, null, "Power Users");

    private final TrusteeKind kind;
    private final String account;
    private final String shown;

    private Trustee(TrusteeKind kind, String account, String shown) {
      this.kind = kind;
      this.account = account;
      this.shown = shown;
    }

    /**
     * An account.
     *
     * @param account a SID text ({@code S-...}) or a name looked up on this computer ({@code
     *     name}, {@code DOMAIN\name})
     * @return the trustee
     * @throws IllegalArgumentException when the account is empty or holds U+0000
     */
    public static Trustee account(String account) {
      String name = Calls.nonEmptyName(account, "the account");
      return new Trustee(TrusteeKind.ACCOUNT, name, name);
    }

    /**
     * Names the trustee.
     *
     * @return its name
     */
    @Override
    public String toString() {
      return shown;
    }
  }

  /**
   * Grants rights on a file or folder, inherited below it.
   *
   * @param object the file or folder
   * @param rights the rights, at least one
   * @param trustee who is granted them
   * @throws IllegalArgumentException when no right is named
   * @throws WindowsException with the code of the step that failed: 2 {@code
   *     ERROR_FILE_NOT_FOUND}, 5 {@code ERROR_ACCESS_DENIED}, 4395 {@code
   *     ERROR_REPARSE_POINT_ENCOUNTERED}, 1332 {@code ERROR_NONE_MAPPED} for an account that
   *     does not resolve, ...
   */
  public static void grant(File object, Set<Right> rights, Trustee trustee) {
    String name = Calls.path(object, "the file");
    grant(name, false, rights, trustee, name);
  }

  /**
   * Grants rights on a registry key, inherited below it. The key is named in the process's own
   * view.
   *
   * @param key the key, of {@code HKEY_CLASSES_ROOT}, {@code HKEY_CURRENT_USER}, {@code
   *     HKEY_LOCAL_MACHINE} or {@code HKEY_USERS}, in the {@link Registry.View#DEFAULT} view
   * @param rights the rights, at least one
   * @param trustee who is granted them
   * @throws IllegalArgumentException when no right is named, for a key of {@code
   *     HKEY_CURRENT_CONFIG} or of another view
   * @throws WindowsException with the code of the step that failed
   */
  public static void grant(Registry.Key key, Set<Right> rights, Trustee trustee) {
    Calls.notNull(key, "the key");
    String root = key.root().securityName();
    if (root == null || key.view() != Registry.View.DEFAULT) {
      throw new IllegalArgumentException(
          "grants are made on keys of the process's own view below HKEY_CLASSES_ROOT,"
              + " HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS: " + key);
    }
    String name = key.path().isEmpty() ? root : root + "\\" + key.path();
    grant(name, true, rights, trustee, key.toString());
  }

  private static void grant(
      String name, boolean registryKey, Set<Right> rights, Trustee trustee, String shown) {
    EnumSet<Right> set = EnumSet.noneOf(Right.class);
    set.addAll(Calls.notNull(rights, "the rights"));
    if (set.isEmpty()) {
      throw new IllegalArgumentException("a grant names at least one right");
    }
    Calls.notNull(trustee, "the trustee");
    Velonar.ensureLoaded();
    if (!Bridge.addACE(
        name,
        registryKey,
        set.contains(Right.READ),
        set.contains(Right.WRITE),
        set.contains(Right.EXECUTE),
        set.contains(Right.ALL),
        trustee.kind.code(),
        trustee.account)) {
      throw Calls.failed("ACLHandling.addACE", "grant " + set + " to " + trustee + " on", shown);
    }
  }
}
