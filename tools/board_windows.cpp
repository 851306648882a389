// kora-board windows: the display driver's OpenGL window pages at 1024x768x16. Overlapping windows
// are opened, each registers a SharedWindowInfo page as the client driver does (a page of its
// own process memory and the escape WNDOBJ_SETUP through gdi32) while it is still small in a
// corner, then each is moved into place, and each page's state, origin and rectangles are printed.
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "board_chip.h"
#include "board.h"
#include "escapes.h"
#include "gdi/display_driver.h"
#include "shared_window_info.h"
#include "win32/win32.h"

// The page below 4 GB, where the miniport's 32-bit lock request can name it.
static SharedWindowInfo *client_page(void) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
  flags |= MAP_32BIT;
#endif
  void *page = mmap(nullptr, SHARED_WINDOW_INFO_BYTES, PROT_READ | PROT_WRITE, flags, -1, 0);
  return page == MAP_FAILED ? nullptr : (SharedWindowInfo *)page;
}

static const char *state_name(uint32_t state) {
  switch (state & ~SWI_FULL_SCREEN) {
    case SWI_UNKNOWN: return "unknown";
    case SWI_WHOLE: return "whole";
    case SWI_EMPTY: return "empty";
    case SWI_ONE_RECT: return "one rectangle";
    case SWI_LIST: return "list";
    default: return "?";
  }
}

static void print_page(const char *name, const SharedWindowInfo *page) {
  printf("%s: state 0x%02X (%s%s), changes %u, mode stamp %u, origin (%d, %d), %u rectangles\n", name,
         (unsigned)page->state, state_name(page->state), page->state & SWI_FULL_SCREEN ? ", full screen" : "",
         (unsigned)page->changeCount, (unsigned)page->modeStamp, (int)SharedWindowOriginX(page->origin),
         (int)SharedWindowOriginY(page->origin), (unsigned)page->rectCount);
  for (uint32_t i = 0; i < page->rectCount; i++) {
    const SharedWindowRect &r = page->rects[i];
    printf("  (%d, %d) - (%d, %d)\n", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
  }
}

int BoardPrintWindows(void) {
  static const struct {
    const char *name;
    int x, y, width, height;
  } kWindows[] = {
      {"back", 100, 100, 300, 200},
      {"front", 250, 150, 300, 200},
      {"off the left edge", -40, 500, 200, 150},
  };
  const int count = sizeof(kWindows) / sizeof(kWindows[0]);
  GdiBoard board;
  DEVMODEW mode = GdiDevmode(1024, 768, 16, 60);
  if (GdiBoardBoot(BoardConfig(), &mode, &board) != GdiBoardReady) {
    fprintf(stderr, "kora-board: the display driver did not come up at 1024x768x16\n");
    GdiBoardShutdown(&board);
    return 1;
  }
  KvUserSetScreenSize(1024, 768);
  NT_PROCESS *process = NtCreateProcess(100);
  NtSetCurrentProcess(process);
  HWND windows[count];
  SharedWindowInfo *pages[count];
  int result = 0;
  for (int i = 0; i < count; i++) {
    windows[i] = CreateWindowExA(0, "kora", kWindows[i].name, WS_VISIBLE, 1000 + 4 * i, 740, 4, 4, nullptr, nullptr,
                                 nullptr, nullptr);
    pages[i] = client_page();
    if (!pages[i]) {
      result = 1;
      continue;
    }
    NtAddUserRange(process, pages[i], SHARED_WINDOW_INFO_BYTES, true);
    pages[i]->windowHandle = (uint32_t)(uintptr_t)windows[i];
    HDC dc = GetDC(windows[i]);
    uint32_t address = (uint32_t)(uintptr_t)pages[i], counter = 0;
    int answer = ExtEscape(dc, WNDOBJ_SETUP, 4, (LPCSTR)&address, 4, (LPSTR)&counter);
    ReleaseDC(windows[i], dc);
    printf("registered \"%s\": escape %d, mode counter %u\n", kWindows[i].name, answer, (unsigned)counter);
  }
  for (int i = 0; i < count; i++) {
    MoveWindow(windows[i], kWindows[i].x, kWindows[i].y, kWindows[i].width, kWindows[i].height, FALSE);
    printf("moved \"%s\" to (%d, %d), %d x %d\n", kWindows[i].name, kWindows[i].x, kWindows[i].y, kWindows[i].width,
           kWindows[i].height);
  }
  for (int i = 0; i < count; i++) {
    if (pages[i]) {
      print_page(kWindows[i].name, pages[i]);
    }
  }
  for (int i = 0; i < count; i++) {
    DestroyWindow(windows[i]);
    if (pages[i]) {
      munmap(pages[i], SHARED_WINDOW_INFO_BYTES);
    }
  }
  NtSetCurrentProcess(nullptr);
  NtDeleteProcess(process);
  GdiBoardShutdown(&board);
  return result;
}
