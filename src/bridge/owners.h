// Move-only owners for every resource a native acquires, so that no return path can leak.
// Closing an owner keeps GetLastError() intact (JNI references aside: JniReferenceTraits says
// why): an error code read after cleanup is still the one of the call that failed.
#ifndef VELONAR_BRIDGE_OWNERS_H
#define VELONAR_BRIDGE_OWNERS_H

#include <windows.h>
#include <ole2.h>
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace velonar {

// One owner template over a traits type with `type`, `invalid()`, `valid(type)` and
// `close(type)`. Traits may carry state that the close needs (the JNIEnv of a reference, a
// close function found at run time): the owner is made with it, keeps it and hands it on with
// what it holds when moved. Stateless traits take no room, so such an owner is as wide as what
// it holds. Traits with `kLeavesLastError` close without the last error saved around.
template <class Traits>
class Owned {
 public:
  using type = typename Traits::type;

  Owned() = default;
  explicit Owned(type value) requires std::is_default_constructible_v<Traits> : value_(value) {}
  // An owner of stateful traits, made from their state (and what it holds, if anything yet).
  template <class State>
  requires std::is_constructible_v<Traits, State>
  explicit Owned(State&& state, type value = Traits::invalid())
      : traits_(std::forward<State>(state)), value_(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : traits_(other.traits_), value_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();  // closed as this owner's traits close it, before they are replaced
      traits_ = other.traits_;
      value_ = other.release();
    }
    return *this;
  }
  ~Owned() { reset(); }

  type get() const { return value_; }
  explicit operator bool() const { return traits_.valid(value_); }

  type release() {
    type value = value_;
    value_ = Traits::invalid();
    return value;
  }

  void reset(type value = Traits::invalid()) {
    if (traits_.valid(value_)) {
      const DWORD error = kSavesLastError ? GetLastError() : 0;
      traits_.close(value_);
      if (kSavesLastError) SetLastError(error);
    }
    value_ = value;
  }

  // For an out-parameter that the call hands over whether it succeeds or not (the path of
  // SHGetKnownFolderPath): releases what is held first, so nothing is overwritten unclosed.
  // The output of a call whose failure leaves it undefined goes through an OutParam instead.
  type* put() {
    reset();
    return &value_;
  }

 private:
  static constexpr bool kSavesLastError = !requires { requires Traits::kLeavesLastError; };

  [[no_unique_address]] Traits traits_;
  type value_ = Traits::invalid();
};

template <class T, T Invalid, auto Close>
struct SimpleTraits {
  using type = T;
  static constexpr T invalid() { return Invalid; }
  static bool valid(T value) { return value != Invalid; }
  static void close(T value) { Close(value); }
};

// Null is nothing held.
template <class T>
struct NullInvalid {
  using type = T;
  static constexpr T invalid() { return nullptr; }
  static bool valid(T value) { return value != nullptr; }
};

template <class T, auto Close>
struct PointerTraits : NullInvalid<T> {
  static void close(T value) { Close(value); }
};

// Handles that report failure as null (process, token, event, thread handles).
using Handle = Owned<PointerTraits<HANDLE, CloseHandle>>;

// Handles that report failure as INVALID_HANDLE_VALUE (files, pipes, snapshots).
struct FileHandleTraits {
  using type = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void close(HANDLE h) { CloseHandle(h); }
};
using FileHandle = Owned<FileHandleTraits>;

// The process environment block of GetEnvironmentStringsW.
using EnvironmentBlock = Owned<PointerTraits<wchar_t*, FreeEnvironmentStringsW>>;

using RegKey = Owned<PointerTraits<HKEY, RegCloseKey>>;
using ServiceHandle = Owned<PointerTraits<SC_HANDLE, CloseServiceHandle>>;
using Module = Owned<PointerTraits<HMODULE, FreeLibrary>>;
static_assert(sizeof(RegKey) == sizeof(HKEY), "stateless traits take no room");

