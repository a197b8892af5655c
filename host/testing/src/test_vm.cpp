// A TestVm: the testing part attached to a core machine, and what it lets a test ask and see.
#include "state.h"

#include <optional>

namespace jnihost {

using namespace detail;

namespace {

// The fault a JNI function's refusal stands for, by the function's family.
std::optional<Fault> faultOf(std::string_view fn) {
  if (fn == "FindClass") return Fault::FindClass;
  if (fn == "GetMethodID" || fn == "GetStaticMethodID") return Fault::GetMethodID;
  if (fn == "NewString" || fn == "NewStringUTF") return Fault::NewString;
  if (fn == "NewObjectArray") return Fault::NewObjectArray;
  if (fn.starts_with("NewObject")) return Fault::NewObject;
  if (fn.starts_with("New") && fn.ends_with("Array")) return Fault::NewPrimitiveArray;
  if (fn == "GetStringChars" || fn == "GetStringUTFChars") return Fault::GetStringChars;
  if (fn.ends_with("ArrayElements")) return Fault::GetArrayElements;
  return std::nullopt;
}

TestingState& stateOf(Vm::Impl& m) {
  return static_cast<TestingState&>(*m.testing);
}

}  // namespace

// ---- the seams --------------------------------------------------------------------------

TestingState::TestingState(Vm::Impl& m) : machine(m) {}

TestingState::~TestingState() {
  if (callHeld) CloseHandle(callHeld);
  if (heldCallReleased) CloseHandle(heldCallReleased);
  dropCopyRefusal(&refusedCopies, false);
}

void TestingState::entered(const char* fn) {
  ++callCounts[fn];
}

void TestingState::admitted() {
  // A refusal armed by GetStringLength is for the allocation before this call.
  dropCopyRefusal(&refusedCopies, true);
}

bool TestingState::faultLocked(Fault f, std::string_view key) {
  for (FaultRule& r : faults) {
    if (r.fault == f && r.remaining > 0 && (r.match.empty() || r.match == key)) {
      --r.remaining;
      return true;
    }
  }
  return false;
}

bool TestingState::refuses(const char* fn, std::string_view key) {
  if (faults.empty()) return false;
  const std::optional<Fault> f = faultOf(fn);
  return f && faultLocked(*f, key);
}

void TestingState::lengthTaken(std::u16string_view text, const void* caller) {
  if (faults.empty() || !faultLocked(Fault::StringCopy, utf16ToModifiedUtf8(text))) return;
  ++armedCopies;
  armCopyRefusal(caller, (text.size() + 1) * sizeof(jchar), &refusedCopies);
}

void TestingState::leaving(const char* fn, std::unique_lock<std::mutex>& lock) {
  if (heldFunction.empty() || heldFunction != fn) return;
  heldFunction.clear();  // the first call only
  SetEvent(callHeld);
  const HANDLE release = heldCallReleased;
  const DWORD limit = holdLimitMs;
  lock.unlock();
  const bool released = WaitForSingleObject(release, limit) == WAIT_OBJECT_0;
  lock.lock();
  if (!released) machine.violationf("%s: held for %lu ms and never released", fn, limit);
}

void TestingState::nativeReturned() {
  dropCopyRefusal(&refusedCopies, true);
}

void TestingState::registered(const std::string& classPath, const JNINativeMethod* methods, jint n,
                              jint result) {
  RegisterCall call;
  call.classPath = classPath;
  for (jint i = 0; i < n; ++i) {
    const JNINativeMethod& e = methods[i];
    call.names.emplace_back(e.name ? e.name : "");
    call.signatures.emplace_back(e.signature ? e.signature : "");
    call.methods.push_back(e);
  }
  call.result = result;
  registerCalls.push_back(std::move(call));
}

// ---- TestVm -----------------------------------------------------------------------------

TestVm::TestVm() {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  m.testing = std::make_unique<TestingState>(m);
  m.table = testingEnvTable();
  for (const auto& t : m.threads) t->env.functions = m.table;
  m.javaVm->functions = testingInvokeTable();
}

JavaVM* TestVm::javaVm() {
  return reinterpret_cast<JavaVM*>(impl().javaVm);
}

jstring TestVm::newStringUtf8(std::string_view text) {
  return newString(utf8ToUtf16(text));
}

void TestVm::deleteGlobal(jobject o) {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  m.deleteRef(m.currentThreadLocked(), o, RefKind::Global, "deleteGlobal");
}

void TestVm::throwNew(const std::string& classPath, const std::string& message) {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  if (!m.classLocked(classPath))
    m.violationf("throwNew: class %s is not declared", classPath.c_str());
  else
    m.throwLocked(m.currentThreadLocked(), classPath, message);
}

void TestVm::failNext(Fault fault, int count, const std::string& match) {
  std::lock_guard lock(impl().mu);
  stateOf(impl()).faults.push_back({fault, count, match});
}

void TestVm::clearFaults() {
  std::lock_guard lock(impl().mu);
  stateOf(impl()).faults.clear();
}

int TestVm::refusedCopies() {
  return stateOf(impl()).refusedCopies.load();
}

int TestVm::armedCopies() {
  return stateOf(impl()).armedCopies.load();
}

void TestVm::setMaxArrayBytes(size_t bytes) {
  std::lock_guard lock(impl().mu);
  impl().maxArrayBytes = bytes;
}

void TestVm::holdNextCall(const std::string& jniFunction, DWORD limitMs) {
  std::lock_guard lock(impl().mu);
  TestingState& s = stateOf(impl());
  if (!s.callHeld) s.callHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!s.heldCallReleased) s.heldCallReleased = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(s.callHeld);
  ResetEvent(s.heldCallReleased);
  s.heldFunction = jniFunction;
  s.holdLimitMs = limitMs;
}

