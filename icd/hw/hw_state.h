// The chip's triangle state (the six state words and the blend table), the push-buffer writing
// that the state loads, clears and triangle writers share, and those writers.
#pragma once

#include "hw/hw_push.h"

struct TextureObject;

// One method with one word (2 words); returns the address after them.
static inline GLuint *HwMethod(GLuint *w, GLuint subchannel, GLuint method, GLuint value) {
  w[0] = __glHwMethodHeader(1, subchannel, method);
  w[1] = value;
  return w + 2;
}

enum : GLuint {
  HW_SUBCHANNEL_SURFACE = 4,
  HW_SUBCHANNEL_DEPTH_SURFACE = 5,
  HW_OBJECT_COLOR_SURFACE = 0x1008,
  HW_OBJECT_FRONT_SURFACE = 0x1009,
  HW_OBJECT_DEPTH_SURFACE = 0x100A,
  HW_OBJECT_DEPTH_INPUT_SURFACE = 0x100B,
  HW_SURFACE_WORDS = 6,  // the object and the pitch and offset methods
  HW_HEADER_SET_TRIANGLE_OBJECT = 0x42000,  // subchannel 1, method 0, one word
  HW_HEADER_STATE_WORDS = 0x182304,         // subchannel 1, methods 0x304 to 0x318
  HW_HEADER_THREE_VERTICES = 0x603000,      // subchannel 1, method 0x1000, 24 words
  HW_HEADER_CONTROL_WORD = 0x42314,         // subchannel 1, method 0x314, one word
  HW_VERTEX_WORDS = 8,
  HW_STATE_LOAD_WORDS = 9,  // the object and the six state words
  HW_NO_SECOND_PASS = 0xFFFFFFFFu,
  HW_WHITE_TEXTURE_FORMAT = 0x22100000,
};

// Indices into surfaceWords: what the chip's colour, front and depth surfaces were last set to.
enum : GLint {
  HW_SURFACE_COLOR_OFFSET = 0,
  HW_SURFACE_COLOR_PITCH = 1,
  HW_SURFACE_FRONT_FORCE = 2,
  HW_SURFACE_FRONT_PITCH = 3,
  HW_SURFACE_DEPTH_OFFSET = 4,
  HW_SURFACE_DEPTH_PITCH = 5,
};

// HwBlendTable: rows the source factor's index, columns the destination's.
struct HwBlendEntry {
  GLuint control;
  GLuint secondPass;  // HW_NO_SECOND_PASS: one pass
};
enum : GLint { HW_BLEND_FACTORS = 13 };
extern const HwBlendEntry __glHwBlendTable[HW_BLEND_FACTORS][HW_BLEND_FACTORS];

GLint __glHwBlendFactorIndex(GLenum factor);
GLboolean __glHwBlendNeedsTwoPasses(GlContext *gc);
// False when blending is on with a pair the chip's words cannot blend as GL does: such primitives
// are drawn in software.
GLboolean __glHwBlendDrawnByChip(GlContext *gc);
// True when texturing is on with what no state word expresses: a bordered first level, the GL_BLEND
// environment, or GL_DECAL over a texture whose texels carry alpha (the chip would replace the
// fragment by the texel). Such primitives are drawn in software.
GLboolean __glHwTextureEnvInSoftware(GlContext *gc);
// The format code that the texture format word adds for a stored texel format.
GLuint __glHwTexFormatCode(GLint formatIndex);
void __glHwComputeState(GlContext *gc);
void __glHwLoadTriangleState(HwChannelState *state);
// The 9-word load (object and state words) at w, reserved by the caller.
void __glHwWriteTriangleState(HwChannelState *state, GLuint *w);

// The luminance texture of the lightmap blend in its 4-bit-alpha form and back.
void __glHwTexToAlpha4(TextureObject *tex);
void __glHwTexFromAlpha4(TextureObject *tex);

// The colour surface object pointed at pitch and offset (6 words); returns the address after them.
GLuint *__glHwWriteColorSurface(GLuint *w, GLuint pitch, GLuint offset);

// Clears of the hardware colour and depth BufferObjects.
void __glHwClearColor(BufferObject *buf);
void __glHwClearDepth(BufferObject *buf);
// The masked software clear of a partial colour mask, after the chip's queue has been drawn.
void __glHwFlushThenClearColor(BufferObject *buf);

// Triangle writers and the polygon procedure.
void __glHwTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2);
void __glHwTriangleTex(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2);
void __glHwTriangleGeneral(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2);
void __glHwTriangleBatch(GlContext *gc, GlVertex **vertices, GLint count);
// Vertices of one batch run: at most 128 (methods stop at 0x1FFF) and what a half can hold.
GLint __glHwBatchRunLimit(const HwChannelState *state);
void __glHwTriangleFanFromArrays(GlContext *gc, GLint first, GLint count, const GLuint *elements);
void __glHwPolygonFromArrays(GlContext *gc, GLint first, GLint count, const GLuint *elements);

// Drawable access and the flush-first wrapper of software triangles.
GLboolean __glHwLockDrawable(GlContext *gc, GLuint mask);
void __glHwUnlockDrawable(GlContext *gc, GLuint mask);
GLboolean __glHwFirstUseHook(GlContext *gc);
void __glHwLastUseHook(GlContext *gc);
void __glHwFlushThenTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2);
// The flush-first wrappers' common start: the chip finishes its queue when anything is pending.
void __glHwFinishIfPending(GlContext *gc);
struct BitmapInfo;
struct PixelSpanInfo;
void __glHwFlushThenBitmap(GlContext *gc, const BitmapInfo *info, const GLubyte *bits);
void __glHwFlushThenDrawPixels(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type,
                               const GLvoid *pixels, GLboolean packed);
void __glHwFlushThenReadPixels(GlContext *gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                               GLenum type, GLvoid *pixels);
void __glHwFlushThenCopyPixels(GlContext *gc, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format);
void __glHwFlushThenReadToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info);
GLubyte __glHwResizeBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);
GLubyte __glHwResizeDepthBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit);

// The line and point state sets, the writers of lines and points and their software wrappers.
void __glHwLoadLineState(GlContext *gc);
void __glHwLoadPointState(GlContext *gc);
void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1);
void __glHwSmoothLine(GlContext *gc, GlVertex *v0, GlVertex *v1);
void __glHwFlushThenLine(GlContext *gc, GlVertex *v0, GlVertex *v1);
void __glHwPoint(GlContext *gc, GlVertex *v);
void __glHwSmoothPoint(GlContext *gc, GlVertex *v);
void __glHwFlushThenPoint(GlContext *gc, GlVertex *v);
