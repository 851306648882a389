// Lines on the chip: an aliased line covers the pixels the software rasterizer gives it, and stores
// its depth, as the one quad between its ends or else a few parallelograms along the line that the
// chip's own grid and edge rules draw on exactly those pixels (a rectangle for a run of pixels
// where nothing longer fits); a smooth line is a quad one pixel wider on each side that the
// built-in line texture fades out at its long edges.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <type_traits>

#include "frame/context.h"
#include "hw/hw_quad.h"
#include "hw/hw_texture.h"
#include "raster/grid_edge.h"
#include "raster/depth.h"
#include "raster/line.h"
#include "raster/line_setup.h"
#include "raster/line_walk.h"
#include "vertex/matrix.h"

namespace {

// The built-in line texture across the quad: t runs from a clear row over the opaque one to a
// clear row; s along the line. Both less the texture's coordinate bias, which the chip's filter
// adds back, as for every filtered texture.
const GLfloat kSmoothS[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const GLfloat kSmoothT[4] = {-0.125f, 0.625f, -0.125f, 0.625f};

// How far past the chip's texture read point, along the major axis, a textured line's
// coordinates are taken.
const GLdouble kTexelCentre = 0.5;

// What an aliased line interpolates between its ends, the texture coordinates as the chip takes
// them: s rhw, t rhw and rhw run linearly along the line.
struct LineEnd {
  GLdouble z, fog, color[4], sw, tw, w;
};

// The colours only where they are shaded along the line: a flat line takes the last vertex's.
LineEnd EndOf(GlContext *gc, const GlVertex *v) {
  LineEnd e;
  e.z = v->window[2];
  e.fog = v->fog;
  if (gc->span.rasterMode & MODE_SMOOTH)
    for (int k = 0; k < 4; k++) e.color[k] = v->color[k];
  e.sw = e.tw = 0.0;
  e.w = v->invW;
  if (gc->span.rasterMode & MODE_TEXTURE) {
    GLfloat s, t, rhw;
    __glHwTexCoordsOf(v, &s, &t, &rhw);
    e.sw = (GLdouble)s * rhw;
    e.tw = (GLdouble)t * rhw;
    e.w = rhw;
  }
  return e;
}

// The value a fraction u of the way from the first end to the second.
GLdouble Along(GLdouble f0, GLdouble f1, GLdouble u) { return f0 + (f1 - f0) * u; }

// A colour component a corner takes, within the byte the chip holds: a corner lies a grid step
// past the pixel centres, where a steep colour ramp may run a little beyond it.
GLfloat ColorByte(GLdouble c) { return (GLfloat)(c < 0.0 ? 0.0 : c > 255.0 ? 255.0 : c); }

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

LinePath PathOf(const GlContext *gc, const LineState &l) {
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

int64_t MinorAt(const LinePath &p, GLint k) { return __glFloorDiv(p.m0 + (int64_t)k * p.step, kOne); }

// The walk's own line at U, 2^31 units a sixteenth: its low edge, on which every pixel's sample
// lies at or above the line and less than a pixel above it.
int64_t IdealAt(const LinePath &p, int64_t u) { return 16 * p.m0 + u * p.step - 16 * p.biasMinor * kOne; }

// Pixels from k on that share their minor coordinate: a run.
GLint RunFrom(const LinePath &p, GLint k) {
  if (p.step == 0) return p.length - k;
  const int64_t at = p.m0 + (int64_t)k * p.step, minor = __glFloorDiv(at, kOne);
  // The first pixel past k whose position leaves [minor, minor + 1) pixels.
  const int64_t next = p.step > 0 ? __glFloorDiv((minor + 1) * kOne - at + p.step - 1, p.step)
                                  : __glFloorDiv(at - minor * kOne, -p.step) + 1;
  return (GLint)std::min<int64_t>(next, p.length - k);
}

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

LineDepth DepthOf(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  LineDepth d = {};
  d.on = (gc->span.rasterMode & MODE_ZBUFFER) != 0;
  if (!d.on) return d;
  const BufferObject &db = gc->buffers.depthBuffer;
  __glLineDepthWalk(gc, __glLineDepthScaled(gc, v0->window[2]), __glLineDepthScaled(gc, v1->window[2]), false,
                    &d.first, &d.step);
  d.shift = (GLint)(db.depthShift & 31);
  d.lowest = __glDepthHalfStep(&db);
  d.highest = (long long)db.depthScale + d.lowest;
  d.length = gc->line.length;
  d.perStored = (GLdouble)((long long)1 << d.shift);
  d.perUnit = 1.0 / d.perStored;  // exact: a power of two
  d.mask = ((long long)1 << d.shift) - 1;
  d.edge = ((long long)1 << d.shift) / 32;
  d.nearFloats = (((long long)1 << d.shift) >> 8) + (((long long)1 << d.shift) >> 22) + 2;
  const long long lastSum = d.first + (long long)d.step * (d.length - 1);
  d.firstHeld = StoredAt(d, 0) != (GLuint)((unsigned long long)d.first >> d.shift);
  d.lastHeld = StoredAt(d, d.length - 1) != (GLuint)((unsigned long long)lastSum >> d.shift);
  return d;
}

// The walk's sum u sixteenths along from the first pixel's sample, in stored values: the chip's
// 65536 z + 0.5 where its corners lie on the walk's own line.
GLdouble SumAt(const LineDepth &d, int64_t u) {
  return ((GLdouble)d.first + (GLdouble)d.step * (GLdouble)u / 16) * d.perUnit;
}

// Whether the chip stores `stored` where 65536 z + 0.5 is v: with a margin for its own rounding
// where the depth changes along the piece.
bool ChipStores(GLdouble v, GLuint stored, GLdouble margin) {
  if (v < 0.0) return stored == 0;
  if (v >= 65536.0) return stored == 65535;
  const GLdouble f = floor(v);
  return (GLuint)f == stored && v - f >= margin && f + 1.0 - v > margin;
}

// The chip's depths at a piece's corners. The chip's value at a pixel of the piece, 65536 z + 0.5
// interpolated between the corners, differs from the walk's sum (in stored values) by an error e
// that runs linearly from e_a at the start corner to e_b at the end one, where the floats sent lie
// off the walk's own line. A pixel whose sum lies 1/32 of a stored value or more inside its stored
// value keeps it under any corners with |e| below 1/32, so only the pixels nearer an edge, and the
// line's held first and last ones where the hold moves their value, bound the corners: each keeps e
// within [lo, hi] there, and neighbours with equal bounds (a line of constant depth) are kept as
// one run. The start corner is one of seven floats about the ideal depth there; for each, the
// bounds taken so far leave a range of slopes of e, narrowed at each bound in a few operations, and
// the piece may go on while one of the seven keeps a range. At an end the range carried there gives
// an interval of e_b, and the end corner is a float within it, checked at every kept pixel as the
// chip computes it. Most bounds leave the ideal start's e itself inside them: while every bound
// taken does, that start keeps at least the slope 0 and the piece may go on whatever the others
// keep, so the ranges are left unnarrowed (the bounds only kept) until a bound leaves it outside,
// and an end first tries the ideal corners, checked exactly at the kept pixels; only where those
// fail are the ranges narrowed by all the bounds kept.
const int kBounds = 256, kStarts = 7, kIdeal = kStarts / 2;
const GLdouble kNearEdge = 1.0 / 32, kMargin = 1e-7, kUnbounded = 1e30;
struct DepthBound {
  GLint k0, k1;  // pixels k0 .. k1
  GLuint stored;  // pixel k0's stored value
  GLdouble lo, hi;
};
struct PieceDepth {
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

// The ranges of every start with no bound taken: a start too far off for the pixels between the
// bounds has none.
void OpenRanges(PieceDepth *pd) {
  for (int m = 0; m < kStarts; m++) {
    const bool near = fabs(pd->ea[m]) < kNearEdge - kMargin;
    pd->low[m] = near ? -kUnbounded : 1.0;
    pd->high[m] = near ? kUnbounded : -1.0;
  }
}

// The float next to z upwards or downwards, from its bits: what nextafterf towards 2 or -2 gives
// for the depths here, all below 2 in magnitude.
GLfloat NextFloat(GLfloat z, bool up) {
  uint32_t bits;
  memcpy(&bits, &z, sizeof bits);
  if ((bits & 0x7FFFFFFFu) == 0) bits = up ? 1u : 0x80000001u;  // from either zero, the least of that sign
  else bits += ((bits >> 31) == 0) == up ? 1u : 0xFFFFFFFFu;    // away from zero, or towards it
  memcpy(&z, &bits, sizeof z);
  return z;
}

// All seven starts about the ideal float za[kIdeal], with their ranges open.
void SetStarts(PieceDepth *pd) {
  GLfloat z = pd->za[kIdeal];
  uint32_t bits;
  memcpy(&bits, &z, sizeof bits);
  if (bits > kStarts / 2 && bits < 0x7F000000u) {
    // A positive float's neighbours are the next bits either way.
    bits -= kStarts / 2;
    for (int m = 0; m < kStarts; m++, bits++) memcpy(&pd->za[m], &bits, sizeof bits);
  } else {
    for (int m = 0; m < kStarts / 2; m++) z = NextFloat(z, false);
    for (int m = 0; m < kStarts; m++, z = NextFloat(z, true)) pd->za[m] = z;
  }
  for (int m = 0; m < kStarts; m++) pd->ea[m] = (GLdouble)pd->za[m] * 65536 + 0.5 - pd->sum;
  OpenRanges(pd);
  pd->started = true;
}

// A piece's depth from its start corner at us: the ideal float there, and where that lies too far
// off the walk's line to keep a range (which the others then seldom do), the other six at once.
void DepthStart(const LineDepth &d, int64_t us, PieceDepth *pd) {
  pd->us = us;
  pd->count = pd->taken = 0;
  pd->takenTo = -1;
  pd->sum = SumAt(d, us);
  pd->za[kIdeal] = (GLfloat)((pd->sum - 0.5) / 65536);
  pd->ea[kIdeal] = (GLdouble)pd->za[kIdeal] * 65536 + 0.5 - pd->sum;
  pd->lazy = fabs(pd->ea[kIdeal]) < kNearEdge - kMargin;
  pd->started = false;
  if (!pd->lazy) SetStarts(pd);
}

// Whether pixel k is an end whose stored value the hold to the depth range moves.
inline bool HeldEnd(const LineDepth &d, GLint k) {
  return (k == 0 && d.firstHeld) || (k == d.length - 1 && d.lastHeld);
}

// Whether pixel k, whose sum is `sum` fragment units, bounds the corners: where its sum lies within
// 1/32 of a stored value's edge, or at a held end where the hold moves its stored value. Any other
// pixel keeps its stored value under every pair of corners the search sends.
bool Bounds(const LineDepth &d, GLint k, long long sum) {
  const long long within = sum & d.mask;
  if (within < d.edge || within > d.mask - d.edge) return true;
  return HeldEnd(d, k);
}

// Bounds' first and cheapest test, for the walks to make at every pixel: false where pixel k
// certainly puts no bound.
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

// The bound pixel k puts on e, whose sum is `sum` fragment units; false where it puts none.
bool BoundAt(const LineDepth &d, GLint k, long long sum, DepthBound *out) {
  if (!Bounds(d, k, sum)) return false;
  PixelBound(d, k, sum, out);
  return true;
}

// Each start's range narrowed by the bound [lo, hi] at u sixteenths past the start corner; false
// where no start keeps one (nothing is then changed).
bool NarrowRanges(PieceDepth *pd, GLdouble lo, GLdouble hi, int64_t u) {
  GLdouble low[kStarts], high[kStarts];
  bool any = false;
  // One division a bound: the ranges only guide the search, whose corners are checked exactly.
  const GLdouble per = 1.0 / (GLdouble)u;
  for (int m = 0; m < kStarts; m++) {
    low[m] = std::max(pd->low[m], (lo - pd->ea[m]) * per);
    high[m] = std::min(pd->high[m], (hi - pd->ea[m]) * per);
    any |= low[m] <= high[m];
  }
  if (!any) return false;
  memcpy(pd->low, low, sizeof low);
  memcpy(pd->high, high, sizeof high);
  return true;
}

// The ranges narrowed by the first `count` bounds kept, up to pixel `to`, unless they hold just
// those: each bound at its first and last pixel, between which its constraint on the slope is
// tightest at one of them.
void TakeRanges(PieceDepth *pd, int count, GLint to) {
  if (!pd->started) SetStarts(pd);
  else if (count == pd->taken && to == pd->takenTo) return;
  else OpenRanges(pd);
  for (int i = 0; i < count; i++) {
    const DepthBound &b = pd->b[i];
    const GLint k1 = std::min(b.k1, to);
    NarrowRanges(pd, b.lo, b.hi, 16 * (int64_t)b.k0 - pd->us);
    if (k1 != b.k0) NarrowRanges(pd, b.lo, b.hi, 16 * (int64_t)k1 - pd->us);
  }
  pd->taken = count;
  pd->takenTo = to;
}

// Pixel k of a piece's walk, its sum `sum`, taken in; false where the chip could then store the
// walk's depth at no end, the walk stopping before k.
bool TakeDepth(const LineDepth &d, PieceDepth *pd, GLint k, long long sum) {
  DepthBound nb;
  if (!BoundAt(d, k, sum, &nb)) return true;
  DepthBound *last = pd->count > 0 ? &pd->b[pd->count - 1] : nullptr;
  const bool extends = last && last->k1 == k - 1 && last->lo == nb.lo && last->hi == nb.hi;
  if (!extends && pd->count == kBounds) return false;
  if (pd->lazy && !(nb.lo <= pd->ea[kIdeal] && pd->ea[kIdeal] <= nb.hi)) {
    // The first bound that leaves the ideal start's e outside: the ranges from here on narrowed
    // at every bound, first by those kept before.
    pd->lazy = false;
    TakeRanges(pd, pd->count, last ? last->k1 : -1);
  }
  if (!pd->lazy) {
    if (!NarrowRanges(pd, nb.lo, nb.hi, 16 * (int64_t)k - pd->us)) return false;
    pd->taken = extends ? pd->count : pd->count + 1;
    pd->takenTo = k;
  }
  if (extends) last->k1 = k;
  else pd->b[pd->count++] = nb;
  return true;
}

// Whether the chip, with corners za at the start and zb at ue, stores the walk's value at every
// kept pixel up to `last`.
bool CornersStore(const LineDepth &d, const PieceDepth &pd, int count, GLint last, int64_t ue, GLfloat za,
                  GLfloat zb) {
  // The fraction of the way along in one product a pixel: its rounding, some 2^-52 of the value,
  // lies far inside the margin.
  const GLdouble margin = za == zb ? 0.0 : kMargin, per = 1.0 / (GLdouble)(ue - pd.us);
  // Between the corners the chip's value lies off the walk's sum by an e between the corners' own
  // (the sums' and the chip's value's rounding some 2^-36 of a stored value, far inside the
  // margin): a bound that holds both with the margin to spare holds at its every pixel.
  const GLdouble ea = (GLdouble)za * 65536 + 0.5 - SumAt(d, pd.us), eb = (GLdouble)zb * 65536 + 0.5 - SumAt(d, ue);
  const GLdouble lowest = std::min(ea, eb) - kMargin, highest = std::max(ea, eb) + kMargin;
  for (int i = 0; i < count; i++) {
    if (pd.b[i].lo <= lowest && highest <= pd.b[i].hi) continue;
    // A bound's first and last pixels, the one pixel once where it holds only one (most do).
    const GLint k1 = std::min(pd.b[i].k1, last);
    for (GLint k = pd.b[i].k0;; k = k1) {
      const GLdouble t = (GLdouble)(16 * (int64_t)k - pd.us) * per;
      const GLuint stored = k == pd.b[i].k0 ? pd.b[i].stored : StoredAt(d, k);
      if (!ChipStores(((GLdouble)za + t * ((GLdouble)zb - (GLdouble)za)) * 65536.0 + 0.5, stored, margin))
        return false;
      if (k == k1) break;
    }
  }
  return true;
}

// The corners of the piece from pd's start to the end ue past pixel `last`, into z; false where
// none of the starts leaves a float end that stores the walk's depth.
bool DepthFits(const LineDepth &d, PieceDepth *pd, GLint last, int64_t ue, GLfloat z[2]) {
  int count = pd->count;
  while (count > 0 && pd->b[count - 1].k0 > last) count--;
  const GLint to = count > 0 ? std::min(pd->b[count - 1].k1, last) : -1;
  const GLdouble span = (GLdouble)(ue - pd->us), sum = SumAt(d, ue);
  if (pd->lazy) {
    // The ideal corners, where both lie within reach of the walk's line, first.
    const GLfloat zb = (GLfloat)((sum - 0.5) / 65536);
    if (fabs((GLdouble)zb * 65536 + 0.5 - sum) < kNearEdge - kMargin &&
        CornersStore(d, *pd, count, last, ue, pd->za[kIdeal], zb)) {
      z[0] = pd->za[kIdeal];
      z[1] = zb;
      return true;
    }
  }
  // The ranges as the bounds up to the end leave them (taken again where the walk went past it).
  TakeRanges(pd, count, to);
  static const int kOrder[kStarts] = {3, 2, 4, 1, 5, 0, 6};  // the ideal float's first
  for (int m : kOrder) {
    if (pd->low[m] > pd->high[m]) continue;
    const GLdouble lo = std::max(pd->ea[m] + pd->low[m] * span, -kNearEdge + kMargin);
    const GLdouble hi = std::min(pd->ea[m] + pd->high[m] * span, kNearEdge - kMargin);
    if (lo > hi) continue;
    const GLdouble zLo = (sum + lo - 0.5) / 65536, zHi = (sum + hi - 0.5) / 65536;
    GLfloat zb = (GLfloat)zLo;
    if ((GLdouble)zb < zLo) zb = NextFloat(zb, true);
    for (int n = 0; n < 3 && (GLdouble)zb <= zHi; n++, zb = NextFloat(zb, true)) {
      if (CornersStore(d, *pd, count, last, ue, pd->za[m], zb)) {
        z[0] = pd->za[m];
        z[1] = zb;
        return true;
      }
    }
  }
  return false;
}

// How the pieces are found. The walk is a straight line in the 31-bit fraction it steps by: its low
// edge, on which every pixel's sample lies at or above it and less than a pixel above. The one quad
// between the line's own ends (a grid step outside its first and last samples, its low edge on the
// grid points nearest the walk's line there or one step either side: nine tries) is checked with
// integer edge values at each pixel, as the chip's rules give them. A short line tries the nearest
// grid points first, in a walk that checks the ideal depth corners at the pixels whose sums lie
// within their error of a stored value's edge as they come; nearly all short lines go so. Otherwise
// the pieces follow one another from the first pixel: each starts at the grid point nearest the
// walk's line of the fifteen between the previous pixel's sample and its first, and walks on pixel
// by pixel, each pixel narrowing the range of slopes a low edge from that start may take and still
// draw it (two whole numbers against the bounds, changed by additions from pixel to pixel), and,
// with the depth test on, narrowing the slopes of the depth error where the pixel lies near a
// stored value's edge (see PieceDepth). The walk stops where either range is empty; from its last
// pixel back, the first end (of the fifteen grid places past a pixel's sample) whose rise the
// slopes allow, and whose corner depth stores the walk's depth, ends the piece. A run of pixels
// that share their minor coordinate goes as a rectangle where no parallelogram from its start is
// longer. Where a longer line's first piece falls short, the one quad's nine tries are taken in a
// walk of their own. A walk often runs well past its piece (the slopes narrow until few ends fit),
// and the next pieces start inside it; a pixel a walk works out for the second time is kept (see
// Walks), so no pixel is worked out more than twice, and the search is linear in the line's length.

// A parallelogram piece of the line: pixels first .. first + count - 1 of the walk, its ends at
// us and ue along the walk, its low edge at a there and b at ue (sixteenths across, less the bias),
// and the chip's depths at its ends where the depth test is on.
struct Piece {
  GLint first, count;
  int64_t us, ue, a, b;
  GLfloat z[2];
};

// How often the piece search went over the pixels, for the benchmark: each walk over pixels
// from .. to - 1 starting at or past the one before.
struct Tally {
  GLuint total, most;  // pixels in all, and the most times any one was gone over
  int open;            // walks that reached past the latest start
  GLint ends[32];
};

inline void Count(Tally *t, GLint from, GLint to) {
  if (to <= from) return;
  t->total += (GLuint)(to - from);
  int kept = 0;
  for (int i = 0; i < t->open; i++)
    if (t->ends[i] > from) t->ends[kept++] = t->ends[i];
  t->open = kept;
  t->most = std::max(t->most, (GLuint)kept + 1);
  if (t->open < 32) t->ends[t->open++] = to;
}

// The walks of a line. Where a walk works a pixel out for the second time (steps to its minor
// coordinate from the pixel before, or tests its depth sum against the stored values' edges), it
// keeps what it found, and a later walk over that pixel reads it there instead of working it out a
// third time: the pixel's minor coordinate and whether it may bound the depth corners depend on
// the line alone, not on the piece. The latest kKept pixels kept are held, pixel k at k mod kKept:
// every walk starts at or past the one before. What each walk then checks against its own start is
// counted apart from what it works out.
const GLint kKept = 2048;  // a power of two
struct Walks {
  Tally worked, checked;
  GLint known;     // every pixel before this one has been worked out
  GLint from, to;  // pixels from .. to - 1 are kept
  int32_t minor[kKept];
  uint8_t bound[kKept];
};
inline GLint KeptAt(GLint k) { return k & (kKept - 1); }

// Where a walk from pixel `first` reads kept pixels up to: the pixels it works out from there and
// before `known` it keeps, after those already kept.
GLint WalkBegin(Walks *w, GLint first) {
  const GLint readEnd = w->from <= first && first < w->to ? w->to : first;
  if (readEnd < w->known && readEnd != w->to) w->from = w->to = readEnd;
  return readEnd;
}

// Pixel k worked out by a walk: kept where it was worked out before.
inline bool Keep(Walks *w, GLint k, int64_t minor, bool bound) {
  if (k == w->to && k < w->known) {
    w->minor[KeptAt(k)] = (int32_t)minor;
    w->bound[KeptAt(k)] = (uint8_t)bound;
    w->to = k + 1;
    w->from = std::max(w->from, w->to - kKept);
  }
  return bound;
}

// The walk from `first` over pixels up to end - 1, which read those before readEnd.
inline void WalkEnd(Walks *w, GLint first, GLint readEnd, GLint end) {
  Count(&w->checked, first, end);
  Count(&w->worked, std::min(std::max(first, readEnd), end), end);
  w->known = std::max(w->known, end);
}

// A walk's step from the pixel before `next` (its minor coordinate *minor) to `next`, read where
// kept, else from the position within the pixel, 2^31 a pixel (*rest), which the first pixel
// worked out after kept ones takes from its place on the walk. The step across: -1, 0 or 1.
inline int64_t StepTo(const Walks *w, const LinePath &p, GLint readEnd, GLint next, int64_t *minor, int64_t *rest) {
  int64_t carry;
  if (next < readEnd) {
    carry = w->minor[KeptAt(next)] - *minor;
  } else if (next == readEnd) {
    const int64_t m = MinorAt(p, next);
    *rest = p.m0 + (int64_t)next * p.step - m * kOne;
    carry = m - *minor;
  } else {
    *rest += p.step;
    carry = *rest >> 31;
    *rest &= kOne - 1;
  }
  *minor += carry;
  return carry;
}

// Pixel k's depth test for a walk that reads kept pixels before readEnd: read, or worked out and
// kept (with its minor coordinate) where worked out before.
inline bool BoundOf(Walks *w, const LineDepth &d, GLint readEnd, GLint k, long long sum, int64_t minor) {
  if (k < readEnd) return w->bound[KeptAt(k)] != 0;
  return Keep(w, k, minor, d.on && MayBound(d, k, sum));
}

// The one quad between the line's own ends, a grid step outside its first and last samples, where
// the chip draws it on exactly the walk's pixels (and, with the depth test on, stores its depth):
// its low edge on the grid points nearest the walk's line at its ends, or a step either side (nine
// tries). The chip splits it into two triangles along a diagonal that draws each of its samples
// once, so between the ends a sample is drawn when both long edges draw it: each pixel the walk
// visits must be the first of its column the low edge draws, and the last of the width the high
// edge draws. With the low edge's value e at a sample (positive inside, 16 length across a pixel),
// that is e in (0, 16 length), with one end of it closed: e = 0 where the low edge's tie rule draws
// the sample, else e = 16 length, where the high edge's (whose gradient is the opposite) does.
const int kTries[9][2] = {{0, 0}, {1, 1}, {-1, -1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, -1}, {-1, 1}};
struct QuadTries {
  // Each try's e at the next pixel to take, less the least value it draws at, so that a pixel is
  // drawn as the walk's where it lies in [0, pixel); its change along a pixel. Where the walk
  // steps across, every try's changes by `pixel` more.
  int64_t e[9], along[9], pixel;
  GLuint tries;  // the tries that draw every pixel taken so far (and store its depth), bit t
  int64_t nearest[2], ue, rest0;
  int64_t across, x0, length;  // the first pixel's sample across and along from the low end; length
  bool yMajor;
  int low;
  // The ideal depth corners, and where a sum keeps its stored value under them unchecked: its bits
  // below the stored value in [lo, hi] (lo past the mask where none does).
  GLfloat z[2];
  long long mask, lo, hi;
  PieceDepth *depth;  // the bounds the pixels taken put on the corners, from the start at -1
};

// Try t's e at the first pixel and its change along a pixel.
void SetTry(QuadTries *q, const LinePath &p, int t) {
  // e = (y - a) length - (b - a)(x - lowEnd) at the first pixel. The chip draws a sample that lies
  // exactly on an edge when the edge's inward gradient points left, or, for a horizontal edge, up.
  // The low edge's is (length, a - b) for a y-major line, (a - b, length) for an x-major one: it
  // draws its ties only where a < b on an x-major line.
  const int64_t a = q->nearest[0] + kTries[t][0], b = q->nearest[1] + kTries[t][1];
  const int64_t lowTie = (int64_t)(!q->yMajor & (a < b));
  q->e[t] = (q->across - a) * q->length - (b - a) * q->x0 - 1 + lowTie;
  q->along[t] = -(b - a) * 16 * p.dir;
}

void TriesStart(const LineState &l, const LinePath &p, const LineDepth &d, PieceDepth *pd, QuadTries *q) {
  const GLint last = l.length - 1;
  q->ue = 16 * (int64_t)last + 1;
  // The ends along the chip's axis, lower first, in sixteenths less the bias, and the low edge's
  // nearest grid points there.
  q->low = p.dir > 0 ? 0 : 1;
  const int64_t lowEnd = p.x0 + p.dir * (q->low ? q->ue : -1), length = q->ue + 1;
  q->pixel = 16 * length;
  const int64_t atEnds[2] = {IdealAt(p, -1), IdealAt(p, q->ue)};
  q->nearest[0] = (atEnds[q->low] + kOne / 2) >> 31;
  q->nearest[1] = (atEnds[1 - q->low] + kOne / 2) >> 31;
  const int64_t minor0 = MinorAt(p, 0);
  q->rest0 = p.m0 - minor0 * kOne;
  q->across = 16 * (minor0 + 1 - p.biasMinor);
  q->x0 = p.x0 - lowEnd;
  q->length = length;
  q->yMajor = l.yMajor != 0;
  SetTry(q, p, 0);
  q->tries = 1u;  // the nearest grid points first (TriesMore sets up the others)
  // With the depth test on, the ideal corners, rounded to floats, store the walk's depth on nearly
  // every short line. Between them the chip's value lies off the walk's sum by no more than it
  // does at either corner, so a pixel whose sum lies further than that (with the chip's rounding)
  // inside its stored value keeps it. A float below 2 in magnitude lies within 2^-24 of the ideal
  // value, 2^-8 of a stored value.
  q->z[0] = q->z[1] = 0.0f;
  q->mask = q->lo = q->hi = 0;
  q->depth = pd;
  if (d.on) {
    for (int i = 0; i < 2; i++) q->z[i] = (GLfloat)((SumAt(d, i ? q->ue : -1) - 0.5) / 65536);
    q->mask = d.mask;
    q->lo = fabsf(q->z[0]) < 2.0f && fabsf(q->z[1]) < 2.0f ? d.nearFloats : d.mask + 1;
    q->hi = d.mask + 1 - q->lo;
  }
}

// All nine tries from the first pixel, and their depth bounds started, before a walk takes them.
void TriesMore(const LinePath &p, const LineDepth &d, QuadTries *q) {
  for (int t = 1; t < 9; t++) SetTry(q, p, t);
  q->tries = 0x1FFu;
  if (d.on) DepthStart(d, -1, q->depth);
}

// Pixel k, its depth sum `sum`, taken by every live try; `bounds` where it may bound the depth
// corners (MayBound), `carry` the walk's step across (-1, 0 or 1) to the next pixel.
inline void TriesTake(QuadTries *q, const LineDepth &d, GLint k, long long sum, bool bounds, int64_t carry) {
  GLuint off = 0;
  const int64_t crossed = carry * q->pixel;
  for (GLuint live = q->tries; live != 0; live &= live - 1) {
    const int t = __builtin_ctz(live);
    off |= (GLuint)((uint64_t)q->e[t] >= (uint64_t)q->pixel) << t;
    q->e[t] += q->along[t] + crossed;
  }
  q->tries &= ~off;
  if (q->tries != 0 && bounds && !TakeDepth(d, q->depth, k, sum)) q->tries = 0;
}

// The one quad where a try drew all n pixels: the ideal depth corners where they store the depth
// at every pixel that bounds them (and lie near enough the ideal values for the others to keep
// theirs), else corners fitted to the bounds.
bool TriesPiece(const QuadTries &q, const LineDepth &d, GLint n, Piece *piece) {
  if (q.tries == 0) return false;
  const int t = __builtin_ctz(q.tries);
  const int64_t a = q.nearest[0] + kTries[t][0], b = q.nearest[1] + kTries[t][1];
  *piece = {0, n, -1, q.ue, q.low ? b : a, q.low ? a : b, {q.z[0], q.z[1]}};
  if (!d.on) return true;
  if (q.lo <= q.hi && CornersStore(d, *q.depth, q.depth->count, n - 1, q.ue, q.z[0], q.z[1])) return true;
  return DepthFits(d, q.depth, n - 1, q.ue, piece->z);
}

// The tries over the line in a walk of their own, until none is left or the line ends.
void TriesWalk(QuadTries *q, const LinePath &p, const LineDepth &d, Walks *w) {
  const GLint readEnd = WalkBegin(w, 0);
  int64_t minor = readEnd > 0 ? w->minor[KeptAt(0)] : MinorAt(p, 0), rest = q->rest0;
  long long sum = d.first;
  GLint k = 0;
  for (;;) {
    const bool bound = BoundOf(w, d, readEnd, k, sum, minor);
    const int64_t carry = StepTo(w, p, readEnd, k + 1, &minor, &rest);
    TriesTake(q, d, k, sum, bound, carry);
    k++;
    sum += d.step;
    if (k >= p.length || q->tries == 0) break;
  }
  WalkEnd(w, 0, readEnd, k);
}

// The one quad of a short line, tried before any piece: the nearest grid points alone, with the
// ideal depth corners checked at each pixel that lies near a stored value's edge as it comes.
// Returns 1 where that is the line's quad, 2 where its edges cover the walk but the ideal depth
// corners do not store its depth, 0 where its edges do not cover the walk.
int OneQuad(const LineState &l, const LinePath &p, const LineDepth &d, QuadTries *q, Piece *piece, Walks *walks) {
  const GLint n = l.length, last = n - 1;
  PieceDepth *pd = q->depth;
  pd->us = -1;
  bool ideal = true;  // the ideal corners store the depth at every pixel checked
  auto idealKeeps = [&](GLint k) {
    PixelBound(d, k, d.first + (long long)d.step * k, &pd->b[0]);
    return CornersStore(d, *pd, 1, k, q->ue, q->z[0], q->z[1]);
  };
  const int64_t change = q->along[0], pixel = q->pixel, step = p.step;
  const long long dstep = d.step, mask = q->mask, lo = q->lo;
  const unsigned long long width = (unsigned long long)std::max(q->hi - lo, 0LL);
  long long sum = d.first;
  int64_t rest = q->rest0, at = q->e[0];
  GLint k = 0;
  for (; k < n && (uint64_t)at < (uint64_t)pixel; k++) {
    if ((unsigned long long)((sum & mask) - lo) > width && ideal) ideal = idealKeeps(k);
    sum += dstep;
    rest += step;
    at += change + (rest >> 31) * pixel;
    rest &= kOne - 1;
  }
  WalkEnd(walks, 0, 0, std::min(k + 1, n));
  if (k < n) return 0;
  if (!d.on) return TriesPiece(*q, d, n, piece) ? 1 : 0;
  // The ends, where the hold to the depth range may move their stored values.
  const long long lastSum = d.first + (long long)d.step * last;
  if (ideal && (d.first < d.lowest || d.first > d.highest)) ideal = idealKeeps(0);
  if (ideal && (lastSum < d.lowest || lastSum > d.highest)) ideal = idealKeeps(last);
  if (!ideal) return 2;
  const int64_t a = q->nearest[0], b = q->nearest[1];
  *piece = {0, n, -1, q->ue, q->low ? b : a, q->low ? a : b, {q->z[0], q->z[1]}};
  return 1;
}

// One way of starting a piece: the low edge leaves (us, a). Every pixel taken since bounds the
// edge's slope (sixteenths across per sixteenth along) to [low, high) or, where the chip's tie rule
// draws samples on the edge, (low, high]; both as fractions of whole numbers with positive
// denominators, taken into doubles exactly where an end is fitted (every product there is exact:
// below 2^53, or a power of two times a small number). The bounds change only where a pixel's
// sample comes nearer the edge than any before it, which is seldom along a walk: each change is
// kept, so that the bounds at any pixel since can be found again.
struct Slopes {
  int64_t lowN, lowD, highN, highD;
};
const int kChanges = 64;
// How many pixels before its last one a piece may end for the next one's sake.
const GLint kStartSearch = 16;
// Lines up to this many pixels try the one quad between their ends before any piece.
const GLint kShortLine = 32;
struct PieceStart {
  int64_t us, a;
  int changes;  // how many of the kept bounds are in use; past kChanges the oldest are dropped
  GLint from[kChanges];
  Slopes s[kChanges];  // the bounds from pixel from[i] on, the latest at (changes - 1) % kChanges
  Piece best;          // the longest piece found from this start; count 0 for none
};

// The edge's rise over d sixteenths along that the slopes allow and the chip draws as the walk
// does: in [low d, high d) where it draws no sample on the edge, in (low d, high d] where it does,
// which for an x-major line is where the rise has the sign tieSign.
// The whole number nearest x (|x| below 2^51), through the double sum with 1.5 x 2^52, which
// rounds there; stored, so that the x87 rounds it to a double.
GLdouble Nearest(GLdouble x) {
  volatile GLdouble sum = x + 6755399441055744.0;
  return sum - 6755399441055744.0;
}

bool RiseFits(const Slopes &bounds, int64_t d, GLint tieSign, int64_t *rise) {
  const struct {
    GLdouble lowN, lowD, highN, highD;
  } s = {(GLdouble)bounds.lowN, (GLdouble)bounds.lowD, (GLdouble)bounds.highN, (GLdouble)bounds.highD};
  const GLdouble lowND = s.lowN * (GLdouble)d, highND = s.highN * (GLdouble)d;
  GLdouble c = Nearest(lowND / s.lowD);  // the least rise at or above low d, made exact below
  if (c * s.lowD < lowND) c += 1;
  if ((c - 1) * s.lowD >= lowND) c -= 1;
  if (tieSign < 0 && c < 0) c = 0;
  if ((tieSign <= 0 || c <= 0) && c * s.highD < highND) {
    *rise = (int64_t)c;
    return true;
  }
  if (tieSign == 0) return false;
  c = Nearest(lowND / s.lowD);  // the least rise above low d, made exact below
  if (c * s.lowD <= lowND) c += 1;
  if ((c - 1) * s.lowD > lowND) c -= 1;
  if (tieSign > 0 && c < 1) c = 1;
  if ((tieSign > 0 || c <= -1) && c * s.highD <= highND) {
    *rise = (int64_t)c;
    return true;
  }
  return false;
}


// Where a piece from pixel k starts: of the fifteen places between the previous pixel's sample and
// k's (before the first pixel, those the line's colours and fog reach), the one where the walk's
// line passes nearest a grid point, and that grid point. Returns how near (2^31 a sixteenth).
int64_t StartAt(const LinePath &p, GLint k, int64_t *us, int64_t *a) {
  // The walk's line half a grid step up at each place, a step back from the one before: its
  // bits below the grid, less half a step, are the miss.
  int64_t up = IdealAt(p, 16 * (int64_t)k - 1) + kOne / 2, nearest = kOne, best = 1;
  for (int64_t e = 1, reach = k == 0 ? p.reachBefore : 15; e <= reach; e++, up -= p.step) {
    const int64_t miss = std::abs((up & (kOne - 1)) - kOne / 2);
    if (miss < nearest) {
      nearest = miss;
      best = e;
    }
  }
  *us = 16 * (int64_t)k - best;
  *a = (IdealAt(p, *us) + kOne / 2) >> 31;
  return nearest;
}

// The longest piece from st that ends past pixel `last` or before it: at each pixel from there
// back, the fifteen ends between its sample and the next (past the last pixel, those the line's
// colours and fog reach), with the bounds as they stood there, and with the depth test on, the
// first whose corners store the walk's depth up to that pixel.
void Finish(PieceStart &st, const LinePath &p, const LineDepth &d, PieceDepth *pd, GLint first, GLint last) {
  int at = st.changes - 1;
  const int oldest = st.changes > kChanges ? st.changes - kChanges : 0;
  int64_t nextMiss = 0, us, a;
  for (GLint j = last; j >= first; j--) {
    while (at >= oldest && st.from[at % kChanges] > j) at--;
    if (at < oldest) return;
    if (st.best.count > 0 && j < st.best.first + st.best.count - 1 - kStartSearch) return;
    for (int64_t e = 1, reach = j == p.length - 1 ? p.reachPast : 15; e <= reach; e++) {
      const int64_t ue = 16 * (int64_t)j + e;
      int64_t rise;
      GLfloat z[2] = {0.0f, 0.0f};
      if (!RiseFits(st.s[at % kChanges], ue - st.us, p.tieSign, &rise)) continue;
      if (d.on && !DepthFits(d, pd, j, ue, z)) continue;
      // The next piece starts where the walk's line passes near a grid point, or it would stay
      // short where the walk's fractions come back to the same few places (slopes near a ratio
      // of small numbers): an end up to kStartSearch pixels before the last one is taken for a
      // next start nearer the line.
      const int64_t miss = j == p.length - 1 ? 0 : StartAt(p, j + 1, &us, &a);
      if (st.best.count == 0 || miss < nextMiss) {
        st.best = {first, j - first + 1, st.us, ue, st.a, st.a + rise, {z[0], z[1]}};
        nextMiss = miss;
      }
      if (nextMiss <= kOne / 32) return;
      break;
    }
  }
}

// The longest piece from pixel `first`, of at most `limit` pixels, whose grid-placed
// parallelogram the chip draws on exactly the walk's pixels, with the walk's depth where the test
// is on; it starts as StartAt places it. The same walk takes the depth of the run of `run` pixels
// from `first` for its rectangle, into `runDepth`: up to pixel *runTo, or where *runStopped, to
// the pixel before it.
Piece LongestPiece(const LinePath &p, const LineDepth &d, GLint first, GLint limit, PieceStart &st, PieceDepth *pd,
                   Walks *walks, GLint run, PieceDepth *runDepth, GLint *runTo, bool *runStopped) {
  StartAt(p, first, &st.us, &st.a);
  // Slopes unbounded until the first pixel: low -2^40 / 1, high 2^40 / 1.
  const int64_t wide = (int64_t)1 << 40;
  st.changes = 1;
  st.from[0] = first;
  st.s[0] = {-wide, 1, wide, 1};
  st.best = {first, 0, 0, 0, 0, 0, {0.0f, 0.0f}};
  *runTo = first;
  *runStopped = false;
  // The run's depth is started at its first pixel that bounds it: most runs have none.
  const int64_t runStart = 16 * (int64_t)first - 1;
  runDepth->us = runStart - 1;
  if (d.on) DepthStart(d, st.us, pd);
  // The walk from `first`: its sample across, less the edge's height at the start, and along from
  // the start, in doubles, and the position within the pixel, 2^31 a pixel; the depth sum.
  // Pixels before readEnd are read as an earlier walk kept them.
  const GLint readEnd = WalkBegin(walks, first);
  const int64_t minor0 = first < readEnd ? walks->minor[KeptAt(first)] : MinorAt(p, first);
  int64_t rest = p.m0 + (int64_t)first * p.step - minor0 * kOne;
  int64_t y = 16 * (minor0 + 1 - p.biasMinor) - st.a, u = 16 * (int64_t)first - st.us;
  // The minor coordinate of the pixel y stands for.
  auto minorOf = [&](int64_t at) { return ((at + st.a) >> 4) - 1 + p.biasMinor; };
  GLint runEnd = d.on ? first + run : first;  // where the run's depth stops being taken
  // The bounds as whole numbers, and the sample against them: below = (y - 16) lowD - lowN u is
  // positive where the sample's pixel lies above the low bound, which then rises to it, and
  // above = y highD - highN u negative where the sample lies below the high bound, which then falls
  // to it. Both change by additions from pixel to pixel; every product is exact in 64 bits (the
  // bounds' numbers below 2^41, u below 2^20).
  int64_t lowN = -wide, lowD = 1, highN = wide, highD = 1;
  int64_t below = (y - 16) * lowD - lowN * u, above = y * highD - highN * u;
  // MayBound's test in one mask: a sum lies within 1/32 of a stored value's edge (a power of two)
  // where, moved up by that 1/32 (`near`), its bits from 1/16 of a stored value up to the stored
  // value are all clear. A buffer with no bits below 1/32 of a stored value leaves the mask empty,
  // every pixel then going to TakeDepth's own test.
  const long long edge = d.edge, nearMask = d.mask & ~(2 * edge - 1), nearStep = d.step;
  long long near = d.first + (long long)d.step * first + edge;
  const GLuint ends = (GLuint)d.length - 2;
  // Pixel j of the walk, in one of three stretches: read as kept (before readEnd), worked out and
  // kept (before keepEnd, where an earlier walk worked it out), or worked out; with the depth test
  // on or off (`depth`, for the walk without the depth's work); false where the walk stops there.
  const GLint keepEnd = std::max(readEnd, std::min(walks->known, first + limit));
  const int64_t across = p.step > 0 ? 16 : -16;
  GLint j = first;
  auto take = [&](auto stretch, auto depth) -> bool {
    constexpr int kind = decltype(stretch)::value;
    constexpr bool on = decltype(depth)::value;
    bool bounds = false;
    if (kind == 0) {
      bounds = on && walks->bound[KeptAt(j)] != 0;
    } else {
      if (on) bounds = (near & nearMask) == 0 || ((GLuint)(j - 1) >= ends && HeldEnd(d, j));
      if (kind == 1) Keep(walks, j, minorOf(y), bounds);
    }
    if (on && j < runEnd) {
      if (bounds && runDepth->us != runStart) DepthStart(d, runStart, runDepth);
      if (!bounds || TakeDepth(d, runDepth, j, near - edge)) *runTo = j + 1;
      else *runStopped = true, runEnd = j;
    }
    const bool lowUp = below > 0, highDown = above < 0;
    if (lowUp | highDown) {
      const int64_t nlN = lowUp ? y - 16 : lowN, nlD = lowUp ? u : lowD;
      const int64_t nhN = highDown ? y : highN, nhD = highDown ? u : highD;
      if (nlN * nhD >= nhN * nlD) return false;  // nothing from this start covers pixel j
    }
    if (bounds && !TakeDepth(d, pd, j, near - edge)) return false;  // nor stores its depth with the rest
    if (lowUp | highDown) {
      if (lowUp) lowN = y - 16, lowD = u, below = 0;
      if (highDown) highN = y, highD = u, above = 0;
      if (st.from[(st.changes - 1) % kChanges] == j) st.changes--;  // the first pixel's own
      const int at = st.changes % kChanges;
      st.from[at] = j;
      st.s[at] = {lowN, lowD, highN, highD};
      st.changes++;
    }
    u += 16;
    below -= 16 * lowN;
    above -= 16 * highN;
    bool crossed;
    if (kind == 0) {
      int64_t minor = minorOf(y);
      crossed = StepTo(walks, p, readEnd, j + 1, &minor, &rest) != 0;
    } else {
      rest += p.step;
      crossed = rest >= kOne || rest < 0;
      if (crossed) rest -= p.step > 0 ? kOne : -kOne;
    }
    if (crossed) {
      y += across;
      below += across * lowD;
      above += across * highD;
    }
    return true;
  };
  const GLint last = first + limit;
  auto walk = [&](auto depth) {
    for (; j < readEnd; j++, near += nearStep)
      if (!take(std::integral_constant<int, 0>(), depth)) return;
    for (; j < keepEnd; j++, near += nearStep)
      if (!take(std::integral_constant<int, 1>(), depth)) return;
    for (; j < last; j++, near += nearStep)
      if (!take(std::integral_constant<int, 2>(), depth)) return;
  };
  if (d.on) walk(std::true_type());
  else walk(std::false_type());
  const GLint end = std::min(j + 1, last);
  WalkEnd(walks, first, readEnd, end);
  if (j > first) Finish(st, p, d, pd, first, j - 1);
  return st.best;
}

// The run of `run` pixels from k as a rectangle, its ends a grid step outside the first pixel's
// sample and past the last one's: the whole run, or with the depth test on, its longest part from
// k whose corners store the walk's depth, ending at any of the fifteen places past a pixel's
// sample. pd holds the run's depth up to pixel `to` (k: none yet) or, where `stopped`, all it can;
// it is started from the run's start only where a pixel before `to` bounded it.
Piece RunPiece(const LinePath &p, const LineDepth &d, GLint k, GLint run, PieceDepth *pd, GLint to, bool stopped,
               Walks *walks) {
  const int64_t us = 16 * (int64_t)k - 1;
  Piece piece = {k, run, us, 16 * (int64_t)(k + run - 1) + 1, 0, 0, {0.0f, 0.0f}};
  if (!d.on) return piece;
  if (pd->us != us) DepthStart(d, us, pd);  // no pixel of the run bounded its depth yet
  GLint j = to;
  if (!stopped) {
    const GLint readEnd = WalkBegin(walks, to);
    const int64_t minor = MinorAt(p, k);  // every pixel of the run's
    long long sum = d.first + (long long)d.step * to;
    for (; j < k + run; j++, sum += d.step)
      if (BoundOf(walks, d, readEnd, j, sum, minor) && !TakeDepth(d, pd, j, sum)) break;
    WalkEnd(walks, to, readEnd, std::min(j + 1, k + run));
  }
  for (GLint last = j - 1; last >= k; last--) {
    for (int64_t e = 1, reach = last == p.length - 1 ? p.reachPast : 15; e <= reach; e++) {
      const int64_t ue = 16 * (int64_t)last + e;
      if (DepthFits(d, pd, last, ue, piece.z)) {
        piece.count = last - k + 1;
        piece.ue = ue;
        return piece;
      }
    }
  }
  // No float corners store one pixel's value (which a constant depth always can): the ideal ones.
  piece.count = 1;
  piece.ue = us + 2;
  for (int i = 0; i < 2; i++) piece.z[i] = (GLfloat)((SumAt(d, i ? piece.ue : us) - 0.5) / 65536);
  return piece;
}

// What the quads of a line share: the line's ends and the values the corners take between them.
struct LineQuads {
  int axis;
  GLdouble m0, length, shift;
  LineEnd e0, e1;
  bool smooth, textured;
  const GLfloat *flatColor;
};

// A quad between `along` (window coordinates along the major axis, in order) with its long edges at
// across[end][side] (window coordinates less the bias), and its ends' depths where the depth test
// is on. Its attributes change only along the major axis: each corner takes the line's values where it lies along that axis, as the software
// rasterizer has them at every pixel centre. Texture coordinates are taken half a pixel further on:
// the chip reads them half a pixel up and to the left of the pixel's centre, so this is the texel
// the software rasterizer takes at the centre, for either filter.
void WriteLineQuad(GlContext *gc, const LineQuads &q, const GLdouble along[2], const GLfloat across[2][2],
                   const GLfloat depth[2]) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const int axis = q.axis;
  const GLfloat bias = axis ? gc->limits.windowBiasYf : gc->limits.windowBiasXf;
  HwPacketAttribs a[2];
  GLfloat z[2], fog[2];
  GLdouble u[2], shifted[2];
  // Where nothing a corner takes changes along the line (a flat colour, no fog or texture, equal
  // rhw and the depths given), no corner needs its fraction of the way along.
  const bool fogged = (gc->span.rasterMode & MODE_FOG) != 0;
  const bool changes = q.smooth || fogged || q.textured || !depth || q.e0.w != q.e1.w;
  for (int i = 0; i < 2; i++) {
    u[i] = changes && q.length != 0.0 ? (along[i] - q.m0) / q.length : i;
    shifted[i] = u[i];
  }
  if (q.shift != 0.0) {
    for (int i = 0; i < 2; i++) shifted[i] = q.length != 0.0 ? (along[i] + q.shift - q.m0) / q.length : i;
    // A shift that would take rhw through zero (an end within the shift of the horizon) is not made.
    for (int i = 0; i < 2; i++) {
      if (!(Along(q.e0.w, q.e1.w, shifted[i]) * Along(q.e0.w, q.e1.w, u[i]) > 0.0)) {
        shifted[0] = u[0];
        shifted[1] = u[1];
      }
    }
  }
  const GLuint flat = q.smooth ? 0 : __glHwVertexColorWord(state, q.flatColor);
  for (int i = 0; i < 2; i++) {
    GLuint colorWord = flat;
    if (q.smooth) {
      GLfloat color[4];
      for (int k = 0; k < 4; k++) color[k] = ColorByte(Along(q.e0.color[k], q.e1.color[k], u[i]));
      colorWord = __glHwVertexColorWord(state, color);
    }
    const GLdouble rhw = Along(q.e0.w, q.e1.w, shifted[i]);
    a[i] = {colorWord, 0.0f, (GLfloat)rhw, 0.0f, 0.0f};
    if (q.textured) {
      a[i].s = (GLfloat)(Along(q.e0.sw, q.e1.sw, shifted[i]) / rhw) - state->texCoordBias;
      a[i].t = (GLfloat)(Along(q.e0.tw, q.e1.tw, shifted[i]) / rhw) - state->texCoordBias;
    }
    z[i] = depth ? depth[i] : (GLfloat)Along(q.e0.z, q.e1.z, u[i]);
    // The chip takes the fog factor as a byte, and a corner past an end where the factor is held at
    // 0 or 1 would run beyond it.
    fog[i] = fogged ? (GLfloat)std::min(1.0, std::max(0.0, Along(q.e0.fog, q.e1.fog, u[i]))) : 0.0f;
  }
  if (q.textured) __glHwRecentreRepeated(gc->textureUnits.textureInUse, a, 2);
  HwQuadCorner corners[4];
  for (int i = 0; i < 4; i++) {
    const int end = i >> 1;
    GLfloat xy[2];
    xy[axis] = (GLfloat)(along[end] - bias);
    xy[1 - axis] = across[end][i & 1];
    // The packet writer adds the drawable's subpixel epsilon to y; the corners are exact already.
    corners[i] = {xy[0], xy[1] - __glGridEpsilonY(gc), z[end], fog[end], a[end]};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, nullptr, corners, 4);
}

// How far from `from` (sixteenths along the walk, from the first pixel's sample), in direction
// `way`, a corner may lie (1 to 15 sixteenths) with every colour component and the fog factor the
// line gives it inside the range the chip holds, where its interpolation runs as the line's does:
// a corner beyond an end where a colour is 0 or 255 would have to be held there, which bends the
// ramp at the pixels near it. At least one step, as the line's pixels need.
int64_t Reach(const GlContext *gc, const LineQuads &q, const LinePath &p, int64_t from, int way) {
  const GLdouble biasAlong = q.axis ? gc->limits.windowBiasY : gc->limits.windowBiasX;
  const bool fog = (gc->span.rasterMode & MODE_FOG) != 0;
  for (int64_t e = 15; e > 1; e--) {
    const GLdouble along = (GLdouble)(p.x0 + p.dir * (from + way * e)) / 16 + biasAlong;
    const GLdouble u = q.length != 0.0 ? (along - q.m0) / q.length : 0.0;
    bool inside = !fog || (Along(q.e0.fog, q.e1.fog, u) >= 0.0 && Along(q.e0.fog, q.e1.fog, u) <= 1.0);
    for (int k = 0; k < 4 && inside && q.smooth; k++) {
      const GLdouble c = Along(q.e0.color[k], q.e1.color[k], u);
      inside = c >= 0.0 && c <= 255.0;
    }
    if (inside) return e;
  }
  return 1;
}

}  // namespace

void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  // The pixels are the software rasterizer's, from its own set-up, so that a change of state that
  // moves lines between the chip and software leaves every line on the same pixels. The line goes
  // out as the one quad between its ends where that covers them, else as the longest
  // parallelograms whose grid-placed corners the chip's edge rules draw on exactly those pixels,
  // one after another; a run of pixels that share their minor coordinate, which no grid or edge
  // rule can move, goes as a rectangle where no longer piece starts there.
  __glInitLineData(gc, v0, v1);
  const LineState &l = gc->line;
  HwContext *hc = (HwContext *)gc;
  hc->lineTaken = hc->lineTakenMost = 0;
  if (l.length == 0) return;
  __glHwPrepareQuadState(gc, HW_STATE_LINE);
  LineQuads q;
  q.axis = l.yMajor ? 1 : 0;
  q.textured = (gc->span.rasterMode & MODE_TEXTURE) != 0;
  q.smooth = (gc->span.rasterMode & MODE_SMOOTH) != 0;
  q.m0 = v0->window[q.axis];
  q.length = (GLdouble)v1->window[q.axis] - q.m0;
  q.shift = q.textured ? kTexelCentre : 0.0;
  q.e0 = EndOf(gc, v0);
  q.e1 = EndOf(gc, v1);
  q.flatColor = v1->color;
  const int axis = q.axis;
  const GLint width = l.widthPasses;
  const GLfloat bias = axis ? gc->limits.windowBiasXf : gc->limits.windowBiasYf;  // across
  const GLdouble biasAlong = axis ? gc->limits.windowBiasY : gc->limits.windowBiasX;
  LinePath p = PathOf(gc, l);
  const LineDepth depth = DepthOf(gc, v0, v1);
  PieceDepth pd, runDepth, quadDepth;
  runDepth.us = INT64_MIN;  // not started
  QuadTries tries;
  Walks walks;
  walks.worked.total = walks.worked.most = walks.checked.total = walks.checked.most = 0;
  walks.worked.open = walks.checked.open = 0;
  walks.known = walks.from = walks.to = 0;
  Piece piece;
  // Short lines try the one quad between their ends first, which nearly all of them take: the
  // nearest grid points, then where their edges fall short the other eight in a second walk, or
  // where the ideal depth corners fall short, corners fitted to the bounds of a second walk.
  // Longer ones, whose first piece nearly always runs to the end too, take the nine tries where
  // that piece falls short.
  const bool shortLine = l.length <= kShortLine;
  bool one = false;
  if (shortLine) {
    TriesStart(l, p, depth, &quadDepth, &tries);
    const int oneQuad = OneQuad(l, p, depth, &tries, &piece, &walks);
    one = oneQuad == 1;
    if (oneQuad == 0) {
      TriesMore(p, depth, &tries);
      tries.tries &= ~1u;
    } else if (oneQuad == 2 && depth.on) {
      DepthStart(depth, -1, &quadDepth);
    }
    if (!one) {
      TriesWalk(&tries, p, depth, &walks);
      one = TriesPiece(tries, depth, l.length, &piece);
    }
  }
  if (!one && (q.smooth || (gc->span.rasterMode & MODE_FOG))) {
    p.reachBefore = Reach(gc, q, p, 0, -1);
    p.reachPast = Reach(gc, q, p, 16 * (int64_t)(l.length - 1), 1);
  }
  for (GLint k = 0; k < l.length; k += piece.count) {
    // The longest piece from k, or the run there where none is longer.
    bool isRun = false;
    if (!one) {
      const GLint run = RunFrom(p, k);
      PieceStart st;
      GLint runTo = k;
      bool runStopped = false;
      piece = run < l.length - k
                  ? LongestPiece(p, depth, k, l.length - k, st, &pd, &walks, run, &runDepth, &runTo, &runStopped)
                  : Piece{k, 0, 0, 0, 0, 0, {0.0f, 0.0f}};
      if (piece.count <= run) {
        const Piece r = RunPiece(p, depth, k, run, &runDepth, runTo, runStopped, &walks);
        isRun = r.count >= piece.count;
        if (isRun) piece = r;
      }
      // The one quad the ends place, wherever it covers the walk where a longer line's first piece
      // falls short.
      Piece whole;
      if (k == 0 && piece.count < l.length && !shortLine) {
        TriesStart(l, p, depth, &quadDepth, &tries);
        TriesMore(p, depth, &tries);
        TriesWalk(&tries, p, depth, &walks);
        if (TriesPiece(tries, depth, l.length, &whole)) {
          piece = whole;
          isRun = false;
        }
      }
    }
    // Ends and edges from the walk's direction to the chip's axes, lower end first.
    const int low = p.dir > 0 ? 0 : 1;
    const int64_t x[2] = {p.x0 + p.dir * piece.us, p.x0 + p.dir * piece.ue};
    GLdouble along[2];
    GLfloat across[2][2], z[2];
    for (int end = 0; end < 2; end++) {
      const int i = end == 0 ? low : 1 - low;
      along[end] = (GLdouble)x[i] / 16 + biasAlong;
      z[end] = piece.z[i];
      if (isRun) {
        // A rectangle around the run, across the rows (columns) of the width.
        const GLfloat minor = (GLfloat)MinorAt(p, k);
        across[end][0] = minor + 0.5f - bias;
        across[end][1] = minor + (GLfloat)width + 0.5f - bias;
      } else {
        const int64_t edge = i == 0 ? piece.a : piece.b;
        across[end][0] = (GLfloat)((GLdouble)edge / 16);
        across[end][1] = (GLfloat)((GLdouble)(edge + 16 * (int64_t)width) / 16);
      }
    }
    WriteLineQuad(gc, q, along, across, depth.on ? z : nullptr);
  }
  hc->lineTaken = walks.worked.total;
  hc->lineTakenMost = walks.worked.most;
  hc->lineChecked = walks.checked.total;
  hc->lineCheckedMost = walks.checked.most;
}

void __glHwSmoothLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const GLfloat x0 = v0->window[0] - gc->limits.windowBiasXf, y0 = v0->window[1] - gc->limits.windowBiasYf;
  const GLfloat x1 = v1->window[0] - gc->limits.windowBiasXf, y1 = v1->window[1] - gc->limits.windowBiasYf;
  const GLfloat dx = x1 - x0, dy = y1 - y0;
  const GLfloat length2 = dx * dx + dy * dy;
  if (length2 == 0.0f) return;
  const GLfloat f = __glFastRsqrt(length2) * (gc->lineState.snappedWidth * 0.5f + 1.0f);
  const GLfloat px = dy * f, py = dx * f;

  const GLuint c1 = __glHwColorWord(v1->color);
  const GLuint c0 = (gc->span.rasterMode & MODE_SMOOTH) ? __glHwColorWord(v0->color) : c1;
  const GLfloat bias = state->lineTexture->coordBias;
  const GLfloat xy[4][2] = {{x0 - px, y0 + py}, {x0 + px, y0 - py}, {x1 - px, y1 + py}, {x1 + px, y1 - py}};
  HwQuadCorner corners[4];
  for (int i = 0; i < 4; i++) {
    const bool far = i >= 2;
    const GlVertex *v = far ? v1 : v0;
    corners[i] = {xy[i][0], xy[i][1], v->window[2], v->fog,
                  {far ? c1 : c0, 0.0f, 1.0f, kSmoothS[i] - bias, kSmoothT[i] - bias}};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, state->lineTexture, corners, 4);
}

void __glHwFlushThenLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwContext *hc = (HwContext *)gc;
  __glHwFinishIfPending(gc);
  hc->savedLineProc(gc, v0, v1);
}
