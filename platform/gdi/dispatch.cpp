// The engine's dispatch of drawing calls: a call goes to the driver's entry when the surface it
// draws on (or, for block transfers onto an engine bitmap, the surface it reads) is hooked for
// it, else to the engine's own routine.
#include "gdi/display_driver.h"
#include "gdi/engine_memory.h"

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

ENGAPI BOOL GdiBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclTrg,
                      POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush, ROP4 rop4) {
  BitBltProc entry = (BitBltProc)(void (*)(void))hooked_either(psoTrg, psoSrc, HOOK_BITBLT, INDEX_DrvBitBlt);
  return (entry ? entry : EngBitBlt)(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                                     rop4);
}

ENGAPI BOOL GdiCopyBits(SURFOBJ *psoDst, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDst, POINTL *pptlSrc) {
  CopyBitsProc entry = (CopyBitsProc)(void (*)(void))hooked_either(psoDst, psoSrc, HOOK_COPYBITS, INDEX_DrvCopyBits);
  return (entry ? entry : EngCopyBits)(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc);
}

ENGAPI BOOL GdiPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
  PaintProc entry = (PaintProc)(void (*)(void))hooked(pso, HOOK_PAINT, INDEX_DrvPaint);
  return (entry ? entry : EngPaint)(pso, pco, pbo, pptlBrushOrg, mix);
}

ENGAPI BOOL GdiTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *pfo, CLIPOBJ *pco, RECTL *prclExtra, RECTL *prclOpaque,
                       BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *pptlOrg, MIX mix) {
  TextOutProc entry = (TextOutProc)(void (*)(void))hooked(pso, HOOK_TEXTOUT, INDEX_DrvTextOut);
  return (entry ? entry : EngTextOut)(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

ENGAPI BOOL GdiStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                          POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
  StrokePathProc entry = (StrokePathProc)(void (*)(void))hooked(pso, HOOK_STROKEPATH, INDEX_DrvStrokePath);
  return (entry ? entry : EngStrokePath)(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

ENGAPI BOOL GdiLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *prclBounds,
                      MIX mix) {
  LineToProc entry = (LineToProc)(void (*)(void))hooked(pso, HOOK_LINETO, INDEX_DrvLineTo);
  return (entry ? entry : EngLineTo)(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}
