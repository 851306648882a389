// Blending of RGBA fragments in buffer units: the picker and every procedure it installs.
#pragma once

#include "frame/gltypes.h"
#include "raster/fragment.h"

// Declares two levels of blending that share the context as first argument: fragment procedures
// that take a buffer and a fragment, and procedures of one common signature that take bare source
// and destination colours. Results come back through the caller's four-float array, not a return
// value.
void __glPickBlendProcs(GlContext *gc);

void __glBlendFragment(GlContext *gc, BufferObject *buf, Fragment *frag, GLfloat out[4]);
void __glBlendFragmentNoDst(GlContext *gc, BufferObject *buf, Fragment *frag, GLfloat out[4]);

// One signature lets a single function pointer type hold whichever procedure is chosen. Array
// parameters decay to pointers, so the compiler does not check that callers pass four floats.
#define KORA_BLEND_PROC(name) \
  void name(GlContext *gc, const GLfloat s[4], const GLfloat d[4], GLfloat out[4])
KORA_BLEND_PROC(__glBlendClamped);
KORA_BLEND_PROC(__glBlendUnclamped);
KORA_BLEND_PROC(__glBlendSrcAlphaZero);
KORA_BLEND_PROC(__glBlendSrcAlphaOne);
KORA_BLEND_PROC(__glBlendSrcAlphaOneMinusSrcAlpha);
KORA_BLEND_PROC(__glBlendOneMinusSrcAlphaSrcAlpha);
KORA_BLEND_PROC(__glBlendNop);
KORA_BLEND_PROC(__glBlendAdd);
KORA_BLEND_PROC(__glBlendSrcZero);
KORA_BLEND_PROC(__glBlendSrcOne);
KORA_BLEND_PROC(__glBlendSrcDstColor);
KORA_BLEND_PROC(__glBlendSrcOneMinusDstColor);
KORA_BLEND_PROC(__glBlendSrcSrcAlpha);
KORA_BLEND_PROC(__glBlendSrcOneMinusSrcAlpha);
KORA_BLEND_PROC(__glBlendSrcDstAlpha);
KORA_BLEND_PROC(__glBlendSrcOneMinusDstAlpha);
KORA_BLEND_PROC(__glBlendSrcAlphaSaturate);
KORA_BLEND_PROC(__glBlendDstZero);
KORA_BLEND_PROC(__glBlendDstOne);
KORA_BLEND_PROC(__glBlendDstSrcColor);
KORA_BLEND_PROC(__glBlendDstOneMinusSrcColor);
KORA_BLEND_PROC(__glBlendDstSrcAlpha);
KORA_BLEND_PROC(__glBlendDstOneMinusSrcAlpha);
KORA_BLEND_PROC(__glBlendDstDstAlpha);
KORA_BLEND_PROC(__glBlendDstOneMinusDstAlpha);
#undef KORA_BLEND_PROC
