// InvalidateRect's record: what a painting application would be sent WM_PAINT for.
#include <mutex>
#include <vector>

#include "win32/window_internal.h"

namespace {
std::mutex gLock;
std::vector<KvInvalidation> gRecord;
}  // namespace

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase) {
  // A null window stands for every window, as on NT.
  if (hwnd && !KvUserIsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  KvInvalidation entry = {hwnd, rect == nullptr, rect ? *rect : RECT{0, 0, 0, 0}, erase};
  std::lock_guard<std::mutex> g(gLock);
  gRecord.push_back(entry);
  return TRUE;
}

int KvUserInvalidations(KvInvalidation *out, int max) {
  std::lock_guard<std::mutex> g(gLock);
  for (int i = 0; out && i < max && i < (int)gRecord.size(); i++)
    out[i] = gRecord[i];
  return (int)gRecord.size();
}

void KvUserClearInvalidations(void) {
  std::lock_guard<std::mutex> g(gLock);
  gRecord.clear();
}
