// The one-pass triangle writers: untextured, and textured with the texel-centre shift that makes
// the chip's corner sampling meet the software rasterizer's texel centres
// (__glHwTexturedAttribs).
#include "hw/hw_vertex_packet.h"

namespace {

enum : GLuint { TRIANGLE_WORDS = 1 + 3 * HW_VERTEX_WORDS };  // three packets under one header

void EndTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  state->pending = 1;
  __glHwKickoffEarly(state);
  __glHwRestoreColors(gc, v0, v1, v2);
}

// Writes header and the three packets of a triangle whose attributes are in a[].
void WriteTriangle(GlContext *gc, GlVertex *const v[3], const HwPacketAttribs a[3]) {
  GLuint *w = __glHwReserveWithState(gc, TRIANGLE_WORDS);
  *w++ = HW_HEADER_THREE_VERTICES;
  const GLuint controls[3] = {HW_CONTROL_FIRST, HW_CONTROL_SECOND, HW_CONTROL_THIRD};
  for (int i = 0; i < 3; i++) w = __glHwWritePacket(gc, w, v[i], controls[i], a[i]);
}

}  // namespace

void __glHwTriangle(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwTriangleSetup setup;
  if (!__glHwTriangleStart(gc, v0, v1, v2, &setup)) return;
  GlVertex *const v[3] = {v0, v1, v2};
  HwPacketAttribs a[3];
  for (int i = 0; i < 3; i++) a[i] = {__glHwColorWord(v[i]->color), 0.0f, v[i]->invW, 0.0f, 0.0f};
  WriteTriangle(gc, v, a);
  EndTriangle(gc, v0, v1, v2);
}

void __glHwTriangleTex(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwTriangleSetup setup;
  if (!__glHwTriangleStart(gc, v0, v1, v2, &setup)) return;
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->triStateDirty) __glHwComputeState(gc);
  GlVertex *const v[3] = {v0, v1, v2};
  HwPacketAttribs a[3];
  __glHwTexturedAttribs(gc, v, setup.area, a);
  WriteTriangle(gc, v, a);
  EndTriangle(gc, v0, v1, v2);
}
