// Client vertex arrays: one GlArrayState per array and the block of array-path state around them.
// The block's leading fields are what the enables and the client attribute stack use; the array
// path's working fields follow them.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;
struct GlMatrix;
typedef void (*GlXformProc)(GLfloat out[4], const GLfloat *in, const GlMatrix *m);
typedef GLuint (*GlClipCheckProc)(GlContext *gc, GlVertex *v);

// A batch procedure fills slots slot .. slot + count - 1 from elements first .. first + count - 1.
typedef void (*GlArrayBatchProc)(GlContext *gc, GLint slot, GLint first, GLint count);
typedef void (*GlArrayFetchBatchProc)(GlContext *gc, GLint slot, GLint first, GLint count,
                                      const GLuint *elements);
typedef void (*GlArrayRefetchProc)(GlContext *gc, GlVertex *v, GLint element);
// A primitive handler draws count elements from first, or elements[0 .. count - 1].
typedef void (*GlArrayPrimProc)(GlContext *gc, GLint first, GLint count, const GLuint *elements);

// Sends one element, given its address, through the live dispatch table.
typedef void(APIENTRY *GlArrayElementProc)(const void *element);
// Converts one element into a vertex.
typedef void (*GlArrayFetchProc)(GlContext *gc, const void *element, GlVertex *v);

struct GlArrayState {
  const void *pointer;
  GLint size;
  GLenum type;
  GLint stride;      // userStride, or the packed element size when userStride is 0
  GLint userStride;
  GLint count;       // from the EXT pointer calls; 0 after the core ones
  GlArrayElementProc elementProc;
  GlArrayFetchProc fetchProc;
};

// enabledArrays bits.
enum : GLuint {
  ARRAY_NORMAL = 0x01,
  ARRAY_COLOR = 0x02,
  ARRAY_TEXCOORD = 0x04,
  ARRAY_INDEX = 0x08,
  ARRAY_EDGEFLAG = 0x10,
  ARRAY_VERTEX = 0x20,
};

// activeFetch slots.
enum : GLuint {
  FETCH_VERTEX = 0,
  FETCH_NORMAL = 1,
  FETCH_EDGEFLAG = 2,
  FETCH_TEXCOORD = 3,
  FETCH_INDEX = 4,
  FETCH_COLOR = 5,
  ARRAY_FETCH_SLOTS = 6,
};

struct GlArrayBlock {
  GlArrayState vertexArray;
  GlArrayState normalArray;
  GlArrayState colorArray;
  GlArrayState indexArray;
  GlArrayState texCoordArray;
  GlArrayState edgeFlagArray;
  GLuint arrayFormat;        // type and size codes per array
  GLuint enabledFormatMask;  // arrayFormat's fields of the enabled arrays
  GLuint enabledArrays;      // ARRAY_* bits
  GLuint arrayFlags;
  GLuint arraySizeFlag;
  GLint lockFirst;
  GLint lockCount;

  // The vertex buffer: slots of GlVertex. vertexBase is slot 0, which lies lockFirst slots before
  // bufferMemory while the locked range is buffered.
  GLint bufferGranularity;
  GLuint bufferCapacity;  // bytes
  GlVertex *bufferMemory;
  GlVertex *vertexBase;
  GLint batchSize;

  // The chunk being drawn: what __glArrayRemapIndex needs to find a slot's element again.
  GLenum chunkMode;
  GLint chunkFirst;
  const GLuint *chunkElements;
  GLint chunkStart;

  GLuint cullCodeFront;
  GLuint cullCodeBack;
  GlArrayPrimProc primHandlers[10];
  GlArrayFetchProc activeFetch[ARRAY_FETCH_SLOTS];
  GLint needCode;
  GLuint needMask;
  GlArrayBatchProc generatedBatch;
  GlArrayBatchProc batchProc;
  GlArrayFetchBatchProc fetchBatch;
  GlArrayBatchProc fetchRange;
  GlArrayRefetchProc refetchVertex;
  GlXformProc xformProc;
  GlClipCheckProc clipCheckProc;
  GLubyte vcCarried;   // the vertex cache left two processed vertices in slots 0 and 1
  GLubyte arraysDirty; // a hardware context's validation deferred the array validation
  GLuint packedMask;   // the needed arrays that the packed routines can copy inline
};

// arrayFlags bits.
enum : GLuint {
  ARRAYS_LOCK_BUFFERED = 0x01,
  ARRAYS_FETCH_PER_DRAW = 0x02,
  ARRAYS_LOCKED = 0x04,
  ARRAYS_CULL_VERTEX = 0x08,
  ARRAYS_CULL_LOCAL = 0x10,
  ARRAYS_SLOW_MATERIAL = 0x20,
  ARRAYS_SLOW_NO_VERTEX = 0x40,
};

