// Calls in both directions: natives called as the JVM calls them (a local frame around the
// call, the checks on return, a generic stdcall thunk), and Java methods called by natives
// (bodies, constructors, natives bound by RegisterNatives).
#include "internal.h"

#include <cstring>
#include <stdexcept>

#ifdef _WIN64
// The generic Win64 caller: copies `count` 64-bit words onto a 16-byte aligned stack (at
// least four, the callee's shadow space), loads the first four into rcx, rdx, r8 and r9 and
// into xmm0 to xmm3 (a callee reads each from the register its type names), and calls `fn`.
// The caller removes the arguments. The result is rax, or xmm0 through the _fp alias.
asm(R"(
  .text
  .globl jnihost_call_win64
  .globl jnihost_call_win64_fp
jnihost_call_win64:
jnihost_call_win64_fp:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rsi
  pushq %rdi
  movq %rcx, %r10
  movq %rdx, %rsi
  movq %r8, %r11
  movq %r11, %rax
  cmpq $4, %rax
  jae 1f
  movq $4, %rax
1:
  shlq $3, %rax
  addq $15, %rax
  andq $-16, %rax
  subq %rax, %rsp
  movq %rsp, %rdi
  movq %r11, %rcx
  cld
  rep movsq
  movq 0(%rsp), %rcx
  movq 8(%rsp), %rdx
  movq 16(%rsp), %r8
  movq 24(%rsp), %r9
  movq %rcx, %xmm0
  movq %rdx, %xmm1
  movq %r8, %xmm2
  movq %r9, %xmm3
  call *%r10
  leaq -16(%rbp), %rsp
  popq %rdi
  popq %rsi
  popq %rbp
  ret
)");
extern "C" uint64_t jnihost_call_win64(void* fn, const uint64_t* words, uint64_t count);
extern "C" double jnihost_call_win64_fp(void* fn, const uint64_t* words, uint64_t count);
#else
// The generic stdcall caller: copies `count` 32-bit words onto a 16-byte aligned stack, calls
// `fn`, and stores in *popped how many bytes the callee removed (stdcall pops its arguments).
// The stack pointer is restored from the frame pointer, whatever the callee popped. The
// result is edx:eax, or st(0) through the _fp alias for float and double results.
asm(R"(
  .text
  .globl _jnihost_call_stdcall
  .globl _jnihost_call_stdcall_fp
_jnihost_call_stdcall:
_jnihost_call_stdcall_fp:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 16(%ebp), %ecx
  leal 0(,%ecx,4), %eax
  subl %eax, %esp
  andl $-16, %esp
  movl 12(%ebp), %esi
  movl %esp, %edi
  cld
  rep movsl
  movl %esp, %ebx
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 20(%ebp), %edi
  movl %ecx, (%edi)
  leal -12(%ebp), %esp
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
)");
extern "C" uint64_t jnihost_call_stdcall(void* fn, const uint32_t* words, uint32_t count,
                                         uint32_t* popped);
extern "C" double jnihost_call_stdcall_fp(void* fn, const uint32_t* words, uint32_t count,
                                          uint32_t* popped);
#endif

