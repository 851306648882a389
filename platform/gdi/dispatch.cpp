// The engine's dispatch of drawing calls: a call goes to the driver's entry when the surface it
// draws on (or, for block transfers onto an engine bitmap, the surface it reads) is hooked for
// it, else to the engine's own routine. Every call is first cut to the surface it draws on (and
// to the one it reads), as the engine does, so that no entry is handed a clip reaching outside.
#include <algorithm>
#include <vector>

#include "gdi/display_driver.h"
#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"

typedef BOOL(APIENTRY *BitBltProc)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                                   BRUSHOBJ *, POINTL *, ROP4);
typedef BOOL(APIENTRY *CopyBitsProc)(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *);
typedef BOOL(APIENTRY *PaintProc)(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX);
typedef BOOL(APIENTRY *StrokePathProc)(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *,
                                       MIX);
typedef BOOL(APIENTRY *LineToProc)(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, LONG, LONG, LONG, LONG, RECTL *, MIX);
typedef BOOL(APIENTRY *TextOutProc)(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                                    POINTL *, MIX);

// The driver entry hooked for this call on a surface, or null.
static PFN hooked(const SURFOBJ *so, FLONG hook, ULONG index) {
  if (!so || !(GdiHooksOf(so) & hook)) {
    return nullptr;
  }
  GdiDisplayDriver *driver = GdiDriverOfHdev(so->hdev);
  return driver ? driver->entries[index] : nullptr;
}

static PFN hooked_either(const SURFOBJ *target, const SURFOBJ *source, FLONG hook, ULONG index) {
  PFN entry = hooked(target, hook, index);
  return entry ? entry : hooked(source, hook, index);
}

static bool empty(const RECTL &r) { return r.right <= r.left || r.bottom <= r.top; }

static bool inside(const RECTL &r, const RECTL &limit) {
  return r.left >= limit.left && r.top >= limit.top && r.right <= limit.right && r.bottom <= limit.bottom;
}

static RECTL bounds_of(const SURFOBJ *so) { return {0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}; }

// The clip a call is made with: the caller's when it keeps the call inside `limit`, else a clip
// object of the engine's holding the caller's rectangles (without a clip: the drawn area) cut to
// the drawn area and the limit. `none` when nothing of the call is left to draw.
struct BoundedClip {
  CLIPOBJ *pco;
  CLIPOBJ *made;
  bool none;

  BoundedClip(CLIPOBJ *caller, const RECTL &area, const RECTL &limit) : pco(caller), made(nullptr), none(false) {
    bool trivial = !caller || caller->iDComplexity == DC_TRIVIAL;
    if (inside(trivial ? area : caller->rclBounds, limit)) {
      return;
    }
    std::vector<RECTL> rects;
    if (trivial) {
      rects.push_back(area);
    } else if (caller->iDComplexity == DC_RECT) {
      rects.push_back(caller->rclBounds);
    } else {
      rects = GdiClipRectangles(caller);
    }
    std::vector<RECTL> kept;
    for (const RECTL &r : rects) {
      RECTL cut = GdiIntersect(GdiIntersect(r, area), limit);
      if (!empty(cut)) {
        kept.push_back(cut);
      }
    }
    none = kept.empty();
    if (!none) {
      made = EngCreateClip();
      GdiSetClipRects(made, kept.data(), (ULONG)kept.size());
      pco = made;
    }
  }
  ~BoundedClip() {
    if (made) {
      EngDeleteClip(made);
    }
  }
};

// The part of a block transfer's target whose source lies on the source surface.
static RECTL source_limit(const SURFOBJ *target, const SURFOBJ *source, const RECTL *prclTrg, const POINTL *pptlSrc) {
  RECTL limit = bounds_of(target);
  if (source && pptlSrc) {
    RECTL from = bounds_of(source);
    LONG dx = prclTrg->left - pptlSrc->x, dy = prclTrg->top - pptlSrc->y;
    limit = GdiIntersect(limit, {from.left + dx, from.top + dy, from.right + dx, from.bottom + dy});
  }
  return limit;
}

