// The desktop's palette and pointer through the display driver's DrvSetPalette and
// DrvSetPointerShape.
#include "board_pointer.h"

#include <string.h>

#include "gdi/driver_calls.h"

// The arrow as 1-bit AND and XOR rows: '#' black, '.' white, anything else transparent.
static const char *const kArrow[] = {
    "#",           "##",          "#.#",         "#..#",        "#...#",       "#....#",      "#.....#",
    "#......#",    "#.......#",   "#........#",  "#.....#####", "#..#..#",     "#.# #..#",    "##  #..#",
    "#    #..#",   "     #..#",   "      ##",
};

// Fills two 32 x 32 masks of 4 bytes a row: AND in bytes 0 to 127, XOR in 128 to 255. Pixels
// outside the arrow keep AND 1 and XOR 0.
static void arrow_masks(uint8_t masks[256]) {
  memset(masks, 0xFF, 128);        // AND: transparent
  memset(masks + 128, 0x00, 128);  // XOR
  for (size_t row = 0; row < sizeof(kArrow) / sizeof(kArrow[0]); row++) {
    for (size_t x = 0; kArrow[row][x]; x++) {
      char c = kArrow[row][x];
      if (c == '#' || c == '.') {
        // The leftmost pixel is the top bit: x = 10 falls in byte 1 under mask 0x20. Black clears
        // the AND bit; white also sets the XOR bit below.
        masks[row * 4 + x / 8] &= (uint8_t)~(0x80 >> (x % 8));
      }
      if (c == '.') {
        masks[128 + row * 4 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
      }
    }
  }
}

bool BoardLoadPaletteAndPointer(GdiBoard *board, bool pointer, LONG x, LONG y) {
  GdiDisplayDriver *driver = &board->driver;
  bool ok = true;
  if (driver->devInfo.iDitherFormat == BMF_8BPP) {
    ok = GdiSetPalette(driver, driver->devInfo.hpalDefault, 0, 256);
  }
  if (pointer) {
    // The mask bitmap is 64 rows high because the 32 AND rows sit above the 32 XOR rows.
    HSURF mask = (HSURF)EngCreateBitmap({32, 64}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ *so = mask ? EngLockSurface(mask) : nullptr;
    if (!so) {
      return false;
    }
    uint8_t masks[256];
    arrow_masks(masks);
    for (int row = 0; row < 64; row++) {
      // Rows are placed by the surface's own stride, which need not be 4.
      memcpy((uint8_t *)so->pvScan0 + row * so->lDelta, masks + 4 * row, 4);
    }
    // The call stands before ok, so a refused palette does not keep the pointer from being set.
    ok = GdiSetPointerShape(driver, so, nullptr, nullptr, 0, 0, x, y) == SPS_ACCEPT_NOEXCLUDE && ok;
    EngUnlockSurface(so);
    EngDeleteSurface(mask);
  }
  return ok;
}
