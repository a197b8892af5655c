package com.vandrelix.runtime.installer.platform.win32;

/**
 * Not part of the API: the way of {@code com.vandrelix.velonar} to the natives of this package,
 * which stay package-private so that their classes keep exactly the interface the runtime
 * binds. Each method calls the native of the same name (the class's name comes first where two
 * classes share a method name) and returns its result unchanged; it may change in any release.
 * Installer code calls {@code com.vandrelix.velonar} instead.
 *
 * <p>A plain call, where reflection would cost a lookup per call and depends on the virtual
 * machine's reflection of natives.
 */
public final class Bridge {
  private Bridge() {}

  // ---- Registry ----

  /**
   * {@link Registry#keyExists0}.
   *
   * @param root the root code
   * @param path the key
   * @param view the view's bits
   * @return the native's result
   */
  public static boolean keyExists0(int root, String path, int view) {
    return Registry.keyExists0(root, path, view);
  }

  /**
   * {@link Registry#createKey0}.
   *
   * @param root the root code
   * @param path the key
   * @param view the view's bits
   * @return the native's result
   */
  public static boolean createKey0(int root, String path, int view) {
    return Registry.createKey0(root, path, view);
  }

  /**
   * {@link Registry#getValue0}.
   *
   * @param root the root code
   * @param path the key
   * @param valueName the value
   * @param view the view's bits
   * @return the native's result
   */
  public static Object getValue0(int root, String path, String valueName, int view) {
    return Registry.getValue0(root, path, valueName, view);
  }

  /**
   * {@link Registry#setValue0}.
   *
   * @param root the root code
   * @param path the key
   * @param valueName the value
   * @param value the data
   * @param typeCode the native's type code
   * @param view the view's bits
   * @return the native's result
   */
  public static boolean setValue0(
      int root, String path, String valueName, Object value, int typeCode, int view) {
    return Registry.setValue0(root, path, valueName, value, typeCode, view);
  }

  /**
   * {@link Registry#deleteValue0}.
   *
   * @param root the root code
   * @param path the key
   * @param valueName the value
   * @param view the view's bits
   */
  public static void deleteValue0(int root, String path, String valueName, int view) {
    Registry.deleteValue0(root, path, valueName, view);
  }

  /**
   * {@link Registry#deleteKey0}.
   *
   * @param root the root code
   * @param path the key
   * @param onlyIfEmpty only an empty key
   * @param view the view's bits
   */
  public static void deleteKey0(int root, String path, boolean onlyIfEmpty, int view) {
    Registry.deleteKey0(root, path, onlyIfEmpty, view);
  }

  /**
   * {@link Registry#saveKey0}.
   *
   * @param root the root code
   * @param path the key
   * @param filePath the hive file
   * @param view the view's bits
   * @return the native's result
   */
  public static boolean saveKey0(int root, String path, String filePath, int view) {
    return Registry.saveKey0(root, path, filePath, view);
  }

  /**
   * {@link Registry#restoreKey0}.
   *
   * @param root the root code
   * @param path the key
   * @param filePath the hive file
   * @param view the view's bits
   * @return the native's result
   */
  public static boolean restoreKey0(int root, String path, String filePath, int view) {
    return Registry.restoreKey0(root, path, filePath, view);
  }

  /**
   * {@link Registry#enumSubKeys0}.
   *
   * @param root the root code
   * @param path the key
   * @param view the view's bits
   * @return the native's result
   */
  public static String[] enumSubKeys0(int root, String path, int view) {
    return Registry.enumSubKeys0(root, path, view);
  }

  /**
   * {@link Registry#enumValues0}.
   *
   * @param root the root code
   * @param path the key
   * @param view the view's bits
   * @return the native's result
   */
  public static String[] enumValues0(int root, String path, int view) {
    return Registry.enumValues0(root, path, view);
  }

  /** {@link Registry#changeNotifyAssociations0}. */
  public static void changeNotifyAssociations0() {
    Registry.changeNotifyAssociations0();
  }

  // ---- Win32Services ----

  /**
   * {@link Win32Services#installService0}.
   *
   * @param serviceName the service
   * @param displayName its display name
   * @param commandLine its program's command line
   * @return the native's result
   */
  public static int installService0(String serviceName, String displayName, String commandLine) {
    return Win32Services.installService0(serviceName, displayName, commandLine);
  }

