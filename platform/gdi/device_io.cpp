// EngDeviceIoControl: the engine's path to the miniport, through the video port's request path.
#include "gdi/gdi_system.h"
#include "videoport/vp_system.h"

#include <map>

// Sends a display driver's control request on to the video port, after counting it under its
// control code and offering it to an optional filter. A filter that returns true ends the request
// with its own result and byte count; otherwise VpSendRequest supplies both. The counts build up
// across calls until GdiResetCounts clears them.
static std::map<DWORD, ULONG> g_counts;
static GdiDeviceIoControlFilter g_filter = nullptr;

ENGAPI GdiDeviceIoControlFilter GdiSetDeviceIoControlFilter(GdiDeviceIoControlFilter filter) {
  GdiDeviceIoControlFilter previous = g_filter;
  g_filter = filter;
  return previous;
}

ENGAPI HANDLE GdiDeviceHandle(PFILE_OBJECT device) { return (HANDLE)device; }

ENGAPI DWORD APIENTRY EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                         LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned) {
  // Counted before the handle check, so a request with a null handle, which fails with 6, still
  // raises the count of its code.
  g_counts[dwIoControlCode]++;
  ULONG returned = 0;
  if (!hDevice) {
    if (lpBytesReturned) {
      *lpBytesReturned = 0;
    }
    return 6;   // ERROR_INVALID_HANDLE
  }
  DWORD result = 0;
  if (g_filter && g_filter(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &returned, &result)) {
    if (lpBytesReturned) {
      *lpBytesReturned = returned;
    }
    return result;
  }
  result = VpSendRequest((PFILE_OBJECT)hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
                               nOutBufferSize, &returned);
  if (lpBytesReturned) {
    *lpBytesReturned = returned;
  }
  return result;
}

ENGAPI ULONG GdiDeviceIoControlCount(DWORD code) {
  auto it = g_counts.find(code);
  return it == g_counts.end() ? 0 : it->second;
}

ENGAPI void GdiResetCounts(void) { g_counts.clear(); }
