// advapi32's tokens, SIDs and privileges over one emulated user. A token handle is a kernel
// object that names the process or the thread token and remembers the access it was opened for.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "win32/win32.h"
#include "win32/kernel_object.h"
#include "win32/security.h"

namespace {

// A token's groups and its one modelled privilege. shutdownEnabled is true only while shutdownHeld
// is: AdjustTokenPrivileges refuses to enable a privilege that is not held, and taking the
// privilege away clears both.
struct TokenState {
  std::vector<KvTokenGroup> groups;
  bool shutdownHeld;
  bool shutdownEnabled;
};

// An error of 0 means no failure is scripted, so zeroed entries are inert.
struct StepFailure {
  DWORD error;
  bool reportedOnly;
};

// The object comes first because token_state and destroy_token cast between the two pointers. The
// token holds no groups or privileges itself: thread picks gThread or gProcess at each use, so an
// open handle sees later changes to that state.
struct Token {
  KernelObject object;
  bool thread;
  DWORD access;
};

// Guards the state below. Code that also needs the process lock must take that one first, which is
// why GetCurrentProcessId is called before locking this.
std::recursive_mutex gLock;
TokenState gProcess;
TokenState gThread;
// One flag for the whole emulation: once KvSecuritySetGroups gives a thread token, every thread
// finds it until the next reset.
bool gThreadToken;
StepFailure gFailures[KvStepCount];
DWORD gPrivilegeCalls;
// The SIDs AllocateAndInitializeSid made and FreeSid has not freed, each with the process that
// asked for it: FreeSid frees only these, and only for their own process (on NT a SID lives in its
// process's heap, which no other process's FreeSid reaches).
struct LiveSid {
  void *sid;
  DWORD process;
};
// A reset leaves this list alone, since the SIDs in it still belong to their callers.
std::vector<LiveSid> gLiveSids;
bool gInitialised;

const LUID kShutdownLuid = {19, 0};   // SE_SHUTDOWN_PRIVILEGE

// Pseudo-handles, as NT gives them.
HANDLE const kCurrentProcess = (HANDLE)(LONG_PTR)-1;
HANDLE const kCurrentThread = (HANDLE)(LONG_PTR)-2;

// Caller holds gLock. The thread state is a copy of the fresh process state, so a thread token
// made later starts out holding the shutdown privilege, disabled.
void reset_locked() {
  gProcess = TokenState{{KvUsersGroup(SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED)}, true,
                        false};
  gThread = gProcess;
  gThreadToken = false;
  memset(gFailures, 0, sizeof(gFailures));
  gPrivilegeCalls = 0;
  gInitialised = true;
}

// Caller holds gLock. Controls call this before they change anything; otherwise the first API call
// after them would run the initial reset and wipe what they had set.
void ensure_initialised() {
  if (!gInitialised) {
    reset_locked();
  }
}

// A scripted failure of this step: true when the call must fail (its error is set then).
bool fails(KvSecurityStep step, bool *reportedOnly) {
  // The entry is read, not used up: the step keeps failing until it is scripted again with error 0
  // or the state is reset.
  StepFailure f = gFailures[step];
  *reportedOnly = false;
  if (f.error == 0) {
    return false;
  }
  // The error is set in both cases; for a reported-only failure the result is false and the caller
  // carries on.
  SetLastError(f.error);
  *reportedOnly = f.reportedOnly;
  return !f.reportedOnly;
}

// Pairs with the calloc in open_token. No destructor runs, so Token must keep to plain members.
void destroy_token(KernelObject *object) { free((Token *)object); }
// Its address is also what token_state passes to KernelHandleGet, and the cast to Token rests on
// that match.
const KernelObjectOps kTokenOps = {"token", destroy_token, nullptr};

// Any access is granted and merely recorded; GetTokenInformation and AdjustTokenPrivileges check
// it when the handle is used.
BOOL open_token(bool thread, DWORD access, PHANDLE handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Token *token = (Token *)calloc(1, sizeof(Token));
  if (!token) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  KernelObjectInit(&token->object, &kTokenOps);
  token->thread = thread;
  token->access = access;
  *handle = KernelHandleCreate(&token->object);
  return *handle != nullptr;
}

// The token's state and the access it was opened with, or null with ERROR_INVALID_HANDLE.
TokenState *token_state(HANDLE handle, DWORD *access) {
  KernelObject *object = KernelHandleGet(handle, &kTokenOps);
  if (!object) {
    return nullptr;
  }
  Token *token = (Token *)object;
  *access = token->access;
  TokenState *state = token->thread ? &gThread : &gProcess;
  // The token's fields have been read by now, so the reference can go. The state returned is a
  // global and outlives the handle, but is to be used only under gLock.
  KernelObjectRelease(object);
  return state;
}

// Eight bytes of revision, count and authority, then four per sub-authority: 16 bytes for a
// built-in group with two, 40 for the maximum of eight.
DWORD sid_bytes(BYTE subCount) { return 8 + 4u * subCount; }

// The caller provides sid_bytes(group.subCount) bytes at the target.
void write_sid(BYTE *at, const KvTokenGroup &group) {
  at[0] = 1;   // revision
  at[1] = group.subCount;
  memcpy(at + 2, group.authority, 6);
  memcpy(at + 8, group.sub, 4u * group.subCount);
}

// Under authority 5 with two sub-authorities, Administrators is S-1-5-32-544 (0x20, 0x220) and
// Users S-1-5-32-545. The unused sub-authorities are zero.
KvTokenGroup builtin_group(DWORD rid, DWORD attributes) {
  KvTokenGroup group = {{0, 0, 0, 0, 0, 5}, 2, {SECURITY_BUILTIN_DOMAIN_RID, rid}, attributes};
  return group;
}

}   // namespace

