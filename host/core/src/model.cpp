// The object model: classes, objects, strings, exceptions, held copies and violations, and
// the Vm's own (non-JNI) interface to them.
#include "internal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace jnihost {

using namespace detail;

// ---- text ---------------------------------------------------------------------------------

std::string detail::vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

std::string detail::format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

std::u16string detail::utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
      out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F)));
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      // Modified UTF-8 encodes each surrogate of a pair as its own three bytes.
      out.push_back(
          static_cast<char16_t>(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)));
      i += 3;
    } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      const char32_t cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) |
                          ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
      i += 4;
    } else {
      out.push_back(u'\uFFFD');
      i += 1;
    }
  }
  return out;
}

std::string detail::utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// ---- signatures ---------------------------------------------------------------------------

namespace {

bool parseType(std::string_view s, size_t& i, TypeDesc& t, bool allowVoid) {
  if (i >= s.size()) return false;
  const size_t start = i;
  switch (s[i++]) {
    case 'V':
      t.kind = Kind::Void;
      return allowVoid;
    case 'Z':
      t.kind = Kind::Boolean;
      return true;
    case 'B':
      t.kind = Kind::Byte;
      return true;
    case 'C':
      t.kind = Kind::Char;
      return true;
    case 'S':
      t.kind = Kind::Short;
      return true;
    case 'I':
      t.kind = Kind::Int;
      return true;
    case 'J':
      t.kind = Kind::Long;
      return true;
    case 'F':
      t.kind = Kind::Float;
      return true;
    case 'D':
      t.kind = Kind::Double;
      return true;
    case 'L': {
      const size_t end = s.find(';', i);
      if (end == std::string_view::npos || end == i) return false;
      t.kind = Kind::Object;
      t.cls = std::string(s.substr(i, end - i));
      i = end + 1;
      return true;
    }
    case '[': {
      TypeDesc element;
      if (!parseType(s, i, element, false)) return false;
      t.kind = Kind::Object;
      t.cls = std::string(s.substr(start, i - start));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

bool detail::parseSignature(std::string_view sig, Signature& out) {
  out = {};
  if (sig.empty() || sig[0] != '(') return false;
  size_t i = 1;
  while (i < sig.size() && sig[i] != ')') {
    TypeDesc t;
    if (!parseType(sig, i, t, false)) return false;
    out.params.push_back(std::move(t));
  }
  if (i >= sig.size()) return false;
  ++i;
  return parseType(sig, i, out.ret, true) && i == sig.size();
}

std::string detail::classPathOfDescriptor(std::string_view desc) {
  if (desc.size() >= 2 && desc.front() == 'L' && desc.back() == ';')
    return std::string(desc.substr(1, desc.size() - 2));
  return std::string(desc);
}

char detail::kindLetter(Kind k) {
  return "VZBCSIJFDL"[static_cast<int>(k)];
}

size_t detail::kindSize(Kind k) {
  static constexpr size_t kSizes[] = {0, 1, 1, 2, 2, 4, 8, 4, 8, 4};
  return kSizes[static_cast<int>(k)];
}

const char* detail::kindName(Kind k) {
  static const char* const kNames[] = {"void", "boolean", "byte",  "char",   "short",
                                       "int",  "long",    "float", "double", "object"};
  return kNames[static_cast<int>(k)];
}

const MethodDecl& MethodId::decl() const {
  return owner->methods[index];
}

// ---- Impl ---------------------------------------------------------------------------------

namespace {
std::atomic<uint64_t> nextVmId{1};
}

Vm::Impl::Impl(Vm* owner) : vm(owner), id(nextVmId++) {
  javaVm = new HostJavaVM{invokeTable(), this};
}

Vm::Impl::~Impl() {
  testing.reset();
  forgetThisThread();
  javaVm->impl = nullptr;
  for (auto& [p, h] : held) freeBlock(h.block);
  // Objects may point at each other through arrays; drop every holder before the classes.
  refs.clear();
  for (auto& t : threads) t->pending.reset();
  for (auto& c : allClasses) c->object.reset();
}

void Vm::Impl::violation(std::string text) {
  violations.push_back(std::move(text));
}

void Vm::Impl::violationf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  violations.push_back(vformat(fmt, ap));
  va_end(ap);
}

ClassInfo* Vm::Impl::defineLocked(const std::string& path, std::vector<MethodDecl> methods,
                                  const std::string& superPath) {
  auto c = std::make_unique<ClassInfo>();
  c->path = path;
  c->superPath = path == "java/lang/Object" ? "" : superPath;
  c->methods = std::move(methods);
  auto obj = std::make_shared<Object>();
  obj->type = ObjType::Class;
  obj->classInfo = c.get();
  c->object = obj;
  ClassInfo* raw = c.get();
  allClasses.push_back(std::move(c));
  auto it = classes.find(path);
  if (it != classes.end()) it->second->live = false;
  classes[path] = raw;
  // Class objects are instances of java/lang/Class, which is declared after Object.
  auto classClass = classes.find("java/lang/Class");
  if (classClass != classes.end()) raw->object->cls = classClass->second;
  if (path == "java/lang/Class")
    for (auto& k : allClasses) k->object->cls = raw;
  return raw;
}

ClassInfo* Vm::Impl::classLocked(const std::string& path) {
  if (path.empty()) return nullptr;
  if (path[0] != '[') {
    auto it = classes.find(path);
    return it == classes.end() ? nullptr : it->second;
  }
  auto it = arrayClasses.find(path);
  if (it != arrayClasses.end()) return it->second;
  TypeDesc element;
  size_t i = 1;
  Signature probe;
  // An array descriptor is valid when "()<descriptor>" parses as a signature.
  if (!parseSignature("()" + path, probe) || probe.ret.kind != Kind::Object) return nullptr;
  const std::string elementDesc = path.substr(1);
  Signature elementSig;
  parseSignature("()" + elementDesc, elementSig);
  element = elementSig.ret;
  (void)i;
  if (element.kind == Kind::Object && !classLocked(classPathOfDescriptor(elementDesc)))
    return nullptr;
  ClassInfo* c = defineLocked(path, {}, "java/lang/Object");
  classes.erase(path);  // array classes are not declarations
  c->isArray = true;
  c->element = element;
  arrayClasses[path] = c;
  return c;
}

ClassInfo* Vm::Impl::superOf(const ClassInfo* c) {
  if (!c || c->superPath.empty()) return nullptr;
  return classLocked(c->superPath);
}

bool Vm::Impl::assignable(const ClassInfo* from, const ClassInfo* to) {
  if (!from || !to) return false;
  if (to->path == "java/lang/Object") return true;
  if (from->isArray && to->isArray) {
    if (from->element.kind != Kind::Object || to->element.kind != Kind::Object)
      return from->path == to->path;
    ClassInfo* fe = classLocked(classPathOfDescriptor(from->path.substr(1)));
    ClassInfo* te = classLocked(classPathOfDescriptor(to->path.substr(1)));
    return assignable(fe, te);
  }
  for (const ClassInfo* c = from; c; c = superOf(c))
    if (c == to || c->path == to->path) return true;
  return false;
}

bool Vm::Impl::instanceOf(const Object* o, const std::string& path) {
  if (!o) return false;
  ClassInfo* target = classLocked(path);
  return target && assignable(o->cls, target);
}

std::string Vm::Impl::classPathOf(const Object* o) const {
  return o && o->cls ? o->cls->path : std::string();
}

Vm::Impl::ObjPtr Vm::Impl::newObjectOf(ClassInfo* c) {
  auto o = std::make_shared<Object>();
  o->cls = c;
  return o;
}

Vm::Impl::ObjPtr Vm::Impl::newStringObj(std::u16string chars) {
  auto o = std::make_shared<Object>();
  o->type = ObjType::String;
  o->cls = classLocked("java/lang/String");
  o->chars = std::move(chars);
  return o;
}

Vm::Impl::ObjPtr Vm::Impl::newPrimArray(Kind k, jsize length) {
  auto o = std::make_shared<Object>();
  o->type = ObjType::PrimArray;
  o->elemKind = k;
  o->cls = classLocked(std::string("[") + kindLetter(k));
  o->bytes.assign(static_cast<size_t>(length) * kindSize(k), 0);
  return o;
}

Vm::Impl::ObjPtr Vm::Impl::newObjArray(ClassInfo* elementClass, jsize length) {
  auto o = std::make_shared<Object>();
  o->type = ObjType::ObjArray;
  o->elemKind = Kind::Object;
  const std::string& e = elementClass->path;
  o->cls = classLocked(e[0] == '[' ? "[" + e : "[L" + e + ";");
  o->elements.resize(static_cast<size_t>(length));
  return o;
}

MethodId* Vm::Impl::methodIdLocked(ClassInfo* c, size_t index) {
  auto key = std::make_pair(static_cast<const ClassInfo*>(c), index);
  auto it = methodIndex.find(key);
  if (it != methodIndex.end()) return it->second;
  MethodId& m = methodIds.emplace_back();
  m.owner = c;
  m.index = index;
  parseSignature(c->methods[index].signature, m.sig);
  methodIndex[key] = &m;
  validMethodIds.insert(&m);
  return &m;
}

MethodId* Vm::Impl::findMethodLocked(ClassInfo* c, std::string_view name, std::string_view sig,
                                     bool wantStatic, bool inherit) {
  for (ClassInfo* k = c; k; k = inherit ? superOf(k) : nullptr) {
    for (size_t i = 0; i < k->methods.size(); ++i) {
      const MethodDecl& d = k->methods[i];
      if (d.name == name && d.signature == sig && d.isStatic == wantStatic)
        return methodIdLocked(k, i);
    }
    // Constructors are not inherited.
    if (name == "<init>") break;
  }
  return nullptr;
}

void Vm::Impl::throwLocked(ThreadState* ts, const std::string& classPath,
                           const std::string& message) {
  ClassInfo* c = classLocked(classPath);
  if (!c) c = classLocked("java/lang/Error");
  ObjPtr t = newObjectOf(c);
  t->message = newStringObj(utf8ToUtf16(message));
  ts->pending = t;
}

std::string Vm::Impl::exceptionMessage(const ObjPtr& t) {
  if (!t || !t->message) return "";
  return utf16ToUtf8(t->message->chars);
}

// ---- held copies --------------------------------------------------------------------------

void* Vm::Impl::holdLocked(ThreadState* ts, HeldType type, const ObjPtr& target, const void* data,
                           size_t size, size_t extraZeros) {
  const size_t payload = size + extraZeros;
  auto* block = static_cast<unsigned char*>(allocateBlock(payload + kGuardBytes));
  if (!block) return nullptr;
  if (size) std::memcpy(block, data, size);
  std::memset(block + size, 0, extraZeros);
  std::memset(block + payload, kGuardByte, kGuardBytes);
  Held& h = held[block];
  h.type = type;
  h.target = target;
  h.size = payload;
  h.thread = ts;
  h.depth = ts->nativeDepth;
  h.block = block;
  return block;
}

Held* Vm::Impl::findHeldLocked(const void* p, HeldType type, const Object* target, const char* fn) {
  auto it = held.find(p);
  if (it == held.end()) {
    violationf("%s: %p was not handed out by the matching Get function (or was released)", fn, p);
    return nullptr;
  }
  Held& h = it->second;
  if (h.type != type) {
    violationf("%s: %p was handed out by another kind of Get function", fn, p);
    return nullptr;
  }
  if (h.target.get() != target) {
    violationf("%s: %p belongs to another %s", fn, p,
               type == HeldType::Elements ? "array" : "string");
    return nullptr;
  }
  for (size_t i = 0; i < kGuardBytes; ++i) {
    if (h.block[h.size + i] != kGuardByte) {
      violationf("%s: the native wrote past the end of the %u-byte copy at %p", fn,
                 static_cast<unsigned>(h.size), p);
      std::memset(h.block + h.size, kGuardByte, kGuardBytes);
      break;
    }
  }
  return &h;
}

void Vm::Impl::freeHeldLocked(const void* p) {
  auto it = held.find(p);
  if (it == held.end()) return;
  freeBlock(it->second.block);
  held.erase(it);
}

// ---- Vm -----------------------------------------------------------------------------------

namespace {

std::vector<MethodDecl> throwableCtors() {
  return {{"<init>", "()V"}, {"<init>", "(Ljava/lang/String;)V"}};
}

}  // namespace

Vm::Vm() : impl_(std::make_unique<Impl>(this)) {
  std::lock_guard lock(impl_->mu);
  Impl& m = *impl_;
  m.defineLocked("java/lang/Object", {{"<init>", "()V"}}, "");
  m.defineLocked("java/lang/Class", {}, "java/lang/Object");
  m.defineLocked("java/lang/String", {{"<init>", "()V"}}, "java/lang/Object");
  auto throwableMethods = throwableCtors();
  throwableMethods.push_back({"getMessage", "()Ljava/lang/String;", false, false,
                              [this](JNIEnv*, jobject self, std::span<const Value>) {
                                std::lock_guard l(impl_->mu);
                                ThreadState* ts = impl_->currentThreadLocked();
                                ObjPtr o;
                                impl_->resolve(ts, self, "getMessage", "this", false, o);
                                return Value::object(o ? impl_->newLocal(ts, o->message) : nullptr);
                              }});
  m.defineLocked("java/lang/Throwable", std::move(throwableMethods), "java/lang/Object");
  static const char* const kThrowables[][2] = {
      {"java/lang/Exception", "java/lang/Throwable"},
      {"java/lang/Error", "java/lang/Throwable"},
      {"java/lang/RuntimeException", "java/lang/Exception"},
      {"java/lang/NullPointerException", "java/lang/RuntimeException"},
      {"java/lang/IndexOutOfBoundsException", "java/lang/RuntimeException"},
      {"java/lang/ArrayIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
      {"java/lang/StringIndexOutOfBoundsException", "java/lang/IndexOutOfBoundsException"},
      {"java/lang/IllegalArgumentException", "java/lang/RuntimeException"},
      {"java/lang/IllegalStateException", "java/lang/RuntimeException"},
      {"java/lang/ArrayStoreException", "java/lang/RuntimeException"},
      {"java/lang/NegativeArraySizeException", "java/lang/RuntimeException"},
      {"java/lang/ClassCastException", "java/lang/RuntimeException"},
      {"java/lang/VirtualMachineError", "java/lang/Error"},
      {"java/lang/OutOfMemoryError", "java/lang/VirtualMachineError"},
      {"java/lang/LinkageError", "java/lang/Error"},
      {"java/lang/NoClassDefFoundError", "java/lang/LinkageError"},
      {"java/lang/UnsatisfiedLinkError", "java/lang/LinkageError"},
      {"java/lang/IncompatibleClassChangeError", "java/lang/LinkageError"},
      {"java/lang/NoSuchMethodError", "java/lang/IncompatibleClassChangeError"},
      {"java/lang/NoSuchFieldError", "java/lang/IncompatibleClassChangeError"},
      {"java/lang/InstantiationException", "java/lang/Exception"},
  };
  for (const auto& t : kThrowables) m.defineLocked(t[0], throwableCtors(), t[1]);
  m.defineLocked("java/lang/Number", {{"<init>", "()V"}}, "java/lang/Object");
  auto firstArg = [this](jobject self, Value fallback) {
    std::vector<Value> a = constructorArguments(self);
    return a.empty() ? fallback : a[0];
  };
  // The natives make Integer objects with the constructor they call.
  m.defineLocked(VELONAR_INTEGER_CLASS,
                 {{"<init>", VELONAR_INTEGER_CONSTRUCTOR},
                  {"intValue", "()I", false, false,
                   [firstArg](JNIEnv*, jobject self, std::span<const Value>) {
                     return firstArg(self, Value::integer(0));
                   }}},
                 "java/lang/Number");
  m.defineLocked("java/lang/Long",
                 {{"<init>", "(J)V"},
                  {"longValue", "()J", false, false,
                   [firstArg](JNIEnv*, jobject self, std::span<const Value>) {
                     return firstArg(self, Value::longValue(0));
                   }}},
                 "java/lang/Number");
  m.defineLocked("java/lang/reflect/Method",
                 {{"getDeclaringClass", "()Ljava/lang/Class;", false, false,
                   [this](JNIEnv*, jobject self, std::span<const Value>) {
                     std::lock_guard l(impl_->mu);
                     ThreadState* ts = impl_->currentThreadLocked();
                     ObjPtr o;
                     impl_->resolve(ts, self, "getDeclaringClass", "this", false, o);
                     return Value::object(
                         o && o->method ? impl_->newLocal(ts, o->method->owner->object) : nullptr);
                   }}},
                 "java/lang/Object");
  m.currentThreadLocked();
}

Vm::~Vm() = default;

JNIEnv* Vm::env() {
  return reinterpret_cast<JNIEnv*>(&impl_->currentThread()->env);
}

jclass Vm::defineClass(const std::string& path, std::vector<MethodDecl> methods,
                       const std::string& superPath) {
  std::lock_guard lock(impl_->mu);
  ClassInfo* c = impl_->defineLocked(path, std::move(methods), superPath);
  return static_cast<jclass>(impl_->newGlobal(c->object, false, false));
}

jclass Vm::findClass(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  ClassInfo* c = impl_->classLocked(path);
  return c ? static_cast<jclass>(impl_->newGlobal(c->object, false, false)) : nullptr;
}

namespace {

// Runs `f(impl, ts)` under the lock, for the Vm's own interface.
template <class F>
auto locked(Vm::Impl& impl, F&& f) {
  std::lock_guard lock(impl.mu);
  return f(impl, impl.currentThreadLocked());
}

}  // namespace

jstring Vm::newString(std::u16string_view text) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    return static_cast<jstring>(m.newLocal(ts, m.newStringObj(std::u16string(text))));
  });
}

jstring Vm::newString(std::wstring_view text) {
  return newString(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::u16string Vm::stringValue(jobject s) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    ObjPtr o;
    if (!m.resolve(ts, s, "stringValue", "string", false, o)) return std::u16string();
    if (o->type != ObjType::String) {
      m.violationf("stringValue: %p is a %s, not a string", static_cast<void*>(s),
                   m.classPathOf(o.get()).c_str());
      return std::u16string();
    }
    return o->chars;
  });
}

