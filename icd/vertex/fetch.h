// Fetch procedures: one per (array, type, size), converting one client element into its field of
// a GlVertex, the current-value fetchers used for arrays the state does not need, and the tables
// that the pointer calls choose from.
#pragma once

#include "frame/context.h"

// Tables of 55 element procedures followed by 55 fetch procedures, indexed by
// 5 x (type - GL_BYTE) + size; a zero entry is an unsupported combination.
enum : GLuint { ARRAY_TABLE_ENTRIES = 55 };
struct GlArrayProcTable {
  GlArrayElementProc element[ARRAY_TABLE_ENTRIES];
  GlArrayFetchProc fetch[ARRAY_TABLE_ENTRIES];
};
extern const GlArrayProcTable __glVertexArrayProcs;
extern const GlArrayProcTable __glNormalArrayProcs;
extern const GlArrayProcTable __glColorArrayProcs;
extern const GlArrayProcTable __glIndexArrayProcs;
extern const GlArrayProcTable __glTexCoordArrayProcs;

static inline GLint __glArrayTableIndex(GLenum type, GLint size) {
  return 5 * (GLint)(type - GL_BYTE) + size;
}

// The packable fetchers: interleaved float data that shares the vertex array's stride.
void __glFetchVertex3f(GlContext *gc, const void *element, GlVertex *v);
void __glFetchNormal3f(GlContext *gc, const void *element, GlVertex *v);
void __glFetchColor3f(GlContext *gc, const void *element, GlVertex *v);
void __glFetchIndexf(GlContext *gc, const void *element, GlVertex *v);
void __glFetchTexCoord2f(GlContext *gc, const void *element, GlVertex *v);
void __glFetchEdgeFlag(GlContext *gc, const void *element, GlVertex *v);

// Current-value fetchers: same shape, the element address is ignored.
void __glFetchCurrentNormal(GlContext *gc, const void *element, GlVertex *v);
void __glFetchCurrentColor(GlContext *gc, const void *element, GlVertex *v);
void __glFetchCurrentIndex(GlContext *gc, const void *element, GlVertex *v);
void __glFetchCurrentTexCoord(GlContext *gc, const void *element, GlVertex *v);
void __glFetchCurrentEdgeFlag(GlContext *gc, const void *element, GlVertex *v);

// The element procedure of an array nothing is drawn from.
void APIENTRY __glNopElement(const void *element);
