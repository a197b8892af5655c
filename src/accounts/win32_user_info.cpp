// Win32UserInfo: the caller's SID, groups and elevation, elevated starts, local users and
// groups, account names, profile directories and LSA account rights.
#include <windows.h>
#include <lm.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <userenv.h>

#include "accounts/accounts.h"
#include "bridge/bridge.h"
#include "velonar/api_codes.h"

namespace velonar {
namespace {

constexpr DWORD kAccountUnits = 8192;
constexpr DWORD kSidBytes = 8192;

// The texts the account natives return: a name, a profile directory, SIDs, or an error.
constexpr size_t kResultUnits = 8192;
using ResultText = FixedText<kResultUnits>;

// A buffer of the network management functions, freed with their NetApiBufferFree.
using NetBuffer = RunTimeOwned<LPBYTE, decltype(&::NetApiBufferFree)>;

// A policy handle of the local security authority, closed with its LsaClose.
using LsaPolicy = RunTimeOwned<LSA_HANDLE, decltype(&::LsaClose)>;

// The Windows code of a refused shell start: the one it left (1223, ERROR_CANCELLED, for a
// declined elevation prompt), else the one its answer stands for.
DWORD shellErrorCode(INT_PTR answer) {
  if (const DWORD left = GetLastError()) return left;
  switch (answer) {
    case 0:
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:  // SE_ERR_FNF 2, SE_ERR_PNF 3, SE_ERR_ACCESSDENIED 5, ERROR_BAD_FORMAT 11
      return static_cast<DWORD>(answer);
  }
}

// GetLastError as the number an error text carries: the signed decimal that wsprintfW's %d
// gives.
long long lastErrorAsNumber() {
  return static_cast<int>(GetLastError());
}

}  // namespace
}  // namespace velonar

using namespace velonar;

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, getUserSid0)(JNIEnv* env, jclass) {
  OptionalLookups lookups;
  const TokenFunctions functions = loadTokenFunctions(lookups);
  auto toText = VELONAR_OPTIONAL_LOOKUP(ConvertSidToStringSidW, EachCall).in(lookups);
  if (!functions || !toText) return VELONAR_FAILED(kNoSuchFunction, nullptr);
  Handle token = openCallerToken(functions);
  TokenSidRecord record;
  if (!token || !readTokenSid(functions, token.get(), TokenUser, record))
    return VELONAR_FAILED(lastError(), nullptr);
  LocalMemory<wchar_t*> text;
  OutParam converted(text);
  if (!converted.adoptIf(toText(record.user.User.Sid, converted)))
    return VELONAR_FAILED(lastError(), nullptr);
  if (!text) return VELONAR_FAILED(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  jstring sid = newJavaString(env, text.get());
  return sid ? sid : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32UserInfo, isMemberOfGroup0)(JNIEnv*, jclass,
                                                                         jint builtinAliasRid) {
  // Whenever the test cannot be made, the answer is yes: callers use it to decide whether
  // to ask for elevation, and a wrong yes only leads to a later access error. Why it could
  // not be made is recorded all the same.
  const TokenFunctions functions = loadTokenFunctions();
  if (!functions) return VELONAR_FAILED(kNoSuchFunction, JNI_TRUE);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  AllocatedSid group;
  OutParam made(group);
  if (!made.adoptIf(functions.allocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                                       static_cast<DWORD>(builtinAliasRid), 0, 0, 0,
                                                       0, 0, 0, made)))
    return VELONAR_FAILED(lastError(), JNI_TRUE);
  Handle token = openCallerToken(functions);
  if (!token) return VELONAR_FAILED(lastError(), JNI_TRUE);
  bool sizeKnown;
  Buffer<BYTE> info = readTokenInformation(functions, token.get(), TokenGroups, &sizeKnown);
  if (!sizeKnown) return VELONAR_FAILED(lastError(), JNI_TRUE);
  if (!info) return VELONAR_FAILED(lastError(), JNI_FALSE);
  auto equal = functions.equalSid;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(info.get());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    const SID_AND_ATTRIBUTES& g = groups->Groups[i];
    // Enabled and not kept only for deny: the rights the caller can use now.
    if (equal(g.Sid, group.get()) &&
        (g.Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) == SE_GROUP_ENABLED)
      return JNI_TRUE;
  }
  return JNI_FALSE;
}