std::wstring Vm::wstringValue(jobject s) {
  std::u16string u = stringValue(s);
  return std::wstring(u.begin(), u.end());
}

std::string Vm::utf8Value(jobject s) {
  return utf16ToUtf8(stringValue(s));
}

namespace {

template <class T>
jarray newPrim(Vm::Impl& impl, Kind k, std::span<const T> data) {
  return locked(impl, [&](Vm::Impl& m, ThreadState* ts) {
    ObjPtr a = m.newPrimArray(k, static_cast<jsize>(data.size()));
    if (!data.empty()) std::memcpy(a->bytes.data(), data.data(), data.size_bytes());
    return static_cast<jarray>(m.newLocal(ts, a));
  });
}

template <class T>
std::vector<T> primValue(Vm::Impl& impl, Kind k, jobject array, const char* fn) {
  return locked(impl, [&](Vm::Impl& m, ThreadState* ts) {
    ObjPtr o;
    std::vector<T> out;
    if (!m.resolve(ts, array, fn, "array", false, o)) return out;
    if (o->type != ObjType::PrimArray || o->elemKind != k) {
      m.violationf("%s: %p is a %s, not a %s[]", fn, static_cast<void*>(array),
                   m.classPathOf(o.get()).c_str(), kindName(k));
      return out;
    }
    out.resize(o->bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), o->bytes.data(), o->bytes.size());
    return out;
  });
}

}  // namespace

