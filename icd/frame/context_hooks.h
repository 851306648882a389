// Procedures of other subsystems that context creation, defaults, make-current, resize and
// destruction call. They are referenced weakly: the driver is built subsystem by subsystem, and a
// subsystem whose procedure is not yet part of the core is skipped rather than breaking the link.
// __GL_HOOK calls a procedure when it is present.
#pragma once

#include "frame/context.h"

struct SpecLUT;

#define __GL_WEAK __attribute__((weak))
#define __GL_HOOK(proc, ...) \
  do {                       \
    if (proc) proc(__VA_ARGS__); \
  } while (0)

// Display lists.
void __glInitDisplayListState(GlContext *gc) __GL_WEAK;
void __glFreeDisplayListState(GlContext *gc) __GL_WEAK;
void __glShareDisplayLists(GlContext *gc, GlContext *other) __GL_WEAK;

// Fixed-function state and attribute stacks.
void __glSetStateDefaults(GlContext *gc) __GL_WEAK;
void __glFreeAttribStack(GlContext *gc) __GL_WEAK;
void __glFreeClientAttribStack(GlContext *gc) __GL_WEAK;
void __glCopyContextAttribs(GlContext *dst, GlContext *src, GLuint mask) __GL_WEAK;
void __glScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src) __GL_WEAK;
void __glValidateSoftware(GlContext *gc) __GL_WEAK;

// Transform state, evaluators, vertex arrays, vertex cache, specular tables.
void __glAllocClipPlanes(GlContext *gc) __GL_WEAK;
void __glInitTransformState(GlContext *gc) __GL_WEAK;
void __glFreeTransformState(GlContext *gc) __GL_WEAK;
void __glApplyViewport(GlContext *gc) __GL_WEAK;
void __glApplyDepthRange(GlContext *gc) __GL_WEAK;
void __glComputeClipBox(GlContext *gc) __GL_WEAK;
void __glInitEvaluators(GlContext *gc) __GL_WEAK;
void __glFreeEvaluators(GlContext *gc) __GL_WEAK;
void __glInitVertexArrays(GlContext *gc) __GL_WEAK;
void __glFreeVertexArrays(GlContext *gc) __GL_WEAK;
void __glInitVertexCache(GlContext *gc) __GL_WEAK;
void __glFreeVertexCache(GlContext *gc) __GL_WEAK;
void __glInitSpecLUTCache(GlContext *gc) __GL_WEAK;
void __glFreeSpecLUTCache(GlContext *gc) __GL_WEAK;
void __glReleaseSpecLUT(GlContext *gc, SpecLUT *table) __GL_WEAK;

// Buffer objects and the drawable.
void __glInitRGBColorBuffer(BufferObject *buf, GlContext *gc) __GL_WEAK;
void __glInitCIBuffer(BufferObject *buf, GlContext *gc) __GL_WEAK;
void __glInitAccumBuffer(BufferObject *buf, GlContext *gc) __GL_WEAK;
void __glInitDepthBuffer(BufferObject *buf, GlContext *gc) __GL_WEAK;
void __glInitStencilBuffer(BufferObject *buf, GlContext *gc) __GL_WEAK;
void __glInitBuffer(BufferObject *buf, GlContext *gc) __GL_WEAK;
void __glAttachDrawable(GlContext *gc, GLuint *word) __GL_WEAK;
void __glDetachDrawable(GlContext *gc, GLuint word) __GL_WEAK;
void __glFreeDrawableBuffers(GlContext *gc) __GL_WEAK;
GLboolean __glResizeDrawable(GlContext *gc, GLint width, GLint height) __GL_WEAK;
GLboolean __glUpdateDrawableSize(GlContext *gc) __GL_WEAK;