extern "C" jint JNICALL VELONAR_JNI(Win32UserInfo, getElevationType0)(JNIEnv*, jclass) {
  const TokenFunctions functions = loadTokenFunctions();
  if (!functions) return VELONAR_FAILED(kNoSuchFunction, 0);
  const Handle token = openProcessToken(functions);
  if (!token) return VELONAR_FAILED(lastError(), 0);
  DWORD type = 0;
  DWORD size = 0;
  if (!functions.getTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size))
    return VELONAR_FAILED(lastError(), 0);
  return static_cast<jint>(type);
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32UserInfo, executeElevated0)(  //
    JNIEnv* env, jclass, jstring file, jstring parameters, jstring directory, jint showCommand) {
  // Each text whole or nothing started: a lost or cut copy would start another program, or
  // this one without its parameters or elsewhere.
  enum { kFile, kParameters, kDirectory };
  JavaTexts<3> texts;
  if (jint refused = texts.take(
          env, {{file, TextKind::Name}, {parameters, TextKind::Name}, {directory, TextKind::Name}}))
    return VELONAR_FAILED(refused, JNI_FALSE);
  // A program named without a folder is found here, never in the current folder (the shell
  // looks there first), a relative name is refused, and the shell is handed a full path,
  // quoted when it holds blanks.
  const wchar_t* fileText = texts.text(kFile);
  OwnedWideString program;
  if (fileText && *fileText) {
    program = programForShell(fileText, texts.text(kDirectory));
    if (!program) return VELONAR_FAILED(lastError(), JNI_FALSE);
  }
  SetLastError(0);
  HINSTANCE result = ShellExecuteW(nullptr, L"runas", program ? program.get() : fileText,
                                   texts.text(kParameters), texts.text(kDirectory), showCommand);
  // An INT_PTR in the shape of a module handle, above 32 on success: all 64 bits of it on
  // 64-bit Windows, where its low half alone may read as an error.
  const INT_PTR answer = reinterpret_cast<INT_PTR>(result);
  if (answer > 32) return JNI_TRUE;
  return VELONAR_FAILED(shellErrorCode(answer), JNI_FALSE);
}

namespace velonar {
namespace {

// The steps of addUser0, by the number its error text starts with (the Java side's codes).
enum class AddUserStep : int {
  CreateGroup = api::Accounts::AddUserStep::kCreateGroup,  // NetLocalGroupAdd
  CreateUser = api::Accounts::AddUserStep::kCreateUser,    // NetUserAdd
  ReadUserBack = api::Accounts::AddUserStep::kReadUser,    // NetUserGetInfo
  AddToGroup = api::Accounts::AddUserStep::kAddToGroup,    // NetLocalGroupAddMembers
  UserSidText = api::Accounts::AddUserStep::kSidText,      // ConvertSidToStringSidW
  FindGroup = api::Accounts::AddUserStep::kFindGroup,      // NetLocalGroupGetInfo
};

// The text of addUser0, and the code of the step that failed, for the failure record.
class AddUserText : public ResultText {
 public:
  DWORD failure = 0;
};

// "<step> <status>": the error text of a step, in place of anything written before.
void writeStep(AddUserText& text, AddUserStep step, NET_API_STATUS status) {
  text.clear();
  text.appendNumber(static_cast<int>(step)).append(L" ").appendNumber(static_cast<int>(status));
  text.failure = status;
}

// The functions addUser0 calls, in the interface's order.
struct UserFunctions {
  decltype(&::ConvertSidToStringSidW) sidToText;
  decltype(&::NetLocalGroupAdd) groupAdd;
  decltype(&::NetLocalGroupGetInfo) groupGetInfo;
  decltype(&::NetApiBufferFree) bufferFree;
  decltype(&::NetUserAdd) userAdd;
  decltype(&::NetUserGetInfo) userGetInfo;
  decltype(&::NetLocalGroupAddMembers) addMembers;

