// The row walk of the fixed rasterizer's fused depth-and-colour forms (the depth stage and a
// smooth untextured 16-bit final stage in one pass): both halves' edges stepped in locals, and
// each row's span handed to a span walker. The scalar walker lives here; the host's vector
// walker (fused_walk_vector.h) walks the same rows through this same template, so that both
// visit exactly the same pixels with the same values.
//
// Only templates over the span walker belong here: the vector file compiles this header for its
// instruction set, and an ordinary inline function compiled there could be the one the linker
// keeps for every caller.
#pragma once

#include <stdint.h>

#include <type_traits>

#include "raster/depth_compare.h"
#include "raster/pack16.h"
#include "raster/spanrec.h"

// One row's span: addresses and values of its first pixel, the dither words from that pixel on
// (the rows repeat every four words), and the pixel count (0 or less: nothing).
struct FusedRow {
  GLubyte *color, *depth;
  GLuint z;
  GLint red, green, blue;
  const GLint *dither;
  GLint n;
};

template <class Span>
[[gnu::always_inline]] inline void __glWalkFusedRows(const SpanRecord *r, Span &span) {
  const GLint *const ditherBase = r->ditherBase;
  GLint yTop = r->yTop, yMiddle = r->yMiddle, xLong = r->xLong, xShort = r->xShort;
  GLuint errLong = r->errLong, errShort = r->errShort, errShortStep = r->errShortStep;
  GLint xShortStep[2] = {r->xShortStep[0], r->xShortStep[1]};
  GLubyte *colorRow = r->colorRowAddr, *depthRow = r->depthRowAddr;
  GLuint zRow = r->zRow;
  GLint redRow = r->redRow, greenRow = r->greenRow, blueRow = r->blueRow;
  for (int half = 0; half < 2; half++) {
    for (GLint y = yTop; y < yMiddle; y++) {
      // A group of 32 starts four-aligned where the last one left off: one walk over the whole
      // span takes the same dither words as the chain's groups.
      span.row(FusedRow{colorRow, depthRow, zRow, redRow, greenRow, blueRow,
                        ditherBase + (y & 3) * DITHER_ROW_WORDS + (xLong & 3), xShort - xLong});
      errLong += r->errLongStep;
      const int k = (int)(errLong >> 31);
      errLong &= 0x7FFFFFFFu;
      xLong += r->xLongStep[k];
      colorRow = (GLubyte *)((uintptr_t)colorRow + (uintptr_t)(intptr_t)r->colorRowStep[k]);
      depthRow = (GLubyte *)((uintptr_t)depthRow + (uintptr_t)(intptr_t)r->depthRowStep[k]);
      zRow += (GLuint)r->zRowStep[k];
      redRow += r->redRowStep[k];
      greenRow += r->greenRowStep[k];
      blueRow += r->blueRowStep[k];
      errShort += errShortStep;
      const int k2 = (int)(errShort >> 31);
      errShort &= 0x7FFFFFFFu;
      xShort += xShortStep[k2];
    }
    if (half == 1 || yMiddle == r->yBottom) break;
    yTop = yMiddle;
    yMiddle = r->yBottom;
    xShort = r->xShortLower;
    errShort = r->errShortLower;
    xShortStep[0] = r->xShortLowerStep[0];
    xShortStep[1] = r->xShortLowerStep[1];
    errShortStep = r->errShortLowerStep;
  }
}

// Pixel by pixel: a pixel that passes the depth test takes its colour at once. The steps per
// pixel add up to the chain's steps per group.
template <bool G6, bool DITHER, bool WIDE, GLenum FUNC>
struct FusedScalarSpan {
  typedef typename std::conditional<WIDE, GLuint, GLushort>::type Word;
  GLint colorStep, depthStep;
  GLuint zDx;
  GLint redDx, greenDx, blueDx;

  explicit FusedScalarSpan(const SpanRecord *r)
      : colorStep(r->colorStep), depthStep(r->dir * (GLint)sizeof(Word)), zDx((GLuint)r->zDx),
        redDx(r->redDx), greenDx(r->greenDx), blueDx(r->blueDx) {}

  [[gnu::always_inline]] void row(FusedRow s) const {
    GLubyte *colorAddr = s.color, *depthAddr = s.depth;
    GLuint z = s.z;
    GLint red = s.red, green = s.green, blue = s.blue;
    for (GLint i = 0; i < s.n; i++) {
      const GLuint v = WIDE ? z : z >> 16;
      Word *stored = (Word *)depthAddr;
      if (__glDepthPasses<FUNC>(v, *stored)) {
        *stored = (Word)v;
        *(GLushort *)colorAddr = __glPackSmooth16<G6>(red, green, blue, DITHER ? s.dither[i & 3] : 0);
      }
      depthAddr += depthStep;
      colorAddr += colorStep;
      z += zDx;
      red += redDx;
      green += greenDx;
      blue += blueDx;
    }
  }
};
