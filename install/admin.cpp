// The load check: the setup program runs only for an administrator, since it writes the system's
// registry. A group that is present but not enabled (deny-only, or disabled) grants nothing.
#include <stdlib.h>

#include "install.h"

// "Administrator でログインしてください。\n現在のユーザーでは、実行できません。" in code page 932.
static const char kAdminJa[] =
    "Administrator \x82\xC5\x83\x8D\x83O\x83" "C\x83\x93\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n"
    "\x8C\xBB\x8D\xDD\x82\xCC\x83\x86\x81[\x83U\x81[\x82\xC5\x82\xCD\x81" "A\x8E\xC0\x8Ds\x82\xC5\x82\xAB\x82\xDC\x82"
    "\xB9\x82\xF1\x81" "B";
static const char kAdminEn[] =
    "You have read-only access to the system registry.\nLogon as Administrator and run this program again.";

static bool open_own_token(HANDLE *token) {
  // A thread token takes precedence, so an impersonating thread is judged by the identity it has
  // assumed. TRUE opens the token with the process's own rights, since the assumed identity may
  // lack them.
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token)) {
    return true;
  }
  // Only ERROR_NO_TOKEN means that the thread is not impersonating. After another error the
  // process token could describe a different user, so the open fails instead.
  return GetLastError() == ERROR_NO_TOKEN && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token);
}

BOOL IsUserAdministrator(void) {
  HANDLE token;
  if (!open_own_token(&token)) {
    return FALSE;
  }
  DWORD bytes = 0;
  // This size probe has to fail with ERROR_INSUFFICIENT_BUFFER, which leaves the needed size in
  // bytes; any other outcome counts as not being an administrator.
  if (GetTokenInformation(token, TokenGroups, nullptr, 0, &bytes) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    CloseHandle(token);
    return FALSE;
  }
  TOKEN_GROUPS *groups = (TOKEN_GROUPS *)malloc(bytes);
  if (!groups || !GetTokenInformation(token, TokenGroups, groups, bytes, &bytes)) {
    free(groups);
    CloseHandle(token);
    return FALSE;
  }
  CloseHandle(token);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators;
  BOOL member = FALSE;
  // Builds the well-known SID S-1-5-32-544 from its two sub-authorities. If that fails, member
  // stays FALSE.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &administrators)) {
    for (DWORD i = 0; i < groups->GroupCount && !member; i++) {
      const DWORD attributes = groups->Groups[i].Attributes;
      member = EqualSid(groups->Groups[i].Sid, administrators) && (attributes & SE_GROUP_ENABLED) &&
               !(attributes & SE_GROUP_USE_FOR_DENY_ONLY);
    }
    FreeSid(administrators);
  }
  free(groups);
  return member;
}

INSTALL_EXPORT BOOL WINAPI InstallDllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Only process attach is checked. Returning FALSE there makes the loader reject the DLL, so its
  // other exports stay out of reach.
  if (reason != DLL_PROCESS_ATTACH || IsUserAdministrator()) {
    return TRUE;
  }
  MessageBoxA(GetFocus(), InstallSpeaksJapanese() ? kAdminJa : kAdminEn, "Error", MB_ICONERROR);
  return FALSE;
}
