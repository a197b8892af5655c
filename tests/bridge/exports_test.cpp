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
  std::string moduleName;
  std::vector<std::string> exports;
  std::set<std::string> importedDlls;       // upper-cased
  std::set<std::string> importedFunctions;  // by name
};

PeTables readPe(const std::wstring& path) {
  PeTables t;
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return t;
  auto at = [&](size_t offset, size_t size) -> const char* {
    return offset + size <= file.size() ? file.data() + offset : nullptr;
  };
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  auto nt =
      reinterpret_cast<const IMAGE_NT_HEADERS32*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS32)));
  if (!nt || nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return t;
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
    for (auto th = reinterpret_cast<const DWORD*>(at(rva(thunks), 4)); th && *th;
         th = reinterpret_cast<const DWORD*>(
             at(reinterpret_cast<const char*>(th + 1) - file.data(), 4))) {
      if (!(*th & IMAGE_ORDINAL_FLAG32)) t.importedFunctions.insert(text(*th + 2));
    }
  }
  return t;
}

const PeTables& library() {
  static PeTables t = readPe(programDirectory() + L"\\velonar.dll");
  return t;
}

TEST(Exports, AreExactlyTheNativesAndRegisterNatives) {
  std::vector<std::string> expected{"registerNatives"};
  for (const auto& n : jnihost::natives()) expected.push_back(n.exportName());
  std::vector<std::string> actual = library().exports;
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(actual.size(), 71u);
  EXPECT_EQ(library().moduleName, "velonar.dll");
  EXPECT_EQ(std::count(actual.begin(), actual.end(), "JNI_OnLoad"), 0);
  EXPECT_EQ(std::count(actual.begin(), actual.end(), "_JNI_OnLoad@8"), 0);
}

TEST(Exports, DecoratedNamesFollowTheByteCountRule) {
  // One row checked by hand against the rule: 8 + 4 per argument, 8 per long.
  EXPECT_EQ(jnihost::findNative("FolderInfo", "getSpecialFolder0")->exportName(),
            "_Java_com_vandrelix_runtime_installer_platform_win32_FolderInfo_getSpecialFolder0@16");
  EXPECT_EQ(jnihost::findNative("VistaFileChooser", "displayDialog0")->bytes, 68);
  EXPECT_EQ(jnihost::findNative("Win32CommunicationBackend", "readDataBlock0")->bytes, 16);
  int registered = 0;
  for (const auto& n : jnihost::natives()) registered += n.registered;
  EXPECT_EQ(registered, 69);
  EXPECT_FALSE(jnihost::findNative("ShellLink", "create0")->registered);
}

TEST(Imports, OnlyWindowsSystemLibraries) {
  const std::set<std::string> allowed{"KERNEL32.DLL", "ADVAPI32.DLL", "USER32.DLL", "SHELL32.DLL",
                                      "OLE32.DLL",    "OLEAUT32.DLL", "MSVCRT.DLL"};
  ASSERT_FALSE(library().importedDlls.empty());
  for (const auto& dll : library().importedDlls) EXPECT_TRUE(allowed.count(dll)) << dll;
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
#define VELONAR_OPTIONAL_FUNCTION(name, alsoLinked) {name, (alsoLinked) != 0},
#include "bridge/optional_functions.inc"
#undef VELONAR_OPTIONAL_FUNCTION
  };
  for (const LookedUp& f : kLookedUp)
    EXPECT_EQ(library().importedFunctions.count(f.name), f.alsoLinked ? 1u : 0u)
        << f.name << (f.alsoLinked ? " is not imported" : " is imported");
}

}  // namespace
