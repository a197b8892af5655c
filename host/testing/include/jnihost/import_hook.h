// Points one import of a loaded module at a replacement while the hook lives: the seam
// through which the host's fault injection refuses a library's own allocations
// (Fault::StringCopy), and through which tests record what the library asks of Windows and
// answer with chosen results, without a line of test code in the library.
#ifndef JNIHOST_IMPORT_HOOK_H
#define JNIHOST_IMPORT_HOOK_H

#include <windows.h>

#include <cstring>

namespace jnihost {

class ImportHook {
 public:
  // `dll` is the imported library's name as the import table spells it, in any case.
  ImportHook(HMODULE module, const char* dll, const char* name, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; dir.VirtualAddress && d->Name && !slot_; ++d) {
      if (_stricmp(reinterpret_cast<char*>(base + d->Name), dll) != 0) continue;
      if (!d->OriginalFirstThunk) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<char*>(byName->Name), name) == 0) {
          slot_ = reinterpret_cast<void**>(&slots->u1.Function);
          break;
        }
      }
    }
    if (slot_) {
      original_ = *slot_;
      store(replacement);
    }
  }
  ~ImportHook() {
    if (slot_) store(original_);
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  bool installed() const { return slot_ != nullptr; }
  template <class F>
  F original() const {
    return reinterpret_cast<F>(original_);
  }

 private:
  void store(void* value) {
    DWORD old = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &old);
    *slot_ = value;
    VirtualProtect(slot_, sizeof(void*), old, &old);
  }
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

}  // namespace jnihost

#endif
