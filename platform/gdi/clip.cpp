// The engine's clip objects: a rectangle list behind the published record, enumerated in the
// order it was given (CD_ANY) or sorted for one of the four directions, in batches no larger than
// the caller's buffer or a batch size a test sets.
#include <algorithm>
#include <string.h>
#include <vector>

#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"
#include "rect_list.h"

struct GdiClip {
  CLIPOBJ co;   // first, so the record and the object share an address
  std::vector<RECTL> rects;
  std::vector<RECTL> order;   // the rectangles in the current enumeration's order
  size_t next;
  ULONG batch;                // most rectangles one CLIPOBJ_bEnum hands out; 0: no limit
  ULONG direction;            // of the last enumeration started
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
  clip->order = clip->rects;
  clip->next = 0;
  GdiClipFromRects(pco, clip->rects);
}

ENGAPI void GdiSetClipBatch(CLIPOBJ *pco, ULONG batch) { clip_of(pco)->batch = batch; }
ENGAPI ULONG GdiClipDirection(CLIPOBJ *pco) { return clip_of(pco)->direction; }

// Rows from the top (DOWN) or the bottom (UP), each row from the left (RIGHT) or the right (LEFT).
ENGAPI ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ *pco, BOOL, ULONG, ULONG iDirection, ULONG) {
  GdiClip *clip = clip_of(pco);
  clip->next = 0;
  clip->direction = iDirection;
  clip->order = clip->rects;
  if (iDirection != CD_ANY) {
    bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
    bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
    std::stable_sort(clip->order.begin(), clip->order.end(), [&](const RECTL &a, const RECTL &b) {
      if (a.top != b.top) return up ? a.top > b.top : a.top < b.top;
      return left ? a.left > b.left : a.left < b.left;
    });
  }
  return (ULONG)clip->order.size();
}

// Fills as many rectangles as the caller's buffer holds; TRUE while more remain.
ENGAPI BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ *pco, ULONG cj, ULONG *pul) {
  GdiClip *clip = clip_of(pco);
  ENUMRECTS *out = (ENUMRECTS *)pul;
  if (cj < sizeof(ULONG)) {
    return FALSE;
  }
  ULONG room = (ULONG)((cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL));
  if (clip->batch && room > clip->batch) {
    room = clip->batch;
  }
  ULONG n = 0;
  while (n < room && clip->next < clip->order.size()) {
    out->arcl[n++] = clip->order[clip->next++];
  }
  out->c = n;
  return clip->next < clip->order.size();
}

std::vector<RECTL> GdiClipRectangles(CLIPOBJ *pco) {
  return pco && pco->iDComplexity == DC_COMPLEX ? clip_of(pco)->rects : std::vector<RECTL>();
}

bool GdiClipContains(CLIPOBJ *pco, const std::vector<RECTL> &rects, LONG x, LONG y) {
  auto inside = [x, y](const RECTL &r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return true;
  if (pco->iDComplexity == DC_RECT) return inside(pco->rclBounds);
  for (const RECTL &r : rects) {
    if (inside(r)) return true;
  }
  return false;
}
