// What the registry suites share: each test gets its own key below
// HKEY_CURRENT_USER\Software\velonar-tests, removed whole at the end, and typed natives.
#ifndef VELONAR_TESTS_REGISTRY_FIXTURE_H
#define VELONAR_TESTS_REGISTRY_FIXTURE_H

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/testing.h"

namespace velonar::testing {

constexpr jint kHkcu = 2;
constexpr jint kHklm = 3;
constexpr jint kView64 = KEY_WOW64_64KEY;
constexpr jint kView32 = KEY_WOW64_32KEY;

// Raw registry access for checking what the natives did, independent of them.
struct RawValue {
  LONG result = -1;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
RawValue readRaw(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view = 0);
LONG writeRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
              const void* data, DWORD size);
bool keyPresent(HKEY root, const std::wstring& path, REGSAM view = 0);
LONG createRaw(HKEY root, const std::wstring& path, REGSAM view = 0);
// Gives a key a DACL with no entries: nobody may open it, except its owner to change that.
LONG denyAll(HKEY root, const std::wstring& path);
// Gives a key a DACL that grants the current user `access` and nothing more.
LONG allowOnly(HKEY root, const std::wstring& path, DWORD access);
// Restores a default DACL so that the key can be removed again.
LONG allowAll(HKEY root, const std::wstring& path);
std::vector<BYTE> bytesOf(std::u16string_view text);  // UTF-16LE bytes, no terminator added

// Redirects a root key of this process (HKEY_CURRENT_USER unless named) to a scratch key for
// its lifetime, so that a native that went wrong on the root itself could only touch that key.
class RootRedirect {
 public:
  explicit RootRedirect(HKEY target, HKEY root = HKEY_CURRENT_USER);
  ~RootRedirect();
  bool active() const { return active_; }

 private:
  HKEY root_;
  bool active_ = false;
};

class RegistryTest : public NativeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The test's own key, relative to HKEY_CURRENT_USER, and paths below it.
  std::wstring sub(std::wstring_view relative) const {
    return base + L"\\" + std::wstring(relative);
  }
  jstring js(std::wstring_view text) { return vm.newString(text); }

  // A key below HKEY_LOCAL_MACHINE\Software, for the tests of the 32- and 64-bit views; both
  // views are removed at the end.
  std::wstring machineKey();

  jclass registry = nullptr;
  std::wstring base;
  std::vector<std::wstring> machineKeys;

  velonar::native::Registry::keyExists0 keyExists = nullptr;
  velonar::native::Registry::createKey0 createKey = nullptr;
  velonar::native::Registry::getValue0 getValue = nullptr;
  velonar::native::Registry::setValue0 setValue = nullptr;
  velonar::native::Registry::deleteValue0 deleteValue = nullptr;
  velonar::native::Registry::deleteKey0 deleteKey = nullptr;
  velonar::native::Registry::saveKey0 saveKey = nullptr;
  velonar::native::Registry::restoreKey0 restoreKey = nullptr;
  velonar::native::Registry::enumSubKeys0 enumSubKeys = nullptr;
  velonar::native::Registry::enumValues0 enumValues = nullptr;
};

}  // namespace velonar::testing

#endif
