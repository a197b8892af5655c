// Standard output capture. The library and the host share msvcrt.dll, so redirecting its
// fd 1 catches the library's printf; the STD_OUTPUT_HANDLE is redirected too for writes that
// go to the handle. Captures nest when finished in reverse order (scoped objects do): each
// one saves and restores whatever fd 1 and the handle were when it started.
#include "jnihost/host.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <stdexcept>

namespace jnihost {

struct StdoutCapture::State {
  int file = -1;   // the temporary file, deleted when closed
  int saved = -1;  // fd 1 as it was, or -1 when it was not open
  HANDLE savedHandle = nullptr;
  bool finished = false;
};

StdoutCapture::StdoutCapture() : state_(std::make_unique<State>()) {
  wchar_t dir[MAX_PATH];
  wchar_t path[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, dir) || !GetTempFileNameW(dir, L"cap", 0, path))
    throw std::runtime_error("StdoutCapture: no temporary file name");
  state_->file = _wopen(path, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
  if (state_->file < 0) {
    DeleteFileW(path);
    throw std::runtime_error("StdoutCapture: cannot open the temporary file");
  }
  std::fflush(stdout);
  state_->saved = _dup(1);
  state_->savedHandle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (_dup2(state_->file, 1) != 0) {
    _close(state_->file);
    if (state_->saved >= 0) _close(state_->saved);
    throw std::runtime_error("StdoutCapture: cannot redirect fd 1");
  }
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
}

StdoutCapture::~StdoutCapture() {
  if (state_ && !state_->finished) finish();
}

std::string StdoutCapture::finish() {
  State& s = *state_;
  if (s.finished) return {};
  s.finished = true;
  std::fflush(stdout);
  if (s.saved >= 0) {
    _dup2(s.saved, 1);
    _close(s.saved);
  } else {
    _close(1);
  }
  SetStdHandle(STD_OUTPUT_HANDLE, s.savedHandle);
  std::string out;
  _lseek(s.file, 0, SEEK_SET);
  char buf[4096];
  for (int n; (n = _read(s.file, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  _close(s.file);
  return out;
}

}  // namespace jnihost
