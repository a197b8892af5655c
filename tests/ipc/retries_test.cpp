// The retry loops of connectNamedPipe0 and connectClient0 take minutes of real waits. Here
// velonar.dll's imports of Sleep, ConnectNamedPipe, DisconnectNamedPipe, GetNamedPipeInfo,
// WaitNamedPipeW, CreateFileW, CreateNamedPipeW and GetSecurityInfo are pointed at recorders in
// this program for the length of a test, so each loop runs to its end at once and every call
// it made, with its arguments, can be checked, and the owner and the integrity label of a pipe
// can be ones no test could create. The token's integrity level, which the library asks of the
// GetTokenInformation it finds at run time, is answered the same way: Wine has no integrity
// levels to tell two processes apart.
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/import_hook.h"
#include "common/owners.h"
#include "common/run_time_lookups.h"
#include "ipc/ipc_testing.h"

namespace velonar::testing {
namespace {

struct OpenCall {
  std::wstring name;
  DWORD access, share;
  bool securityAttributes;
  DWORD disposition, flags;
  bool templateFile;
};

// Any long that is not -1 reaches the (recorded) ConnectNamedPipe, and the recorded
// GetNamedPipeInfo calls it the server end of a pipe.
constexpr jlong kSomeListener = 0x1234;
HANDLE someListener() {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(kSomeListener));
}

// Whose pipe the recorded GetSecurityInfo reports.
enum class Owner { Real, Foreign, System, Administrators, None };

// An integrity level as the recorders give it: a SECURITY_MANDATORY_*_RID, the platform's own,
// or none (a pipe without a label; a token that knows no levels, as before Vista).
constexpr DWORD kPlatforms = 0xffffffff;
constexpr DWORD kNone = 0xfffffffe;
constexpr DWORD kLow = SECURITY_MANDATORY_LOW_RID, kMedium = SECURITY_MANDATORY_MEDIUM_RID,
                kHigh = SECURITY_MANDATORY_HIGH_RID, kSystem = SECURITY_MANDATORY_SYSTEM_RID;
constexpr DWORD kNoWriteOrReadUp =
    SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP;

// S-1-16-level, made in `into` (room for a SID of one sub-authority).
PSID labelSid(void* into, DWORD level) {
  SID_IDENTIFIER_AUTHORITY mandatory = SECURITY_MANDATORY_LABEL_AUTHORITY;
  InitializeSid(into, &mandatory, 1);
  *GetSidSubAuthority(into, 0) = level;
  return into;
}

std::wstring sidText(PSID sid) {
  velonar::LocalMemory<LPWSTR> text;
  velonar::OutParam converted(text);
  if (!sid || !converted.adoptIf(ConvertSidToStringSidW(sid, converted))) return L"<none>";
  return text.get();
}

// The entries of a label SACL, as "type flags mask SID".
std::vector<std::wstring> labelEntries(const ACL* sacl) {
  std::vector<std::wstring> entries;
  for (DWORD i = 0; sacl && i < sacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(sacl), i, &ace)) break;
    const auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    entries.push_back(
        std::to_wstring(label->Header.AceType) + L" " + std::to_wstring(label->Header.AceFlags) +
        L" " + std::to_wstring(label->Mask) + L" " + sidText(const_cast<DWORD*>(&label->SidStart)));
  }
  return entries;
}

// The one entry a listener's label must be: a mandatory label of `level` that forbids writing
// and reading up.
std::wstring labelEntry(DWORD level) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  return std::to_wstring(SYSTEM_MANDATORY_LABEL_ACE_TYPE) + L" 0 " +
         std::to_wstring(kNoWriteOrReadUp) + L" " + sidText(labelSid(sid, level));
}

// This process's integrity level as the platform reports it, or kNone.
DWORD platformsLevel() {
  velonar::Handle token;
  velonar::OutParam opened(token);
  if (!opened.adoptIf(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, opened))) return kNone;
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool ok =
      GetTokenInformation(token.get(), TokenIntegrityLevel, buffer, sizeof buffer, &size);
  if (!ok) return kNone;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
  return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
}

