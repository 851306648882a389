// The fixed triangle rasterizer of the fast span path: fills one SpanRecord, walks the triangle
// row by row and hands every group of up to 32 pixels to spanFirst. It is also the reference for
// what a generated triangle routine must leave in the record.
//
// Edges are set up from exact integer arithmetic on the 1/16-pixel grid rather than from the
// float bit patterns of the biased window band, so that any viewport origin the context allows
// (window coordinates far outside [4096, 8192), negative ones too) rasterizes correctly. Edge
// fractions are rounded up: the walked edge then never falls below the true one, and a sample
// lying exactly on an edge is decided as the centre-sampling rule says.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <utility>

#include "raster/grid_edge.h"
#include "raster/grid_plane.h"
#include "raster/polygon_offset.h"
#include "raster/depth.h"
#include "raster/depth_compare.h"
#include "raster/fast_round.h"
#include "raster/fused_walk.h"
#include "raster/fused_walk_vector.h"
#include "raster/span_depth.h"
#include "raster/spanrec.h"

namespace {

inline GLubyte *offsetAddr(GLubyte *base, int64_t bytes) {
  return (GLubyte *)((uintptr_t)base + (uintptr_t)(intptr_t)bytes);
}

void bufferFields(const BufferObject &b, GLint yTop, GLint xLong, const GLint xLongStep[2],
                  GLubyte **rowAddr, GLint *step, GLint rowStep[2]) {
  *rowAddr = offsetAddr(b.base, (int64_t)yTop * b.strideBytes +
                                    ((int64_t)xLong << b.bytesPerPixelShift));
  *step = b.bytesPerPixel;
  rowStep[0] = b.strideBytes + (xLongStep[0] << b.bytesPerPixelShift);
  rowStep[1] = b.strideBytes + (xLongStep[1] << b.bytesPerPixelShift);
}

// A small triangle lands where the last one did not: its depth and colour words are rarely in
// the nearest cache, and the pixel loop would wait for each row's words. Asking for its first
// rows before the set-up's arithmetic lets the two overlap; always four, so that the count costs
// no branch. A hint only: an address outside the buffers (rows past the triangle or the window,
// a triangle about to be culled) is never read.
[[gnu::always_inline]] inline void prefetchRows(const GlContext *gc, int64_t gxTop, int64_t gyTop) {
  const BufferObject &c = *gc->drawBuffer, &d = gc->buffers.depthBuffer;
  const int64_t x = gxTop >> 4, y0 = gyTop >> 4;
  const uintptr_t cAt = (uintptr_t)c.base + (uintptr_t)(intptr_t)(y0 * c.strideBytes + (x << c.bytesPerPixelShift));
  const uintptr_t dAt = (uintptr_t)d.base + (uintptr_t)(intptr_t)(y0 * d.strideBytes + (x << d.bytesPerPixelShift));
  for (int64_t i = 0; i < 4; i++) {
    __builtin_prefetch((const void *)(dAt + (uintptr_t)(intptr_t)(i * d.strideBytes)), 1);
    __builtin_prefetch((const void *)(cAt + (uintptr_t)(intptr_t)(i * c.strideBytes)), 1);
  }
}

void ditherCursorAt(SpanRecord *r) {
  r->ditherCursor = r->ditherBase + (r->y & 3) * DITHER_ROW_WORDS + (r->x & 3);
}

// How the triangle's rows are walked: groups of up to 32 pixels through the stage chain...
struct ChainWalk {
  static constexpr bool kFused = false;
};

// ...or, for the chain of the depth stage and a smooth untextured 16-bit final stage, both in one
// pass, with the walk's values in locals rather than in the record. Small triangles spend more
// in the chain's calls and in the record's loads and stores per row than in their pixels.
template <bool G6, bool DITHER, bool WIDE, GLenum FUNC>
struct DepthColorWalk {
  static constexpr bool kFused = true;
  [[gnu::always_inline]] static void walk(const SpanRecord *r) {
    FusedScalarSpan<G6, DITHER, WIDE, FUNC> span(r);
    __glWalkFusedRows(r, span);
  }
};

#if defined(__x86_64__)
// The same rows walked eight pixels at a time where the processor has AVX-512.
template <bool G6, bool DITHER, bool WIDE, GLenum FUNC>
struct DepthColorVectorWalk {
  static constexpr bool kFused = true;
  KORA_VECTOR_TARGET static void walk(const SpanRecord *r) {
    FusedVectorSpan<G6, DITHER, WIDE, FUNC> span(r);
    __glWalkFusedRows(r, span);
  }
};
#endif

}  // namespace

