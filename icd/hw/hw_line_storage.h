// The aliased line writer's working storage: the depth bounds of the segment being searched, of the
// run at its start and of the one quad between the line's ends (256 bounds each), what the walks
// keep of the latest 2048 pixels, the slope bounds of a segment's start, and the context's depth
// factor with what it was taken from. Some 37 KB, held in the hardware context
// (HwContext::lineStorage) rather than in the writer's stack frame. Every line sets up what it
// reads of it, but for the depth factor, which is kept while its inputs hold.
#pragma once

#include "hw/hw_line_segment_search.h"

struct HwLineStorage {
  hwline::SegmentDepth segment, run, quad;
  hwline::Walks walks;
  hwline::SegmentStart start;
  hwline::DepthFactorMemo depthFactor;
};