jbyteArray Vm::newByteArray(std::span<const jbyte> data) {
  return static_cast<jbyteArray>(newPrim(*impl_, Kind::Byte, data));
}
jbyteArray Vm::newByteArray(std::string_view bytes) {
  return newByteArray(
      std::span<const jbyte>(reinterpret_cast<const jbyte*>(bytes.data()), bytes.size()));
}
jintArray Vm::newIntArray(std::span<const jint> data) {
  return static_cast<jintArray>(newPrim(*impl_, Kind::Int, data));
}
jbooleanArray Vm::newBooleanArray(std::span<const jboolean> data) {
  return static_cast<jbooleanArray>(newPrim(*impl_, Kind::Boolean, data));
}
std::vector<jbyte> Vm::byteArrayValue(jobject a) {
  return primValue<jbyte>(*impl_, Kind::Byte, a, "byteArrayValue");
}
std::vector<jint> Vm::intArrayValue(jobject a) {
  return primValue<jint>(*impl_, Kind::Int, a, "intArrayValue");
}
std::vector<jboolean> Vm::booleanArrayValue(jobject a) {
  return primValue<jboolean>(*impl_, Kind::Boolean, a, "booleanArrayValue");
}

jobjectArray Vm::newObjectArray(const std::string& elementClassPath,
                                std::span<const jobject> items) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) -> jobjectArray {
    ClassInfo* e = m.classLocked(elementClassPath);
    if (!e) {
      m.violationf("newObjectArray: class %s is not declared", elementClassPath.c_str());
      return nullptr;
    }
    ObjPtr a = m.newObjArray(e, static_cast<jsize>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
      if (!m.resolve(ts, items[i], "newObjectArray", "item", true, a->elements[i])) return nullptr;
      if (a->elements[i] && !m.assignable(a->elements[i]->cls, e)) {
        m.violationf("newObjectArray: item %u is a %s, not a %s", static_cast<unsigned>(i),
                     m.classPathOf(a->elements[i].get()).c_str(), e->path.c_str());
        return nullptr;
      }
    }
    return static_cast<jobjectArray>(m.newLocal(ts, a));
  });
}

