// The software stencil buffer: one byte per pixel, with the stencil test and the three stencil
// operations turned into four tables indexed by the stored value, rebuilt at validation whenever
// the stencil function, reference, masks or operations change.
#pragma once

#include "raster/buffer.h"

enum : GLint { STENCIL_TABLE_SIZE = 256 };  // one entry per value a stored byte can hold

void __glInitStencilBuffer(BufferObject *buf, GlContext *gc);
// False (with GL_OUT_OF_MEMORY recorded) when the tables could not be allocated: the tables stay
// null and the stencil test is left out of drawing until a later build succeeds.
GLboolean __glBuildStencilTables(GlContext *gc);
void __glValidateStencilBuffer(GlContext *gc, BufferObject *buf);  // the stencil buffer's pick slot
void __glFreeStencilTables(BufferObject *buf, GlContext *gc);
void __glClearStencilBuffer(BufferObject *buf);

void __glStencilStore(BufferObject *buf, GLint x, GLint y, GLuint value);
GLuint __glStencilFetch(BufferObject *buf, GLint x, GLint y);
GLboolean __glStencilTest(BufferObject *buf, GLint x, GLint y);
void __glStencilFailOp(BufferObject *buf, GLint x, GLint y);
void __glStencilDepthFailOp(BufferObject *buf, GLint x, GLint y);
void __glStencilDepthPassOp(BufferObject *buf, GLint x, GLint y);
