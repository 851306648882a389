// Point picker: the point vertex procedure, the render-point procedure and the point-size
// procedure for the current point state.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_util.h"
#include "frame/validate.h"

namespace {

// Attenuation (1, 0, 0) leaves the size alone; b and c may be -0.
bool attenuated(const GlPointState &p) {
  return !(p.distanceAttenuation[0] == 1.0f && p.distanceAttenuation[1] == 0.0f &&
           p.distanceAttenuation[2] == 0.0f);
}

}  // namespace

void __glPickPointProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  const GlPointState &point = gc->pointState;
  const RasterModeFlags mode = gc->span.rasterMode;

  __glPickSlot(procs.pointVertex, picked.pointVertex,
               gc->vertices.frontNeeds ? PICKED_POINT_VERTEX_VALIDATE : PICKED_POINT_VERTEX);

  if (gc->renderMode == GL_FEEDBACK) {
    __glPickSlot(procs.renderPoint, picked.renderPoint, PICKED_FEEDBACK_POINT);
    return;
  }
  if (gc->renderMode == GL_SELECT) {
    __glPickSlot(procs.renderPoint, picked.renderPoint, PICKED_SELECT_POINT);
    return;
  }

  GLushort size = PICKED_NONE;
  GLushort render;
  if (gc->enables.enableFlags & ENABLE_POINT_SMOOTH) {
    if (attenuated(point)) {
      size = PICKED_ATTENUATED_ANTIALIASED_POINT_SIZE;
    } else if (point.snappedSize < point.sizeMin || point.snappedSize > point.sizeMax) {
      size = PICKED_CLAMP_ANTIALIASED_POINT_SIZE;
    }
    render = gc->visual.rgbaMode ? PICKED_ANTIALIASED_POINT : PICKED_ANTIALIASED_CI_POINT;
  } else if (attenuated(point)) {
    size = PICKED_ATTENUATED_POINT_SIZE;
    render = PICKED_WIDE_POINT;
  } else {
    const GLint s = point.integerSize;
    if (s < point.sizeMin || s > point.sizeMax) {
      size = PICKED_CLAMP_POINT_SIZE;
      render = PICKED_WIDE_POINT;
    } else if (s == 1) {
      render = (mode & MODE_TEXTURE) ? PICKED_ALIASED_TEXTURED_POINT : PICKED_ALIASED_POINT;
    } else {
      render = PICKED_WIDE_POINT;
    }
  }
  __glPickSlot(procs.pointSizeProc, picked.pointSizeProc, size);

  // The fogged point fogs the vertex colour and hands the point to the chosen procedure. Smooth
  // points fog their fragment themselves, so wrapping them would fog them twice.
  const bool smooth = render == PICKED_ANTIALIASED_POINT || render == PICKED_ANTIALIASED_CI_POINT;
  if ((mode & MODE_FOG) && !smooth) {
    __glPickSlot(procs.renderPointAux, picked.renderPointAux, render);
    render = PICKED_FOGGED_POINT;
  }
  __glPickSlot(procs.renderPoint, picked.renderPoint, render);
}
