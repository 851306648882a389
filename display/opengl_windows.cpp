// OpenGL windows: pixel formats, swaps and the registered window pages. The client driver gives
// each OpenGL window a SharedWindowInfo page; the display driver locks it, keeps the window's
// visible rectangles in it on every client-region change and stamps its mode counter into it.
#include <string.h>

#include "ddi_table.h"
#include "nt/ntddk.h"
#include "registry_request.h"

static bool lock_page(DisplayPdev *pdev, void *page, UserBufferLock *lock) {
  *lock = {0, 0, (uint32_t)(uintptr_t)page, 0, 4096};
  return DisplayIoctl(pdev->hDriver, IOCTL_KORA_LOCK_BUFFER, lock, sizeof(*lock), lock, sizeof(*lock), nullptr) &&
         lock->mdl && lock->systemAddress;
}

static void unlock_page(DisplayPdev *pdev, uint32_t handle, SharedWindowInfo *alias) {
  UserBufferLock lock = {handle, 0, 0, (uint32_t)(uintptr_t)alias, 0};
  DisplayIoctl(pdev->hDriver, IOCTL_KORA_UNLOCK_BUFFER, &lock, sizeof(lock), nullptr, 0, nullptr);
}

static int free_entry(DisplayPdev *pdev) {
  for (int i = 0; i < DISPLAY_WINDOW_PAGES; i++) {
    if (!pdev->windowPages[i]) {
      return i;
    }
  }
  return -1;
}

uint32_t SetupClientWindow(SURFOBJ *surface, void *page) {
  DisplayPdev *pdev = surface ? (DisplayPdev *)surface->dhpdev : nullptr;
  if (!pdev || !page || free_entry(pdev) < 0) {
    return 0;
  }
  volatile bool writable = true;
  NT_TRY {
    ProbeForWrite(page, SHARED_WINDOW_INFO_BYTES, sizeof(uint32_t));
  }
  NT_EXCEPT {
    writable = false;
  }
  NT_END_TRY
  UserBufferLock lock;
  if (!writable || !lock_page(pdev, page, &lock)) {
    return 0;
  }
  SharedWindowInfo *alias = (SharedWindowInfo *)(uintptr_t)lock.systemAddress;
  volatile uint32_t hwnd = 0;
  volatile bool written = true;
  NT_TRY {
    alias->lockWord = 0;
    alias->lockHandle = lock.mdl;
    alias->changeCount = 1;
    alias->state = SWI_UNKNOWN;
    alias->modeStamp = pdev->modeCounter;
    alias->rectCount = 0;
    alias->rects[0] = {0, 0, 0, 0};
    hwnd = alias->windowHandle;
  }
  NT_EXCEPT {
    written = false;
  }
  NT_END_TRY
  WNDOBJ *wo = written ? EngCreateWnd(surface, (HWND)(uintptr_t)hwnd, WndObjChangeProc, WO_RGN_CLIENT, 0) : nullptr;
  if (!wo || wo == (WNDOBJ *)-1) {
    unlock_page(pdev, lock.mdl, alias);
    return 0;
  }
  int entry = free_entry(pdev);
  pdev->windowPages[entry] = alias;
  pdev->windowLockHandles[entry] = lock.mdl;
  pdev->windowPageCount++;
  WNDOBJ_vSetConsumer(wo, alias);
  return 1;
}

ULONG EscapeWndObjSetup(SURFOBJ *surface, ULONG inSize, const void *in, ULONG outSize, void *out) {
  DisplayPdev *pdev = surface ? (DisplayPdev *)surface->dhpdev : nullptr;
  if (!pdev || !in || !out || inSize < 4 || outSize < 4) {
    return 0;
  }
  uint32_t address;
  memcpy(&address, in, 4);
  if (!address) {
    return 0;
  }
  SetupClientWindow(surface, (void *)(uintptr_t)address);
  memcpy(out, &pdev->modeCounter, 4);
  return 1;
}