  explicit operator bool() const {
    return sidToText && groupAdd && groupGetInfo && bufferFree && userAdd && userGetInfo &&
           addMembers;
  }
};

UserFunctions loadUserFunctions() {
  OptionalLookups lookups;
  return {VELONAR_OPTIONAL_LOOKUP(ConvertSidToStringSidW, EachCall).in(lookups),
          VELONAR_OPTIONAL(NetLocalGroupAdd).in(lookups),
          VELONAR_OPTIONAL(NetLocalGroupGetInfo).in(lookups),
          VELONAR_OPTIONAL(NetApiBufferFree).in(lookups),
          VELONAR_OPTIONAL(NetUserAdd).in(lookups),
          VELONAR_OPTIONAL(NetUserGetInfo).in(lookups),
          VELONAR_OPTIONAL(NetLocalGroupAddMembers).in(lookups)};
}

// The texts of one addUser0 call. A lost copy must not read as null: the user would be made
// without its password or its group. Names are taken whole, and so is the password: cut at
// a U+0000 it would set a shorter secret than the caller holds, and nobody would learn of it.
struct NewUser {
  StringCopy name;
  SecretWideString password;  // on the heap, wiped before its memory goes
  StringCopy comment;
  StringCopy group;  // null: no group
  StringCopy groupComment;
};

// 0, or the code of the copy that failed.
jint copyNewUser(JNIEnv* env, jstring userName, jstring password, jstring userComment,
                 jstring groupName, jstring groupComment, NewUser& user) {
  if (jint refused = nameRefusal(env, userName, user.name)) return refused;
  if (jint refused = nameRefusal(env, password, user.password.put())) return refused;
  copyJavaString(env, userComment, user.comment);
  if (copyFailed(userComment, user.comment)) return ERROR_NOT_ENOUGH_MEMORY;
  if (jint refused = nameRefusal(env, groupName, user.group)) return refused;
  copyJavaString(env, groupComment, user.groupComment);
  return copyFailed(groupComment, user.groupComment) ? ERROR_NOT_ENOUGH_MEMORY : 0;
}

// Creates the group, or requires that it exists (steps 1 and 6); false once a step's error
// is written. *created tells whether this call made the group.
bool prepareGroup(const UserFunctions& f, const NewUser& user, bool create, bool failIfExists,
                  bool* created, AddUserText& text) {
  if (!create) {
    NetBuffer info(f.bufferFree);
    OutParam read(info);
    const NET_API_STATUS status =
        read.adoptUnlessError(f.groupGetInfo(nullptr, user.group.get(), 1, read));
    if (status != NERR_Success) writeStep(text, AddUserStep::FindGroup, status);
    return status == NERR_Success;
  }
  LOCALGROUP_INFO_1 record{user.group.get(), user.groupComment.get()};
  const NET_API_STATUS status = f.groupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr);
  *created = status == NERR_Success;
  const bool exists = status == NERR_GroupExists || status == ERROR_ALIAS_EXISTS;
  if (*created || (exists && !failIfExists)) return true;
  writeStep(text, AddUserStep::CreateGroup, status);
  return false;
}

// Adds the user and reads its record back (steps 2 and 3); null once a step's error is
// written.
const USER_INFO_23* createUser(const UserFunctions& f, const NewUser& user, NetBuffer& created,
                               AddUserText& text) {
  USER_INFO_1 record{};
  record.usri1_name = user.name.get();
  record.usri1_password = user.password.get();
  record.usri1_priv = USER_PRIV_USER;
  record.usri1_comment = user.comment.get();
  record.usri1_flags = UF_SCRIPT;
  // Written by NetUserAdd only when it rejects a parameter; 0 otherwise.
  DWORD badParameter = 0;
  NET_API_STATUS status = f.userAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), &badParameter);
  if (status != NERR_Success) {
    writeStep(text, AddUserStep::CreateUser, status);
    text.append(L" ").appendNumber(static_cast<int>(badParameter));
    return nullptr;
  }
  OutParam read(created);
  status = read.adoptUnlessError(f.userGetInfo(nullptr, user.name.get(), 23, read));
  const auto* record23 = reinterpret_cast<const USER_INFO_23*>(created.get());
  if (status != NERR_Success || !record23) {
    writeStep(text, AddUserStep::ReadUserBack, status);
    return nullptr;
  }
  return record23;
}

// Puts the new user into the group (step 4); a user already in it is no error.
bool addToGroup(const UserFunctions& f, const NewUser& user, PSID userSid, AddUserText& text) {
  LOCALGROUP_MEMBERS_INFO_0 member{userSid};
  const NET_API_STATUS status =
      f.addMembers(nullptr, user.group.get(), 0, reinterpret_cast<LPBYTE>(&member), 1);
  if (status == NERR_Success || status == ERROR_MEMBER_IN_ALIAS) return true;
  writeStep(text, AddUserStep::AddToGroup, status);
  return false;
}

