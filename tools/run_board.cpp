// kora-run --board: boots the emulated board with the display driver and reads the chip's
// scan-out back.
#include "run_board.h"

#include <vector>

#include "gdi/display_driver.h"
#include "kvx/engine.h"
#include "win32/win32.h"

static GdiBoard g_board;
static bool g_booted;

bool RunBoardBoot(int width, int height) {
  DEVMODEW mode = GdiDevmode((ULONG)width, (ULONG)height, 16, 60);
  if (GdiBoardBoot(nullptr, &mode, &g_board) != GdiBoardReady) {
    // g_booted is still false here, so a later RunBoardShutdown would skip this board; it has to
    // be taken down now.
    GdiBoardShutdown(&g_board);
    return false;
  }
  g_booted = true;
  KvUserSetScreenSize(width, height);
  return true;
}

bool RunBoardReadScreen(int x, int y, int width, int height, uint8_t *rgb) {
  std::vector<ULONG> screen(2048 * 2048);
  ULONG screenWidth = 0, screenHeight = 0;
  if (!KvxScreen(screen.data(), (ULONG)screen.size(), &screenWidth, &screenHeight)) return false;
  if (x < 0 || y < 0 || x + width > (int)screenWidth || y + height > (int)screenHeight) return false;
  for (int row = 0; row < height; row++) {
    for (int col = 0; col < width; col++) {
      // Rows are packed at the screen's own width, not 2048: on a 640-wide screen, pixel (3, 2) is
      // entry 1283. Red sits in bits 16 to 23, blue in the lowest byte.
      ULONG p = screen[(size_t)(y + row) * screenWidth + (size_t)(x + col)];
      uint8_t *out = rgb + 3 * ((size_t)row * width + col);
      out[0] = (uint8_t)(p >> 16);
      out[1] = (uint8_t)(p >> 8);
      out[2] = (uint8_t)p;
    }
  }
  return true;
}

void RunBoardShutdown(void) {
  // The flag makes this harmless after a software run, which boots no board, and on a second call.
  if (g_booted) GdiBoardShutdown(&g_board);
  g_booted = false;
}