// A thread local storage slot of TlsAlloc (the failure record's), freed with TlsFree.
using TlsSlot = Owned<SimpleTraits<DWORD, TLS_OUT_OF_INDEXES, TlsFree>>;

// An activation context of CreateActCtxW (the library's own common controls 6).
struct ActivationContextTraits {
  using type = HANDLE;
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void close(HANDLE h) { ReleaseActCtx(h); }
};
using ActivationContext = Owned<ActivationContextTraits>;

// An activation context made active on this thread while this owner lives, and deactivated
// again only when activating succeeded.
class ActiveContext {
 public:
  explicit ActiveContext(HANDLE context) {
    if (context != INVALID_HANDLE_VALUE && context && !ActivateActCtx(context, &cookie_))
      cookie_ = 0;
  }
  ActiveContext(const ActiveContext&) = delete;
  ActiveContext& operator=(const ActiveContext&) = delete;
  ~ActiveContext() {
    if (cookie_) {
      DWORD error = GetLastError();
      DeactivateActCtx(0, cookie_);
      SetLastError(error);
    }
  }
  explicit operator bool() const { return cookie_ != 0; }

 private:
  ULONG_PTR cookie_ = 0;
};

// Memory from LocalAlloc: SIDs of ConvertStringSidToSidW, strings of ConvertSidToStringSidW,
// ACLs of SetEntriesInAclW, security descriptors of GetNamedSecurityInfoW.
template <class T = void*>
using LocalMemory = Owned<PointerTraits<T, LocalFree>>;

// SIDs made by AllocateAndInitializeSid.
using AllocatedSid = Owned<PointerTraits<PSID, FreeSid>>;

// Memory from CoTaskMemAlloc, such as the path strings the shell hands out.
template <class T = void*>
using CoTaskMemory = Owned<PointerTraits<T, CoTaskMemFree>>;

// What a function found at run time made, closed by the close function found with it: the
// buffers of netapi32 (NetApiBufferFree), the policy handles of advapi32 (LsaClose).
template <class T, class Close>
struct RunTimeCloseTraits : NullInvalid<T> {
  explicit RunTimeCloseTraits(Close function) : close_(function) {}
  void close(T value) const { close_(value); }

 private:
  Close close_;
};
template <class T, class Close>
using RunTimeOwned = Owned<RunTimeCloseTraits<T, Close>>;

// The out-parameter of one call, for an owner that takes what the call wrote only when the
// call succeeded: the call writes into this slot, and adoptIf hands the slot to the owner
// when told the call succeeded. What a failed call left in its output is never closed, since
// it was never handed over: Windows documents nothing for it, and an implementation may have
// freed it already (Wine's ConvertStringSidToSidW stores its SID there, then frees it when
// the text does not convert). The owner is emptied first, so that nothing it held is
// overwritten unclosed and a failed call leaves it empty. GetLastError() stays the call's.
//
//   OutParam out(sid);
//   if (!out.adoptIf(ConvertStringSidToSidW(text, out))) return GetLastError();
template <class Owner>
class OutParam {
 public:
  using type = decltype(std::declval<Owner&>().get());

  explicit OutParam(Owner& owner) : owner_(owner), slot_((owner.reset(), owner.get())) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;

  operator type*() { return &slot_; }
  // The slot as the void** of calls that make an object of an interface they are told.
  operator void**() requires std::is_base_of_v<IUnknown, std::remove_pointer_t<type>> {
    return reinterpret_cast<void**>(&slot_);
  }