// The group's SID text, or empty when the group or its text cannot be had.
LocalMemory<wchar_t*> groupSidText(const UserFunctions& f, const wchar_t* group) {
  LocalMemory<wchar_t*> text;
  Buffer<BYTE> sid(kSidBytes);
  Buffer<wchar_t> domain(kAccountUnits);
  DWORD sidSize = kSidBytes;
  DWORD domainSize = kAccountUnits;
  SID_NAME_USE use;
  OutParam converted(text);
  if (sid && domain &&
      LookupAccountNameW(nullptr, group, sid.get(), &sidSize, domain.get(), &domainSize, &use) &&
      converted.adoptIf(f.sidToText(sid.get(), converted)))
    return text;
  return LocalMemory<wchar_t*>();
}

// The success text: the user's SID text, and with a group its SID text and whether this call
// created it; step 5 when the user's SID has no text.
void writeSids(const UserFunctions& f, const NewUser& user, PSID userSid, bool groupCreated,
               AddUserText& text) {
  LocalMemory<wchar_t*> userText;
  OutParam converted(userText);
  if (!converted.adoptIf(f.sidToText(userSid, converted)) || !userText) {
    text.failure = userText ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY;
    text.appendNumber(static_cast<int>(AddUserStep::UserSidText));
    return;
  }
  text.append(userText.get());
  if (!user.group) return;
  // A group whose SID cannot be found leaves the user's SID alone.
  if (LocalMemory<wchar_t*> groupText = groupSidText(f, user.group.get()))
    text.append(L" ").append(groupText.get()).append(groupCreated ? L" true" : L" false");
}

}  // namespace
}  // namespace velonar

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, addUser0)(  //
    JNIEnv* env, jclass, jstring userName, jstring password, jstring userComment, jstring groupName,
    jstring groupComment, jboolean createGroup, jboolean failIfGroupExists) {
  const UserFunctions functions = loadUserFunctions();
  if (!functions) return VELONAR_FAILED(kNoSuchFunction, nullptr);
  NewUser user;
  if (jint failed =
          copyNewUser(env, userName, password, userComment, groupName, groupComment, user))
    return VELONAR_FAILED(failed, nullptr);

  // Each step runs only when the ones before it succeeded; none is undone when a later one
  // fails.
  AddUserText text;
  bool groupCreated = false;
  NetBuffer record(functions.bufferFree);
  if (!user.group ||
      prepareGroup(functions, user, createGroup, failIfGroupExists, &groupCreated, text)) {
    const USER_INFO_23* created = createUser(functions, user, record, text);
    if (created && (!user.group || addToGroup(functions, user, created->usri23_user_sid, text)))
      writeSids(functions, user, created->usri23_user_sid, groupCreated, text);
  }
  if (text.failure) VELONAR_RECORD(text.failure);
  jstring result = text.empty() ? nullptr : newJavaString(env, text.get());
  return result ? result
                : VELONAR_FAILED(text.empty() ? ERROR_INTERNAL_ERROR : kVmRefused, nullptr);
}

namespace velonar {
namespace {

// NetUserDel or NetLocalGroupDel for a server and a name: its status, or -1 when netapi32 or
// the function is missing. A lost server name would delete on the local machine instead, a
// cut one elsewhere.
jint deleteAccount(JNIEnv* env, decltype(&::NetUserDel) del, jstring serverName, jstring name) {
  if (!del) return -1;
  JavaTexts<2> texts;
  if (jint refused = texts.take(env, {{serverName, TextKind::Name}, {name, TextKind::Name}}))
    return refused;
  return static_cast<jint>(del(texts.text(0), texts.text(1)));
}

// The Windows code a failed deletion records: its status, or 127 for -1 (netapi32 or the
// function missing).
DWORD accountStatusCode(jint status) {
  return status == -1 ? kNoSuchFunction : static_cast<DWORD>(status);
}

// A SID text as a binary SID: 0, or the error of the conversion. No text is a malformed one
// (the error ConvertStringSidToSidW gives for it), and a SID alias ("BA") is no SID text here.
long long convertSidText(decltype(&::ConvertStringSidToSidW) convert, const wchar_t* text,
                         LocalMemory<PSID>& sid) {
  if (!text) return ERROR_INVALID_PARAMETER;
  if (!isSidText(text)) return ERROR_INVALID_SID;
  OutParam converted(sid);
  return converted.adoptIf(convert(text, converted)) ? 0 : lastErrorAsNumber();
}

// The name and domain of an account, looked up by its SID.
struct AccountName {
  Buffer<wchar_t> name{kAccountUnits};
  Buffer<wchar_t> domain{kAccountUnits};
};

// 0, or the error of the lookup.
long long lookUpAccount(PSID sid, AccountName& account) {
  if (!account.name || !account.domain) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD nameSize = kAccountUnits;
  DWORD domainSize = kAccountUnits;
  SID_NAME_USE use;
  return LookupAccountSidW(nullptr, sid, account.name.get(), &nameSize, account.domain.get(),
                           &domainSize, &use)
             ? 0
             : lastErrorAsNumber();
}

// Writes the error text of a failed step, its words and the error's number; gives the error.
DWORD errorText(ResultText& text, const wchar_t* words, long long error) {
  text.append(words).appendNumber(error);
  return static_cast<DWORD>(error);
}

// Built-in groups, and accounts without a domain, belong to the local machine (".") whatever
// domain name Windows reports.
const wchar_t* accountDomain(const wchar_t* sidText, const AccountName& account) {
  return isBuiltinSid(sidText) || account.domain[0] == L'\0' ? L"." : account.domain.get();
}

}  // namespace
}  // namespace velonar

