// One inherited grant entry merged into the DACL of a registry key, a file or a directory.
#include <aclapi.h>

#include <iterator>

#include "accounts_testing.h"
#include "asked.h"
#include "common/links.h"
#include "common/owners.h"
#include "common/path_spellings.h"
#include "common/reparse_tags.h"

namespace {

using namespace velonar::testing;
using velonar::OutParam;
using velonar::RegKey;

// One allowing entry, copied out as plain values so that it stays usable after the security
// descriptor it came from is freed.
struct Entry {
  std::wstring sid;
  ACCESS_MASK mask;
  // The ACE header's flags as stored, so inherited and inherit-only bits can appear beside the two
  // inheritance bits that hasGrant tests.
  BYTE flags;
};

// The allowing entries of an object's DACL.
std::vector<Entry> allowedEntries(const std::wstring& name, SE_OBJECT_TYPE type,
                                  DWORD* error = nullptr) {
  std::vector<Entry> entries;
  // Points into the block that sd owns, so it is never freed by itself and must not be used once
  // sd is released.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD e = GetNamedSecurityInfoW(name.c_str(), type, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd);
  if (error) *error = e;
  // A failed read yields the same empty list as an object without allowing entries; a caller that
  // has to tell them apart passes error, which is set on success too.
  if (e != ERROR_SUCCESS) return entries;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Denying entries are left out here, and so are object and callback entries, whose types
    // differ from the plain allowing one that the cast below relies on.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The SID lies inline at the end of the ACE, with SidStart as its first DWORD, so the address
    // of that field serves as the PSID.
    entries.push_back({sidToText(&allowed->SidStart), allowed->Mask, header->AceFlags});
  }
  LocalFree(sd);
  return entries;
}

// True when the DACL holds the grant as merged: the trustee, the mask, and inheritance by
// sub-containers and objects (an inherit-only copy counts, as Windows may split generic
// rights into an effective and an inherited entry).
bool hasGrant(const std::vector<Entry>& entries, const std::wstring& sid, ACCESS_MASK mask) {
  // The mask must match exactly, with generic bits unmapped, while flags beyond the two
  // inheritance bits are ignored: 0x0B (both bits plus inherit-only) passes, 0x02 (containers
  // only) does not.
  for (const Entry& e : entries)
    if (e.sid == sid && e.mask == mask &&
        (e.flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
            (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      return true;
  return false;
}

class AccountsAcl : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    keyPath = L"Software\\" + uniqueName(L"velonar_acl");
    ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, keyPath, key), ERROR_SUCCESS);
    objectName = L"CURRENT_USER\\" + keyPath;
  }
  void TearDown() override {
    key.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
    NativeTest::TearDown();
  }

  // Calls the native with its flags in the order read, write, execute, all. A null name or account
  // reaches it as a null Java string, and whatever it writes to stdout goes to printed.
  bool addAce(const std::wstring* name, bool registry, bool read, bool write, bool execute,
              bool all, jint kind, const wchar_t* account, std::string* printed = nullptr) {
    auto addACE = ACCOUNTS_NATIVE(ACLHandling, addACE);
    jstring n = name ? vm.newString(*name) : nullptr;
    jstring a = account ? vm.newString(std::wstring(account)) : nullptr;
    jnihost::StdoutCapture capture;
    const bool result = vm.call(addACE, cls("ACLHandling"), n, registry, read, write, execute, all,
                                kind, a) != JNI_FALSE;
    std::string out = capture.finish();
    // Assigned, not appended, so one string can serve several calls and holds only the output of
    // the last one that was given it.
    if (printed) *printed = out;
    return result;
  }

  std::wstring keyPath, objectName;
  RegKey key;
};

