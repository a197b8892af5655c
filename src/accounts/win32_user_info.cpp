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

using namespace velonar;
using namespace velonar::accounts;

namespace {

constexpr DWORD kAccountUnits = 8192;
constexpr DWORD kSidBytes = 8192;
constexpr DWORD kStatusGroupExists = 2223;    // NERR_GroupExists
constexpr DWORD kStatusMemberInAlias = 1378;  // ERROR_MEMBER_IN_ALIAS

using ResultText = FixedText<8192>;

HMODULE advapi32() {
  return GetModuleHandleW(L"advapi32.dll");
}

// netapi32 from the system directory only, kept for the life of the process once loaded.
// Not found by GetModuleHandleW: that answers with any module of the name already loaded,
// wherever it came from.
constinit ProcessWide<HMODULE, Caching::UntilFound> netapi32Module;
HMODULE netapi32() {
  return netapi32Module.get([] { return loadSystemLibrary(L"netapi32.dll"); });
}

// A buffer of the network management functions, freed with their NetApiBufferFree.
using NetBuffer = RunTimeOwned<LPBYTE, decltype(&::NetApiBufferFree)>;

// A policy handle of the local security authority, closed with its LsaClose.
using LsaPolicy = RunTimeOwned<LSA_HANDLE, decltype(&::LsaClose)>;

// Reads a token information class whose size is asked for first; empty on failure, with
// *sizeKnown telling whether the size query succeeded.
Buffer<BYTE> readTokenInformation(const TokenFunctions& functions, HANDLE token,
                                  TOKEN_INFORMATION_CLASS kind, bool* sizeKnown) {
  auto get = functions.getTokenInformation;
  *sizeKnown = false;
  DWORD size = 0;
  if (!get(token, kind, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return Buffer<BYTE>();
  *sizeKnown = true;
  Buffer<BYTE> buffer(size);
  if (!buffer || !get(token, kind, buffer.get(), size, &size)) return Buffer<BYTE>();
  return buffer;
}

// "%d" texts of the error steps of addUser0.
void writeStep(ResultText& text, int step, long long status) {
  text.clear();
  text.appendNumber(step).append(L" ").appendNumber(status);
}

// GetLastError as the signed decimal that wsprintfW's %d gives.
long long lastError() {
  return static_cast<int>(GetLastError());
}

}  // namespace

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, getUserSid0)(JNIEnv* env, jclass) {
  const TokenFunctions functions = loadTokenFunctions();
  if (!functions) return nullptr;
  auto toText = VELONAR_OPTIONAL(ConvertSidToStringSidW).in(advapi32());
  if (!toText) return nullptr;
  Handle token = openCallerToken(functions);
  if (!token) return nullptr;
  bool sizeKnown;
  Buffer<BYTE> info = readTokenInformation(functions, token.get(), TokenUser, &sizeKnown);
  if (!info) return nullptr;
  LocalMemory<wchar_t*> text;
  if (!toText(reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid, text.put()) || !text)
    return nullptr;
  return newJavaString(env, text.get());
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32UserInfo, isMemberOfGroup0)(JNIEnv*, jclass,
                                                                         jint builtinAliasRid) {
  // Whenever the test cannot be made, the answer is yes: callers use it to decide whether
  // to ask for elevation, and a wrong yes only leads to a later access error.
  const TokenFunctions functions = loadTokenFunctions();
  if (!functions) return JNI_TRUE;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  AllocatedSid group;
  if (!functions.allocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                          static_cast<DWORD>(builtinAliasRid), 0, 0, 0, 0, 0, 0,
                                          group.put()))
    return JNI_TRUE;
  Handle token = openCallerToken(functions);
  if (!token) return JNI_TRUE;
  bool sizeKnown;
  Buffer<BYTE> info = readTokenInformation(functions, token.get(), TokenGroups, &sizeKnown);
  if (!sizeKnown) return JNI_TRUE;
  if (!info) return JNI_FALSE;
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
  if (!functions) return 0;
  Handle token;
  if (!functions.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return 0;
  DWORD type = 0;
  DWORD size = 0;
  if (!functions.getTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size))
    return 0;
  return static_cast<jint>(type);
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32UserInfo,
                                        executeElevated0)(JNIEnv* env, jclass, jstring file,
                                                          jstring parameters, jstring directory,
                                                          jint showCommand) {
  // Each text whole or nothing started: a lost or cut copy would start another program, or
  // this one without its parameters or elsewhere.
  OwnedWideString fileCopy, parametersCopy, directoryCopy;
  if (!takeJavaName(env, file, fileCopy) || !takeJavaName(env, parameters, parametersCopy) ||
      !takeJavaName(env, directory, directoryCopy))
    return JNI_FALSE;
  HINSTANCE result = ShellExecuteW(nullptr, L"runas", fileCopy.get(), parametersCopy.get(),
                                   directoryCopy.get(), showCommand);
  return static_cast<int>(reinterpret_cast<INT_PTR>(result)) > 32 ? JNI_TRUE : JNI_FALSE;
}

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo,
                                       addUser0)(JNIEnv* env, jclass, jstring userName,
                                                 jstring password, jstring userComment,
                                                 jstring groupName, jstring groupComment,
                                                 jboolean createGroup, jboolean failIfGroupExists) {
  auto sidToText = VELONAR_OPTIONAL(ConvertSidToStringSidW).in(advapi32());
  HMODULE netapi = netapi32();
  auto groupAdd = VELONAR_OPTIONAL(NetLocalGroupAdd).in(netapi);
  auto groupGetInfo = VELONAR_OPTIONAL(NetLocalGroupGetInfo).in(netapi);
  auto bufferFree = VELONAR_OPTIONAL(NetApiBufferFree).in(netapi);
  auto userAdd = VELONAR_OPTIONAL(NetUserAdd).in(netapi);
  auto userGetInfo = VELONAR_OPTIONAL(NetUserGetInfo).in(netapi);
  auto addMembers = VELONAR_OPTIONAL(NetLocalGroupAddMembers).in(netapi);
  if (!sidToText || !groupAdd || !groupGetInfo || !bufferFree || !userAdd || !userGetInfo ||
      !addMembers)
    return nullptr;

  ResultText text;
  // A lost copy must not read as null: the user would be made without its password or its
  // group. The virtual machine's exception stays pending for the caller. Names are taken
  // whole, and so is the password: cut at a U+0000 it would set a shorter secret than the
  // caller holds, and nobody would learn of it.
  OwnedWideString user;
  if (!takeJavaName(env, userName, user)) return nullptr;
  SecretWideString secret;
  if (!takeJavaName(env, password, secret.put())) return nullptr;
  OwnedWideString comment = copyJavaString(env, userComment);
  if (copyFailed(userComment, comment)) return nullptr;
  OwnedWideString group;
  if (!takeJavaName(env, groupName, group)) return nullptr;
  OwnedWideString groupRemark = copyJavaString(env, groupComment);
  if (copyFailed(groupComment, groupRemark)) return nullptr;
  bool groupCreated = false;

  // Group step: create the group, or require that it exists.
  if (group) {
    if (createGroup) {
      LOCALGROUP_INFO_1 record{group.get(), groupRemark.get()};
      NET_API_STATUS status = groupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), nullptr);
      const bool exists = status == kStatusGroupExists || status == ERROR_ALIAS_EXISTS;
      if (status == NERR_Success)
        groupCreated = true;
      else if (!exists || failIfGroupExists)
        writeStep(text, 1, static_cast<int>(status));
    } else {
      NetBuffer info(bufferFree);
      NET_API_STATUS status = groupGetInfo(nullptr, group.get(), 1, info.put());
      if (status != NERR_Success) writeStep(text, 6, static_cast<int>(status));
    }
  }

  if (text.empty()) {
    USER_INFO_1 record{};
    record.usri1_name = user.get();
    record.usri1_password = secret.get();
    record.usri1_priv = USER_PRIV_USER;
    record.usri1_comment = comment.get();
    record.usri1_flags = UF_SCRIPT;
    // Written by NetUserAdd only when it rejects a parameter; 0 otherwise.
    DWORD badParameter = 0;
    NET_API_STATUS status = userAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&record), &badParameter);
    if (status != NERR_Success) {
      text.clear();
      text.appendNumber(2)
          .append(L" ")
          .appendNumber(static_cast<int>(status))
          .append(L" ")
          .appendNumber(static_cast<int>(badParameter));
    } else {
      NetBuffer createdBuffer(bufferFree);
      status = userGetInfo(nullptr, user.get(), 23, createdBuffer.put());
      const auto* created = reinterpret_cast<const USER_INFO_23*>(createdBuffer.get());
      if (status != NERR_Success || !created) {
        writeStep(text, 3, static_cast<int>(status));
      } else {
        if (group) {
          LOCALGROUP_MEMBERS_INFO_0 member{created->usri23_user_sid};
          status = addMembers(nullptr, group.get(), 0, reinterpret_cast<LPBYTE>(&member), 1);
          if (status != NERR_Success && status != kStatusMemberInAlias)
            writeStep(text, 4, static_cast<int>(status));
        }
        if (text.empty()) {
          LocalMemory<wchar_t*> userSid;
          if (!sidToText(created->usri23_user_sid, userSid.put()) || !userSid) {
            text.appendNumber(5);
          } else {
            text.append(userSid.get());
            if (group) {
              Buffer<BYTE> groupSid(kSidBytes);
              Buffer<wchar_t> domain(kAccountUnits);
              DWORD sidSize = kSidBytes;
              DWORD domainSize = kAccountUnits;
              SID_NAME_USE use;
              LocalMemory<wchar_t*> groupSidText;
              if (groupSid && domain &&
                  LookupAccountNameW(nullptr, group.get(), groupSid.get(), &sidSize, domain.get(),
                                     &domainSize, &use) &&
                  sidToText(groupSid.get(), groupSidText.put()) && groupSidText) {
                text.append(L" ")
                    .append(groupSidText.get())
                    .append(groupCreated ? L" true" : L" false");
              }
            }
          }
        }
      }
    }
  }
  return text.empty() ? nullptr : newJavaString(env, text.get());
}

