// The accumulation buffer's procedures (the buffer object's accumulation kind).
#pragma once

#include "raster/buffer.h"

void __glInitAccumBuffer(BufferObject *buf, GlContext *gc);
void __glClearAccumBuffer(BufferObject *buf);
void __glAccumAccumulate(BufferObject *buf, GLfloat value);
void __glAccumLoad(BufferObject *buf, GLfloat value);
void __glAccumReturn(BufferObject *buf, GLfloat value);
void __glAccumMult(BufferObject *buf, GLfloat value);
void __glAccumAdd(BufferObject *buf, GLfloat value);