  // Hands what the call wrote to the owner when `succeeded`; returns `succeeded`.
  bool adoptIf(bool succeeded) {
    if (succeeded) owner_.reset(slot_);
    return succeeded;
  }
  // A BOOL result: nonzero is success.
  bool adoptIf(BOOL result) { return adoptIf(result != FALSE); }
  // An HRESULT, LSTATUS, NTSTATUS or NET_API_STATUS tells success in a way of its own: taken
  // as a truth value, S_OK and ERROR_SUCCESS would read as failure. A Windows error code
  // goes through adoptUnlessError; the others are spelt out (SUCCEEDED(hr)).
  bool adoptIf(long) = delete;
  bool adoptIf(unsigned long) = delete;
  // A Windows error code (the LSTATUS of the registry, the DWORD of the security functions,
  // NET_API_STATUS): ERROR_SUCCESS is success. Returns the code.
  template <class Code>
  requires std::is_integral_v<Code> Code adoptUnlessError(Code code) {
    adoptIf(code == ERROR_SUCCESS);
    return code;
  }

 private:
  Owner& owner_;
  type slot_;
};

// A COM interface pointer.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void reset(I* p = nullptr) {
    if (p_) std::exchange(p_, nullptr)->Release();
    p_ = p;
  }

  // QueryInterface into another owner, which holds the interface only when the call
  // succeeded; returns the HRESULT.
  template <class J>
  HRESULT as(ComPtr<J>& out) const {
    if (!p_) return E_POINTER;
    OutParam queried(out);
    const HRESULT hr = p_->QueryInterface(__uuidof(J), queried);
    queried.adoptIf(SUCCEEDED(hr));
    return hr;
  }

 private:
  I* p_ = nullptr;
};

// A COM apartment entered by this owner; left again only when entering succeeded.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : hr_(CoInitializeEx(nullptr, model)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// A storage medium of IDataObject::GetData, released with ReleaseStgMedium.
class StorageMedium {
 public:
  StorageMedium() = default;
  StorageMedium(const StorageMedium&) = delete;
  StorageMedium& operator=(const StorageMedium&) = delete;
  ~StorageMedium() {
    if (held_) ReleaseStgMedium(&medium_);
  }
  // GetData into this owner, which holds the medium only when the call succeeded: a failed
  // call leaves nothing of its own to release.
  HRESULT getData(IDataObject* data, FORMATETC& format) {
    const HRESULT hr = data->GetData(&format, &medium_);
    held_ = SUCCEEDED(hr);
    return hr;
  }
  const STGMEDIUM& get() const { return medium_; }

 private:
  STGMEDIUM medium_{};
  bool held_ = false;
};

// The memory of a global handle (a medium's HGLOBAL), locked while this owner lives.
template <class T>
class GlobalLocked {
 public:
  explicit GlobalLocked(HGLOBAL memory)
      : memory_(memory), p_(static_cast<T*>(memory ? GlobalLock(memory) : nullptr)) {}
  GlobalLocked(const GlobalLocked&) = delete;
  GlobalLocked& operator=(const GlobalLocked&) = delete;
  ~GlobalLocked() {
    if (p_) {
      DWORD error = GetLastError();
      GlobalUnlock(memory_);
      SetLastError(error);
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  HGLOBAL memory_;
  T* p_;
};

// The data of a SAFEARRAY, accessed while this owner lives.
template <class T>
class SafeArrayData {
 public:
  explicit SafeArrayData(SAFEARRAY* array) : array_(array) {
    void* data = nullptr;
    if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) p_ = static_cast<T*>(data);
  }
  SafeArrayData(const SafeArrayData&) = delete;
  SafeArrayData& operator=(const SafeArrayData&) = delete;
  ~SafeArrayData() {
    if (p_) SafeArrayUnaccessData(array_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  SAFEARRAY* array_;
  T* p_ = nullptr;
};

// A heap array that never throws: allocation failure leaves it empty (check with bool), and
// so does a count no allocation could hold (a negative Java length cast to size_t, say).
template <class T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(size_t count)
      : p_(count <= kMaxCount ? new (std::nothrow) T[count ? count : 1]() : nullptr),
        n_(p_ ? count : 0) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept
      : p_(std::exchange(other.p_, nullptr)), n_(std::exchange(other.n_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      delete[] p_;
      p_ = std::exchange(other.p_, nullptr);
      n_ = std::exchange(other.n_, 0);
    }
    return *this;
  }
  ~Buffer() { delete[] p_; }

  T* get() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }
  size_t size() const { return n_; }
  explicit operator bool() const { return p_ != nullptr; }

  // An array whose items are left as they are, for a buffer that a call fills before it is
  // read: zeroing a large one would cost its size again.
  static Buffer uninitialised(size_t count) {
    Buffer b;
    b.p_ = new (std::nothrow) T[count ? count : 1];
    b.n_ = b.p_ ? count : 0;
    return b;
  }
  T* release() {
    n_ = 0;
    return std::exchange(p_, nullptr);
  }

 private:
  static constexpr size_t kMaxCount = PTRDIFF_MAX / sizeof(T);
  T* p_ = nullptr;
  size_t n_ = 0;
};

// A growable array of plain items that never throws: an append that cannot grow it returns
// false and leaves it as it was. Its memory comes from realloc and doubles as it grows.
template <class T>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { std::free(items_); }

