// Brushes, dither and paint: 8x8 patterns realised into the driver's brush form, dither patterns
// of the 8-bit palette's reserved colours (or of black and white), and DrvPaint as a block
// transfer with the ROP of its mix.
#include <string.h>

#include "ddi_table.h"

// Turns GDI patterns, colours and paint requests into forms the blitter can use. A pattern is kept
// in memory obtained through the brush object, either as pixels or as eight mask bytes with two
// colours, and a paint becomes one DrvBitBlt call without a source. A dithered colour takes two
// steps: ComputeDitherRuns divides 64 cells among at most four vertices, and FillDitherPattern
// lays those runs out along kDitherOrder. Monochrome dithers bypass both and set dots through
// kDotRow and kDotMask. Translated patterns share one device-wide wrapper surface, which is aimed
// at the new brush before each copy.
#define HATCH_NOT_REALISABLE 0x80000000u

// ROP3 by two-operand operation, R2_BLACK (1) to R2_WHITE (16); entry 0 is R2_WHITE masked.
static const uint8_t kMixRop3[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                     0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

extern "C" BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ *pbo, SURFOBJ *psoTarget, SURFOBJ *psoPattern, SURFOBJ *,
                                         XLATEOBJ *pxlo, ULONG iHatch) {
  DisplayPdev *pdev = (DisplayPdev *)psoTarget->dhpdev;
  if ((iHatch & HATCH_NOT_REALISABLE) || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8) {
    return FALSE;
  }
  uint32_t bpp = pdev->bytesPerPixel;
  // Room for 64 pixels at the screen's depth plus 32 bytes: 4 bytes per pixel asks for 288.
  DisplayBrush *brush = (DisplayBrush *)BRUSHOBJ_pvAllocRbrush(pbo, 32 + 64 * bpp);
  if (!brush) {
    return FALSE;
  }
  brush->flags = 0;
  const uint8_t *row = (const uint8_t *)psoPattern->pvScan0;
  if (psoPattern->iBitmapFormat == pdev->bitmapFormat && (!pxlo || (pxlo->flXlate & XO_TRIVIAL))) {
    // Rows are copied singly because the pattern's lDelta may differ from 8 * bpp, and is negative
    // for a bottom-up bitmap.
    for (int y = 0; y < 8; y++, row += psoPattern->lDelta) {
      memcpy(&brush->pattern[y * 8 * bpp], row, 8 * bpp);
    }
    return TRUE;
  }
  if (psoPattern->iBitmapFormat == BMF_1BPP) {
    for (int y = 0; y < 8; y++, row += psoPattern->lDelta) {
      // Eight 1 bpp pixels fill just the first byte of a scan line; the rest is padding.
      brush->pattern[y] = row[0];
    }
    brush->flags |= DISPLAY_BRUSH_MONO;
    brush->colour1 = XLATEOBJ_iXlate(pxlo, 1);
    brush->colour0 = XLATEOBJ_iXlate(pxlo, 0);
    return TRUE;
  }
  if (psoPattern->iBitmapFormat == BMF_4BPP && pdev->bitmapFormat == BMF_8BPP) {
    return FALSE;
  }
  // Anything else is translated by the engine into the brush, through the brush wrapper.
  SURFOBJ *wrapper = pdev->offscreen.brushWrapper;
  // The wrapper still points at the brush realised before, so address and pitch must both be set
  // ahead of EngCopyBits.
  wrapper->pvScan0 = brush->pattern;
  wrapper->lDelta = (LONG)(8 * bpp);
  RECTL all = {0, 0, 8, 8};
  POINTL origin = {0, 0};
  return EngCopyBits(wrapper, psoPattern, nullptr, pxlo, &all, &origin);
}

// The low byte of mix picks the foreground ROP and the next byte the background one. R2_COPYPEN in
// both, 0x0D0D, gives 0xF0F0, a plain pattern copy.
extern "C" BOOL APIENTRY DrvPaint(SURFOBJ *pso, CLIPOBJ *pco, BRUSHOBJ *pbo, POINTL *pptlBrushOrg, MIX mix) {
  // Both halves are masked alike, so R2_WHITE (16) in the background takes entry 0 as well.
  ROP4 rop4 = (ROP4)kMixRop3[(mix >> 8) & 0x0F] << 8 | kMixRop3[mix & 0x0F];
  // The clip bounds serve as the destination rectangle, so pco must not be null.
  return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &pco->rclBounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}

