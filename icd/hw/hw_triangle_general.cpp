// The general triangle writer: polygon modes point and line, polygon offset, alpha textures
// replaced, and blends the chip draws in two passes (the same triangle again under a second
// control word).
#include <math.h>

#include "hw/hw_vertex_packet.h"
#include "raster/grid_edge.h"
#include "raster/polygon_offset.h"
#include "raster/triangle.h"

namespace {

enum : GLuint {
  ONE_PASS_WORDS = 3 * (1 + HW_VERTEX_WORDS),  // three runs of one packet
  SECOND_PASS_WORDS = 2 + 1 + HW_VERTEX_WORDS + 2,  // control word, the last packet again, control
  ONE_PACKET_RUN = 0x203000,  // subchannel 1, method 0x1000, eight words
};

// Points or lines at the vertices or edges that start with a set edge flag, offset when asked.
void DrawOutline(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2, bool points, bool offset, GLfloat area) {
  GlVertex *const v[3] = {v0, v1, v2};
  GLfloat z[3] = {v0->window[2], v1->window[2], v2->window[2]};
  if (offset) {
    const GLfloat o = __glOutlineOffset(gc, v0, v1, v2, area);
    for (int i = 0; i < 3; i++) v[i]->window[2] = __glHeldOffsetDepth(gc, z[i], o);
  }
  for (int i = 0; i < 3; i++) {
    if (!v[i]->edgeFlag) continue;
    if (points)
      gc->procs.renderPoint(gc, v[i]);
    else
      gc->procs.renderLine(gc, v[i], v[(i + 1) % 3]);
  }
  for (int i = 0; i < 3; i++) v[i]->window[2] = z[i];
}

void Fill(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2, GLfloat area) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  GlVertex *const v[3] = {v0, v1, v2};
  if (state->triStateDirty) __glHwComputeState(gc);
  const bool twoPasses = state->secondPass != HW_NO_SECOND_PASS;
  GLuint *w = __glHwReserveWithState(gc, ONE_PASS_WORDS + (twoPasses ? SECOND_PASS_WORDS : 0));
  HwPacketAttribs a[3];
  if (gc->span.rasterMode & MODE_TEXTURE) {
    __glHwTexturedAttribs(gc, v, area, a);
  } else {
    for (int i = 0; i < 3; i++) a[i] = {__glHwColorWord(v[i]->color), 0.0f, v[i]->invW, 0.0f, 0.0f};
  }
  if (gc->span.rasterMode & MODE_OFFSET_FILL) {
    // From the grid the chip and the software rasterizer both draw on, as the latter takes it.
    int64_t gx[3], gy[3];
    GLfloat z[3];
    for (int i = 0; i < 3; i++) {
      __glSnapToGrid(gc, v[i], &gx[i], &gy[i]);
      z[i] = v[i]->window[2];
    }
    const GLfloat o = __glGridPolygonOffset(gc, gx, gy, z);
    for (HwPacketAttribs &p : a) p.zOffset = o;
  }
  const GLuint controls[3] = {HW_CONTROL_FIRST, HW_CONTROL_SECOND, HW_CONTROL_THIRD};
  for (GLuint i = 0; i < 3; i++) {
    *w++ = ONE_PACKET_RUN + 0x40 * i;
    w = __glHwWritePacket(gc, w, v[i], controls[i], a[i]);
  }
  if (twoPasses) {
    const GLuint control = state->triState[HW_STATE_CONTROL];
    *w++ = HW_HEADER_CONTROL_WORD;
    *w++ = (control & 0x0FFFF2FF) | state->secondPass;
    *w++ = ONE_PACKET_RUN + 0xC0;
    w = __glHwWritePacket(gc, w, v2, HW_CONTROL_THIRD, a[2]);
    *w++ = HW_HEADER_CONTROL_WORD;
    *w++ = control;
  }
  state->pending = 1;
  __glHwKickoffEarly(state);
}

}  // namespace

void __glHwTriangleGeneral(GlContext *gc, GlVertex *v0, GlVertex *v1, GlVertex *v2) {
  HwTriangleSetup setup;
  if (!__glHwTriangleStart(gc, v0, v1, v2, &setup)) return;
  const GLuint mode = gc->span.rasterMode;
  const GLubyte polygonMode = setup.face == FACE_BACK ? gc->picked.backPolygonMode : gc->picked.frontPolygonMode;
  if (polygonMode == POLYGON_MODE_POINT)
    DrawOutline(gc, v0, v1, v2, true, (mode & MODE_OFFSET_POINT) != 0, setup.area);
  else if (polygonMode == POLYGON_MODE_LINE)
    DrawOutline(gc, v0, v1, v2, false, (mode & MODE_OFFSET_LINE) != 0, setup.area);
  else
    Fill(gc, v0, v1, v2, setup.area);
  __glHwRestoreColors(gc, v0, v1, v2);
}