extern "C" jint JNICALL VELONAR_JNI(Win32UserInfo, deleteUser0)(JNIEnv* env, jclass,
                                                                jstring serverName,
                                                                jstring userName) {
  const jint status = deleteAccount(env, VELONAR_OPTIONAL(NetUserDel).find(), serverName, userName);
  return status ? VELONAR_FAILED(accountStatusCode(status), status) : 0;
}

extern "C" jint JNICALL VELONAR_JNI(Win32UserInfo, deleteLocalGroup0)(JNIEnv* env, jclass,
                                                                      jstring serverName,
                                                                      jstring groupName) {
  const jint status =
      deleteAccount(env, VELONAR_OPTIONAL(NetLocalGroupDel).find(), serverName, groupName);
  return status ? VELONAR_FAILED(accountStatusCode(status), status) : 0;
}

namespace velonar {
namespace {

// The account name of a SID text, with its domain unless `nameOnly`, or a blank and the error:
// 0, or that error (the text empty when advapi32 lacks the conversion: 127).
DWORD writeAccountName(JNIEnv* env, jstring sid, bool nameOnly, ResultText& text) {
  OptionalLookups lookups;
  if (!lookups.library(VELONAR_OPTIONAL(ConvertStringSidToSidW))) return kNoSuchFunction;
  // Whole or not at all: cut at a U+0000, "S-1-5-18\u0000..." would read as LocalSystem.
  StringCopy sidText;
  if (jint refused = nameRefusal(env, sid, sidText)) return errorText(text, L" ", refused);
  if (const wchar_t* fixed = serviceAccountNameOfSid(sidText.get())) {
    text.append(fixed);
    return 0;
  }
  auto convert = VELONAR_OPTIONAL(ConvertStringSidToSidW).in(lookups);
  if (!convert) return kNoSuchFunction;
  LocalMemory<PSID> binary;
  if (long long error = convertSidText(convert, sidText.get(), binary))
    return errorText(text, L" ", error);
  AccountName account;
  if (long long error = lookUpAccount(binary.get(), account)) return errorText(text, L" ", error);
  if (nameOnly)
    text.append(account.name.get());
  else
    text.append(accountDomain(sidText.get(), account)).append(L"\\").append(account.name.get());
  return 0;
}

// The profile directory of the user of a SID text, through a network logon with its
// password, or a blank and the failed step with its error: 0, or that error (1332,
// ERROR_NONE_MAPPED, for a service account, which has no profile).
DWORD writeProfileDirectory(JNIEnv* env, jstring sid, jstring password, ResultText& text) {
  // advapi32, then userenv, which is held until the call ends.
  OptionalLookups lookups;
  if (!lookups.library(VELONAR_OPTIONAL(LogonUserW)) ||
      !lookups.library(VELONAR_OPTIONAL(GetUserProfileDirectoryW))) {
    return errorText(text, L" could not load library ", lastErrorAsNumber());
  }
  StringCopy sidText;
  if (jint refused = nameRefusal(env, sid, sidText)) {
    return errorText(text, L" could not convert sid ", refused);
  }
  if (serviceAccountNameOfSid(sidText.get())) {
    text.append(L" no user account");
    return ERROR_NONE_MAPPED;
  }
  auto convert = VELONAR_OPTIONAL(ConvertStringSidToSidW).in(lookups);
  auto logon = VELONAR_OPTIONAL(LogonUserW).in(lookups);
  auto profileDirectory = VELONAR_OPTIONAL(GetUserProfileDirectoryW).in(lookups);
  if (!convert || !logon || !profileDirectory) {
    return errorText(text, L" could not get functions ", lastErrorAsNumber());
  }
  LocalMemory<PSID> binary;
  if (long long error = convertSidText(convert, sidText.get(), binary)) {
    return errorText(text, L" could not convert sid ", error);
  }
  AccountName account;
  if (long long error = lookUpAccount(binary.get(), account)) {
    return errorText(text, L" could not look up account name ", error);
  }
  SecretWideString secret(copyJavaString(env, password));
  if (copyFailed(password, secret.get())) {
    // A lost password is no logon without one.
    return errorText(text, L" could not get token ", ERROR_NOT_ENOUGH_MEMORY);
  }
  Handle token;
  OutParam loggedOn(token);
  if (!loggedOn.adoptIf(logon(account.name.get(), accountDomain(sidText.get(), account),
                              secret.get(), LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT,
                              loggedOn))) {
    return errorText(text, L" could not get token ", lastErrorAsNumber());
  }
  DWORD size = static_cast<DWORD>(ResultText::capacity());
  if (!profileDirectory(token.get(), text.data(), &size)) {
    const long long error = lastErrorAsNumber();
    text.clear();
    return errorText(text, L" could not get user profile dir ", error);
  }
  text.settle();
  return 0;
}

}  // namespace
}  // namespace velonar

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, getAccountName0)(JNIEnv* env, jclass,
                                                                       jstring sid,
                                                                       jboolean nameOnly) {
  ResultText text;
  if (const DWORD failed = writeAccountName(env, sid, nameOnly, text)) VELONAR_RECORD(failed);
  jstring result = newJavaString(env, text.get());
  return result ? result : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, getUserProfileDirectory0)(  //
    JNIEnv* env, jclass, jstring sid, jstring password) {
  ResultText text;
  if (const DWORD failed = writeProfileDirectory(env, sid, password, text)) VELONAR_RECORD(failed);
  jstring result = newJavaString(env, text.get());
  return result ? result : VELONAR_FAILED(kVmRefused, nullptr);
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32UserInfo, setLsaAccountRight0)(  //
    JNIEnv* env, jclass, jstring account, jstring right, jboolean add) {
  OptionalLookups lookups;
  auto openPolicy = VELONAR_OPTIONAL(LsaOpenPolicy).in(lookups);
  auto addRights = VELONAR_OPTIONAL(LsaAddAccountRights).in(lookups);
  auto removeRights = VELONAR_OPTIONAL(LsaRemoveAccountRights).in(lookups);
  auto close = VELONAR_OPTIONAL(LsaClose).in(lookups);
  if (!openPolicy || !addRights || !removeRights || !close)
    return VELONAR_FAILED(kNoSuchFunction, JNI_FALSE);

  // Both texts whole before anything is asked. A lost copy of the right must not read as
  // null, which removes every right.
  enum { kAccount, kRight };
  JavaTexts<2> texts;
  if (jint refused = texts.take(env, {{account, TextKind::Name}, {right, TextKind::Name}}))
    return VELONAR_FAILED(refused, JNI_FALSE);
  LocalMemory<PSID> sid = resolveAccountSid(texts.text(kAccount));
  if (!sid) return VELONAR_FAILED(lastError(), JNI_FALSE);
  wchar_t empty[1] = {L'\0'};
  wchar_t* rightText = texts.text(kRight) ? texts.text(kRight) : empty;
  // The LSA counts in bytes in 16 bits: a longer name would wrap to a different one.
  const size_t units = wcslen(rightText);
  if (units * sizeof(wchar_t) + sizeof(wchar_t) > 0xFFFF)
    return VELONAR_FAILED(kRefusedArgument, JNI_FALSE);

  LSA_OBJECT_ATTRIBUTES attributes{};
  LsaPolicy policy(close);
  OutParam opened(policy);
  const NTSTATUS openStatus =
      openPolicy(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, opened);
  if (!opened.adoptIf(openStatus == 0)) return VELONAR_FAILED(ntStatusCode(openStatus), JNI_FALSE);

  LSA_UNICODE_STRING name;
  name.Length = static_cast<USHORT>(units * sizeof(wchar_t));
  name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(wchar_t));
  name.Buffer = rightText;
  NTSTATUS status =
      add ? addRights(policy.get(), sid.get(), &name, 1)
          : removeRights(policy.get(), sid.get(), texts.text(kRight) ? FALSE : TRUE, &name, 1);
  return status == 0 ? JNI_TRUE : VELONAR_FAILED(ntStatusCode(status), JNI_FALSE);
}
