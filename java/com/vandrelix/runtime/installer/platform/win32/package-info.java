/**
 * The Java declarations of the natives of {@code velonar.dll}, the native Windows library of
 * the installer runtime: the registry, services, local accounts and access rights, special
 * folders and shell links, processes and windows, restart and delayed file moves, a
 * named-pipe channel between two processes, and the native file, task and directory-object
 * dialogs.
 *
 * <p>These 13 classes are the interface the installer runtime binds: package-private {@code
 * static native} methods with the names and signatures the library exports, and nothing else
 * but {@link ObjectPicker.Result}, which a native makes. Installer code calls the public API of
 * {@code com.vandrelix.velonar} instead, which reaches these natives through {@link Bridge}
 * and adds the Windows code of every failure, typed values and the loader.
 *
 * <h2>Binding</h2>
 *
 * <p>A virtual machine that loaded the library with {@code System.load} finds the natives by
 * their exported JNI names (the 32-bit library exports them in decorated standard-call form,
 * the 64-bit one under the plain names). A native launcher may instead bind them itself through
 * the library's exported {@code registerNatives(JNIEnv*, HMODULE, log)} ({@code
 * include/velonar.h}), which binds every native but {@link ShellLink#create0}. Loading runs no
 * code of the library beyond its runtime's start-up.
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
 */
package com.vandrelix.runtime.installer.platform.win32;
