// InvalidateRect's record: what a painting application would be sent WM_PAINT for.
#include <mutex>

#include "common/record_ring.h"
#include "win32/window_internal.h"

namespace {
std::mutex gLock;
RecordRing<KvInvalidation, KV_INVALIDATIONS_KEPT> gRecord;
}  // namespace

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase) {
  // A null window stands for every window, as on NT.
  if (hwnd && !KvUserIsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  KvInvalidation entry = {hwnd, rect == nullptr, rect ? *rect : RECT{0, 0, 0, 0}, erase};
  std::lock_guard<std::mutex> g(gLock);
  RecordAdd(&gRecord, entry);
  return TRUE;
}

int KvUserInvalidations(KvInvalidation *out, int max) {
  std::lock_guard<std::mutex> g(gLock);
  uint64_t first = gRecord.total - gRecord.entries.size();
  for (int i = 0; out && i < max && i < (int)gRecord.entries.size(); i++)
    out[i] = *RecordAt(&gRecord, first + (uint64_t)i);
  return (int)gRecord.total;
}

void KvUserClearInvalidations(void) {
  std::lock_guard<std::mutex> g(gLock);
  RecordClear(&gRecord);
}
