// Escape 0xE4000000: a 4 MB window of the frame buffer in the calling process, which the miniport
// maps (IOCTL 0x23201C) into the process its request names. The escape names the calling process
// only: the caller's word must be the current-process handle or the caller's own handle, never
// another process's. Each process holds one window, which a repeated request answers again, so
// that no caller can use up the address space the display needs; a driver object gives the
// window back when the process ends or the device's PDEV is disabled. The records form a list of
// engine memory, one a process, so that any number of processes may hold windows.
#include <string.h>

#include "display.h"
#include "miniport_ioctls.h"

#define CURRENT_PROCESS ((HANDLE)(LONG_PTR)-1)

typedef struct FrameWindow {
  struct FrameWindow *next;
  HANDLE process;
  PVOID address;    // the window in that process
  HDRVOBJ object;
} FrameWindow;

static FrameWindow *g_windows;

// The record of a process's window; null when it holds none.
static FrameWindow *window_of(HANDLE process) {
  for (FrameWindow *window = g_windows; window; window = window->next) {
    if (window->process == process) {
      return window;
    }
  }
  return nullptr;
}

static void unmap_window(DisplayPdev *pdev, HANDLE process, PVOID address) {
  VIDEO_SHARE_MEMORY unshare = {process, 0, 0, address};
  DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &unshare, sizeof(unshare), nullptr, 0, nullptr);
}

// The window's driver object ends: its process ended, or the PDEV goes.
static BOOL CALLBACK free_window(DRIVEROBJ *object) {
  FrameWindow *window = (FrameWindow *)object->pvObj;
  if (object->dhpdev) {
    unmap_window((DisplayPdev *)object->dhpdev, window->process, window->address);
  }
  for (FrameWindow **link = &g_windows; *link; link = &(*link)->next) {
    if (*link == window) {
      *link = window->next;
      break;
    }
  }
  EngFreeMem(window);
  return TRUE;
}

static FrameWindow *new_window(DisplayPdev *pdev, HANDLE process) {
  FrameWindow *window = (FrameWindow *)EngAllocMem(FL_ZERO_MEMORY, sizeof(FrameWindow), DISPLAY_POOL_TAG);
  if (!window) {
    return nullptr;
  }
  HANDLE current = CURRENT_PROCESS;
  PVOID address = nullptr;
  if (!DisplayIoctl(pdev->hDriver, IOCTL_KORA_MAP_FRAME_BUFFER, &current, sizeof(current), &address, sizeof(address),
                    nullptr)) {
    EngFreeMem(window);
    return nullptr;
  }
  // The answer is a 32-bit word: a window it cannot hold is given back at once.
  HDRVOBJ object = (ULONG_PTR)address <= 0xFFFFFFFFu ? EngCreateDriverObj(window, free_window, pdev->hdev) : nullptr;
  if (!object) {
    unmap_window(pdev, process, address);
    EngFreeMem(window);
    return nullptr;
  }
  *window = {g_windows, process, address, object};
  g_windows = window;
  return window;
}

ULONG EscapeMapFrameBuffer(DisplayPdev *pdev, ULONG inSize, const void *in, ULONG outSize, void *out) {
  if (inSize < 4 || outSize < 4) {
    return 0;
  }
  HANDLE process = EngGetProcessHandle();
  uint32_t named;
  memcpy(&named, in, 4);
  if (named != 0xFFFFFFFFu && (ULONG_PTR)named != (ULONG_PTR)process) {
    return 0;
  }
  FrameWindow *window = window_of(process);
  if (!window) {
    window = new_window(pdev, process);
  }
  if (!window) {
    return 0;
  }
  uint32_t address = (uint32_t)(ULONG_PTR)window->address;
  memcpy(out, &address, 4);
  return 1;
}