// The pixels a line between two points may touch, and a string with its opaque and extra rectangles.
static RECTL line_area(LONG x1, LONG y1, LONG x2, LONG y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

static RECTL text_area(const STROBJ *pstro, const RECTL *prclExtra, const RECTL *prclOpaque) {
  RECTL area = pstro->rclBkGround;
  auto add = [&area](const RECTL &r) {
    area = {std::min(area.left, r.left), std::min(area.top, r.top), std::max(area.right, r.right),
            std::max(area.bottom, r.bottom)};
  };
  if (prclOpaque) {
    add(*prclOpaque);
  }
  for (const RECTL *r = prclExtra; r && (r->left || r->top || r->right || r->bottom); r++) {
    add(*r);
  }
  return area;
}

// A call of one of these is made with the bounded clip, or not at all when nothing of it is left.
ENGAPI BOOL GdiBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
                      POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4) {
  GdiDeviceHold hold;
  BitBltProc entry = (BitBltProc)(void (*)(void))hooked_either(psoTrg, psoSrc, HOOK_BITBLT, INDEX_DrvBitBlt);
  if (!entry) {
    entry = EngBitBlt;
  }
  if (!psoTrg || !prclTrg) {
    return entry(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  }
  BoundedClip clip(pco, *prclTrg, source_limit(psoTrg, psoSrc, prclTrg, pptlSrc));
  return clip.none || entry(psoTrg, psoSrc, psoMask, clip.pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

ENGAPI BOOL GdiCopyBits(SURFOBJ *psoDst, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDst, POINTL *pptlSrc) {
  GdiDeviceHold hold;
  CopyBitsProc entry = (CopyBitsProc)(void (*)(void))hooked_either(psoDst, psoSrc, HOOK_COPYBITS, INDEX_DrvCopyBits);
  if (!entry) {
    entry = EngCopyBits;
  }
  if (!psoDst || !prclDst) {
    return entry(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
  }
  BoundedClip clip(pco, *prclDst, source_limit(psoDst, psoSrc, prclDst, pptlSrc));
  return clip.none || entry(psoDst, psoSrc, clip.pco, pxlo, prclDst, pptlSrc);
}

ENGAPI BOOL GdiPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
  GdiDeviceHold hold;
  PaintProc entry = (PaintProc)(void (*)(void))hooked(pso, HOOK_PAINT, INDEX_DrvPaint);
  if (!entry) {
    entry = EngPaint;
  }
  if (!pso) {
    return entry(pso, pco, pbo, pptlBrushOrg, mix);
  }
  // Painted is the clip's area: the whole surface under no clip.
  RECTL area = pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds : bounds_of(pso);
  BoundedClip clip(pco, area, bounds_of(pso));
  return clip.none || entry(pso, clip.pco, pbo, pptlBrushOrg, mix);
}

ENGAPI BOOL GdiTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                       BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix) {
  GdiDeviceHold hold;
  TextOutProc entry = (TextOutProc)(void (*)(void))hooked(pso, HOOK_TEXTOUT, INDEX_DrvTextOut);
  if (!entry) {
    entry = EngTextOut;
  }
  if (!pso || !pstro) {
    return entry(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  }
  BoundedClip clip(pco, text_area(pstro, prclExtra, prclOpaque), bounds_of(pso));
  return clip.none || entry(pso, pstro, pfo, clip.pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

ENGAPI BOOL GdiStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                          POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
  GdiDeviceHold hold;
  StrokePathProc entry = (StrokePathProc)(void (*)(void))hooked(pso, HOOK_STROKEPATH, INDEX_DrvStrokePath);
  if (!entry) {
    entry = EngStrokePath;
  }
  if (!pso || !ppo) {
    return entry(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  }
  BoundedClip clip(pco, GdiPathBounds(ppo), bounds_of(pso));
  return clip.none || entry(pso, ppo, clip.pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

ENGAPI BOOL GdiLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *prclBounds,
                      MIX mix) {
  GdiDeviceHold hold;
  LineToProc entry = (LineToProc)(void (*)(void))hooked(pso, HOOK_LINETO, INDEX_DrvLineTo);
  if (!entry) {
    entry = EngLineTo;
  }
  if (!pso) {
    return entry(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  }
  BoundedClip clip(pco, line_area(x1, y1, x2, y2), bounds_of(pso));
  return clip.none || entry(pso, clip.pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}