void __glTriangleLodSetup(GlContext *gc, SpanRecord *r, GlVertex *top, GlVertex *bottom,
                          GlVertex *middle, GLfloat tp, GLfloat up, GLfloat vp, GLfloat wp,
                          GLfloat slope, GLfloat nx, GLfloat cy) {
  GlVertex *v[3] = {top, middle, bottom};
  GLfloat x[3], q[3];
  for (int i = 0; i < 3; i++) q[i] = v[i]->texture[0][3] * v[i]->invW;
  // Where q / w is the same at every corner and across the walk (no projection by w or by the
  // texture matrix), s / q and t / q are linear: rho squared is one value over the triangle, and
  // the corners' values differ only by their rounding. The exact one serves every pixel, so that
  // the stages choose the level once per run.
  if (q[0] == q[1] && q[1] == q[2] && r->qwDx == 0.0f && r->qwDy == 0.0f) {
    r->lodRow = __glAffineTextureLod(gc, r, q[0]);
    r->lodDx = 0.0f;
    r->lodRowStep[0] = r->lodRowStep[1] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; i++) {
    GLfloat iw = v[i]->invW;
    GLfloat sw = v[i]->texture[0][0] * iw, tw = v[i]->texture[0][1] * iw;
    x[i] = __glTextureRho(gc, r, sw, tw, q[i]) * q[i];
  }
  GridPlane p = {tp, up, vp, wp, nx, cy, r->xLongStep[0], slope >= 0.0f};
  // The caller negated xLongStep[0] for right-to-left spans; the row step wants it as walked.
  if (r->dir < 0) p.stepLong0 = -p.stepLong0;
  p.rising = slope >= 0.0f;
  __glGridFloatField(p, x[0], x[1], x[2], &r->lodRow, &r->lodDx, r->lodRowStep, nullptr);
}

namespace {

template <class Walk>
[[gnu::always_inline]] inline void rasterTriangleBody(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  constexpr bool fusedGroup = Walk::kFused;
  const GLuint mode = gc->span.rasterMode;
  gc->span.trianglesBy[TRIANGLES_BY_FIXED]++;
  const bool rgba = (mode & MODE_RGBA) != 0;
  const GLdouble L = (mode & MODE_DITHER) ? 1.0 / 32.0 : 0.5;
  const GLfloat biasX = gc->limits.windowBiasXf, biasY = gc->limits.windowBiasYf;

  // Snap to 1/16 pixel, kept (the vertices come back snapped).
  GlVertex *vs[3] = {a, b, c};
  int64_t gx[3], gy[3];
  // All three are read before any is written back, so that the conversions overlap.
  for (int i = 0; i < 3; i++) __glSnapToGrid(gc, vs[i], &gx[i], &gy[i]);
  for (int i = 0; i < 3; i++) {
    vs[i]->window[0] = (GLfloat)((GLdouble)biasX + (GLdouble)gx[i] / 16.0);
    vs[i]->window[1] = (GLfloat)((GLdouble)biasY + (GLdouble)gy[i] / 16.0);
  }

  int t, m, bo;
  __glSortGridRows(gy, &t, &m, &bo);
  GlVertex *top = vs[t], *mid = vs[m], *bot = vs[bo];
  if (fusedGroup) prefetchRows(gc, gx[t], gy[t]);

  const int64_t dyLong = gy[bo] - gy[t], dxMid = gx[m] - gx[t];
  const int64_t dxLong = gx[bo] - gx[t], dyMid = gy[m] - gy[t];
  const int64_t area16 = dyLong * dxMid - dxLong * dyMid;  // 256 x area

  GlFrameAccess &ac = gc->access;
  if (area16 == 0 || (ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc))) return;
  ac.accessCount++;