  /**
   * {@link Win32Services#changeServiceConfig0}.
   *
   * @param serviceName the service
   * @param displayName its display name
   * @param commandLine its program's command line
   * @param serviceType its type
   * @param startType its start type
   * @param dependencies its dependencies
   * @param account its account
   * @param password the account's password
   * @param description its description
   * @return the native's result
   */
  public static int changeServiceConfig0(
      String serviceName,
      String displayName,
      String commandLine,
      int serviceType,
      int startType,
      String dependencies,
      String account,
      String password,
      String description) {
    return Win32Services.changeServiceConfig0(
        serviceName,
        displayName,
        commandLine,
        serviceType,
        startType,
        dependencies,
        account,
        password,
        description);
  }

  /**
   * {@link Win32Services#setRestartServiceConfig0}.
   *
   * @param serviceName the service
   * @param restart restart after a failure
   * @param delayMs the delay
   * @return the native's result
   */
  public static int setRestartServiceConfig0(String serviceName, boolean restart, int delayMs) {
    return Win32Services.setRestartServiceConfig0(serviceName, restart, delayMs);
  }

  /**
   * {@link Win32Services#stopService0}.
   *
   * @param serviceName the service
   * @return the native's result
   */
  public static int stopService0(String serviceName) {
    return Win32Services.stopService0(serviceName);
  }

  /**
   * {@link Win32Services#startService0}.
   *
   * @param serviceName the service
   * @return the native's result
   */
  public static int startService0(String serviceName) {
    return Win32Services.startService0(serviceName);
  }

  /**
   * {@link Win32Services#uninstallService0}.
   *
   * @param serviceName the service
   * @return the native's result
   */
  public static int uninstallService0(String serviceName) {
    return Win32Services.uninstallService0(serviceName);
  }

  /**
   * {@link Win32Services#queryStatus0}.
   *
   * @param serviceName the service
   * @return the native's result
   */
  public static int queryStatus0(String serviceName) {
    return Win32Services.queryStatus0(serviceName);
  }

  /**
   * {@link Win32Services#getStartType0}.
   *
   * @param serviceName the service
   * @return the native's result
   */
  public static int getStartType0(String serviceName) {
    return Win32Services.getStartType0(serviceName);
  }

  /**
   * {@link Win32Services#getServiceBinary0}.
   *
   * @param serviceName the service
   * @return the native's result
   */
  public static String getServiceBinary0(String serviceName) {
    return Win32Services.getServiceBinary0(serviceName);
  }

  // ---- Win32UserInfo and ACLHandling ----

  /**
   * {@link Win32UserInfo#isMemberOfGroup0}.
   *
   * @param builtinAliasRid the group's relative identifier
   * @return the native's result
   */
  public static boolean isMemberOfGroup0(int builtinAliasRid) {
    return Win32UserInfo.isMemberOfGroup0(builtinAliasRid);
  }

  /**
   * {@link Win32UserInfo#executeElevated0}.
   *
   * @param file the program
   * @param parameters its parameters
   * @param directory its working directory
   * @param showCommand how its window is shown
   * @return the native's result
   */
  public static boolean executeElevated0(
      String file, String parameters, String directory, int showCommand) {
    return Win32UserInfo.executeElevated0(file, parameters, directory, showCommand);
  }

  /**
   * {@link Win32UserInfo#getElevationType0}.
   *
   * @return the native's result
   */
  public static int getElevationType0() {
    return Win32UserInfo.getElevationType0();
  }

  /**
   * {@link Win32UserInfo#addUser0}.
   *
   * @param userName the user
   * @param password the password
   * @param userComment the user's description
   * @param groupName the group
   * @param groupComment the group's description
   * @param createGroup create the group
   * @param failIfGroupExists refuse an existing group
   * @return the native's result
   */
  public static String addUser0(
      String userName,
      String password,
      String userComment,
      String groupName,
      String groupComment,
      boolean createGroup,
      boolean failIfGroupExists) {
    return Win32UserInfo.addUser0(
        userName, password, userComment, groupName, groupComment, createGroup, failIfGroupExists);
  }

