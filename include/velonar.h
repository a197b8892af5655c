/*
 * velonar.h: the one plain entry point of velonar.dll, for a native launcher that creates the
 * Java virtual machine itself and binds the library's natives to their classes explicitly,
 * instead of letting the virtual machine find them by their exported JNI names.
 *
 * The same declaration serves both libraries: the 32-bit velonar.dll (x86/) and the 64-bit one
 * (x64/). A launcher loads the library of its own bitness by its full path, then calls
 * registerNatives once, on a thread attached to the virtual machine, before any Java code
 * calls a native:
 *
 *     HMODULE module = LoadLibraryExW(fullPath, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
 *     velonar_register_natives_fn registerNatives =
 *         (velonar_register_natives_fn)(void (*)(void))GetProcAddress(module,
 *                                                                     VELONAR_REGISTER_NATIVES);
 *     if (!registerNatives(env, module, log)) { ...a class or native failed, see log... }
 *
 * C (C99 or later) and C++ both include it; it needs jni.h (the JDK's, with a Windows
 * jni_md.h) and windows.h.
 */
#ifndef VELONAR_H
#define VELONAR_H

#include <jni.h>
#include <windows.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The export's name, for GetProcAddress (undecorated in both libraries). */
#define VELONAR_REGISTER_NATIVES "registerNatives"

/*
 * Where registerNatives reports a failure: the C calling convention (the caller removes the
 * arguments), a UTF-16 printf-style format (wchar_t is 16-bit on Windows), then the values its
 * placeholders ask for. Each call is one complete message with no placeholder, or one that ends
 * in "failed %d" followed by one int (the code RegisterNatives returned):
 *
 *     "could not load class com/vandrelix/runtime/installer/platform/win32/<Class>"
 *     "did not find Java_com_vandrelix_runtime_installer_platform_win32_<Class>_<method>"
 *     "register com/vandrelix/runtime/installer/platform/win32/<Class> failed %d"
 *
 * It is called at most once per registerNatives call, on the calling thread; its result is not
 * used. A launcher that has no use for the messages still passes a function.
 */
typedef void(__cdecl* velonar_log_callback)(const wchar_t* format, ...);

/*
 * Binds the natives of the 13 classes of com/vandrelix/runtime/installer/platform/win32 with
 * JNI RegisterNatives, class by class: 69 natives, every one but ShellLink.create0 (which the
 * virtual machine still finds by its exported name). The C calling convention (the caller
 * removes the three arguments).
 *
 *   env     the JNI interface pointer of the calling thread
 *   module  the handle of the loaded velonar.dll, whose exports hold the natives
 *   log     where a failure is reported, as described above
 *
 * Returns true (a one-byte boolean) when every class was bound; false at the first class that
 * could not be found (FindClass gave null), lacked an export, or was refused by RegisterNatives:
 * the classes before it stay bound, those after it are not tried, and the virtual machine's
 * exception, if any, stays pending. It keeps no state; calling it again repeats the whole
 * sequence.
 */
bool __cdecl registerNatives(JNIEnv* env, HMODULE module, velonar_log_callback log);

/* The type of registerNatives, for a launcher that finds it with GetProcAddress. */
typedef bool(__cdecl* velonar_register_natives_fn)(JNIEnv* env, HMODULE module,
                                                   velonar_log_callback log);

#ifdef __cplusplus
}
#endif

#endif /* VELONAR_H */
