// Lines: solid cosmetic lines that are horizontal or vertical on whole pixels go to the chip as
// one-pixel-wide rectangles of the solid-rectangle object, each covering its start pixel and not
// its end pixel; every other line goes to the engine. No semaphore is taken: while an OpenGL
// client is attached all lines are the engine's.
#include <algorithm>

#include "ddi_table.h"
#include "fifo.h"

#define R2_COPYPEN 13

// The ROP of the rectangle's colour as the chip's source. R2_WHITE (16) masks to 0, so the
// operation number is taken one down within four bits: R2_BLACK 0x00 to R2_WHITE 0xFF.
static ULONG line_rop(MIX mix) { return (((mix & 0x0F) - 1) & 0x0F) * 0x11; }

static bool on_pixel(const POINTFIX &p) { return ((p.x | p.y) & 0xF) == 0; }

// The clip object holds all of video memory again.
static void line_clip_reset(DisplayPdev *pdev) {
  if (!pdev->clipDirty) {
    return;
  }
  FifoWait(pdev, 8);
  FifoMethod1(pdev, 6, 0x300, 0);
  FifoMethod1(pdev, 6, 0x304, pdev->memoryLines << 16 | pdev->memoryPitchPixels);
  pdev->clipDirty = 0;
}

static void pen(DisplayPdev *pdev, MIX mix, ULONG colour) {
  FifoWait(pdev, 8);
  FifoMethod1(pdev, 4, 0x300, line_rop(mix));
  FifoMethod1(pdev, 3, 0x304, colour | pdev->opaqueMask);
}

// The rectangle a segment covers: from its start pixel up to, not including, its end pixel. False
// for a diagonal.
static bool segment(LONG x0, LONG y0, LONG x1, LONG y1, RECTL *r, bool *vertical) {
  *vertical = x0 == x1;
  if (x0 == x1) {
    *r = y0 <= y1 ? RECTL{x0, y0, x0 + 1, y1} : RECTL{x0, y1 + 1, x0 + 1, y0 + 1};
    return true;
  }
  if (y0 == y1) {
    *r = x0 < x1 ? RECTL{x0, y0, x1, y0 + 1} : RECTL{x1 + 1, y0, x0 + 1, y0 + 1};
    return true;
  }
  return false;
}

// Cuts a segment's rectangle to the clip bounds along its length; false when it lies outside
// them across its width or wholly beyond either end (a segment that only touches an end
// becomes empty, and is still written).
static bool clip_segment(RECTL *r, const RECTL &b, bool vertical) {
  LONG *lo = vertical ? &r->top : &r->left, *hi = vertical ? &r->bottom : &r->right;
  LONG across = vertical ? r->left : r->top;
  LONG acrossLo = vertical ? b.left : b.top, acrossHi = vertical ? b.right : b.bottom;
  LONG alongLo = vertical ? b.top : b.left, alongHi = vertical ? b.bottom : b.right;
  if (across < acrossLo || across >= acrossHi || *hi - 1 < alongLo || *lo > alongHi) {
    return false;
  }
  *lo = std::max(*lo, alongLo);
  *hi = std::max(*lo, std::min(*hi, alongHi));
  return true;
}

static void draw_segment(DisplayPdev *pdev, const RECTL &r) {
  FifoWait(pdev, 8);
  FifoMethod1(pdev, 3, 0x400, DrawPoint(pdev, r.left, r.top));
  FifoMethod1(pdev, 3, 0x404, (uint32_t)(r.bottom - r.top) << 16 | ((uint32_t)(r.right - r.left) & 0xFFFF));
}

// A segment between two 28.4 points; false when the chip cannot draw it.
static bool stroke_segment(DisplayPdev *pdev, const POINTFIX &a, const POINTFIX &b, const RECTL *bounds) {
  RECTL r;
  bool vertical;
  if (!on_pixel(a) || !on_pixel(b) || !segment(a.x >> 4, a.y >> 4, b.x >> 4, b.y >> 4, &r, &vertical)) {
    return false;
  }
  if (!bounds || clip_segment(&r, *bounds, vertical)) {
    draw_segment(pdev, r);
  }
  return true;
}

// Calls `visit` with every segment of the path in order, those joining batches and closing
// figures included, until it answers false (false then). A batch that begins a subpath with fewer
// than two points, or holds none, ends the walk.
template <typename Visit>
static bool each_segment(PATHOBJ *ppo, Visit visit) {
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  POINTFIX first = {0, 0}, last = {0, 0};
  BOOL more;
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    bool begins = (pd.flags & PD_BEGINSUBPATH) != 0;
    if (pd.count == 0 || (begins && pd.count < 2)) {
      return true;
    }
    ULONG i = 0;
    if (begins) {
      first = last = pd.pptfx[0];
      i = 1;
    }
    for (; i < pd.count; i++) {
      if (!visit(last, pd.pptfx[i])) {
        return false;
      }
      last = pd.pptfx[i];
    }
    if ((pd.flags & PD_CLOSEFIGURE) && !visit(last, first)) {
      return false;
    }
  } while (more);
  return true;
}

