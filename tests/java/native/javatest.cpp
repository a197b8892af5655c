// javatest.dll: the Java suite's own natives (class velonar.javatest.Windows). They drive the
// library's dialogs from Java as the native dialog tests do, wait on named events, and write
// registry data too large for a small heap; none of them calls velonar.dll.
#include <windows.h>
#include <jni.h>
#include <commctrl.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "fake_object_picker.h"

namespace {

HANDLE asHandle(jlong h) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}
HWND asWindow(jlong h) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(h));
}
jlong asLong(const void* p) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}

std::wstring text(JNIEnv* env, jstring s) {
  if (!s) return {};
  const jchar* chars = env->GetStringChars(s, nullptr);
  if (!chars) return {};
  std::wstring out(reinterpret_cast<const wchar_t*>(chars),
                   static_cast<size_t>(env->GetStringLength(s)));
  env->ReleaseStringChars(s, chars);
  return out;
}

std::wstring windowText(HWND window) {
  wchar_t buffer[512] = {};
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                      nullptr);
  return buffer;
}

struct TitleSearch {
  const std::wstring* title;
  HWND found;
};
BOOL CALLBACK matchTitle(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<TitleSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(w) && windowText(w) == *s->title) {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

struct ChildSearch {
  int id;
  HWND found;
};
BOOL CALLBACK matchChild(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<ChildSearch*>(p);
  if (GetDlgCtrlID(w) != s->id) return TRUE;
  s->found = w;
  return FALSE;
}
HWND findChild(HWND root, int id) {
  ChildSearch s{id, nullptr};
  EnumChildWindows(root, matchChild, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HMODULE thisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&thisModule), &module);
  return module;
}

std::unique_ptr<fakepicker::FakeObjectPicker> picker;

}  // namespace

#define JT(name) JNICALL Java_velonar_javatest_Windows_##name

extern "C" {

JNIEXPORT jint JT(processId)(JNIEnv*, jclass) {
  return static_cast<jint>(GetCurrentProcessId());
}

JNIEXPORT jlong JT(createEvent)(JNIEnv* env, jclass, jstring name) {
  return asLong(CreateEventW(nullptr, TRUE, FALSE, text(env, name).c_str()));
}

JNIEXPORT jboolean JT(waitEvent)(JNIEnv*, jclass, jlong event, jint timeoutMs) {
  return WaitForSingleObject(asHandle(event), static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

JNIEXPORT void JT(closeHandle)(JNIEnv*, jclass, jlong handle) {
  CloseHandle(asHandle(handle));
}

JNIEXPORT jboolean JT(waitProcess)(JNIEnv*, jclass, jint processId, jint timeoutMs) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

JNIEXPORT jlong JT(createOwnerWindow)(JNIEnv*, jclass, jint x, jint y, jint width, jint height) {
  static const ATOM windowClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = thisModule();
    wc.lpszClassName = L"VelonarJavaTestOwner";
    return RegisterClassW(&wc);
  }();
  return asLong(CreateWindowExW(0, MAKEINTATOM(windowClass), L"velonar java test owner",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr,
                                nullptr, thisModule(), nullptr));
}

JNIEXPORT void JT(destroyWindow)(JNIEnv*, jclass, jlong window) {
  DestroyWindow(asWindow(window));
}

JNIEXPORT jlong JT(waitForDialog)(JNIEnv* env, jclass, jstring title, jint timeoutMs) {
  const std::wstring wanted = text(env, title);
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    TitleSearch s{&wanted, nullptr};
    EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&s));
    if (s.found) return asLong(s.found);
    if (GetTickCount64() >= end) return 0;
    Sleep(20);  // polling the desktop for a window: nothing to wait on
  }
}

JNIEXPORT jlong JT(owner)(JNIEnv*, jclass, jlong window) {
  return asLong(GetWindow(asWindow(window), GW_OWNER));
}

JNIEXPORT jboolean JT(postMessage)(JNIEnv*, jclass, jlong window, jint message, jlong w, jlong l) {
  return PostMessageW(asWindow(window), static_cast<UINT>(message), static_cast<WPARAM>(w),
                      static_cast<LPARAM>(l)) != FALSE;
}

JNIEXPORT jlong JT(sendMessage)(JNIEnv*, jclass, jlong window, jint message, jlong w, jlong l) {
  return static_cast<jlong>(SendMessageW(asWindow(window), static_cast<UINT>(message),
                                         static_cast<WPARAM>(w), static_cast<LPARAM>(l)));
}

JNIEXPORT jlong JT(child)(JNIEnv*, jclass, jlong window, jint id) {
  return asLong(findChild(asWindow(window), id));
}

