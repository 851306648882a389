#include "raster/polygon_offset.h"

#include <math.h>

#include <utility>

#include "raster/depth.h"

GLfloat __glGridPolygonOffset(const GlContext *gc, const int64_t gx[3], const int64_t gy[3], const GLfloat z[3]) {
  // The vertices by row, then column: whatever order a path hands them over in, the same
  // differences are formed and the slopes round alike.
  int o[3] = {0, 1, 2};
  auto before = [&](int i, int j) { return gy[i] < gy[j] || (gy[i] == gy[j] && gx[i] < gx[j]); };
  if (before(o[1], o[0])) std::swap(o[0], o[1]);
  if (before(o[2], o[1])) std::swap(o[1], o[2]);
  if (before(o[1], o[0])) std::swap(o[0], o[1]);
  const int64_t dx1 = gx[o[1]] - gx[o[0]], dy1 = gy[o[1]] - gy[o[0]];
  const int64_t dx2 = gx[o[2]] - gx[o[0]], dy2 = gy[o[2]] - gy[o[0]];
  const GLdouble area = (GLdouble)(dx1 * dy2 - dx2 * dy1);
  const BufferObject &d = gc->buffers.depthBuffer;
  const GLdouble factor = __glDepthFactor(gc);
  GLdouble slope = 0.0;
  if (area != 0.0) {
    const GLdouble dz1 = (GLdouble)z[o[1]] - z[o[0]], dz2 = (GLdouble)z[o[2]] - z[o[0]];
    // Per 1/16 pixel on the grid, so 16 times that per pixel.
    const GLdouble dzdx = fabs((dz1 * (GLdouble)dy2 - dz2 * (GLdouble)dy1) / area) * 16.0;
    const GLdouble dzdy = fabs((dz2 * (GLdouble)dx1 - dz1 * (GLdouble)dx2) / area) * 16.0;
    slope = (dzdx > dzdy ? dzdx : dzdy) * factor;
  }
  // In the depth buffer's units, as the software rasterizer has always formed it.
  const GLdouble offset = slope * gc->polygonState.offsetFactor +
                          (GLdouble)d.depthScale * gc->polygonState.offsetUnits * d.offsetUnit;
  const GLdouble limited = __glLimitDepthOffset(offset, (GLdouble)d.depthScale);
  return (GLfloat)(__glOffsetAsStored(gc, limited) / factor);
}
