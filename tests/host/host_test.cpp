// The JNI host itself: what natives observe through the env, and the misuse it reports.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "jnihost/testing.h"

namespace {

using jnihost::Kind;
using jnihost::Value;
using ::testing::HasSubstr;

// Unlike the natives' fixture, these tests provoke violations on purpose: each is taken
// with expectViolation, and any other one fails the test.
class Host : public ::testing::Test {
 protected:
  // Runs after every test. Violations a test provokes must be claimed before this point, and each
  // copy taken with a Get...Chars or Get...Elements call must have been released, or the test
  // fails here even if its own checks passed.
  void TearDown() override {
    EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
    EXPECT_EQ(vm.heldElements(), 0u);
  }
  // Looks for `part` anywhere in a recorded message, then empties the whole list, not just the
  // matching entry. Call it right after the provoking step, or violations recorded earlier are
  // dropped along with the expected one.
  void expectViolation(const std::string& part) {
    const auto v = vm.violations();
    EXPECT_THAT(v, ::testing::Contains(HasSubstr(part)));
    vm.clearViolations();
  }
  JNIEnv* env() { return vm.env(); }

  jnihost::TestVm vm;
};

// Reads the function table as a plain array of pointers, from GetVersion to GetModule inclusive.
// Four reserved entries precede GetVersion, hence the + 4: a gap at GetVersion itself is reported
// as slot 4, its real index in the table.
TEST_F(Host, EveryFunctionSlotIsFilled) {
  const JNINativeInterface_* t = env()->functions;
  auto first = reinterpret_cast<void* const*>(&t->GetVersion);
  auto last = reinterpret_cast<void* const*>(&t->GetModule);
  for (auto p = first; p <= last; ++p) EXPECT_NE(*p, nullptr) << "slot " << (p - first + 4);
  const JNIInvokeInterface_* i = vm.javaVm()->functions;
  EXPECT_TRUE(i->DestroyJavaVM && i->AttachCurrentThread && i->DetachCurrentThread && i->GetEnv &&
              i->AttachCurrentThreadAsDaemon);
  JNIEnv* e = nullptr;
  // This thread is attached already, so GetEnv has to hand back the very env the fixture uses, not
  // a second one.
  ASSERT_EQ(vm.javaVm()->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_8), JNI_OK);
  EXPECT_EQ(e, env());
}

// A plain Vm is the core that velonar-call links: it serves the functions the library calls
// and refuses every other one as a violation, with the result of a failure, through a function
// of the slot's own signature (on 32-bit Windows each pops its own arguments, and a float
// comes back on the FPU stack).
TEST_F(Host, TheCoreRefusesTheFunctionsItDoesNotServe) {
  jnihost::Vm core;
  JNIEnv* e = core.env();
  jstring s = core.newString(u"abc");
  jclass string = core.findClass("java/lang/String");
  jvalue none[1] = {};
  EXPECT_EQ(e->GetStringLength(s), 3) << "served";
  EXPECT_EQ(e->GetStringUTFLength(s), 0) << "only a TestVm serves it";
  EXPECT_EQ(e->PushLocalFrame(4), JNI_ERR) << "a status fails";
  EXPECT_EQ(e->GetFloatField(s, nullptr), 0.0f);
  EXPECT_EQ(e->CallStaticDoubleMethodA(string, nullptr, none), 0.0);
  EXPECT_EQ(e->functions->CallStaticLongMethod(e, string, nullptr, 1, 2.0, jlong{3}), 0);
  EXPECT_EQ(e->GetStringLength(s), 3) << "the caller's stack is whole";
  JavaVM* jvm = nullptr;
  ASSERT_EQ(e->GetJavaVM(&jvm), JNI_OK);
  void* other = nullptr;
  EXPECT_EQ(jvm->GetEnv(&other, JNI_VERSION_1_8), JNI_ERR);
  EXPECT_THAT(core.violations(),
              ::testing::ElementsAre(HasSubstr("GetStringUTFLength: not a JNI function the host "
                                               "serves"),
                                     HasSubstr("PushLocalFrame: not a JNI function"),
                                     HasSubstr("GetFloatField: not a JNI function"),
                                     HasSubstr("CallStaticDoubleMethodA: not a JNI function"),
                                     HasSubstr("CallStaticLongMethod: not a JNI function"),
                                     HasSubstr("GetEnv: not a JavaVM function")));
  EXPECT_THAT(vm.violations(), ::testing::IsEmpty()) << "the TestVm serves them";
  EXPECT_EQ(env()->GetStringUTFLength(vm.newString(u"abc")), 3);
}