// The driver does not hook stretching; the entry only has to exist.
extern "C" BOOL APIENTRY DrvStretchBlt(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, COLORADJUSTMENT *,
                                       POINTL *, RECTL *, RECTL *, POINTL *, ULONG) {
  return TRUE;
}

// ---- Dither ----

// Palette index of each of the 16 dither vertices: black, the six half-intensity colours,
// half grey, light grey, the six full-intensity colours, white.
static const uint8_t kVertexIndex[16] = {0, 1, 2, 3, 4, 5, 6, 248, 7, 249, 250, 251, 252, 253, 254, 255};

// Vertices by ordering code, columns k0, k1, k3, k7, k9, k11, k15.
enum { K0, K1, K3, K7, K9, K11, K15 };
static const uint8_t kVertexOrder[8][7] = {
    {0, 1, 3, 7, 9, 11, 15}, {0, 2, 3, 7, 10, 11, 15}, {0, 1, 5, 7, 9, 13, 15}, {0, 4, 5, 7, 12, 13, 15},
    {0, 4, 6, 7, 12, 14, 15}, {0, 2, 6, 7, 10, 14, 15}, {0, 4, 5, 7, 12, 13, 15}, {0, 1, 5, 7, 9, 13, 15},
};

// Position p of a dither lands in cell kDitherOrder[p]. The first four, 0, 36, 4 and 32, lie four
// rows or columns apart, so even a short run is spread over the pattern.
static const uint8_t kDitherOrder[64] = {
    0,  36, 4,  32, 18, 54, 22, 50, 2,  38, 6,  34, 16, 52, 20, 48, 9,  45, 13, 41, 27, 63,
    31, 59, 11, 47, 15, 43, 25, 61, 29, 57, 1,  37, 5,  33, 19, 55, 23, 51, 3,  39, 7,  35,
    17, 53, 21, 49, 8,  44, 12, 40, 26, 62, 30, 58, 10, 46, 14, 42, 24, 60, 28, 56};

// Read with the same index as kDotMask: one gives the row of a dot, the other its bit.
static const uint8_t kDotRow[64] = {0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4, 2, 6, 2, 6, 1, 5, 1, 5, 3, 7,
                                    3, 7, 1, 5, 1, 5, 3, 7, 3, 7, 0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4,
                                    2, 6, 2, 6, 1, 5, 1, 5, 3, 7, 3, 7, 1, 5, 1, 5, 3, 7, 3, 7};

static const uint8_t kDotMask[64] = {
    0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80,
    0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40,
    0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40,
    0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80};

