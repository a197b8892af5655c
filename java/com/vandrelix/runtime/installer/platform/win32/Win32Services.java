package com.vandrelix.runtime.installer.platform.win32;

/**
 * Windows services of the local machine: installing, removing, starting, stopping, querying
 * and reconfiguring them.
 *
 * <p>Every native opens the service control manager of the local machine, opens (or creates)
 * the one service it is given by its service name (the key name, not the display name), does
 * one operation and closes both. The {@code int} natives return a result code:
 *
 * <ul>
 *   <li>0: success;
 *   <li>a positive Windows error code: that of the call that failed, for example 5 ({@code
 *       ERROR_ACCESS_DENIED}), 1060 ({@code ERROR_SERVICE_DOES_NOT_EXIST}), 1062 ({@code
 *       ERROR_SERVICE_NOT_ACTIVE}) or 1073 ({@code ERROR_SERVICE_EXISTS}); 123 ({@code
 *       ERROR_INVALID_NAME}) for a service name, command line, dependency list or account that
 *       holds U+0000 and 8 ({@code ERROR_NOT_ENOUGH_MEMORY}) for a text that could not be
 *       copied, both before the service is touched, since a text cut at its U+0000 would name
 *       another service or run another program;
 *   <li>5000 ({@code SCM_NOT_AVAILABLE}): the service control manager could not be opened with
 *       the access the native needs (an unelevated caller, for the natives that change
 *       services);
 *   <li>5001 ({@code SERVICE_NOT_STOPPED}, {@link #stopService0} only): the stop was accepted
 *       but the service had not stopped when the wait ended;
 *   <li>0 or a negative number ({@link #queryStatus0} and {@link #getStartType0} only): the
 *       state or start type read, negated.
 * </ul>
 *
 * <p>{@link #installService0}, {@link #uninstallService0}, {@link #changeServiceConfig0} and
 * {@link #setRestartServiceConfig0} need full access to the service control manager, which
 * only an elevated administrator has; the other natives ask only to connect to it and for the
 * access their operation needs on the service. {@link #stopService0} and {@link
 * #startService0} wait for the service, as they describe; the others return as soon as the
 * service control manager has answered. No COM apartment is needed; any thread may call, at
 * the same time as others.
 */
public final class Win32Services {
  private Win32Services() {}

  /**
   * Creates a service: run in a process of its own ({@code SERVICE_WIN32_OWN_PROCESS}),
   * started on demand, with normal error control, no group and no dependencies, as the
   * LocalSystem account. {@link #changeServiceConfig0} changes all of that afterwards.
   *
   * @param serviceName the service (key) name
   * @param displayName the name shown to users; null for none
   * @param commandLine the command line of the service's program; an unquoted program path
   *     with blanks is stored with the one prefix that names an existing program quoted, since
   *     the manager would run the first such prefix (refused with 161 {@code
   *     ERROR_BAD_PATHNAME} when several do, 2 when none does)
   * @return 0 when the service was created; 5000 when the manager cannot be opened with full
   *     access; 123 when the name or command line holds U+0000, 8 when a text cannot be copied;
   *     otherwise the error of the creation, for example 1073 ({@code ERROR_SERVICE_EXISTS}),
   *     1078 ({@code ERROR_DUPLICATE_SERVICE_NAME}, a display name in use) or 1072 ({@code
   *     ERROR_SERVICE_MARKED_FOR_DELETE}); a null name or command line is refused by Windows
   *     with its error
   */
  static native int installService0(String serviceName, String displayName, String commandLine);

  /**
   * Changes the configuration of an existing service in one call, then its description.
   *
   * <p>The account texts {@code NT AUTHORITY\System} and {@code NT AUTHORITY\LocalSystem}
   * (exactly, letter case included), the names under which the local system account is known,
   * reach Windows as {@code LocalSystem}; any other account text is passed as it is. The
   * password is wiped from memory once passed. The dependencies are always replaced. The
   * description is set afterwards, as a best effort: its outcome never changes the result.
   *
   * @param serviceName the service (key) name
   * @param displayName the new display name; null leaves it
   * @param commandLine the new command line of the service's program, its program path quoted
   *     as {@link #installService0} quotes it (161 or 2 when it cannot be); null leaves it
   * @param serviceType the new service type ({@code SERVICE_WIN32_OWN_PROCESS} 0x10, {@code
   *     SERVICE_WIN32_SHARE_PROCESS} 0x20, with {@code SERVICE_INTERACTIVE_PROCESS} 0x100); -1
   *     ({@code SERVICE_NO_CHANGE}) leaves it
   * @param startType the new start type (2 automatic, 3 on demand, 4 disabled; 0 and 1 for
   *     drivers); -1 leaves it
   * @param dependencies the services and groups (a group with a leading {@code +}) this one
   *     needs, separated by commas: runs of commas are one separator, leading and trailing
   *     commas give no name, blanks stay part of the names; null, empty or only commas removes
   *     every dependency
   * @param account the account the service runs as ({@code LocalSystem}, {@code NT
   *     AUTHORITY\LocalService}, {@code .\name}, {@code DOMAIN\name}); null leaves it
   * @param password the account's password; null leaves it
   * @param description the new description; an empty text clears it, null leaves it
   * @return 0 when the configuration was changed (whatever became of the description); 5000
   *     when the manager cannot be opened with full access; 123 when the name, command line,
   *     dependencies or account hold U+0000, 8 when a text cannot be copied (nothing is changed
   *     then); otherwise the error of opening the service (1060 for none of that name) or of
   *     the change (for example 1078 {@code ERROR_DUPLICATE_SERVICE_NAME} for a display name in
   *     use, or 1057 {@code ERROR_INVALID_SERVICE_ACCOUNT})
   */
  static native int changeServiceConfig0(
      String serviceName,
      String displayName,
      String commandLine,
      int serviceType,
      int startType,
      String dependencies,
      String account,
      String password,
      String description);

