// The reference rasterizer for block transfers, written from the DDI's published meaning and used
// as the engine's fallback: every target pixel inside the target rectangle and the clip is the
// ROP3 (result bit = rop bit P<<2 | S<<1 | D) of brush, source and destination; where a mask bit
// is 0 the ROP4's background byte applies instead of its foreground byte. The source is read
// whole first, so a copy within one surface comes out as if made through a separate buffer, and
// each source pixel passes through the translation object. A brush is solid, a pattern of an
// engine brush, or (for tests) the engine's 8x8 form in pvRbrush.
#include <algorithm>
#include <vector>

#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"

static ULONG bits_of(ULONG format) {
  static const ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};
  return format < 7 ? kBits[format] : 0;
}

static BYTE *scan(const SURFOBJ *so, LONG y) { return (BYTE *)so->pvScan0 + (intptr_t)y * so->lDelta; }

ULONG GdiGetPixel(const SURFOBJ *so, LONG x, LONG y) {
  BYTE *row = scan(so, y);
  switch (bits_of(so->iBitmapFormat)) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return row[2 * x] | row[2 * x + 1] << 8;
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | (ULONG)row[3 * x + 2] << 16;
    default: return row[4 * x] | row[4 * x + 1] << 8 | (ULONG)row[4 * x + 2] << 16 | (ULONG)row[4 * x + 3] << 24;
  }
}

void GdiPutPixel(SURFOBJ *so, LONG x, LONG y, ULONG v) {
  BYTE *row = scan(so, y);
  switch (bits_of(so->iBitmapFormat)) {
    case 1: row[x >> 3] = (BYTE)((row[x >> 3] & ~(0x80 >> (x & 7))) | (v & 1) << (7 - (x & 7))); break;
    case 4:
      row[x >> 1] = (x & 1) ? (BYTE)((row[x >> 1] & 0xF0) | (v & 0xF)) : (BYTE)((row[x >> 1] & 0x0F) | (v & 0xF) << 4);
      break;
    case 8: row[x] = (BYTE)v; break;
    case 16: row[2 * x] = (BYTE)v; row[2 * x + 1] = (BYTE)(v >> 8); break;
    case 24: row[3 * x] = (BYTE)v; row[3 * x + 1] = (BYTE)(v >> 8); row[3 * x + 2] = (BYTE)(v >> 16); break;
    default:
      for (int i = 0; i < 4; i++) {
        row[4 * x + i] = (BYTE)(v >> (8 * i));
      }
  }
}

// The ROP as a sum of its minterms: index P<<2 | S<<1 | D selects where all three agree.
ULONG GdiRop3(ULONG rop, ULONG p, ULONG s, ULONG d) {
  ULONG out = 0;
  for (ULONG index = 0; index < 8; index++) {
    if ((rop >> index) & 1) {
      out |= ((index & 4) ? p : ~p) & ((index & 2) ? s : ~s) & ((index & 1) ? d : ~d);
    }
  }
  return out;
}