// What the recorders saw and how they answer; reset by each test.
struct Script {
  std::vector<DWORD> sleeps;
  std::vector<DWORD> waits;
  std::vector<OpenCall> opens;
  int connects = 0;
  int disconnects = 0;
  int ownerQueries = 0;
  int failuresFirst = 0;  // calls that fail before the outcome below
  DWORD failureError = 0;
  bool connectedAtLast = true;  // false: ConnectNamedPipe fails for good
  DWORD lastCode = 0;           // the outcome's code: 0 (success) or ERROR_PIPE_CONNECTED
  bool realConnect = false;     // ConnectNamedPipe is the platform's
  bool realWaits = true;        // false: WaitNamedPipeW returns at once
  Owner owner = Owner::Real;
  DWORD label = kPlatforms;  // the pipe's label, as GetSecurityInfo reports it
  bool labelInheritOnly = false;
  DWORD tokenLevel = kPlatforms;  // this process's level, as GetTokenInformation reports it
  std::vector<SECURITY_INFORMATION> asked;  // what each GetSecurityInfo asked for
  int levelQueries = 0;
  std::optional<std::vector<std::wstring>> listenerLabel;  // the SACL given to CreateNamedPipeW
  decltype(&WaitNamedPipeW) realWait = nullptr;
  decltype(&CreateFileW) realOpen = nullptr;
  decltype(&ConnectNamedPipe) realConnectCall = nullptr;
  decltype(&DisconnectNamedPipe) realDisconnect = nullptr;
  decltype(&GetNamedPipeInfo) realPipeInfo = nullptr;
  decltype(&GetSecurityInfo) realSecurityInfo = nullptr;
  decltype(&CreateNamedPipeW) realCreatePipe = nullptr;
  decltype(&GetTokenInformation) realTokenInformation = nullptr;
};
Script script;

VOID WINAPI recordSleep(DWORD ms) {
  script.sleeps.push_back(ms);
}

BOOL WINAPI recordConnect(HANDLE pipe, LPOVERLAPPED overlapped) {
  ++script.connects;
  if (script.realConnect) return script.realConnectCall(pipe, overlapped);
  if (script.connects <= script.failuresFirst || !script.connectedAtLast) {
    SetLastError(script.failureError);
    return FALSE;
  }
  if (script.lastCode == 0) return TRUE;
  SetLastError(script.lastCode);
  return FALSE;
}

BOOL WINAPI recordDisconnect(HANDLE pipe) {
  if (pipe != someListener()) return script.realDisconnect(pipe);
  ++script.disconnects;
  return TRUE;
}

BOOL WINAPI recordPipeInfo(HANDLE pipe, LPDWORD flags, LPDWORD out, LPDWORD in, LPDWORD max) {
  if (pipe != someListener()) return script.realPipeInfo(pipe, flags, out, in, max);
  if (flags) *flags = PIPE_SERVER_END | PIPE_TYPE_BYTE;
  if (out) *out = 65536;
  if (in) *in = 65536;
  if (max) *max = 1;
  return TRUE;
}

BOOL WINAPI recordWait(LPCWSTR name, DWORD timeout) {
  script.waits.push_back(timeout);
  if (!script.realWaits) return FALSE;
  return script.realWait(name, timeout);
}

