// Paths as the engine hands them to drivers: subpaths of 28.4 points enumerated in batches of a
// size a test chooses, with their PD_ flags; and the reference EngStrokePath and EngLineTo, which
// draw solid cosmetic lines (styles and widths are not drawn) with each segment's end pixel left
// out, the mix applied to the pen colour and the destination.
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <vector>

#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"

struct GdiSubpath {
  std::vector<POINTFIX> points;
  bool closed;
};

struct GdiPath {
  PATHOBJ po;   // first, so the record and the object share an address
  std::vector<GdiSubpath> subpaths;
  ULONG batch;
  size_t subpath, point;
};

static std::set<GdiPath *> g_paths;

static GdiPath *path_of(PATHOBJ *ppo) {
  GdiPath *p = (GdiPath *)ppo;
  return g_paths.count(p) ? p : nullptr;
}

ENGAPI PATHOBJ *GdiCreatePath(ULONG batch) {
  GdiPath *p = new GdiPath();
  p->batch = batch ? batch : 0xFFFFFFFF;
  g_paths.insert(p);
  return &p->po;
}

ENGAPI void GdiAddSubpath(PATHOBJ *ppo, const POINTFIX *points, ULONG count, BOOL closed) {
  GdiPath *p = path_of(ppo);
  if (p) {
    p->subpaths.push_back({std::vector<POINTFIX>(points, points + count), closed != FALSE});
    p->po.cCurves += count;
  }
}

ENGAPI void GdiDeletePath(PATHOBJ *ppo) {
  GdiPath *p = path_of(ppo);
  if (p) {
    g_paths.erase(p);
    delete p;
  }
}

ENGAPI VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ *ppo) {
  if (GdiPath *p = path_of(ppo)) {
    p->subpath = p->point = 0;
  }
}

ENGAPI BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ *ppo, PATHDATA *ppd) {
  GdiPath *p = path_of(ppo);
  *ppd = {0, 0, nullptr};
  if (!p || p->subpath >= p->subpaths.size()) {
    return FALSE;
  }
  GdiSubpath &s = p->subpaths[p->subpath];
  size_t left = s.points.size() - p->point, count = left < p->batch ? left : p->batch;
  ppd->flags = p->point == 0 ? PD_BEGINSUBPATH : 0;
  ppd->count = (ULONG)count;
  ppd->pptfx = s.points.data() + p->point;
  p->point += count;
  if (p->point >= s.points.size()) {
    ppd->flags |= PD_ENDSUBPATH | (s.closed ? PD_CLOSEFIGURE : 0);
    p->subpath++;
    p->point = 0;
  }
  return p->subpath < p->subpaths.size();
}

static LONG whole(LONG fix) { return (fix + 8) >> 4; }

RECTL GdiPathBounds(PATHOBJ *ppo) {
  GdiPath *p = path_of(ppo);
  RECTL bounds = {0, 0, 0, 0};
  bool first = true;
  for (const GdiSubpath &s : p ? p->subpaths : std::vector<GdiSubpath>()) {
    for (const POINTFIX &f : s.points) {
      LONG x = whole(f.x), y = whole(f.y);
      bounds = first ? RECTL{x, y, x + 1, y + 1}
                     : RECTL{std::min(bounds.left, x), std::min(bounds.top, y), std::max(bounds.right, x + 1),
                             std::max(bounds.bottom, y + 1)};
      first = false;
    }
  }
  return bounds;
}

// ---- The reference ----

// A line from (x0, y0) towards (x1, y1), the end pixel left out: the pixels nearest the line along
// its major axis.
static void draw_line(SURFOBJ *pso, CLIPOBJ *pco, const std::vector<RECTL> &clip, ULONG colour, ULONG rop, LONG x0,
                      LONG y0, LONG x1, LONG y1) {
  LONG dx = x1 - x0, dy = y1 - y0, steps = labs(dx) > labs(dy) ? labs(dx) : labs(dy);
  for (LONG i = 0; i < steps; i++) {
    LONG x = x0 + (LONG)((2 * dx * i + (dx >= 0 ? steps : -steps)) / (2 * steps));
    LONG y = y0 + (LONG)((2 * dy * i + (dy >= 0 ? steps : -steps)) / (2 * steps));
    if (labs(dx) >= labs(dy)) x = x0 + (dx > 0 ? i : -i);
    else y = y0 + (dy > 0 ? i : -i);
    if (x < 0 || y < 0 || x >= pso->sizlBitmap.cx || y >= pso->sizlBitmap.cy || !GdiClipContains(pco, clip, x, y)) {
      continue;
    }
    GdiPutPixel(pso, x, y, GdiRop3(rop, colour, 0, GdiGetPixel(pso, x, y)));
  }
}

ENGAPI BOOL APIENTRY EngStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *, BRUSHOBJ *pbo, POINTL *,
                                  LINEATTRS *, MIX mix) {
  if (!pso || !ppo || !pbo) {
    return FALSE;
  }
  std::vector<RECTL> clip = GdiClipRectangles(pco);
  ULONG rop = GdiMixRop3(mix & 0xFF);
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more;
  POINTFIX first = {0, 0}, last = {0, 0};
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    for (ULONG i = 0; i < pd.count; i++) {
      POINTFIX p = pd.pptfx[i];
      if (i == 0 && (pd.flags & PD_BEGINSUBPATH)) {
        first = p;
      } else {
        draw_line(pso, pco, clip, pbo->iSolidColor, rop, whole(last.x), whole(last.y), whole(p.x), whole(p.y));
      }
      last = p;
    }
    if (pd.flags & PD_CLOSEFIGURE) {
      draw_line(pso, pco, clip, pbo->iSolidColor, rop, whole(last.x), whole(last.y), whole(first.x), whole(first.y));
    }
  } while (more);
  return TRUE;
}

ENGAPI BOOL APIENTRY EngLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *,
                              MIX mix) {
  if (!pso || !pbo) {
    return FALSE;
  }
  draw_line(pso, pco, GdiClipRectangles(pco), pbo->iSolidColor, GdiMixRop3(mix & 0xFF), x1, y1, x2, y2);
  return TRUE;
}