  // Rows: row Y is sampled at Y + 1 (the window coordinates carry the half-pixel offset).
  const GLint yTop = (GLint)__glFloorDiv(gy[t], 16), yMiddle = (GLint)__glFloorDiv(gy[m], 16),
              yBottom = (GLint)__glFloorDiv(gy[bo], 16);

  // The two 128-byte group buffers are scratch that stages write before they read: only the
  // fields around them start at zero. The fused walk reads only fields that the set-up writes.
  SpanRecord rec;
  if (!fusedGroup) {
    memset(&rec, 0, offsetof(SpanRecord, colorBuf));
    memset(&rec.ditherBase, 0, sizeof rec - offsetof(SpanRecord, ditherBase));
  }
  SpanRecord *r = &rec;
  r->ctx = gc;
  const GLint dir = area16 < 0 ? -1 : 1;
  r->dir = dir;
  r->yTop = yTop;
  r->yMiddle = yMiddle;
  r->yBottom = yBottom;
  GridEdge eLong = __glSetupGridEdge(gx[t], gy[t], gx[bo], gy[bo], yTop);
  // Small triangles often have their top two or bottom two vertices in one row: the fused walk
  // never reads the short edge of an empty half, and its divide is the costliest part of an edge.
  const bool upper = !fusedGroup || yTop < yMiddle, lower = !fusedGroup || yMiddle < yBottom;
  GridEdge eShort = upper ? __glSetupGridEdge(gx[t], gy[t], gx[m], gy[m], yTop) : GridEdge{};
  GridEdge eLower = lower ? __glSetupGridEdge(gx[m], gy[m], gx[bo], gy[bo], yMiddle) : GridEdge{};
  if (dir < 0) {
    eLong.x--;
    eShort.x--;
    eLower.x--;
  }
  r->xLong = eLong.x;
  r->xShort = eShort.x;
  r->xShortLower = eLower.x;
  memcpy(r->xLongStep, eLong.step, sizeof r->xLongStep);
  memcpy(r->xShortStep, eShort.step, sizeof r->xShortStep);
  memcpy(r->xShortLowerStep, eLower.step, sizeof r->xShortLowerStep);
  r->errLong = eLong.err;
  r->errShort = eShort.err;
  r->errShortLower = eLower.err;
  r->errLongStep = eLong.errStep;
  r->errShortStep = eShort.errStep;
  r->errShortLowerStep = eLower.errStep;

  // Buffer addresses only now: granting access may have moved a buffer.
  bufferFields(*gc->drawBuffer, yTop, r->xLong, r->xLongStep, &r->colorRowAddr, &r->colorStep,
               r->colorRowStep);
  if (!fusedGroup && ac.twoBuffers && ac.front)
    bufferFields(*ac.front, yTop, r->xLong, r->xLongStep, &r->color2RowAddr, &r->color2Step,
                 r->color2RowStep);
  if (!fusedGroup && (mode & MODE_STENCIL))
    bufferFields(gc->buffers.stencilBuffer, yTop, r->xLong, r->xLongStep, &r->stencilRowAddr,
                 &r->stencilStep, r->stencilRowStep);
  // The fused forms are picked only with the depth test on.
  if (fusedGroup || (mode & MODE_DEPTH))
    bufferFields(gc->buffers.depthBuffer, yTop, r->xLong, r->xLongStep, &r->depthRowAddr,
                 &r->depthStep, r->depthRowStep);

  // Edge terms in pixels (the grid values are 16 x pixels).
  const GridPlane p =
      __glGridPlane(area16, dyLong, dxMid, dxLong, dyMid, r->xLong, yTop, gx[t], gy[t], r->xLongStep[0]);

