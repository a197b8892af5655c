package com.vandrelix.runtime.installer.platform.win32;

/**
 * The Windows directory object picker, for choosing users, groups and well-known security
 * principals of the local computer or of the domains it can reach.
 *
 * <p>Unlike the other dialogs, the picker is given no owner by the caller: it is shown over the
 * last visible top-level window of the process that is not its console window, or else over
 * the console window. Only one picker may be shown at a time in a process.
 */
public final class ObjectPicker {
  private ObjectPicker() {}

  /** One chosen directory object. */
  public static final class Result {
    /** The object's name; null when the picker gave none. */
    public final String name;

    /** The object's directory path ({@code WinNT://...} or {@code LDAP://...}); null when none. */
    public final String adsPath;

    /** The object's class, such as {@code user} or {@code group}; null when none. */
    public final String className;

    /** The user principal name ({@code user@domain}); null when none. */
    public final String upn;

    /** The object's SID as text ({@code S-1-...}); null when it could not be read. */
    public final String sid;

    /**
     * Holds one chosen object; made by the native.
     *
     * @param name the object's name
     * @param adsPath the object's directory path
     * @param className the object's class
     * @param upn the user principal name
     * @param sid the object's SID as text
     */
    public Result(String name, String adsPath, String className, String upn, String sid) {
      this.name = name;
      this.adsPath = adsPath;
      this.className = className;
      this.upn = upn;
      this.sid = sid;
    }
  }

  /**
   * Shows the object picker and returns the objects chosen.
   *
   * <p>Blocks while the picker is shown. It opens and closes a single-threaded COM apartment
   * use of its own on the calling thread, so it must not be called on a thread in a
   * multi-threaded apartment. The first call of a process with a console sets the console's
   * title to a unique text for about 40 ms, to find the console window, and restores it.
   *
   * @param multiple true to allow several objects to be chosen
   * @param groups offer groups (built-in, domain local, global and universal ones; local and
   *     global groups of downlevel domains)
   * @param users offer users
   * @param wellKnown offer well-known security principals: with {@code groups} all of them,
   *     without it (on downlevel scopes) SYSTEM, LOCAL SERVICE and NETWORK SERVICE only
   * @param localOnly true to look on the local computer only; false for the local computer,
   *     the joined domain, the enterprise's domains, external domains and scopes the user types
   *     (neither the global catalog nor the workgroup)
   * @return one {@link Result} per chosen object, in the picker's order; null when the user
   *     cancelled, no window of the process was found (the line {@code could not find window}
   *     is then printed on standard output), the thread's COM apartment could not be had, the
   *     picker could not be made or shown, {@code advapi32.dll} is not loaded or lacks {@code
   *     ConvertSidToStringSidW}, or the result could not be made; cancel and failure are not
   *     told apart
   */
  static native Result[] show0(
      boolean multiple, boolean groups, boolean users, boolean wellKnown, boolean localOnly);
}