jobjectArray Vm::newStringArray(std::span<const std::wstring> items) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    ObjPtr a = m.newObjArray(m.classLocked("java/lang/String"), static_cast<jsize>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
      a->elements[i] = m.newStringObj(std::u16string(items[i].begin(), items[i].end()));
    return static_cast<jobjectArray>(m.newLocal(ts, a));
  });
}

std::vector<jobject> Vm::objectArrayValue(jobject a) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    std::vector<jobject> out;
    ObjPtr o;
    if (!m.resolve(ts, a, "objectArrayValue", "array", false, o)) return out;
    if (o->type != ObjType::ObjArray) {
      m.violationf("objectArrayValue: %p is a %s, not an object array", static_cast<void*>(a),
                   m.classPathOf(o.get()).c_str());
      return out;
    }
    for (const ObjPtr& e : o->elements) out.push_back(m.newLocal(ts, e));
    return out;
  });
}

std::vector<std::wstring> Vm::stringArrayValue(jobject a) {
  std::vector<std::wstring> out;
  for (jobject e : objectArrayValue(a)) {
    out.push_back(e ? wstringValue(e) : std::wstring());
    deleteLocal(e);
  }
  return out;
}

jsize Vm::arrayLength(jobject a) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) -> jsize {
    ObjPtr o;
    if (!m.resolve(ts, a, "arrayLength", "array", false, o)) return 0;
    if (o->type != ObjType::PrimArray && o->type != ObjType::ObjArray) {
      m.violationf("arrayLength: %p is a %s, not an array", static_cast<void*>(a),
                   m.classPathOf(o.get()).c_str());
      return 0;
    }
    return o->length();
  });
}