  // Colour, scaled into the draw buffer's range (each product a float, as the vertex holds it).
  const GlVertex *vt = top, *vm = mid, *vb = bot;
  const BufferObject &db = *gc->drawBuffer;
  // The fused group stores no alpha.
  const GLint channels = fusedGroup ? 3 : rgba ? 4 : 1;
  const GLfloat ratio[4] = {gc->limits.redRatio, gc->limits.greenRatio, gc->limits.blueRatio,
                            gc->limits.alphaRatio};
  GLint *rows[4] = {&r->redRow, &r->greenRow, &r->blueRow, &r->alphaRow};
  GLint *cur[4] = {&r->red, &r->green, &r->blue, &r->alpha};
  GLint *dxs[4] = {&r->redDx, &r->greenDx, &r->blueDx, &r->alphaDx};
  GLint *steps[4] = {r->redRowStep, r->greenRowStep, r->blueRowStep, r->alphaRowStep};
  const bool smooth = fusedGroup || (mode & MODE_SMOOTH) != 0;
  if (!smooth) {
    const GlVertex *pv = gc->vertices.provokingVertex;
    const GLfloat *pc = pv ? pv->color : a->color;
    for (GLint k = 0; k < channels; k++) {
      const GLfloat value = pc[k] * ratio[k];
      *cur[k] = __glGridFixed16((GLdouble)value + L);
    }
    if (!(mode & MODE_DITHER)) {
      // A visual without alpha bits has no alpha field to pack into: its shift would put the
      // alpha value over the low colour bits.
      const GLuint alpha = gc->visual.alphaMask ? (GLuint)(r->alpha >> 16) << db.alphaShift : 0;
      if (rgba)
        r->redRow = (GLint)(((GLuint)(r->red >> 16) << db.redShift) |
                            ((GLuint)(r->green >> 16) << db.greenShift) |
                            ((GLuint)(r->blue >> 16) << db.blueShift) | alpha);
      else
        r->redRow = r->red >> 16;
    }
  } else {
    for (GLint k = 0; k < channels; k++) {
      const GLfloat ct = vt->color[k] * ratio[k], cm = vm->color[k] * ratio[k],
                    cb = vb->color[k] * ratio[k];
      __glGridFixedField(p, ct, cm, cb, L, rows[k], dxs[k], steps[k]);
    }
  }

  // Depth, in whole units of the depth buffer.
  if (fusedGroup || (mode & MODE_DEPTH)) {
    // Polygon offset: each vertex's depth moved as the chip's vertex packets move it.
    const bool offsetFill = !fusedGroup && (mode & MODE_OFFSET_FILL);
    GLfloat offset = 0.0f;
    if (offsetFill) {
      const GLfloat z3[3] = {a->window[2], b->window[2], c->window[2]};
      offset = __glGridPolygonOffset(gc, gx, gy, z3);
    }
    const GridDepth d = __glGridDepth(gc, p, vt->window[2], vm->window[2], vb->window[2], offsetFill, offset);
    r->zRow = d.zRow;
    r->zDx = d.zDx;
    memcpy(r->zRowStep, d.zRowStep, sizeof r->zRowStep);
    if (offsetFill) r->zOffset = d.zOffset;
  }

  // Texture.
  bool lodNeeded = false;
  if (!fusedGroup && (mode & MODE_TEXTURE)) {
    TextureObject *tex = gc->textureUnits.textureInUse;
    const TextureLevel *l0 = (tex && tex->levels) ? tex->levels[0] : nullptr;
    if (l0) {
      r->levelTexels = (const GLubyte *)l0->buffer;
      r->levelWidth = l0->width;
      r->levelWidthLog2 = l0->log2Width;
      r->levelHeight = l0->height;
      r->levelHeightLog2 = l0->log2Height;
    }
    const bool sameFilters = tex && tex->minFilter == tex->magFilter;
    // Planes, unless a clamped axis would leave their range somewhere in this triangle.
    const bool planes = __glSpanTexPlanes(mode, tex);
    r->texFloats = planes && __glSpanTexClamped(tex) &&
                   !(__glSpanTexNear(vt->texture[0]) && __glSpanTexNear(vm->texture[0]) &&
                     __glSpanTexNear(vb->texture[0]));
    if (planes && !r->texFloats) {
      __glGridFixedField(p, vt->texture[0][0], vm->texture[0][0], vb->texture[0][0], 0.0, &r->sRow,
                 &r->sDx, r->sRowStep);
      __glGridFixedField(p, vt->texture[0][1], vm->texture[0][1], vb->texture[0][1], 0.0, &r->tRow,
                 &r->tDx, r->tRowStep);
    } else {
      GLdouble f[3][3];
      const GlVertex *v3[3] = {vt, vm, vb};
      const bool perspective = (mode & MODE_TEX_PERSPECTIVE) != 0;
      for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
          f[i][k] = (GLdouble)v3[i]->texture[0][k == 2 ? 3 : k] * (perspective ? v3[i]->invW : 1.0f);
      __glGridFloatField(p, f[0][0], f[1][0], f[2][0], &r->swRow, &r->swDx, r->swRowStep, &r->swDy);
      __glGridFloatField(p, f[0][1], f[1][1], f[2][1], &r->twRow, &r->twDx, r->twRowStep, &r->twDy);
      __glGridFloatField(p, f[0][2], f[1][2], f[2][2], &r->qwRow, &r->qwDx, r->qwRowStep, &r->qwDy);
      lodNeeded = tex && !sameFilters;
    }
  }
  if (lodNeeded) {
    if (dir < 0) r->xLongStep[0] = -r->xLongStep[0];
    __glTriangleLodSetup(gc, r, top, bot, mid, (GLfloat)p.tp, (GLfloat)p.up, (GLfloat)p.vp,
                         (GLfloat)p.wp,
                         dyLong ? (GLfloat)((GLdouble)dxLong / (GLdouble)dyLong) : 0.0f, (GLfloat)p.nx, (GLfloat)p.cy);
    if (dir < 0) r->xLongStep[0] = -r->xLongStep[0];
  }