static bool rop_uses_source(ULONG rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
static bool rop_uses_pattern(ULONG rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

RECTL GdiIntersect(const RECTL &a, const RECTL &b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The rectangles of the clip object, or the whole target.
static std::vector<RECTL> clip_rects(CLIPOBJ *pco, const RECTL &target) {
  std::vector<RECTL> out;
  if (!pco || pco->iDComplexity == DC_TRIVIAL) {
    out.push_back(target);
  } else if (pco->iDComplexity == DC_RECT) {
    out.push_back(GdiIntersect(target, pco->rclBounds));
  } else {
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    struct {
      ULONG c;
      RECTL arcl[8];
    } batch;
    BOOL more;
    do {
      more = CLIPOBJ_bEnum(pco, sizeof(batch), (ULONG *)&batch);
      for (ULONG i = 0; i < batch.c; i++) {
        out.push_back(GdiIntersect(target, batch.arcl[i]));
      }
    } while (more);
  }
  return out;
}

// The brush's pixel at a target position: the pattern's (0, 0) lies on the brush origin.
static ULONG brush_pixel(const GdiPatternBrush *brush, const POINTL &origin, LONG x, LONG y) {
  ULONG c = (ULONG)(x - origin.x) & 7, r = (ULONG)(y - origin.y) & 7;
  if (brush->mono) {
    return (brush->bits[r] >> (7 - c)) & 1 ? brush->colour1 : brush->colour0;
  }
  ULONG v = 0;
  for (ULONG i = 0; i < brush->bytesPerPixel; i++) {
    v |= (ULONG)brush->bits[(r * 8 + c) * brush->bytesPerPixel + i] << (8 * i);
  }
  return v;
}

// The pattern pixel of an engine brush: its pattern surface repeated from the brush origin, each
// pixel through the brush's translation.
static ULONG engine_brush_pixel(const SURFOBJ *pattern, XLATEOBJ *pxlo, const POINTL &origin, LONG x, LONG y) {
  LONG w = pattern->sizlBitmap.cx, h = pattern->sizlBitmap.cy;
  LONG c = ((x - origin.x) % w + w) % w, r = ((y - origin.y) % h + h) % h;
  return XLATEOBJ_iXlate(pxlo, GdiGetPixel(pattern, c, r));
}

static ULONG g_blitsUnderSemaphore = 0;

ENGAPI ULONG GdiEngineBlitsUnderSemaphore(void) { return g_blitsUnderSemaphore; }

ENGAPI BOOL APIENTRY EngBitBlt(SURFOBJ *psoTrg, SURFOBJ *psoSrc, SURFOBJ *psoMask, CLIPOBJ *pco, XLATEOBJ *pxlo,
                              RECTL *prclTrg, POINTL *pptlSrc, POINTL *pptlMask, BRUSHOBJ *pbo, POINTL *pptlBrush,
                              ROP4 rop4) {
  if (GdiSemaphoresHeld()) {
    g_blitsUnderSemaphore++;
  }
  ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  bool needSource = rop_uses_source(fore) || rop_uses_source(back);
  bool needPattern = rop_uses_pattern(fore) || rop_uses_pattern(back);
  if (!psoTrg || !prclTrg || (needSource && (!psoSrc || !pptlSrc)) || (fore != back && (!psoMask || !pptlMask))) {
    return FALSE;
  }
  SURFOBJ *pattern = nullptr;
  XLATEOBJ *patternXlate = nullptr;
  bool engineBrush = needPattern && pbo && pbo->iSolidColor == 0xFFFFFFFF && GdiBrushPattern(pbo, &pattern, &patternXlate);
  if (needPattern && !engineBrush && (!pbo || (pbo->iSolidColor == 0xFFFFFFFF && !pbo->pvRbrush))) {
    return FALSE;
  }
  const GdiPatternBrush *brush = needPattern && !engineBrush && pbo->iSolidColor == 0xFFFFFFFF
                                     ? (const GdiPatternBrush *)pbo->pvRbrush
                                     : nullptr;
  POINTL origin = pptlBrush ? *pptlBrush : POINTL{0, 0};
  RECTL target = *prclTrg;
  target = GdiIntersect(target, {0, 0, psoTrg->sizlBitmap.cx, psoTrg->sizlBitmap.cy});
  LONG targetWidth = target.right - target.left, targetHeight = target.bottom - target.top;
  if (targetWidth <= 0 || targetHeight <= 0) {
    return TRUE;
  }
  // The whole source of the target first, so that no clip rectangle reads what another wrote.
  std::vector<ULONG> source;
  if (needSource) {
    source.resize((size_t)targetWidth * targetHeight);
    for (LONG y = 0; y < targetHeight; y++) {
      for (LONG x = 0; x < targetWidth; x++) {
        source[(size_t)y * targetWidth + x] =
            XLATEOBJ_iXlate(pxlo, GdiGetPixel(psoSrc, pptlSrc->x + (target.left - prclTrg->left) + x,
                                            pptlSrc->y + (target.top - prclTrg->top) + y));
      }
    }
  }
  for (const RECTL &clipped : clip_rects(pco, target)) {
    RECTL r = GdiIntersect(clipped, target);
    for (LONG ty = r.top; ty < r.bottom; ty++) {
      for (LONG tx = r.left; tx < r.right; tx++) {
        ULONG rop = fore;
        if (fore != back && !GdiGetPixel(psoMask, pptlMask->x + (tx - prclTrg->left), pptlMask->y + (ty - prclTrg->top))) {
          rop = back;
        }
        ULONG s = needSource ? source[(size_t)(ty - target.top) * targetWidth + (tx - target.left)] : 0;
        ULONG p = !needPattern   ? 0
                  : engineBrush ? engine_brush_pixel(pattern, patternXlate, origin, tx, ty)
                  : brush       ? brush_pixel(brush, origin, tx, ty)
                                : pbo->iSolidColor;
        GdiPutPixel(psoTrg, tx, ty, GdiRop3(rop, p, s, GdiGetPixel(psoTrg, tx, ty)));
      }
    }
  }
  return TRUE;
}

ENGAPI BOOL APIENTRY EngCopyBits(SURFOBJ *psoDest, SURFOBJ *psoSrc, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *prclDest,
                                POINTL *pptlSrc) {
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

// A mix's foreground (low byte) and background two-operand operations as ROP3s of pattern and
// destination: R2_BLACK (1) to R2_WHITE (16).
ULONG GdiMixRop3(ULONG r2) {
  static const BYTE kRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  return kRop3[(r2 - 1) & 0x0F];
}

ENGAPI BOOL APIENTRY EngPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
  RECTL all = {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  RECTL target = pco && pco->iDComplexity != DC_TRIVIAL ? pco->rclBounds : all;
  ROP4 rop4 = GdiMixRop3((mix >> 8) & 0xFF) << 8 | GdiMixRop3(mix & 0xFF);
  return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &target, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}
