// The memory RGB colour buffer: packed pixels of 8, 16, 24 or 32 bits with every colour
// operation of the software path (ownership test, dither, blend, logic op, write masks).
#pragma once

#include "raster/buffer.h"
#include "raster/fragment.h"

// The 4 x 4 ordered-dither matrix, indexed [y & 3][x & 3]; the offset added before truncation is
// (2 b + 1) / 32.
extern const GLubyte __glDitherMatrix[4][4];

GLubyte __glResizeColorBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);

void __glPickColorBufferStoreProcs(GlContext *gc, BufferObject *buf);
void __glPickColorBufferStoreProcs16(GlContext *gc, BufferObject *buf);

void __glFetchRGB8(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
void __glFetchRGB16(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
void __glFetchRGB24(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
void __glFetchRGBA32(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
void __glFetchRGB32(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
GLboolean __glFetchPixelRun(BufferObject *buf, GLint x, GLint y, GLfloat (*out)[4], GLint count);
void __glAccumReturnSpan(BufferObject *buf, GLint x, GLint y, const GLshort (*accum)[4],
                         GLfloat value, GLint count);

void __glStoreFragmentRGB8(BufferObject *buf, Fragment *frag);
void __glStoreFragmentRGB16(BufferObject *buf, Fragment *frag);
void __glStoreFragmentRGB24(BufferObject *buf, Fragment *frag);
void __glStoreFragmentRGBA32(BufferObject *buf, Fragment *frag);
void __glStoreFragmentRGB32(BufferObject *buf, Fragment *frag);

GLboolean __glStoreRGBSpan(GlContext *gc);
GLboolean __glStoreRGBStippledSpan(GlContext *gc);
GLboolean __glStoreRGB24SpanFast(GlContext *gc);
GLboolean __glStoreRGB16Span(GlContext *gc);
GLboolean __glStoreRGB16SpanFast(GlContext *gc);
GLboolean __glStoreRGB16SpanDithered(GlContext *gc);

void __glClearColorBuffer(BufferObject *buf);
void __glClearColorBufferFill(BufferObject *buf);
void __glClearColorBuffer24(BufferObject *buf);
void __glClearColorBufferPacked(BufferObject *buf);

// The sixteen GL logic operations on packed pixels; an unknown operation leaves the source.
GLuint __glLogicOp(GLenum op, GLuint s, GLuint d);

// Rectangle fills of 8-, 16- and 32-bit pixels; skip is the byte count from the end of one row to
// the start of the next (0: one run of width x height pixels).
void __glFillRect8(GlContext *gc, GLubyte *first, GLint width, GLint height, GLint skip,
                   GLuint value);
void __glFillRect16(GlContext *gc, GLubyte *first, GLint width, GLint height, GLint skip,
                    GLuint value);
void __glFillRect32(GlContext *gc, GLubyte *first, GLint width, GLint height, GLint skip,
                    GLuint value);