enum : GLuint {
  ARRAY_BATCH_SIZE = 36,
  ARRAY_BUFFER_GRANULARITY = 4096,
};
// One buffered vertex: 160 bytes in the product; the 64-bit build's pointer makes it larger.
#define ARRAY_VERTEX_BYTES ((GLuint)sizeof(GlVertex))

// Context creation and destruction.
void __glInitVertexArrays(GlContext *gc);
void __glFreeVertexArrays(GlContext *gc);

// Array validation (the pickArrayProcs slot of a software context) and its second half.
void __glValidateArrays(GlContext *gc);
void __glPickArrayProcs(GlContext *gc);
// A hardware context's pickArrayProcs: the array draws validate the arrays themselves.
void __glMarkArraysDirty(GlContext *gc);
GLboolean __glGrowVertexBuffer(GlContext *gc, GLint first, GLint count);

// fetchBatch, fetchRange and refetchVertex.
void __glArrayFetchBatch(GlContext *gc, GLint slot, GLint first, GLint count,
                         const GLuint *elements);
void __glArrayFetchRange(GlContext *gc, GLint slot, GLint first, GLint count);
void __glRefetchVertex(GlContext *gc, GlVertex *v, GLint element);
// Batch and refetch procedures over vertices already in the buffer (the vertex cache).
void __glProcessBufferedVertices(GlContext *gc, GLint slot, GLint element, GLint count);
void __glProcessOneVertex(GlContext *gc, GlVertex *v, GLint element);

// The batch routines.
void __glArrayBatchAll(GlContext *gc, GLint slot, GLint first, GLint count);
// The C++ batch routine for the current formats and need code.
GlArrayBatchProc __glChooseArrayBatch(GlContext *gc);
void __glArrayBatchGenerated(GlContext *gc, GLint slot, GLint first, GLint count);
// The batch table: four columns (RGBA, colour index, RGBA packed, colour index packed) of eight
// routines by need code.
extern const GlArrayBatchProc __glArrayBatchTable[32];

// Element loops by enabledArrays (arguments mode, first, count).
typedef void (*GlElementLoopProc)(GlContext *gc, GLenum mode, GLint first, GLint count);
extern const GlElementLoopProc __glElementLoopTable[64];

// Primitive handlers.
void __glDrawArraysPoints(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysLines(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysLineLoop(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysLineStrip(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysTriangles(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysTriStrip(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysTriStripGenerated(GlContext *gc, GLint first, GLint count,
                                     const GLuint *elements);
void __glDrawArraysTriFan(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysQuads(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysQuadStrip(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glDrawArraysPolygon(GlContext *gc, GLint first, GLint count, const GLuint *elements);

// Clipping paths of the handlers.
void __glDoClipTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glArrayClipLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glArrayClipQuad(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GlVertex *d);
GLint __glArrayRemapIndex(GlContext *gc, GLint slot);

// Copies a vertex record into another slot; the copy's colour pointer is its own front colour.
void __glCopyVertexSlot(GlVertex *dst, const GlVertex *src);
// GL_SPHERE_MAP generation is enabled for s or t of the first unit (it reads the normal).
GLboolean __glSphereMapEnabled(GlContext *gc);
// Reads a process-wide switch from the environment: its decimal value's low byte when present.
void __glReadEnvSwitch(const char *name, GLubyte *sw);

// The allocation import (its zero-filled form when the context lends no plain one).
void *__glArrayAlloc(GlContext *gc, size_t bytes);

// Process-wide switches read from the environment at context creation.
extern GLubyte __glDisableOgVarray;
extern GLubyte __glDisableOgDrawVertexes;

// Sends element i of every enabled array through its element procedure, in glArrayElement's order.
void __glSendArrayElement(GlContext *gc, GLint i);
// The argument checks of glDrawArrays: the error they raise, or GL_NO_ERROR.
GLenum __glDrawArraysArgumentError(GLenum mode, GLint first, GLsizei count);
// The argument checks of glDrawElements and the widening of byte and short indices: *list gets the
// 32-bit indices, *temp the widened copy the caller frees through the free import (null when
// none). The error they raise (GL_OUT_OF_MEMORY when the copy cannot be had), or GL_NO_ERROR.
GLenum __glWidenDrawElements(GlContext *gc, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                             const GLuint **list, GLuint **temp);
// The begin-mode gate, array validation and argument checks of glDrawArrays; false: stop (any
// error is already set).
bool __glCheckDrawArrays(GlContext *gc, GLenum mode, GLint first, GLsizei count);
// The same for glDrawElements, which also widens byte and short indices: *list gets the 32-bit
// indices, *temp the widened copy the caller frees through the free import (null when none).
// False also when there is nothing to draw.
bool __glCheckDrawElements(GlContext *gc, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                           const GLuint **list, GLuint **temp);
