// The chip's aliased line writer: the segment search, the longest parallelograms (or rectangles
// around runs) one after another along a line that the chip draws on exactly the walk's pixels,
// with its depth.
//
// How the segments are found. The walk is a straight line in the 31-bit fraction it steps by: its
// low edge, on which every pixel's sample lies at or above it and less than a pixel above. The one
// quad between the line's own ends (a grid step outside its first and last samples, its low edge on
// the grid points nearest the walk's line there or one step either side: nine tries) is checked
// with integer edge values at each pixel, as the chip's rules give them. A short line tries the
// nearest grid points first, in a walk that checks the ideal depth corners at the pixels whose sums
// lie within their error of a stored value's edge as they come; nearly all short lines go so.
// Otherwise the segments follow one another from the first pixel: each starts at the grid point
// nearest the walk's line of the fifteen between the previous pixel's sample and its first, and
// walks on pixel by pixel, each pixel narrowing the range of slopes a low edge from that start may
// take and still draw it (two whole numbers against the bounds, changed by additions from pixel to
// pixel), and, with the depth test on, narrowing the slopes of the depth error where the pixel lies
// near a stored value's edge (see SegmentDepth). The walk stops where either range is empty; from
// its last pixel back, the first end (of the fifteen grid places past a pixel's sample) whose rise
// the slopes allow, and whose corner depth stores the walk's depth, ends the segment. A run of
// pixels that share their minor coordinate goes as a rectangle where no parallelogram from its
// start is longer. Where a longer line's first segment falls short, the one quad's nine tries are
// taken in a walk of their own. A walk often runs well past its segment (the slopes narrow until
// few ends fit), and the next segments start inside it; a pixel a walk works out for the second
// time is kept (see Walks), so no pixel is worked out more than twice, and the search is linear in
// the line's length.
#pragma once

#include "hw/line/line_walks.h"

namespace hwline {

// One way of starting a segment: the low edge leaves (us, a). Every pixel taken since bounds the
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
// How many pixels before its last one a segment may end for the next one's sake.
const GLint kStartSearch = 16;
// Lines up to this many pixels try the one quad between their ends before any segment.
const GLint kShortLine = 32;
struct SegmentStart {
  int64_t us, a;
  int changes;  // how many of the kept bounds are in use; past kChanges the oldest are dropped
  GLint from[kChanges];
  Slopes s[kChanges];  // the bounds from pixel from[i] on, the latest at (changes - 1) % kChanges
  Segment best;          // the longest segment found from this start; count 0 for none
};

inline namespace KORA_HW_LINE_VARIANT {

// The longest segment from pixel `first`, of at most `limit` pixels, whose grid-placed
// parallelogram the chip draws on exactly the walk's pixels, with the walk's depth where the test
// is on; it starts as StartAt places it. The same walk takes the depth of the run of `run` pixels
// from `first` for its rectangle, into `runDepth`: up to pixel *runTo, or where *runStopped, to
// the pixel before it.
Segment LongestSegment(const LinePath &p, const LineDepth &d, GLint first, GLint limit, SegmentStart &st,
                       SegmentDepth *pd, Walks *walks, GLint run, SegmentDepth *runDepth, GLint *runTo, bool *runStopped);

// The run of `run` pixels from k as a rectangle, its ends a grid step outside the first pixel's
// sample and past the last one's: the whole run, or with the depth test on, its longest part from
// k whose corners store the walk's depth, ending at any of the fifteen places past a pixel's
// sample. pd holds the run's depth up to pixel `to` (k: none yet) or, where `stopped`, all it can;
// it is started from the run's start only where a pixel before `to` bounded it.
Segment RunSegment(const LinePath &p, const LineDepth &d, GLint k, GLint run, SegmentDepth *pd, GLint to,
                   bool stopped, Walks *walks);

}  // inline namespace KORA_HW_LINE_VARIANT
}  // namespace hwline
