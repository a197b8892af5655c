// WinGuiHelper.getHwnd0 against methods of the host's object model.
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

  throwNow = true;
  vm.call(getHwnd, helper, first, frame);
  ASSERT_TRUE(vm.exceptionPending());
  EXPECT_EQ(vm.pendingExceptionClass(), "java/lang/IllegalArgumentException");
  EXPECT_EQ(vm.pendingExceptionMessage(), "window gone");
  vm.clearException();
}

}  // namespace