// Sorts the channels into max, middle and min, with code recording which channel is which, and
// writes runs whose counts add up to 64. The caller supplies room for four; the return value
// points past the last one written. Red 64 alone gives m = 16, hence 32 cells of vertex 0 and 32
// of vertex 1.
DitherRun *ComputeDitherRuns(ULONG rgb, DitherRun *runs) {
  int r = (int)(rgb & 0xFF), g = (int)((rgb >> 8) & 0xFF), b = (int)((rgb >> 16) & 0xFF);
  int code = 0, max = r, min = b, middle;
  if (b > r) {
    max = b;
    min = r;
    code = 4;
  }
  if (min > g) {
    code += 2;
    middle = min;
    min = g;
  } else {
    middle = g;
  }
  if (middle > max) {
    code += 1;
    int t = middle;
    middle = max;
    max = t;
  }
  // Scales 0..255 to 0..64, so that 255 reaches the full 64.
  int m = (max + 1) >> 2, d = (middle + 1) >> 2, n = (min + 1) >> 2;
  const uint8_t *t = kVertexOrder[code];
  int counts[4];
  int columns[4];
  if (middle + max <= 256 && max <= 128) {
    int c[4] = {2 * (32 - m), 2 * (m - d), 2 * (d - n), 2 * n}, k[4] = {K0, K1, K3, K7};
    memcpy(counts, c, sizeof c), memcpy(columns, k, sizeof k);
  } else if (middle + max <= 256) {
    int c[4] = {2 * (64 - d - m), 2 * (d - n), 2 * n, 2 * m - 64}, k[4] = {K1, K3, K7, K9};
    memcpy(counts, c, sizeof c), memcpy(columns, k, sizeof k);
  } else if (max + min <= 256) {
    int c[4] = {128 - 2 * m - 2 * n, 2 * n, m - d, m + d - 64}, k[4] = {K3, K7, K9, K11};
    memcpy(counts, c, sizeof c), memcpy(columns, k, sizeof k);
  } else {
    int c[4] = {2 * (64 - m), m - d, d - n, m + n - 64}, k[4] = {K7, K9, K11, K15};
    memcpy(counts, c, sizeof c), memcpy(columns, k, sizeof k);
  }
  for (int i = 0; i < 4; i++) {
    // Empty runs are dropped, because FillDitherPattern chooses its method by the number of runs.
    if (counts[i] > 0) {
      runs->count = (ULONG)counts[i];
      runs->vertex = t[columns[i]];
      runs++;
    }
  }
  return runs;
}

void FillDitherPattern(uint8_t *pattern, const DitherRun *runs, const DitherRun *end, ULONG count) {
  (void)end;
  if (count == 1) {
    memset(pattern, kVertexIndex[runs[0].vertex], 64);
    return;
  }
  if (count == 2) {
    bool fewerFirst = runs[0].count < runs[1].count;
    memset(pattern, kVertexIndex[runs[fewerFirst ? 1 : 0].vertex], 64);
    // Each run keeps its own stretch of positions: the first from 0, the second up to 64. Only the
    // smaller one is painted over the fill; with 32 and 32 that is the second, at 32..63.
    ULONG from = fewerFirst ? 0 : runs[0].count, to = fewerFirst ? runs[0].count : 64;
    uint8_t index = kVertexIndex[runs[fewerFirst ? 0 : 1].vertex];
    for (ULONG p = from; p < to; p++) {
      pattern[kDitherOrder[p]] = index;
    }
    return;
  }
  // The dominant run fills the pattern; ties go to the first of this order.
  static const ULONG kThree[3] = {1, 2, 0}, kFour[4] = {2, 3, 1, 0};
  const ULONG *order = count == 3 ? kThree : kFour;
  ULONG dominant = order[0];
  for (ULONG i = 1; i < count; i++) {
    if (runs[order[i]].count > runs[dominant].count) {
      dominant = order[i];
    }
  }
  memset(pattern, kVertexIndex[runs[dominant].vertex], 64);
  ULONG cursor = 0;
  for (ULONG i = 0; i < count; i++) {
    if (i != dominant) {
      for (ULONG p = cursor; p < cursor + runs[i].count && p < 64; p++) {
        pattern[kDitherOrder[p]] = kVertexIndex[runs[i].vertex];
      }
    }
    // The cursor also moves past the dominant run, so with counts 10, 40 and 14 the last run takes
    // positions 50..63.
    cursor += runs[i].count;
  }
}

extern "C" ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG *pul) {
  if (iMode == DM_MONOCHROME) {
    // Dots are or-ed in below, so the rows must start at zero.
    memset(pul, 0, 8 * sizeof(ULONG));
    // The weights add up to 256, so white stays 255 after the shift.
    ULONG grey = ((rgb & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 151 + ((rgb >> 16) & 0xFF) * 28) >> 8;
    // Grey 128 sets 32 dots, 255 sets all 64, and anything below 3 sets none.
    for (int k = (int)((grey + 1) >> 2) - 1; k >= 0; k--) {
      pul[kDotRow[k]] |= kDotMask[k];
    }
    return DCR_DRIVER;
  }
  DitherRun runs[4];
  DitherRun *end = ComputeDitherRuns(rgb, runs);
  FillDitherPattern((uint8_t *)pul, runs, end, (ULONG)(end - runs));
  return DCR_DRIVER;
}