  /**
   * Sets or removes the service's recovery rule: restart it after each failure, after a delay.
   * The reset period is 0; the reboot message and the command are left as they are.
   *
   * @param serviceName the service (key) name
   * @param restart true to restart the service after every failure; false removes its failure
   *     actions, whatever the delay
   * @param delayMs the time between a failure and the restart, in milliseconds
   * @return 0 when the rule was set or removed; 5000 when the manager cannot be opened with
   *     full access; 123 when the name holds U+0000, 8 when it cannot be copied; 1 ({@code
   *     ERROR_INVALID_FUNCTION}) on a system without {@code ChangeServiceConfig2W}; otherwise
   *     the error of opening the service (with change and start access) or of the change
   */
  static native int setRestartServiceConfig0(String serviceName, boolean restart, int delayMs);

  /**
   * Asks a service to stop and waits until it has stopped or stops making progress.
   *
   * <p>Blocks: after the request is accepted, the status is read every 500 ms for as long as
   * the service is stop-pending. Each rise of the service's checkpoint starts a new stretch; a
   * stretch without progress ends the wait once more than the service's latest wait hint has
   * passed. The wait has no overall limit: a service that keeps raising its checkpoint keeps
   * the caller waiting. A service that is not stop-pending right after the request (already
   * stopped, or running again) ends the wait at once.
   *
   * @param serviceName the service (key) name
   * @return 0 when the service stopped; 5001 when the request was accepted but the service was
   *     not stopped when the wait ended, or its status could no longer be read; 5000 when the
   *     manager cannot be opened; 123 when the name holds U+0000, 8 when it cannot be copied;
   *     otherwise the error of opening the service (with stop and query access) or of the
   *     request, without a wait: for example 1062 ({@code ERROR_SERVICE_NOT_ACTIVE}) for a
   *     service that is not running, 1051 ({@code ERROR_DEPENDENT_SERVICES_RUNNING})
   */
  static native int stopService0(String serviceName);

  /**
   * Asks a service to start, without arguments, and returns once the request is accepted: the
   * service may still fail while it starts ({@link #queryStatus0} tells).
   *
   * <p>Blocks while Windows starts the service's process, until that process connects to the
   * service control manager (30 seconds at most by default, then the result is 1053).
   *
   * @param serviceName the service (key) name
   * @return 0 when the start was accepted; 5000 when the manager cannot be opened; 123 when the
   *     name holds U+0000, 8 when it cannot be copied; otherwise the error of opening the
   *     service (with start access) or of the start, for example 1056 ({@code
   *     ERROR_SERVICE_ALREADY_RUNNING}), 1058 ({@code ERROR_SERVICE_DISABLED}) or 1053 ({@code
   *     ERROR_SERVICE_REQUEST_TIMEOUT})
   */
  static native int startService0(String serviceName);

  /**
   * Marks a service for deletion. It is neither stopped nor waited for: Windows removes it once
   * it has stopped and every handle to it is closed.
   *
   * @param serviceName the service (key) name
   * @return 0 when the service is marked for deletion; 5000 when the manager cannot be opened
   *     with full access; 123 when the name holds U+0000, 8 when it cannot be copied; otherwise
   *     the error of opening the service (with delete access; 1060 for none of that name) or of
   *     the deletion (1072 {@code ERROR_SERVICE_MARKED_FOR_DELETE} when it is already marked)
   */
  static native int uninstallService0(String serviceName);

  /**
   * Reads the current state of a service.
   *
   * @param serviceName the service (key) name
   * @return the state, negated: -1 stopped, -2 start pending, -3 stop pending, -4 running, -5
   *     continue pending, -6 pause pending, -7 paused; 5000 when the manager cannot be opened;
   *     123 when the name holds U+0000, 8 when it cannot be copied; otherwise the error of
   *     opening the service (with query-status access; 1060 for none of that name) or of the
   *     query
   */
  static native int queryStatus0(String serviceName);

  /**
   * Reads the start type of a service.
   *
   * @param serviceName the service (key) name
   * @return the start type, negated: 0 boot (drivers), -1 system (drivers), -2 automatic, -3 on
   *     demand, -4 disabled; 5000 when the manager cannot be opened; 123 when the name holds
   *     U+0000, 8 when it cannot be copied; otherwise the error of opening the service (with
   *     query-configuration access) or of reading its configuration, 122 ({@code
   *     ERROR_INSUFFICIENT_BUFFER}) for a configuration larger than 8192 bytes
   */
  static native int getStartType0(String serviceName);

  /**
   * Reads the command line of a service's program, as it is stored.
   *
   * @param serviceName the service (key) name
   * @return the command line (empty when none is stored); on failure a blank followed by the
   *     decimal code: {@code " 5000"} when the manager cannot be opened, {@code " 123"} when the
   *     name holds U+0000, the error of opening the service ({@code " 1060"} for none of that
   *     name) or of reading its configuration ({@code " 122"} for one larger than 8192 bytes). A
   *     result that begins with a blank is an error. Null only when the virtual machine refused
   *     a string, with its exception pending.
   */
  static native String getServiceBinary0(String serviceName);
}
