// The chip's aliased line writer: the one quad between a line's ends (see line_one_quad.h).
#include "hw/line/line_one_quad.h"

#include <math.h>

#include <type_traits>

namespace hwline {
inline namespace KORA_HW_LINE_VARIANT {
namespace {

// The nine tries: the low edge's grid points at the two ends, from the nearest ones.
const int kTries[9][2] = {{0, 0}, {1, 1}, {-1, -1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, -1}, {-1, 1}};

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

// Pixel k, its depth sum `sum`, taken by every live try; `bounds` where it may bound the depth
// corners (MayBound), `carry` the walk's step across (-1, 0 or 1) to the next pixel.
inline void TriesTake(QuadTries *q, const LineDepth &d, GLint k, long long sum, bool bounds, int64_t carry) {
  GLuint off = 0;
  const int64_t crossed = carry == 0 ? 0 : carry > 0 ? q->pixel : -q->pixel;
  for (GLuint live = q->tries; live != 0; live &= live - 1) {
    const int t = __builtin_ctz(live);
    off |= (GLuint)((uint64_t)q->e[t] >= (uint64_t)q->pixel) << t;
    q->e[t] += q->along[t] + crossed;
  }
  q->tries &= ~off;
  if (q->tries != 0 && bounds && !TakeDepth(d, q->depth, k, sum)) q->tries = 0;
}

}  // namespace

void TriesStart(const LineState &l, const LinePath &p, const LineDepth &d, SegmentDepth *pd, QuadTries *q) {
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

void TriesMore(const LinePath &p, const LineDepth &d, QuadTries *q) {
  for (int t = 1; t < 9; t++) SetTry(q, p, t);
  q->tries = 0x1FFu;
  if (d.on) DepthStart(d, -1, q->depth);
}

bool TriesSegment(const QuadTries &q, const LineDepth &d, GLint n, Segment *segment) {
  if (q.tries == 0) return false;
  const int t = __builtin_ctz(q.tries);
  const int64_t a = q.nearest[0] + kTries[t][0], b = q.nearest[1] + kTries[t][1];
  *segment = {0, n, -1, q.ue, q.low ? b : a, q.low ? a : b, {q.z[0], q.z[1]}};
  if (!d.on) return true;
  if (q.lo <= q.hi && CornersStore(d, *q.depth, q.depth->count, n - 1, q.ue, q.z[0], q.z[1])) return true;
  return DepthFits(d, q.depth, n - 1, q.ue, segment->z);
}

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

int OneQuad(const LineState &l, const LinePath &p, const LineDepth &d, QuadTries *q, Segment *segment, Walks *walks) {
  const GLint n = l.length, last = n - 1;
  SegmentDepth *pd = q->depth;
  pd->us = -1;
  bool ideal = true;  // the ideal corners store the depth at every pixel checked
  auto idealKeeps = [&](GLint k) {
    PixelBound(d, k, d.first + (long long)d.step * k, &pd->b[0]);
    return CornersStore(d, *pd, 1, k, q->ue, q->z[0], q->z[1]);
  };
  // The walk's position within the pixel steps as the software walk's 31-bit fraction (a carry sets
  // bit 31), the edge value by `change`, or `crossChange` where the walk steps across; the depth
  // sums' bits below their stored value in 32 bits (the mask lies within them).
  const int64_t change = q->along[0], pixel = q->pixel, crossChange = change + (p.step > 0 ? pixel : -pixel);
  const GLuint fractionStep = (GLuint)p.step, dstep = (GLuint)d.step, mask = (GLuint)q->mask, lo = (GLuint)q->lo;
  const GLuint width = (GLuint)std::max(q->hi - q->lo, 0LL);
  const long long lastSum = d.first + d.step * last;
  // A sum whose bits below its stored value lie in [lo, lo + width] keeps it under the ideal
  // corners unchecked. Where both ends' sums do so within one stored value, the line's depth cannot
  // leave it and no pixel needs the check: the walk goes over the edges alone.
  auto unchecked = [&](long long sum) { return (GLuint)(((GLuint)sum & mask) - lo) <= width; };
  const bool checks =
      d.on && !((d.first >> d.shift) == (lastSum >> d.shift) && unchecked(d.first) && unchecked(lastSum));
  GLuint sum = (GLuint)d.first, rest = (GLuint)q->rest0;
  // A short line's edge value within [0, pixel) and its changes a pixel lie within some ten
  // thousand (sixteenths times its length in sixteenths): 32 bits, starting out of range where the
  // first pixel already is.
  const int32_t change32 = (int32_t)change, crossChange32 = (int32_t)crossChange;
  const GLuint pixel32 = (GLuint)pixel;
  int32_t at = (uint64_t)q->e[0] < (uint64_t)pixel ? (int32_t)q->e[0] : -1;
  GLint k = 0;
  auto walk = [&](auto depth) {
    for (; k < n && (GLuint)at < pixel32; k++) {
      if (decltype(depth)::value && (GLuint)((sum & mask) - lo) > width && ideal) ideal = idealKeeps(k);
      sum += dstep;
      rest += fractionStep;
      at += (rest >> 31) != 0 ? crossChange32 : change32;
      rest &= 0x7FFFFFFFu;
    }
  };
  if (checks) walk(std::true_type());
  else walk(std::false_type());
  WalkEnd(walks, 0, 0, std::min(k + 1, n));
  if (k < n) return 0;
  if (!d.on) return TriesSegment(*q, d, n, segment) ? 1 : 0;
  // The ends, where the hold to the depth range may move their stored values.
  if (ideal && (d.first < d.lowest || d.first > d.highest)) ideal = idealKeeps(0);
  if (ideal && (lastSum < d.lowest || lastSum > d.highest)) ideal = idealKeeps(last);
  if (!ideal) return 2;
  const int64_t a = q->nearest[0], b = q->nearest[1];
  *segment = {0, n, -1, q->ue, q->low ? b : a, q->low ? a : b, {q->z[0], q->z[1]}};
  return 1;
}

}  // inline namespace KORA_HW_LINE_VARIANT
}  // namespace hwline
