// ObjectPicker: the directory object picker for users, groups and well-known principals,
// shown over a window of this process that the native finds itself.
#include <atomic>
#include <cstddef>

#include "bridge/bridge.h"

#include <objsel.h>
#include <sddl.h>

namespace velonar {
namespace {

// The layouts the picker of each bitness reads: natural alignment, pointers of the process.
#ifdef _WIN64
static_assert(sizeof(DSOP_INIT_INFO) == 48 && offsetof(DSOP_INIT_INFO, aDsScopeInfos) == 24 &&
              offsetof(DSOP_INIT_INFO, apwzAttributeNames) == 40);
static_assert(sizeof(DSOP_SCOPE_INIT_INFO) == 56 &&
              offsetof(DSOP_SCOPE_INIT_INFO, pwzDcName) == 32);
static_assert(sizeof(DS_SELECTION) == 48 && offsetof(DS_SELECTION, pvarFetchedAttributes) == 32 &&
              offsetof(DS_SELECTION_LIST, aDsSelection) == 8);
#else
static_assert(sizeof(DSOP_INIT_INFO) == 28 && offsetof(DSOP_INIT_INFO, aDsScopeInfos) == 12 &&
              offsetof(DSOP_INIT_INFO, apwzAttributeNames) == 24);
static_assert(sizeof(DSOP_SCOPE_INIT_INFO) == 40 &&
              offsetof(DSOP_SCOPE_INIT_INFO, pwzDcName) == 28);
static_assert(sizeof(DS_SELECTION) == 24 && offsetof(DS_SELECTION, pvarFetchedAttributes) == 16 &&
              offsetof(DS_SELECTION_LIST, aDsSelection) == 8);
#endif

using SidToText = decltype(&::ConvertSidToStringSidW);

// Owner window search. The console window is looked up once per process; the rest is
// overwritten by every search. Only one picker runs at a time in a process; each value is read
// and written whole.
std::atomic<bool> consoleLookedUp{false};
std::atomic<HWND> consoleWindow{nullptr};
std::atomic<DWORD> searchedProcess{0};
std::atomic<HWND> foundWindow{nullptr};

constexpr DWORD kConsoleTitleUnits = 8192;
constexpr DWORD kTitleSettleMs = 40;  // the console applies a new title asynchronously
constexpr DWORD kAllScopesButGlobalCatalogAndWorkgroup = 0x36F;

void lookUpConsoleWindow() {
  consoleLookedUp.store(true);
  consoleWindow.store(nullptr);
  Buffer<wchar_t> savedTitle(kConsoleTitleUnits);
  if (!savedTitle || !GetConsoleTitleW(savedTitle.get(), kConsoleTitleUnits)) return;
  // A title no other window bears, so that the console's window can be found by it.
  wchar_t probeTitle[32];
  wsprintfW(probeTitle, L"%d/%d", static_cast<int>(GetTickCount()),
            static_cast<int>(GetCurrentProcessId()));
  if (!SetConsoleTitleW(probeTitle)) return;
  Sleep(kTitleSettleMs);
  consoleWindow.store(FindWindowW(nullptr, probeTitle));
  SetConsoleTitleW(savedTitle.get());
}

BOOL CALLBACK rememberOwnWindow(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (IsWindowVisible(window) && process == searchedProcess.load() &&
      window != consoleWindow.load())
    foundWindow.store(window);
  return TRUE;
}

// The last visible top-level window of the process that is not its console, else the console.
HWND findOwnerWindow(DWORD process) {
  foundWindow.store(nullptr);
  searchedProcess.store(process);
  if (!consoleLookedUp.load()) lookUpConsoleWindow();
  EnumWindows(rememberOwnWindow, 0);
  const HWND found = foundWindow.load();
  return found ? found : consoleWindow.load();
}

// The SID string of an entry's first fetched attribute, or null. The attribute must be a
// byte array that holds a whole SID: the conversion reads as far as the SID says.
LocalMemory<wchar_t*> sidText(SidToText toText, const DS_SELECTION& entry,
                              ULONG fetchedAttributes) {
  LocalMemory<wchar_t*> text;
  if (fetchedAttributes < 1 || !entry.pvarFetchedAttributes) return text;
  const VARIANT& attribute = entry.pvarFetchedAttributes[0];
  if (V_VT(&attribute) != (VT_ARRAY | VT_UI1) || !V_ARRAY(&attribute)) return text;
  SAFEARRAY* bytes = V_ARRAY(&attribute);
  LONG lower = 0, upper = -1;
  if (SafeArrayGetDim(bytes) != 1 || FAILED(SafeArrayGetLBound(bytes, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(bytes, 1, &upper)))
    return text;
  const LONG size = upper - lower + 1;
  SafeArrayData<SID> sid(bytes);
  if (!sid) return text;
  // Revision, count and authority come first; the count says how many sub-authorities follow.
  OutParam converted(text);
  if (size >= 8 && static_cast<DWORD>(size) >= GetSidLengthRequired(sid.get()->SubAuthorityCount))
    converted.adoptIf(toText(sid.get(), converted));
  return text;
}

// Null for an absent text, and once an earlier string of the entry could not be made.
jstring optionalString(JNIEnv* env, const wchar_t* text) {
  return text && !env->ExceptionCheck() ? newJavaString(env, text) : nullptr;
}

// A failed step: no result, and its code in `failure`.
jobjectArray failedWith(DWORD& failure, DWORD code) {
  failure = code;
  return nullptr;
}

// One Result per entry of the selection list in the data object, or null with the code of why
// in `failure`.
jobjectArray readSelections(JNIEnv* env, IDataObject* data, SidToText toText, DWORD& failure) {
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_DSOP_DS_SELECTION_LIST)),
                   nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  StorageMedium medium;
  if (const HRESULT hr = medium.getData(data, format); FAILED(hr))
    return failedWith(failure, codeOfHresult(hr));
  GlobalLocked<const DS_SELECTION_LIST> list(medium.get().hGlobal);
  if (!list) return failedWith(failure, GetLastError());
  LocalRef<jclass> resultClass(env, env->FindClass(VELONAR_PICKER_RESULT_CLASS));
  if (!resultClass) return failedWith(failure, kVmRefused);
  jmethodID constructor =
      env->GetMethodID(resultClass.get(), "<init>", VELONAR_PICKER_RESULT_CONSTRUCTOR);
  if (!constructor) return failedWith(failure, kVmRefused);
  LocalRef<jobjectArray> result(
      env, env->NewObjectArray(static_cast<jsize>(list->cItems), resultClass.get(), nullptr));
  if (!result) return failedWith(failure, kVmRefused);
  for (ULONG i = 0; i < list->cItems; ++i) {
    const DS_SELECTION& entry = list->aDsSelection[i];
    LocalMemory<wchar_t*> sid = sidText(toText, entry, list->cFetchedAttributes);
    LocalRef<jstring> name(env, optionalString(env, entry.pwzName));
    LocalRef<jstring> path(env, optionalString(env, entry.pwzADsPath));
    LocalRef<jstring> objectClass(env, optionalString(env, entry.pwzClass));
    LocalRef<jstring> upn(env, optionalString(env, entry.pwzUPN));
    LocalRef<jstring> sidString(env, optionalString(env, sid.get()));
    LocalRef<jobject> item(
        env, env->ExceptionCheck()
                 ? nullptr
                 : env->NewObject(resultClass.get(), constructor, name.get(), path.get(),
                                  objectClass.get(), upn.get(), sidString.get()));
    if (!item) return failedWith(failure, kVmRefused);  // the exception stays pending
    env->SetObjectArrayElement(result.get(), static_cast<jsize>(i), item.get());
  }
  return result.release();
}

// The one scope the picker shows: this computer alone, or every scope but the global catalog
// and workgroups; the kinds of object asked for in both its modes.
DSOP_SCOPE_INIT_INFO pickerScope(bool groups, bool users, bool wellKnown, bool localOnly) {
  DSOP_SCOPE_INIT_INFO scope{};
  scope.cbSize = sizeof scope;
  scope.flType =
      localOnly ? DSOP_SCOPE_TYPE_TARGET_COMPUTER : kAllScopesButGlobalCatalogAndWorkgroup;
  scope.flScope = DSOP_SCOPE_FLAG_DEFAULT_FILTER_USERS | DSOP_SCOPE_FLAG_DEFAULT_FILTER_GROUPS;
  ULONG uplevel = 0, downlevel = 0;
  if (groups) {
    uplevel |= DSOP_FILTER_BUILTIN_GROUPS | DSOP_FILTER_UNIVERSAL_GROUPS_DL |
               DSOP_FILTER_UNIVERSAL_GROUPS_SE | DSOP_FILTER_GLOBAL_GROUPS_DL |
               DSOP_FILTER_GLOBAL_GROUPS_SE | DSOP_FILTER_DOMAIN_LOCAL_GROUPS_DL |
               DSOP_FILTER_DOMAIN_LOCAL_GROUPS_SE;
    downlevel |= DSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS | DSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS;
  }
  if (users) {
    uplevel |= DSOP_FILTER_USERS;
    downlevel |= DSOP_DOWNLEVEL_FILTER_USERS;
  }
  if (wellKnown) {
    uplevel |= DSOP_FILTER_WELL_KNOWN_PRINCIPALS;
    downlevel |= groups ? DSOP_DOWNLEVEL_FILTER_ALL_WELLKNOWN_SIDS
                        : DSOP_DOWNLEVEL_FILTER_SYSTEM | DSOP_DOWNLEVEL_FILTER_LOCAL_SERVICE |
                              DSOP_DOWNLEVEL_FILTER_NETWORK_SERVICE;
  }
  scope.FilterFlags.Uplevel.flBothModes = uplevel;
  scope.FilterFlags.flDownlevel = downlevel;
  return scope;
}

// Shows the picker over `owner` in an apartment of its own, left again before this returns;
// the selections (each with its SID as fetched attribute), or null on cancel (1223,
// ERROR_CANCELLED, in `failure`) or failure (its code).
jobjectArray pick(JNIEnv* env, HWND owner, bool multiple, DSOP_SCOPE_INIT_INFO& scope,
                  SidToText toText, DWORD& failure) {
  ComApartment apartment(COINIT_APARTMENTTHREADED);
  if (FAILED(apartment.result())) return failedWith(failure, codeOfHresult(apartment.result()));
  ComPtr<IDsObjectPicker> picker;
  OutParam made(picker);
  HRESULT hr = CoCreateInstance(CLSID_DsObjectPicker, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDsObjectPicker, made);
  if (!made.adoptIf(SUCCEEDED(hr))) return failedWith(failure, codeOfHresult(hr));
  PCWSTR attributes[] = {L"objectSID"};
  DSOP_INIT_INFO init{};
  init.cbSize = sizeof init;
  init.cDsScopeInfos = 1;
  init.aDsScopeInfos = &scope;
  init.flOptions = multiple ? DSOP_FLAG_MULTISELECT : 0;
  init.cAttributesToFetch = 1;
  init.apwzAttributeNames = attributes;
  if (FAILED(hr = picker->Initialize(&init))) return failedWith(failure, codeOfHresult(hr));
  ComPtr<IDataObject> data;
  OutParam chosen(data);
  hr = picker->InvokeDialog(owner, chosen);
  // S_FALSE is the user's cancel: only S_OK carries selections.
  if (!chosen.adoptIf(SUCCEEDED(hr))) return failedWith(failure, codeOfHresult(hr));
  if (hr != S_OK || !data) return failedWith(failure, ERROR_CANCELLED);
  return readSelections(env, data.get(), toText, failure);
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jobjectArray JNICALL VELONAR_JNI(ObjectPicker, show0)(JNIEnv* env, jclass,
                                                                 jboolean multiple, jboolean groups,
                                                                 jboolean users, jboolean wellKnown,
                                                                 jboolean localOnly) {
  const SidToText toText = VELONAR_OPTIONAL_LOOKUP(ConvertSidToStringSidW, UntilFound).find();
  if (!toText) return VELONAR_FAILED(kNoSuchFunction, nullptr);
  const HWND owner = findOwnerWindow(GetCurrentProcessId());
  if (!owner) {
    diag("could not find window\n");
    return VELONAR_FAILED(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  }
  DSOP_SCOPE_INIT_INFO scope = pickerScope(groups, users, wellKnown, localOnly);
  DWORD failure = 0;
  jobjectArray chosen = pick(env, owner, multiple, scope, toText, failure);
  return chosen ? chosen : VELONAR_FAILED(failure, nullptr);
}
