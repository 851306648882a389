// The drawing entries and the per-chip drawing procedures. Until the 2D engine code lands, every
// drawing entry reports that it drew nothing, so the engine never takes a surface as drawn.
#include "ddi_table.h"

extern "C" {
// A null handle tells GDI that the driver does not manage this bitmap, so the engine creates and
// draws it itself.
HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV, SIZEL, ULONG) { return nullptr; }
// There is nothing to release, because DrvCreateDeviceBitmap never hands out a DHSURF.
VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF) {}
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG) { return FALSE; }
// Zero is DCR_SOLID: GDI takes the nearest solid colour and expects no dither pattern, so the
// pattern buffer can stay unwritten.
ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG *) { return 0; }
BOOL APIENTRY DrvStrokePath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX) {
  return FALSE;
}
BOOL APIENTRY DrvPaint(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX) { return FALSE; }
BOOL APIENTRY DrvBitBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                        BRUSHOBJ *, POINTL *, ROP4) {
  return FALSE;
}
BOOL APIENTRY DrvCopyBits(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *) { return FALSE; }
BOOL APIENTRY DrvStretchBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *, POINTL *,
                            RECTL *, RECTL *, POINTL *, ULONG) {
  return FALSE;
}
BOOL APIENTRY DrvTextOut(SURFOBJ *, STROBJ *, FONTOBJ *, CLIPOBJ *, RECTL *, RECTL *, BRUSHOBJ *, BRUSHOBJ *,
                         POINTL *, MIX) {
  return FALSE;
}
BOOL APIENTRY DrvLineTo(SURFOBJ *, CLIPOBJ *, BRUSHOBJ *, LONG, LONG, LONG, LONG, RECTL *, MIX) { return FALSE; }
// DrvTextOut attaches no data to a font, so no per-font data has to be freed here.
VOID APIENTRY DrvDestroyFont(FONTOBJ *) {}
}

// These procedures return void and take only the PDEV, so a caller gets no sign that nothing was
// drawn, unlike the FALSE of the entries above.
void BltMonoToScreen(DisplayPdev *) {}
void BltTranslatedToScreen(DisplayPdev *) {}
void BltNativeToScreen(DisplayPdev *) {}
void CopyNativeToScreen(DisplayPdev *) {}
void TextOutHw(DisplayPdev *) {}
void BltSourcePatternToScreen(DisplayPdev *) {}
void StrokePathHw(DisplayPdev *) {}
void LineToHw(DisplayPdev *) {}
