// Registry keys that a caller names by a path below a root, opened key by key as themselves.
// A registry link anywhere on the path would lead what is done to the key to a key of the
// link maker's choosing, and REG_OPTION_OPEN_LINK covers only the last key of one open: so
// each key is opened below the one before it, as itself, and a link on the way is refused.
#ifndef VELONAR_BRIDGE_KEY_PATHS_H
#define VELONAR_BRIDGE_KEY_PATHS_H

#include <windows.h>
#include <jni.h>

#include "bridge/owners.h"

namespace velonar {

// The predefined keys, each by the interface's root code (api::Registry::Root) and by the
// name the security functions give it in an object name.
struct PredefinedKey {
  jint code;
  HKEY key;
  const wchar_t* securityName;  // CLASSES_ROOT, ...; null for a root they do not name
  bool remote;                  // also on another computer (RegConnectRegistryW)
};
extern const PredefinedKey kPredefinedKeys[5];

// The key of a root code; null for any other code.
HKEY predefinedKeyFor(jint root);

// A key path walked from its root to the key that holds its last key, each key opened below
// the one before it as itself (REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE and the view's bits),
// read as the platform's own open reads it: empty components and trailing backslashes are
// skipped; a leading backslash is ERROR_BAD_PATHNAME, but for one that an open (not a create)
// below HKEY_CLASSES_ROOT skips; a Wow6432Node component right after a key that the 32-bit
// view led into its Wow6432Node names that node itself.
class KeyWalk {
 public:
  // 0, or the error of the first key that could not be had (opened, or in create mode made
  // where missing); kPathLeadsElsewhere for a key on the way that is a registry link.
  LONG toParent(HKEY root, const wchar_t* path, REGSAM view, bool create);

  // The key that holds the last key, and that key's name below it; an empty name is the
  // holding key itself (the root for an empty path).
  HKEY parent() const { return held_ ? held_.get() : root_; }
  const wchar_t* last() const { return last_; }

 private:
  wchar_t* nextName();
  LONG step(const wchar_t* name, REGSAM view, bool create);

  StringCopy names_;  // the walk's own copy of the path, cut into its names
  wchar_t* at_ = nullptr;
  HKEY root_ = nullptr;
  RegKey held_;
  const wchar_t* last_ = L"";
};

// The key `path` names below `root` with `access` (and KEY_QUERY_VALUE) in `view`, reached by
// a KeyWalk and itself no link: 0, or the error of the step that failed (kPathLeadsElsewhere
// for a link); the owner is left empty on failure.
LONG openKeyAsItself(HKEY root, const wchar_t* path, REGSAM access, REGSAM view, RegKey& key);

// The same, making every missing key of the path level by level: a level made by the call is
// opened again as itself, so a link that appears at its name meanwhile is refused as well.
LONG createKeyAsItself(HKEY root, const wchar_t* path, REGSAM access, REGSAM view, RegKey& key);

}  // namespace velonar

#endif