std::string Vm::classOf(jobject o) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    ObjPtr p;
    if (!m.resolve(ts, o, "classOf", "object", false, p)) return std::string();
    return m.classPathOf(p.get());
  });
}

bool Vm::isNull(jobject o) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    ObjPtr p;
    return !m.resolve(ts, o, "isNull", "object", true, p) || !p;
  });
}

std::vector<Value> Vm::constructorArguments(jobject o) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) {
    std::vector<Value> out;
    ObjPtr p;
    if (!m.resolve(ts, o, "constructorArguments", "object", false, p)) return out;
    for (const Slot& s : p->ctorArgs) {
      Value v{s.kind, s.v};
      if (s.kind == Kind::Object) v.v.l = m.newLocal(ts, s.obj);
      out.push_back(v);
    }
    return out;
  });
}

jobject Vm::newObject(const std::string& classPath, const std::string& constructorSignature,
                      std::span<const Value> args) {
  std::unique_lock lock(impl_->mu);
  Impl& m = *impl_;
  ThreadState* ts = m.currentThreadLocked();
  ClassInfo* c = m.classLocked(classPath);
  MethodId* ctor =
      c ? m.findMethodLocked(c, "<init>", constructorSignature, false, false) : nullptr;
  if (!ctor) {
    m.violationf("newObject: %s has no constructor %s", classPath.c_str(),
                 constructorSignature.c_str());
    return nullptr;
  }
  if (ctor->sig.params.size() != args.size()) {
    m.violationf("newObject: %s%s takes %u arguments, given %u", classPath.c_str(),
                 constructorSignature.c_str(), static_cast<unsigned>(ctor->sig.params.size()),
                 static_cast<unsigned>(args.size()));
    return nullptr;
  }
  std::vector<Slot> slots;
  for (size_t i = 0; i < args.size(); ++i) {
    Slot s{args[i].kind, args[i].v, nullptr};
    if (args[i].kind != ctor->sig.params[i].kind) {
      m.violationf("newObject: argument %u of %s%s is a %s, not a %s", static_cast<unsigned>(i),
                   classPath.c_str(), constructorSignature.c_str(), kindName(args[i].kind),
                   kindName(ctor->sig.params[i].kind));
      return nullptr;
    }
    if (s.kind == Kind::Object && !m.resolve(ts, args[i].v.l, "newObject", "argument", true, s.obj))
      return nullptr;
    slots.push_back(std::move(s));
  }
  ObjPtr o = m.constructUnlocked(lock, ts, c, ctor, std::move(slots));
  return m.newLocal(ts, o);
}