  /**
   * {@link Win32UserInfo#deleteUser0}.
   *
   * @param serverName the computer
   * @param userName the user
   * @return the native's result
   */
  public static int deleteUser0(String serverName, String userName) {
    return Win32UserInfo.deleteUser0(serverName, userName);
  }

  /**
   * {@link Win32UserInfo#deleteLocalGroup0}.
   *
   * @param serverName the computer
   * @param groupName the group
   * @return the native's result
   */
  public static int deleteLocalGroup0(String serverName, String groupName) {
    return Win32UserInfo.deleteLocalGroup0(serverName, groupName);
  }

  /**
   * {@link Win32UserInfo#getAccountName0}.
   *
   * @param sid the SID text
   * @param nameOnly without the domain
   * @return the native's result
   */
  public static String getAccountName0(String sid, boolean nameOnly) {
    return Win32UserInfo.getAccountName0(sid, nameOnly);
  }

  /**
   * {@link Win32UserInfo#getUserProfileDirectory0}.
   *
   * @param sid the SID text
   * @param password the password
   * @return the native's result
   */
  public static String getUserProfileDirectory0(String sid, String password) {
    return Win32UserInfo.getUserProfileDirectory0(sid, password);
  }

  /**
   * {@link Win32UserInfo#getUserSid0}.
   *
   * @return the native's result
   */
  public static String getUserSid0() {
    return Win32UserInfo.getUserSid0();
  }

  /**
   * {@link Win32UserInfo#setLsaAccountRight0}.
   *
   * @param account the account
   * @param right the right
   * @param add grant or take away
   * @return the native's result
   */
  public static boolean setLsaAccountRight0(String account, String right, boolean add) {
    return Win32UserInfo.setLsaAccountRight0(account, right, add);
  }

  /**
   * {@link ACLHandling#addACE}.
   *
   * @param objectName the object
   * @param registryKey a registry key
   * @param read grant reading
   * @param write grant writing
   * @param execute grant executing
   * @param all grant all
   * @param trusteeKind the trustee's kind
   * @param account the account
   * @return the native's result
   */
  public static boolean addACE(
      String objectName,
      boolean registryKey,
      boolean read,
      boolean write,
      boolean execute,
      boolean all,
      int trusteeKind,
      String account) {
    return ACLHandling.addACE(
        objectName, registryKey, read, write, execute, all, trusteeKind, account);
  }

  // ---- FolderInfo, ShellLink, FileVersion ----

  /**
   * {@link FolderInfo#getSpecialFolder0}.
   *
   * @param folderCode the folder's code
   * @param allUsers the shared folder
   * @return the native's result
   */
  public static String getSpecialFolder0(int folderCode, boolean allUsers) {
    return FolderInfo.getSpecialFolder0(folderCode, allUsers);
  }

  /**
   * {@link FolderInfo#getPathFromRegistry0}.
   *
   * @param valueName the value
   * @return the native's result
   */
  public static String getPathFromRegistry0(String valueName) {
    return FolderInfo.getPathFromRegistry0(valueName);
  }

  /**
   * {@link FolderInfo#getWindowsDirectory0}.
   *
   * @return the native's result
   */
  public static String getWindowsDirectory0() {
    return FolderInfo.getWindowsDirectory0();
  }

  /**
   * {@link FolderInfo#getSystemDirectory0}.
   *
   * @return the native's result
   */
  public static String getSystemDirectory0() {
    return FolderInfo.getSystemDirectory0();
  }

  /**
   * {@link FolderInfo#getDriveType0}.
   *
   * @param rootPath the drive's root
   * @return the native's result
   */
  public static int getDriveType0(String rootPath) {
    return FolderInfo.getDriveType0(rootPath);
  }

  /**
   * {@link FolderInfo#getShortPathName0}.
   *
   * @param path the path
   * @return the native's result
   */
  public static String getShortPathName0(String path) {
    return FolderInfo.getShortPathName0(path);
  }

  /**
   * {@link FolderInfo#getDownloadsDirectory0}.
   *
   * @return the native's result
   */
  public static String getDownloadsDirectory0() {
    return FolderInfo.getDownloadsDirectory0();
  }

