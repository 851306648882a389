// user32's message box, focus and shutdown request as the setup support library uses them. A
// message box shows nothing: it records its owner, text, caption and flags and returns the answer
// a test scripted. ExitWindowsEx is recorded and never carried out.
#pragma once

#include "win32/win32.h"

#define MB_OK 0x00000000u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#define EWX_LOGOFF 0x0u
#define EWX_SHUTDOWN 0x1u
#define EWX_REBOOT 0x2u

WIN32_EXPORT int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);
WIN32_EXPORT HWND WINAPI GetFocus(void);
// Fails with ERROR_PRIVILEGE_NOT_HELD unless the shutdown privilege is enabled.
WIN32_EXPORT BOOL WINAPI ExitWindowsEx(UINT flags, DWORD reason);

// ---- Emulated-system controls (not Win32) ----
typedef struct KvMessageBoxRecord {
  HWND owner;
  char text[512];
  char caption[128];
  UINT flags;
  int answer;
} KvMessageBoxRecord;
// Forgets the records, the scripted answers, the focus and the shutdown requests.
WIN32_EXPORT void KvUserResetDialogs(void);
// The answers of the next message boxes, in order; without one a box answers IDOK (IDNO for a
// yes/no question).
WIN32_EXPORT void KvUserScriptAnswer(int answer);
// The message boxes shown since the reset; the last KV_MESSAGE_BOXES_KEPT are kept (an older one
// reads as a record of zeros).
#define KV_MESSAGE_BOXES_KEPT 256
WIN32_EXPORT DWORD KvUserMessageBoxCount(void);
WIN32_EXPORT KvMessageBoxRecord KvUserMessageBoxAt(DWORD index);
WIN32_EXPORT void KvUserSetFocus(HWND window);
// Shutdown requests that ExitWindowsEx accepted, and the flags of the last.
WIN32_EXPORT DWORD KvUserExitWindowsCount(void);
WIN32_EXPORT UINT KvUserExitWindowsFlags(void);