// The client holds the lock word only to copy the page, so waiting longer than about 10 ms means
// something is wrong; the wait is measured on a monotonic counter.
uint32_t AcquireWindowLock(DisplayPdev *, SharedWindowInfo *page) {
  LARGE_INTEGER frequency;
  LONGLONG start = KeQueryPerformanceCounter(&frequency).QuadPart;
  while (__atomic_exchange_n(&page->lockWord, 1, __ATOMIC_ACQUIRE) == 1) {
    if (KeQueryPerformanceCounter(nullptr).QuadPart - start > frequency.QuadPart / 100) {
      return 0;
    }
  }
  return 1;
}

void ReleaseWindowLock(DisplayPdev *, SharedWindowInfo *page) { __atomic_store_n(&page->lockWord, 0, __ATOMIC_RELEASE); }

uint32_t ClipRectToScreen(DisplayPdev *pdev, SharedWindowRect *rect) {
  if (!pdev) {
    return 0;
  }
  int32_t width = (int32_t)pdev->screenWidth, height = (int32_t)pdev->screenHeight;
  rect->left = rect->left < 0 ? 0 : rect->left;
  rect->top = rect->top < 0 ? 0 : rect->top;
  rect->right = rect->right > width ? width : rect->right;
  rect->bottom = rect->bottom > height ? height : rect->bottom;
  return rect->right - rect->left >= width && rect->bottom - rect->top >= height;
}

static uint32_t origin_of(const RECTL &client) {
  return ((uint32_t)client.left & 0xFFFF) << 16 | ((uint32_t)client.top & 0xFFFF);
}

// One rectangle in the page: clamped to the screen, marked when it covers all of it.
static void one_rect(DisplayPdev *pdev, SharedWindowInfo *page, const RECTL &rect, uint32_t state) {
  SharedWindowRect r = {rect.left, rect.top, rect.right, rect.bottom};
  if (ClipRectToScreen(pdev, &r)) {
    state |= SWI_FULL_SCREEN;
  }
  page->rects[0] = r;
  page->state = state;
}

