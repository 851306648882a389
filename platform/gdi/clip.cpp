// The engine's clip objects: a rectangle list behind the published record, enumerated in the
// order it was given.
#include <algorithm>
#include <string.h>
#include <vector>

#include "gdi/gdi_system.h"
#include "rect_list.h"

struct GdiClip {
  CLIPOBJ co;   // first, so the record and the object share an address
  std::vector<RECTL> rects;
  size_t next;
};

static GdiClip *clip_of(CLIPOBJ *pco) { return (GdiClip *)pco; }

ENGAPI CLIPOBJ *APIENTRY EngCreateClip(VOID) {
  GdiClip *clip = new GdiClip();
  clip->co.iDComplexity = DC_TRIVIAL;
  return &clip->co;
}

ENGAPI VOID APIENTRY EngDeleteClip(CLIPOBJ *pco) { delete clip_of(pco); }

ENGAPI void GdiSetClipRects(CLIPOBJ *pco, const RECTL *rects, ULONG count) {
  GdiClip *clip = clip_of(pco);
  clip->rects.assign(rects, rects + count);
  clip->next = 0;
  GdiClipFromRects(pco, clip->rects);
}

ENGAPI ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL, ULONG, ULONG, ULONG) {
  GdiClip *clip = clip_of(pco);
  clip->next = 0;
  return (ULONG)clip->rects.size();
}

// Fills as many rectangles as the caller's buffer holds; TRUE while more remain.
ENGAPI BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul) {
  GdiClip *clip = clip_of(pco);
  return GdiEnumRects(clip->rects, &clip->next, cj, pul);
}