extern "C" jint JNICALL VELONAR_JNI(Win32UserInfo, deleteUser0)(JNIEnv* env, jclass,
                                                                jstring serverName,
                                                                jstring userName) {
  auto del = VELONAR_OPTIONAL(NetUserDel).in(netapi32());
  if (!del) return -1;
  // A lost server name would delete on the local machine instead, a cut one elsewhere.
  OwnedWideString server, user;
  if (jint refused = nameRefusal(env, serverName, server)) return refused;
  if (jint refused = nameRefusal(env, userName, user)) return refused;
  return static_cast<jint>(del(server.get(), user.get()));
}

extern "C" jint JNICALL VELONAR_JNI(Win32UserInfo, deleteLocalGroup0)(JNIEnv* env, jclass,
                                                                      jstring serverName,
                                                                      jstring groupName) {
  auto del = VELONAR_OPTIONAL(NetLocalGroupDel).in(netapi32());
  if (!del) return -1;
  OwnedWideString server, group;
  if (jint refused = nameRefusal(env, serverName, server)) return refused;
  if (jint refused = nameRefusal(env, groupName, group)) return refused;
  return static_cast<jint>(del(server.get(), group.get()));
}

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, getAccountName0)(JNIEnv* env, jclass,
                                                                       jstring sid,
                                                                       jboolean nameOnly) {
  ResultText text;
  HMODULE advapi = advapi32();
  if (!advapi) return newJavaString(env, text.get());
  // Whole or not at all: cut at a U+0000, "S-1-5-18\u0000..." would read as LocalSystem.
  OwnedWideString sidText;
  if (jint refused = nameRefusal(env, sid, sidText)) {
    if (env->ExceptionCheck()) return nullptr;  // the Java caller sees that instead
    text.append(L" ").appendNumber(refused);
    return newJavaString(env, text.get());
  }
  if (const wchar_t* fixed = serviceAccountName(sidText.get())) {
    text.append(fixed);
    return newJavaString(env, text.get());
  }
  auto convert = VELONAR_OPTIONAL(ConvertStringSidToSidW).in(advapi);
  if (!convert) return newJavaString(env, text.get());
  if (!sidText) {
    // No SID text is a malformed one: the error ConvertStringSidToSidW gives for it.
    text.append(L" ").appendNumber(ERROR_INVALID_PARAMETER);
    return newJavaString(env, text.get());
  }
  if (!isSidText(sidText.get())) {
    // A SID alias ("BA") is no SID text here: the error the conversion gives a malformed one.
    text.append(L" ").appendNumber(ERROR_INVALID_SID);
    return newJavaString(env, text.get());
  }
  LocalMemory<PSID> binary;
  if (!convert(sidText.get(), binary.put())) {
    text.append(L" ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  Buffer<wchar_t> name(kAccountUnits);
  Buffer<wchar_t> domain(kAccountUnits);
  if (!name || !domain) {
    text.append(L" ").appendNumber(ERROR_NOT_ENOUGH_MEMORY);
    return newJavaString(env, text.get());
  }
  DWORD nameSize = kAccountUnits;
  DWORD domainSize = kAccountUnits;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, binary.get(), name.get(), &nameSize, domain.get(), &domainSize,
                         &use)) {
    text.append(L" ").appendNumber(lastError());
  } else if (nameOnly) {
    text.append(name.get());
  } else if (isBuiltinSid(sidText.get()) || domain[0] == L'\0') {
    // Built-in groups belong to the local machine, whatever domain name Windows reports.
    text.append(L".\\").append(name.get());
  } else {
    text.append(domain.get()).append(L"\\").append(name.get());
  }
  return newJavaString(env, text.get());
}

