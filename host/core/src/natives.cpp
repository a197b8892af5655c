// The natives list as data, velonar.dll's exports, and the platform classes that declare the
// natives.
#include "internal.h"

#include <algorithm>
#include <map>

namespace jnihost {

namespace {

constexpr NativeInfo kNatives[] = {
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result) \
  {#cls,                                                                  \
   #method,                                                               \
   signature,                                                             \
   VELONAR_ARGUMENT_BYTES(cls, method),                                   \
   registered != 0,                                                       \
   VELONAR_JNI_NAME(cls, method),                                         \
   VELONAR_EXPORT_NAME(cls, method),                                      \
   VELONAR_PACKAGE_PATH,                                                  \
   kinds,                                                                 \
   result},
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};

constexpr NativeInfo kApiNatives[] = {
#define VELONAR_NATIVE(cls, method, signature, registered, kinds, result)
#define VELONAR_API_NATIVE(cls, method, signature, kinds, result) \
  {#cls,                                                          \
   #method,                                                       \
   signature,                                                     \
   VELONAR_ARGUMENT_BYTES(cls, method),                           \
   false,                                                         \
   VELONAR_JNI_NAME(cls, method),                                 \
   VELONAR_EXPORT_NAME(cls, method),                              \
   VELONAR_API_PACKAGE_PATH,                                      \
   kinds,                                                         \
   result},
#include "bridge/natives.inc"
#undef VELONAR_NATIVE
};

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

std::string NativeInfo::classPath() const {
  return std::string(package) + cls;
}

std::string NativeInfo::shortName() const {
  return jniName;
}

std::string NativeInfo::exportName() const {
  return exported;
}

std::span<const NativeInfo> natives() {
  return kNatives;
}

std::span<const NativeInfo> apiNatives() {
  return kApiNatives;
}

const NativeInfo* findNative(std::string_view cls, std::string_view method) {
  for (std::span<const NativeInfo> list : {natives(), apiNatives()})
    for (const NativeInfo& n : list)
      if (cls == n.cls && method == n.method) return &n;
  return nullptr;
}

void declarePlatformClasses(Vm& vm, const std::vector<std::string>& omitClasses,
                            const std::vector<std::string>& omitNatives) {
  // std::map keeps the declaration order stable; the list's class order is not needed.
  std::map<std::string, std::vector<MethodDecl>> classes;
  for (std::span<const NativeInfo> list : {natives(), apiNatives()}) {
    for (const NativeInfo& n : list) {
      std::vector<MethodDecl>& methods = classes[n.classPath()];
      if (contains(omitNatives, std::string(n.cls) + "." + n.method)) continue;
      methods.push_back({n.method, n.signature, true, true, nullptr});
    }
  }
  // A class is omitted by its path or by its simple name.
  auto omitted = [&](const std::string& path) {
    return contains(omitClasses, path) || contains(omitClasses, path.substr(path.rfind('/') + 1));
  };
  for (auto& [path, methods] : classes)
    if (!omitted(path)) vm.defineClass(path, std::move(methods));
  for (const velonar::native::MadeClass& made : velonar::native::kDeclaredMadeClasses)
    if (!omitted(made.path)) vm.defineClass(made.path, {{"<init>", made.constructor}});
}

Library::Library(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {}

Library::~Library() {
  if (module_) FreeLibrary(module_);
}

void* Library::find(std::string_view cls, std::string_view method) const {
  const NativeInfo* n = findNative(cls, method);
  if (!module_ || !n) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module_, n->exportName().c_str()));
}

std::vector<std::string> parameterTypes(std::string_view signature) {
  std::vector<std::string> types;
  size_t i = 1;
  while (i < signature.size() && signature[i] != ')') {
    const size_t start = i;
    while (i < signature.size() && signature[i] == '[') ++i;
    if (i < signature.size() && signature[i] == 'L') i = signature.find(';', i);
    if (i == std::string_view::npos || i >= signature.size()) break;
    ++i;
    types.emplace_back(signature.substr(start, i - start));
  }
  return types;
}

std::string returnType(std::string_view signature) {
  const size_t close = signature.find(')');
  return close == std::string_view::npos ? std::string() : std::string(signature.substr(close + 1));
}

}  // namespace jnihost
