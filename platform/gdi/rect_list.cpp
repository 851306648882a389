// Rectangle lists behind the engine's clip and window objects.
#include "rect_list.h"

#include <algorithm>

// Condenses a rectangle list into a clip object's summary fields, and copies such a list out in
// buffer-sized pieces. The caller owns the position in *next, which carries over from one
// enumeration call to the next.
void GdiClipFromRects(CLIPOBJ *pco, const std::vector<RECTL> &rects) {
  size_t count = rects.size();
  pco->iDComplexity = count == 0 ? DC_TRIVIAL : count == 1 ? DC_RECT : DC_COMPLEX;
  pco->iFComplexity = pco->iDComplexity == DC_COMPLEX ? 2 : 1;   // FC_RECT4 / FC_RECT
  pco->iMode = CT_RECTANGLES;
  RECTL bounds = count ? rects[0] : RECTL{0, 0, 0, 0};
  for (size_t i = 1; i < count; i++) {
    bounds.left = std::min(bounds.left, rects[i].left);
    bounds.top = std::min(bounds.top, rects[i].top);
    bounds.right = std::max(bounds.right, rects[i].right);
    bounds.bottom = std::max(bounds.bottom, rects[i].bottom);
  }
  pco->rclBounds = bounds;
}

BOOL GdiEnumRects(const std::vector<RECTL> &rects, size_t *next, ULONG cj, ULONG *pul) {
  ENUMRECTS *out = (ENUMRECTS *)pul;
  if (cj < sizeof(ULONG)) {
    return FALSE;
  }
  // The count field takes 4 bytes and a RECTL 16, so cj = 40 gives (40 - 4) / 16 = 2 rectangles.
  ULONG room = (ULONG)((cj - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL));
  ULONG n = 0;
  while (n < room && *next < rects.size()) {
    out->arcl[n++] = rects[(*next)++];
  }
  out->c = n;
  return *next < rects.size();
}