TEST_F(AccountsAcl, EachTrusteeKindOnARegistryKey) {
  const std::wstring usersName = [] {
    wchar_t name[256], domain[256];
    DWORD n = 256, d = 256;
    SID_NAME_USE use;
    auto sid = sidFromText(L"S-1-5-32-545");
    return LookupAccountSidW(nullptr, sid.data(), name, &n, domain, &d, &use) ? std::wstring(name)
                                                                              : std::wstring();
  }();
  ASSERT_FALSE(usersName.empty());
  const struct {
    jint kind;
    const wchar_t* account;
    const wchar_t* sid;
  } cases[] = {
      {0, nullptr, L"S-1-1-0"},
      {1, nullptr, L"S-1-5-11"},
      {2, nullptr, L"S-1-1-0"},
      {4, nullptr, L"S-1-1-0"},
      {5, nullptr, L"S-1-5-32-547"},
      {6, L"S-1-5-32-545", L"S-1-1-0"},
      {-1, nullptr, L"S-1-1-0"},
      {3, L"S-1-5-32-545", L"S-1-5-32-545"},
      {3, usersName.c_str(), L"S-1-5-32-545"},
      {3, L"S-1-5-18", L"S-1-5-18"},
  };
  // A different mask each time, so that every case adds an entry of its own.
  const ACCESS_MASK masks[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_EXECUTE, GENERIC_ALL,
                               GENERIC_READ | GENERIC_WRITE};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << ", case " << i);
    const ACCESS_MASK mask = masks[i % 5];
    // A key of its own per case: a second grant to the same trustee would merge with the
    // first.
    const std::wstring sub = L"case" + std::to_wstring(i++);
    RegKey subKey;
    ASSERT_EQ(createOwnedKey(key.get(), sub, subKey), ERROR_SUCCESS);
    subKey.reset();
    const std::wstring name = objectName + L"\\" + sub;
    std::string printed;
    ASSERT_TRUE(addAce(&name, true, mask & GENERIC_READ, mask & GENERIC_WRITE,
                       mask & GENERIC_EXECUTE, mask & GENERIC_ALL, c.kind, c.account, &printed));
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(hasGrant(allowedEntries(name, SE_REGISTRY_KEY), c.sid, mask));
  }
}

// The generic bits add up: 0x80000000 | 0x40000000 is 0xC0000000, and execute (0x20000000) with
// all (0x10000000) makes 0xF0000000. The two grants name different trustees, so they stay separate
// entries on the one key.
TEST_F(AccountsAcl, ReadAndWriteGiveTheCombinedMask) {
  ASSERT_TRUE(addAce(&objectName, true, true, true, false, false, 1, nullptr));
  EXPECT_TRUE(hasGrant(allowedEntries(objectName, SE_REGISTRY_KEY), L"S-1-5-11", 0xC0000000));
  ASSERT_TRUE(addAce(&objectName, true, true, true, true, true, 0, nullptr));
  EXPECT_TRUE(hasGrant(allowedEntries(objectName, SE_REGISTRY_KEY), L"S-1-1-0", 0xF0000000));
}

TEST_F(AccountsAcl, AnAccountThatDoesNotResolveLeavesTheObjectAlone) {
  const auto before = allowedEntries(objectName, SE_REGISTRY_KEY);
  std::string printed;
  EXPECT_FALSE(addAce(&objectName, true, true, false, false, false, 3,
                      uniqueName(L"velonar_nobody").c_str(), &printed));
  // Kind 3 without an account has no trustee to resolve and must fail as well.
  EXPECT_FALSE(addAce(&objectName, true, true, false, false, false, 3, nullptr));
  EXPECT_EQ(printed, "");
  EXPECT_EQ(allowedEntries(objectName, SE_REGISTRY_KEY).size(), before.size());
}

