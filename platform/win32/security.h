// advapi32's access tokens, security identifiers and privileges, as the setup support library
// uses them, and the test controls that give the emulated user a token: the process token with
// its groups and their attributes, an optional thread token, and scripted privilege failures.
#pragma once

#include "win32/win32.h"

typedef PVOID PSID;
typedef struct _SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;
typedef struct _SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
} SID_AND_ATTRIBUTES;
typedef struct _TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;
typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID, *PLUID;
typedef struct _LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
} LUID_AND_ATTRIBUTES;
typedef struct _TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;
typedef enum _TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenPrivileges = 3 } TOKEN_INFORMATION_CLASS;

#if defined(KORA_I386)
static_assert(sizeof(SID_AND_ATTRIBUTES) == 8 && sizeof(TOKEN_GROUPS) == 12 && sizeof(LUID) == 8 &&
                  sizeof(TOKEN_PRIVILEGES) == 16,
              "published layouts");
#endif

#define TOKEN_QUERY 0x0008u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define SE_GROUP_MANDATORY 0x00000001u
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002u
#define SE_GROUP_ENABLED 0x00000004u
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010u
#define SE_PRIVILEGE_ENABLED 0x00000002u
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_BUILTIN_DOMAIN_RID 0x20u
#define DOMAIN_ALIAS_RID_ADMINS 0x220u
#define DOMAIN_ALIAS_RID_USERS 0x221u
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"
#define ERROR_NO_TOKEN 1008L
#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_PRIVILEGE_NOT_HELD 1314L

WIN32_EXPORT HANDLE WINAPI GetCurrentThread(void);
WIN32_EXPORT HANDLE WINAPI GetCurrentProcess(void);
WIN32_EXPORT BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
WIN32_EXPORT BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
WIN32_EXPORT BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                                             DWORD length, PDWORD returned);
WIN32_EXPORT BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0,
                                                  DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                                                  DWORD sub6, DWORD sub7, PSID *sid);
WIN32_EXPORT BOOL WINAPI EqualSid(PSID a, PSID b);
WIN32_EXPORT PVOID WINAPI FreeSid(PSID sid);
WIN32_EXPORT BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
// Succeeds with GetLastError ERROR_NOT_ALL_ASSIGNED when the token lacks a privilege, as NT does.
WIN32_EXPORT BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                               DWORD length, PTOKEN_PRIVILEGES previous, PDWORD returned);

// ---- Emulated-system controls (not Win32) ----

// One group of a token: a SID of up to 8 sub-authorities and its attributes.
typedef struct KvTokenGroup {
  BYTE authority[6];
  BYTE subCount;
  DWORD sub[8];
  DWORD attributes;
} KvTokenGroup;
// The built-in Administrators and Users groups with these attributes.
WIN32_EXPORT KvTokenGroup KvAdministratorsGroup(DWORD attributes);
WIN32_EXPORT KvTokenGroup KvUsersGroup(DWORD attributes);

// Back to a plain user: a process token with the enabled Users group and the shutdown privilege
// (held, disabled), no thread token, no scripted failures, no calls counted.
WIN32_EXPORT void KvSecurityReset(void);
// The groups of the process token, or of the thread token (which then exists).
WIN32_EXPORT void KvSecuritySetGroups(BOOL threadToken, const KvTokenGroup *groups, DWORD count);
// Whether the tokens hold the shutdown privilege at all.
WIN32_EXPORT void KvSecurityHoldShutdownPrivilege(BOOL held);

// The steps a privilege adjustment goes through, and a failure scripted for one of them: the call
// fails with the error, or (reportedOnly) succeeds and leaves the error in GetLastError.
typedef enum KvSecurityStep {
  KvStepOpenProcessToken,
  KvStepOpenThreadToken,
  KvStepLookupPrivilege,
  KvStepEnablePrivilege,
  KvStepDisablePrivilege,
  KvStepCount
} KvSecurityStep;
WIN32_EXPORT void KvSecurityFailStep(KvSecurityStep step, DWORD error, BOOL reportedOnly);
// Calls of LookupPrivilegeValueA and AdjustTokenPrivileges since the reset.
WIN32_EXPORT DWORD KvSecurityPrivilegeCalls(void);
// Whether the shutdown privilege is enabled in the process token now.
WIN32_EXPORT BOOL KvSecurityShutdownEnabled(void);
// SIDs allocated and not yet freed.
WIN32_EXPORT DWORD KvSecurityLiveSids(void);
