// The chip's aliased line writer: the software walk of a line as a straight line on the chip's
// 1/16 grid, and the segments (parallelograms or rectangles) a line goes out as. Beside it:
// line_depth_fit (the corner depths that store the walk's depth), line_walks (what the
// search's walks keep of the pixels they work out), line_one_quad (the one quad between a
// line's ends) and line_segment_search (the longest segments one after another);
// line_aliased.cpp writes the quads.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "frame/context.h"
#include "raster/line.h"

namespace hwline {

// The walk of a line as a straight line: pixel k of the walk has minor coordinate
// floor((m0 + k step) / 2^31) (the walk's 31-bit fraction carries exactly so), and its sample lies
// at 16 (index + 1 - bias) on the chip's 1/16 grid along each axis. U counts sixteenths of a pixel
// along the walk's direction from the first pixel's sample.
struct LinePath {
  int64_t m0, step;  // the minor position at the first pixel and its change per pixel, 2^31 a pixel
  int64_t x0;        // the first pixel's sample along the major axis, sixteenths less the bias
  int64_t biasMinor;
  GLint dir;       // +1 or -1 along the major axis
  GLint tieSign;   // x-major lines: dir (the sign of a rising low edge the chip's tie rule draws on)
  GLint length;
  // How many sixteenths before the first pixel's sample and past the last one's a corner may lie
  // (1 to 15) with the colours and fog it takes still inside the chip's range.
  int64_t reachBefore, reachPast;
};

const int64_t kOne = (int64_t)1 << 31;

inline LinePath PathOf(const GlContext *gc, const LineState &l) {
  LinePath p;
  const GLint big = l.yMajor ? l.xBig : l.yBig;
  p.step = (GLint)l.fractionStep;
  // A step of 2^31 wraps to the sign bit and moves a whole pixel in the big step's direction.
  if ((GLuint)l.fractionStep == 0x80000000u) p.step = big > 0 ? kOne : -kOne;
  p.m0 = (int64_t)(l.yMajor ? l.startX : l.startY) * kOne + l.fraction;
  p.dir = l.yMajor ? l.yLittle : l.xLittle;
  p.tieSign = l.yMajor ? 0 : p.dir;
  p.biasMinor = l.yMajor ? gc->limits.windowBiasX : gc->limits.windowBiasY;
  const GLint first = l.yMajor ? l.startY : l.startX, biasMajor = l.yMajor ? gc->limits.windowBiasY : gc->limits.windowBiasX;
  p.x0 = 16 * ((int64_t)first + 1 - biasMajor);
  p.length = l.length;
  p.reachBefore = p.reachPast = 15;
  return p;
}

// Pixel k's minor coordinate: the floor of its position over 2^31, an arithmetic shift.
inline int64_t MinorAt(const LinePath &p, GLint k) { return (p.m0 + (int64_t)k * p.step) >> 31; }

// The walk's own line at U, 2^31 units a sixteenth: its low edge, on which every pixel's sample
// lies at or above the line and less than a pixel above it.
inline int64_t IdealAt(const LinePath &p, int64_t u) { return 16 * p.m0 + u * p.step - 16 * p.biasMinor * kOne; }

// A parallelogram segment of the line: pixels first .. first + count - 1 of the walk, its ends at
// us and ue along the walk, its low edge at a there and b at ue (sixteenths across, less the bias),
// and the chip's depths at its ends where the depth test is on.
struct Segment {
  GLint first, count;
  int64_t us, ue, a, b;
  GLfloat z[2];
};

}  // namespace hwline