bool TestVm::waitForHeldCall(DWORD ms) {
  HANDLE held = nullptr;
  {
    std::lock_guard lock(impl().mu);
    held = stateOf(impl()).callHeld;
  }
  return held && WaitForSingleObject(held, ms) == WAIT_OBJECT_0;
}

void TestVm::releaseHeldCall() {
  std::lock_guard lock(impl().mu);
  TestingState& s = stateOf(impl());
  s.heldFunction.clear();
  if (s.heldCallReleased) SetEvent(s.heldCallReleased);
}

std::vector<RegisterCall> TestVm::registerCalls() {
  std::lock_guard lock(impl().mu);
  std::vector<RegisterCall> out = stateOf(impl()).registerCalls;
  // The copies' strings moved: point the entries at them.
  for (RegisterCall& c : out)
    for (size_t i = 0; i < c.methods.size(); ++i) {
      c.methods[i].name = c.names[i].data();
      c.methods[i].signature = c.signatures[i].data();
    }
  return out;
}

void TestVm::clearRegisterCalls() {
  std::lock_guard lock(impl().mu);
  stateOf(impl()).registerCalls.clear();
}

void* TestVm::boundNative(const std::string& classPath, const std::string& name,
                          const std::string& signature) {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  ClassInfo* c = m.classLocked(classPath);
  if (!c) return nullptr;
  MethodId* method = m.findMethodLocked(c, name, signature, true, true);
  if (!method) method = m.findMethodLocked(c, name, signature, false, true);
  if (!method) return nullptr;
  auto it = method->owner->bound.find(method->index);
  return it == method->owner->bound.end() ? nullptr : it->second;
}

int TestVm::callCount(const std::string& jniFunction) {
  std::lock_guard lock(impl().mu);
  const auto& counts = stateOf(impl()).callCounts;
  auto it = counts.find(jniFunction);
  return it == counts.end() ? 0 : it->second;
}

size_t TestVm::localRefs() {
  Impl& m = impl();
  std::lock_guard lock(m.mu);
  return m.localCount(m.currentThreadLocked());
}

size_t TestVm::globalRefs() {
  std::lock_guard lock(impl().mu);
  size_t n = 0;
  for (const auto& [serial, e] : impl().refs)
    if (e.kind != RefKind::Local && e.viaEnv) ++n;
  return n;
}

size_t TestVm::heldElements() {
  std::lock_guard lock(impl().mu);
  return impl().held.size();
}

}  // namespace jnihost
