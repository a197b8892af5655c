/* include/velonar.h as a C launcher uses it: compiled as C99 with every warning, registerNatives
   found by its name and called through the header's type, and called through the header's own
   declaration (linked against the library), with a JNI function table of the test's own that
   answers FindClass and RegisterNatives as each case needs. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "velonar.h"

static int failures;
static int logCalls;
static wchar_t lastMessage[1024];
static int registerCalls;
static int nativesRegistered;
static int classMissing;
static jint registerResult;

static void __cdecl recordMessage(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  _vsnwprintf(lastMessage, 1023, format, args);
  va_end(args);
  lastMessage[1023] = 0;
  logCalls++;
}

static jclass JNICALL findClass(JNIEnv* env, const char* name) {
  (void)env;
  (void)name;
  return classMissing ? NULL : (jclass)&registerCalls;
}

static jint JNICALL registerNativesOfClass(JNIEnv* env, jclass cls, const JNINativeMethod* methods,
                                           jint count) {
  (void)env;
  (void)cls;
  (void)methods;
  registerCalls++;
  nativesRegistered += count;
  return registerResult;
}

static void JNICALL deleteLocalRef(JNIEnv* env, jobject ref) {
  (void)env;
  (void)ref;
}

static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAIL", what);
  if (!ok) failures++;
}

static bool callBoth(velonar_register_natives_fn found, HMODULE module, JNIEnv* env,
                     int* sameAnswer) {
  bool first;
  bool second;
  int calls;
  logCalls = registerCalls = nativesRegistered = 0;
  first = found(env, module, recordMessage);
  calls = registerCalls;
  logCalls = registerCalls = nativesRegistered = 0;
  second = registerNatives(env, module, recordMessage);
  *sameAnswer = first == second && calls == registerCalls;
  return second;
}

int main(void) {
  static struct JNINativeInterface_ table;
  const struct JNINativeInterface_* functions = &table;
  JNIEnv* env = &functions;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  wchar_t* slash = wcsrchr(path, L'\\');
  HMODULE module;
  velonar_register_natives_fn found;
  int same;
  bool result;

  table.FindClass = findClass;
  table.RegisterNatives = registerNativesOfClass;
  table.DeleteLocalRef = deleteLocalRef;
  if (length == 0 || length == MAX_PATH || !slash) return 1;
  wcscpy(slash + 1, L"velonar.dll");
  module = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  check(module != NULL, "velonar.dll loaded by its full path");
  if (!module) return 1;
  found =
      (velonar_register_natives_fn)(void (*)(void))GetProcAddress(module, VELONAR_REGISTER_NATIVES);
  check(found != NULL, "registerNatives found by VELONAR_REGISTER_NATIVES");
  if (!found) return 1;

  /* Every class found and bound: 13 classes, 69 natives, no message. */
  classMissing = 0;
  registerResult = 0;
  result = callBoth(found, module, env, &same);
  check(result && registerCalls == 13 && nativesRegistered == 69 && logCalls == 0,
        "every class bound: true, 13 classes, 69 natives, no message");
  check(same, "the declaration and the pointer found by name give the same answer");

  /* The first class missing: one complete message. */
  classMissing = 1;
  result = callBoth(found, module, env, &same);
  check(!result && registerCalls == 0 && logCalls == 1 &&
            wcscmp(lastMessage,
                   L"could not load class com/vandrelix/runtime/installer/platform/win32/"
                   L"ACLHandling") == 0,
        "a missing class: false and its message");

  /* RegisterNatives refuses: the message's %d receives the code through the callback's
     variable arguments. */
  classMissing = 0;
  registerResult = -7;
  result = callBoth(found, module, env, &same);
  check(!result && registerCalls == 1 && logCalls == 1 &&
            wcscmp(lastMessage,
                   L"register com/vandrelix/runtime/installer/platform/win32/ACLHandling "
                   L"failed -7") == 0,
        "a refused class: false and its message with the code");
  if (failures) printf("%ls\n", lastMessage);

  printf(failures ? "header_test: %d FAILED\n" : "header_test: all passed\n", failures);
  return failures != 0;
}
