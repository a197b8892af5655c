// The export and import tables of the built library, read from the PE file itself.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "common/testing.h"

namespace {

using velonar::testing::programDirectory;

struct PeTables {
  WORD machine = 0;
  std::string moduleName;
  std::vector<std::string> exports;
  std::set<std::string> importedDlls;       // upper-cased
  std::set<std::string> importedFunctions;  // by name
};

// The tables of a PE file of either kind: PE32 (32-bit, 4-byte thunks) or PE32+ (64-bit,
// 8-byte thunks).
template <class NtHeaders, class Thunk, WORD Magic, Thunk OrdinalFlag>
PeTables readTables(const std::vector<char>& file) {
  PeTables t;
  auto at = [&](size_t offset, size_t size) -> const char* {
    return offset + size <= file.size() ? file.data() + offset : nullptr;
  };
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  auto nt = reinterpret_cast<const NtHeaders*>(at(dos->e_lfanew, sizeof(NtHeaders)));
  if (!nt || nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != Magic) return t;
  t.machine = nt->FileHeader.Machine;
  auto sections = IMAGE_FIRST_SECTION(nt);
  auto rva = [&](DWORD address) -> size_t {
    for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const auto& s = sections[i];
      if (address >= s.VirtualAddress && address < s.VirtualAddress + s.Misc.VirtualSize)
        return address - s.VirtualAddress + s.PointerToRawData;
    }
    return file.size();
  };
  auto text = [&](DWORD address) {
    const char* p = at(rva(address), 1);
    return p ? std::string(p, strnlen(p, file.data() + file.size() - p)) : std::string();
  };
  const auto& dirs = nt->OptionalHeader.DataDirectory;
  if (auto e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
          at(rva(dirs[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress),
             sizeof(IMAGE_EXPORT_DIRECTORY)))) {
    t.moduleName = text(e->Name);
    auto names = reinterpret_cast<const DWORD*>(at(rva(e->AddressOfNames), 4 * e->NumberOfNames));
    for (DWORD i = 0; names && i < e->NumberOfNames; ++i) t.exports.push_back(text(names[i]));
  }
  for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
           at(rva(dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress),
              sizeof(IMAGE_IMPORT_DESCRIPTOR)));
       d && d->Name; d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
                         at(reinterpret_cast<const char*>(d + 1) - file.data(), sizeof(*d)))) {
    std::string dll = text(d->Name);
    std::transform(dll.begin(), dll.end(), dll.begin(), ::toupper);
    t.importedDlls.insert(dll);
    DWORD thunks = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
    for (auto th = reinterpret_cast<const Thunk*>(at(rva(thunks), sizeof(Thunk))); th && *th;
         th = reinterpret_cast<const Thunk*>(
             at(reinterpret_cast<const char*>(th + 1) - file.data(), sizeof(Thunk)))) {
      if (!(*th & OrdinalFlag)) t.importedFunctions.insert(text(static_cast<DWORD>(*th) + 2));
    }
  }
  return t;
}

PeTables readPe(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return {};
  PeTables t =
      readTables<IMAGE_NT_HEADERS32, DWORD, IMAGE_NT_OPTIONAL_HDR32_MAGIC, IMAGE_ORDINAL_FLAG32>(
          file);
  if (t.moduleName.empty())
    t = readTables<IMAGE_NT_HEADERS64, ULONGLONG, IMAGE_NT_OPTIONAL_HDR64_MAGIC,
                   IMAGE_ORDINAL_FLAG64>(file);
  return t;
}

const PeTables& library() {
  static PeTables t = readPe(programDirectory() + L"\\velonar.dll");
  return t;
}

// The exports apart: the interface's (its 70 natives and registerNatives, under the names of
// its package) and the public API's own (NativeCalls's natives, under the names of theirs).
struct ExportsApart {
  std::vector<std::string> interface, api;
};
ExportsApart exportsApart(const std::vector<std::string>& exports) {
  ExportsApart apart;
  const std::string apiClass = std::string(VELONAR_API_PACKAGE_PATH "NativeCalls");
  std::string mangled = "Java_" + apiClass + "_";
  std::replace(mangled.begin(), mangled.end(), '/', '_');
  for (const std::string& name : exports)
    (name.find(mangled) != std::string::npos ? apart.api : apart.interface).push_back(name);
  std::sort(apart.interface.begin(), apart.interface.end());
  std::sort(apart.api.begin(), apart.api.end());
  return apart;
}

