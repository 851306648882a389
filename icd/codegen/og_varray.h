// The vertex-array generators: the batch routine that fetches, transforms and clip-tests array
// elements into the vertex buffer, with its own cache, and the triangle-strip routine.
#pragma once

#include "codegen/og_state.h"
#include "vertex/varray.h"

// The batch procedures' flags: bit 0x8000 asks for the form over vertices already in the buffer
// (the vertex cache).
enum : GLuint { OG_PIPE_BUFFERED = 0x8000 };

// dst = src * c (c >= 1) with moves, shifts and adds.
GLubyte *__glOgEmitMulConst(GlContext *gc, GLubyte *out, OgNode *dst, OgNode *src, GLuint c);

// The strip routine for the current state from cache 4, or null when it could not be made (no
// cache, or the routine did not fit). Both builds generate; only the i386 build runs it.
GLubyte *__glOgBuildTriStrip(GlContext *gc);
GlArrayPrimProc __glOgGenTriStrip(GlContext *gc, GLint mode, GLint withElements);

// The array lighting need word, with bit 0x1 kept only where the batch routine can light the
// vertices itself (one to three infinite lights, one-sided, no normalisation, fog or colour
// material); 0 for lighting it leaves to the vertex pipeline.
GLuint __glOgArrayNeedsLighting(GlContext *gc);
GLint __glOgArrayKey(GLuint *key, GlContext *gc, GLuint flags, GLint coords);
// The entry for the state: *hit tells whether its code is the routine for it; on a miss the entry
// holds the new key and its code area awaits the routine.
OgArrayEntry *__glOgArrayCacheLookup(GLboolean *hit, GlContext *gc, GLuint flags, GLint coords,
                                     GLint (*keyBuilder)(GLuint *, GlContext *, GLuint, GLint));
// The batch routine's code for the state, or null where the generator declines the state.
GLubyte *__glOgBuildArrayPipe(GlContext *gc, GLint coords, GLuint flags);
GlArrayBatchProc __glOgGenArrayPipe(GlContext *gc, GLint vertexSize, GLuint need);
