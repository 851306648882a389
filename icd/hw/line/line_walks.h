// The chip's aliased line writer: what the segment search's walks keep of the pixels they work out,
// so that no pixel is worked out more than twice however often walks go over it.
//
// The writer is built twice: into the driver, and with KORA_HW_LINE_COUNTS into a library of its
// own for the line writer's benchmark and tests (Vnxoglnt_line_counts, hw/line/line_writer.h), where
// the walks also count the pixels they go over. The code that differs between the two builds (the
// walks and what calls them) lives in an inline namespace named for the build, so that both link
// into one program; the records are the same in both.
#pragma once

#include <stdint.h>

#include <algorithm>

#include "hw/line/line_depth_fit.h"
#include "hw/line/line_path.h"

#if KORA_HW_LINE_COUNTS
#define KORA_HW_LINE_VARIANT counted
#else
#define KORA_HW_LINE_VARIANT product
#endif

namespace hwline {

// The walks of a line. Where a walk works a pixel out for the second time (steps to its minor
// coordinate from the pixel before, or tests its depth sum against the stored values' edges), it
// keeps what it found, and a later walk over that pixel reads it there instead of working it out a
// third time: the pixel's minor coordinate and whether it may bound the depth corners depend on the
// line alone, not on the segment. The latest kKept pixels kept are held, pixel k at k mod kKept:
// every walk starts at or past the one before.
const GLint kKept = 2048;  // a power of two
struct Walks {
  GLint known;     // every pixel before this one has been worked out
  GLint from, to;  // pixels from .. to - 1 are kept
  int32_t minor[kKept];
  uint8_t bound[kKept];
};
inline GLint KeptAt(GLint k) { return k & (kKept - 1); }

#if KORA_HW_LINE_COUNTS
// How often the segment search went over the pixels, in the writer built for the benchmark and the
// tests alone (line_writer.h): each walk over pixels from .. to - 1 starting at or past the one
// before.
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

// The pixels the walks of the line being written worked out, and those they went over.
struct WalkTallies {
  Tally worked, checked;
};
extern thread_local WalkTallies *gWalkTallies;
#endif

inline namespace KORA_HW_LINE_VARIANT {


// Where a walk from pixel `first` reads kept pixels up to: the pixels it works out from there and
// before `known` it keeps, after those already kept.
inline GLint WalkBegin(Walks *w, GLint first) {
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
#if KORA_HW_LINE_COUNTS
  // What each walk checks against its own start is counted apart from what it works out.
  Count(&gWalkTallies->checked, first, end);
  Count(&gWalkTallies->worked, std::min(std::max(first, readEnd), end), end);
#endif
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

}  // inline namespace KORA_HW_LINE_VARIANT
}  // namespace hwline