// The functions only tests call are the test program's own: velonar-call's core refuses them,
// so a native of another module (velonar.dll) that calls one is reported, and still served.
TEST_F(Host, AFunctionOnlyTestsCallIsReportedFromAnotherModule) {
  const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> foreign(
      LoadLibraryW(L"host_foreign.dll"), &FreeLibrary);
  ASSERT_NE(foreign, nullptr) << GetLastError();
  using Native = jint(JNICALL*)(JNIEnv*, jclass, jstring);
  auto utfLength = reinterpret_cast<Native>(GetProcAddress(foreign.get(), "foreignUtfLength"));
  auto length = reinterpret_cast<Native>(GetProcAddress(foreign.get(), "foreignLength"));
  ASSERT_TRUE(utfLength && length);
  jclass cls = vm.findClass("java/lang/String");
  EXPECT_EQ(vm.call(length, cls, vm.newString(u"abcd")), 4);
  EXPECT_THAT(vm.violations(), ::testing::IsEmpty()) << "a function of the core";
  EXPECT_EQ(vm.call(utfLength, cls, vm.newString(u"abcd")), 4);
  expectViolation("GetStringUTFLength: called from");
  EXPECT_EQ(env()->GetStringUTFLength(vm.newString(u"abcd")), 4) << "from the test program";
}

