// ShellLink: writes shell link files through the shell's link object and tells the shell
// about new links.
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

#include "bridge/bridge.h"
#include "bridge/thread_value.h"

namespace velonar {
namespace {

// The CoInitialize calls of initialize0 on each thread that succeeded and that uninitialize
// has not yet closed: a thread closes only what initialize0 opened, never the apartment its
// owner entered itself.
constinit ThreadValue openedApartments;

// The bytes of a Java array as text for the ANSI interface. The copy is always terminated,
// so a caller's array without its zero byte cannot make the shell read past its end; a zero
// byte inside the array still ends the text there. Empty on failure.
Buffer<char> copyAnsiBytes(JNIEnv* env, jbyteArray array) {
  JavaArrayElements<jbyte> bytes(env, array, JNI_ABORT);
  if (!bytes) return {};
  Buffer<char> text(static_cast<size_t>(bytes.length()) + 1);
  if (text) memcpy(text.get(), bytes.get(), static_cast<size_t>(bytes.length()));
  return text;
}

// Whether a link is still saved when one of its setters fails.
enum SetterRole { kOptional, kNeeded };

// The code of a copy of a Java array that failed: the virtual machine refused its elements
// (its exception pending), or the library's memory ran short.
DWORD copyFailure(JNIEnv* env) {
  return env->ExceptionCheck() ? kVmRefused : ERROR_NOT_ENOUGH_MEMORY;
}

// Hands the text of a Java array to one of the link's setters; nothing for a missing array.
// 0, or the code of a copy that failed or of a setter the link needs that failed.
template <class Set>
DWORD setAnsiText(JNIEnv* env, jbyteArray array, SetterRole role, Set set) {
  if (!array) return 0;
  Buffer<char> text = copyAnsiBytes(env, array);
  if (!text) return copyFailure(env);
  const HRESULT hr = set(text.get());
  return role == kOptional || SUCCEEDED(hr) ? 0 : codeOfHresult(hr);
}

// The bytes of a Java array as a little-endian UTF-16 path, always terminated by a whole
// U+0000 (an odd trailing byte becomes the low byte of a last unit). Empty on failure.
Buffer<wchar_t> copyWideBytes(JNIEnv* env, jbyteArray array) {
  JavaArrayElements<jbyte> bytes(env, array, JNI_ABORT);
  if (!bytes) return {};
  const auto length = static_cast<size_t>(bytes.length());
  Buffer<wchar_t> text((length + 1) / 2 + 1);
  if (text) memcpy(text.get(), bytes.get(), length);
  return text;
}

// Adds the run-as-administrator flag to the link's other flags.
template <class I>
HRESULT addRunAsFlag(const ComPtr<I>& link) {
  ComPtr<IShellLinkDataList> dataList;
  HRESULT hr = link.as(dataList);
  if (FAILED(hr)) return hr;
  DWORD flags = 0;
  hr = dataList->GetFlags(&flags);
  return SUCCEEDED(hr) ? dataList->SetFlags(flags | SLDF_RUNAS_USER) : hr;
}

// Writes what the stream holds through `file`, from its start, and ends the file there.
HRESULT writeStream(IStream* stream, HANDLE file) {
  HGLOBAL memory = nullptr;
  STATSTG stat{};
  HRESULT hr = GetHGlobalFromStream(stream, &memory);
  if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  if (stat.cbSize.QuadPart > MAXDWORD || stat.cbSize.QuadPart > GlobalSize(memory))
    return E_UNEXPECTED;
  const auto size = static_cast<DWORD>(stat.cbSize.QuadPart);
  GlobalLocked<BYTE> bytes(memory);
  if (!bytes) return HRESULT_FROM_WIN32(GetLastError());
  for (DWORD written = 0; written < size;) {
    DWORD put = 0;
    if (!WriteFile(file, bytes.get() + written, size - written, &put, nullptr))
      return HRESULT_FROM_WIN32(GetLastError());
    written += put;
  }
  return SetEndOfFile(file) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

// Sets the run-as-administrator flag when asked and saves the link; the result is that of the
// step that failed. The link is saved into memory and its bytes written through the handle of
// the file opened as itself: saved by name, the file could be written wherever the name leads
// by then (a folder on the way swapped for a link after its check).
template <class I>
HRESULT saveLink(const ComPtr<I>& link, const wchar_t* linkPath, bool runAsAdministrator) {
  ComPtr<IPersistStream> persist;
  ComPtr<IStream> stream;
  HRESULT hr = runAsAdministrator ? addRunAsFlag(link) : S_OK;
  if (SUCCEEDED(hr)) hr = link.as(persist);
  if (SUCCEEDED(hr)) {
    OutParam made(stream);
    made.adoptIf(SUCCEEDED(hr = CreateStreamOnHGlobal(nullptr, TRUE, made)));
  }
  if (SUCCEEDED(hr)) hr = persist->Save(stream.get(), TRUE);
  if (FAILED(hr)) return hr;
  FileInFolder file = openFileInFolder(linkPath, GENERIC_WRITE, Creation::NewOrExisting);
  if (!file) return HRESULT_FROM_WIN32(GetLastError());
  hr = writeStream(stream.get(), file.handle.get());
  if (FAILED(hr)) file.discard();
  return hr;
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jboolean JNICALL VELONAR_JNI(ShellLink, initialize0)(JNIEnv*, jclass) {
  // Already open (S_FALSE) is a use of the apartment like any other and is paired; a thread
  // in another model (RPC_E_CHANGED_MODE) keeps the apartment it has, which serves the link.
  // Any other failure is recorded, though the answer stays true, as the interface has it.
  // Without a slot to count in, no apartment is opened: uninitialize could not close it.
  if (!openedApartments.ready()) {
    VELONAR_RECORD(ERROR_NOT_ENOUGH_MEMORY);
    return JNI_TRUE;
  }
  const HRESULT hr = CoInitialize(nullptr);
  if (SUCCEEDED(hr))
    openedApartments.set(openedApartments.get() + 1);
  else if (hr != RPC_E_CHANGED_MODE)
    VELONAR_RECORD(codeOfHresult(hr));
  return JNI_TRUE;
}

extern "C" jboolean JNICALL VELONAR_JNI(ShellLink, uninitialize)(JNIEnv*, jclass) {
  // Closes one use that initialize0 opened, never the owner's own apartment.
  const uintptr_t opened = openedApartments.ready() ? openedApartments.get() : 0;
  if (opened > 0) {
    openedApartments.set(opened - 1);
    CoUninitialize();
  }
  return JNI_TRUE;
}

extern "C" jboolean JNICALL VELONAR_JNI(ShellLink, createWide0)(  //
    JNIEnv* env, jclass, jstring linkFile, jstring targetPath, jstring workingDirectory,
    jstring iconFile, jstring arguments, jboolean runAsAdministrator, jstring description,
    jint showCommand) {
  // Every text is taken before the link object is made: a name cut at a U+0000 would
  // point the link, or the file written, somewhere else. Each failure returns at once.
  // Without a file or a target there is no link to write.
  StringCopy path, target, directory, icon, args;
  if (const jint refused = nameRefusal(env, linkFile, path))
    return VELONAR_FAILED(refused, JNI_FALSE);
  if (!path) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  if (const jint refused = nameRefusal(env, targetPath, target))
    return VELONAR_FAILED(refused, JNI_FALSE);
  if (!target) return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  jint refused = nameRefusal(env, workingDirectory, directory);
  if (!refused) refused = nameRefusal(env, iconFile, icon);
  if (!refused) refused = nameRefusal(env, arguments, args);
  if (refused) return VELONAR_FAILED(refused, JNI_FALSE);
  StringCopy text;
  copyJavaString(env, description, text);
  if (copyFailed(description, text)) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, JNI_FALSE);

  ComPtr<IShellLinkW> link;
  OutParam made(link);
  HRESULT hr =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, made);
  if (!made.adoptIf(SUCCEEDED(hr))) return VELONAR_FAILED(codeOfHresult(hr), JNI_FALSE);
  // S_FALSE (a target that does not exist yet) still sets it; a failure leaves the link
  // without its target, and such a link is not saved.
  if (FAILED(hr = link->SetPath(target.get()))) return VELONAR_FAILED(codeOfHresult(hr), JNI_FALSE);
  // A null working directory leaves it unset: the shell's setters refuse or fault on null.
  if (directory) link->SetWorkingDirectory(directory.get());
  if (icon) link->SetIconLocation(icon.get(), 0);
  if (args) link->SetArguments(args.get());
  if (text) link->SetDescription(text.get());
  link->SetShowCmd(showCommand);
  hr = saveLink(link, path.get(), runAsAdministrator);
  return SUCCEEDED(hr) ? JNI_TRUE : VELONAR_FAILED(codeOfHresult(hr), JNI_FALSE);
}

extern "C" jboolean JNICALL VELONAR_JNI(ShellLink, create0)(  //
    JNIEnv* env, jclass, jstring linkFile, jbyteArray targetPath, jbyteArray workingDirectory,
    jbyteArray iconFile, jbyteArray arguments, jboolean runAsAdministrator,
    jbyteArray description) {
  // Without a file, a target or a working directory there is no link to write; the file's
  // name is taken whole before anything is made.
  if (!linkFile || !targetPath || !workingDirectory)
    return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);
  StringCopy path;
  if (const jint refused = nameRefusal(env, linkFile, path))
    return VELONAR_FAILED(refused, JNI_FALSE);
  ComPtr<IShellLinkA> link;
  OutParam made(link);
  HRESULT hr =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, made);
  if (!made.adoptIf(SUCCEEDED(hr))) return VELONAR_FAILED(codeOfHresult(hr), JNI_FALSE);
  // Each text is copied and handed to its setter in turn; a copy that fails ends the call,
  // and so does a target that cannot be set: the link is not saved without it.
  IShellLinkA* l = link.get();
  DWORD failed =
      setAnsiText(env, targetPath, kNeeded, [l](const char* t) { return l->SetPath(t); });
  if (!failed)
    failed = setAnsiText(env, workingDirectory, kOptional,
                         [l](const char* t) { return l->SetWorkingDirectory(t); });
  if (!failed)
    failed = setAnsiText(env, iconFile, kOptional,
                         [l](const char* t) { return l->SetIconLocation(t, 0); });
  if (!failed)
    failed =
        setAnsiText(env, arguments, kOptional, [l](const char* t) { return l->SetArguments(t); });
  if (!failed)
    failed = setAnsiText(env, description, kOptional,
                         [l](const char* t) { return l->SetDescription(t); });
  if (failed) return VELONAR_FAILED(failed, JNI_FALSE);
  hr = saveLink(link, path.get(), runAsAdministrator);
  return SUCCEEDED(hr) ? JNI_TRUE : VELONAR_FAILED(codeOfHresult(hr), JNI_FALSE);
}

extern "C" jboolean JNICALL VELONAR_JNI(ShellLink, changeNotify0)(JNIEnv* env, jclass,
                                                                  jbyteArray createdItem,
                                                                  jbyteArray changedFolder) {
  // A missing path skips its notice; an array the VM refuses leaves its exception pending.
  if (createdItem) {
    Buffer<wchar_t> item = copyWideBytes(env, createdItem);
    if (!item) return VELONAR_FAILED(copyFailure(env), JNI_FALSE);
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, item.get(), nullptr);
  }
  if (changedFolder) {
    Buffer<wchar_t> folder = copyWideBytes(env, changedFolder);
    if (!folder) return VELONAR_FAILED(copyFailure(env), JNI_FALSE);
    // Flushed: returns once the notice has been delivered.
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_FLUSH | SHCNF_PATHW, folder.get(), nullptr);
  }
  return JNI_TRUE;
}
