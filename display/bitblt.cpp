// DrvBitBlt and DrvCopyBits: which calls the chip takes through the 2D primitives, how the clip
// object is applied, and when a call goes back to the engine (device bitmaps described to it
// through the wrapper surfaces). A device bitmap evicted to a DIB comes back into video memory
// after repeated use as a source.
#include <algorithm>

#include "ddi_table.h"

#define CLIP_BATCH 50

typedef struct ClipBatch {
  ULONG count;
  RECTL rects[CLIP_BATCH];
} ClipBatch;
#if defined(KORA_I386)
static_assert(sizeof(ClipBatch) == 804, "a count and 50 rectangles");
#endif

static bool rop_uses_pattern(ULONG rop3) { return ((rop3 >> 4) & 0x0F) != (rop3 & 0x0F); }
static bool trivial_xlate(const XLATEOBJ *pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }

// A device bitmap evicted to a DIB returns to video memory at its seventh use in a row as a
// source with no video memory freed in between; a failed move waits for memory to be freed and
// six more uses. Returns the surface to draw from.
static SURFOBJ *recache_source(DisplayPdev *pdev, SURFOBJ *so) {
  DeviceSurface *d = DeviceSurfaceOf(so);
  if (d->stamp == pdev->offscreen.heapStamp) {
    if (--d->countdown == 0 && MoveDibToOffscreen(pdev, d)) {
      return so;
    }
  } else {
    d->stamp = pdev->offscreen.heapStamp;
    d->countdown = 6;
  }
  return (SURFOBJ *)d->data;
}

static bool rect_empty(const RECTL &r) { return r.left >= r.right || r.top >= r.bottom; }

static RECTL rect_intersect(const RECTL &a, const RECTL &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Intersects a batch in place with the target and keeps the non-empty rectangles.
static ULONG rect_list_intersect(RECTL *rects, ULONG count, const RECTL &target) {
  ULONG kept = 0;
  for (ULONG i = 0; i < count; i++) {
    RECTL r = rect_intersect(rects[i], target);
    if (!rect_empty(r)) {
      rects[kept++] = r;
    }
  }
  return kept;
}

// Calls `draw` with the target rectangle cut by the clip: once for trivial and rectangle clips
// (not at all when the rectangle misses), once per batch of up to 50 for complex ones.
template <typename Draw>
static void for_each_clip(CLIPOBJ *pco, const RECTL &target, ULONG direction, Draw draw) {
  BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
  if (complexity == DC_TRIVIAL) {
    draw(1, &target);
  } else if (complexity == DC_RECT) {
    RECTL r = rect_intersect(target, pco->rclBounds);
    if (!rect_empty(r)) {
      draw(1, &r);
    }
  } else {
    ClipBatch batch;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, direction, 0);
    BOOL more;
    do {
      more = CLIPOBJ_bEnum(pco, sizeof(batch), (ULONG *)&batch);
      ULONG n = rect_list_intersect(batch.rects, std::min<ULONG>(batch.count, CLIP_BATCH), target);
      if (n) {
        draw(n, batch.rects);
      }
    } while (more);
  }
}

// Overlapping copies run away from the source: upward when it lies above, leftward when left.
static ULONG copy_direction(const DisplayPdev *pdev, const POINTL &source, const RECTL &target) {
  bool left = source.x < target.left + pdev->xOffset;
  if (source.y < target.top + pdev->yOffset) {
    return left ? CD_LEFTUP : CD_RIGHTUP;
  }
  return left ? CD_LEFTDOWN : CD_RIGHTDOWN;
}

// The primitive a call with a source in host memory goes to; null: the engine's.
static DisplayBltHostProc host_primitive(DisplayPdev *pdev, const SURFOBJ *source, XLATEOBJ *pxlo, bool pattern) {
  if (source->iBitmapFormat == BMF_1BPP) {
    return pdev->functions.bltMonoToScreen;
  }
  if (!pattern && source->iBitmapFormat == pdev->bitmapFormat && trivial_xlate(pxlo)) {
    return pdev->functions.bltNativeToScreen;
  }
  if (!pattern && source->iBitmapFormat == BMF_4BPP && pdev->bitmapFormat == BMF_8BPP) {
    return pdev->functions.bltTranslatedToScreen;
  }
  return nullptr;
}

