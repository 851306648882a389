// The chip's aliased line writer: the one quad between a line's own ends, which nearly every short
// line and many longer ones go out as.
#pragma once

#include "hw/line/line_walks.h"

namespace hwline {

// The one quad between the line's own ends, a grid step outside its first and last samples, where
// the chip draws it on exactly the walk's pixels (and, with the depth test on, stores its depth):
// its low edge on the grid points nearest the walk's line at its ends, or a step either side (nine
// tries). The chip splits it into two triangles along a diagonal that draws each of its samples
// once, so between the ends a sample is drawn when both long edges draw it: each pixel the walk
// visits must be the first of its column the low edge draws, and the last of the width the high
// edge draws. With the low edge's value e at a sample (positive inside, 16 length across a pixel),
// that is e in (0, 16 length), with one end of it closed: e = 0 where the low edge's tie rule draws
// the sample, else e = 16 length, where the high edge's (whose gradient is the opposite) does.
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
  SegmentDepth *depth;  // the bounds the pixels taken put on the corners, from the start at -1
};

inline namespace KORA_HW_LINE_VARIANT {

void TriesStart(const LineState &l, const LinePath &p, const LineDepth &d, SegmentDepth *pd, QuadTries *q);

// All nine tries from the first pixel, and their depth bounds started, before a walk takes them.
void TriesMore(const LinePath &p, const LineDepth &d, QuadTries *q);

// The one quad where a try drew all n pixels: the ideal depth corners where they store the depth
// at every pixel that bounds them (and lie near enough the ideal values for the others to keep
// theirs), else corners fitted to the bounds.
bool TriesSegment(const QuadTries &q, const LineDepth &d, GLint n, Segment *segment);

// The tries over the line in a walk of their own, until none is left or the line ends.
void TriesWalk(QuadTries *q, const LinePath &p, const LineDepth &d, Walks *w);

// The one quad of a short line (kShortLine pixels at most), tried before any segment: the nearest
// grid points alone, with the ideal depth corners checked at each pixel that lies near a stored
// value's edge as it comes, where the line's depth can leave its stored value. Returns 1 where that
// is the line's quad, 2 where its edges cover the walk but the ideal depth corners do not store its
// depth, 0 where its edges do not cover the walk.
int OneQuad(const LineState &l, const LinePath &p, const LineDepth &d, QuadTries *q, Segment *segment, Walks *walks);

}  // inline namespace KORA_HW_LINE_VARIANT
}  // namespace hwline
