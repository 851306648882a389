// glBitmap and the generic render-bitmap procedure: every set bit is one fragment at the raster
// position, through the single-fragment procedure with all its tests.
#include "raster/bitmap.h"

#include <string.h>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "frame/validate.h"
#include "pixel/image_unpack.h"
#include "raster/buffer.h"
#include "raster/depth.h"
#include "raster/fragment.h"
#include "vertex/feedback.h"

namespace {

// Draws a client bitmap as a run of single fragments and then moves the raster position. glBitmap
// checks and validates, then calls the installed bitmapProc; __glBitmapProc unpacks the client's
// bits into a temporary buffer for the installed renderBitmap, while __glBitmapPacked hands over
// bits that are already packed. A render procedure asks __glBitmapRenders whether to draw, takes
// one colour for the whole bitmap from __glBitmapColor, and calls __glMoveBitmapRasterPos last,
// because the pixel origin comes from the position before the move.
typedef void (*BitmapProc)(GlContext *, GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte *);
typedef void (*FogFragmentProc)(GlContext *gc, Fragment *frag, GLfloat distance);

}  // namespace

extern "C" void APIENTRY glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                                  GLfloat ymove, const GLubyte *bitmap) {
  __GL_SETUP_NT();
  if (__glInsideBegin(gc)) return;
  // When this returns true, the call is repeated through the dispatch table, and the return keeps
  // the bitmap from being handled a second time here.
  if (__glValidateForReentry(gc)) {
    __GL_CALL(&gc->dispatch, Bitmap)(width, height, xorig, yorig, xmove, ymove, bitmap);
    return;
  }
  // Zero sizes pass this test on purpose: an empty bitmap draws nothing but still moves the raster
  // position.
  if (width < 0 || height < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  ((BitmapProc)(GlAnyProc)gc->procs.bitmapProc)(gc, width, height, xorig, yorig, xmove, ymove, bitmap);
}

void __glBitmapProc(GlContext *gc, GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                    GLfloat ymove, const GLubyte *bitmap) {
  const BitmapInfo info = {width, height, xorig, yorig, xmove, ymove};
  GlRenderBitmapProc render = (GlRenderBitmapProc)(GlAnyProc)gc->procs.renderBitmap;
  if (width <= 0 || height <= 0) {
    render(gc, &info, nullptr);
    return;
  }
  // A size that no allocation can hold, or a failed allocation: GL_OUT_OF_MEMORY, and neither
  // drawing nor a move of the raster position.
  const GLint size = __glImageSize(width, height, GL_COLOR_INDEX, GL_BITMAP);
  GLubyte *bits = size < 0 ? nullptr : static_cast<GLubyte *>(gc->imports.alloc(gc, (size_t)size));
  if (!bits) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  __glUnpackImage2D(gc, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, bits);
  render(gc, &info, bits);
  // The bits live only for the render call, so a render procedure must not keep the pointer.
  gc->imports.free(gc, bits);
}

void __glBitmapPacked(GlContext *gc, const BitmapInfo *info, const GLubyte *bits) {
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  GlRenderBitmapProc render = (GlRenderBitmapProc)(GlAnyProc)gc->procs.renderBitmap;
  render(gc, info, info->width > 0 && info->height > 0 ? bits : nullptr);
}

void __glMoveBitmapRasterPos(GlContext *gc, const BitmapInfo *info) {
  GlVertex &rp = gc->current.rasterPos;
  rp.window[0] += info->xmove;
  // ymove follows the drawable's y direction: with yDirection -1, a ymove of 10 lowers window[1]
  // by 10.
  rp.window[1] += info->ymove * (GLfloat)gc->drawable.yDirection;
}

GLboolean __glBitmapRenders(GlContext *gc, const BitmapInfo *info) {
  if (!gc->current.rasterPosValid) return GL_FALSE;
  if (gc->renderMode == GL_RENDER) return GL_TRUE;
  // The token has to be written before the move below, so that it reports the position at which
  // the bitmap was issued.
  if (gc->renderMode == GL_FEEDBACK) __glFeedbackBitmap(gc, &gc->current.rasterPos);
  __glMoveBitmapRasterPos(gc, info);
  return GL_FALSE;
}

void __glBitmapColor(GlContext *gc, GLfloat color[4]) {
  const GlVertex &rp = gc->current.rasterPos;
  const GLfloat *c = rp.color ? rp.color : rp.frontColor;
  if (gc->visual.rgbaMode) {
    const GlLimits &l = gc->limits;
    color[0] = c[0] * l.redRatio;
    color[1] = c[1] * l.greenRatio;
    color[2] = c[2] * l.blueRatio;
    color[3] = c[3] * l.alphaRatio;
  } else {
    memcpy(color, c, sizeof(GLfloat[4]));
  }
  // The ratios above must be applied first, since texturing and fog expect the colour in buffer
  // units.
  __glRasterTextureAndFog(gc, color);
}

void __glRasterTextureAndFog(GlContext *gc, GLfloat color[4]) {
  const GlVertex &rp = gc->current.rasterPos;
  GlTextureProc texture = gc->procs.textureProcs.texture;
  if ((gc->span.rasterMode & MODE_TEXTURE) && texture) {
    // The coordinates are homogeneous: s = 2 with q = 4 looks up 0.5.
    const GLfloat q = rp.texture[0][3];
    texture(gc, color, rp.texture[0][0] / q, rp.texture[0][1] / q, 1.0f);
  }
  FogFragmentProc fog = (FogFragmentProc)(GlAnyProc)gc->procs.fogFragment;
  if ((gc->span.rasterMode & MODE_FOG) && fog) {
    Fragment f;
    // Only the colour is filled in, so the fog procedure sees zero in every other field; the
    // distance travels as an argument.
    memset(&f, 0, sizeof f);
    memcpy(f.color, color, sizeof f.color);
    fog(gc, &f, rp.eye[2]);
    memcpy(color, f.color, sizeof f.color);
  }
}

void __glRenderBitmap(GlContext *gc, const BitmapInfo *info, const GLubyte *bits) {
  if (!__glBitmapRenders(gc, info)) return;
  Fragment f;
  __glBitmapColor(gc, f.color);
  const GlVertex &rp = gc->current.rasterPos;
  const GLint dir = gc->drawable.yDirection;
  // A window x of 10.5 with xorig 2 starts at column 8. With yDirection -1 the y origin is added
  // instead: 100.5 with yorig 3 starts at row 103.
  const GLint x0 = __glBitmapPixel(rp.window[0] - 0.5f - info->xorig);
  GLint y = __glBitmapPixel(rp.window[1] - 0.5f - info->yorig * (GLfloat)dir);
  // One depth serves the whole bitmap. Going through a 64-bit integer keeps values from 2^31 up to
  // 2^32 - 1 intact.
  f.z = (GLuint)(unsigned long long)(long long)((double)rp.window[2] * (double)gc->limits.depthMaxScaled +
                                                (double)__glDepthHalfStep(&gc->buffers.depthBuffer));
  GlFrameAccess *ac = &gc->access;
  if (bits && __glBeginDrawableAccess(gc, ac)) {
    const GLint *box = gc->transform.clipBox;
    // Rows are padded to whole bytes: a width of 10 takes 2.
    const size_t rowBytes = ((size_t)info->width + 7) >> 3;
    // Rows and columns only move away from a box they have passed, so the walks stop there.
    for (GLint row = 0; row < info->height; row++, y += dir, bits += rowBytes) {
      if (dir > 0 ? y >= box[3] : y < box[1]) break;
      // Rows before the box are skipped, yet the loop step still advances y and bits together.
      if (y < box[1] || y >= box[3]) continue;
      f.y = y;
      GLint x = x0;
      for (GLint i = 0; i < info->width && x < box[2]; i++, x++) {
        // The top bit is the leftmost pixel: i = 10 tests byte 1 with mask 0x20.
        if (!(bits[i >> 3] & (0x80 >> (i & 7))) || x < box[0]) continue;
        f.x = x;
        gc->procs.fragmentProc(gc->drawBuffer, &f);
      }
    }
    __glEndDrawableAccess(gc, ac);
  }
  __glMoveBitmapRasterPos(gc, info);
}