// A domain name resolves to the domain's SID, which no user carries: no account to grant to.
// A SID text names what it names, as before.
TEST_F(AccountsAcl, ADomainIsNoAccount) {
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD units = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &units));
  for (const wchar_t* domain : {L"BUILTIN", static_cast<const wchar_t*>(computer)}) {
    SCOPED_TRACE(std::string(domain, domain + wcslen(domain)));
    ASSERT_FALSE(sidOfName(domain).empty()) << "the platform resolves no such domain";
    std::string printed;
    EXPECT_FALSE(addAce(&objectName, true, true, false, false, false, 3, domain, &printed));
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(
        hasGrant(allowedEntries(objectName, SE_REGISTRY_KEY), sidOfName(domain), GENERIC_READ));
  }
  EXPECT_TRUE(addAce(&objectName, true, true, false, false, false, 3, L"S-1-5-32"));
  EXPECT_TRUE(hasGrant(allowedEntries(objectName, SE_REGISTRY_KEY), L"S-1-5-32", GENERIC_READ));
}

TEST_F(AccountsAcl, ANullObjectNameFailsSilently) {
  std::string printed;
  EXPECT_FALSE(addAce(nullptr, false, true, false, false, false, 0, nullptr, &printed));
  EXPECT_EQ(printed, "");
}

TEST_F(AccountsAcl, ObjectsThatCannotBeReadPrintTheirError) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring missing = std::wstring(temp) + uniqueName(L"velonar_missing");
  std::string printed;
  EXPECT_FALSE(addAce(&missing, false, true, false, false, false, 0, nullptr, &printed));
  std::string narrow(missing.begin(), missing.end());
  // Error 2 is ERROR_FILE_NOT_FOUND. The expected name is narrowed unit by unit, which matches for
  // ASCII paths.
  EXPECT_EQ(printed, "GetNamedSecurityInfo Error 2 " + narrow + "\n");

  // A file path read as a registry object name.
  const std::wstring file = std::wstring(temp) + uniqueName(L"velonar_regpath");
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(addAce(&file, true, true, false, false, false, 0, nullptr, &printed));
  DeleteFileW(file.c_str());
  narrow.assign(file.begin(), file.end());
  // The error is the platform's to choose; the line carries it and the name.
  EXPECT_THAT(printed, ::testing::MatchesRegex("GetNamedSecurityInfo Error \\d+ .*\n"));
  EXPECT_THAT(printed, ::testing::EndsWith(" " + narrow + "\n"));
  EXPECT_THAT(printed, ::testing::Not(::testing::StartsWith("GetNamedSecurityInfo Error 0 ")));
}

