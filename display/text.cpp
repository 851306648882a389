// Text output through the glyph object: an optional opaque rectangle, then every glyph's 1-bit
// image in the foreground colour, clipped by the chip to one clip rectangle at a time. There is
// no glyph cache; every call sends the bits again.
#include <string.h>

#include <algorithm>

#include "ddi_table.h"
#include "fifo.h"

// DrvTextOut picks the path: an owned surface in video memory with no extra rectangles goes to the
// chip, and the rest goes to EngTextOut. For the chip it takes the hardware, zeroes the drawing
// offsets and sets the destination before TextOutHw runs, since the code below sends only
// coordinates, colours and bits. TextOutHw fills the background, then RenderGlyphs walks the
// string batch by batch and, within a batch, the clip rectangle by rectangle. The clipSet flag
// travels down from RenderGlyphs to glyph and records whether the chip's clip must be rewritten
// before a whole glyph.
#define CLIP_BATCH 50
#define TRIVIAL_CLIP_EDGE 0x8000

// CLIPOBJ_bEnum fills this directly, so the count must stay first with the rectangles right behind
// it.
typedef struct TextClipBatch {
  ULONG count;
  RECTL rects[CLIP_BATCH];
} TextClipBatch;

// Calls `visit` with the rectangles of a complex clip, enumerated in this direction in batches of
// up to 50, until it answers false.
template <typename Visit>
static void each_clip_rect(CLIPOBJ *pco, ULONG direction, Visit visit) {
  TextClipBatch batch;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, direction, 0);
  BOOL more;
  do {
    // A batch can come back empty while more are pending, so only `more` ends the outer loop and
    // the count bounds the inner one.
    more = CLIPOBJ_bEnum(pco, sizeof(batch), (ULONG *)&batch);
    for (ULONG k = 0; k < std::min<ULONG>(batch.count, CLIP_BATCH); k++) {
      if (!visit(batch.rects[k])) {
        return;
      }
    }
  } while (more);
}