TEST(Exports, AreExactlyTheNativesAndRegisterNatives) {
  std::vector<std::string> interface { "registerNatives" }, api;
  for (const auto& n : jnihost::natives()) interface.push_back(n.exportName());
  for (const auto& n : jnihost::apiNatives()) api.push_back(n.exportName());
  std::sort(interface.begin(), interface.end());
  std::sort(api.begin(), api.end());
  const ExportsApart actual = exportsApart(library().exports);
  // The interface's exports as they were: 70 natives and registerNatives.
  EXPECT_EQ(actual.interface, interface);
  EXPECT_EQ(jnihost::natives().size(), 70u);
  EXPECT_EQ(actual.interface.size(), 71u);
  // The API's under NativeCalls's names only: none of the interface's package.
  EXPECT_EQ(actual.api, api);
  EXPECT_FALSE(api.empty());
  for (const auto& n : jnihost::apiNatives()) {
    EXPECT_EQ(n.classPath(), VELONAR_API_PACKAGE_PATH "NativeCalls") << n.method;
    EXPECT_EQ(jnihost::findNative("NativeCalls", n.method), &n);
    for (const auto& i : jnihost::natives()) EXPECT_STRNE(i.method, n.method) << "a name twice";
  }
  EXPECT_EQ(library().exports.size(), interface.size() + api.size());
  EXPECT_EQ(library().moduleName, "velonar.dll");
  EXPECT_EQ(std::count(library().exports.begin(), library().exports.end(), "JNI_OnLoad"), 0);
  EXPECT_EQ(std::count(library().exports.begin(), library().exports.end(), "_JNI_OnLoad@8"), 0);
}

TEST(Exports, NamesFollowTheConventionOfTheLibrarysBitness) {
  // 32-bit: decorated stdcall, one row checked by hand against the rule (8 + 4 per argument,
  // 8 per long). 64-bit: one calling convention, the plain JNI name.
#ifdef _WIN64
  EXPECT_EQ(jnihost::findNative("FolderInfo", "getSpecialFolder0")->exportName(),
            VELONAR_JNI_NAME(FolderInfo, getSpecialFolder0));
  EXPECT_EQ(library().machine, IMAGE_FILE_MACHINE_AMD64);
#else
  EXPECT_EQ(jnihost::findNative("FolderInfo", "getSpecialFolder0")->exportName(),
            "_" VELONAR_JNI_NAME(FolderInfo, getSpecialFolder0) "@16");
  EXPECT_EQ(library().machine, IMAGE_FILE_MACHINE_I386);
#endif
  EXPECT_EQ(jnihost::findNative("VistaFileChooser", "displayDialog0")->bytes, 68);
  EXPECT_EQ(jnihost::findNative("Win32CommunicationBackend", "readDataBlock0")->bytes, 16);
  // The API's under their own package, decorated by the same rule.
#ifdef _WIN64
  EXPECT_EQ(jnihost::findNative("NativeCalls", "setQword0")->exportName(),
            "Java_com_vandrelix_velonar_NativeCalls_setQword0");
#else
  EXPECT_EQ(jnihost::findNative("NativeCalls", "setQword0")->exportName(),
            "_Java_com_vandrelix_velonar_NativeCalls_setQword0@32");
#endif
  for (const auto& n : jnihost::apiNatives()) EXPECT_FALSE(n.registered) << n.method;
  // Every native is registered but ShellLink.create0.
  size_t registered = 0;
  for (const auto& n : jnihost::natives()) registered += n.registered;
  EXPECT_EQ(registered, jnihost::natives().size() - 1);
  EXPECT_FALSE(jnihost::findNative("ShellLink", "create0")->registered);
}

TEST(Imports, OnlyWindowsSystemLibraries) {
  const std::set<std::string> allowed{"KERNEL32.DLL", "ADVAPI32.DLL", "USER32.DLL", "SHELL32.DLL",
                                      "OLE32.DLL",    "OLEAUT32.DLL", "MSVCRT.DLL"};
  ASSERT_FALSE(library().importedDlls.empty());
  for (const auto& dll : library().importedDlls) EXPECT_TRUE(allowed.count(dll)) << dll;
}

// Both libraries come from the same sources: the other bitness's has the same number of
// exports and imports the same system libraries, and the 64-bit one stays under 250 KiB.
TEST(Imports, TheSameSystemLibrariesForBothBitnesses) {
  std::string why;
  const std::wstring other = velonar::testing::otherBuildDirectory(&why);
  if (other.empty()) GTEST_SKIP() << why;
  const PeTables theirs = readPe(other + L"\\velonar.dll");
  EXPECT_NE(theirs.machine, library().machine);
  EXPECT_EQ(theirs.exports.size(), library().exports.size());
  EXPECT_EQ(theirs.importedDlls, library().importedDlls);
  const std::wstring wide = (sizeof(void*) == 8 ? programDirectory() : other) + L"\\velonar.dll";
  EXPECT_LT(std::filesystem::file_size(std::filesystem::path(wide)), 250u * 1024u);
}

TEST(Imports, OptionalFunctionsAreLookedUpNotLinked) {
  // The library's own list of what it looks up at run time: functions that older Windows
  // versions lack, or whose modules are found or loaded at run time. A few of them are also
  // called directly where no lookup is needed, and must then be imported.
  struct LookedUp {
    const char* name;
    bool alsoLinked;
  };
  static const LookedUp kLookedUp[] = {
#define VELONAR_OPTIONAL_FUNCTION(name, library, from, lookup, alsoLinked) \
  {name, (alsoLinked) != 0},
#include "bridge/optional_functions.inc"
  };
  for (const LookedUp& f : kLookedUp)
    EXPECT_EQ(library().importedFunctions.count(f.name), f.alsoLinked ? 1u : 0u)
        << f.name << (f.alsoLinked ? " is not imported" : " is imported");
}

}  // namespace
