// Solid fills and copies inside video memory. A fill's colour goes to the solid-rectangle object
// as the chip's source, so a ROP of pattern and destination becomes the source ROP of that function.
#include "fifo.h"

static bool uses_source(uint32_t rop3) { return ((rop3 >> 2) & 0x33) != (rop3 & 0x33); }
static bool uses_pattern(uint32_t rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }

uint32_t BrushRopAsSource(uint32_t rop3) {
  rop3 &= 0xFF;
  return uses_source(rop3) ? rop3 : 0x11 * ((rop3 >> 2) & 0xF);
}

static uint32_t size_of(const RECTL &r) { return DrawSize(r.right - r.left, r.bottom - r.top); }

void FillSolid(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, ULONG colour, const POINTL *) {
  uint32_t rop3 = rop4 & 0xFF;
  // A ROP of the destination alone comes with no colour worth reading.
  if (!uses_source(rop3) && !uses_pattern(rop3)) {
    colour = 0;
  }
  FifoWait(pdev, 4);
  FifoMethod1(pdev, 4, 0x300, BrushRopAsSource(rop3));
  ClipReset(pdev);
  for (ULONG i = 0; i < count; i++) {
    FifoWait(pdev, 12);
    FifoMethod1(pdev, 3, 0x304, colour | pdev->opaqueMask);
    FifoMethod1(pdev, 3, 0x400, DrawPoint(pdev, rects[i].left, rects[i].top));
    FifoMethod1(pdev, 3, 0x404, size_of(rects[i]));
  }
}

void BltScreenToScreen(DisplayPdev *pdev, ULONG count, const RECTL *rects, ULONG rop4, const POINTL *sourcePoint,
                       const RECTL *target) {
  ClipReset(pdev);
  for (ULONG i = 0; i < count; i++) {
    const RECTL &r = rects[i];
    LONG sx = sourcePoint->x + (r.left - target->left), sy = sourcePoint->y + (r.top - target->top);
    FifoWait(pdev, 16);
    FifoMethod1(pdev, 4, 0x300, rop4 & 0xFF);
    FifoMethod1(pdev, 1, 0x300, (uint32_t)sy << 16 | ((uint32_t)sx & 0xFFFF));
    FifoMethod1(pdev, 1, 0x304, DrawPoint(pdev, r.left, r.top));
    FifoMethod1(pdev, 1, 0x308, size_of(r));
  }
}
