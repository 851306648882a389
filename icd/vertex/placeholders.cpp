// Stand-ins for procedures of the vertex pipeline that later work supplies: each is weak, and the
// real definition replaces it at link time (the core is always linked whole).
#include "frame/context.h"
#include "vertex/clip.h"
#include "vertex/vertex_util.h"

// Until the polygon clipper exists, quads that straddle a plane are not drawn.
__attribute__((weak)) void __glClipPolygon(GlContext *, GlVertex **, GLint, GLuint) {}

// Without lighting there are no light vectors to follow the modelview.
__attribute__((weak)) void __glTransformLightVectors(GlContext *) {}
