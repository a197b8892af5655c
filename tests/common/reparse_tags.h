// An object that says it is a reparse point. The library asks an opened object whether it is
// itself a link by its reparse tag (GetFileInformationByHandleEx with FileAttributeTagInfo,
// found at run time). Wine's open follows a link whatever the flags ask, so no object it
// opens is one: while a ReportedReparseTag lives (with a RunTimeLookups), that question about
// the object at `path` is answered with FILE_ATTRIBUTE_REPARSE_POINT and `tag`; every other
// question and object goes to Windows as it is. One at a time.
#ifndef VELONAR_TESTS_COMMON_REPARSE_TAGS_H
#define VELONAR_TESTS_COMMON_REPARSE_TAGS_H

#include <windows.h>

#include <string>

#include "common/run_time_lookups.h"

namespace velonar::testing {

class ReportedReparseTag {
 public:
  // `path` as the object's final path spells it, without \\?\.
  ReportedReparseTag(const std::wstring& path, DWORD tag) {
    state() = {path, tag, 0, nullptr};
    RunTimeLookups::redirect("GetFileInformationByHandleEx", &information, &state().real);
  }
  ~ReportedReparseTag() { state().path.clear(); }
  ReportedReparseTag(const ReportedReparseTag&) = delete;
  ReportedReparseTag& operator=(const ReportedReparseTag&) = delete;

  // How many times the object was reported a reparse point: a test of what the library does
  // with the tag holds only when it asked.
  int reported() const { return state().reported; }

 private:
  struct State {
    std::wstring path;
    DWORD tag = 0;
    int reported = 0;
    decltype(&::GetFileInformationByHandleEx) real = nullptr;
  };
  static State& state() {
    static State s;
    return s;
  }

  static bool isTheObject(HANDLE file) {
    wchar_t final[MAX_PATH * 4];
    const DWORD n = GetFinalPathNameByHandleW(file, final, MAX_PATH * 4, 0);
    if (n == 0 || n >= MAX_PATH * 4) return false;
    const wchar_t* text = wcsncmp(final, L"\\\\?\\", 4) == 0 ? final + 4 : final;
    return !state().path.empty() && _wcsicmp(text, state().path.c_str()) == 0;
  }

  static BOOL WINAPI information(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID out,
                                 DWORD size) {
    if (!state().real(file, kind, out, size)) return FALSE;
    if (kind == FileAttributeTagInfo && size >= sizeof(FILE_ATTRIBUTE_TAG_INFO) &&
        isTheObject(file)) {
      auto* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(out);
      tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
      tag->ReparseTag = state().tag;
      ++state().reported;
    }
    return TRUE;
  }
};

}  // namespace velonar::testing

#endif