  // Room for `count` items in all; false when the memory cannot be had or its size would
  // overflow.
  bool reserve(size_t count) {
    if (count <= capacity_) return true;
    size_t grown = capacity_ ? capacity_ * 2 : 64;
    if (grown < count || grown < capacity_) grown = count;
    if (grown > SIZE_MAX / sizeof(T)) return false;
    void* p = std::realloc(items_, grown * sizeof(T));
    if (!p) return false;
    items_ = static_cast<T*>(p);
    capacity_ = grown;
    return true;
  }
  bool append(const T* items, size_t count) {
    if (count > SIZE_MAX - size_ || !reserve(size_ + count)) return false;
    if (count) std::memcpy(items_ + size_, items, count * sizeof(T));
    size_ += count;
    return true;
  }
  bool append(const T& item) { return append(&item, 1); }

  T* get() const { return items_; }
  T& operator[](size_t i) const { return items_[i]; }
  size_t size() const { return size_; }

 private:
  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A NUL-terminated UTF-16 text on the heap, owned by the native that made it: a text of the
// library's own, or the copy of a Java string that must outlive its scope or be wiped.
using OwnedWideString = std::unique_ptr<wchar_t[]>;

// Room for items that a call fills: held in place up to kInPlace items, so that a short
// one costs no allocation, and on the heap beyond; left as it is, since what fills it writes
// every item read. Null until room is made, and when memory is short. Never moved, so that
// nothing can point into room gone elsewhere.
template <class T, size_t kInPlace>
class InPlaceOrHeap {
 public:
  InPlaceOrHeap() = default;
  InPlaceOrHeap(const InPlaceOrHeap&) = delete;
  InPlaceOrHeap& operator=(const InPlaceOrHeap&) = delete;

  T* get() const { return items_; }
  T& operator[](size_t i) const { return items_[i]; }
  explicit operator bool() const { return items_ != nullptr; }
  void reset() {
    items_ = nullptr;
    heap_ = Buffer<T>();
  }

  // Room for `count` items in place of what was held, or null when memory is short.
  T* room(size_t count) {
    reset();
    if (count <= kInPlace) return items_ = inPlace_;
    if (count > PTRDIFF_MAX / sizeof(T)) return nullptr;
    heap_ = Buffer<T>::uninitialised(count);
    return items_ = heap_.get();
  }

 private:
  T* items_ = nullptr;
  Buffer<T> heap_;
  alignas(8) T inPlace_[kInPlace];  // aligned for any item a byte buffer is read as
};

// The library's copy of a Java string, its units and a U+0000 after them: in place up to a
// MAX_PATH path and its terminator (most names too), on the heap when longer. Null for a null
// string, and when nothing is copied; filled by the copy functions of bridge.h.
using StringCopy = InPlaceOrHeap<wchar_t, 260>;

// The copy of a secret (a password), overwritten before it is freed. A copy ends at its
// first U+0000 and every unit after it is U+0000 already, so the units before it are all
// there is to wipe.
class SecretWideString {
 public:
  SecretWideString() = default;
  explicit SecretWideString(OwnedWideString text) : text_(std::move(text)) {}
  SecretWideString(const SecretWideString&) = delete;
  SecretWideString& operator=(const SecretWideString&) = delete;
  ~SecretWideString() { wipe(); }