  /**
   * {@link ShellLink#createWide0}.
   *
   * @param linkFile the link file
   * @param targetPath its target
   * @param workingDirectory the target's working directory
   * @param iconFile the icon's file
   * @param arguments the target's arguments
   * @param runAsAdministrator run elevated
   * @param description the description
   * @param showCommand how the window is shown
   * @return the native's result
   */
  public static boolean createWide0(
      String linkFile,
      String targetPath,
      String workingDirectory,
      String iconFile,
      String arguments,
      boolean runAsAdministrator,
      String description,
      int showCommand) {
    return ShellLink.createWide0(
        linkFile,
        targetPath,
        workingDirectory,
        iconFile,
        arguments,
        runAsAdministrator,
        description,
        showCommand);
  }

  /**
   * {@link ShellLink#changeNotify0}.
   *
   * @param createdItemUtf16 the created item
   * @param changedFolderUtf16 the changed folder
   * @return the native's result
   */
  public static boolean changeNotify0(byte[] createdItemUtf16, byte[] changedFolderUtf16) {
    return ShellLink.changeNotify0(createdItemUtf16, changedFolderUtf16);
  }

  /**
   * {@link ShellLink#initialize0}.
   *
   * @return the native's result
   */
  public static boolean shellLinkInitialize0() {
    return ShellLink.initialize0();
  }

  /**
   * {@link ShellLink#uninitialize}.
   *
   * @return the native's result
   */
  public static boolean uninitialize() {
    return ShellLink.uninitialize();
  }

  /**
   * {@link FileVersion#compare0}.
   *
   * @param firstPath the first file
   * @param secondPath the second file
   * @return the native's result
   */
  public static int compare0(String firstPath, String secondPath) {
    return FileVersion.compare0(firstPath, secondPath);
  }

  // ---- Misc ----

  /** {@link Misc#reboot0}. */
  public static void reboot0() {
    Misc.reboot0();
  }

  /**
   * {@link Misc#getRunningModules0}.
   *
   * @param disableDebug disable the debug privilege
   * @return the native's result
   */
  public static String[] getRunningModules0(boolean disableDebug) {
    return Misc.getRunningModules0(disableDebug);
  }

  /**
   * {@link Misc#getEnvVarPairs0}.
   *
   * @return the native's result
   */
  public static String[] getEnvVarPairs0() {
    return Misc.getEnvVarPairs0();
  }

  /** {@link Misc#broadcastSettingChange0}. */
  public static void broadcastSettingChange0() {
    Misc.broadcastSettingChange0();
  }

  /**
   * {@link Misc#getPhysicalMemory0}.
   *
   * @return the native's result
   */
  public static long getPhysicalMemory0() {
    return Misc.getPhysicalMemory0();
  }

  /**
   * {@link Misc#getFreeDiskSpace0}.
   *
   * @param directory the directory
   * @return the native's result
   */
  public static long getFreeDiskSpace0(String directory) {
    return Misc.getFreeDiskSpace0(directory);
  }

  /**
   * {@link Misc#moveWithDelayUntilReboot0}.
   *
   * @param existing the file
   * @param newName its new name
   * @return the native's result
   */
  public static boolean moveWithDelayUntilReboot0(String existing, String newName) {
    return Misc.moveWithDelayUntilReboot0(existing, newName);
  }

  /** {@link Misc#toFront0}. */
  public static void toFront0() {
    Misc.toFront0();
  }

  /**
   * {@link Misc#terminateProcesses0}.
   *
   * @param processIds the processes
   * @param force at once
   * @param timeLimitMs the time limit
   * @return the native's result
   */
  public static int terminateProcesses0(int[] processIds, boolean force, int timeLimitMs) {
    return Misc.terminateProcesses0(processIds, force, timeLimitMs);
  }

  /**
   * {@link Misc#getWindowTitle0}.
   *
   * @param processId the process
   * @return the native's result
   */
  public static String getWindowTitle0(int processId) {
    return Misc.getWindowTitle0(processId);
  }

  // ---- Win32CommunicationBackend ----

  /**
   * {@link Win32CommunicationBackend#createListener0}.
   *
   * @param pipePath the pipe
   * @return the native's result
   */
  public static long createListener0(String pipePath) {
    return Win32CommunicationBackend.createListener0(pipePath);
  }

