// 8x8 brush fills. A monochrome brush goes to the pattern object, rotated so that the chip's
// alignment to the destination's x & 7 and y & 7 lands on the brush origin, and the solid
// rectangle draws through it. A colour brush is sent as a host image of tile rows; PATCOPY at 16
// and 32 bpp sends one tile row per row and replicates it with screen copies instead.
#include <string.h>

#include "fifo.h"

// Rotates the brush into the tile so that the tile starts at the rectangle's top left corner.
static void colour_tile(DisplayPdev *pdev, const DisplayBrush *brush, LONG dx, LONG dy) {
  uint32_t bpp = pdev->bytesPerPixel;
  for (uint32_t r = 0; r < 8; r++) {
    for (uint32_t c = 0; c < 8; c++) {
      memcpy(&pdev->brushTile[(r + dy) & 7][((c + dx) & 7) * bpp], &brush->pattern[(r * 8 + c) * bpp], bpp);
    }
  }
}

static uint32_t tile_dword(const DisplayPdev *pdev, uint32_t row, uint32_t k) {
  uint32_t v;
  memcpy(&v, &pdev->brushTile[row & 7][(k % (2 * pdev->bytesPerPixel)) * 4], 4);
  return v;
}

static uint32_t padded_width(const DisplayPdev *pdev, uint32_t width) {
  switch (pdev->bytesPerPixel) {
    case 1: return (width + 3) & ~3u;
    case 2: return (width + 1) & ~1u;
    default: return width;
  }
}

// One image row of `dwords` tile dwords, in bursts each waited for on its own.
static void stream_row(DisplayPdev *pdev, uint32_t row, uint32_t dwords) {
  uint32_t k = 0;
  auto burst = [&](uint32_t n) {
    FifoWait(pdev, 4 * n);
    for (uint32_t i = 0; i < n; i++, k++) {
      FifoMethod1(pdev, 0, 0x400 + 4 * i, tile_dword(pdev, row, k));
    }
  };
  if (pdev->bytesPerPixel == 4) {
    while (dwords - k >= 8) burst(8);
  }
  while (dwords - k >= 4) burst(4);
  while (dwords - k >= 1) burst(1);
}

static void screen_copy(DisplayPdev *pdev, LONG sx, LONG sy, LONG dx, LONG dy, LONG width, LONG height) {
  FifoWait(pdev, 12);
  FifoMethod1(pdev, 1, 0x300, DrawPoint(pdev, sx, sy));
  FifoMethod1(pdev, 1, 0x304, DrawPoint(pdev, dx, dy));
  FifoMethod1(pdev, 1, 0x308, DrawSize(width, height));
}

// Doubles a built run along one axis: copies of 8 three times, of 32 four times when at least 128
// remain, then of 128, 32 and 8 while they fit, then the rest. `copy` makes one copy of `size` to
// `at`, counted from the run's start; the run is `done` long already and `total` long at the end.
template <typename Copy>
static void replicate(LONG done, LONG total, Copy copy) {
  if (total - done >= 24) {
    for (int i = 0; i < 3; i++, done += 8) copy(done, 8);
    if (total - done >= 128) {
      for (int i = 0; i < 4; i++, done += 32) copy(done, 32);
    }
  }
  for (LONG size : {128, 32, 8}) {
    while (total - done >= size) {
      copy(done, size);
      done += size;
    }
  }
  if (total > done) copy(done, total - done);
}

static void patcopy_tiles(DisplayPdev *pdev, const RECTL &r) {
  LONG width = r.right - r.left, height = r.bottom - r.top;
  SetSourceSurface(pdev, pdev->destOffset, pdev->destPitch);
  FifoWait(pdev, 4);
  FifoMethod1(pdev, 4, 0x300, 0xCC);
  uint32_t bpp = pdev->bytesPerPixel;
  for (LONG row = 0; row < height && row < 8; row++) {
    LONG y = r.top + row;
    if (width < 32) {
      uint32_t padded = padded_width(pdev, (uint32_t)width);
      FifoWait(pdev, 12);
      FifoMethod1(pdev, 0, 0x304, DrawPoint(pdev, r.left, y));
      FifoMethod1(pdev, 0, 0x308, DrawSize(width, 1));
      FifoMethod1(pdev, 0, 0x30C, DrawSize((LONG)padded, 1));
      uint32_t dwords = padded * bpp / 4;
      FifoWait(pdev, 4 * dwords);
      for (uint32_t k = 0; k < dwords; k++) {
        FifoMethod1(pdev, 0, 0x400 + 4 * k, tile_dword(pdev, (uint32_t)row, k));
      }
      continue;
    }
    FifoWait(pdev, 12);
    FifoMethod1(pdev, 0, 0x304, DrawPoint(pdev, r.left, y));
    FifoMethod1(pdev, 0, 0x308, 0x10008);
    FifoMethod1(pdev, 0, 0x30C, 0x10008);
    FifoWait(pdev, 8 * bpp);
    for (uint32_t k = 0; k < 2 * bpp; k++) {
      FifoMethod1(pdev, 0, 0x400 + 4 * k, tile_dword(pdev, (uint32_t)row, k));
    }
    FifoWait(pdev, 4);
    FifoMethod1(pdev, 4, 0x300, 0xCCCC);
    replicate(8, width, [&](LONG at, LONG size) { screen_copy(pdev, r.left, y, r.left + at, y, size, 1); });
  }
  if (width < 32) {
    FifoWait(pdev, 4);
    FifoMethod1(pdev, 4, 0x300, 0xCCCC);
  }
  if (height > 8) {
    replicate(8, height, [&](LONG at, LONG size) { screen_copy(pdev, r.left, r.top, r.left, r.top + at, width, size); });
  }
}