// The platform here stores no DACL on files, so the list the native would write is recorded
// instead (asked.h): the object's own entries, with the grant merged for inheritance by
// sub-containers and objects (which a file keeps too, having nothing to pass it on to).
TEST_F(AccountsAcl, FilesAndDirectories) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + uniqueName(L"velonar_acldir");
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  const std::wstring file = dir + L"\\file.txt";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Taken before any grant, as the baseline for the check that no earlier entry is lost.
  const auto dirBefore = allowedEntries(dir, SE_FILE_OBJECT);
  const auto fileBefore = allowedEntries(file, SE_FILE_OBJECT);
  std::string printedDir, printedFile;
  bool onDir = false, onFile = false;
  std::vector<SecurityWrite> written;
  {
    Asking asking;
    ASSERT_TRUE(asking.installed());
    onDir = addAce(&dir, false, true, false, true, false, 1, nullptr, &printedDir);
    onFile = addAce(&file, false, true, true, false, false, 3, L"S-1-5-32-545", &printedFile);
    // Copied out of the global log, which the next Asking resets, so the checks can run after this
    // one has ended.
    written = asked.written;
  }
  // The file goes first because RemoveDirectoryW removes only empty directories, and both go
  // before the assertions that could leave the test early.
  DeleteFileW(file.c_str());
  RemoveDirectoryW(dir.c_str());
  EXPECT_TRUE(onDir);
  EXPECT_TRUE(onFile);
  EXPECT_EQ(printedDir, "");
  EXPECT_EQ(printedFile, "");
  // Rows follow the order of the two addAce calls, since written[i] is compared with row i; line
  // makes a failure name its row.
  const struct {
    int line;
    const std::wstring& object;
    const std::vector<Entry>& before;
    const wchar_t* trustee;
    ACCESS_MASK mask;
  } cases[] = {
      {__LINE__, dir, dirBefore, L"S-1-5-11", GENERIC_READ | GENERIC_EXECUTE},
      {__LINE__, file, fileBefore, L"S-1-5-32-545", GENERIC_READ | GENERIC_WRITE},
  };
  // Fatal on a mismatch, because the loop indexes written by the number of cases.
  ASSERT_EQ(written.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].line);
    const SecurityWrite& w = written[i];
    EXPECT_EQ(w.object, cases[i].object);
    EXPECT_EQ(w.type, SE_FILE_OBJECT);
    EXPECT_EQ(w.info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
    EXPECT_FALSE(w.othersGiven) << "an owner, group or SACL would be written too";
    // A null DACL would grant everyone full access, which is not the same as an empty list.
    ASSERT_TRUE(w.daclGiven);
    std::vector<Entry> allowed;
    for (const AceRecord& e : w.dacl)
      if (e.type == ACCESS_ALLOWED_ACE_TYPE) allowed.push_back({e.sid, e.mask, e.flags});
    EXPECT_TRUE(hasGrant(allowed, cases[i].trustee, cases[i].mask));
    // What the object allowed before is allowed still.
    for (const Entry& e : cases[i].before) {
      bool kept = false;
      // Merging may widen an entry, so a larger mask for the same SID counts as kept: 0x3 covers
      // an earlier 0x1. One single entry has to cover the old mask; two partial ones do not add
      // up.
      for (const Entry& a : allowed) kept |= a.sid == e.sid && (a.mask & e.mask) == e.mask;
      EXPECT_TRUE(kept) << "an entry of " << std::string(e.sid.begin(), e.sid.end()) << " was lost";
    }
  }
}