JNIEXPORT jboolean JT(confirmFileDialog)(JNIEnv* env, jclass, jlong dialog, jstring fileName) {
  constexpr int kFileNameEdit = 1152;
  HWND edit = findChild(asWindow(dialog), kFileNameEdit);
  HWND ok = findChild(asWindow(dialog), IDOK);
  if (!edit || !ok) return false;
  const std::wstring name = text(env, fileName);
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
  return PostMessageW(ok, BM_CLICK, 0, 0) != FALSE;
}

JNIEXPORT jboolean JT(cancelDialog)(JNIEnv*, jclass, jlong dialog) {
  HWND cancel = findChild(asWindow(dialog), IDCANCEL);
  return cancel && PostMessageW(cancel, BM_CLICK, 0, 0) != FALSE;
}

JNIEXPORT jboolean JT(writeMultiString)(JNIEnv* env, jclass, jstring path, jstring name, jint count,
                                        jint length) {
  std::vector<wchar_t> data;
  data.reserve(static_cast<size_t>(count) * static_cast<size_t>(length + 1) + 1);
  for (jint i = 0; i < count; ++i) {
    data.insert(data.end(), static_cast<size_t>(length), static_cast<wchar_t>(L'a' + i % 26));
    data.push_back(L'\0');
  }
  data.push_back(L'\0');
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, text(env, path).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS status = RegSetValueExW(key, text(env, name).c_str(), 0, REG_MULTI_SZ,
                                        reinterpret_cast<const BYTE*>(data.data()),
                                        static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

JNIEXPORT jboolean JT(writeValue)(JNIEnv* env, jclass, jstring path, jstring name, jint type,
                                  jbyteArray data) {
  const jsize n = env->GetArrayLength(data);
  std::vector<BYTE> bytes(static_cast<size_t>(n));
  env->GetByteArrayRegion(data, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, text(env, path).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS status = RegSetValueExW(key, text(env, name).c_str(), 0, static_cast<DWORD>(type),
                                        bytes.data(), static_cast<DWORD>(n));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

JNIEXPORT jobjectArray JT(accessEntries)(JNIEnv* env, jclass, jstring objectName,
                                         jboolean registryKey) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = text(env, objectName);
  if (GetNamedSecurityInfoW(name.data(), registryKey ? SE_REGISTRY_KEY : SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return nullptr;
  std::vector<std::wstring> entries;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
      continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(&allowed->SidStart, &sid)) continue;
    wchar_t line[256];
    swprintf(line, 256, L"%ls %u %lx %x", sid, header->AceType,
             static_cast<unsigned long>(allowed->Mask), header->AceFlags);
    LocalFree(sid);
    entries.emplace_back(line);
  }
  LocalFree(descriptor);
  jclass string = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(entries.size()), string, nullptr);
  for (size_t i = 0; out && i < entries.size(); ++i) {
    jstring s = env->NewString(reinterpret_cast<const jchar*>(entries[i].c_str()),
                               static_cast<jsize>(entries[i].size()));
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    env->DeleteLocalRef(s);
  }
  return out;
}

JNIEXPORT jboolean JT(writeRaw)(JNIEnv* env, jclass, jlong handle, jbyteArray data) {
  const jsize n = env->GetArrayLength(data);
  std::vector<jbyte> bytes(static_cast<size_t>(n));
  env->GetByteArrayRegion(data, 0, n, bytes.data());
  DWORD written = 0;
  return WriteFile(asHandle(handle), bytes.data(), static_cast<DWORD>(n), &written, nullptr) &&
         written == static_cast<DWORD>(n);
}

JNIEXPORT jboolean JT(startFakePicker)(JNIEnv* env, jclass, jobjectArray names, jobjectArray sids) {
  picker = std::make_unique<fakepicker::FakeObjectPicker>();
  if (!picker->registered()) {
    picker.reset();
    return false;
  }
  std::vector<fakepicker::Entry> entries;
  for (jsize i = 0; i < env->GetArrayLength(names); ++i) {
    auto name = static_cast<jstring>(env->GetObjectArrayElement(names, i));
    auto sidText = static_cast<jstring>(env->GetObjectArrayElement(sids, i));
    fakepicker::Entry entry;
    entry.name = text(env, name);
    entry.objectClass = L"user";
    PSID sid = nullptr;
    if (ConvertStringSidToSidW(text(env, sidText).c_str(), &sid)) {
      auto* bytes = static_cast<BYTE*>(sid);
      entry.sid.assign(bytes, bytes + GetLengthSid(sid));
      LocalFree(sid);
    }
    entries.push_back(entry);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(sidText);
  }
  picker->setSelections(entries);
  return true;
}

JNIEXPORT jint JT(stopFakePicker)(JNIEnv*, jclass) {
  if (!picker) return -1;
  const long live = picker->liveObjects();
  picker.reset();
  return static_cast<jint>(live);
}

JNIEXPORT jlong JT(fakePickerOwner)(JNIEnv*, jclass) {
  return picker ? asLong(picker->recorded().owner) : 0;
}

}  // extern "C"
