// The chip's aliased line writer: the depth fit. The software walk's stored depth at each pixel,
// and the corner depths of a segment (the floats the chip interpolates between its ends) under
// which the chip's rounded interpolation stores that depth at every pixel of the segment.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "frame/context.h"

namespace hwline {

// The context's __glDepthFactor with what it was taken from (the depth buffer's scale and the
// window's depth range, as bits): a line takes it from here, without the division and the
// unsigned conversion, while neither changes.
struct DepthFactorMemo {
  GLuint scale, rangeBits;
  GLfloat factor;
};

// The depth the software walk stores at each pixel of a line. The walk adds a whole step of
// fragment units a pixel and keeps the stored value's bits of the sum (its first and last
// fragments held to the range); the chip interpolates its corners' depths and rounds 65536 z to the
// nearest value.
struct LineDepth {
  bool on;
  long long first, lowest, highest;
  long long step;  // unwrapped: a steep short line's passes 2^31
  GLint shift;
  GLint length;
  GLdouble perStored, perUnit;  // fragment units a stored value, and stored values a fragment unit
  long long mask, edge;  // a sum's bits below its stored value; 1/32 of a stored value
  // Fragment units, at least 2^-8 of a stored value and the chip's rounding: how near its edge
  // a sum may lie and still keep its stored value under corners within 2^-8 of the ideal ones.
  long long nearFloats;
  // Whether the hold to the depth range moves the first and the last pixel's stored value off its
  // sum's: where it does not, those pixels bound the corners as any other does.
  bool firstHeld, lastHeld;
};

// The stored value software gives pixel k.
inline GLuint StoredAt(const LineDepth &d, GLint k) {
  long long z = d.first + (long long)d.step * k;
  if (k == 0 || k == d.length - 1) z = std::min(d.highest, std::max(d.lowest, z));
  return (GLuint)(unsigned long long)z >> d.shift;
}

LineDepth DepthOf(GlContext *gc, GlVertex *v0, GlVertex *v1, DepthFactorMemo *memo);

// The software walk's first fragment depth and step a pixel (unwrapped) from the ends' window
// depths z0 and z1 and the context's depth factor: __glLineDepthWalk's, of the ends scaled as
// __glLineDepthScaled scales them (line_depth_walk.cpp).
void DepthWalkOfEnds(const GlContext *gc, GLfloat depthFactor, GLfloat z0, GLfloat z1, long long *first,
                     long long *step);

// The walk's sum u sixteenths along from the first pixel's sample, in stored values: the chip's
// 65536 z + 0.5 where its corners lie on the walk's own line.
inline GLdouble SumAt(const LineDepth &d, int64_t u) {
  // u, sixteenths along a line, lies within 32 bits: converted from a 32-bit word.
  return ((GLdouble)d.first + (GLdouble)d.step * (GLdouble)(int32_t)u / 16) * d.perUnit;
}

// The chip's depths at a segment's corners. The chip's value at a pixel of the segment,
// 65536 z + 0.5 interpolated between the corners, differs from the walk's sum (in stored values) by
// an error e that runs linearly from e_a at the start corner to e_b at the end one, where the
// floats sent lie off the walk's own line. A pixel whose sum lies 1/32 of a stored value or more
// inside its stored value keeps it under any corners with |e| below 1/32, so only the pixels nearer
// an edge, and the line's held first and last ones where the hold moves their value, bound the
// corners: each keeps e within [lo, hi] there, and neighbours with equal bounds (a line of constant
// depth) are kept as one run. The start corner is one of seven floats about the ideal depth there;
// for each, the bounds taken so far leave a range of slopes of e, narrowed at each bound in a few
// operations, and the segment may go on while one of the seven keeps a range. At an end the range
// carried there gives an interval of e_b, and the end corner is a float within it, checked at every
// kept pixel as the chip computes it. Most bounds leave the ideal start's e itself inside them:
// while every bound taken does, that start keeps at least the slope 0 and the segment may go on
// whatever the others keep, so the ranges are left unnarrowed (the bounds only kept) until a bound
// leaves it outside, and an end first tries the ideal corners, checked exactly at the kept pixels;
// only where those fail are the ranges narrowed by all the bounds kept.
const int kBounds = 256, kStarts = 7, kIdeal = kStarts / 2;
const GLdouble kNearEdge = 1.0 / 32, kMargin = 1e-7, kUnbounded = 1e30;
struct DepthBound {
  GLint k0, k1;  // pixels k0 .. k1
  GLuint stored;  // pixel k0's stored value
  GLdouble lo, hi;
};
struct SegmentDepth {
  int64_t us;
  int count;  // bounds kept
  DepthBound b[kBounds];
  GLfloat za[kStarts];
  GLdouble ea[kStarts];
  GLdouble low[kStarts], high[kStarts];  // the slopes of e (a sixteenth) the bounds leave each start
  int taken;                             // the ranges hold bounds 0 .. taken - 1,
  GLint takenTo;                         // the last up to this pixel
  bool lazy;  // every bound kept leaves the ideal start's e inside it; the ranges not narrowed by them
  bool started;  // all seven starts and their ranges set up (while lazy, only the ideal one may be)
  GLdouble sum;  // the walk's sum at the start corner, in stored values
};

// Whether pixel k is an end whose stored value the hold to the depth range moves.
inline bool HeldEnd(const LineDepth &d, GLint k) {
  return (k == 0 && d.firstHeld) || (k == d.length - 1 && d.lastHeld);
}

// Whether pixel k, whose sum is `sum` fragment units, bounds the corners: where its sum lies within
// 1/32 of a stored value's edge, or at a held end where the hold moves its stored value. Any other
// pixel keeps its stored value under every pair of corners the search sends.
inline bool MayBound(const LineDepth &d, GLint k, long long sum) {
  const long long within = sum & d.mask;
  return within < d.edge || within > d.mask - d.edge || HeldEnd(d, k);
}

// The e that keep pixel k's stored value, whose sum is `sum` fragment units.
inline void PixelBound(const LineDepth &d, GLint k, long long sum, DepthBound *out) {
  const GLuint s = StoredAt(d, k);
  const GLdouble w = (GLdouble)sum * d.perUnit;
  out->k0 = out->k1 = k;
  out->stored = s;
  out->lo = s == 0 ? -kUnbounded : (GLdouble)s - w + kMargin;
  out->hi = s >= 65535 ? kUnbounded : (GLdouble)s + 1.0 - w - kMargin;
}

// A segment's depth from its start corner at us: the ideal float there, and where that lies too far
// off the walk's line to keep a range (which the others then seldom do), the other six at once.
void DepthStart(const LineDepth &d, int64_t us, SegmentDepth *pd);

// Pixel k of a segment's walk, its sum `sum`, taken in; false where the chip could then store the
// walk's depth at no end, the walk stopping before k.
bool TakeDepth(const LineDepth &d, SegmentDepth *pd, GLint k, long long sum);

// Whether the chip, with corners za at the start and zb at ue, stores the walk's value at every
// kept pixel up to `last`.
bool CornersStore(const LineDepth &d, const SegmentDepth &pd, int count, GLint last, int64_t ue, GLfloat za,
                  GLfloat zb);

// The corners of the segment from pd's start to the end ue past pixel `last`, into z; false where
// none of the starts leaves a float end that stores the walk's depth.
bool DepthFits(const LineDepth &d, SegmentDepth *pd, GLint last, int64_t ue, GLfloat z[2]);

}  // namespace hwline
