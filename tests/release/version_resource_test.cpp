// The version resource of the shipped files, read back with the platform's version functions
// and compared with the library's own FileVersion.compare0.
#include <windows.h>
#include <winver.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "common/testing.h"

namespace {

using velonar::testing::programDirectory;

constexpr DWORD kVersionMS = (VELONAR_VERSION_MAJOR << 16) | VELONAR_VERSION_MINOR;
constexpr DWORD kVersionLS = (VELONAR_VERSION_PATCH << 16) | VELONAR_VERSION_TWEAK;

struct VersionInfo {
  bool read = false;
  VS_FIXEDFILEINFO fixed{};
  std::vector<BYTE> data;

  // A text of the string table the translation record names ("" when absent).
  std::wstring text(const wchar_t* name) const {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* value = nullptr;
    UINT length = 0;
    auto* block = const_cast<BYTE*>(data.data());
    if (!VerQueryValueW(block, L"\\VarFileInfo\\Translation", &value, &length) ||
        length < sizeof(Translation))
      return L"";
    const auto* translation = static_cast<const Translation*>(value);
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
             translation->codePage, name);
    if (!VerQueryValueW(block, path, &value, &length) || length == 0) return L"";
    return std::wstring(static_cast<const wchar_t*>(value));
  }
};

VersionInfo readVersion(const std::wstring& path) {
  VersionInfo info;
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
  if (size == 0) return info;
  info.data.resize(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, info.data.data())) return info;
  void* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data.data(), L"\\", &fixed, &length) ||
      length < sizeof(VS_FIXEDFILEINFO))
    return info;
  info.fixed = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  info.read = true;
  return info;
}

std::wstring wide(const char* text) {
  return std::wstring(text, text + strlen(text));
}

std::string narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

std::wstring versionFixture(const wchar_t* name) {
  return programDirectory() + L"\\fixtures\\versions\\" + name;
}

struct ShippedFile {
  int line;
  const wchar_t* name;
  DWORD fileType;
  const char* descriptionStart;
};

TEST(VersionResource, EachShippedFileCarriesTheVersionOfTheBuild) {
  const std::wstring architecture = L"(" + wide(VELONAR_ARCH) + L")";
  const std::wstring fourFields = wide(VELONAR_VERSION_FIELDS);
  const ShippedFile cases[] = {
      {__LINE__, L"velonar.dll", VFT_DLL, "velonar native library"},
      {__LINE__, L"velonar-call.exe", VFT_APP, "velonar-call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const VersionInfo info = readVersion(programDirectory() + L"\\" + c.name);
    ASSERT_TRUE(info.read) << "no readable version resource";
    EXPECT_EQ(info.fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.fixed.dwFileVersionMS, kVersionMS);
    EXPECT_EQ(info.fixed.dwFileVersionLS, kVersionLS);
    EXPECT_EQ(info.fixed.dwProductVersionMS, kVersionMS);
    EXPECT_EQ(info.fixed.dwProductVersionLS, kVersionLS);
    EXPECT_EQ(info.fixed.dwFileType, c.fileType);
    EXPECT_EQ(info.fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(info.fixed.dwFileFlags & info.fixed.dwFileFlagsMask, 0u);

    EXPECT_EQ(narrow(info.text(L"FileVersion")), narrow(fourFields));
    EXPECT_EQ(narrow(info.text(L"ProductVersion")), VELONAR_VERSION);
    EXPECT_EQ(narrow(info.text(L"ProductName")), "velonar");
    EXPECT_EQ(narrow(info.text(L"OriginalFilename")), narrow(c.name));
    const std::wstring description = info.text(L"FileDescription");
    EXPECT_EQ(description.rfind(wide(c.descriptionStart), 0), 0u) << narrow(description);
    EXPECT_NE(description.find(architecture), std::wstring::npos)
        << narrow(description) << " does not name " << narrow(architecture);
  }
}

// The signed package's copies (unpacked into package\signed\ by release.signed_made) read as
// the build's files do: signing leaves the version resource byte for byte as it was.
TEST(VersionResource, SigningLeavesItAsItWas) {
  const std::wstring signedDirectory =
      programDirectory() + L"\\package\\signed\\" + wide(VELONAR_ARCH);
  if (GetFileAttributesW((signedDirectory + L"\\velonar.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no signed package in package\\signed: release.signed_made made none "
                    "(it says why)";
  for (const wchar_t* name : {L"velonar.dll", L"velonar-call.exe"}) {
    SCOPED_TRACE(narrow(name));
    const VersionInfo built = readVersion(programDirectory() + L"\\" + name);
    const VersionInfo shipped = readVersion(signedDirectory + L"\\" + name);
    ASSERT_TRUE(built.read);
    ASSERT_TRUE(shipped.read) << "the signed file has no readable version resource";
    EXPECT_EQ(shipped.data, built.data);
    EXPECT_EQ(shipped.fixed.dwFileVersionMS, kVersionMS);
    EXPECT_EQ(shipped.fixed.dwFileVersionLS, kVersionLS);
  }
}

class ReleaseComparison : public velonar::testing::NativeTest {
 protected:
  jint compare(const std::wstring& first, const std::wstring& second) {
    return vm.call(JNIHOST_NATIVE(velonar::testing::library(), FileVersion, compare0),
                   cls("FileVersion"), vm.newString(first), vm.newString(second));
  }
};

struct ComparisonCase {
  int line;
  std::wstring first;
  std::wstring second;
  jint expected;  // 0 equal, 1 the first newer, 2 the first older
};

TEST_F(ReleaseComparison, TheLibraryEqualsItselfAndLaterBuildsCompareNewer) {
  const std::wstring library = programDirectory() + L"\\velonar.dll";
  const std::wstring nextRevision = versionFixture(L"release_next_revision.dll");
  const std::wstring nextMajor = versionFixture(L"release_next_major.dll");
  // The fixtures carry the library's own resource, from its template, with higher numbers.
  ASSERT_EQ(readVersion(nextRevision).fixed.dwFileVersionLS, kVersionLS + 1);
  ASSERT_EQ(readVersion(nextMajor).fixed.dwFileVersionMS, (VELONAR_VERSION_MAJOR + 1) << 16);
  const ComparisonCase cases[] = {
      {__LINE__, library, library, 0},      {__LINE__, library, nextRevision, 2},
      {__LINE__, nextRevision, library, 1}, {__LINE__, library, nextMajor, 2},
      {__LINE__, nextMajor, library, 1},    {__LINE__, nextRevision, nextMajor, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare(c.first, c.second), c.expected) << "case at line " << c.line;
}

TEST_F(ReleaseComparison, BothLibrariesCarryOneVersion) {
  std::string why;
  const std::wstring other = velonar::testing::otherBuildDirectory(&why);
  if (other.empty()) GTEST_SKIP() << why;
  const std::wstring own = programDirectory() + L"\\velonar.dll";
  EXPECT_EQ(compare(own, other + L"\\velonar.dll"), 0);
  const VersionInfo info = readVersion(other + L"\\velonar.dll");
  ASSERT_TRUE(info.read);
  EXPECT_EQ(info.fixed.dwFileVersionMS, kVersionMS);
  EXPECT_EQ(info.fixed.dwFileVersionLS, kVersionLS);
}

}  // namespace