namespace jnihost {

using namespace detail;

namespace {

// A stack word of the calling convention: 32 bits on 32-bit Windows, 64 on 64-bit.
using Word = uintptr_t;
using Words = std::vector<Word>;

// One argument as the calling convention passes it: a 32-bit stack word per value (two for
// long and double) on 32-bit Windows, one 64-bit slot per value on 64-bit Windows.
void pushWords(Words& words, Kind k, const jvalue& v) {
  switch (k) {
    case Kind::Boolean:
      words.push_back(v.z);
      break;
    case Kind::Byte:
      words.push_back(static_cast<Word>(static_cast<intptr_t>(v.b)));
      break;
    case Kind::Char:
      words.push_back(v.c);
      break;
    case Kind::Short:
      words.push_back(static_cast<Word>(static_cast<intptr_t>(v.s)));
      break;
    case Kind::Int:
      words.push_back(static_cast<Word>(static_cast<intptr_t>(v.i)));
      break;
    case Kind::Float: {
      uint32_t w;
      std::memcpy(&w, &v.f, 4);
      words.push_back(w);
      break;
    }
    case Kind::Long:
    case Kind::Double: {
#ifdef _WIN64
      uint64_t w;
      std::memcpy(&w, &v.j, 8);
      words.push_back(w);
#else
      uint32_t w[2];  // low word first in memory, as the stack holds a 64-bit argument
      std::memcpy(w, &v.j, 8);
      words.push_back(w[0]);
      words.push_back(w[1]);
#endif
      break;
    }
    case Kind::Object:
      words.push_back(reinterpret_cast<Word>(v.l));
      break;
    case Kind::Void:
      break;
  }
}

// Calls fn with the words and returns the result as a value of kind `ret`; `popped` is the
// number of bytes the callee removed. On 64-bit Windows the caller removes them: there it is
// the bytes the words take, so that the stdcall count check holds by construction.
Value callWords(void* fn, const Words& words, Kind ret, uint32_t& popped) {
  Value r{ret};
#ifdef _WIN64
  popped = static_cast<uint32_t>(words.size() * sizeof(Word));
  if (ret == Kind::Float || ret == Kind::Double) {
    const double d = jnihost_call_win64_fp(fn, words.data(), words.size());
    if (ret == Kind::Float) {
      float f;  // the low half of xmm0, which the alias read whole as a double
      std::memcpy(&f, &d, sizeof f);
      r.v.f = f;
    } else {
      r.v.d = d;
    }
    return r;
  }
  const uint64_t x = jnihost_call_win64(fn, words.data(), words.size());
#else
  const auto n = static_cast<uint32_t>(words.size());
  if (ret == Kind::Float || ret == Kind::Double) {
    const double d = jnihost_call_stdcall_fp(fn, words.data(), n, &popped);
    if (ret == Kind::Float)
      r.v.f = static_cast<float>(d);
    else
      r.v.d = d;
    return r;
  }
  const uint64_t x = jnihost_call_stdcall(fn, words.data(), n, &popped);
#endif
  const auto lo = static_cast<uint32_t>(x);
  switch (ret) {
    case Kind::Boolean:
      r.v.z = static_cast<jboolean>(lo & 0xFF);
      break;
    case Kind::Byte:
      r.v.b = static_cast<jbyte>(lo & 0xFF);
      break;
    case Kind::Char:
      r.v.c = static_cast<jchar>(lo & 0xFFFF);
      break;
    case Kind::Short:
      r.v.s = static_cast<jshort>(lo & 0xFFFF);
      break;
    case Kind::Int:
      r.v.i = static_cast<jint>(lo);
      break;
    case Kind::Long:
      r.v.j = static_cast<jlong>(x);
      break;
    case Kind::Object:
      r.v.l = reinterpret_cast<jobject>(static_cast<uintptr_t>(x));  // eax, or all of rax
      break;
    default:
      break;
  }
  return r;
}

}  // namespace

// ---- natives called as the JVM calls them ---------------------------------------------------

void Vm::Impl::beginNativeLocked(ThreadState* ts) {
  pushFrame(ts, 16, FrameRole::NativeCall);
  ++ts->nativeDepth;
}

Vm::Impl::ObjPtr Vm::Impl::endNativeLocked(ThreadState* ts, jobject result, const char* what) {
  if (ts->nativeDepth == 0) {
    violation("endNativeCall without beginNativeCall");
    return nullptr;
  }
  size_t nativeFrame = ts->frames.size();
  while (nativeFrame > 0 && !ts->frames[nativeFrame - 1].native) --nativeFrame;
  if (nativeFrame < ts->frames.size()) {
    violationf("%s returned with %u local frame(s) still pushed", what,
               static_cast<unsigned>(ts->frames.size() - nativeFrame));
  }
  for (auto& [p, h] : held) {
    if (h.thread != ts || h.depth < ts->nativeDepth || h.reported) continue;
    static const char* const kWhat[] = {"array elements", "string chars", "string UTF chars"};
    violationf("%s returned while still holding %s (%p, %u bytes)", what,
               kWhat[static_cast<int>(h.type)], p, static_cast<unsigned>(h.size));
    h.reported = true;
  }
  if (testing) testing->nativeReturned();
  ObjPtr r;
  resolve(ts, result, what, "the result", true, r);
  if (nativeFrame == 0)
    violationf("%s: its local frame was popped by the native", what);
  else
    while (ts->frames.size() >= nativeFrame) popFrame(ts);
  --ts->nativeDepth;
  return r;
}

void Vm::beginNativeCall() {
  std::lock_guard lock(impl_->mu);
  impl_->beginNativeLocked(impl_->currentThreadLocked());
}

jobject Vm::endNativeCall(jobject result) {
  std::lock_guard lock(impl_->mu);
  ThreadState* ts = impl_->currentThreadLocked();
  ObjPtr r = impl_->endNativeLocked(ts, result, "the native");
  return impl_->newLocal(ts, r);
}

Value callBySignature(Vm& vm, void* fn, std::string_view signature, jobject receiver,
                      std::span<const Value> args) {
  Signature sig;
  if (!parseSignature(signature, sig))
    throw std::invalid_argument("malformed signature " + std::string(signature));
  if (sig.params.size() != args.size())
    throw std::invalid_argument(format("signature %.*s takes %u arguments, given %u",
                                       static_cast<int>(signature.size()), signature.data(),
                                       static_cast<unsigned>(sig.params.size()),
                                       static_cast<unsigned>(args.size())));
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].kind != sig.params[i].kind)
      throw std::invalid_argument(format("argument %u of %.*s is a %s, not a %s",
                                         static_cast<unsigned>(i),
                                         static_cast<int>(signature.size()), signature.data(),
                                         kindName(args[i].kind), kindName(sig.params[i].kind)));
  if (!fn) throw std::invalid_argument("null function address");
  Words words;
  words.push_back(reinterpret_cast<Word>(vm.env()));
  words.push_back(reinterpret_cast<Word>(receiver));
  for (const Value& a : args) pushWords(words, a.kind, a.v);
  vm.beginNativeCall();
  uint32_t popped = 0;
  Value r = callWords(fn, words, sig.ret.kind, popped);
  if (popped != words.size() * sizeof(Word)) {
    std::lock_guard lock(vm.impl().mu);
    vm.impl().violationf(
        "the native at %p popped %u bytes of arguments, its signature %.*s "
        "has %u",
        fn, popped, static_cast<int>(signature.size()), signature.data(),
        static_cast<unsigned>(words.size() * sizeof(Word)));
  }
  if (sig.ret.kind == Kind::Object)
    r.v.l = vm.endNativeCall(r.v.l);
  else
    vm.endNativeCall(nullptr);
  return r;
}