TEST_F(Host, StringsRoundTripSurrogatesAndNul) {
  // U+0000, a surrogate pair (U+1F600), a lone low surrogate and a two-byte character.
  const std::u16string text(u"a\0\xD83D\xDE00\xDC00\u00E9", 6);
  // The same text in modified UTF-8, where each surrogate is encoded by itself in three bytes: 1 +
  // 2 + 3 + 3 + 3 + 2 = 14 bytes for the six UTF-16 units. Standard UTF-8 would use four bytes for
  // the pair and one for U+0000.
  const std::string modified("a\xC0\x80\xED\xA0\xBD\xED\xB8\x80\xED\xB0\x80\xC3\xA9");
  jstring s = env()->NewString(reinterpret_cast<const jchar*>(text.data()), 6);
  ASSERT_EQ(env()->GetStringLength(s), 6);

  jboolean isCopy = JNI_FALSE;
  const jchar* chars = env()->GetStringChars(s, &isCopy);
  EXPECT_EQ(isCopy, JNI_TRUE);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), 6), text);
  env()->ReleaseStringChars(s, chars);

  EXPECT_EQ(env()->GetStringUTFLength(s), static_cast<jsize>(modified.size()));
  const char* utf = env()->GetStringUTFChars(s, nullptr);
  EXPECT_EQ(std::string(utf), modified);  // no NUL inside: U+0000 is C0 80
  jstring back = env()->NewStringUTF(utf);
  env()->ReleaseStringUTFChars(s, utf);
  EXPECT_EQ(vm.stringValue(back), text);

  // Start and length count UTF-16 units, not bytes: units 2 and 3 are the surrogate pair, which
  // gives six bytes. The buffer starts zeroed, so the text read from it ends after them.
  char region[16] = {};
  env()->GetStringUTFRegion(s, 2, 2, region);
  EXPECT_EQ(std::string(region), "\xED\xA0\xBD\xED\xB8\x80");
  // Unlike NewStringUTF, this pair of helpers speaks standard UTF-8: the same character goes in
  // and comes out as four bytes instead of six.
  EXPECT_EQ(vm.utf8Value(vm.newStringUtf8("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
}

// One release mode with its two independent effects: whether the native's changes reach the Java
// array, and whether the buffer stays handed out afterwards.
struct ReleaseCase {
  const char* name;
  jint mode;
  bool copiedBack;
  bool stillHeld;
};

class ReleaseModes : public Host, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseModes, DecideCopyBackAndFree) {
  const ReleaseCase& c = GetParam();
  const jint initial[] = {1, 2, 3};
  jintArray a = vm.newIntArray(initial);
  jboolean isCopy = JNI_FALSE;
  jint* p = env()->GetIntArrayElements(a, &isCopy);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(isCopy, JNI_TRUE);
  // The array keeps its 2 until a release copies the buffer back, so this single element tells the
  // modes apart: 20 after 0 or JNI_COMMIT, 2 after JNI_ABORT.
  p[1] = 20;
  EXPECT_EQ(vm.intArrayValue(a)[1], 2) << "the elements are a copy";
  env()->ReleaseIntArrayElements(a, p, c.mode);
  EXPECT_EQ(vm.intArrayValue(a)[1], c.copiedBack ? 20 : 2);
  EXPECT_EQ(vm.heldElements(), c.stillHeld ? 1u : 0u);
  if (c.stillHeld) {
    // JNI_COMMIT copies but does not free, so the pointer is still valid and needs a second,
    // freeing release. Without it TearDown would find one buffer held.
    env()->ReleaseIntArrayElements(a, p, JNI_ABORT);
  } else {
    env()->ReleaseIntArrayElements(a, p, 0);  // freed already
    expectViolation("was not handed out");
  }
}

INSTANTIATE_TEST_SUITE_P(Host, ReleaseModes,
                         ::testing::Values(ReleaseCase{"Zero", 0, true, false},
                                           ReleaseCase{"Commit", JNI_COMMIT, true, true},
                                           ReleaseCase{"Abort", JNI_ABORT, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Natives that misbehave, called the way the JVM calls them.
const jchar* keptChars = nullptr;
// Returns without releasing the characters. The pointer goes into a global so that the test can
// release them once the violation has been recorded.
jint JNICALL keepsChars(JNIEnv* env, jclass, jstring s) {
  keptChars = env->GetStringChars(s, nullptr);
  return keptChars ? 1 : 0;
}
// PushLocalFrame returns 0 on success, and so does this native; the matching PopLocalFrame is left
// out on purpose.
jint JNICALL leavesAFramePushed(JNIEnv* env, jclass) {
  return env->PushLocalFrame(4);
}
// Makes `count` strings and keeps every reference.
jint JNICALL keepsLocals(JNIEnv* env, jclass, jint count) {
  for (jint i = 0; i < count; ++i) env->NewStringUTF("kept");
  return count;
}
// A frame the native pushes has the room it asked for, and 16 at least.
jint JNICALL overfillsItsFrame(JNIEnv* env, jclass cls) {
  env->PushLocalFrame(20);
  // A direct C++ call, not one through the host, so the strings land in the frame just pushed. The
  // 21st is one more than it has room for; the pop then drops them all, leaving no frame behind to
  // be reported as well.
  keepsLocals(env, cls, 21);
  env->PopLocalFrame(nullptr);
  return 0;
}
// EnsureLocalCapacity raises the limit of the native's current frame, so 40 live references pass
// where the default room of 16 would not do.
jint JNICALL reservesThenKeeps(JNIEnv* env, jclass cls) {
  if (env->EnsureLocalCapacity(40) != JNI_OK) return -1;
  return keepsLocals(env, cls, 40);
}
jint JNICALL deletesAsItGoes(JNIEnv* env, jclass) {
  // The limit is on references alive at the same time, not on how many are made: a thousand
  // strings never take more than one place here.
  for (int i = 0; i < 1000; ++i) env->DeleteLocalRef(env->NewStringUTF("one at a time"));
  return 0;
}

struct MisuseCase {
  const char* name;
  std::function<void(jnihost::TestVm&)> misuse;
  const char* violation;
};

class Misuse : public Host, public ::testing::WithParamInterface<MisuseCase> {};

// The violation is checked first, then any exception is cleared, because some cases, such as
// IndexOutOfBounds, raise a Java exception besides recording the misuse.
TEST_P(Misuse, IsRecorded) {
  GetParam().misuse(vm);
  expectViolation(GetParam().violation);
  vm.clearException();
}

const MisuseCase kMisuses[] = {
    {"CharsHeldAtNativeReturn",
     [](jnihost::TestVm& vm) {
       jstring s = vm.newString(u"held");
       EXPECT_EQ(vm.call(keepsChars, vm.findClass("java/lang/String"), s), 1);
       // Reporting the misuse does not free the copy: it is still counted, and `keptChars` still
       // points to it for the release below.
       EXPECT_EQ(vm.heldElements(), 1u);
       vm.env()->ReleaseStringChars(s, keptChars);  // late, but it frees the copy
     },
     "returned while still holding string chars"},
    {"FramePushedAtNativeReturn",
     [](jnihost::TestVm& vm) { vm.call(leavesAFramePushed, vm.findClass("java/lang/String")); },
     "local frame(s) still pushed"},
    {"CallWithExceptionPending",
     [](jnihost::TestVm& vm) {
       // Raises the exception from the test itself, so that FindClass is the first JNI function
       // called while it is pending. FindClass is not among the few that JNI allows in that state.
       vm.throwNew("java/lang/IllegalStateException", "pending");
       vm.env()->FindClass("java/lang/String");
     },
     "FindClass called with an exception pending"},
    {"StaleLocalAfterFramePop",
     [](jnihost::TestVm& vm) {
       JNIEnv* env = vm.env();
       env->PushLocalFrame(4);
       jstring s = env->NewStringUTF("gone");
       // Popping with a null result carries no reference to the outer frame, so `s` dies here. Its
       // later use must be reported and give 0, not reach freed memory.
       env->PopLocalFrame(nullptr);
       EXPECT_EQ(env->GetStringLength(s), 0);
     },
     "is not a live reference"},
    {"ReferenceWithBitsChangedBeyondItsSerial",
     [](jnihost::TestVm& vm) {
       // On 64-bit Windows a high bit, which no serial reaches; on 32-bit Windows the serials
       // fill the upper half, and a value between two references is none.
       const uintptr_t changed = sizeof(void*) == 8 ? uintptr_t{1} << (sizeof(void*) * 5) : 2;
       // The XOR flips one bit of a reference that is live: bit 40 on 64-bit Windows (8 * 5), bit
       // 1 on 32-bit Windows. The string exists, so only the altered value can make the lookup
       // fail.
       auto s =
           reinterpret_cast<jstring>(reinterpret_cast<uintptr_t>(vm.newString(u"x")) ^ changed);
       EXPECT_EQ(vm.env()->GetStringLength(s), 0);
     },
     "is not a live reference"},
    {"EnvOfAnotherThread",
     [](jnihost::TestVm& vm) {
       // Fetched before the thread starts, so the thread uses an env that belongs to its creator.
       // Calling vm.env() inside the lambda would test something else.
       JNIEnv* env = vm.env();
       jint version = 0;
       std::thread([&] { version = env->GetVersion(); }).join();
       EXPECT_EQ(version, 0);
     },
     "used on thread"},
    {"LocalOfAnotherThread",
     [](jnihost::TestVm& vm) {
       jstring s = vm.newString(u"mine");
       jsize length = -1;
       // Here the thread asks for its own env, which is valid for it. Only the reference `s`, made
       // on the thread that started it, is out of place.
       std::thread([&] { length = vm.env()->GetStringLength(s); }).join();
       EXPECT_EQ(length, 0);
     },
     "local reference of another thread"},
    {"WrongKind",
     [](jnihost::TestVm& vm) {
       // The JNI reference types are all pointers, so the cast compiles and only the host can
       // notice at run time that the object is a string.
       EXPECT_EQ(vm.env()->GetArrayLength(reinterpret_cast<jarray>(vm.newString(u"x"))), 0);
     },
     "is a java/lang/String, not an array"},
    {"OverrunOfElements",
     [](jnihost::TestVm& vm) {
       JNIEnv* env = vm.env();
       jbyteArray a = vm.newByteArray(std::string_view("abc"));
       jbyte* p = env->GetByteArrayElements(a, nullptr);
       // The copy has elements 0 to 2, so index 3 is the first byte past it. The overrun is
       // reported at release, even with JNI_ABORT, which copies nothing back, and the buffer is
       // freed all the same.
       p[3] = 1;
       env->ReleaseByteArrayElements(a, p, JNI_ABORT);
       EXPECT_EQ(vm.heldElements(), 0u);
     },
     "wrote past the end"},
    {"ReleaseOfAForeignPointer",
     [](jnihost::TestVm& vm) {
       // A pointer to the test's own stack, which the host must recognise as not its own before it
       // copies from it or frees it.
       jbyte mine[3] = {};
       vm.env()->ReleaseByteArrayElements(vm.newByteArray(std::string_view("abc")), mine, 0);
     },
     "was not handed out"},
    {"IndexOutOfBounds",
     [](jnihost::TestVm& vm) {
       JNIEnv* env = vm.env();
       jint buf[4];
       // Start 1 with length 3 ends at index 4, past the array's 3 elements, while `buf` has room
       // for all that is asked. The call both throws, as Java would, and is recorded as misuse.
       env->GetIntArrayRegion(vm.newIntArray(std::vector<jint>{1, 2, 3}), 1, 3, buf);
       EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/ArrayIndexOutOfBoundsException");
     },
     "out of the array's 3 elements"},
    {"MoreThanSixteenLiveLocals",
     [](jnihost::TestVm& vm) { vm.call(keepsLocals, vm.findClass("java/lang/String"), 17); },
     "more than 16 live local references"},
    {"MoreThanAPushedFrameHolds",
     [](jnihost::TestVm& vm) { vm.call(overfillsItsFrame, vm.findClass("java/lang/String")); },
     "more than 20 live local references"},
    {"DeleteLocalTwice",
     [](jnihost::TestVm& vm) {
       jstring s = vm.newString(u"x");
       vm.env()->DeleteLocalRef(s);
       vm.env()->DeleteLocalRef(s);
     },
     "deleted twice"},
};

// The case name becomes part of the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Host, Misuse, ::testing::ValuesIn(kMisuses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Host, LocalReferencesWithinWhatANativeReserved) {
  jclass cls = vm.findClass("java/lang/String");
  // The last count that is allowed; the Misuse table has 17 as the first that is not. The
  // references must not add up from call to call, or the natives called next would start with a
  // full frame.
  EXPECT_EQ(vm.call(keepsLocals, cls, 16), 16);  // the 16 every native may hold
  EXPECT_EQ(vm.call(reservesThenKeeps, cls), 40);
  vm.call(deletesAsItGoes, cls);
  // The test's own frame is not a native's: it may hold any number.
  for (int i = 0; i < 100; ++i) vm.newString(u"the caller's");
  EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
}

TEST_F(Host, ReferencesHaveTheirKind) {
  JNIEnv* e = env();
  jstring local = e->NewStringUTF("x");
  jobject global = e->NewGlobalRef(local);
  jweak weak = e->NewWeakGlobalRef(local);
  EXPECT_EQ(e->GetObjectRefType(local), JNILocalRefType);
  EXPECT_EQ(e->GetObjectRefType(global), JNIGlobalRefType);
  EXPECT_EQ(e->GetObjectRefType(weak), JNIWeakGlobalRefType);
  // The count covers weak global references as well as strong ones, so both must be deleted to
  // bring it back to 0.
  EXPECT_EQ(vm.globalRefs(), 2u);
  EXPECT_TRUE(e->IsSameObject(local, weak));
  e->DeleteGlobalRef(global);
  // The local goes last: until now it kept the string alive, which is why the weak reference could
  // still be compared with it above.
  e->DeleteLocalRef(local);
  // Nothing holds the string any more: the weak reference now reads as null.
  EXPECT_TRUE(e->IsSameObject(weak, nullptr));
  // Asking for the type of a deleted reference is allowed and records no violation, unlike using
  // it; TearDown would fail otherwise.
  EXPECT_EQ(e->GetObjectRefType(local), JNIInvalidRefType);
  e->DeleteWeakGlobalRef(weak);
  EXPECT_EQ(vm.globalRefs(), 0u);
}

TEST_F(Host, FindClassOfAnUndeclaredClassThrowsNoClassDefFoundError) {
  EXPECT_EQ(env()->FindClass("com/example/Missing"), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoClassDefFoundError");
  EXPECT_EQ(vm.pendingExceptionMessage(), "com/example/Missing");
  // Needed before the next lookup, as FindClass with an exception pending is itself a violation.
  vm.clearException();

  // Arms a single failure, and only for this class name. The Integer lookup in between neither
  // fails nor uses it up; the first String lookup does, and the second succeeds again.
  vm.failNext(jnihost::Fault::FindClass, 1, "java/lang/String");
  EXPECT_EQ(env()->FindClass("java/lang/Integer") == nullptr, false) << "other classes unaffected";
  EXPECT_EQ(env()->FindClass("java/lang/String"), nullptr);
  EXPECT_TRUE(vm.exceptionPending());
  vm.clearException();
  EXPECT_NE(env()->FindClass("java/lang/String"), nullptr) << "only the next one fails";
}

// A native's copy of a string into memory of its own, as the library makes it: the length,
// then an allocation of the units and a terminator, then the units. -1 when memory is short.
jint JNICALL copyToTheHeap(JNIEnv* env, jclass, jstring s) {
  const jsize n = env->GetStringLength(s);
  auto* copy = static_cast<jchar*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(jchar)));
  if (!copy) return -1;
  env->GetStringRegion(s, 0, n, copy);
  std::free(copy);
  return n;
}

// The same copy held on the stack, then an allocation of that size after it.
jint JNICALL copyInPlace(JNIEnv* env, jclass, jstring s) {
  const jsize n = env->GetStringLength(s);
  jchar units[16];
  env->GetStringRegion(s, 0, n, units);
  auto* later = static_cast<jchar*>(std::malloc((static_cast<size_t>(n) + 1) * sizeof(jchar)));
  if (!later) return -1;
  env->GetStringRegion(s, 0, n, later);
  std::free(later);
  return n;
}

TEST_F(Host, AStringCopyIsRefusedByTheNativesOwnMemory) {
  jclass c = vm.defineClass("velonar/Copies");
  jstring abc = vm.newString(u"abc");
  vm.failNext(jnihost::Fault::StringCopy, 1, "abc");
  EXPECT_EQ(vm.call(copyToTheHeap, c, vm.newString(u"xyz")), 3) << "another string";
  EXPECT_EQ(vm.call(copyToTheHeap, c, abc), -1);
  EXPECT_EQ(vm.refusedCopies(), 1);
  EXPECT_FALSE(vm.exceptionPending()) << "the virtual machine raised nothing";
  EXPECT_EQ(vm.call(copyToTheHeap, c, abc), 3) << "only the next one";
  // The allocation before the native's next JNI call: none is made here.
  vm.failNext(jnihost::Fault::StringCopy, 1, "abc");
  EXPECT_EQ(vm.call(copyInPlace, c, abc), 3);
  EXPECT_EQ(vm.refusedCopies(), 1);
}

jint JNICALL nativeA(JNIEnv*, jclass) {
  return 7;
}

struct RegisterCase {
  const char* name;
  std::vector<JNINativeMethod> methods;
  jint result;
};

class RegisterNatives : public Host, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RegisterNatives, ValidatesAgainstTheDeclaration) {
  // The two flags after the signature say static and native. So `a` may be bound, while `plain`
  // exists with the right signature but must be refused because it is not native.
  jclass cls = vm.defineClass(
      "test/Natives", {{"a", "()I", true, true, nullptr}, {"plain", "()I", true, false, nullptr}});
  const RegisterCase& c = GetParam();
  EXPECT_EQ(env()->RegisterNatives(cls, c.methods.data(), static_cast<jint>(c.methods.size())),
            c.result);
  // Asks for `a` in every case, including those that register something else, so it shows both a
  // successful binding and the absence of a partial one.
  void* bound = vm.boundNative("test/Natives", "a", "()I");
  if (c.result == JNI_OK) {
    EXPECT_EQ(bound, reinterpret_cast<void*>(nativeA));
    EXPECT_FALSE(vm.exceptionPending());
    // Bound natives are reachable through CallStatic*Method as well.
    jmethodID a = env()->GetStaticMethodID(cls, "a", "()I");
    EXPECT_EQ(env()->CallStaticIntMethod(cls, a), 7);
  } else {
    // GoodThenUndeclared is the case that matters here: `a` is valid and comes first, yet the
    // undeclared `b` after it must leave `a` unbound too.
    EXPECT_EQ(bound, nullptr) << "a failed call binds nothing";
    EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NoSuchMethodError");
    vm.clearException();
  }
  // Failed calls are logged as well, with their result and every method they were given, not just
  // the ones found valid.
  const auto calls = vm.registerCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].classPath, "test/Natives");
  EXPECT_EQ(calls[0].result, c.result);
  ASSERT_EQ(calls[0].names.size(), c.methods.size());
  EXPECT_STREQ(calls[0].methods.back().name, c.methods.back().name);
}

