// The colour-index colour buffer: one index per pixel in 8, 16 or 32 bits, stored with the
// ownership test, dither, logic operation and the index write mask (never blended).
#pragma once

#include "raster/buffer.h"
#include "raster/fragment.h"

void __glInitCIBuffer(BufferObject *buf, GlContext *gc);
void __glPickCIProcs(GlContext *gc, BufferObject *buf);
GLubyte __glResizeCIBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);

void __glStoreCI8(BufferObject *buf, Fragment *frag);
void __glStoreCI16(BufferObject *buf, Fragment *frag);
void __glStoreCI32(BufferObject *buf, Fragment *frag);
void __glFetchCI8(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
void __glFetchCI16(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);
void __glFetchCI32(BufferObject *buf, GLint x, GLint y, GLfloat out[4]);

GLboolean __glStoreCISpan(GlContext *gc);
GLboolean __glStoreCIStippledSpan(GlContext *gc);

void __glClearCIBuffer(BufferObject *buf);
void __glClearCIBufferFast(BufferObject *buf);
void __glClearCIBufferFastDithered(BufferObject *buf);