// ---- Java methods called by natives ---------------------------------------------------------

Vm::Impl::ObjPtr Vm::Impl::constructUnlocked(std::unique_lock<std::mutex>& lock, ThreadState* ts,
                                             ClassInfo* c, MethodId* ctor, std::vector<Slot> args) {
  ObjPtr o = newObjectOf(c);
  o->ctorArgs = args;
  if (!args.empty() && args[0].obj && args[0].obj->type == ObjType::String &&
      instanceOf(o.get(), "java/lang/Throwable"))
    o->message = args[0].obj;
  const MethodDecl& d = ctor->decl();
  if (d.body || d.isNative) {
    invokeUnlocked(lock, ts, ctor, o, c, std::move(args));
    if (ts->pending) return nullptr;
  }
  return o;
}

Vm::Impl::Slot Vm::Impl::invokeUnlocked(std::unique_lock<std::mutex>& lock, ThreadState* ts,
                                        MethodId* m, const ObjPtr& self, ClassInfo* cls,
                                        std::vector<Slot> args) {
  const MethodDecl& d = m->decl();  // declarations never change once made
  const Kind ret = m->sig.ret.kind;
  Slot result{ret};
  if (d.isNative) {
    auto bound = m->owner->bound.find(m->index);
    if (bound == m->owner->bound.end()) {
      throwLocked(ts, "java/lang/UnsatisfiedLinkError",
                  format("%s.%s%s", m->owner->path.c_str(), d.name.c_str(), d.signature.c_str()));
      return result;
    }
    void* fn = bound->second;
    beginNativeLocked(ts);
    Words words;
    words.push_back(reinterpret_cast<Word>(&ts->env));
    jvalue receiver{};
    receiver.l = newLocal(ts, self ? self : cls->object);
    pushWords(words, Kind::Object, receiver);
    for (const Slot& a : args) {
      jvalue v = a.v;
      if (a.kind == Kind::Object) v.l = newLocal(ts, a.obj);
      pushWords(words, a.kind, v);
    }
    lock.unlock();
    uint32_t popped = 0;
    Value r = callWords(fn, words, ret, popped);
    lock.lock();
    if (popped != words.size() * sizeof(Word))
      violationf("%s.%s popped %u bytes of arguments, its signature has %u", m->owner->path.c_str(),
                 d.name.c_str(), popped, static_cast<unsigned>(words.size() * sizeof(Word)));
    ObjPtr o = endNativeLocked(ts, ret == Kind::Object ? r.v.l : nullptr, d.name.c_str());
    if (ret == Kind::Object)
      result.obj = o;
    else
      result.v = r.v;
    return result;
  }
  if (!d.body) return result;

  // A Java method has its own frame: what the body makes stays out of the caller's.
  pushFrame(ts, 16, FrameRole::JavaBody);
  const size_t depth = ts->frames.size();
  jobject selfRef = self ? newLocal(ts, self) : nullptr;
  std::vector<Value> values;
  for (const Slot& a : args) {
    Value v{a.kind, a.v};
    if (a.kind == Kind::Object) v.v.l = newLocal(ts, a.obj);
    values.push_back(v);
  }
  JNIEnv* env = reinterpret_cast<JNIEnv*>(&ts->env);
  lock.unlock();
  Value r;
  try {
    r = d.body(env, selfRef, values);
  } catch (const std::exception& e) {
    lock.lock();
    violationf("the body of %s.%s threw a C++ exception: %s", m->owner->path.c_str(),
               d.name.c_str(), e.what());
    lock.unlock();
  }
  lock.lock();
  if (ts->frames.size() != depth) {
    violationf("the body of %s.%s left its local frames unbalanced", m->owner->path.c_str(),
               d.name.c_str());
    while (ts->frames.size() > depth) popFrame(ts);
  }
  if (r.kind != Kind::Void && r.kind != ret) {
    violationf("the body of %s.%s returned a %s, its signature says %s", m->owner->path.c_str(),
               d.name.c_str(), kindName(r.kind), kindName(ret));
  } else if (r.kind == Kind::Object) {
    resolve(ts, r.v.l, d.name.c_str(), "the result", true, result.obj);
  } else if (r.kind != Kind::Void) {
    result.v = r.v;
  }
  if (ts->frames.size() == depth) popFrame(ts);
  return result;
}

}  // namespace jnihost
