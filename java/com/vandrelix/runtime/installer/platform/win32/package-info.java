/**
 * The Java declarations of the natives of {@code velonar.dll}, the native Windows library of
 * the installer runtime: the registry, services, local accounts and access rights, special
 * folders and shell links, processes and windows, restart and delayed file moves, a
 * named-pipe channel between two processes, and the native file, task and directory-object
 * dialogs.
 *
 * <h2>Loading</h2>
 *
 * <p>{@link com.vandrelix.runtime.installer.platform.win32.Velonar#load()} loads the library of
 * the virtual machine's bitness once, from the folder named by the system property {@code
 * velonar.library.path}, else from the jar (extracted into a folder private to the current
 * user, checked against its recorded SHA-256), always by its full path. The library comes in
 * two builds of the same sources, both named {@code velonar.dll}: a 32-bit one ({@code x86/} of
 * the release, {@code win32-x86/} of the jar) for a 32-bit virtual machine, which on 64-bit
 * Windows runs under WoW64, and a 64-bit one ({@code x64/}, {@code win32-x86-64/}) for a 64-bit
 * virtual machine. A virtual machine that loads it finds the natives by their exported JNI
 * names (the 32-bit library exports them in decorated standard-call form, the 64-bit one under
 * the plain names). A native launcher may instead bind them itself through the library's
 * exported {@code registerNatives(JNIEnv*, HMODULE, log)} ({@code include/velonar.h}), which
 * binds every native but {@link ShellLink#create0}, and then needs no loader. Loading runs no
 * code of the library beyond its runtime's start-up.
 *
 * <h2>The public methods</h2>
 *
 * <p>Each class's public static methods are its natives' names without the final {@code 0}
 * (but {@link ShellLink#create}, {@link ShellLink#enterApartment()}, {@link
 * ShellLink#leaveApartment()} and {@link ACLHandling#grant}), with the natives' arguments in the
 * same order, an enum where the native takes an interface code, and one failure convention:
 *
 * <ul>
 *   <li>Where the native gives a Windows error code (the service natives, {@link Misc#launch},
 *       the error texts of {@link Win32Services#getServiceBinary}, {@link
 *       Win32UserInfo#getAccountName}, {@link Win32UserInfo#getUserProfileDirectory}, the steps
 *       of {@link Win32UserInfo#addUser}, the statuses of the account deletions), the public
 *       method throws {@link WindowsException} with that code.
 *   <li>Where it gives none (a registry value that is not there, a dialog cancelled), the
 *       public method returns null or false, as its documentation says.
 *   <li>A code outside an interface's set cannot be passed: each enum's {@code fromCode}
 *       refuses it with {@code IllegalArgumentException}, and a null enum argument is refused
 *       with {@code NullPointerException} before the native is called.
 * </ul>
 *
 * <p>The public methods add no native work of their own: no retries, no threads, no caching.
 *
 * <h2>Conventions</h2>
 *
 * <ul>
 *   <li>Failures are results, as each native states: null, false, -1, 0, a status or Windows
 *       error code, or a text that begins with a blank. The natives throw no exception of their
 *       own; when the virtual machine refuses a request of a native (the characters of a
 *       string, a new array or object, a class), the native returns its failure value and the
 *       virtual machine's exception stays pending.
 *   <li>A text that names or runs something (a key path or value name, a file or folder, an
 *       account or SID text, a right, a service, a pipe, a program or command line) is taken
 *       whole or not at all: one that holds U+0000 is refused with the native's failure value
 *       before anything is touched, since Windows would read it as a shorter name. Data texts
 *       (value data, descriptions, titles, dialog texts) are copied as they are.
 *   <li>Command lines and service program paths pass to Windows unchanged: a program path with
 *       blanks must be quoted by the caller, or Windows may run a program named by its first
 *       word.
 *   <li>Every native runs on the calling thread and blocks it for its work; the library starts
 *       no thread. The long waits are named by each native: the pipe connections, pipe reads
 *       and writes, the dialogs, a service stop, the polite end of processes and the
 *       setting-change broadcast.
 *   <li>Libraries that the natives load at run time come from the system directory only.
 *   <li>Diagnostics are single lines on the process's standard output, named by the natives
 *       that print them; they never change a result.
 *   <li>Privileges that a native enables ({@code SeBackupPrivilege}, {@code
 *       SeRestorePrivilege}, {@code SeShutdownPrivilege}, {@code SeDebugPrivilege}) stay
 *       enabled in the process token.
 * </ul>
 *
 * <p>The natives themselves are package-private {@code static native} methods, with the same
 * names and signatures as the library exports.
 */
package com.vandrelix.runtime.installer.platform.win32;
