// The hardware context's vertex-array handlers of triangle fans and polygons. The array path's
// own walks already do what the chip needs: each triangle (centre, previous, current) goes to the
// render-triangle procedure (a writer of the chip) or, with clip codes, to the triangle clipper,
// a later batch carries the centre and the last vertex over, and the polygon's interior edges are
// hidden for the line and point modes.
#include "frame/context.h"
#include "hw/hw_state.h"
#include "vertex/varray.h"

void __glHwTriangleFanFromArrays(GlContext *gc, GLint first, GLint count, const GLuint *elements) {
  __glDrawArraysTriFan(gc, first, count, elements);
}

void __glHwPolygonFromArrays(GlContext *gc, GLint first, GLint count, const GLuint *elements) {
  __glDrawArraysPolygon(gc, first, count, elements);
}