std::string narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// Granting through a link would open the link's target to the trustee: a path that is a
// link, or that reaches its object through one, is refused before anything is read or
// written, with the read step's line and kPathLeadsElsewhere (4395). Systems without the
// final path of a handle (GetFinalPathNameByHandleW hidden) walk the folders instead, which
// see directory links only, as such systems have no others. The platform here stores no
// DACL on files, so the list a grant would write is recorded (asked.h).
TEST_F(AccountsAcl, AnObjectReachedThroughAPlantedLinkIsRefused) {
  PlantedLinks planted;
  ASSERT_TRUE(planted.made()) << "the fixture planted_links made no links below "
                              << narrow(planted.root);
  const struct {
    int line;
    std::wstring object;
    bool refused;
    bool withoutFinalPaths;
  } cases[] = {
      {__LINE__, planted / L"vendor\\data", true, false},
      {__LINE__, planted / L"mid\\sub", true, false},
      {__LINE__, planted / L"vendor\\file", true, false},
      {__LINE__, planted / L"real\\sub", false, false},
      {__LINE__, planted / L"REAL\\SUB\\", false, false},
      {__LINE__, planted / L"vendor\\data", true, true},
      {__LINE__, planted / L"mid\\sub", true, true},
      {__LINE__, planted / L"real\\sub", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Asking asking;
    ASSERT_TRUE(asking.installed());
    if (c.withoutFinalPaths) RunTimeLookups::hide("GetFinalPathNameByHandleW");
    std::string printed;
    const bool granted = addAce(&c.object, false, true, true, true, true, 0, nullptr, &printed);
    if (c.refused) {
      EXPECT_FALSE(granted);
      EXPECT_EQ(printed, "GetNamedSecurityInfo Error 4395 " + narrow(c.object) + "\n");
      EXPECT_EQ(asked.securityReads, 0);
      EXPECT_THAT(asked.written, ::testing::IsEmpty());
    } else {
      EXPECT_TRUE(granted);
      EXPECT_EQ(printed, "");
      ASSERT_EQ(asked.written.size(), 1u);
      EXPECT_EQ(asked.written[0].object, planted / L"real\\sub");
    }
  }
}

// What a grant writes on a file with another name (a hard link) is written on a file that
// lives under that name too, anywhere on the volume; on a file server, the server resolves
// the links on the way, and the final path it reports proves nothing. Such a path is refused
// with 4395 before anything is read: a hard link (either of its names), a UNC name (this
// computer's own administrative share included) and a drive mapped to a share. Plain files
// and folders of this computer are granted.
TEST_F(AccountsAcl, AFileOfTwoNamesOrOnAFileServerIsRefused) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + uniqueName(L"velonar_acl");
  const std::wstring first = folder + L"\\first.txt", second = folder + L"\\second.txt",
                     plain = folder + L"\\plain.txt";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (const std::wstring& file : {first, plain}) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  ASSERT_TRUE(CreateHardLinkW(second.c_str(), first.c_str(), nullptr));
  const std::wstring share = L"\\\\localhost\\C$" + plain.substr(2);
  const struct {
    int line;
    std::wstring object;
    bool mapped;  // drive C: mapped to a share
    bool refused;
  } cases[] = {
      {__LINE__, first, false, true},
      {__LINE__, second, false, true},
      {__LINE__, share, false, true},
      {__LINE__, L"\\\\?\\UNC\\localhost\\C$" + plain.substr(2), false, true},
      {__LINE__, L"\\\\.\\UNC\\localhost\\C$" + plain.substr(2), false, true},
      {__LINE__, plain, true, true},
      {__LINE__, folder, true, true},
      {__LINE__, plain, false, false},
      {__LINE__, folder, false, false},
      {__LINE__, L"\\\\?\\" + plain, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Asking asking;
    ASSERT_TRUE(asking.installed());
    if (c.mapped) MappedDriveC::install();
    std::string printed;
    const bool granted = addAce(&c.object, false, true, false, false, false, 0, nullptr, &printed);
    if (c.refused) {
      EXPECT_FALSE(granted);
      EXPECT_EQ(printed, "GetNamedSecurityInfo Error 4395 " + narrow(c.object) + "\n");
      EXPECT_EQ(asked.securityReads, 0);
      EXPECT_THAT(asked.written, ::testing::IsEmpty());
    } else {
      EXPECT_TRUE(granted) << printed;
      EXPECT_EQ(asked.written.size(), 1u);
    }
  }
  for (const std::wstring& file : {first, second, plain}) DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

// A folder of its own below the temporary folder, with a file in it, both removed at the end;
// their paths as the disk spells them.
struct FileAndFolder {
  std::wstring folder, file;
  bool made = false;
  FileAndFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = std::wstring(temp) + uniqueName(L"velonar_acldir");
    file = folder + L"\\a file of its own.txt";
    made = CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE h = made ? CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr)
                    : INVALID_HANDLE_VALUE;
    made = h != INVALID_HANDLE_VALUE;
    if (made) CloseHandle(h);
  }
  ~FileAndFolder() {
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
  }
};

// Windows names a file without regard to case: a path spelled otherwise than the disk spells
// it (another case, a lower-case drive letter, a short name) reaches the object as named, and
// the grant is written to the object itself. The platform here stores no DACL on files, so
// the list a grant would write is recorded (asked.h).
TEST_F(AccountsAcl, AnObjectSpelledOtherwiseIsStillItself) {
  const FileAndFolder made;
  ASSERT_TRUE(made.made);
  for (const std::wstring* object : {&made.folder, &made.file}) {
    for (const PathSpelling& spelling : otherSpellings(*object)) {
      SCOPED_TRACE(narrow(spelling.path) + " (" + spelling.how + ")");
      Asking asking;
      ASSERT_TRUE(asking.installed());
      std::string printed;
      EXPECT_TRUE(addAce(&spelling.path, false, true, false, false, false, 1, nullptr, &printed));
      EXPECT_EQ(printed, "");
      EXPECT_EQ(asked.written.size(), 1u);
      for (const SecurityWrite& w : asked.written) EXPECT_EQ(w.object, *object);
    }
  }
}

