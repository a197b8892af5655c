// FileVersion: compares the version resources of two files.
#include <windows.h>
#include <winver.h>

#include <cwchar>

#include "bridge/bridge.h"
#include "shell/shell.h"

namespace velonar {
namespace {

struct VersionFunctions {
  decltype(&::GetFileVersionInfoSizeW) getSize = nullptr;
  decltype(&::GetFileVersionInfoW) getInfo = nullptr;
  decltype(&::VerQueryValueW) query = nullptr;
  explicit operator bool() const { return getSize && getInfo && query; }
};

bool unreadable(DWORD code) {
  SetLastError(code);
  return false;
}

VersionFunctions loadVersionFunctions() {
  return {VELONAR_OPTIONAL(GetFileVersionInfoSizeW).find(),
          VELONAR_OPTIONAL(GetFileVersionInfoW).find(), VELONAR_OPTIONAL(VerQueryValueW).find()};
}

// False leaves the code of the step that failed in GetLastError(), for the failure record.
bool readFixedFileInfo(const wchar_t* path, VS_FIXEDFILEINFO& record) {
  const VersionFunctions functions = loadVersionFunctions();
  if (!functions) return unreadable(kNoSuchFunction);
  if (!path) return unreadable(kRefusedArgument);
  // A path no longer than a path can be; the copy of the Java text is read where it is.
  if (wcsnlen(path, kPathUnits) >= kPathUnits) return unreadable(ERROR_FILENAME_EXCED_RANGE);

  DWORD unused = 0;
  const auto size = static_cast<LONG>(functions.getSize(path, &unused));
  if (size <= 0) return false;  // its own code: no file, no version resource
  // Filled by GetFileVersionInfoW, so left as it is until then.
  Buffer<BYTE> info = Buffer<BYTE>::uninitialised(static_cast<size_t>(size));
  if (!info) return unreadable(ERROR_NOT_ENOUGH_MEMORY);
  if (!functions.getInfo(path, 0, static_cast<DWORD>(size), info.get())) return false;

  void* fixed = nullptr;
  UINT fixedLength = 0;
  if (!functions.query(info.get(), L"\\", &fixed, &fixedLength) || !fixed)
    return unreadable(ERROR_RESOURCE_DATA_NOT_FOUND);
  // A root block shorter than the record (a resource without its fixed part) holds no
  // version; copying the full record from it would read whatever follows, or past the end.
  const auto* begin = static_cast<const BYTE*>(fixed);
  if (fixedLength < sizeof(VS_FIXEDFILEINFO) || begin < info.get() ||
      begin + sizeof(VS_FIXEDFILEINFO) > info.get() + size)
    return unreadable(ERROR_INVALID_DATA);
  memcpy(&record, fixed, sizeof(VS_FIXEDFILEINFO));
  return true;
}

}  // namespace

int compareFileVersions(const wchar_t* first, const wchar_t* second) {
  VS_FIXEDFILEINFO a{}, b{};
  if (!readFixedFileInfo(first, a)) return kVersionUnreadable;
  if (!readFixedFileInfo(second, b)) return kVersionUnreadable;
  if (a.dwFileVersionMS == b.dwFileVersionMS && a.dwFileVersionLS == b.dwFileVersionLS)
    return kVersionsEqual;
  if (a.dwFileVersionMS > b.dwFileVersionMS ||
      (a.dwFileVersionMS == b.dwFileVersionMS && a.dwFileVersionLS > b.dwFileVersionLS))
    return kFirstNewer;
  return kFirstOlder;
}

}  // namespace velonar

using namespace velonar;

extern "C" jint JNICALL VELONAR_JNI(FileVersion, compare0)(JNIEnv* env, jclass, jstring first,
                                                           jstring second) {
  // Taken whole: cut at a U+0000, a path would name another file. The second is not copied
  // once the first is refused.
  StringCopy a, b;
  jint refused = nameRefusal(env, first, a);
  if (!refused) refused = nameRefusal(env, second, b);
  if (refused) return VELONAR_FAILED(refused, kVersionUnreadable);
  const int order = compareFileVersions(a.get(), b.get());
  return order != kVersionUnreadable ? order : VELONAR_FAILED(lastError(), kVersionUnreadable);
}