jobject Vm::reflectedMethod(const std::string& classPath, const std::string& name,
                            const std::string& signature) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) -> jobject {
    ClassInfo* c = m.classLocked(classPath);
    MethodId* id = nullptr;
    if (c) id = m.findMethodLocked(c, name, signature, false, true);
    if (c && !id) id = m.findMethodLocked(c, name, signature, true, true);
    if (!id) {
      m.violationf("reflectedMethod: %s has no method %s%s", classPath.c_str(), name.c_str(),
                   signature.c_str());
      return nullptr;
    }
    ObjPtr o = m.newObjectOf(m.classLocked("java/lang/reflect/Method"));
    o->type = ObjType::Method;
    o->method = id;
    return m.newLocal(ts, o);
  });
}

void Vm::deleteLocal(jobject o) {
  locked(*impl_, [&](Impl& m, ThreadState* ts) {
    m.deleteRef(ts, o, RefKind::Local, "deleteLocal");
    return 0;
  });
}

jobject Vm::newGlobal(jobject o) {
  return locked(*impl_, [&](Impl& m, ThreadState* ts) -> jobject {
    ObjPtr p;
    if (!m.resolve(ts, o, "newGlobal", "object", true, p)) return nullptr;
    return m.newGlobal(p, false, false);
  });
}

bool Vm::exceptionPending() {
  return locked(*impl_, [](Impl&, ThreadState* ts) { return ts->pending != nullptr; });
}

std::string Vm::pendingExceptionClass() {
  return locked(*impl_, [](Impl& m, ThreadState* ts) { return m.classPathOf(ts->pending.get()); });
}

std::string Vm::pendingExceptionMessage() {
  return locked(*impl_, [](Impl& m, ThreadState* ts) { return m.exceptionMessage(ts->pending); });
}

void Vm::clearException() {
  locked(*impl_, [](Impl&, ThreadState* ts) {
    ts->pending.reset();
    return 0;
  });
}

std::vector<std::string> Vm::violations() {
  std::lock_guard lock(impl_->mu);
  return impl_->violations;
}

void Vm::clearViolations() {
  std::lock_guard lock(impl_->mu);
  impl_->violations.clear();
}

}  // namespace jnihost
