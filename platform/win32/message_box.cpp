// user32's message boxes, focus and shutdown requests: recorded, answered from a script, never
// shown or carried out.
#include <string.h>

#include <deque>
#include <mutex>

#include "win32/win32.h"
#include "win32/message_box.h"
#include "common/record_ring.h"
#include "win32/security.h"

namespace {
// One lock guards all the state below, so MessageBoxA takes its answer and adds its record in one
// step.
std::mutex gLock;
RecordRing<KvMessageBoxRecord, KV_MESSAGE_BOXES_KEPT> gRecords;
std::deque<int> gAnswers;
HWND gFocus;
DWORD gExitCount;
UINT gExitFlags;

// Cuts text to size - 1 characters and terminates it, which strncpy does not do when the source
// fills the space; size must be at least 1.
void copy_text(char *to, size_t size, const char *from) {
  if (!from) {
    from = "";
  }
  strncpy(to, from, size - 1);
  to[size - 1] = 0;
}
}   // namespace

WIN32_EXPORT int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags) {
  std::lock_guard<std::mutex> g(gLock);
  KvMessageBoxRecord record = {};
  record.owner = owner;
  copy_text(record.text, sizeof(record.text), text);
  copy_text(record.caption, sizeof(record.caption), caption);
  record.flags = flags;
  if (!gAnswers.empty()) {
    record.answer = gAnswers.front();
    gAnswers.pop_front();
  } else {
    // The low four bits hold the button set: MB_YESNO | MB_ICONWARNING is 0x34, which masks to 4,
    // MB_YESNO, so the answer is IDNO.
    record.answer = (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
  }
  RecordAdd(&gRecords, record);
  return record.answer;
}

WIN32_EXPORT HWND WINAPI GetFocus(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gFocus;
}

WIN32_EXPORT BOOL WINAPI ExitWindowsEx(UINT flags, DWORD) {
  // A refused request returns before the count and flags change.
  if (!KvSecurityShutdownEnabled()) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(gLock);
  gExitCount++;
  gExitFlags = flags;
  return TRUE;
}

WIN32_EXPORT void KvUserResetDialogs(void) {
  std::lock_guard<std::mutex> g(gLock);
  RecordClear(&gRecords);
  // Answers not yet taken go too, or they would answer boxes shown after the reset.
  gAnswers.clear();
  gFocus = nullptr;
  gExitCount = 0;
  gExitFlags = 0;
}

WIN32_EXPORT void KvUserScriptAnswer(int answer) {
  std::lock_guard<std::mutex> g(gLock);
  gAnswers.push_back(answer);
}

WIN32_EXPORT DWORD KvUserMessageBoxCount(void) {
  std::lock_guard<std::mutex> g(gLock);
  return (DWORD)gRecords.total;
}

WIN32_EXPORT KvMessageBoxRecord KvUserMessageBoxAt(DWORD index) {
  std::lock_guard<std::mutex> g(gLock);
  const KvMessageBoxRecord *record = RecordAt(&gRecords, index);
  // Copied out under the lock; a null from RecordAt becomes a zeroed record.
  return record ? *record : KvMessageBoxRecord{};
}

WIN32_EXPORT void KvUserSetFocus(HWND window) {
  std::lock_guard<std::mutex> g(gLock);
  gFocus = window;
}

WIN32_EXPORT DWORD KvUserExitWindowsCount(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gExitCount;
}

// Flags of the last granted request; 0 is also EWX_LOGOFF, so only the count tells whether there
// was one.
WIN32_EXPORT UINT KvUserExitWindowsFlags(void) {
  std::lock_guard<std::mutex> g(gLock);
  return gExitFlags;
}