static void fill_colour(DisplayPdev *pdev, ULONG count, const RECTL *rects, uint32_t rop3, const DisplayBrush *brush,
                        const POINTL *origin) {
  ClipReset(pdev);
  bool tiles = rop3 == 0xF0 && pdev->bytesPerPixel >= 2;
  for (ULONG i = 0; i < count; i++) {
    const RECTL &r = rects[i];
    LONG width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) {
      continue;
    }
    colour_tile(pdev, brush, (origin->x - r.left) & 7, (origin->y - r.top) & 7);
    uint32_t padded = padded_width(pdev, (uint32_t)width);
    FifoWait(pdev, 16);
    FifoMethod1(pdev, 4, 0x300, BrushRopAsSource(rop3));
    FifoMethod1(pdev, 0, 0x304, DrawPoint(pdev, r.left, r.top));
    FifoMethod1(pdev, 0, 0x308, DrawSize(width, height));
    FifoMethod1(pdev, 0, 0x30C, DrawSize((LONG)padded, height));
    if (tiles) {
      patcopy_tiles(pdev, r);
      continue;
    }
    for (LONG row = 0; row < height; row++) {
      stream_row(pdev, (uint32_t)row, padded * pdev->bytesPerPixel / 4);
    }
  }
}

static void fill_mono(DisplayPdev *pdev, ULONG count, const RECTL *rects, uint32_t rop3, const DisplayBrush *brush,
                      const POINTL *origin) {
  ClipReset(pdev);
  uint32_t rx = (uint32_t)(origin->x + pdev->xOffset) & 7, ry = (uint32_t)(origin->y + pdev->yOffset) & 7;
  for (uint32_t i = 0; i < 8; i++) {
    uint32_t b = brush->pattern[i];
    pdev->brushTile[(i + ry) & 7][0] = (uint8_t)(((b << (8 - rx)) | (b >> rx)) & 0xFF);
  }
  uint32_t rows[2] = {0, 0};
  for (uint32_t i = 0; i < 8; i++) {
    rows[i / 4] |= (uint32_t)pdev->brushTile[i][0] << (8 * (i & 3));
  }
  FifoWait(pdev, 24);
  FifoMethod1(pdev, 4, 0x300, rop3);
  FifoMethod1(pdev, 5, 0x308, 0);
  FifoMethod1(pdev, 5, 0x310, brush->colour0 | pdev->opaqueMask);
  FifoMethod1(pdev, 5, 0x314, brush->colour1 | pdev->opaqueMask);
  FifoMethod1(pdev, 5, 0x318, rows[0]);
  FifoMethod1(pdev, 5, 0x31C, rows[1]);
  for (ULONG i = 0; i < count; i++) {
    const RECTL &r = rects[i];
    FifoWait(pdev, 12);
    FifoMethod1(pdev, 3, 0x304, brush->colour1 | pdev->opaqueMask);
    FifoMethod1(pdev, 3, 0x400, DrawPoint(pdev, r.left, r.top));
    FifoMethod1(pdev, 3, 0x404, DrawSize(r.right - r.left, r.bottom - r.top));
  }
}

void FillPattern(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, const DisplayBrush *brush,
                 const POINTL *brushOrigin) {
  if (brush->flags & DISPLAY_BRUSH_MONO) {
    fill_mono(pdev, count, rects, rop4 & 0xFF, brush, brushOrigin);
  } else {
    fill_colour(pdev, count, rects, rop4 & 0xFF, brush, brushOrigin);
  }
}