// What the platform answers, with the owner and the label the script says in place of its
// own; the descriptor handed out is one LocalAlloc'd block, as the real one is.
DWORD WINAPI recordSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what,
                                PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                                PSECURITY_DESCRIPTOR* descriptor) {
  ++script.ownerQueries;
  script.asked.push_back(what);
  if (script.owner == Owner::Real && script.label == kPlatforms)
    return script.realSecurityInfo(handle, type, what, owner, group, dacl, sacl, descriptor);
  PSID realOwner = nullptr;
  PACL realSacl = nullptr;
  velonar::LocalMemory<PSECURITY_DESCRIPTOR> real;
  velonar::OutParam read(real);
  const DWORD error = read.adoptUnlessError(script.realSecurityInfo(
      handle, type, what, &realOwner, nullptr, nullptr, sacl ? &realSacl : nullptr, read));
  if (error != ERROR_SUCCESS) return error;
  struct Block {
    alignas(DWORD) BYTE owner[SECURITY_MAX_SID_SIZE];
    alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
    alignas(DWORD) BYTE sacl[256];
  };
  auto* block = static_cast<Block*>(LocalAlloc(LPTR, sizeof(Block)));
  static const wchar_t* const kSids[] = {nullptr, L"S-1-5-21-1004336348-1177238915-682003330-1001",
                                         L"S-1-5-18", L"S-1-5-32-544", nullptr};
  PSID newOwner = realOwner;
  if (script.owner != Owner::Real) {
    DWORD size = sizeof block->owner;
    // What a failed conversion left is not the caller's to free.
    velonar::LocalMemory<PSID> sid;
    velonar::OutParam converted(sid);
    const wchar_t* text = kSids[static_cast<int>(script.owner)];
    newOwner = text && converted.adoptIf(ConvertStringSidToSidW(text, converted)) &&
                       CopySid(size, block->owner, sid.get())
                   ? block->owner
                   : nullptr;
  } else if (realOwner) {
    CopySid(sizeof block->owner, block->owner, realOwner);
    newOwner = block->owner;
  }
  auto* newSacl = reinterpret_cast<ACL*>(block->sacl);
  if (script.label == kPlatforms) {
    if (realSacl) std::memcpy(block->sacl, realSacl, realSacl->AclSize);
    if (!realSacl) newSacl = nullptr;
  } else if (script.label == kNone) {
    newSacl = nullptr;
  } else {
    InitializeAcl(newSacl, sizeof block->sacl, ACL_REVISION);
    AddMandatoryAce(newSacl, ACL_REVISION, script.labelInheritOnly ? INHERIT_ONLY_ACE : 0,
                    kNoWriteOrReadUp, labelSid(block->sid, script.label));
  }
  real.reset();
  *descriptor = block;
  if (owner) *owner = newOwner;
  if (group) *group = nullptr;
  if (dacl) *dacl = nullptr;
  if (sacl) *sacl = newSacl;
  return ERROR_SUCCESS;
}

// The level the script says for TokenIntegrityLevel; every other class as the platform answers.
BOOL WINAPI recordTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what, LPVOID into,
                                   DWORD size, PDWORD needed) {
  if (what != TokenIntegrityLevel || script.tokenLevel == kPlatforms) {
    script.levelQueries += what == TokenIntegrityLevel;
    return script.realTokenInformation(token, what, into, size, needed);
  }
  ++script.levelQueries;
  if (script.tokenLevel == kNone) {  // a class that Windows before Vista does not know
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *needed = static_cast<DWORD>(sizeof(TOKEN_MANDATORY_LABEL)) + GetSidLengthRequired(1);
  if (size < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* label = static_cast<TOKEN_MANDATORY_LABEL*>(into);
  label->Label.Sid = labelSid(label + 1, script.tokenLevel);
  label->Label.Attributes = SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED;
  return TRUE;
}

// Records the label SACL of the descriptor the pipe is made with; the pipe is the platform's.
HANDLE WINAPI recordCreatePipe(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD instances,
                               DWORD out, DWORD in, DWORD timeout, LPSECURITY_ATTRIBUTES sa) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  script.listenerLabel.reset();
  if (sa && sa->lpSecurityDescriptor &&
      GetSecurityDescriptorSacl(sa->lpSecurityDescriptor, &present, &sacl, &defaulted) && present)
    script.listenerLabel = labelEntries(sacl);
  return script.realCreatePipe(name, openMode, pipeMode, instances, out, in, timeout, sa);
}

HANDLE WINAPI recordOpen(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                         DWORD disposition, DWORD flags, HANDLE templateFile) {
  script.opens.push_back(
      {name, access, share, sa != nullptr, disposition, flags, templateFile != nullptr});
  if (static_cast<int>(script.opens.size()) <= script.failuresFirst) {
    SetLastError(script.failureError);
    return INVALID_HANDLE_VALUE;
  }
  return script.realOpen(name, access, share, sa, disposition, flags, templateFile);
}

class PipeRetry : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    backend_ = cls("Win32CommunicationBackend");
    script = Script{};
    HMODULE dll = library().module();
    sleep_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "Sleep",
                                          reinterpret_cast<void*>(&recordSleep));
    connect_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "ConnectNamedPipe",
                                            reinterpret_cast<void*>(&recordConnect));
    wait_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "WaitNamedPipeW",
                                         reinterpret_cast<void*>(&recordWait));
    open_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "CreateFileW",
                                         reinterpret_cast<void*>(&recordOpen));
    disconnect_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "DisconnectNamedPipe",
                                               reinterpret_cast<void*>(&recordDisconnect));
    pipeInfo_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "GetNamedPipeInfo",
                                             reinterpret_cast<void*>(&recordPipeInfo));
    securityInfo_ = std::make_unique<ImportHook>(dll, "advapi32.dll", "GetSecurityInfo",
                                                 reinterpret_cast<void*>(&recordSecurityInfo));
    createPipe_ = std::make_unique<ImportHook>(dll, "kernel32.dll", "CreateNamedPipeW",
                                               reinterpret_cast<void*>(&recordCreatePipe));
    ASSERT_TRUE(sleep_->installed() && connect_->installed() && wait_->installed() &&
                open_->installed() && disconnect_->installed())
        << "velonar.dll no longer imports these from kernel32";
    script.realWait = wait_->original<decltype(&WaitNamedPipeW)>();
    script.realOpen = open_->original<decltype(&CreateFileW)>();
    script.realConnectCall = connect_->original<decltype(&ConnectNamedPipe)>();
    script.realDisconnect = disconnect_->original<decltype(&DisconnectNamedPipe)>();
    script.realPipeInfo = pipeInfo_->original<decltype(&GetNamedPipeInfo)>();
    script.realSecurityInfo = securityInfo_->original<decltype(&GetSecurityInfo)>();
    script.realCreatePipe = createPipe_->original<decltype(&CreateNamedPipeW)>();
  }
  void TearDown() override {
    createPipe_.reset();
    securityInfo_.reset();
    pipeInfo_.reset();
    disconnect_.reset();
    open_.reset();
    wait_.reset();
    connect_.reset();
    sleep_.reset();
    NativeTest::TearDown();
  }

  jlong listen(const std::wstring& path) { return vm.call(n.createListener, backend_, str(path)); }
  jlong open(const std::wstring& path) { return vm.call(n.connectClient, backend_, str(path)); }
  void close(jlong h) { vm.call(n.closeHandle, backend_, h); }
  jstring str(const std::wstring& s) { return vm.newString(std::wstring_view(s)); }

  Backend n;
  jclass backend_ = nullptr;
  std::unique_ptr<ImportHook> sleep_, connect_, wait_, open_, disconnect_, pipeInfo_, securityInfo_,
      createPipe_;

  // The library's GetTokenInformation answers as the script says while this lives.
  struct TokenLevels {
    TokenLevels() {
      RunTimeLookups::redirect("GetTokenInformation", &recordTokenInformation,
                               &script.realTokenInformation);
    }
    RunTimeLookups lookups;
  };
};

