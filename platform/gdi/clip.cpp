// The engine's clip objects: a rectangle list behind the published record, enumerated in the
// order it was given.
#include <algorithm>
#include <string.h>
#include <vector>

#include "gdi/gdi_system.h"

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
  pco->iDComplexity = count == 0 ? DC_TRIVIAL : count == 1 ? DC_RECT : DC_COMPLEX;
  pco->iFComplexity = pco->iDComplexity == DC_COMPLEX ? 2 : 1;   // FC_RECT4 / FC_RECT
  pco->iMode = CT_RECTANGLES;
  RECTL bounds = count ? rects[0] : RECTL{0, 0, 0, 0};
  for (ULONG i = 1; i < count; i++) {
    bounds.left = std::min(bounds.left, rects[i].left);
    bounds.top = std::min(bounds.top, rects[i].top);
    bounds.right = std::max(bounds.right, rects[i].right);
    bounds.bottom = std::max(bounds.bottom, rects[i].bottom);
  }
  pco->rclBounds = bounds;
}

ENGAPI ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL, ULONG, ULONG, ULONG) {
  GdiClip *clip = clip_of(pco);
  clip->next = 0;
  return (ULONG)clip->rects.size();
}

// Fills as many rectangles as the caller's buffer holds; TRUE while more remain.
ENGAPI BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul) {
  GdiClip *clip = clip_of(pco);
  ENUMRECTS *out = (ENUMRECTS *)pul;
  if (cj < sizeof(ULONG)) {
    return FALSE;
  }
  ULONG room = (ULONG)((cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL));
  ULONG n = 0;
  while (n < room && clip->next < clip->rects.size()) {
    out->arcl[n++] = clip->rects[clip->next++];
  }
  out->c = n;
  return clip->next < clip->rects.size();
}