// The object itself a link (a symbolic link or a mount point, both name surrogates) is
// refused: its list is not read, nothing is written, and the read step's line carries
// kPathLeadsElsewhere (4395). Other reparse points keep the object where it is named
// (deduplicated and cloud files) and are the object itself. Wine's open follows a link
// whatever it is asked, so the object reports its tag through the library's run-time lookup
// of GetFileInformationByHandleEx (reparse_tags.h).
TEST_F(AccountsAcl, AnObjectThatIsItselfALinkIsRefusedByItsReparseTag) {
  const FileAndFolder made;
  ASSERT_TRUE(made.made);
  const struct {
    int line;
    DWORD tag;
    bool refused;
  } cases[] = {
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK), true},
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT), true},
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_DEDUP), false},
      {__LINE__, static_cast<DWORD>(IO_REPARSE_TAG_CLOUD), false},
  };
  for (const std::wstring* object : {&made.folder, &made.file}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "line " << c.line << ", " << narrow(*object));
      Asking asking;
      ASSERT_TRUE(asking.installed());
      ReportedReparseTag tagged(*object, c.tag);
      std::string printed;
      const bool granted = addAce(object, false, true, true, true, true, 0, nullptr, &printed);
      EXPECT_GT(tagged.reported(), 0) << "the object's reparse tag was never asked for";
      if (c.refused) {
        EXPECT_FALSE(granted);
        EXPECT_EQ(printed, "GetNamedSecurityInfo Error 4395 " + narrow(*object) + "\n");
        EXPECT_EQ(asked.securityReads, 0);
        EXPECT_THAT(asked.written, ::testing::IsEmpty());
      } else {
        EXPECT_TRUE(granted);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(asked.written.size(), 1u);
        for (const SecurityWrite& w : asked.written) EXPECT_EQ(w.object, *object);
      }
    }
  }
}

// A 32-bit process on 64-bit Windows reaches what it names below the system folder in the
// SysWOW64 folder: redirected so, a path is still reached as named.
TEST_F(AccountsAcl, AFolderBelowTheSystemFolderIsReachedAsNamedForEitherBitness) {
  wchar_t system[MAX_PATH], wow64[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  BOOL wow = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
  if (wow) {
    ASSERT_GT(GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
  }
  const std::wstring name = uniqueName(L"velonar_acl");
  const std::wstring folder = std::wstring(system) + L"\\" + name;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  bool granted = false;
  std::vector<SecurityWrite> written;
  {
    Asking asking;
    ASSERT_TRUE(asking.installed());
    granted = addAce(&folder, false, true, false, false, false, 1, nullptr);
    written = asked.written;
  }
  RemoveDirectoryW(folder.c_str());
  EXPECT_TRUE(granted);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].object, std::wstring(wow ? wow64 : system) + L"\\" + name);
}

// A registry link could lead to any key; the link itself is refused, and its target keeps
// its list.
TEST_F(AccountsAcl, ARegistryKeyThatIsALinkIsRefused) {
  const std::wstring target = keyPath + L"\\target", link = keyPath + L"\\link";
  RegKey created;
  ASSERT_EQ(createOwnedKey(HKEY_CURRENT_USER, target, created), ERROR_SUCCESS);
  created.reset();
  ASSERT_EQ(createRegistryLink(HKEY_CURRENT_USER, link, currentUserNativePath() + L"\\" + target),
            ERROR_SUCCESS);
  RegistryLinkRemoved removed{HKEY_CURRENT_USER, link};
  const std::wstring linkName = L"CURRENT_USER\\" + link, targetName = L"CURRENT_USER\\" + target;
  std::string printed;
  EXPECT_FALSE(addAce(&linkName, true, true, false, false, false, 0, nullptr, &printed));
  EXPECT_EQ(printed, "GetNamedSecurityInfo Error 4395 " + narrow(linkName) + "\n");
  EXPECT_FALSE(hasGrant(allowedEntries(targetName, SE_REGISTRY_KEY), L"S-1-1-0", GENERIC_READ));
  ASSERT_TRUE(addAce(&targetName, true, true, false, false, false, 0, nullptr));
  EXPECT_TRUE(hasGrant(allowedEntries(targetName, SE_REGISTRY_KEY), L"S-1-1-0", GENERIC_READ));
}

