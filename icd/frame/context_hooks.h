// Procedures of subsystems not yet part of the core that context creation, defaults and
// destruction call. They are referenced weakly: the driver is built subsystem by subsystem, and a
// procedure that is not linked in yet is skipped rather than breaking the link. __GL_HOOK calls a
// procedure when it is present. Once its subsystem is in, a procedure moves out of this list and
// is called directly.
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

// Evaluators, vertex arrays, vertex cache, specular tables.
void __glInitEvaluators(GlContext *gc) __GL_WEAK;
void __glFreeEvaluators(GlContext *gc) __GL_WEAK;
void __glInitVertexArrays(GlContext *gc) __GL_WEAK;
void __glFreeVertexArrays(GlContext *gc) __GL_WEAK;
void __glInitVertexCache(GlContext *gc) __GL_WEAK;
void __glFreeVertexCache(GlContext *gc) __GL_WEAK;
void __glInitSpecLUTCache(GlContext *gc) __GL_WEAK;
void __glFreeSpecLUTCache(GlContext *gc) __GL_WEAK;
void __glReleaseSpecLUT(GlContext *gc, SpecLUT *table) __GL_WEAK;
void __glReleaseLightingTables(GlContext *gc) __GL_WEAK;
