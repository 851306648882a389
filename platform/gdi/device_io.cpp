// EngDeviceIoControl: the engine's path to the miniport, through the video port's request path.
#include "gdi/gdi_system.h"
#include "videoport/vp_system.h"

#include <map>

static std::map<DWORD, ULONG> g_counts;

ENGAPI HANDLE GdiDeviceHandle(PFILE_OBJECT device) { return (HANDLE)device; }

ENGAPI DWORD APIENTRY EngDeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                         LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned) {
  g_counts[dwIoControlCode]++;
  ULONG returned = 0;
  if (!hDevice) {
    if (lpBytesReturned) {
      *lpBytesReturned = 0;
    }
    return 6;   // ERROR_INVALID_HANDLE
  }
  DWORD result = VpSendRequest((PFILE_OBJECT)hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer,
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