struct ConnectCase {
  int line;
  int failuresFirst;
  DWORD failureError;
  bool connectedAtLast;
  DWORD lastCode;
  bool result;
  int connects;     // ConnectNamedPipe calls made
  int disconnects;  // DisconnectNamedPipe calls made
};

// A client that opened and closed the pipe before the listener connects leaves it failing
// with ERROR_NO_DATA until it is disconnected: each such failure disconnects before the
// next try, within the same count and pauses.
TEST_F(PipeRetry, ConnectNamedPipeRetriesEvery500MsUpTo600Times) {
  EXPECT_TRUE(pipeInfo_->installed()) << "velonar.dll does not ask what the handle is";
  const ConnectCase cases[] = {
      {__LINE__, 0, ERROR_NO_DATA, true, 0, true, 1, 0},
      {__LINE__, 0, ERROR_NO_DATA, true, ERROR_PIPE_CONNECTED, true, 1, 0},
      {__LINE__, 2, ERROR_NO_DATA, true, 0, true, 3, 2},
      {__LINE__, 3, ERROR_NO_DATA, true, ERROR_PIPE_CONNECTED, true, 4, 3},
      {__LINE__, 2, ERROR_BROKEN_PIPE, true, 0, true, 3, 0},
      {__LINE__, 599, ERROR_NO_DATA, true, 0, true, 600, 599},
      {__LINE__, 600, ERROR_NO_DATA, true, 0, true, 601, 600},  // the last try still counts
      {__LINE__, 0, ERROR_NO_DATA, false, 0, false, 601, 600},
      {__LINE__, 0, ERROR_BROKEN_PIPE, false, 0, false, 601, 0},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    script.sleeps.clear();
    script.connects = 0;
    script.disconnects = 0;
    script.failuresFirst = c.failuresFirst;
    script.failureError = c.failureError;
    script.connectedAtLast = c.connectedAtLast;
    script.lastCode = c.lastCode;
    jnihost::StdoutCapture out;
    EXPECT_EQ(vm.call(n.connectNamedPipe, backend_, kSomeListener), c.result);
    const std::string printed = out.finish();
    EXPECT_EQ(script.connects, c.connects);
    EXPECT_EQ(script.disconnects, c.disconnects);
    EXPECT_EQ(script.sleeps, std::vector<DWORD>(c.connects - 1, 500));
    EXPECT_EQ(
        printed,
        c.result ? "" : "could not connect named pipe " + std::to_string(c.failureError) + "\n");
  }
}