WIN32_EXPORT KvTokenGroup KvAdministratorsGroup(DWORD attributes) {
  return builtin_group(DOMAIN_ALIAS_RID_ADMINS, attributes);
}
WIN32_EXPORT KvTokenGroup KvUsersGroup(DWORD attributes) { return builtin_group(DOMAIN_ALIAS_RID_USERS, attributes); }

// A thread token, when there is one, replaces the process token here rather than adding to it.
bool KvSecurityCallerIsAdministrator(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  const KvTokenGroup admins = KvAdministratorsGroup(0);
  for (const KvTokenGroup &group : (gThreadToken ? gThread : gProcess).groups) {
    // Membership alone is not enough: attributes 0x7 count, while 0x14 do not, because the
    // deny-only bit overrides the enabled one.
    if (group.subCount == admins.subCount && memcmp(group.authority, admins.authority, 6) == 0 &&
        memcmp(group.sub, admins.sub, 4u * admins.subCount) == 0 && (group.attributes & SE_GROUP_ENABLED) &&
        !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY)) {
      return true;
    }
  }
  return false;
}

WIN32_EXPORT void KvSecurityReset(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  reset_locked();
}

// Replaces the whole list; a count of 0 leaves a token without groups. Setting the process token's
// groups does not touch the thread token's.
WIN32_EXPORT void KvSecuritySetGroups(BOOL threadToken, const KvTokenGroup *groups, DWORD count) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  TokenState &state = threadToken ? gThread : gProcess;
  state.groups.assign(groups, groups + count);
  if (threadToken) {
    gThreadToken = true;
  }
}

WIN32_EXPORT void KvSecurityHoldShutdownPrivilege(BOOL held) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  // Both tokens change together. Giving the privilege back after taking it away leaves it disabled
  // until AdjustTokenPrivileges enables it.
  gProcess.shutdownHeld = gThread.shutdownHeld = held != FALSE;
  if (!held) {
    gProcess.shutdownEnabled = gThread.shutdownEnabled = false;
  }
}

