// The engine's side of DrvEscape: the caller's buffers are copied into fresh blocks of exactly
// the sizes given (so that a driver reading or writing past them shows under the sanitizers),
// the driver is called, and the output block is copied back whole. Only the caller's own memory
// is copied, as NT probes the buffers in the caller's address space first. ExtEscape on any DC
// reaches the display driver connected here, and so do DescribePixelFormat's questions and
// gdi32's copies into windows.
#include <stdlib.h>
#include <string.h>

#include "common/caller_stack.h"
#include "gdi/display_driver.h"
#include "gdi/driver_calls.h"
#include "gdi/gdi_system.h"
#include "nt/nt_system.h"
#include "win32/gdi32.h"
#include "win32/kernel32.h"
#include "win32/process.h"

typedef ULONG(APIENTRY *EscapeProc)(SURFOBJ *, ULONG, ULONG, PVOID, ULONG, PVOID);

static GdiDisplayDriver *g_connected;

// The current process may hand over only memory of its own, writable when written; nothing else is
// (the engine's and the kernel's memory, another process's, memory no process holds, the stack
// below where its call entered). Each copy checks and copies in one step under the kernel's lock,
// so a buffer given up during the call (its address then another's) fails the call.
static bool copy_in(void *block, const void *user, ULONG bytes, bool write) {
  return NtCopyFromUser(NtCurrentProcess(), block, user, bytes, write);
}

static bool copy_out(void *user, const void *block, ULONG bytes) {
  return NtCopyToUser(NtCurrentProcess(), user, block, bytes);
}

// The escape as the engine takes it from user mode: the caller's stack is its buffer above here.
static ULONG escape_call(GdiDisplayDriver *driver, ULONG escape, ULONG inSize, const void *in, ULONG outSize,
                         void *out);

ENGAPI ULONG GdiEscape(GdiDisplayDriver *driver, ULONG escape, ULONG inSize, const void *in, ULONG outSize,
                       void *out) {
  ULONG_PTR previous = NtEnterUserCall(KV_CALLER_STACK(6));
  if (previous == NT_USER_CALL_REFUSED) {
    return 0;
  }
  ULONG answer = escape_call(driver, escape, inSize, in, outSize, out);
  NtLeaveUserCall(previous);
  return answer;
}

static ULONG escape_call(GdiDisplayDriver *driver, ULONG escape, ULONG inSize, const void *in, ULONG outSize,
                         void *out) {
  GdiDeviceHold hold;
  EscapeProc proc = (EscapeProc)(void (*)(void))driver->entries[INDEX_DrvEscape];
  if (!proc || !driver->pdev) {
    return 0;
  }
  if (!in) {
    inSize = 0;
  }
  if (!out) {
    outSize = 0;
  }
  // Probed before anything is allocated for them, so an unreachable size is refused as such; the
  // unwritten part of the output keeps what the caller's buffer held.
  NtUserBuffer buffers[2] = {{in, inSize, false, nullptr}, {out, outSize, true, nullptr}};
  NTSTATUS captured = NtCaptureUserBuffers(NtCurrentProcess(), buffers, 2);
  if (captured != STATUS_SUCCESS) {
    if (captured == STATUS_ACCESS_VIOLATION) {
      SetLastError(ERROR_NOACCESS);
    }
    return 0;
  }
  void *inBlock = buffers[0].block, *outBlock = buffers[1].block;
  // The screen surface as the engine passes it, naming the PDEV.
  SURFOBJ detached;
  memset(&detached, 0, sizeof(detached));
  detached.hsurf = driver->surface;
  detached.hdev = (HDEV)&driver->pdev;
  SURFOBJ *surface = driver->surface ? EngLockSurface(driver->surface) : nullptr;
  if (!surface) {
    surface = &detached;
  }
  surface->dhpdev = driver->pdev;
  ULONG answer = proc(surface, escape, inSize, inBlock, outSize, outBlock);
  if (surface != &detached) {
    EngUnlockSurface(surface);
  }
  if (!copy_out(out, outBlock, outSize)) {
    SetLastError(ERROR_NOACCESS);
    answer = 0;
  }
  free(inBlock);
  free(outBlock);
  return answer;
}

