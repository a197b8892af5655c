// FolderInfo: special folders, Windows and system directories, drive types, short paths.
#include <shlobj.h>

#include <cwchar>

#include "bridge/bridge.h"
#include "shell/shell.h"

namespace velonar {
namespace {

// The buffer of the value getPathFromRegistry0 reads, and the size it is given as.
constexpr size_t kValueBytes = 65536;
constexpr DWORD kAnnouncedValueBytes = 32767;

// {374DE290-123F-4565-9164-39C4925E467B}
constexpr GUID kFolderIdDownloads = {
    0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};

// "<system directory>\<name>", or false when it does not fit.
bool systemFilePath(const wchar_t* name, wchar_t* out, UINT units) {
  const UINT n = GetSystemDirectoryW(out, units);
  const size_t nameLength = wcslen(name);
  if (n == 0 || n + 1 + nameLength >= units) return false;
  out[n] = L'\\';
  wmemcpy(out + n + 1, name, nameLength + 1);
  return true;
}

// Chooses the module that provides SHGetFolderPathW: the redistributable "_shfoldr.dll"
// when it is newer than "shfolder.dll" or its version cannot be read, else "shfolder.dll".
// Both are taken from the system directory by full path: "_shfoldr.dll" is absent from
// current systems, so a search by bare name would reach the current directory and PATH,
// where anyone could have planted a library of that name.
HMODULE chooseFolderLibrary() {
  loadSystemLibrary(L"shell32.dll");
  wchar_t redistributable[MAX_PATH + 16];
  wchar_t shfolder[MAX_PATH + 16];
  if (!systemFilePath(L"_shfoldr.dll", redistributable, MAX_PATH + 16) ||
      !systemFilePath(L"shfolder.dll", shfolder, MAX_PATH + 16))
    return nullptr;
  const int order = compareFileVersions(redistributable, shfolder);
  if (order == kFirstNewer || order == kVersionUnreadable) {
    if (HMODULE module = LoadLibraryW(redistributable)) return module;
  }
  return LoadLibraryW(shfolder);
}

// The special folders by the folder code of the Java side: the current user's folder and the
// one all users share (the same for codes 5, 6 and 11, which have none of their own).
struct SpecialFolder {
  jint code;
  int personal;
  int allUsers;
};
constexpr SpecialFolder kSpecialFolders[] = {
    {1, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
    {2, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
    {3, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
    {4, CSIDL_STARTUP, CSIDL_COMMON_STARTUP},
    {5, CSIDL_SENDTO, CSIDL_SENDTO},
    {6, CSIDL_FONTS, CSIDL_FONTS},
    {7, CSIDL_APPDATA, CSIDL_COMMON_APPDATA},
    {8, CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},
    {9, CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES},
    {10, CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},
    {11, CSIDL_LOCAL_APPDATA, CSIDL_LOCAL_APPDATA},
};

// Any other code is the desktop itself.
int csidlFor(jint code, bool allUsers) {
  for (const SpecialFolder& folder : kSpecialFolders)
    if (folder.code == code) return allUsers ? folder.allUsers : folder.personal;
  return CSIDL_DESKTOP;
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jstring JNICALL VELONAR_JNI(FolderInfo, getSpecialFolder0)(JNIEnv* env, jclass,
                                                                      jint code,
                                                                      jboolean allUsers) {
  const auto function = VELONAR_OPTIONAL(SHGetFolderPathW).find(chooseFolderLibrary);
  if (!function) return VELONAR_FAILED(kNoSuchFunction, nullptr);
  // Filled by SHGetFolderPathW, so left as it is.
  Buffer<wchar_t> path = Buffer<wchar_t>::uninitialised(kPathUnits);
  if (!path) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  path[0] = L'\0';
  const HRESULT hr = function(nullptr, csidlFor(code, allUsers) | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, path.get());
  // S_FALSE: the folder does not exist.
  if (hr != S_OK)
    return VELONAR_FAILED(hr == S_FALSE ? ERROR_FILE_NOT_FOUND : codeOfHresult(hr), nullptr);
  jstring result =
      newJavaString(env, path.get(), static_cast<jsize>(wcsnlen(path.get(), kPathUnits)));
  return result ? result : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jstring JNICALL VELONAR_JNI(FolderInfo, getPathFromRegistry0)(JNIEnv* env, jclass,
                                                                         jstring valueName) {
  // Taken whole: cut at a U+0000, the name would read another value. A null name reads the
  // key's default value.
  StringCopy name;
  if (const jint refused = nameRefusal(env, valueName, name))
    return VELONAR_FAILED(refused, nullptr);
  RegKey key;
  OutParam opened(key);
  if (const LONG rc = opened.adoptUnlessError(
          RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0,
                        KEY_QUERY_VALUE, opened)))
    return VELONAR_FAILED(rc, nullptr);
  // Filled by the registry up to `size`, and read no further.
  Buffer<BYTE> data = Buffer<BYTE>::uninitialised(kValueBytes);
  if (!data) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  DWORD size = kAnnouncedValueBytes;
  if (const LONG read =
          RegQueryValueExW(key.get(), name.get(), nullptr, nullptr, data.get(), &size))
    return VELONAR_FAILED(read, nullptr);
  // Whatever the type, the data are read as UTF-16 text up to the first U+0000.
  const auto* text = reinterpret_cast<const wchar_t*>(data.get());
  jstring result =
      newJavaString(env, text, static_cast<jsize>(wcsnlen(text, size / sizeof(wchar_t))));
  return result ? result : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jstring JNICALL VELONAR_JNI(FolderInfo, getWindowsDirectory0)(JNIEnv* env, jclass) {
  OptionalLookups lookups;
  if (auto getSystemWindowsDirectory = VELONAR_OPTIONAL(GetSystemWindowsDirectoryW).in(lookups)) {
    if (jstring path = newJavaPathString(env, getSystemWindowsDirectory)) return path;
    // A failed NewString leaves its exception pending: no further JNI call.
    if (env->ExceptionCheck()) return VELONAR_FAILED(kVmRefused, nullptr);
  }
  jstring path = newJavaPathString(env, GetWindowsDirectoryW);
  return path ? path : VELONAR_FAILED(lastError(), nullptr);
}

extern "C" jstring JNICALL VELONAR_JNI(FolderInfo, getSystemDirectory0)(JNIEnv* env, jclass) {
  jstring path = newJavaPathString(env, GetSystemDirectoryW);
  return path ? path : VELONAR_FAILED(lastError(), nullptr);
}

extern "C" jint JNICALL VELONAR_JNI(FolderInfo, getDriveType0)(JNIEnv* env, jclass,
                                                               jstring rootPath) {
  // A null path lets Windows classify the root of the current directory; a copy that failed
  // must not (it would answer for a drive the caller never named).
  StringCopy root;
  switch (copyJavaName(env, rootPath, root)) {
    case NameCopy::Copied: {
      const UINT type = GetDriveTypeW(root.get());
      // No root there: recorded as the path Windows did not find.
      return type != DRIVE_NO_ROOT_DIR ? static_cast<jint>(type)
                                       : VELONAR_FAILED(ERROR_PATH_NOT_FOUND, DRIVE_NO_ROOT_DIR);
    }
    case NameCopy::HoldsNul:
      // Names no root, as Windows answers for any invalid root.
      return VELONAR_FAILED(ERROR_INVALID_NAME, DRIVE_NO_ROOT_DIR);
    case NameCopy::Refused:
      break;
  }
  return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, DRIVE_UNKNOWN);  // nothing is known of the path
}

extern "C" jstring JNICALL VELONAR_JNI(FolderInfo, getShortPathName0)(JNIEnv* env, jclass,
                                                                      jstring path) {
  // A path that holds U+0000 or whose copy failed has no short form to give: the caller gets
  // its own string back, as for any path without one (a null one included).
  StringCopy longPath;
  if (const jint refused = nameRefusal(env, path, longPath)) return VELONAR_FAILED(refused, path);
  if (!longPath) return VELONAR_FAILED(kRefusedArgument, path);
  jstring shortPath = newJavaPathString(env, [&longPath](wchar_t* into, UINT units) {
    return GetShortPathNameW(longPath.get(), into, units);
  });
  if (shortPath) return shortPath;
  // No short form, or one that did not fit: the caller gets its own string back (but not
  // over the exception of a NewString that failed).
  const DWORD failed = lastError();
  return env->ExceptionCheck() ? VELONAR_FAILED(kVmRefused, nullptr) : VELONAR_FAILED(failed, path);
}

extern "C" jstring JNICALL VELONAR_JNI(FolderInfo, getDownloadsDirectory0)(JNIEnv* env, jclass) {
  const auto function = VELONAR_OPTIONAL(SHGetKnownFolderPath).find();
  if (!function) return VELONAR_FAILED(kNoSuchFunction, nullptr);
  // The path is the caller's to free whether the call succeeds or not.
  CoTaskMemory<wchar_t*> path;
  const HRESULT hr = function(kFolderIdDownloads, 0, nullptr, path.put());
  if (hr != S_OK) return VELONAR_FAILED(codeOfHresult(hr), nullptr);
  if (!path) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  jstring result = newJavaString(env, path.get());
  return result ? result : VELONAR_FAILED(kVmRefused, nullptr);
}
