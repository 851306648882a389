// The end of an uninstall: offer the reboot that completes it, and carry it out with the
// shutdown privilege enabled just for the request.
#include "install.h"

// "アンインストールが終了しました。Windows を再起動する必要があります。\nWindows を再起動しますか？\n\n"
// and "再起動" in code page 932.
static const char kRebootJa[] =
    "\x83" "A\x83\x93\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xAA\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "BWindows \x82\xF0\x8D\xC4\x8BN\x93\xAE\x82\xB7\x82\xE9\x95K\x97v\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\nWindows \x82\xF0\x8D\xC4\x8BN\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H\n\n";
static const char kRebootCaptionJa[] = "\x8D\xC4\x8BN\x93\xAE";
static const char kRebootEn[] = "To complete the uninstallation process you must reboot.\nReboot now?";
static const char kFailed[] = "Failed to reboot the system.  Please try it manually!";

// AdjustTokenPrivileges can return TRUE without granting anything, with the last error set to
// ERROR_NOT_ALL_ASSIGNED; so success is judged by GetLastError, not by the call's return value. An
// attribute of 0 disables the privilege.
static bool set_shutdown_privilege(HANDLE token, const LUID &luid, bool enable) {
  TOKEN_PRIVILEGES privileges = {1, {{luid, enable ? SE_PRIVILEGE_ENABLED : 0}}};
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

// True once the privilege could be looked up, enabled and, after the request, disabled again.
// Every path past OpenProcessToken closes the token.
static bool reboot(void) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  LUID shutdown;
  bool done = LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &shutdown) &&
              set_shutdown_privilege(token, shutdown, true);
  if (done) {
    // The call only starts the shutdown and returns, so the lines below still run to disable the
    // privilege and close the token.
    ExitWindowsEx(EWX_REBOOT, 0);
    done = set_shutdown_privilege(token, shutdown, false);
  }
  CloseHandle(token);
  return done;
}

INSTALL_EXPORT DWORD WINAPI UninstInitialize(DWORD, DWORD, DWORD) { return 0; }

// Returns 0 for each answer: the choice is acted on here and is not passed back to the caller.
INSTALL_EXPORT DWORD WINAPI UninstUnInitialize(DWORD, DWORD, DWORD) {
  bool japanese = InstallSpeaksJapanese();
  int answer = MessageBoxA(GetFocus(), japanese ? kRebootJa : kRebootEn, japanese ? kRebootCaptionJa : "Query",
                           MB_ICONQUESTION | MB_YESNO);
  if (answer != IDYES) {
    return 0;
  }
  if (!reboot()) {
    MessageBoxA(GetFocus(), kFailed, "Uninstall Error", MB_ICONERROR);
  }
  return 0;
}
