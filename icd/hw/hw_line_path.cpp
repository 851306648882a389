// The chip's aliased line writer: the software walk as a straight line (see hw_line_path.h).
#include "hw/hw_line_path.h"

#include "raster/grid_edge.h"

namespace hwline {

GLint RunFrom(const LinePath &p, GLint k) {
  if (p.step == 0) return p.length - k;
  const int64_t at = p.m0 + (int64_t)k * p.step, minor = __glFloorDiv(at, kOne);
  // The first pixel past k whose position leaves [minor, minor + 1) pixels.
  const int64_t next = p.step > 0 ? __glFloorDiv((minor + 1) * kOne - at + p.step - 1, p.step)
                                  : __glFloorDiv(at - minor * kOne, -p.step) + 1;
  return (GLint)std::min<int64_t>(next, p.length - k);
}

}  // namespace hwline
