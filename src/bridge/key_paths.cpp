#include "bridge/key_paths.h"

#include <aclapi.h>

#include <cstring>
#include <cwchar>

#include "bridge/optional.h"
#include "bridge/paths.h"
#include "velonar/api_codes.h"

namespace velonar {

namespace root = api::Registry::Root;
const PredefinedKey kPredefinedKeys[5] = {
    {root::kHkeyClassesRoot, HKEY_CLASSES_ROOT, L"CLASSES_ROOT", false},
    {root::kHkeyCurrentUser, HKEY_CURRENT_USER, L"CURRENT_USER", false},
    {root::kHkeyLocalMachine, HKEY_LOCAL_MACHINE, L"MACHINE", true},
    {root::kHkeyUsers, HKEY_USERS, L"USERS", true},
    {root::kHkeyCurrentConfig, HKEY_CURRENT_CONFIG, nullptr, false},
};

HKEY predefinedKeyFor(jint root) {
  for (const PredefinedKey& predefined : kPredefinedKeys) {
    if (predefined.code == root) return predefined.key;
  }
  return nullptr;
}

namespace {

// The key below each key that the 32-bit view redirects, which holds that view's keys.
constexpr wchar_t kViewNode[] = L"Wow6432Node";

bool isViewNode(const wchar_t* name) {
  return _wcsicmp(name, kViewNode) == 0;
}

// ntdll's query of an open key, which the SDK headers do not declare.
using NtQueryKeyFunction = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// True when the key's own name is Wow6432Node: opened by another name, the view led into it.
bool isInViewNode(HKEY key) {
  const auto query = VELONAR_OPTIONAL_TYPED(NtQueryKeyFunction, NtQueryKey).find();
  constexpr int kKeyBasicInformation = 0;
  struct {  // KEY_BASIC_INFORMATION with room for a key name of the registry's 255 units
    LARGE_INTEGER lastWriteTime;
    ULONG titleIndex;
    ULONG nameBytes;
    wchar_t name[256];
  } info;
  ULONG size = 0;
  constexpr ULONG kNodeBytes = (sizeof kViewNode / sizeof kViewNode[0] - 1) * sizeof(wchar_t);
  return query && query(key, kKeyBasicInformation, &info, sizeof info, &size) == 0 &&
         info.nameBytes == kNodeBytes && _wcsnicmp(info.name, kViewNode, kNodeBytes / 2) == 0;
}

// True when the key belongs to an account that no user can act as or give a key to:
// LocalSystem, Administrators or TrustedInstaller. The links the system keeps (a control set's
// CurrentControlSet, a user's Software\Classes, the 32-bit view's Classes) belong to one of
// them; a link that a user made, at whatever integrity, belongs to that user.
bool belongsToTheSystem(HKEY key) {
  PSID owner = nullptr;
  LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
  OutParam read(descriptor);
  if (!read.adoptIf(GetSecurityInfo(key, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner,
                                    nullptr, nullptr, nullptr, read) == ERROR_SUCCESS) ||
      !owner || !IsValidSid(owner))
    return false;
  if (IsWellKnownSid(owner, WinLocalSystemSid) ||
      IsWellKnownSid(owner, WinBuiltinAdministratorsSid))
    return true;
  // NT SERVICE\TrustedInstaller, the owner of what Windows itself installs.
  constexpr DWORD kTrustedInstaller[] = {80,         956008885,  3418522649,
                                         1831038044, 1853292631, 2271478464};
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(owner);
  const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (*GetSidSubAuthorityCount(owner) != 6 || memcmp(authority, &nt, sizeof nt) != 0) return false;
  for (DWORD i = 0; i < 6; ++i)
    if (*GetSidSubAuthority(owner, i) != kTrustedInstaller[i]) return false;
  return true;
}

// The key `name` below `parent` as itself, with KEY_QUERY_VALUE besides `access` to tell a
// link; kPathLeadsElsewhere for a link that a user may have made. A link of the system's own
// (belongsToTheSystem) is followed: no user can make or change it, and refusing it would
// refuse much of the registry (HKLM\SYSTEM\CurrentControlSet). The owner is empty on failure.
LONG openAsItself(HKEY parent, const wchar_t* name, REGSAM access, RegKey& key) {
  OutParam opened(key);
  if (const LONG rc = opened.adoptUnlessError(
          RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, access | KEY_QUERY_VALUE, opened)))
    return rc;
  if (!isRegistryLink(key.get())) return ERROR_SUCCESS;
  key.reset();
  RegKey link;
  OutParam asked(link);
  const REGSAM view = access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  if (asked.adoptUnlessError(RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, READ_CONTROL | view,
                                           asked)) != ERROR_SUCCESS ||
      !belongsToTheSystem(link.get()))
    return kPathLeadsElsewhere;
  OutParam followed(key);
  return followed.adoptUnlessError(
      RegOpenKeyExW(parent, name, 0, access | KEY_QUERY_VALUE, followed));
}

