// Region arithmetic on rectangle lists in y-x banded form, as GDI keeps regions: rectangles
// sorted by top and then left, each horizontal band holding disjoint rectangles of one height,
// vertically adjacent bands with equal spans merged. Every result is in that form, whatever
// overlapping or unsorted input it came from.
#pragma once

#include <vector>

#include "win32/win32.h"

enum RegionOp { RegionAnd, RegionOr, RegionXor, RegionDiff };

// The banded union of arbitrary rectangles; empty ones are dropped.
std::vector<RECT> RegionNormalize(const std::vector<RECT> &rects);
// a op b, both already banded.
std::vector<RECT> RegionCombine(const std::vector<RECT> &a, const std::vector<RECT> &b, RegionOp op);
// The smallest rectangle holding every one; all zero when there are none.
RECT RegionBounds(const std::vector<RECT> &rects);