static bool equal(const RECTL &a, const RECTL &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static void write_region(DisplayPdev *pdev, WNDOBJ *pwo, SharedWindowInfo *page) {
  const RECTL &client = pwo->rclClient;
  switch (pwo->coClient.iDComplexity) {
    case DC_TRIVIAL:
      page->origin = origin_of(client);
      page->rectCount = 1;
      one_rect(pdev, page, client, SWI_WHOLE);
      break;
    case DC_RECT: {
      const RECTL &bounds = pwo->coClient.rclBounds;
      page->rectCount = 1;
      page->origin = origin_of(client);
      if (bounds.right <= bounds.left && bounds.bottom <= bounds.top) {
        page->rects[0] = {bounds.left, bounds.top, bounds.right, bounds.bottom};
        page->state = SWI_EMPTY;
        break;
      }
      one_rect(pdev, page, bounds, equal(bounds, client) ? SWI_WHOLE : SWI_ONE_RECT);
      break;
    }
    case DC_COMPLEX: {
      page->origin = origin_of(client);
      page->state = SWI_LIST;
      WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
      uint32_t count = 0;
      BOOL more = TRUE;
      while (more && count < SHARED_WINDOW_INFO_MAX_RECTS) {
        ENUMRECTS buffer;
        more = WNDOBJ_bEnum(pwo, sizeof(buffer), (ULONG *)&buffer);
        for (ULONG i = 0; i < buffer.c && count < SHARED_WINDOW_INFO_MAX_RECTS; i++) {
          const RECTL &r = buffer.arcl[i];
          page->rects[count++] = {r.left, r.top, r.right, r.bottom};
        }
      }
      page->rectCount = count;
      break;
    }
    default: break;
  }
}

static void forget_page(DisplayPdev *pdev, SharedWindowInfo *page) {
  for (int i = 0; page && i < DISPLAY_WINDOW_PAGES; i++) {
    if (pdev->windowPages[i] == page) {
      pdev->windowPages[i] = nullptr;
      pdev->windowPageCount--;
      unlock_page(pdev, pdev->windowLockHandles[i], page);
      pdev->windowLockHandles[i] = 0;
      break;
    }
  }
}

VOID APIENTRY WndObjChangeProc(WNDOBJ *pwo, FLONG fl) {
  if (!pwo || (fl & WOC_CHANGED)) {
    return;
  }
  DisplayPdev *pdev = pwo->psoOwner ? (DisplayPdev *)pwo->psoOwner->dhpdev : nullptr;
  if (!pdev) {
    return;
  }
  SharedWindowInfo *page = (SharedWindowInfo *)pwo->pvConsumer;
  if ((fl & WOC_RGN_CLIENT) && page) {
    // A client that freed its page makes the writes fault: they are abandoned.
    volatile bool dropped = false;
    NT_TRY {
      if (AcquireWindowLock(pdev, page)) {
        write_region(pdev, pwo, page);
        // Read without the page's lock by the client's drawing threads, at each primitive's start.
        __atomic_store_n(&page->changeCount, page->changeCount + 1, __ATOMIC_RELEASE);
        ReleaseWindowLock(pdev, page);
      } else {
        dropped = true;
      }
    }
    NT_EXCEPT {}
    NT_END_TRY
    if (dropped) {
      return;
    }
  }
  if (fl & WOC_DELETE) {
    // The page of a client still drawing through a context current on the dead window already
    // shows nothing: the engine empties the window's region before it deletes the object.
    forget_page(pdev, page);
    if (pdev->windowPageCount == 0) {
      ResetGammaRamp(pdev);
    }
  }
}

// Clients compare the stamp with the counter they hold to notice a mode change.
void StampWindowRecords(DisplayPdev *pdev) {
  if (!pdev || !pdev->clientAttach || pdev->windowPageCount == 0) {
    return;
  }
  for (uint32_t i = 0; i < DISPLAY_WINDOW_PAGES; i++) {
    SharedWindowInfo *page = pdev->windowPages[i];
    if (page) {
      NT_TRY {
        page->modeStamp = pdev->modeCounter;
      }
      NT_EXCEPT {}
      NT_END_TRY
    }
  }
}

// ---- Pixel formats and swaps ----

static PIXELFORMATDESCRIPTOR describe(LONG index) {
  PIXELFORMATDESCRIPTOR pfd;
  memset(&pfd, 0, sizeof(pfd));
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = index == 1 ? (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL)
                           : (PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY);
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 16;
  pfd.cRedBits = 5;
  pfd.cRedShift = 10;
  pfd.cGreenBits = 5;
  pfd.cGreenShift = 5;
  pfd.cBlueBits = 5;
  pfd.cAccumBits = 64;
  pfd.cAccumRedBits = pfd.cAccumGreenBits = pfd.cAccumBlueBits = pfd.cAccumAlphaBits = 16;
  pfd.cDepthBits = 16;
  pfd.cStencilBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  return pfd;
}

// "EnableOpenGL" 0 in the miniport's key switches the formats off; a missing value leaves them on.
static bool opengl_disabled(DisplayPdev *pdev) {
  uint32_t value = 1;
  return DisplayRegistryRead(pdev, "EnableOpenGL", &value, sizeof(value)) && value == 0;
}

extern "C" LONG APIENTRY DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd,
                                                PIXELFORMATDESCRIPTOR *ppfd) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  if (ppfd && (iPixelFormat == 1 || iPixelFormat == 2)) {
    PIXELFORMATDESCRIPTOR pfd = describe(iPixelFormat);
    memcpy(ppfd, &pfd, cjpfd < sizeof(pfd) ? cjpfd : sizeof(pfd));
  }
  if (!pdev || opengl_disabled(pdev)) {
    return 0;
  }
  return pdev->bitsPerPixel == 16 ? 2 : 0;
}

extern "C" BOOL APIENTRY DrvSetPixelFormat(SURFOBJ *, LONG, HWND) { return TRUE; }

// The client driver copies its back buffer itself.
extern "C" BOOL APIENTRY DrvSwapBuffers(SURFOBJ *, WNDOBJ *) { return TRUE; }