  // Fog: eye distance per pixel for GL_NICEST, else the vertex factor on a 0-255 scale. The half
  // added to the factor rounds the byte the stage truncates to; a distance takes no such offset.
  if (!fusedGroup && (mode & MODE_FOG)) {
    const bool nicest = gc->hintState.fog == GL_NICEST;
    GLdouble ft = nicest ? vt->eye[2] : vt->fog * 255.0, fm = nicest ? vm->eye[2] : vm->fog * 255.0,
             fb = nicest ? vb->eye[2] : vb->fog * 255.0;
    __glGridFixedField(p, ft, fm, fb, nicest ? 0.0 : 0.5, &r->fogRow, &r->fogDx, r->fogRowStep);
  }

  // Right-to-left spans: x and its increments negated, every per-pixel step too.
  if (dir < 0) {
    r->xLong = -r->xLong;
    r->xShort = -r->xShort;
    r->xShortLower = -r->xShortLower;
    for (int k = 0; k < 2; k++) {
      r->xLongStep[k] = -r->xLongStep[k];
      r->xShortStep[k] = -r->xShortStep[k];
      r->xShortLowerStep[k] = -r->xShortLowerStep[k];
    }
    r->colorStep = -r->colorStep;
    r->depthStep = -r->depthStep;
    r->zDx = (GLint)(0u - (GLuint)r->zDx);
    r->redDx = -r->redDx;
    r->greenDx = -r->greenDx;
    r->blueDx = -r->blueDx;
    if (!fusedGroup) {
      r->color2Step = -r->color2Step;
      r->stencilStep = -r->stencilStep;
      r->alphaDx = -r->alphaDx;
      r->sDx = -r->sDx;
      r->tDx = -r->tDx;
      r->swDx = -r->swDx;
      r->twDx = -r->twDx;
      r->qwDx = -r->qwDx;
      r->lodDx = -r->lodDx;
      r->fogDx = -r->fogDx;
    }
  }
  r->ditherBase = __glDitherTables + (dir < 0 ? DITHER_TABLE_WORDS : 0);
  if constexpr (fusedGroup) {
    Walk::walk(r);
    if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
    return;
  }

  r->colorStep32 = (GLint)((GLuint)r->colorStep << 5);
  r->color2Step32 = (GLint)((GLuint)r->color2Step << 5);
  r->stencilStep32 = (GLint)((GLuint)r->stencilStep << 5);
  r->depthStep32 = (GLint)((GLuint)r->depthStep << 5);
  r->zDx32 = (GLint)((GLuint)r->zDx << 5);
  r->redDx32 = (GLint)((GLuint)r->redDx << 5);
  r->greenDx32 = (GLint)((GLuint)r->greenDx << 5);
  r->blueDx32 = (GLint)((GLuint)r->blueDx << 5);
  r->alphaDx32 = (GLint)((GLuint)r->alphaDx << 5);
  r->sDx32 = (GLint)((GLuint)r->sDx << 5);
  r->tDx32 = (GLint)((GLuint)r->tDx << 5);
  r->fogDx32 = (GLint)((GLuint)r->fogDx << 5);
  r->swDx32 = r->swDx * 32.0f;
  r->twDx32 = r->twDx * 32.0f;
  r->qwDx32 = r->qwDx * 32.0f;
  r->lodDx32 = r->lodDx * 32.0f;
  r->swDx16 = r->swDx * 16.0f;
  r->twDx16 = r->twDx * 16.0f;
  r->qwDx16 = r->qwDx * 16.0f;
  r->lodDx16 = r->lodDx * 16.0f;