WIN32_EXPORT void KvSecurityFailStep(KvSecurityStep step, DWORD error, BOOL reportedOnly) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  if (step < KvStepCount) {
    gFailures[step] = StepFailure{error, reportedOnly != FALSE};
  }
}

WIN32_EXPORT DWORD KvSecurityPrivilegeCalls(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return gPrivilegeCalls;
}

// Looks at the process token only: enabling the privilege through a thread token's handle does not
// show here.
WIN32_EXPORT BOOL KvSecurityShutdownEnabled(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  return gProcess.shutdownEnabled ? TRUE : FALSE;
}

WIN32_EXPORT DWORD KvSecurityLiveSids(void) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  return (DWORD)gLiveSids.size();
}

WIN32_EXPORT HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }
WIN32_EXPORT HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcess; }

WIN32_EXPORT BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL, PHANDLE token) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  bool reportedOnly;
  // Only the pseudo-handle is accepted, compared by value.
  if (thread != kCurrentThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fails(KvStepOpenThreadToken, &reportedOnly)) {
    return FALSE;
  }
  // The ordinary result for a thread without a token of its own, which callers can tell from other
  // errors and answer by opening the process token.
  if (!gThreadToken) {
    SetLastError(ERROR_NO_TOKEN);
    return FALSE;
  }
  return open_token(true, access, token);
}

WIN32_EXPORT BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  bool reportedOnly;
  if (process != kCurrentProcess) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (fails(KvStepOpenProcessToken, &reportedOnly)) {
    return FALSE;
  }
  return open_token(false, access, token);
}

