// The drawing entries and per-chip procedures of lines. Until they land, each of these
// entries reports that it drew nothing, so the engine never takes a surface as drawn.
#include "ddi_table.h"

extern "C" {
BOOL APIENTRY DrvStrokePath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX) {
  return FALSE;
}
BOOL APIENTRY DrvLineTo(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, LONG, LONG, LONG, LONG, RECTL *, MIX) { return FALSE; }
}

void KickClientDma(DisplayPdev *) {}
void StrokePathHw(DisplayPdev *) {}
void LineToHw(DisplayPdev *) {}
