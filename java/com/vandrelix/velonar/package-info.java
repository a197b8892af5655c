/**
 * What the Java platform lacks for an installer on Windows: the registry, services, local
 * accounts and access rights, special folders and shell links, file versions, processes to
 * start and follow, a named pipe between two processes, the native dialogs, and the machine's
 * bitness, memory and delayed file moves. Each class is named for what an installer does with
 * it:
 *
 * <table>
 *   <caption>The classes</caption>
 *   <tr><th>Class</th><th>For</th></tr>
 *   <tr><td>{@link Registry}</td><td>keys in either view, values read and written by their
 *       types, a key's values as a map</td></tr>
 *   <tr><td>{@link Services}</td><td>install, configure, start, stop and remove a
 *       service</td></tr>
 *   <tr><td>{@link Accounts}</td><td>the user's SID, elevation and groups, an elevated start,
 *       local users and groups, account names, rights of the security policy</td></tr>
 *   <tr><td>{@link AccessRights}</td><td>grants on files, folders and keys</td></tr>
 *   <tr><td>{@link Folders}</td><td>special folders, the Windows, system and program files
 *       folders, drive types, short paths</td></tr>
 *   <tr><td>{@link ShellLinks}</td><td>shortcut files</td></tr>
 *   <tr><td>{@link FileVersions}</td><td>whether a file's version is newer than
 *       another's</td></tr>
 *   <tr><td>{@link Processes}</td><td>start a program and wait for its exit code; the
 *       machine's processes and windows</td></tr>
 *   <tr><td>{@link Pipes}</td><td>blocks of bytes between two processes of the
 *       installer</td></tr>
 *   <tr><td>{@link Dialogs}</td><td>the task dialog, the file dialog, the directory object
 *       picker</td></tr>
 *   <tr><td>{@link Machine}</td><td>64-bit Windows, memory, free disk space, the environment, a
 *       restart, file moves at the next start</td></tr>
 *   <tr><td>{@link ComApartment}</td><td>a COM apartment held across several calls</td></tr>
 *   <tr><td>{@link Velonar}</td><td>loading the library at a moment of the program's
 *       choosing</td></tr>
 * </table>
 *
 * <h2>A first program</h2>
 *
 * <pre>{@code
 * import com.vandrelix.velonar.Registry;
 * import com.vandrelix.velonar.Services;
 * import com.vandrelix.velonar.WindowsException;
 *
 * Registry.Key key = Registry.localMachine("Software\\Example");
 * key.setString("InstallDir", installDir.getPath());
 * try {
 *   Services.start("example");
 * } catch (WindowsException e) {
 *   log(e.getMessage());   // start the service "example": 1058 ERROR_SERVICE_DISABLED: ...
 * }
 * }</pre>
 *
 * <p>Nothing needs to be called first: each class loads {@code velonar.dll} on its first use
 * ({@link Velonar} says from where: the folder of the system property {@code
 * velonar.library.path}, else the jar's own copy, checked against its recorded SHA-256).
 *
 * <h2>One failure convention</h2>
 *
 * <ul>
 *   <li>A call that fails throws {@link WindowsException}, unchecked, with the Windows code,
 *       its name ({@code ERROR_ACCESS_DENIED}), the system's text for it, what was asked and of
 *       what (a key, a service, a path; never a password or a command line).
 *   <li>What is a normal answer is no failure: a key or value that is not there is told by a
 *       boolean query ({@link Registry.Key#exists()}, {@link Registry.Key#valueExists}, {@link
 *       Services#exists}) or a read with a default ({@link Registry.Key#getInt(String, int)}),
 *       a cancelled dialog by its result. The API gives no null that could mean either.
 *   <li>An argument the call cannot take is refused before anything is asked of Windows: a
 *       null with {@link NullPointerException}; a name that holds U+0000 (which Windows would
 *       read as a shorter one), an empty set of rights, a code outside an enum's set with
 *       {@link IllegalArgumentException}.
 *   <li>Loading fails with {@link UnsatisfiedLinkError}, whose message says why.
 * </ul>
 *
 * <h2>Shapes</h2>
 *
 * <p>A call with many optional parts takes a builder whose parts are named ({@link
 * Services.Config}, {@link ShellLinks.Link}, {@link Dialogs.TaskDialog}, {@link
 * Dialogs.FileDialog}, {@link Accounts.NewUser}); flags are {@code EnumSet}s; what must be
 * closed is {@link AutoCloseable} ({@link Processes.Child}, {@link Pipes.Pipe}, {@link
 * ComApartment}). Each enum that stands for a Windows code gives it by {@code code()} and
 * refuses any other by {@code fromCode(int)}.
 *
 * <h2>Threads and bitness</h2>
 *
 * <p>Every call runs on the calling thread and blocks it for its work; the library starts no
 * thread. The long waits (pipes, dialogs, a service's stop, a program's end) say so. A 32-bit
 * and a 64-bit virtual machine each get the library of their bitness, and each answers as a
 * process of that bitness: the registry's {@link Registry.View#DEFAULT} view and the system
 * folder are the 32-bit ones for a 32-bit virtual machine; {@link Machine#is64Bit()} tells
 * what Windows is.
 *
 * <p>The class library this package needs is small: {@code java.lang}, {@code java.util} and
 * {@code java.io}; it runs on Java 8 and later, and on virtual machines with a smaller class
 * library (no {@code java.nio.file}, no {@code MessageDigest}, no {@code java.util.Optional}).
 */
package com.vandrelix.velonar;