extern "C" jstring JNICALL VELONAR_JNI(Win32UserInfo, getUserProfileDirectory0)(JNIEnv* env, jclass,
                                                                                jstring sid,
                                                                                jstring password) {
  ResultText text;
  HMODULE advapi = advapi32();
  Module userenv(advapi ? loadSystemLibrary(L"Userenv.dll") : nullptr);
  if (!advapi || !userenv) {
    text.append(L" could not load library ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  OwnedWideString sidText;
  if (jint refused = nameRefusal(env, sid, sidText)) {
    if (env->ExceptionCheck()) return nullptr;  // the Java caller sees that instead
    text.append(L" could not convert sid ").appendNumber(refused);
    return newJavaString(env, text.get());
  }
  if (serviceAccountName(sidText.get())) {
    text.append(L" no user account");
    return newJavaString(env, text.get());
  }
  auto convert = VELONAR_OPTIONAL(ConvertStringSidToSidW).in(advapi);
  auto logon = VELONAR_OPTIONAL(LogonUserW).in(advapi);
  auto profileDirectory = VELONAR_OPTIONAL(GetUserProfileDirectoryW).in(userenv.get());
  if (!convert || !logon || !profileDirectory) {
    text.append(L" could not get functions ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  LocalMemory<PSID> binary;
  if (!sidText) {
    text.append(L" could not convert sid ").appendNumber(ERROR_INVALID_PARAMETER);
    return newJavaString(env, text.get());
  }
  if (!isSidText(sidText.get())) {
    text.append(L" could not convert sid ").appendNumber(ERROR_INVALID_SID);
    return newJavaString(env, text.get());
  }
  if (!convert(sidText.get(), binary.put())) {
    text.append(L" could not convert sid ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  Buffer<wchar_t> name(kAccountUnits);
  Buffer<wchar_t> domain(kAccountUnits);
  DWORD nameSize = kAccountUnits;
  DWORD domainSize = kAccountUnits;
  SID_NAME_USE use;
  if (!name || !domain) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  if (!name || !domain ||
      !LookupAccountSidW(nullptr, binary.get(), name.get(), &nameSize, domain.get(), &domainSize,
                         &use)) {
    text.append(L" could not look up account name ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  if (isBuiltinSid(sidText.get()) || domain[0] == L'\0') {
    domain[0] = L'.';
    domain[1] = L'\0';
  }
  SecretWideString secret(copyJavaString(env, password));
  if (copyFailed(password, secret.get())) {
    // A lost password is no logon without one.
    if (env->ExceptionCheck()) return nullptr;
    text.append(L" could not get token ").appendNumber(ERROR_NOT_ENOUGH_MEMORY);
    return newJavaString(env, text.get());
  }
  Handle token;
  if (!logon(name.get(), domain.get(), secret.get(), LOGON32_LOGON_NETWORK,
             LOGON32_PROVIDER_DEFAULT, token.put())) {
    text.append(L" could not get token ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  DWORD size = static_cast<DWORD>(ResultText::capacity());
  if (!profileDirectory(token.get(), text.data(), &size)) {
    text.clear();
    text.append(L" could not get user profile dir ").appendNumber(lastError());
    return newJavaString(env, text.get());
  }
  text.settle();
  return newJavaString(env, text.get());
}

extern "C" jboolean JNICALL VELONAR_JNI(Win32UserInfo,
                                        setLsaAccountRight0)(JNIEnv* env, jclass, jstring account,
                                                             jstring right, jboolean add) {
  HMODULE advapi = advapi32();
  auto openPolicy = VELONAR_OPTIONAL(LsaOpenPolicy).in(advapi);
  auto addRights = VELONAR_OPTIONAL(LsaAddAccountRights).in(advapi);
  auto removeRights = VELONAR_OPTIONAL(LsaRemoveAccountRights).in(advapi);
  auto close = VELONAR_OPTIONAL(LsaClose).in(advapi);
  if (!openPolicy || !addRights || !removeRights || !close) return JNI_FALSE;

  // Both texts whole before anything is asked. A lost copy of the right must not read as
  // null, which removes every right.
  OwnedWideString accountCopy, rightCopy;
  if (!takeJavaName(env, account, accountCopy) || !takeJavaName(env, right, rightCopy))
    return JNI_FALSE;
  LocalMemory<PSID> sid = resolveAccountSid(accountCopy.get());
  if (!sid) return JNI_FALSE;
  wchar_t empty[1] = {L'\0'};
  wchar_t* rightText = rightCopy ? rightCopy.get() : empty;
  // The LSA counts in bytes in 16 bits: a longer name would wrap to a different one.
  const size_t units = wcslen(rightText);
  if (units * sizeof(wchar_t) + sizeof(wchar_t) > 0xFFFF) return JNI_FALSE;

  LSA_OBJECT_ATTRIBUTES attributes{};
  LsaPolicy policy(close);
  if (openPolicy(nullptr, &attributes, POLICY_CREATE_ACCOUNT | POLICY_LOOKUP_NAMES, policy.put()) !=
      0) {
    policy.release();  // nothing was opened, whatever the call left in its output
    return JNI_FALSE;
  }

  LSA_UNICODE_STRING name;
  name.Length = static_cast<USHORT>(units * sizeof(wchar_t));
  name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(wchar_t));
  name.Buffer = rightText;
  NTSTATUS status = add ? addRights(policy.get(), sid.get(), &name, 1)
                        : removeRights(policy.get(), sid.get(), rightCopy ? FALSE : TRUE, &name, 1);
  return status == 0 ? JNI_TRUE : JNI_FALSE;
}
