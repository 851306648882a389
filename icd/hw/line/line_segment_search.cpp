// The chip's aliased line writer: the segment search (see line_segment_search.h).
#include "hw/line/line_segment_search.h"

#include <math.h>
#include <stdlib.h>

#include <type_traits>

namespace hwline {
inline namespace KORA_HW_LINE_VARIANT {
namespace {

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
  // d, sixteenths along a segment, lies within 32 bits: converted from a 32-bit word, which the x87
  // loads without the stall of a 64-bit reload of two 32-bit stores.
  const GLdouble lowND = s.lowN * (GLdouble)(int32_t)d, highND = s.highN * (GLdouble)(int32_t)d;
  const GLdouble nearest = Nearest(lowND / s.lowD);
  GLdouble c = nearest;  // the least rise at or above low d, made exact below
  if (c * s.lowD < lowND) c += 1;
  if ((c - 1) * s.lowD >= lowND) c -= 1;
  if (tieSign < 0 && c < 0) c = 0;
  if ((tieSign <= 0 || c <= 0) && c * s.highD < highND) {
    *rise = (int64_t)c;
    return true;
  }
  if (tieSign == 0) return false;
  c = nearest;  // the least rise above low d, made exact below
  if (c * s.lowD <= lowND) c += 1;
  if ((c - 1) * s.lowD > lowND) c -= 1;
  if (tieSign > 0 && c < 1) c = 1;
  if ((tieSign > 0 || c <= -1) && c * s.highD <= highND) {
    *rise = (int64_t)c;
    return true;
  }
  return false;
}


// Where a segment from pixel k starts: of the fifteen places between the previous pixel's sample
// and k's (before the first pixel, those the line's colours and fog reach), the one where the
// walk's line passes nearest a grid point, and that grid point. Returns how near (2^31 a
// sixteenth).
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

// The longest segment from st that ends past pixel `last` or before it: at each pixel from there
// back, the fifteen ends between its sample and the next (past the last pixel, those the line's
// colours and fog reach), with the bounds as they stood there, and with the depth test on, the
// first whose corners store the walk's depth up to that pixel.
void Finish(SegmentStart &st, const LinePath &p, const LineDepth &d, SegmentDepth *pd, GLint first, GLint last) {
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
      // The next segment starts where the walk's line passes near a grid point, or it would stay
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

}  // namespace

Segment LongestSegment(const LinePath &p, const LineDepth &d, GLint first, GLint limit, SegmentStart &st,
                       SegmentDepth *pd, Walks *walks, GLint run, SegmentDepth *runDepth, GLint *runTo, bool *runStopped) {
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
  // the start (sixteenths, within 32 bits), and the position within the pixel, 2^31 a pixel, which
  // steps as the software walk's 31-bit fraction does (a carry out sets bit 31). Pixels before
  // readEnd are read as an earlier walk kept them, their position taken by StepTo.
  const GLint readEnd = WalkBegin(walks, first);
  const int64_t minor0 = first < readEnd ? walks->minor[KeptAt(first)] : MinorAt(p, first);
  int64_t keptRest = p.m0 + (int64_t)first * p.step - minor0 * kOne;
  GLuint rest = (GLuint)keptRest;
  const GLuint fractionStep = (GLuint)p.step;
  int32_t y = (int32_t)(16 * (minor0 + 1 - p.biasMinor) - st.a), u = (int32_t)(16 * (int64_t)first - st.us);
  // The minor coordinate of the pixel y stands for.
  auto minorOf = [&](int32_t at) { return ((at + st.a) >> 4) - 1 + p.biasMinor; };
  GLint runEnd = d.on ? first + run : first;  // where the run's depth stops being taken
  // The bounds as whole numbers, and the sample against them: below = (y - 16) lowD - lowN u is
  // positive where the sample's pixel lies above the low bound, which then rises to it, and
  // above = y highD - highN u negative where the sample lies below the high bound, which then falls
  // to it. Both change by additions from pixel to pixel, whose 64-bit terms are taken where the
  // bounds change; every product is exact in 64 bits (the bounds' numbers below 2^41, u below 2^20).
  int64_t lowN = -wide, lowD = 1, highN = wide, highD = 1;
  int64_t below = (y - 16) * lowD - lowN * u, above = y * highD - highN * u;
  const int32_t across = p.step > 0 ? 16 : -16;
  int64_t lowAlong = 16 * lowN, highAlong = 16 * highN, lowAcross = across * lowD, highAcross = across * highD;
  // MayBound's test in one mask: a sum lies within 1/32 of a stored value's edge (a power of two)
  // where, moved up by that 1/32 (`near`), its bits from 1/16 of a stored value up to the stored
  // value are all clear. The mask lies within the low 32 bits, which `near` keeps (the sum itself
  // is worked out only at the pixels that bound the depth). A buffer with no bits below 1/32 of a
  // stored value leaves the mask empty, every pixel then going to TakeDepth's own test.
  const GLuint nearMask = (GLuint)(d.mask & ~(2 * d.edge - 1)), nearStep = (GLuint)d.step;
  GLuint near = (GLuint)(d.first + d.step * first + d.edge);
  auto sumAt = [&](GLint k) { return d.first + d.step * k; };
  const GLuint ends = (GLuint)d.length - 2;
  // Pixel j of the walk, in one of three stretches: read as kept (before readEnd), worked out and
  // kept (before keepEnd, where an earlier walk worked it out), or worked out; with the depth test
  // on or off (`depth`, for the walk without the depth's work); false where the walk stops there.
  const GLint keepEnd = std::max(readEnd, std::min(walks->known, first + limit));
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
      if (!bounds || TakeDepth(d, runDepth, j, sumAt(j))) *runTo = j + 1;
      else *runStopped = true, runEnd = j;
    }
    const bool lowUp = below > 0, highDown = above < 0;
    if (lowUp | highDown) {
      const int64_t nlN = lowUp ? y - 16 : lowN, nlD = lowUp ? u : lowD;
      const int64_t nhN = highDown ? y : highN, nhD = highDown ? u : highD;
      if (nlN * nhD >= nhN * nlD) return false;  // nothing from this start covers pixel j
    }
    if (bounds && !TakeDepth(d, pd, j, sumAt(j))) return false;  // nor stores its depth with the rest
    if (lowUp | highDown) {
      if (lowUp) lowN = y - 16, lowD = u, below = 0, lowAlong = 16 * lowN, lowAcross = across * lowD;
      if (highDown) highN = y, highD = u, above = 0, highAlong = 16 * highN, highAcross = across * highD;
      if (st.from[(st.changes - 1) % kChanges] == j) st.changes--;  // the first pixel's own
      const int at = st.changes % kChanges;
      st.from[at] = j;
      st.s[at] = {lowN, lowD, highN, highD};
      st.changes++;
    }
    u += 16;
    below -= lowAlong;
    above -= highAlong;
    bool crossed;
    if (kind == 0) {
      int64_t minor = minorOf(y);
      crossed = StepTo(walks, p, readEnd, j + 1, &minor, &keptRest) != 0;
      rest = (GLuint)keptRest;
    } else {
      rest += fractionStep;
      crossed = (rest >> 31) != 0;
      rest &= 0x7FFFFFFFu;
    }
    if (crossed) {
      y += across;
      below += lowAcross;
      above += highAcross;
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

Segment RunSegment(const LinePath &p, const LineDepth &d, GLint k, GLint run, SegmentDepth *pd, GLint to,
                   bool stopped, Walks *walks) {
  const int64_t us = 16 * (int64_t)k - 1;
  Segment segment = {k, run, us, 16 * (int64_t)(k + run - 1) + 1, 0, 0, {0.0f, 0.0f}};
  if (!d.on) return segment;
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
      if (DepthFits(d, pd, last, ue, segment.z)) {
        segment.count = last - k + 1;
        segment.ue = ue;
        return segment;
      }
    }
  }
  // No float corners store one pixel's value (which a constant depth always can): the ideal ones.
  segment.count = 1;
  segment.ue = us + 2;
  for (int i = 0; i < 2; i++) segment.z[i] = (GLfloat)((SumAt(d, i ? segment.ue : us) - 0.5) / 65536);
  return segment;
}

}  // inline namespace KORA_HW_LINE_VARIANT
}  // namespace hwline
