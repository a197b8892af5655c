// java_launcher.exe <case>: a native launcher as an installer's is made. It creates the Java
// virtual machine through Avian's jvm.dll (JNI_CreateJavaVM), loads velonar.dll itself (no
// System.load), binds the natives with registerNatives and its JNIEnv and a log callback, and
// runs Java code of the suite's Launched class. Cases:
//   registered     every class on the class path: registerNatives is true and logs nothing;
//                  Java code calls registered natives, and ShellLink.create0, which is not
//                  registered, raises UnsatisfiedLinkError
//   missing_class  the class path lacks Registry: registerNatives logs that class once and is
//                  false, its exception pending; the virtual machine goes on, with the classes
//                  before Registry bound and those after it not
// Prints gtest's lines, which the test runner reads.
#include <windows.h>
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using CreateJavaVm = jint(JNICALL*)(JavaVM**, void**, void*);
using LogCallback = void(__cdecl*)(const wchar_t* format, ...);
using RegisterNatives = bool(__cdecl*)(JNIEnv*, HMODULE, LogCallback);

std::vector<std::wstring> logged;
int failures = 0;

void __cdecl logLine(const wchar_t* format, ...) {
  wchar_t line[1024];
  va_list args;
  va_start(args, format);
  _vsnwprintf(line, 1023, format, args);
  va_end(args);
  line[1023] = L'\0';
  logged.emplace_back(line);
}

void expect(bool condition, const char* what) {
  if (condition) return;
  ++failures;
  std::printf("FAILED: %s\n", what);
}

std::wstring besideThisProgram(const wchar_t* relative) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path);
  dir.resize(dir.find_last_of(L'\\') + 1);
  return dir + relative;
}

// Calls the static int method of the suite's Launched class, which prints its own failed
// checks and returns their count; -1 when it cannot be called or throws.
int runJava(JNIEnv* env, const char* method) {
  jclass launched = env->FindClass("com/vandrelix/runtime/installer/platform/win32/Launched");
  if (!launched) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    return -1;
  }
  jmethodID id = env->GetStaticMethodID(launched, method, "()I");
  if (!id) {
    env->ExceptionClear();
    return -1;
  }
  const jint result = env->CallStaticIntMethod(launched, id);
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    return -1;
  }
  env->DeleteLocalRef(launched);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc == 2 ? argv[1] : "";
  if (which != "registered" && which != "missing_class") {
    std::printf("usage: java_launcher registered|missing_class\n");
    return 2;
  }
  std::printf("[ RUN      ] launcher.%s\n", which.c_str());
  std::fflush(stdout);

  // The virtual machine, from jvm.dll, whose DLLs lie beside it.
  HMODULE jvm = LoadLibraryExW(besideThisProgram(L"avian\\jvm.dll").c_str(), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
  auto create = jvm ? reinterpret_cast<CreateJavaVm>(
                          reinterpret_cast<void*>(GetProcAddress(jvm, "JNI_CreateJavaVM")))
                    : nullptr;
  if (!create) {
    std::printf("[  FAILED  ] jvm.dll or its JNI_CreateJavaVM not found (%lu)\n", GetLastError());
    return 1;
  }
  std::string classPath = "-Djava.class.path=java-tests/";
  classPath += which == "registered" ? "classes" : "classes-without-Registry";
  std::string arch = "-Dvelonar.arch=";
  arch += sizeof(void*) == 8 ? "x64" : "x86";
  // jvm.dll holds the class library's natives but not its classes: both are named.
  std::string bootstrap = "-Davian.bootstrap=avian/jvm.dll";
  std::string bootClassPath = "-Xbootclasspath:avian/classpath.jar";
  JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                            {const_cast<char*>(arch.c_str()), nullptr},
                            {const_cast<char*>(bootstrap.c_str()), nullptr},
                            {const_cast<char*>(bootClassPath.c_str()), nullptr}};
  JavaVMInitArgs args{JNI_VERSION_1_6, 4, options, JNI_FALSE};
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK || !env) {
    std::printf("[  FAILED  ] JNI_CreateJavaVM failed\n");
    return 1;
  }

  // The library, loaded by the launcher, and its natives bound through registerNatives.
  HMODULE library = LoadLibraryW(besideThisProgram(L"velonar.dll").c_str());
  auto registerNatives = library ? reinterpret_cast<RegisterNatives>(reinterpret_cast<void*>(
                                       GetProcAddress(library, "registerNatives")))
                                 : nullptr;
  if (!registerNatives) {
    std::printf("[  FAILED  ] velonar.dll or its registerNatives not found\n");
    return 1;
  }
  const bool bound = registerNatives(env, library, logLine);
  for (const std::wstring& line : logged)
    std::printf("registerNatives logged: %ls\n", line.c_str());

  if (which == "registered") {
    expect(bound, "registerNatives is true with every class on the class path");
    expect(logged.empty(), "registerNatives logs nothing when every class binds");
    expect(!env->ExceptionCheck(), "no exception is pending after a binding that succeeded");
    expect(runJava(env, "registered") == 0, "Java code calls the registered natives");
  } else {
    expect(!bound, "registerNatives is false when a class is missing");
    expect(logged.size() == 1 &&
               logged[0] ==
                   L"could not load class com/vandrelix/runtime/installer/platform/win32/Registry",
           "one line names the missing class");
    const bool pending = env->ExceptionCheck() != JNI_FALSE;
    expect(pending, "the exception of the failed class lookup stays pending");
    if (pending) {
      jthrowable error = env->ExceptionOccurred();
      env->ExceptionClear();
      jclass noClass = env->FindClass("java/lang/NoClassDefFoundError");
      jclass notFound = env->FindClass("java/lang/ClassNotFoundException");
      expect((noClass && env->IsInstanceOf(error, noClass)) ||
                 (notFound && env->IsInstanceOf(error, notFound)),
             "the pending exception is the virtual machine's own for a missing class");
    }
    expect(runJava(env, "afterMissingClass") == 0,
           "the virtual machine goes on: the classes before the missing one are bound, those "
           "after it are not");
  }
  std::fflush(stdout);

  if (failures > 0) {
    std::printf("[  FAILED  ] launcher.%s (%d failed checks)\n", which.c_str(), failures);
    return 1;
  }
  std::printf("[       OK ] launcher.%s\n[  PASSED  ] 1 test.\n", which.c_str());
  std::fflush(stdout);
  // The virtual machine is left to the process's end, as launchers leave it.
  ExitProcess(0);
}