// Whether the chip can draw every segment: checked first for ROPs that are not idempotent, so
// that such a stroke is never drawn in part by the chip and then again whole by the engine.
static bool path_is_square(PATHOBJ *ppo) {
  return each_segment(ppo, [](const POINTFIX &a, const POINTFIX &b) {
    RECTL r;
    bool vertical;
    return on_pixel(a) && on_pixel(b) && segment(a.x >> 4, a.y >> 4, b.x >> 4, b.y >> 4, &r, &vertical);
  });
}

BOOL StrokePathHw(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo, POINTL *pptlBrushOrg,
                  LINEATTRS *plineattrs, MIX mix) {
  DisplayPdev *pdev = (DisplayPdev *)pso->dhpdev;
  DeviceSurface *d = DeviceSurfaceOf(pso);
  SURFOBJ *target = pso;
  if (d) {
    target = d->kind == DFB_IN_DIB ? (SURFOBJ *)d->data : DescribeForEngine(pdev, pso, pdev->offscreen.srcWrapper);
  } else if (IsScreen(pdev, pso) && !pdev->clientAttach) {
    pdev->xOffset = pdev->yOffset = 0;
    BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    bool simple = !plineattrs->pstyle && !(plineattrs->fl & (LA_GEOMETRIC | LA_ALTERNATE)) && complexity != DC_COMPLEX;
    if (simple && ((mix & 0x0F) == R2_COPYPEN || path_is_square(ppo))) {
      pen(pdev, mix, pbo->iSolidColor);
      line_clip_reset(pdev);
      const RECTL *bounds = complexity == DC_RECT ? &pco->rclBounds : nullptr;
      if (each_segment(ppo, [&](const POINTFIX &a, const POINTFIX &b) { return stroke_segment(pdev, a, b, bounds); })) {
        return TRUE;
      }
    }
  }
  pdev->functions.waitIdle(pdev);
  return EngStrokePath(target, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL LineToHw(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL *prclBounds,
              MIX mix) {
  DisplayPdev *pdev = (DisplayPdev *)pso->dhpdev;
  DeviceSurface *d = DeviceSurfaceOf(pso);
  if (d && d->kind == DFB_IN_DIB) {
    pdev->functions.waitIdle(pdev);
    return EngLineTo((SURFOBJ *)d->data, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  }
  pdev->xOffset = pdev->yOffset = 0;
  BYTE complexity = pco ? pco->iDComplexity : DC_TRIVIAL;
  if (InVideoMemory(pdev, pso) && !pdev->clientAttach && complexity != DC_COMPLEX) {
    line_clip_reset(pdev);
    pen(pdev, mix, pbo->iSolidColor);
    RECTL r;
    bool vertical = true;
    // A line of no length fills its one pixel.
    bool drawable = x1 == x2 && y1 == y2 ? (r = {x1, y1, x1 + 1, y1 + 1}, true) : segment(x1, y1, x2, y2, &r, &vertical);
    if (drawable) {
      if (complexity != DC_RECT || clip_segment(&r, pco->rclBounds, vertical)) {
        draw_segment(pdev, r);
      }
      return TRUE;
    }
  }
  SURFOBJ *target = d ? DescribeForEngine(pdev, pso, pdev->offscreen.srcWrapper) : pso;
  pdev->functions.waitIdle(pdev);
  return EngLineTo(target, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

// The destination surface is set only when the chip may draw: with a client attached the FIFO is
// not the driver's to write.
static void line_target(DisplayPdev *pdev, SURFOBJ *pso) {
  if (!pdev->clientAttach && InVideoMemory(pdev, pso)) {
    SetDestFor(pdev, pso);
  }
}

extern "C" BOOL APIENTRY DrvStrokePath(SURFOBJ *pso, PATHOBJ *ppo, CLIPOBJ *pco, XFORMOBJ *pxo, BRUSHOBJ *pbo,
                                       POINTL *pptlBrushOrg, LINEATTRS *plineattrs, MIX mix) {
  DisplayPdev *pdev = SurfaceOwner(pso);
  if (!pdev) {
    return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  }
  line_target(pdev, pso);
  return pdev->functions.strokePathHw(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

extern "C" BOOL APIENTRY DrvLineTo(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                                   RECTL *prclBounds, MIX mix) {
  DisplayPdev *pdev = SurfaceOwner(pso);
  if (!pdev) {
    return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
  }
  line_target(pdev, pso);
  return pdev->functions.lineToHw(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}