// The const_casts below are there because JNINativeMethod declares its name and signature as
// non-const char pointers; the literals are only read.
void* const kA = reinterpret_cast<void*>(nativeA);
INSTANTIATE_TEST_SUITE_P(
    Host, RegisterNatives,
    ::testing::Values(
        RegisterCase{"Declared", {{const_cast<char*>("a"), const_cast<char*>("()I"), kA}}, JNI_OK},
        RegisterCase{
            "WrongSignature", {{const_cast<char*>("a"), const_cast<char*>("()J"), kA}}, JNI_ERR},
        RegisterCase{
            "NotNative", {{const_cast<char*>("plain"), const_cast<char*>("()I"), kA}}, JNI_ERR},
        RegisterCase{"GoodThenUndeclared",
                     {{const_cast<char*>("a"), const_cast<char*>("()I"), kA},
                      {const_cast<char*>("b"), const_cast<char*>("()I"), kA}},
                     JNI_ERR}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Host, ObjectsRememberTheirConstructorArguments) {
  // Has to come before the lookup, since FindClass throws NoClassDefFoundError for a class that
  // has not been declared.
  jnihost::declarePlatformClasses(vm);
  const std::string path = VELONAR_PACKAGE_PATH "ObjectPicker$Result";
  jclass cls = env()->FindClass(path.c_str());
  jmethodID ctor =
      env()->GetMethodID(cls, "<init>",
                         "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                         "Ljava/lang/String;)V");
  ASSERT_NE(ctor, nullptr);
  // The third argument is null so that the check below can tell a null kept in its place from one
  // dropped: the count stays five and "o" stays at index 4.
  jobject r = env()->NewObject(cls, ctor, env()->NewStringUTF("n"), env()->NewStringUTF("c"),
                               nullptr, env()->NewStringUTF("u"), env()->NewStringUTF("o"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(vm.classOf(r), path);
  const auto args = vm.constructorArguments(r);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(vm.utf8Value(args[0].v.l), "n");
  EXPECT_TRUE(vm.isNull(args[2].v.l));
  EXPECT_EQ(vm.utf8Value(args[4].v.l), "o");

  // Arguments are checked against the constructor's signature.
  EXPECT_EQ(env()->NewObject(cls, ctor, vm.newIntArray(std::vector<jint>{1}), nullptr, nullptr,
                             nullptr, nullptr),
            nullptr);
  // An int array stands where the signature has a String, so no object is made. Null passes for
  // any reference type, as the first object showed, which leaves argument 0 as the one at fault.
  expectViolation("argument 0 of <init>");
}

TEST_F(Host, ReflectedMethodsCallBodiesThatMayThrow) {
  vm.defineClass("test/Window",
                 {{"<init>", "()V"},
                  {"handle", "()J", false, false,
                   [](JNIEnv* e, jobject, std::span<const Value>) {
                     e->ThrowNew(e->FindClass("java/lang/IllegalStateException"), "no window");
                     return Value::longValue(0);
                   }},
                  {"sum", "(ZBIJ)J", false, false, [](JNIEnv*, jobject, std::span<const Value> a) {
                     return Value::longValue(a[0].v.z + a[1].v.b + a[2].v.i + a[3].v.j);
                   }}});
  jobject window = vm.newObject("test/Window", "()V", {});
  jmethodID handle = env()->FromReflectedMethod(vm.reflectedMethod("test/Window", "handle", "()J"));
  ASSERT_NE(handle, nullptr);
  // The body's exception stays pending after the call instead of leaving it as a C++ exception,
  // and the long it returned still comes back.
  EXPECT_EQ(env()->CallLongMethod(window, handle), 0);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/IllegalStateException");
  EXPECT_EQ(vm.pendingExceptionMessage(), "no window");
  vm.clearException();

  // Variadic arguments arrive promoted (jboolean and jbyte as int); the A form takes jvalues.
  jmethodID sum = env()->FromReflectedMethod(vm.reflectedMethod("test/Window", "sum", "(ZBIJ)J"));
  // Needs 33 bits, so a long cut to 32 bits on the way in or out would change the sum: 1 - 2 + 40
  // + big = big + 39.
  const jlong big = 0x100000000LL;
  EXPECT_EQ(env()->CallLongMethod(window, sum, JNI_TRUE, static_cast<jbyte>(-2), 40, big),
            big + 39);
  jvalue args[4];
  args[0].z = JNI_TRUE;
  args[1].b = -2;
  args[2].i = 40;
  args[3].j = big;
  EXPECT_EQ(env()->CallLongMethodA(window, sum, args), big + 39);
  // The method returns a long, so calling it through CallIntMethod is the misuse. The last
  // argument is 0LL, not 0, because a variadic J is read as 64 bits.
  EXPECT_EQ(env()->CallIntMethod(window, sum, 0, 0, 0, 0LL), 0);
  expectViolation("returns long");
}

// Gives each argument its own weight, so one that is shifted, swapped or cut changes the result.
// With b = -3, c = true and a string of four characters it adds -30 + 1 + 400 to a * 1000.
jlong JNICALL mixed(JNIEnv* env, jclass, jlong a, jint b, jboolean c, jstring d) {
  return a * 1000 + b * 10 + c + env->GetStringLength(d) * 100;
}
jint JNICALL twoInts(JNIEnv*, jclass, jint a, jint b) {
  return a - b;
}

TEST_F(Host, CallBySignaturePushesWordsAndRestoresTheStack) {
  jclass cls = vm.findClass("java/lang/Object");
  const Value args[] = {Value::longValue(0x123456789LL), Value::integer(-3), Value::boolean(true),
                        Value::object(vm.newString(u"four"))};
  const Value r = jnihost::callBySignature(vm, reinterpret_cast<void*>(mixed),
                                           "(JIZLjava/lang/String;)J", cls, args);
  EXPECT_EQ(r.kind, Kind::Long);
  EXPECT_EQ(r.v.j, 0x123456789LL * 1000 - 30 + 1 + 400);

  // The signature now starts with an int while the first value is still a long. That mismatch is
  // an error in the test's own call, so it is thrown as a C++ exception and not recorded as a
  // violation.
  EXPECT_THROW(jnihost::callBySignature(vm, reinterpret_cast<void*>(mixed),
                                        "(IIZLjava/lang/String;)J", cls, args),
               std::invalid_argument);

  // A callee that takes fewer arguments than the signature says.
  const Value three[] = {Value::integer(9), Value::integer(4), Value::integer(1)};
  // The result is 9 - 4 = 5, the third int being ignored. On 32-bit Windows the signature stands
  // for five words (env, class and three ints), 20 bytes, but the callee removes only four, 16
  // bytes.
  EXPECT_EQ(
      jnihost::callBySignature(vm, reinterpret_cast<void*>(twoInts), "(III)I", cls, three).v.i, 5);
#ifdef _WIN64
  // One calling convention, in which the caller removes the arguments: nothing to check.
  EXPECT_THAT(vm.violations(), ::testing::IsEmpty());
#else
  // stdcall: it pops fewer bytes than the signature says; the stack is still restored.
  expectViolation("popped 16 bytes of arguments, its signature (III)I has 20");
#endif
}

TEST_F(Host, ArraysLargerThanTheLimitThrowOutOfMemoryError) {
  vm.setMaxArrayBytes(1024);
  jbyteArray fits = env()->NewByteArray(1024);
  EXPECT_NE(fits, nullptr);
  // The limit is in bytes, not elements: 257 ints take 1028 bytes, just over 1024, while the byte
  // array above fills it exactly and is still allowed.
  EXPECT_EQ(env()->NewIntArray(257), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/OutOfMemoryError");
  vm.clearException();
  EXPECT_EQ(env()->NewByteArray(-1), nullptr);
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/NegativeArraySizeException");
  vm.clearException();
}

TEST_F(Host, StdoutCaptureTakesPrintfAndTheHandle) {
  jnihost::StdoutCapture outer;
  std::printf("a%d\n", 1);
  std::string inner;
  {
    jnihost::StdoutCapture nested;
    std::printf("b\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "raw", 3, &written, nullptr);
    // Ends the inner capture and returns its text, after which output goes to the outer one again.
    // "raw" bypasses the C library, so finding it behind "b" shows that printf's text was not held
    // back in a buffer.
    inner = nested.finish();
  }
  std::printf("c\n");
  EXPECT_EQ(inner, "b\nraw");
  EXPECT_EQ(outer.finish(), "a1\nc\n");
}

jstring JNICALL echo(JNIEnv* env, jclass, jstring s) {
  const jchar* p = env->GetStringChars(s, nullptr);
  // The characters are not sure to end in a NUL, so the length comes from the string. The copy is
  // made before the release, which frees `p`.
  jstring r = env->NewString(p, env->GetStringLength(s));
  env->ReleaseStringChars(s, p);
  return r;
}

TEST_F(Host, ThreadsCallNativesAtOnce) {
  jclass cls = vm.findClass("java/lang/Object");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // A different text for each thread, "thread0" to "thread7", so a string that reaches the
      // wrong thread is noticed. Mismatches are only counted there and checked once after the
      // joins.
      const std::u16string text = u"thread" + std::u16string(1, static_cast<char16_t>(u'0' + t));
      for (int i = 0; i < 200; ++i) {
        jstring r = vm.call(echo, cls, vm.newString(text));
        if (vm.stringValue(r) != text) ++wrong;
      }
      // Each thread was attached by using the host, so it detaches itself before it ends. Until
      // then its frame collects two strings per round, about 400 in all, which is allowed outside
      // a native.
      vm.javaVm()->DetachCurrentThread();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A held call waits with its result made while other threads' calls go on; only the first
// call is held, and one that is never released ends after its limit, as a violation.
TEST_F(Host, AHeldCallWaitsUntilReleasedAndOnlyTheFirst) {
  jobject object = vm.newGlobal(vm.newString(u"kept"));  // for either thread
  vm.holdNextCall("NewGlobalRef");
  jobject global = nullptr;
  std::atomic<bool> returned{false};
  std::thread first([&] {
    global = vm.env()->NewGlobalRef(object);
    returned = true;
  });
  ASSERT_TRUE(vm.waitForHeldCall(30000));
  EXPECT_EQ(vm.globalRefs(), 1u) << "the held call made its reference first";
  jobject second = env()->NewGlobalRef(object);
  EXPECT_NE(second, nullptr);
  EXPECT_FALSE(returned.load());
  vm.releaseHeldCall();
  first.join();
  EXPECT_EQ(env()->GetObjectRefType(global), JNIGlobalRefType);
  env()->DeleteGlobalRef(global);
  env()->DeleteGlobalRef(second);

  vm.holdNextCall("NewGlobalRef", 50);
  second = env()->NewGlobalRef(object);
  expectViolation("NewGlobalRef: held for 50 ms and never released");
  EXPECT_EQ(env()->GetObjectRefType(second), JNIGlobalRefType);
  env()->DeleteGlobalRef(second);
  vm.deleteGlobal(object);
}

}  // namespace