  // The walk: the upper half, then the lower half with the lower short edge.
  SpanStage first = gc->procs.spanStages[SPAN_FIRST];
  const bool texAffine = (mode & MODE_TEXTURE) != 0, fogged = (mode & MODE_FOG) != 0;
  for (int half = 0; half < 2; half++) {
    for (GLint y = r->yTop; y < r->yMiddle; y++) {
      r->y = y;
      r->x = r->xLong;
      GLint n = r->xShort - r->xLong;
      ditherCursorAt(r);
      r->colorAddr = r->colorRowAddr;
      r->color2Addr = r->color2RowAddr;
      r->stencilAddr = r->stencilRowAddr;
      r->depthAddr = r->depthRowAddr;
      r->z = r->zRow;
      if (smooth) {
        r->red = r->redRow;
        r->green = r->greenRow;
        r->blue = r->blueRow;
        r->alpha = r->alphaRow;
      }
      if (texAffine) {
        r->s = r->sRow;
        r->t = r->tRow;
        r->sw = r->swRow;
        r->tw = r->twRow;
        r->qw = r->qwRow;
        r->lod = r->lodRow;
      }
      if (fogged) r->fog = r->fogRow;
      while (n > 0) {
        GLuint mask = n >= 32 ? 0xFFFFFFFFu : __glSpanMaskTable[n];
        n -= 32;
        first(mask, r);
        if (n <= 0) break;
        r->x += 32;
        ditherCursorAt(r);
        r->colorAddr = offsetAddr(r->colorAddr, r->colorStep32);
        r->color2Addr = offsetAddr(r->color2Addr, r->color2Step32);
        r->stencilAddr = offsetAddr(r->stencilAddr, r->stencilStep32);
        r->depthAddr = offsetAddr(r->depthAddr, r->depthStep32);
        r->z += (GLuint)r->zDx32;
        if (smooth) {
          r->red += r->redDx32;
          r->green += r->greenDx32;
          r->blue += r->blueDx32;
          r->alpha += r->alphaDx32;
        }
        if (texAffine) {
          r->s += r->sDx32;
          r->t += r->tDx32;
          r->sw += r->swDx32;
          r->tw += r->twDx32;
          r->qw += r->qwDx32;
          r->lod += r->lodDx32;
        }
        if (fogged) r->fog += r->fogDx32;
      }

      r->errLong += r->errLongStep;
      const int k = (int)(r->errLong >> 31);
      r->errLong &= 0x7FFFFFFFu;
      r->xLong += r->xLongStep[k];
      r->colorRowAddr = offsetAddr(r->colorRowAddr, r->colorRowStep[k]);
      r->color2RowAddr = offsetAddr(r->color2RowAddr, r->color2RowStep[k]);
      r->stencilRowAddr = offsetAddr(r->stencilRowAddr, r->stencilRowStep[k]);
      r->depthRowAddr = offsetAddr(r->depthRowAddr, r->depthRowStep[k]);
      r->zRow += (GLuint)r->zRowStep[k];
      if (smooth) {
        r->redRow += r->redRowStep[k];
        r->greenRow += r->greenRowStep[k];
        r->blueRow += r->blueRowStep[k];
        r->alphaRow += r->alphaRowStep[k];
      }
      // The float fields cost x87 loads and stores per row: only a textured chain reads them, and
      // only a fogged one the fog.
      if (texAffine) {
        r->sRow += r->sRowStep[k];
        r->tRow += r->tRowStep[k];
        r->swRow += r->swRowStep[k];
        r->twRow += r->twRowStep[k];
        r->qwRow += r->qwRowStep[k];
        r->lodRow += r->lodRowStep[k];
      }
      if (fogged) r->fogRow += r->fogRowStep[k];

      r->errShort += r->errShortStep;
      const int k2 = (int)(r->errShort >> 31);
      r->errShort &= 0x7FFFFFFFu;
      r->xShort += r->xShortStep[k2];
    }
    if (half == 1 || r->yMiddle == r->yBottom) break;
    r->yTop = r->yMiddle;
    r->yMiddle = r->yBottom;
    r->xShort = r->xShortLower;
    r->errShort = r->errShortLower;
    r->xShortStep[0] = r->xShortLowerStep[0];
    r->xShortStep[1] = r->xShortLowerStep[1];
    r->errShortStep = r->errShortLowerStep;
  }

  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
}