// What the chip draws of a call whose target is in video memory; false: the engine's.
static bool chip_blt(DisplayPdev *pdev, SURFOBJ *target, SURFOBJ *source, CLIPOBJ *pco, XLATEOBJ *pxlo,
                     const RECTL &rect, const POINTL &point, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4) {
  ULONG rop3 = rop4 & 0xFF;
  if (((rop4 >> 8) & 0xFF) != rop3) {
    return false;
  }
  POINTL origin = pptlBrush ? *pptlBrush : POINTL{0, 0};
  bool pattern = rop_uses_pattern(rop3);
  if (pattern && !pbo) {
    return false;
  }
  if (!source) {
    SetDestFor(pdev, target);
    if (pattern && pbo->iSolidColor == 0xFFFFFFFF) {
      const DisplayBrush *brush = (const DisplayBrush *)(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
      if (!brush) {
        return false;
      }
      for_each_clip(pco, rect, CD_ANY,
                    [&](ULONG n, const RECTL *r) { pdev->functions.fillPattern(pdev, n, r, rop4, brush, &origin); });
    } else {
      ULONG colour = pattern ? pbo->iSolidColor : 0;
      for_each_clip(pco, rect, CD_ANY,
                    [&](ULONG n, const RECTL *r) { pdev->functions.fillSolid(pdev, n, r, rop4, colour, &origin); });
    }
    return true;
  }
  if (InVideoMemory(pdev, source)) {
    if (pattern || !trivial_xlate(pxlo)) {
      return false;
    }
    SetDestFor(pdev, target);
    SetSourceFor(pdev, source);
    for_each_clip(pco, rect, copy_direction(pdev, point, rect), [&](ULONG n, const RECTL *r) {
      pdev->functions.bltScreenToScreen(pdev, n, r, rop4, &point, &rect);
    });
    return true;
  }
  if (pattern && pbo->iSolidColor == 0xFFFFFFFF) {
    return false;
  }
  if (pattern && source->iBitmapFormat == pdev->bitmapFormat && trivial_xlate(pxlo)) {
    SetDestFor(pdev, target);
    ULONG colour = pbo->iSolidColor;
    for_each_clip(pco, rect, CD_ANY, [&](ULONG n, const RECTL *r) {
      for (ULONG i = 0; i < n; i++) {
        POINTL at = {point.x + (r[i].left - rect.left), point.y + (r[i].top - rect.top)};
        pdev->functions.bltSourcePatternToScreen(pdev, source, &at, &r[i], rop3, &colour);
      }
    });
    return true;
  }
  DisplayBltHostProc blt = host_primitive(pdev, source, pxlo, pattern);
  if (!blt) {
    return false;
  }
  SetDestFor(pdev, target);
  ULONG patternColour = pattern ? pbo->iSolidColor : 0;
  for_each_clip(pco, rect, CD_ANY, [&](ULONG n, const RECTL *r) {
    blt(pdev, n, r, rop4, source, &point, &rect, pxlo, patternColour);
  });
  return true;
}

extern "C" BOOL APIENTRY DrvBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                                   RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                                   ROP4 rop4) {
  DisplayPdev *pdev = SurfaceOwner(psoTrg);
  if (!pdev) {
    pdev = SurfaceOwner(psoSrc);
  }
  if (!pdev) {
    // Neither surface is the device's: nothing of it to wait for or describe.
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  POINTL point = pptlSrc ? *pptlSrc : POINTL{0, 0};
  POINTL *pointArg = pptlSrc ? &point : nullptr;
  bool taken = false;
  if (InVideoMemory(pdev, psoTrg) || (psoSrc && InVideoMemory(pdev, psoSrc))) {
    taken = TakeHardware(pdev);
    SURFOBJ *target = psoTrg;
    DeviceSurface *td = DeviceSurfaceOf(psoTrg);
    if (td && td->kind == DFB_IN_DIB) {
      target = (SURFOBJ *)td->data;
    }
    pdev->xOffset = pdev->yOffset = 0;
    SURFOBJ *source = psoSrc;
    DeviceSurface *sd = DeviceSurfaceOf(psoSrc);
    if (sd && sd->kind == DFB_IN_DIB) {
      source = trivial_xlate(pxlo) ? recache_source(pdev, psoSrc) : (SURFOBJ *)sd->data;
    }
    if (InVideoMemory(pdev, target) &&
        chip_blt(pdev, target, source, pco, pxlo, *prclTrg, point, pbo, pptlBrush, rop4)) {
      GiveHardware(pdev, taken);
      return TRUE;
    }
  }
  SURFOBJ *target = DescribeForEngine(pdev, psoTrg, pdev->offscreen.dstWrapper);
  SURFOBJ *source = DescribeForEngine(pdev, psoSrc, pdev->offscreen.srcWrapper);
  pdev->functions.waitIdle(pdev);
  GiveHardware(pdev, taken);
  return EngBitBlt(target, source, psoMask, pco, pxlo, prclTrg, pointArg, pptlMask, pbo, pptlBrush, rop4);
}

extern "C" BOOL APIENTRY DrvCopyBits(SURFOBJ *psoDst, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDst,
                                     POINTL *pptlSrc) {
  DisplayPdev *pdev = SurfaceOwner(psoDst);
  if (!pdev) {
    pdev = SurfaceOwner(psoSrc);
  }
  if (!pdev) {
    return EngCopyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
  }
  bool taken = TakeHardware(pdev);
  if ((pco && pco->iDComplexity != DC_TRIVIAL) || !trivial_xlate(pxlo)) {
    GiveHardware(pdev, taken);
    return DrvBitBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
  }
  if (InVideoMemory(pdev, psoDst) || InVideoMemory(pdev, psoSrc)) {
    SURFOBJ *target = psoDst;
    DeviceSurface *td = DeviceSurfaceOf(psoDst);
    if (td && td->kind == DFB_IN_DIB) {
      target = (SURFOBJ *)td->data;
    }
    SURFOBJ *source = psoSrc;
    if (DeviceSurfaceOf(psoSrc) && DeviceSurfaceOf(psoSrc)->kind == DFB_IN_DIB) {
      source = recache_source(pdev, psoSrc);
    }
    pdev->xOffset = pdev->yOffset = 0;
    POINTL point = *pptlSrc;
    bool targetInVideo = InVideoMemory(pdev, target);
    if (targetInVideo && InVideoMemory(pdev, source)) {
      SetSourceFor(pdev, source);
      SetDestFor(pdev, target);
      pdev->functions.bltScreenToScreen(pdev, 1, prclDst, 0xCCCC, &point, prclDst);
      GiveHardware(pdev, taken);
      return TRUE;
    }
    if (targetInVideo && source->lDelta >= 0 && source->iBitmapFormat == pdev->bitmapFormat) {
      SetDestFor(pdev, target);
      pdev->functions.copyNativeToScreen(pdev, source, &point, prclDst);
      GiveHardware(pdev, taken);
      return TRUE;
    }
    if (targetInVideo || InVideoMemory(pdev, source)) {
      GiveHardware(pdev, taken);
      return DrvBitBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
    }
  }
  SURFOBJ *target = DescribeForEngine(pdev, psoDst, pdev->offscreen.dstWrapper);
  SURFOBJ *source = DescribeForEngine(pdev, psoSrc, pdev->offscreen.srcWrapper);
  GiveHardware(pdev, taken);
  return EngCopyBits(target, source, pco, pxlo, prclDst, pptlSrc);
}
