// The chip's aliased line writer: the depth fit (see line_depth_fit.h).
#include "hw/line/line_depth_fit.h"

#include <math.h>
#include <string.h>

#include "raster/depth.h"
#include "raster/line_setup.h"

namespace hwline {
namespace {

// 2^e for |e| below 1023.
GLdouble PowerOfTwo(GLint e) {
  const uint64_t bits = (uint64_t)(1023 + e) << 52;
  GLdouble v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// Whether the chip stores `stored` where 65536 z + 0.5 is v: with a margin for its own rounding
// where the depth changes along the segment.
bool ChipStores(GLdouble v, GLuint stored, GLdouble margin) {
  if (v < 0.0) return stored == 0;
  if (v >= 65536.0) return stored == 65535;
  const GLdouble f = floor(v);
  return (GLuint)f == stored && v - f >= margin && f + 1.0 - v > margin;
}

// The ranges of every start with no bound taken: a start too far off for the pixels between the
// bounds has none.
void OpenRanges(SegmentDepth *pd) {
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
void SetStarts(SegmentDepth *pd) {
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

// The bound pixel k puts on e, whose sum is `sum` fragment units; false where it puts none.
bool BoundAt(const LineDepth &d, GLint k, long long sum, DepthBound *out) {
  if (!MayBound(d, k, sum)) return false;
  PixelBound(d, k, sum, out);
  return true;
}

// Each start's range narrowed by the bound [lo, hi] at u sixteenths past the start corner; false
// where no start keeps one (nothing is then changed).
bool NarrowRanges(SegmentDepth *pd, GLdouble lo, GLdouble hi, int64_t u) {
  GLdouble low[kStarts], high[kStarts];
  bool any = false;
  // One division a bound: the ranges only guide the search, whose corners are checked exactly.
  const GLdouble per = 1.0 / (GLdouble)(int32_t)u;  // u: sixteenths along, within 32 bits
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
void TakeRanges(SegmentDepth *pd, int count, GLint to) {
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

}  // namespace

LineDepth DepthOf(GlContext *gc, GlVertex *v0, GlVertex *v1, DepthFactorMemo *memo) {
  LineDepth d = {};
  d.on = (gc->span.rasterMode & MODE_ZBUFFER) != 0;
  if (!d.on) return d;
  const BufferObject &db = gc->buffers.depthBuffer;
  GLuint rangeBits;
  memcpy(&rangeBits, &gc->limits.depthScale, sizeof rangeBits);
  if (memo->scale != db.depthScale || memo->rangeBits != rangeBits || memo->factor == 0.0f)
    *memo = {db.depthScale, rangeBits, __glDepthFactor(gc)};
  DepthWalkOfEnds(gc, memo->factor, v0->window[2], v1->window[2], &d.first, &d.step);
  d.shift = (GLint)(db.depthShift & 31);
  d.lowest = __glDepthHalfStep(&db);
  d.highest = (long long)db.depthScale + d.lowest;
  d.length = gc->line.length;
  // Powers of two, from their exponents: no division, no conversion of a 64-bit integer.
  d.perStored = PowerOfTwo(d.shift);
  d.perUnit = PowerOfTwo(-d.shift);
  d.mask = ((long long)1 << d.shift) - 1;
  d.edge = ((long long)1 << d.shift) / 32;
  d.nearFloats = (((long long)1 << d.shift) >> 8) + (((long long)1 << d.shift) >> 22) + 2;
  const long long lastSum = d.first + (long long)d.step * (d.length - 1);
  d.firstHeld = StoredAt(d, 0) != (GLuint)((unsigned long long)d.first >> d.shift);
  d.lastHeld = StoredAt(d, d.length - 1) != (GLuint)((unsigned long long)lastSum >> d.shift);
  return d;
}

void DepthStart(const LineDepth &d, int64_t us, SegmentDepth *pd) {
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

bool TakeDepth(const LineDepth &d, SegmentDepth *pd, GLint k, long long sum) {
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

bool CornersStore(const LineDepth &d, const SegmentDepth &pd, int count, GLint last, int64_t ue, GLfloat za,
                  GLfloat zb) {
  // The fraction of the way along in one product a pixel: its rounding, some 2^-52 of the value,
  // lies far inside the margin.
  const GLdouble margin = za == zb ? 0.0 : kMargin, per = 1.0 / (GLdouble)(int32_t)(ue - pd.us);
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
      const GLdouble t = (GLdouble)(int32_t)(16 * (int64_t)k - pd.us) * per;
      const GLuint stored = k == pd.b[i].k0 ? pd.b[i].stored : StoredAt(d, k);
      if (!ChipStores(((GLdouble)za + t * ((GLdouble)zb - (GLdouble)za)) * 65536.0 + 0.5, stored, margin))
        return false;
      if (k == k1) break;
    }
  }
  return true;
}

bool DepthFits(const LineDepth &d, SegmentDepth *pd, GLint last, int64_t ue, GLfloat z[2]) {
  int count = pd->count;
  while (count > 0 && pd->b[count - 1].k0 > last) count--;
  const GLint to = count > 0 ? std::min(pd->b[count - 1].k1, last) : -1;
  const GLdouble span = (GLdouble)(int32_t)(ue - pd->us), sum = SumAt(d, ue);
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

}  // namespace hwline
