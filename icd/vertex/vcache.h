// The vertex cache: an immediate-mode path that only stores untransformed vertices (with the
// current attributes they need) into the array path's vertex buffer, and transforms, clip-tests
// and draws them in batches of up to 36 through the array path's batch procedures and primitive
// handlers. Strip, fan, loop and polygon vertices are carried into the next batch.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

typedef void (*GlVcCopyAttrsProc)(GlContext *gc, GlVertex *v);
typedef void (*GlVcBatchProc)(GlContext *gc, GLint slot, GLint element, GLint count);

// Vertex-cache state. Validation reads `enabled` for the finish need mask.
struct GlVertexCache {
  GlVertex *vertices;  // slot 0: the vertex buffer of the array path (kept equal to bufferMemory)
  GLint count;         // stored vertices, at most VC_BATCH
  GLint step;          // 1 between the cached glBegin and glEnd, 0 outside
  GLuint flags;        // VC_* bits
  GLubyte enabled;     // the cache is in use
  GLenum mode;         // primitive mode of the open primitive
  GLint processed;     // slots below it need no completion
  GLuint sizesSeen;    // 1, 2, 4: vertices given with 2, 3, 4 coordinates since glBegin
  GlVcCopyAttrsProc copyAttrs;
  GlVcBatchProc batch2, batch3, batch4;  // by the batch's largest coordinate count
};

// flags bits.
enum : GLuint {
  VC_LOOP_STARTED = 0x1,       // a line loop was drawn in part: its pieces are strips
  VC_POLYGON_CONTINUED = 0x2,  // a polygon spans batches
  VC_CONTINUED = 0x4,          // the batch continues a primitive: the line stipple goes on
  VC_COMPLETED = 0x8,          // the finish procedure completed vertices of this batch
};

enum : GLint {
  VC_BATCH = 36,
};

// Reasons for a flush.
enum : GLint {
  VC_FLUSH_END = 0,
  VC_FLUSH_FULL = 1,
};

// Process-wide switch "__GL_DISABLE_OG_VCACHE": batches are processed by the C++ procedure.
extern GLubyte __glDisableOgVcache;

void __glInitVertexCache(GlContext *gc);
void __glFreeVertexCache(GlContext *gc);
void __glPickVertexCacheProcs(GlContext *gc);
// Turns the cache off; when it was on, the next command validates again, which puts the ordinary
// immediate-mode entries and need masks back.
void __glTurnVertexCacheOff(GlContext *gc);
void __glFlushVertexCache(GlContext *gc, GLint reason);
// The finish procedure while the cache is in use.
void __glVcApplyCurrentAttrs(GlContext *gc);
// Attribute copies by need code (normal, colour or index, texture coordinates).
void __glVcCopyAttrsN(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsC(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsI(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsNC(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsNI(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsT(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsNT(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsCT(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsIT(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsNCT(GlContext *gc, GlVertex *v);
void __glVcCopyAttrsNIT(GlContext *gc, GlVertex *v);
void __glVcBatchGenerated2(GlContext *gc, GLint slot, GLint element, GLint count);
void __glVcBatchGenerated3(GlContext *gc, GLint slot, GLint element, GLint count);
void __glVcBatchGenerated4(GlContext *gc, GLint slot, GLint element, GLint count);

// The cached entry points that the picker installs in the executing table.
extern "C" {
void APIENTRY __glVcBegin(GLenum mode);
void APIENTRY __glVcEnd(void);
void APIENTRY __glVcVertex2fv(const GLfloat *v);
void APIENTRY __glVcVertex3fv(const GLfloat *v);
void APIENTRY __glVcVertex4fv(const GLfloat *v);
}