  /**
   * {@link Win32CommunicationBackend#readDataBlock0}.
   *
   * @param handle the pipe's handle
   * @return the native's result
   */
  public static byte[] readDataBlock0(long handle) {
    return Win32CommunicationBackend.readDataBlock0(handle);
  }

  /**
   * {@link Win32CommunicationBackend#writeDataBlock0}.
   *
   * @param handle the pipe's handle
   * @param payload the block
   * @return the native's result
   */
  public static boolean writeDataBlock0(long handle, byte[] payload) {
    return Win32CommunicationBackend.writeDataBlock0(handle, payload);
  }

  /**
   * {@link Win32CommunicationBackend#connectClient0}.
   *
   * @param pipePath the pipe
   * @return the native's result
   */
  public static long connectClient0(String pipePath) {
    return Win32CommunicationBackend.connectClient0(pipePath);
  }

  /**
   * {@link Win32CommunicationBackend#connectNamedPipe0}.
   *
   * @param listener the listener's handle
   * @return the native's result
   */
  public static boolean connectNamedPipe0(long listener) {
    return Win32CommunicationBackend.connectNamedPipe0(listener);
  }

  /**
   * {@link Win32CommunicationBackend#disconnectNamedPipe0}.
   *
   * @param listener the listener's handle
   */
  public static void disconnectNamedPipe0(long listener) {
    Win32CommunicationBackend.disconnectNamedPipe0(listener);
  }

  /**
   * {@link Win32CommunicationBackend#closeHandle0}.
   *
   * @param handle the handle
   */
  public static void closeHandle0(long handle) {
    Win32CommunicationBackend.closeHandle0(handle);
  }

  /**
   * {@link Win32CommunicationBackend#isProcessAlive0}.
   *
   * @param processId the process
   * @return the native's result
   */
  public static boolean isProcessAlive0(int processId) {
    return Win32CommunicationBackend.isProcessAlive0(processId);
  }

  /**
   * {@link Win32CommunicationBackend#getCurrentProcessId0}.
   *
   * @return the native's result
   */
  public static int getCurrentProcessId0() {
    return Win32CommunicationBackend.getCurrentProcessId0();
  }

  // ---- the dialogs ----

  /**
   * {@link WinGuiHelper#getHwnd0}.
   *
   * @param handleMethod the handle method
   * @param window the window
   * @return the native's result
   */
  public static long getHwnd0(java.lang.reflect.Method handleMethod, Object window) {
    return WinGuiHelper.getHwnd0(handleMethod, window);
  }

  /**
   * {@link VistaFileChooser#displayDialog0}.
   *
   * @param owner the owner window
   * @param title the title
   * @param okLabel the OK button's label
   * @param folder the folder
   * @param fileName the file name
   * @param setOptions options to set
   * @param clearOptions options to clear
   * @param save the save dialog
   * @param defaultExtension the default extension
   * @param filterNames the filters' names
   * @param filterPatterns the filters' patterns
   * @param filterIndex the filter chosen
   * @param checkBoxLabels the check boxes
   * @param checkBoxStates their states
   * @return the native's result
   */
  public static String[] displayDialog0(
      long owner,
      String title,
      String okLabel,
      String folder,
      String fileName,
      int setOptions,
      int clearOptions,
      boolean save,
      String defaultExtension,
      String[] filterNames,
      String[] filterPatterns,
      int filterIndex,
      String[] checkBoxLabels,
      boolean[] checkBoxStates) {
    return VistaFileChooser.displayDialog0(
        owner,
        title,
        okLabel,
        folder,
        fileName,
        setOptions,
        clearOptions,
        save,
        defaultExtension,
        filterNames,
        filterPatterns,
        filterIndex,
        checkBoxLabels,
        checkBoxStates);
  }

  /**
   * {@link ObjectPicker#show0}.
   *
   * @param multiple several objects
   * @param groups offer groups
   * @param users offer users
   * @param wellKnown offer well-known principals
   * @param localOnly the local computer only
   * @return the native's result
   */
  public static ObjectPicker.Result[] objectPickerShow0(
      boolean multiple, boolean groups, boolean users, boolean wellKnown, boolean localOnly) {
    return ObjectPicker.show0(multiple, groups, users, wellKnown, localOnly);
  }
}