static int escape_handler(HDC, int escape, int inBytes, const void *in, int outBytes, void *out) {
  GdiDeviceHold hold;
  if (!g_connected || inBytes < 0 || outBytes < 0) {
    return 0;
  }
  int answer = (int)GdiEscape(g_connected, (ULONG)escape, (ULONG)inBytes, in, (ULONG)outBytes, out);
  // A window object the escape created learns its client region once the escape has returned.
  GdiNotifyNewWindows();
  return answer;
}

static BOOL window_blit_handler(HWND hwnd, const RECT *target, const KvBlitSource *source, POINT from) {
  GdiDeviceHold hold;
  return g_connected ? GdiWindowBlit(g_connected, hwnd, target, source, from) : FALSE;
}

// The driver fills a block of the engine's, copied out to the caller's own memory only.
static int describe_pixel_format(int format, UINT bytes, PIXELFORMATDESCRIPTOR *pfd) {
  GdiDeviceHold hold;
  if (!g_connected) {
    return 0;
  }
  ULONG size = pfd ? (bytes < sizeof(PIXELFORMATDESCRIPTOR) ? bytes : (ULONG)sizeof(PIXELFORMATDESCRIPTOR)) : 0;
  // The driver answers its count for any index; the engine asks it for the count first and
  // describes only a format that exists, as for the formats it offers itself.
  if (pfd) {
    LONG count = GdiDescribePixelFormat(g_connected, 1, 0, nullptr);
    if (format < 1 || format > count) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  PIXELFORMATDESCRIPTOR block;
  memset(&block, 0, sizeof(block));
  if (!copy_in(&block, pfd, size, true)) {
    SetLastError(ERROR_NOACCESS);
    return 0;
  }
  int answer = (int)GdiDescribePixelFormat(g_connected, format, size, size ? &block : nullptr);
  if (!copy_out(pfd, &block, size)) {
    SetLastError(ERROR_NOACCESS);
    return 0;
  }
  return answer;
}

// DescribePixelFormat as the engine takes it from user mode.
static int pixel_format_handler(HDC, int format, UINT bytes, PIXELFORMATDESCRIPTOR *pfd) {
  ULONG_PTR previous = NtEnterUserCall(KV_CALLER_STACK(4));
  if (previous == NT_USER_CALL_REFUSED) {
    return 0;
  }
  int answer = describe_pixel_format(format, bytes, pfd);
  NtLeaveUserCall(previous);
  return answer;
}

// The registry's OpenGL driver entry as the display's installation leaves it: the name the display
// driver answers OPENGL_GETINFO with, and the client driver's file. The installation writes it as
// the system, so no process's token is asked.
static void install_opengl_driver(void) {
  KvHolder holder = KvSetHolder(KvForSystem);
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers", 0,
                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    static const char kFile[] = "Vnxoglnt.dll";
    RegSetValueExA(key, "KORA128", 0, REG_SZ, (const BYTE *)kFile, sizeof(kFile));
    RegCloseKey(key);
  }
  KvSetHolder(holder);
}

ENGAPI void GdiConnectEscapes(GdiDisplayDriver *driver) {
  if (driver) {
    install_opengl_driver();
  }
  g_connected = driver;
  KvGdiSetEscapeHandler(driver ? escape_handler : nullptr);
  KvGdiSetPixelFormatHandler(driver ? pixel_format_handler : nullptr);
  KvGdiSetWindowBlitHandler(driver ? window_blit_handler : nullptr);
}

ENGAPI GdiDisplayDriver *GdiConnectedDriver(void) { return g_connected; }
