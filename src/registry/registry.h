// How every registry native names a key: a root code (api::Registry::Root, whose keys
// bridge/key_paths.h holds), a path below that root and a view whose bits join the access
// mask of each open. The registry natives' own: the grant native names its keys as the
// security functions do.
#ifndef VELONAR_REGISTRY_REGISTRY_H
#define VELONAR_REGISTRY_REGISTRY_H

#include <windows.h>
#include <jni.h>

#include "bridge/owners.h"

namespace velonar {

enum class KeyMode {
  Read,       // RegOpenKeyExW, KEY_READ
  ReadWrite,  // RegOpenKeyExW, KEY_READ | KEY_SET_VALUE
  Create,     // RegCreateKeyExW, KEY_ALL_ACCESS; creates every missing level
};

// Opens (or in create mode, creates) the key; an empty owner when the root code has no key,
// the Windows call fails, or the Java path holds U+0000 or cannot be copied (then nothing is
// opened or created), with the code in GetLastError() (87 for the root code, the call's own,
// or the name's refusal). A null or empty path names the root key itself.
RegKey openRegistryKey(JNIEnv* env, jint root, jstring path, jint view, KeyMode mode);
RegKey openRegistryKey(jint root, const wchar_t* path, jint view, KeyMode mode);

}  // namespace velonar

#endif