LONG createKey(HKEY root, const std::wstring& path, REGSAM view = 0) {
  RegKey key;
  OutParam created(key);
  return created.adoptUnlessError(RegCreateKeyExW(
      root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, created, nullptr));
}

// Granting through a registry link on the way would grant on a key of the link maker's
// choosing: a key reached through a link, on the way or as the key itself, is refused with the
// read step's line and 4395, and the link's target keeps its list. Plain paths of several
// levels are granted on as before, spelled as the platform's own open reads them (empty
// components and trailing backslashes skipped, a leading backslash naming no key but the one
// below CLASSES_ROOT, Software\Wow6432Node naming the 32-bit key for either library).
TEST_F(AccountsAcl, ARegistryKeyReachedThroughALinkOnTheWayIsRefused) {
  constexpr DWORD kLeadsElsewhere = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
  const std::wstring target = keyPath + L"\\target";
  for (const wchar_t* p : {L"\\target\\App\\child", L"\\x", L"\\plain\\a1\\b", L"\\plain\\a2\\b",
                           L"\\classes\\tree\\plain\\a3", L"\\classes\\tree\\plain\\a4"})
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, keyPath + p), ERROR_SUCCESS);
  const std::wstring link = keyPath + L"\\x\\Vendor";
  ASSERT_EQ(createRegistryLink(HKEY_CURRENT_USER, link, currentUserNativePath() + L"\\" + target),
            ERROR_SUCCESS);
  RegistryLinkRemoved removed{HKEY_CURRENT_USER, link};
  // Below HKEY_LOCAL_MACHINE: a key in the process's own view, and one in the 32-bit view.
  const std::wstring own = L"Software\\" + uniqueName(L"velonar_acl"),
                     wow = uniqueName(L"velonar_acl");
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, own + L"\\a\\b"), ERROR_SUCCESS);
  ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, L"Software\\" + wow + L"\\a", KEY_WOW64_32KEY),
            ERROR_SUCCESS);
  RegKey classes;
  ASSERT_EQ(openOwnedKey(HKEY_CURRENT_USER, keyPath + L"\\classes", KEY_ALL_ACCESS, classes),
            ERROR_SUCCESS);
  const std::wstring user = L"CURRENT_USER\\" + keyPath;
  const struct {
    int line;
    std::wstring name;
    DWORD error;          // printed with the read step's line; 0: granted
    std::wstring object;  // the object granted on, by its plain name
  } cases[] = {
      {__LINE__, user + L"\\x\\Vendor\\App", kLeadsElsewhere, L""},
      {__LINE__, user + L"\\x\\Vendor\\App\\child", kLeadsElsewhere, L""},
      {__LINE__, user + L"\\x\\\\Vendor\\App\\", kLeadsElsewhere, L""},
      {__LINE__, user + L"\\x\\Vendor", kLeadsElsewhere, L""},
      {__LINE__, user + L"\\plain\\a1\\b", 0, user + L"\\plain\\a1\\b"},
      {__LINE__, user + L"\\\\plain\\a2\\\\b\\\\", 0, user + L"\\plain\\a2\\b"},
      {__LINE__, L"CURRENT_USER\\\\" + keyPath + L"\\plain\\a1", ERROR_BAD_PATHNAME, L""},
      {__LINE__, L"CLASSES_ROOT\\\\tree\\plain\\a3", 0, user + L"\\classes\\tree\\plain\\a3"},
      {__LINE__, L"CLASSES_ROOT\\\\\\tree\\plain\\a4", ERROR_BAD_PATHNAME, L""},
      {__LINE__, L"MACHINE\\" + own + L"\\a\\b", 0, L"MACHINE\\" + own + L"\\a\\b"},
      {__LINE__, L"MACHINE\\Software\\Wow6432Node\\" + wow + L"\\a", 0,
       L"MACHINE\\Software\\Wow6432Node\\" + wow + L"\\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string printed;
    bool granted;
    {
      // CLASSES_ROOT is the test's own key meanwhile.
      const bool redirected =
          RegOverridePredefKey(HKEY_CLASSES_ROOT, classes.get()) == ERROR_SUCCESS;
      granted = addAce(&c.name, true, true, false, false, false, 0, nullptr, &printed);
      if (redirected) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    }
    EXPECT_FALSE(hasGrant(allowedEntries(L"CURRENT_USER\\" + target + L"\\App", SE_REGISTRY_KEY),
                          L"S-1-1-0", GENERIC_READ));
    EXPECT_FALSE(
        hasGrant(allowedEntries(L"CURRENT_USER\\" + target + L"\\App\\child", SE_REGISTRY_KEY),
                 L"S-1-1-0", GENERIC_READ));
    EXPECT_EQ(granted, c.error == 0);
    if (c.error) {
      EXPECT_EQ(printed, "GetNamedSecurityInfo Error " + std::to_string(c.error) + " " +
                             narrow(c.name) + "\n");
    } else {
      EXPECT_EQ(printed, "");
      EXPECT_TRUE(hasGrant(allowedEntries(c.object, SE_REGISTRY_KEY), L"S-1-1-0", GENERIC_READ));
    }
  }
  classes.reset();
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, own.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, own.c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Wow6432Node\\" + wow).c_str());
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\" + wow).c_str(), KEY_WOW64_32KEY, 0);
}

