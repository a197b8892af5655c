// WinGuiHelper.getHwnd0 against methods of the host's object model.
#include <atomic>
#include <thread>
#include <vector>

#include "common/testing.h"

namespace {

class GetHwnd : public velonar::testing::NativeTest {};

// The method id is cached for the life of the process, so the whole story is one test.
TEST_F(GetHwnd, CachesTheFirstMethodAndPassesExceptionsThrough) {
  bool throwNow = false;
  int firstCalls = 0, secondCalls = 0;
  using jnihost::MethodDecl;
  using jnihost::Value;
  vm.defineClass(
      "test/Frame",
      {MethodDecl{"<init>", "()V", false, false,
                  [](JNIEnv*, jobject, std::span<const Value>) { return Value::none(); }},
       MethodDecl{"handle", "()J", false, false,
                  [&](JNIEnv* env, jobject, std::span<const Value>) {
                    ++firstCalls;
                    if (throwNow) {
                      env->ThrowNew(env->FindClass("java/lang/IllegalArgumentException"),
                                    "window gone");
                      return Value::longValue(0);
                    }
                    return Value::longValue(0x12345678);
                  }},
       MethodDecl{"otherHandle", "()J", false, false,
                  [&](JNIEnv*, jobject, std::span<const Value>) {
                    ++secondCalls;
                    return Value::longValue(99);
                  }}});
  auto getHwnd = JNIHOST_NATIVE(velonar::testing::library(), WinGuiHelper, getHwnd0);
  ASSERT_NE(getHwnd, nullptr);
  jclass helper = cls("WinGuiHelper");
  jobject frame = vm.newObject("test/Frame", "()V", {});
  jobject first = vm.reflectedMethod("test/Frame", "handle", "()J");
  jobject second = vm.reflectedMethod("test/Frame", "otherHandle", "()J");
  ASSERT_FALSE(vm.isNull(frame));
  ASSERT_FALSE(vm.isNull(first));

  // Nothing to call yet: no window, and the cache stays empty.
  EXPECT_EQ(vm.call(getHwnd, helper, static_cast<jobject>(nullptr), frame), 0);
  EXPECT_EQ(vm.call(getHwnd, helper, first, static_cast<jobject>(nullptr)), 0);
  EXPECT_EQ(firstCalls, 0);

  EXPECT_EQ(vm.call(getHwnd, helper, first, frame), 0x12345678);
  EXPECT_EQ(vm.callCount("FromReflectedMethod"), 1);
  // A different Method, or none, is not looked at once the first is cached.
  EXPECT_EQ(vm.call(getHwnd, helper, second, frame), 0x12345678);
  EXPECT_EQ(vm.call(getHwnd, helper, static_cast<jobject>(nullptr), frame), 0x12345678);
  EXPECT_EQ(vm.callCount("FromReflectedMethod"), 1);
  EXPECT_EQ(firstCalls, 3);
  EXPECT_EQ(secondCalls, 0);

  // Only an instance of the method's class (a subclass's too) has the method: any other
  // object gives no window, and the method is not called on it.
  vm.defineClass(
      "test/ChildFrame",
      {MethodDecl{"<init>", "()V", false, false,
                  [](JNIEnv*, jobject, std::span<const Value>) { return Value::none(); }}},
      "test/Frame");
  vm.defineClass(
      "test/Stranger",
      {MethodDecl{"<init>", "()V", false, false,
                  [](JNIEnv*, jobject, std::span<const Value>) { return Value::none(); }},
       MethodDecl{"handle", "()J", false, false, [&](JNIEnv*, jobject, std::span<const Value>) {
                    ++secondCalls;
                    return Value::longValue(7);
                  }}});
  EXPECT_EQ(vm.call(getHwnd, helper, first, vm.newObject("test/ChildFrame", "()V", {})),
            0x12345678);
  EXPECT_EQ(firstCalls, 4);
  const jobject strangers[] = {vm.newObject("java/lang/Object", "()V", {}), vm.newString(u"frame"),
                               vm.newObject("test/Stranger", "()V", {}), first};
  for (jobject stranger : strangers)
    EXPECT_EQ(vm.call(getHwnd, helper, first, stranger), 0) << vm.classOf(stranger);
  EXPECT_EQ(firstCalls, 4);
  EXPECT_EQ(secondCalls, 0);

  throwNow = true;
  vm.call(getHwnd, helper, first, frame);
  ASSERT_TRUE(vm.exceptionPending());
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/IllegalArgumentException");
  EXPECT_EQ(vm.pendingExceptionMessage(), "window gone");
  vm.clearException();
}

// Runs only in a child process of its own: the first getHwnd0 calls of the process.
class GetHwndChild : public velonar::testing::NativeTest {};
TEST_F(GetHwndChild, DISABLED_RacingFirstCalls) {
  std::atomic<int> calls{0};
  using jnihost::MethodDecl;
  using jnihost::Value;
  vm.defineClass(
      "test/Frame",
      {MethodDecl{"<init>", "()V", false, false,
                  [](JNIEnv*, jobject, std::span<const Value>) { return Value::none(); }},
       MethodDecl{"handle", "()J", false, false, [&](JNIEnv*, jobject, std::span<const Value>) {
                    ++calls;
                    return Value::longValue(0x12345678);
                  }}});
  auto getHwnd = JNIHOST_NATIVE(velonar::testing::library(), WinGuiHelper, getHwnd0);
  ASSERT_NE(getHwnd, nullptr);
  jclass helper = cls("WinGuiHelper");
  constexpr int kThreads = 16;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> ready;
  std::vector<jlong> results(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    HANDLE r = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready.push_back(r);
    threads.emplace_back([&, i, r] {
      // Each thread brings a Method object of its own for the same method.
      jobject frame = vm.newObject("test/Frame", "()V", {});
      jobject method = vm.reflectedMethod("test/Frame", "handle", "()J");
      SetEvent(r);
      WaitForSingleObject(go, INFINITE);
      results[i] = vm.call(getHwnd, helper, method, frame);
    });
  }
  WaitForMultipleObjects(kThreads, ready.data(), TRUE, INFINITE);
  SetEvent(go);
  for (auto& t : threads) t.join();
  for (HANDLE r : ready) CloseHandle(r);
  CloseHandle(go);
  EXPECT_THAT(results, ::testing::Each(0x12345678));
  EXPECT_EQ(calls, kThreads);
  // One method stored, with one global reference to its class, beside the class table's
  // Method: none made by a racing call was left behind.
  EXPECT_EQ(vm.globalRefs(), 2u);
  EXPECT_EQ(vm.call(getHwnd, helper, static_cast<jobject>(nullptr),
                    vm.newObject("java/lang/Object", "()V", {})),
            0);
  EXPECT_EQ(vm.call(getHwnd, helper, static_cast<jobject>(nullptr),
                    vm.newObject("test/Frame", "()V", {})),
            0x12345678);
}

TEST(GetHwndRace, RacingFirstCallsOfAProcessStoreOneMethod) {
  const std::wstring exe = velonar::testing::programDirectory() + L"\\test_dialogs.exe";
  auto r =
      velonar::testing::runProcess(L"\"" + exe +
                                       L"\" --gtest_also_run_disabled_tests "
                                       L"--gtest_filter=GetHwndChild.DISABLED_RacingFirstCalls",
                                   120000);
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace
