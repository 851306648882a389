// What the line and point writers share: the chip draws only triangles, so a line or point goes
// out as a quad of two triangles (or one triangle for the smallest points) under its own state set.
#pragma once

#include "hw/hw_vertex_packet.h"

enum : GLuint {
  HW_CONTROL_FOURTH = 0x123,  // the quad's second triangle: slots 1, 2, 3
  HW_ONE_PACKET_RUN = 0x203000,  // subchannel 1, method 0x1000, eight words
};

// One corner: its place (window coordinates less the bias), window z and fog factor, and what its
// packet carries besides.
struct HwQuadCorner {
  GLfloat x, y, z, fog;
  HwPacketAttribs a;
};

// The line (HW_STATE_LINE) or point (HW_STATE_POINT) set rebuilt when a picker marked it.
void __glHwPrepareQuadState(GlContext *gc, GLubyte kind);
// The state load when the chip holds another set, the corners' runs (controls 0, 1, 0x102 and,
// for a fourth corner, 0x123), the second blending pass over the last runs; the queue is pending.
// `builtin`: the built-in texture of a smooth primitive, whose memory kind names the triangle
// object that reads it; null for the object of the triangle state.
void __glHwWriteQuad(GlContext *gc, GLubyte kind, const HwTexMemory *builtin, const HwQuadCorner *corners,
                     GLint count);
// 0xFFFFFFFF unless the state's colour comes from the vertices.
GLuint __glHwQuadColor(const HwChannelState *state, const GlVertex *v);
// An aliased point's packet: the colour given and, when texturing, the vertex's coordinates as the
// chip takes them (s / q, t / q, rhw = q / w) less the coordinate bias and recentred for GL_REPEAT.
// A point's coordinates are the same all over it, so the texel-centre shift moves nothing.
HwPacketAttribs __glHwPointAttribs(GlContext *gc, const GlVertex *v, GLuint color);