static RECTL intersect(const RECTL &a, const RECTL &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
static bool empty(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }

// Sends the bits as dwords to one fixed method, rounding the count up: 5 bytes become two dwords,
// the second holding one byte and three zero bytes.
void PumpGlyphBits(DisplayPdev *pdev, const uint8_t *bits, uint32_t bytes) {
  uint32_t dwords = (bytes + 3) / 4;
  auto dword = [&]() {
    uint32_t v = 0;
    memcpy(&v, bits, bytes < 4 ? bytes : 4);
    bits += 4;
    bytes = bytes < 4 ? 0 : bytes - 4;
    return v;
  };
  for (; dwords >= 4; dwords -= 4) {
    FifoWait(pdev, 16);
    for (int i = 0; i < 4; i++) {
      FifoMethod1(pdev, 2, 0x1000, dword());
    }
  }
  for (; dwords; dwords--) {
    FifoWait(pdev, 4);
    FifoMethod1(pdev, 2, 0x1000, dword());
  }
}

static uint32_t edge(const DisplayPdev *pdev, LONG x, LONG y) { return DrawPoint(pdev, x, y); }

// One glyph against one clip rectangle: whole glyphs draw under the widest glyph clip, written
// only when a clipped glyph narrowed it; cut glyphs are sent whole under the rectangle's clip.
static void glyph(DisplayPdev *pdev, const GLYPHBITS *gb, LONG x, LONG y, const RECTL &c, ULONG colour,
                  bool *clipSet) {
  LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
  // Glyph rows are padded to whole bytes, so the input width is rounded up to a multiple of 8
  // while the output width stays exact. A glyph 13 wide and 10 high gives 0x000A0010 and
  // 0x000A000D.
  uint32_t sizeIn = (uint32_t)h << 16 | ((uint32_t)(w + 7) & 0xFFF8), sizeOut = (uint32_t)h << 16 | (uint32_t)w;
  if (x >= c.left && y >= c.top && x + w <= c.right && y + h <= c.bottom) {
    if (*clipSet) {
      FifoWait(pdev, 12);
      FifoMethod1(pdev, 2, 0xFE8, 0);
      FifoMethod1(pdev, 2, 0xFEC, pdev->memoryLines << 16 | pdev->memoryPitchPixels);
      FifoMethod1(pdev, 2, 0xFF0, colour);
      *clipSet = false;
    }
    // Room for the three methods after the branch, at 4 bytes each. The colour is not sent again
    // here, because it still stands from the last clip write.
    FifoWait(pdev, 12);
  } else {
    // The cut only decides whether anything shows; the chip gets the edges of c itself, and the
    // glyph keeps its full size and position.
    RECTL cut = intersect({x, y, x + w, y + h}, c);
    if (empty(cut)) {
      return;
    }
    FifoWait(pdev, 8);
    FifoMethod1(pdev, 2, 0xFE8, edge(pdev, c.left, c.top));
    FifoMethod1(pdev, 2, 0xFEC, edge(pdev, c.right, c.bottom));
    *clipSet = true;
    FifoWait(pdev, 16);
    FifoMethod1(pdev, 2, 0xFF0, colour);
  }
  FifoMethod1(pdev, 2, 0xFF4, sizeIn);
  FifoMethod1(pdev, 2, 0xFF8, sizeOut);
  FifoMethod1(pdev, 2, 0xFFC, DrawPoint(pdev, x, y));
  // The byte count must match the input size sent above: 13 by 10 is 2 bytes a row, 20 bytes, 5
  // dwords.
  PumpGlyphBits(pdev, gb->aj, (uint32_t)((w + 7) / 8 * h));
}

// Every glyph of a batch against one clip rectangle.
static void glyph_batch(DisplayPdev *pdev, const STROBJ *pstro, const GLYPHPOS *pgp, ULONG count, const RECTL &c,
                        ULONG colour, bool *clipSet) {
  LONG x = 0, y = 0;
  for (ULONG i = 0; i < count; i++) {
    const GLYPHBITS *gb = pgp[i].pgdf->pgb;
    // With a fixed increment only the first glyph's position and origin are read and x steps from
    // there, for example 100, 108, 116 for an increment of 8; y stays. Without one, each glyph is
    // placed on its own.
    if (i == 0 || pstro->ulCharInc == 0) {
      x = pgp[i].ptl.x + gb->ptlOrigin.x;
      y = pgp[i].ptl.y + gb->ptlOrigin.y;
    } else {
      x += (LONG)pstro->ulCharInc;
    }
    glyph(pdev, gb, x, y, c, colour, clipSet);
  }
}

void RenderGlyphs(DisplayPdev *pdev, STROBJ *pstro, CLIPOBJ *pco, BRUSHOBJ *pboFore) {
  ULONG colour = pboFore->iSolidColor | pdev->opaqueMask;
  FifoWait(pdev, 4);
  FifoMethod1(pdev, 4, 0x300, 0xCC);
  // Starts as true so that the first glyph drawn, whole or cut, writes both clip and colour;
  // neither is known to be set before that.
  bool clipSet = true;
  BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
  bool more = true;
  // A non-null pgp means the whole string is at hand and makes a single batch; otherwise the
  // engine is asked for batches until it reports no more.
  bool all = pstro->pgp != nullptr;
  if (!all) {
    STROBJ_vEnumStart(pstro);
  }
  while (more) {
    ULONG count = 0;
    GLYPHPOS *pgp = nullptr;
    if (all) {
      count = pstro->cGlyphs;
      pgp = pstro->pgp;
      more = false;
    } else {
      more = STROBJ_bEnum(pstro, &count, &pgp) != FALSE;
    }
    if (count == 0) {
      continue;
    }
    if (complexity == DC_COMPLEX) {
      each_clip_rect(pco, CD_ANY, [&](const RECTL &c) {
        glyph_batch(pdev, pstro, pgp, count, c, colour, &clipSet);
        return true;
      });
    } else {
      // The trivial clip starts at 0, so a glyph at x = -3 fails the whole-glyph test and is drawn
      // under a clip.
      RECTL c = complexity == DC_RECT ? pco->rclBounds : RECTL{0, 0, TRIVIAL_CLIP_EDGE, TRIVIAL_CLIP_EDGE};
      glyph_batch(pdev, pstro, pgp, count, c, colour, &clipSet);
    }
  }
}

// Needs a clip object, and at least one rectangle when the clip is not DC_RECT. The rectangles
// must run from top to bottom, because the first top and the last bottom are taken as the extent
// of them all. With a DC_RECT clip the caller's array is overwritten.
void DrawOpaqueRects(DisplayPdev *pdev, ULONG count, RECTL *rects, ULONG colour, CLIPOBJ *pco) {
  POINTL origin = {0, 0};
  if (pco->iDComplexity == DC_RECT) {
    ULONG kept = 0;
    for (ULONG i = 0; i < count; i++) {
      RECTL r = intersect(rects[i], pco->rclBounds);
      if (!empty(r)) {
        // Compacting in place works because kept never passes i, so no unread rectangle is lost.
        rects[kept++] = r;
      }
    }
    if (kept) {
      pdev->functions.fillSolid(pdev, kept, rects, 0xF0F0, colour, &origin);
    }
    return;
  }
  each_clip_rect(pco, CD_RIGHTDOWN, [&](const RECTL &c) {
    // CD_RIGHTDOWN delivers the clip from top to bottom, so once one rectangle starts at or below
    // the last bottom, no later one can meet the fill.
    if (rects[count - 1].bottom <= c.top) {
      return false;
    }
    if (rects[0].top < c.bottom) {
      RECTL cut[4];
      ULONG n = 0;
      for (ULONG i = 0; i < count && i < 4; i++) {
        RECTL r = intersect(rects[i], c);
        if (!empty(r)) {
          cut[n++] = r;
        }
      }
      if (n) {
        pdev->functions.fillSolid(pdev, n, cut, 0xF0F0, colour, &origin);
      }
    }
    return true;
  });
}

BOOL TextOutHw(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *, CLIPOBJ *pco, RECTL *prclOpaque, BRUSHOBJ *pboFore,
               BRUSHOBJ *pboOpaque) {
  DisplayPdev *pdev = (DisplayPdev *)pso->dhpdev;
  BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
  if (prclOpaque) {
    FifoWait(pdev, 8);
    FifoMethod1(pdev, 4, 0x300, 0xCC);
    FifoMethod1(pdev, 2, 0x3FC, pboOpaque->iSolidColor | pdev->opaqueMask);
    // Clipping works on a copy, leaving the engine's rectangle as it was.
    RECTL r = *prclOpaque;
    if (complexity == DC_COMPLEX) {
      DrawOpaqueRects(pdev, 1, &r, pboOpaque->iSolidColor, pco);
    } else {
      if (complexity == DC_RECT) {
        r = intersect(r, pco->rclBounds);
      }
      if (!empty(r)) {
        // The text object's rectangles take x in the high half.
        FifoWait(pdev, 8);
        // The mask keeps a negative y from spilling its sign bits into x. Left 16 and top 32 with
        // zero offsets give 0x00100020.
        FifoMethod1(pdev, 2, 0x400, (uint32_t)(r.left + pdev->xOffset) << 16 | ((uint32_t)(r.top + pdev->yOffset) & 0xFFFF));
        FifoMethod1(pdev, 2, 0x404, (uint32_t)(r.right - r.left) << 16 | (uint32_t)(r.bottom - r.top));
      }
    }
  }
  // Glyphs must follow the background, or the fill would cover them.
  RenderGlyphs(pdev, pstro, pco, pboFore);
  return TRUE;
}

extern "C" BOOL APIENTRY DrvTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra,
                                    RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg,
                                    MIX mix) {
  DisplayPdev *pdev = SurfaceOwner(pso);
  if (!pdev) {
    return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  }
  DeviceSurface *d = DeviceSurfaceOf(pso);
  // The chip path draws no underline or strike-out rectangles: a call with them goes to the
  // engine whole, so that nothing of it is lost.
  if (InVideoMemory(pdev, pso) && !prclExtra) {
    bool taken = TakeHardware(pdev);
    // SetDestFor moves the destination to the start of this surface, so coordinates are already
    // relative to it and a leftover offset would shift the text.
    pdev->xOffset = pdev->yOffset = 0;
    SetDestFor(pdev, pso);
    BOOL drawn = pdev->functions.textOutHw(pso, pstro, pfo, pco, prclOpaque, pboFore, pboOpaque);
    GiveHardware(pdev, taken);
    return drawn;
  }
  SURFOBJ *target = d ? DescribeForEngine(pdev, pso, pdev->offscreen.srcWrapper) : pso;
  // The engine draws with the CPU, so the chip must first finish what it still has queued for
  // these pixels.
  pdev->functions.waitIdle(pdev);
  return EngTextOut(target, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

extern "C" VOID APIENTRY DrvDestroyFont(FONTOBJ *pfo) {
  if (pfo->pvConsumer) {
    pfo->pvConsumer = nullptr;
  }
}
