// Host images drawn by the chip: 1-bit sources through the glyph object's two-colour expansion,
// 4-bit sources translated to an 8-bit screen, sources in the screen's format through the
// image-from-CPU object, alone or combined with a solid brush.
#include <algorithm>

#include "fifo.h"

// Pixels of an image-from-CPU row padded so that every row is a whole number of dwords.
static uint32_t padded_image_width(const DisplayPdev *pdev, uint32_t width) {
  switch (pdev->bytesPerPixel) {
    case 1: return ((width + 3) & ~3u) & 0xFFFF;
    case 2: return ((width + 1) & ~1u) & 0xFFFF;
    default: return width & 0xFFFF;
  }
}

// The source position of a clip rectangle of the target.
static POINTL source_of(const RECTL &r, const POINTL *sourcePoint, const RECTL *target) {
  return {sourcePoint->x + (r.left - target->left), sourcePoint->y + (r.top - target->top)};
}

static const uint8_t *source_row(const SURFOBJ *source, LONG y) {
  return (const uint8_t *)source->pvScan0 + (intptr_t)y * source->lDelta;
}

// Rows of a surface in dwords for the pumps: bottom-up surfaces step back.
static LONG stride_dwords(LONG stride) { return stride >= 0 ? (stride + 3) / 4 : -((-stride + 3) / 4); }

// The pattern made solid in one colour, for ROPs that combine a source with a solid brush.
static void solid_pattern(DisplayPdev *pdev, ULONG colour) {
  FifoWait(pdev, 20);
  FifoMethod1(pdev, 5, 0x308, 1);
  FifoMethod1(pdev, 5, 0x310, colour | pdev->opaqueMask);
  FifoMethod1(pdev, 5, 0x314, colour | pdev->opaqueMask);
  FifoMethod1(pdev, 5, 0x318, 0xFFFFFFFF);
  FifoMethod1(pdev, 5, 0x31C, 0xFFFFFFFF);
}

// The rop, point, size out and size in of one image from the CPU.
static void image_header(DisplayPdev *pdev, uint32_t rop3, const RECTL &r, uint32_t width, uint32_t height) {
  FifoWait(pdev, 16);
  FifoMethod1(pdev, 4, 0x300, rop3);
  FifoMethod1(pdev, 0, 0x304, DrawPoint(pdev, r.left, r.top));
  FifoMethod1(pdev, 0, 0x308, DrawSize((LONG)width, (LONG)height));
  FifoMethod1(pdev, 0, 0x30C, DrawSize((LONG)padded_image_width(pdev, width), (LONG)height));
}

void BltMonoToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                     const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *pxlo, ULONG patternColour) {
  ULONG colour0 = XLATEOBJ_iXlate(pxlo, 0) | pdev->opaqueMask, colour1 = XLATEOBJ_iXlate(pxlo, 1) | pdev->opaqueMask;
  for (ULONG i = 0; i < count; i++) {
    const RECTL &r = rects[i];
    POINTL s = source_of(r, sourcePoint, target);
    // Every source row starts on a dword: the image starts up to 31 pixels to the left and the
    // expansion's clip drops them again.
    LONG startX = r.left + pdev->xOffset - (s.x & 31);
    uint32_t width = (uint32_t)(r.right + pdev->xOffset - startX);
    uint32_t padded = (width + 31) & 0xFFE0;
    uint32_t height = (uint32_t)(r.bottom - r.top);
    solid_pattern(pdev, patternColour);
    FifoWait(pdev, 4);
    FifoMethod1(pdev, 4, 0x300, rop4 & 0xFF);
    FifoWait(pdev, 28);
    FifoMethod1(pdev, 2, 0x13E4, DrawPoint(pdev, r.left, r.top));
    FifoMethod1(pdev, 2, 0x13E8, DrawPoint(pdev, r.right, r.bottom));
    FifoMethod1(pdev, 2, 0x13EC, colour0);
    FifoMethod1(pdev, 2, 0x13F0, colour1);
    FifoMethod1(pdev, 2, 0x13F4, DrawSize((LONG)padded, (LONG)height));
    FifoMethod1(pdev, 2, 0x13F8, DrawSize((LONG)width, (LONG)height));
    FifoMethod1(pdev, 2, 0x13FC, (uint32_t)(r.top + pdev->yOffset) << 16 | ((uint32_t)startX & 0xFFFF));
    const uint8_t *row = (const uint8_t *)((uintptr_t)(source_row(source, s.y) + (s.x >> 3)) & ~(uintptr_t)3);
    for (uint32_t y = 0; y < height; y++, row += source->lDelta) {
      PumpMonoRow(pdev, row, padded / 32);
    }
  }
}

void BltTranslatedToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                           const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *pxlo, ULONG) {
  ClipReset(pdev);
  uint8_t colours[16];
  for (ULONG i = 0; i < 16; i++) {
    colours[i] = (uint8_t)XLATEOBJ_iXlate(pxlo, i);
  }
  for (ULONG i = 0; i < count; i++) {
    const RECTL &r = rects[i];
    POINTL s = source_of(r, sourcePoint, target);
    uint32_t width = (uint32_t)(r.right - r.left), height = (uint32_t)(r.bottom - r.top);
    image_header(pdev, rop4 & 0xFF, r, width, height);
    for (uint32_t y = 0; y < height; y++) {
      // Nibbles from the source's x on: the high nibble of a byte is the left pixel, so an odd x
      // starts on a low nibble.
      const uint8_t *row = source_row(source, s.y + (LONG)y);
      uint8_t buffer[64];
      uint32_t held = 0;
      for (uint32_t x = 0; x < width; x++) {
        uint32_t nibble = (uint32_t)s.x + x;
        uint8_t b = row[nibble >> 1];
        buffer[held++] = colours[(nibble & 1) ? b & 0xF : b >> 4];
        if (held == sizeof buffer) {
          PumpBytes(pdev, buffer, held);
          held = 0;
        }
      }
      if (held) {
        PumpBytes(pdev, buffer, held);
      }
    }
  }
}

void BltNativeToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, SURFOBJ *source,
                       const POINTL *sourcePoint, const RECTL *target, XLATEOBJ *, ULONG) {
  ClipReset(pdev);
  for (ULONG i = 0; i < count; i++) {
    const RECTL &r = rects[i];
    POINTL s = source_of(r, sourcePoint, target);
    LONG width = std::min(r.right - r.left, target->right - target->left);
    LONG height = std::min(r.bottom - r.top, target->bottom - target->top);
    if (width <= 0 || height <= 0) {
      continue;
    }
    image_header(pdev, rop4 & 0xFF, r, (uint32_t)width, (uint32_t)height);
    const uint8_t *first = source_row(source, s.y) + (intptr_t)s.x * pdev->bitsPerPixel / 8;
    PumpImageData(pdev, first, (uint32_t)width * pdev->bitsPerPixel / 8, (uint32_t)height,
                  stride_dwords(source->lDelta));
  }
}

void CopyNativeToScreen(DisplayPdev *pdev, SURFOBJ *source, const POINTL *sourcePoint, const RECTL *target) {
  BltNativeToScreen(pdev, 1, target, 0xCCCC, source, sourcePoint, target, nullptr, 0);
}

void BltSourcePatternToScreen(DisplayPdev *pdev, SURFOBJ *source, const POINTL *sourcePoint, const RECTL *target,
                              ULONG rop3, const ULONG *colour) {
  ClipReset(pdev);
  solid_pattern(pdev, *colour);
  uint32_t width = (uint32_t)(target->right - target->left), height = (uint32_t)(target->bottom - target->top);
  image_header(pdev, rop3 & 0xFF, *target, width, height);
  const uint8_t *row = source_row(source, sourcePoint->y) + (intptr_t)sourcePoint->x * pdev->bytesPerPixel;
  LONG stride = stride_dwords(source->lDelta) * 4;
  for (uint32_t y = 0; y < height; y++, row += stride) {
    PumpRowBursts(pdev, row, width * pdev->bytesPerPixel);
  }
}