WIN32_EXPORT BOOL WINAPI GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                             DWORD length, PDWORD returned) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  DWORD access = 0;
  // No ensure_initialised is needed: a token handle comes only from the open calls, which have
  // done it.
  TokenState *state = token_state(handle, &access);
  if (!state) {
    return FALSE;
  }
  if (!(access & TOKEN_QUERY) || !returned) {
    SetLastError(!returned ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (infoClass != TokenGroups) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The record, its array of groups, then the SIDs the array points at.
  DWORD count = (DWORD)state->groups.size();
  // TOKEN_GROUPS already contains one array element, so the head is measured from the array's
  // offset. On 32 bits, two built-in groups take 4 + 2 * 8 = 20 bytes, and their SIDs bring the
  // total to 52.
  DWORD headBytes = (DWORD)(offsetof(TOKEN_GROUPS, Groups) + count * sizeof(SID_AND_ATTRIBUTES));
  DWORD needed = headBytes;
  for (const KvTokenGroup &group : state->groups) {
    needed += sid_bytes(group.subCount);
  }
  *returned = needed;
  // The size has been stored already, so a caller can ask with a null buffer, allocate that much
  // and call again.
  if (!info || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  TOKEN_GROUPS *groups = (TOKEN_GROUPS *)info;
  groups->GroupCount = count;
  BYTE *sid = (BYTE *)info + headBytes;
  for (DWORD i = 0; i < count; i++) {
    write_sid(sid, state->groups[i]);
    // Points into the caller's own buffer: the SIDs last as long as it does, are not for FreeSid,
    // and a byte copy of the buffer would still point at the old one.
    groups->Groups[i].Sid = sid;
    groups->Groups[i].Attributes = state->groups[i].attributes;
    sid += sid_bytes(state->groups[i].subCount);
  }
  return TRUE;
}

WIN32_EXPORT BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0,
                                                  DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                                                  DWORD sub6, DWORD sub7, PSID *sid) {
  // Eight is both the number of sub-authority parameters and the size of KvTokenGroup's array. A
  // count of 0 is accepted and gives an 8-byte SID.
  if (!authority || !sid || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  KvTokenGroup group = {{}, count, {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7}, 0};
  memcpy(group.authority, authority->Value, 6);
  BYTE *bytes = (BYTE *)malloc(sid_bytes(count));
  if (!bytes) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  write_sid(bytes, group);
  DWORD self = GetCurrentProcessId();   // before this file's lock: the process lock comes first
  std::lock_guard<std::recursive_mutex> g(gLock);
  gLiveSids.push_back({bytes, self});
  *sid = bytes;
  return TRUE;
}

WIN32_EXPORT BOOL WINAPI EqualSid(PSID a, PSID b) {
  if (!a || !b) {
    return FALSE;
  }
  const BYTE *x = (const BYTE *)a, *y = (const BYTE *)b;
  // Comparing the counts first keeps memcmp within both SIDs: with 2 and 8 sub-authorities, one is
  // 16 bytes long and the other 40.
  return x[1] == y[1] && memcmp(x, y, sid_bytes(x[1])) == 0 ? TRUE : FALSE;
}

// NULL when freed; the SID itself, with ERROR_INVALID_PARAMETER, for anything else (as the
// heap's free refuses a block that is not its own).
WIN32_EXPORT PVOID WINAPI FreeSid(PSID sid) {
  // Asked before locking, for the same lock order as in AllocateAndInitializeSid.
  DWORD self = GetCurrentProcessId();
  std::lock_guard<std::recursive_mutex> g(gLock);
  for (size_t i = 0; i < gLiveSids.size(); i++) {
    if (gLiveSids[i].sid == sid && gLiveSids[i].process == self) {
      gLiveSids.erase(gLiveSids.begin() + (ptrdiff_t)i);
      free(sid);
      return nullptr;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return sid;
}

// An ended process's SIDs go with its heap.
void KvSecurityEndProcess(DWORD process) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  // Runs backwards because an erase shifts later entries down: removing entry 1 of 3 moves entry 2
  // into its place, and that one has already been checked.
  for (size_t i = gLiveSids.size(); i-- > 0;) {
    if (gLiveSids[i].process == process) {
      free(gLiveSids[i].sid);
      gLiveSids.erase(gLiveSids.begin() + (ptrdiff_t)i);
    }
  }
}

WIN32_EXPORT BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  ensure_initialised();
  // Counted before any check, so failed calls count too.
  gPrivilegeCalls++;
  bool reportedOnly;
  if (fails(KvStepLookupPrivilege, &reportedOnly)) {
    return FALSE;
  }
  if (systemName || !name || !luid || strcmp(name, SE_SHUTDOWN_NAME) != 0) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  *luid = kShutdownLuid;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

WIN32_EXPORT BOOL WINAPI AdjustTokenPrivileges(HANDLE handle, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD,
                                               PTOKEN_PRIVILEGES previous, PDWORD returned) {
  std::lock_guard<std::recursive_mutex> g(gLock);
  gPrivilegeCalls++;
  DWORD access = 0;
  TokenState *state = token_state(handle, &access);
  if (!state) {
    return FALSE;
  }
  if (!(access & TOKEN_ADJUST_PRIVILEGES) || (previous && !returned)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // disableAll wins over newState, and a null or empty newState counts as disabling. The result
  // also picks which scripted step applies.
  bool enable = !disableAll && newState && newState->PrivilegeCount > 0 &&
                (newState->Privileges[0].Attributes & SE_PRIVILEGE_ENABLED);
  bool reportedOnly;
  if (fails(enable ? KvStepEnablePrivilege : KvStepDisablePrivilege, &reportedOnly)) {
    return FALSE;
  }
  // Returns before the state is touched, so the privilege stays as it was although the call
  // succeeds.
  if (reportedOnly) {
    return TRUE;   // the scripted error stays in GetLastError
  }
  // disableAll covers every privilege, so the shutdown privilege need not be listed.
  bool names = disableAll;
  for (DWORD i = 0; newState && i < newState->PrivilegeCount; i++) {
    names = names || (newState->Privileges[i].Luid.LowPart == kShutdownLuid.LowPart &&
                      newState->Privileges[i].Luid.HighPart == kShutdownLuid.HighPart);
  }
  if (!names || !state->shutdownHeld) {
    SetLastError(ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
  }
  // Changes only the token behind this handle; the other token keeps its own setting.
  state->shutdownEnabled = enable;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
