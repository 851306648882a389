// Pixel picker: the read buffer, the pixel fragment procedure, the pixel-transfer flags with the
// default colour of missing components, and the pixel rectangle procedures.
#include <cstring>

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_util.h"
#include "frame/validate.h"

namespace {

bool nonzero(GLfloat f) {
  GLuint bits;
  memcpy(&bits, &f, sizeof bits);
  return (bits & 0x7FFFFFFFu) != 0;
}

GLfloat clamp01(GLfloat v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A colour-to-colour map entry for a value in [0, 1]-ish.
GLfloat mapLookup(const PixelMap &map, GLfloat value) {
  if (map.size <= 0 || !map.table) return clamp01(value);
  GLint i = static_cast<GLint>((map.size - 1) * value + 0.5f);
  if (i < 0) i = 0;
  if (i > map.size - 1) i = map.size - 1;
  return static_cast<const GLfloat *>(map.table)[i];
}

}  // namespace

void __glPickPixelProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPicked &picked = gc->picked;
  GlPixelState &pixel = gc->pixel;
  const GlPixelTransferState &t = pixel.transfer;
  PixelTransferCache &cache = pixel.pixelCache;
  BufferObject *front = &gc->buffers.frontBuffer;
  const GLuint en = gc->enables.enableFlags;

  // Reading from anything but the front or back buffer reads no colour: no buffer object. The
  // buffer read and the lock that refreshes its place are picked together: glReadBuffer asks for
  // this picker only.
  if (pixel.readBuffer == GL_FRONT) {
    gc->readBuffer = front;
    gc->access.readMask = BUFFER_FRONT;
  } else if (pixel.readBuffer == GL_BACK) {
    gc->readBuffer = &gc->buffers.backBuffer;
    gc->access.readMask = BUFFER_BACK;
  } else {
    gc->readBuffer = nullptr;
    gc->access.readMask = 0;
  }

  const bool textured = gc->picked.enabledUnits != 0;
  const bool fog = (en & ENABLE_FOG) != 0;
  if (textured || fog) {
    __glPickSlot(procs.pixelFragment, picked.pixelFragment, PICKED_PIXEL_TEX_FOG_FRAGMENT);
  } else {
    picked.pixelFragment = PICKED_FRAGMENT_PROC;
    procs.pixelFragment = reinterpret_cast<GlProc>(reinterpret_cast<GlAnyProc>(procs.fragmentProc));
  }

  const bool indexShifted = t.indexShift != 0 || t.indexOffset != 0;
  cache.modifyIndex = t.mapColor || gc->visual.rgbaMode || indexShifted;
  if (cache.modifyIndex) {
    cache.indexTableValid = 0;
    cache.indexToRgbaValid = 0;
  }
  cache.modifyStencil = t.mapStencil || indexShifted;
  cache.modifyDepth = t.depthScale != 1.0f || nonzero(t.depthBias);
  cache.modifyRgba = t.mapColor || nonzero(t.redBias) || nonzero(t.greenBias) ||
                     nonzero(t.blueBias) || nonzero(t.alphaBias) || t.redScale != 1.0f ||
                     t.greenScale != 1.0f || t.blueScale != 1.0f || t.alphaScale != 1.0f;
  if (cache.modifyRgba) {
    cache.rgbaTablesValid = 0;
    GLfloat c[4] = {t.redBias, t.greenBias, t.blueBias, t.alphaScale + t.alphaBias};
    static const GLint colorMaps[4] = {6, 7, 8, 9};  // R_TO_R, G_TO_G, B_TO_B, A_TO_A
    for (GLint i = 0; i < 4; i++) {
      c[i] = t.mapColor ? mapLookup(pixel.pixelMaps[colorMaps[i]], c[i]) : clamp01(c[i]);
    }
    cache.missingRgba[0] = c[0] * front->redScale;
    cache.missingRgba[1] = c[1] * front->greenScale;
    cache.missingRgba[2] = c[2] * front->blueScale;
    cache.missingRgba[3] = c[3] * front->alphaScale;
  } else {
    cache.missingRgba[0] = 0.0f;
    cache.missingRgba[1] = 0.0f;
    cache.missingRgba[2] = 0.0f;
    cache.missingRgba[3] = t.alphaScale;
  }

  const GLenum draw = gc->colorBufferState.drawBuffer;
  picked.fastDrawAllowed =
      !(en & (ENABLE_ALPHA_TEST | ENABLE_DEPTH_TEST | ENABLE_STENCIL_TEST | ENABLE_BLEND)) &&
      draw != GL_NONE && draw != GL_FRONT_AND_BACK && (en & ENABLE_DITHER) && !textured && !fog;

  __glPickSlot(procs.drawPixels, picked.drawPixels, PICKED_DRAW_PIXELS);
  __glPickSlot(procs.readPixels, picked.readPixels, PICKED_READ_PIXELS_GENERIC);
  __glPickSlot(procs.copyPixels, picked.copyPixels, PICKED_COPY_PIXELS_GENERIC);
}
