// Line rasterization: the per-segment walk record that the line set-up writes and every line
// procedure reads, the render-line procedures, the line span runners, the per-pixel line
// procedures and the fast line stores.
//
// A segment is a run of `length` pixels from (startX, startY): after each pixel `fraction` gains
// `fractionStep`; a sum with bit 31 set is a carry, which clears the bit and moves by the big
// step, otherwise the pixel moves by the little step.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

struct LineState {
  GLint stippleBit;    // pattern bit (0..15) that the next fragment uses
  GLint stippleCount;  // fragments already drawn with that bit, 0 .. repeat - 1
  GLint yMajor;
  GLint length;      // pixels along the major axis; 0 draws nothing
  GLfloat offset;    // from the first vertex to the first pixel's centre, along the major axis
  GLfloat majorDelta;
  GLint startX, startY;  // biased window pixel indices
  GLint xLittle, xBig, yLittle, yBig;
  GLint fraction;      // minor-axis position in the pixel, 31-bit fixed point
  GLint fractionStep;  // per major step, trunc(slope * 2^31)
  GLfloat fogStart;
  GLint widthPasses;
  GlVertex *firstVertex, *secondVertex;

  // Antialiased lines.
  GLfloat euclidLength;
  GLfloat dirX, dirY;    // unit vector along the segment
  GLfloat perpX, perpY;  // unit normal
  GLfloat alongLittle, alongBig;
  GLfloat perpLittle, perpBig;
  GLfloat along;  // distances of the current pass's first pixel
  GLfloat perp;
  GLfloat stippleOffset;  // stipple position at the segment start, less 0.5
  GLfloat stippleScale;   // 1 / repeat

  long long zFirst;  // the first fragment's depth as the walk has it, before it is held to the range
  long long zStep;   // its step a pixel, unwrapped: the span's 32-bit z step is its low bits
};

// The texture's line rho procedure as the texture picker installs it in textureProcs.lineRho.
typedef GLfloat (*GlLineRhoProc)(GlContext *gc, GLfloat s, GLfloat t, GLfloat q);

// Set-up and render-line procedures.
void __glInitLineData(GlContext *gc, GlVertex *a, GlVertex *b);
void __glRenderAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glInitAALineData(GlContext *gc, GlVertex *a, GlVertex *b);
void __glRenderAntiAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b);

// Runners.
GLboolean __glProcessLineSpan(GlContext *gc);
GLboolean __glProcessLineSpanFast(GlContext *gc);
GLboolean __glProcessWideLineSpan(GlContext *gc);
GLboolean __glProcessWideLineStippledSpan(GlContext *gc);
GLboolean __glStoreLineSpanTwoBuffers(GlContext *gc);
GLboolean __glStoreLineStippledSpanTwoBuffers(GlContext *gc);

// Per-pixel line procedures.
GLboolean __glClipLineSpan(GlContext *gc);
GLboolean __glClipLineStippledSpan(GlContext *gc);
GLboolean __glLineStippleSpan(GlContext *gc);
GLboolean __glStencilTestLineSpan(GlContext *gc);
GLboolean __glStencilTestLineStippledSpan(GlContext *gc);
GLboolean __glDepthTestLineSpan(GlContext *gc);
GLboolean __glDepthTestLineStippledSpan(GlContext *gc);
GLboolean __glDepthTestStencilLineSpan(GlContext *gc);
GLboolean __glDepthTestStencilLineStippledSpan(GlContext *gc);
GLboolean __glStencilPassLineSpan(GlContext *gc);
GLboolean __glStencilPassLineStippledSpan(GlContext *gc);
GLboolean __glStoreLineSpan(GlContext *gc);
GLboolean __glStoreLineStippledSpan(GlContext *gc);
GLboolean __glAntiAliasLineSpan(GlContext *gc);
GLboolean __glAntiAliasLineStippledSpan(GlContext *gc);

// Fast stores into 8-bit index and 16-bit RGB buffers.
GLboolean __glStoreLineCI8Flat(GlContext *gc);
GLboolean __glStoreLineCI8(GlContext *gc);
GLboolean __glStoreLineCI8DitherFlat(GlContext *gc);
GLboolean __glStoreLineCI8Dither(GlContext *gc);
GLboolean __glStoreLine16Flat(GlContext *gc);
GLboolean __glStoreLine16(GlContext *gc);
GLboolean __glStoreLine16Dither(GlContext *gc);
GLboolean __glStoreLineCI8FlatStippled(GlContext *gc);
GLboolean __glStoreLineCI8Stippled(GlContext *gc);
GLboolean __glStoreLineCI8DitherFlatStippled(GlContext *gc);
GLboolean __glStoreLineCI8DitherStippled(GlContext *gc);
GLboolean __glStoreLine16FlatStippled(GlContext *gc);
GLboolean __glStoreLine16Stippled(GlContext *gc);
GLboolean __glStoreLine16DitherStippled(GlContext *gc);

// Colour-index coverage: trunc(index) with its low four bits replaced by the coverage in 1/15.
GLfloat __glCoverageToBits(GLfloat index, GLfloat coverage);