// Root names in any case; a key of another computer is reached for the roots that one serves
// (this computer's name stands in for another's); anything else names no key.
TEST_F(AccountsAcl, RegistryObjectNames) {
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD units = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerNameW(computer, &units));
  const std::wstring machinePath = L"Software\\" + uniqueName(L"velonar_acl");
  RegKey created;
  ASSERT_EQ(createOwnedKey(HKEY_LOCAL_MACHINE, machinePath, created), ERROR_SUCCESS);
  created.reset();
  const std::wstring remote = L"\\\\" + std::wstring(computer) + L"\\";
  const struct {
    int line;
    std::wstring name;
    DWORD error;  // printed with the read step's line; 0: granted
  } cases[] = {
      {__LINE__, L"current_user\\" + keyPath, 0},
      {__LINE__, remote + L"MACHINE\\" + machinePath, 0},
      {__LINE__, remote + L"CURRENT_USER\\" + keyPath, ERROR_INVALID_PARAMETER},
      {__LINE__, L"CURRENT_USERS\\" + keyPath, ERROR_INVALID_PARAMETER},
      {__LINE__, L"HKEY_CURRENT_USER\\" + keyPath, ERROR_INVALID_PARAMETER},
      {__LINE__, L"\\\\" + std::wstring(computer), ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string printed;
    EXPECT_EQ(addAce(&c.name, true, true, false, false, false, 1, nullptr, &printed), c.error == 0);
    EXPECT_EQ(printed, c.error ? "GetNamedSecurityInfo Error " + std::to_string(c.error) + " " +
                                     narrow(c.name) + "\n"
                               : "");
  }
  EXPECT_TRUE(hasGrant(allowedEntries(L"MACHINE\\" + machinePath, SE_REGISTRY_KEY), L"S-1-5-11",
                       GENERIC_READ));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, machinePath.c_str());
}

}  // namespace