  wchar_t* get() const { return text_.get(); }
  explicit operator bool() const { return text_ != nullptr; }
  // For the copy functions that fill an OwnedWideString: what was held is wiped first.
  OwnedWideString& put() {
    wipe();
    text_.reset();
    return text_;
  }
  void wipe() {
    if (text_) SecureZeroMemory(text_.get(), wcslen(text_.get()) * sizeof(wchar_t));
  }

 private:
  OwnedWideString text_;
};

// ---- JNI acquisitions ------------------------------------------------------------------

// A JNI reference, deleted through the JNIEnv it was made with. The one owner kind that does
// not save the last error around its close: the virtual machine's delete is not known to
// change it, and saving it wherever a reference ends costs the 32-bit library 512 bytes.
template <class T, bool Global>
struct JniReferenceTraits : NullInvalid<T> {
  static constexpr bool kLeavesLastError = true;
  explicit JniReferenceTraits(JNIEnv* env) : env_(env) {}
  void close(T ref) const {
    if constexpr (Global)
      env_->DeleteGlobalRef(ref);
    else
      env_->DeleteLocalRef(ref);
  }

 private:
  JNIEnv* env_;
};

// A JNI local reference, deleted on scope exit: a native that makes one per item of a list
// must not keep them all, since a virtual machine promises room for 16.
template <class T = jobject>
using LocalRef = Owned<JniReferenceTraits<T, false>>;

// A JNI global reference, deleted on scope exit unless released to where it is kept.
template <class T = jobject>
using GlobalRef = Owned<JniReferenceTraits<T, true>>;
static_assert(sizeof(LocalRef<>) == sizeof(JNIEnv*) + sizeof(jobject));

template <class T>
struct ArrayAccess;
#define VELONAR_ARRAY_ACCESS(T, ArrayT, Name)                                                  \
  template <>                                                                                  \
  struct ArrayAccess<T> {                                                                      \
    using array = ArrayT;                                                                      \
    static T* get(JNIEnv* env, ArrayT a) { return env->Get##Name##ArrayElements(a, nullptr); } \
    static void release(JNIEnv* env, ArrayT a, T* p, jint mode) {                              \
      env->Release##Name##ArrayElements(a, p, mode);                                           \
    }                                                                                          \
  };
VELONAR_ARRAY_ACCESS(jbyte, jbyteArray, Byte)
VELONAR_ARRAY_ACCESS(jint, jintArray, Int)
VELONAR_ARRAY_ACCESS(jboolean, jbooleanArray, Boolean)
#undef VELONAR_ARRAY_ACCESS

// Elements of a Java primitive array, released on scope exit with the mode chosen at
// acquisition: JNI_ABORT for arrays only read, 0 for arrays whose changes go back to Java.
template <class T>
class JavaArrayElements {
 public:
  using array = typename ArrayAccess<T>::array;

  JavaArrayElements(JNIEnv* env, array a, jint releaseMode)
      : env_(env),
        a_(a),
        mode_(releaseMode),
        p_(a ? ArrayAccess<T>::get(env, a) : nullptr),
        length_(p_ ? env->GetArrayLength(a) : 0) {}
  JavaArrayElements(const JavaArrayElements&) = delete;
  JavaArrayElements& operator=(const JavaArrayElements&) = delete;
  ~JavaArrayElements() {
    if (p_) ArrayAccess<T>::release(env_, a_, p_, mode_);
  }
  T* get() const { return p_; }
  T& operator[](jsize i) const { return p_[i]; }
  jsize length() const { return length_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  JNIEnv* env_;
  array a_;
  jint mode_;
  T* p_;
  jsize length_;
};

}  // namespace velonar

#endif
