// MMX detection, the generated MMX memory fill and the bit-field shift emitters.
#pragma once

#include "codegen/og_node.h"
#include "frame/gltypes.h"

enum : GLint { OG_MMX_FILL_BYTES = 64 };

// The fill routine: a near call with EDI = destination (4-byte aligned), EAX = value, ECX = word
// count (at least 1); returns with EDI past the last word; changes ECX, EBX and MM0 and leaves
// EMMS to the caller.
typedef void (*OgFillRoutine)(void);

GLubyte *__glOgGenMmxFill(GlContext *gc, GLubyte *out);
// The process's fill routine, generated at the first call into executable memory; null when MMX
// is not available or the routine could not be made.
OgFillRoutine __glOgMmxFillRoutine(GlContext *gc);
#if defined(__i386__)
// Runs the fill routine over count words at dst; returns the address past the last word. The
// caller executes EMMS after its last call (__glOgEmms).
GLubyte *__glOgCallFill(OgFillRoutine fill, GLubyte *dst, GLuint value, GLint count);
void __glOgEmms(void);
#endif
GLubyte *__glOgEmitShiftBy(GlContext *gc, GLubyte *out, OgNode *reg, GLint fromBit, GLint toBit);
GLubyte *__glOgEmitMmxShiftBy(GlContext *gc, GLubyte *out, OgNode *mmxReg, GLint fromBit,
                              GLint toBit);
