// What the triangle writers share: the vertex packet, the colour word, the facing and completion
// that start every writer, and the texture-coordinate recentring of GL_REPEAT.
#pragma once

#include "frame/context.h"
#include "hw/hw_state.h"

// Vertex control values of a lone triangle: slots 0, 1, then draw (1, 0, 2).
enum : GLuint {
  HW_CONTROL_FIRST = 0,
  HW_CONTROL_SECOND = 1,
  HW_CONTROL_THIRD = 0x102,
};

// What one packet carries besides the vertex's own position and fog.
struct HwPacketAttribs {
  GLuint color;
  GLfloat zOffset;
  GLfloat rhw;
  GLfloat s, t;
};

// The vertex completed for the attributes in needs that it lacks.
static inline void HwComplete(GlContext *gc, GlVertex *v, GLuint needs) {
  if (needs & ~v->flags) gc->procs.completeVertex[(v->flags & VTX_SIZE_4) >> VTX_SIZE_SHIFT](gc, v, needs);
}

// 0xAARRGGBB from a colour in the 0 to 255 scale, each component rounded to nearest even.
GLuint __glHwColorWord(const GLfloat *color);
// The colour word of a vertex under the current texture environment: the vertex colour, or white,
// which leaves the texel as it is, keeping the vertex's alpha where the texture has none.
GLuint __glHwVertexColorWord(const HwChannelState *state, const GLfloat *color);
// The eight words of one vertex at w; returns the address after them.
GLuint *__glHwWritePacket(GlContext *gc, GLuint *w, const GlVertex *v, GLuint control, const HwPacketAttribs &a);
// The same with the position (window coordinates less the bias), window z (the attributes' zOffset
// is not added) and fog factor given: a corner of a line or point. The y sent carries the
// subpixel epsilon of a y-inverted drawable, so that the chip's snap to the 1/16 grid puts every
// vertex where the software rasterizer's does.
GLuint *__glHwWritePacketAt(GlContext *gc, GLuint *w, GLuint control, GLfloat x, GLfloat y, GLfloat z, GLfloat fog,
                            const HwPacketAttribs &a);

// The start of every triangle writer: the signed area (single precision, x2 - x0 etc.), the face
// and the cull test, then the colours of the face and the completion. Returns false when the
// triangle draws nothing.
struct HwTriangleSetup {
  GLfloat area;
  GLubyte face;
};
bool __glHwTriangleStart(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2, HwTriangleSetup *setup);
// Every colour pointer the writer used back at the vertex's front colour.
void __glHwRestoreColors(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2);
// The state when a change marked it, then exactly `words` more and the state load when the chip
// does not hold the triangle state; the returned address is where the caller's words go.
GLuint *__glHwReserveWithState(GlContext *gc, GLuint words);
// The attributes of a textured triangle (v0, v1, v2, twice its signed area `area`): colours by the
// environment, s and t divided by q with rhw = q / w, moved by the texel-centre shift, less the
// coordinate bias and recentred for GL_REPEAT. The chip reads textures at the pixel's corner, half a
// pixel up and to the left of its centre; the shift moves the coordinates by `texelCentre` times
// their change over one pixel step across plus one down, so that the texel GL takes at the centre
// is read there (texelCentre 0.5). Every textured writer applies it, for any 1/w.
void __glHwTexturedAttribs(GlContext *gc, GlVertex *const v[3], GLfloat area, HwPacketAttribs a[3]);
// A vertex's first texture coordinates as the chip takes them: s / q, t / q and rhw = q / w.
void __glHwTexCoordsOf(const GlVertex *v, GLfloat *s, GLfloat *t, GLfloat *rhw);
// For each coordinate the texture repeats in: floor(m) of the smallest of the n (1 to 3) packets'
// values, the way the chip's driver takes it, subtracted from all of them, which keeps repeated
// textures near the origin, where the chip's precision is. Nothing without a texture, nor for a
// count outside 1 to 3.
void __glHwRecentreRepeated(const TextureObject *tex, HwPacketAttribs *a, GLint n);