template <class Walk>
void rasterTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  rasterTriangleBody<Walk>(gc, a, b, c);
}

#if defined(__x86_64__)
// The vector walker inlined into the set-up, so that the record's fields pass in registers.
template <class Walk>
KORA_VECTOR_TARGET void rasterTriangleVector(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  rasterTriangleBody<Walk>(gc, a, b, c);
}
#endif

// The fused forms: 5-5-5 or 5-6-5, dithered or not, 16- or 32-bit depth words, GL_LESS or
// GL_LEQUAL with depth writes on (what depth-sorted and back-to-front scenes use), in one table
// per span walker indexed by those four choices as bits (5-6-5 the highest, GL_LEQUAL the lowest).
template <bool G6, bool DITHER, bool WIDE, GLenum FUNC>
struct ScalarForm {
  static constexpr GlTriangleProc proc = rasterTriangle<DepthColorWalk<G6, DITHER, WIDE, FUNC>>;
};

template <template <bool, bool, bool, GLenum> class Form, size_t... I>
constexpr std::array<GlTriangleProc, sizeof...(I)> fusedTable(std::index_sequence<I...>) {
  return {Form<((I >> 3) & 1) != 0, ((I >> 2) & 1) != 0, ((I >> 1) & 1) != 0,
               (I & 1) ? (GLenum)GL_LEQUAL : (GLenum)GL_LESS>::proc...};
}

constexpr std::array<GlTriangleProc, 16> kFused = fusedTable<ScalarForm>(std::make_index_sequence<16>());

#if defined(__x86_64__)
template <bool G6, bool DITHER, bool WIDE, GLenum FUNC>
struct VectorForm {
  static constexpr GlTriangleProc proc = rasterTriangleVector<DepthColorVectorWalk<G6, DITHER, WIDE, FUNC>>;
};

constexpr std::array<GlTriangleProc, 16> kVector = fusedTable<VectorForm>(std::make_index_sequence<16>());
#endif

}  // namespace

void __glRasterTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  rasterTriangle<ChainWalk>(gc, a, b, c);
}

#if defined(__x86_64__)
static bool VectorRowsUsable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}

bool __glFusedVectorRows = VectorRowsUsable();
#endif

GlTriangleProc __glFusedRasterTriangle(GlContext *gc, GLuint shadeIndex) {
  const GLuint mode = gc->span.rasterMode;
  const BufferObject *db = gc->drawBuffer;
  const BufferObject &depth = gc->buffers.depthBuffer;
  const GLenum func = gc->depthState.func;
  const GLuint needed = MODE_RGBA | MODE_DEPTH;
  const GLuint excluded = MODE_OFFSET_FILL | MODE_STENCIL | MODE_TEXTURE | MODE_FOG;
  if ((mode & needed) != needed || (mode & excluded) || gc->access.twoBuffers || !db ||
      (shadeIndex & ~(GLuint)SHADE_DITHER) != SHADE_SMOOTH ||
      (db->layout != LAYOUT_RGB555 && db->layout != LAYOUT_RGB565) ||
      !__glDepthStoredAsIncoming(&depth) || !gc->depthState.writeEnable ||
      (func != GL_LESS && func != GL_LEQUAL))
    return nullptr;
  const unsigned form = (db->layout == LAYOUT_RGB565) << 3 | ((shadeIndex & SHADE_DITHER) != 0) << 2 |
                        (depth.bytesPerPixel == 4) << 1 | (func == GL_LEQUAL);
#if defined(__x86_64__)
  if (__glFusedVectorRows) return kVector[form];
#endif
  return kFused[form];
}