// The same, made first when it is missing. A create follows a link that appeared at the name
// since it was found missing: to an existing target it opens that (reported as existing), to a
// missing one it makes the target (reported as new). The create asks for the link itself
// (REG_OPTION_OPEN_LINK, where the system honours it in a create), and the key is opened as
// itself again whatever the create reported, so neither target is used.
LONG createAsItself(HKEY parent, const wchar_t* name, REGSAM access, RegKey& key) {
  LONG rc = openAsItself(parent, name, access, key);
  if (rc != ERROR_FILE_NOT_FOUND) return rc;
  RegKey made;
  OutParam created(made);
  rc = created.adoptUnlessError(
      RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK,
                      access | KEY_QUERY_VALUE, nullptr, created, nullptr));
  if (rc != ERROR_SUCCESS) return rc;
  made.reset();
  return openAsItself(parent, name, access, key);
}

}  // namespace

// The next name of the path, cut out of the copy in place; null after the last. Empty
// components are skipped, as Windows skips them.
wchar_t* KeyWalk::nextName() {
  while (*at_ == L'\\') ++at_;
  if (*at_ == L'\0') return nullptr;
  wchar_t* name = at_;
  while (*at_ != L'\0' && *at_ != L'\\') ++at_;
  if (*at_ == L'\\') *at_++ = L'\0';
  return name;
}

LONG KeyWalk::step(const wchar_t* name, REGSAM view, bool create) {
  RegKey next;
  const LONG rc = create ? createAsItself(parent(), name, view, next)
                         : openAsItself(parent(), name, view, next);
  if (rc == ERROR_SUCCESS) held_ = std::move(next);
  return rc;
}

LONG KeyWalk::toParent(HKEY root, const wchar_t* path, REGSAM view, bool create) {
  root_ = root;
  held_.reset();
  last_ = L"";
  if (!path) path = L"";
  // Below HKEY_CLASSES_ROOT an open skips one leading backslash; elsewhere, and in a create,
  // a leading backslash names no key.
  if (root == HKEY_CLASSES_ROOT && !create && path[0] == L'\\') ++path;
  if (path[0] == L'\\') return ERROR_BAD_PATHNAME;
  const size_t units = wcslen(path) + 1;
  at_ = names_.room(units);
  if (!at_) return ERROR_NOT_ENOUGH_MEMORY;
  wmemcpy(at_, path, units);
  for (wchar_t* name = nextName(); name;) {
    wchar_t* following = nextName();
    if (!following) {
      last_ = name;
      break;
    }
    const LONG rc = step(name, view, create);
    if (rc != ERROR_SUCCESS) return rc;
    // The view led this key into its Wow6432Node: one open of the whole path reads a
    // Wow6432Node named next as that node itself, not as a key below it.
    if (isViewNode(following) && !isViewNode(name) && isInViewNode(held_.get()))
      following = nextName();
    name = following;
  }
  return ERROR_SUCCESS;
}

LONG openKeyAsItself(HKEY root, const wchar_t* path, REGSAM access, REGSAM view, RegKey& key) {
  key.reset();
  KeyWalk walk;
  const LONG rc = walk.toParent(root, path, view, false);
  if (rc != ERROR_SUCCESS) return rc;
  return openAsItself(walk.parent(), walk.last(), access | view, key);
}

LONG createKeyAsItself(HKEY root, const wchar_t* path, REGSAM access, REGSAM view, RegKey& key) {
  key.reset();
  KeyWalk walk;
  const LONG rc = walk.toParent(root, path, view, true);
  if (rc != ERROR_SUCCESS) return rc;
  return createAsItself(walk.parent(), walk.last(), access | view, key);
}

}  // namespace velonar