// What is not the server end of a pipe can never be connected: the first failure ends the
// call, with the diagnostic line, instead of five minutes of retries.
TEST_F(PipeRetry, ConnectNamedPipeEndsAtOnceOnWhatIsNoListener) {
  script.realConnect = true;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + uniqueName(L"velonar_ipc") + L".txt";
  const velonar::FileHandle f(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  ASSERT_TRUE(f);
  const std::wstring path = uniquePipePath();
  const jlong listener = listen(path);
  ASSERT_NE(listener, -1);
  velonar::FileHandle client(script.realOpen(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client);
  const struct {
    const char* what;
    HANDLE handle;
  } cases[] = {
      {"a file", f.get()}, {"the client end of a pipe", client.get()}, {"handle 0", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script.sleeps.clear();
    script.connects = 0;
    jnihost::StdoutCapture out;
    EXPECT_FALSE(vm.call(n.connectNamedPipe, backend_,
                         static_cast<jlong>(reinterpret_cast<intptr_t>(c.handle))));
    const std::string printed = out.finish();
    EXPECT_EQ(script.connects, 1);
    EXPECT_EQ(script.sleeps, std::vector<DWORD>{});
    EXPECT_TRUE(std::regex_match(printed, std::regex("could not connect named pipe \\d+\n")))
        << printed;
  }
  client.reset();
  close(listener);
}

// No listener at all: one wait of five minutes, then 200 retries of a 500 ms pause, a wait of
// one second and an open; then the diagnostic line and 0. Every open asks for identification
// only.
TEST_F(PipeRetry, ClientGivesUpAfter200RetriesWithZero) {
  const std::wstring path = uniquePipePath();
  jnihost::StdoutCapture out;
  EXPECT_EQ(vm.call(n.connectClient, backend_, vm.newString(std::wstring_view(path))), 0);
  const std::string printed = out.finish();

  std::vector<DWORD> waits(201, 1000);
  waits[0] = 300000;
  EXPECT_EQ(script.waits, waits);
  EXPECT_EQ(script.sleeps, std::vector<DWORD>(200, 500));
  ASSERT_EQ(script.opens.size(), 201u);
  for (const OpenCall& c : script.opens) {
    EXPECT_EQ(c.name, path);
    EXPECT_EQ(c.access, GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(c.share, 0u);
    EXPECT_FALSE(c.securityAttributes);
    EXPECT_EQ(c.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(c.flags, static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
    EXPECT_FALSE(c.templateFile);
  }
  std::string narrowPath(path.begin(), path.end());
  EXPECT_EQ(printed, "could not open file " + std::to_string(ERROR_FILE_NOT_FOUND) + " " +
                         narrowPath + "\n");
}

// Only a pipe of this computer is opened: \\.\pipe\ and a name, in any case. A pipe of
// another computer would pass an owner check made with SIDs that mean the same everywhere
// (Administrators, LocalSystem), and CreateFileW opens files and devices too. Anything else
// fails at once, with nothing asked of Windows and nothing printed, as an unusable name does;
// so does a name that leaves \\.\pipe\ once Windows normalises it.
TEST_F(PipeRetry, ClientOpensOnlyAPipeOfThisComputer) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring file = std::wstring(temp) + uniqueName(L"velonar_ipc") + L".txt";
  HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  const std::wstring name = uniqueName(L"velonar_ipc");
  for (const std::wstring& path : std::initializer_list<std::wstring>{
           file, L"\\\\server\\pipe\\" + name, L"\\\\SERVER\\PIPE\\" + name,
           L"\\\\?\\pipe\\" + name, L"//./pipe/" + name, std::wstring(L"\\\\.\\pipe\\"),
           L"\\\\.\\pipe\\..\\UNC\\server\\pipe\\" + name, L"\\\\.\\pipe\\..\\" + name,
           L"\\\\.\\pipes\\" + name, L"pipe\\" + name}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    jnihost::StdoutCapture out;
    EXPECT_EQ(open(path), 0);
    EXPECT_EQ(out.finish(), "");
    EXPECT_THAT(script.waits, ::testing::IsEmpty());
    EXPECT_THAT(script.opens, ::testing::IsEmpty());
  }
  DeleteFileW(file.c_str());

  // A local name in another case is one.
  const std::wstring path = uniquePipePath();
  const jlong listener = listen(path);
  ASSERT_NE(listener, -1);
  std::wstring upper = path;
  upper.replace(0, 9, L"\\\\.\\PIPE\\");
  const jlong client = open(upper);
  EXPECT_NE(client, 0);
  ASSERT_EQ(script.opens.size(), 1u);
  EXPECT_EQ(script.opens[0].name, upper);
  if (client) close(client);
  close(listener);
}

// A pipe is kept only when its owner is this user, LocalSystem or Administrators: no other
// local process can create one owned by them. Another owner (a process of another user that
// took the name first) is closed again and counts as a pipe not there yet.
TEST_F(PipeRetry, ClientAcceptsOnlyAPipeOfItsOwnUserSystemOrAdministrators) {
  const struct {
    int line;
    Owner owner;
    bool accepted;
  } cases[] = {
      {__LINE__, Owner::Real, true},           {__LINE__, Owner::System, true},
      {__LINE__, Owner::Administrators, true}, {__LINE__, Owner::Foreign, false},
      {__LINE__, Owner::None, false},
  };
  EXPECT_TRUE(securityInfo_->installed()) << "velonar.dll does not ask whose pipe it opened";
  script.realWaits = false;  // a refused pipe is busy until its listener takes a client
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    const std::wstring path = uniquePipePath();
    const jlong listener = listen(path);
    ASSERT_NE(listener, -1);
    script.owner = c.owner;
    script.opens.clear();
    script.sleeps.clear();
    script.ownerQueries = 0;
    jnihost::StdoutCapture out;
    const jlong client = open(path);
    const std::string printed = out.finish();
    script.owner = Owner::Real;
    EXPECT_GE(script.ownerQueries, 1);
    if (c.accepted) {
      EXPECT_NE(client, 0);
      EXPECT_EQ(script.opens.size(), 1u);
      EXPECT_EQ(printed, "");
      if (client != 0) close(client);
    } else {
      EXPECT_EQ(client, 0);
      EXPECT_EQ(script.opens.size(), 201u);
      EXPECT_EQ(script.sleeps, std::vector<DWORD>(200, 500));
      EXPECT_THAT(printed, ::testing::StartsWith("could not open file "));
    }
    close(listener);
  }
}

// The listener's pipe is made with a mandatory label of the process's own integrity level that
// forbids writing and reading up: a program of the same user at a lower level (medium, under an
// elevated installer), which the DACL admits, can neither write to it nor read from it. Where
// the token knows no level (Windows before Vista, which lacks AddMandatoryAce too) the pipe is
// made as before, without a label. On the platform's own level, the label is read back from
// the listener's handle as well.
TEST_F(PipeRetry, ListenerIsLabelledWithTheProcesssIntegrity) {
  ASSERT_TRUE(createPipe_->installed()) << "velonar.dll no longer imports CreateNamedPipeW";
  const struct {
    int line;
    DWORD tokenLevel;
  } cases[] = {
      {__LINE__, kPlatforms}, {__LINE__, kHigh}, {__LINE__, kMedium},
      {__LINE__, kLow},       {__LINE__, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    TokenLevels levels;
    ASSERT_TRUE(levels.lookups.installed());
    if (c.tokenLevel == kNone) RunTimeLookups::hide("AddMandatoryAce");
    script.tokenLevel = c.tokenLevel;
    script.levelQueries = 0;
    const DWORD level = c.tokenLevel == kPlatforms ? platformsLevel() : c.tokenLevel;
    const jlong listener = listen(uniquePipePath());
    EXPECT_NE(listener, -1);
    EXPECT_GE(script.levelQueries, 1) << "the token's integrity level was not asked";
    if (level == kNone) {
      EXPECT_FALSE(script.listenerLabel) << "a label where the token tells no level";
    } else {
      EXPECT_EQ(script.listenerLabel, std::vector<std::wstring>{labelEntry(level)});
    }
    if (c.tokenLevel == kPlatforms && level != kNone && listener != -1) {
      PACL sacl = nullptr;
      velonar::LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
      velonar::OutParam read(descriptor);
      ASSERT_EQ(read.adoptUnlessError(script.realSecurityInfo(
                    reinterpret_cast<HANDLE>(static_cast<intptr_t>(listener)), SE_KERNEL_OBJECT,
                    LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl, read)),
                static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(labelEntries(sacl), std::vector<std::wstring>{labelEntry(level)});
    }
    if (listener != -1) close(listener);
  }
}

// Beside its owner, the client checks the pipe's label: a pipe below its own integrity level is
// refused as a foreign owner is (closed, retried, then 0), since a program of the same user at
// medium integrity can take the name first and owns its pipe as that user. A pipe without a
// label counts as medium, as Windows counts it, and a label that only what is made inside the
// pipe inherits is none of its own. Where the token knows no level, only the owner is asked for,
// as before.
TEST_F(PipeRetry, ClientAcceptsOnlyAPipeAtLeastAsHighAsItself) {
  const struct {
    int line;
    DWORD tokenLevel, label;
    bool inheritOnly, accepted;
  } cases[] = {
      {__LINE__, kHigh, kNone, false, false},  {__LINE__, kHigh, kMedium, false, false},
      {__LINE__, kHigh, kLow, false, false},   {__LINE__, kHigh, kHigh, true, false},
      {__LINE__, kHigh, kHigh, false, true},   {__LINE__, kHigh, kSystem, false, true},
      {__LINE__, kMedium, kNone, false, true}, {__LINE__, kMedium, kMedium, false, true},
      {__LINE__, kMedium, kLow, false, false}, {__LINE__, kSystem, kHigh, false, false},
      {__LINE__, kNone, kLow, false, true},    {__LINE__, kNone, kNone, false, true},
  };
  script.realWaits = false;  // a refused pipe is busy until its listener takes a client
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case at line " << c.line);
    TokenLevels levels;
    const std::wstring path = uniquePipePath();
    const jlong listener = listen(path);
    ASSERT_NE(listener, -1);
    script.tokenLevel = c.tokenLevel;
    script.label = c.label;
    script.labelInheritOnly = c.inheritOnly;
    script.opens.clear();
    script.sleeps.clear();
    script.asked.clear();
    jnihost::StdoutCapture out;
    const jlong client = open(path);
    const std::string printed = out.finish();
    script.label = kPlatforms;
    script.tokenLevel = kPlatforms;
    const SECURITY_INFORMATION asked =
        OWNER_SECURITY_INFORMATION | (c.tokenLevel == kNone ? 0 : LABEL_SECURITY_INFORMATION);
    EXPECT_THAT(script.asked, ::testing::Each(asked));
    EXPECT_THAT(script.asked, ::testing::Not(::testing::IsEmpty()));
    if (c.accepted) {
      EXPECT_NE(client, 0);
      EXPECT_EQ(script.opens.size(), 1u);
      EXPECT_EQ(printed, "");
      if (client != 0) close(client);
    } else {
      EXPECT_EQ(client, 0);
      EXPECT_EQ(script.opens.size(), 201u);
      EXPECT_EQ(script.sleeps, std::vector<DWORD>(200, 500));
      EXPECT_THAT(printed, ::testing::StartsWith("could not open file "));
    }
    close(listener);
  }
}

// Two opens fail with the pipe busy; the third finds the listener of this test.
TEST_F(PipeRetry, ClientRetriesUntilThePipeOpens) {
  const std::wstring path = uniquePipePath();
  jlong listener = vm.call(n.createListener, backend_, vm.newString(std::wstring_view(path)));
  ASSERT_NE(listener, -1);
  script.failuresFirst = 2;
  script.failureError = ERROR_PIPE_BUSY;
  jnihost::StdoutCapture out;
  jlong client = vm.call(n.connectClient, backend_, vm.newString(std::wstring_view(path)));
  EXPECT_EQ(out.finish(), "");
  EXPECT_NE(client, 0);
  EXPECT_NE(client, -1);
  EXPECT_EQ(script.opens.size(), 3u);
  EXPECT_EQ(script.sleeps, std::vector<DWORD>(2, 500));
  EXPECT_EQ(script.waits, (std::vector<DWORD>{300000, 1000, 1000}));
  vm.call(n.closeHandle, backend_, client);
  vm.call(n.closeHandle, backend_, listener);
}

}  // namespace
}  // namespace velonar::testing
