// Aliased lines: the diamond-exit set-up and the render-line procedure, which scales the vertex
// attributes into buffer units, computes their per-step deltas and runs the line procedures.
#include <math.h>
#include <string.h>

#include "frame/context.h"
#include "raster/depth.h"
#include "raster/fast_round.h"
#include "raster/line.h"
#include "raster/line_setup.h"
#include "raster/line_width.h"
#include "raster/line_walk.h"

namespace {

const GLfloat kTwoTo31 = 2147483648.0f;

inline GLint floatBitsSigned(GLfloat f) {
  GLint i;
  memcpy(&i, &f, sizeof i);
  return i;
}

// Nearest integer, ties to even, through the single-precision sum with 2^23 (window coordinates
// are positive and far below 2^23).
inline GLint nearest(GLfloat v) {
  volatile GLfloat sum = v + 8388608.0f;
  return floatBitsSigned(sum) & 0x7FFFFF;
}

// Start and end pixel along one axis, before the diamond adjustment.
struct AxisEnd {
  GLint pixel;     // i(v)
  GLfloat major;   // f(v) of the major coordinate
  GLfloat minor;   // |f(v)| of the minor coordinate
};

inline AxisEnd axisEnd(GLfloat major, GLfloat minor) {
  const GLint n = nearest(major), m = nearest(minor);
  return AxisEnd{n - 1, major - (GLfloat)n, fabsf(minor - (GLfloat)m)};
}

}  // namespace

void __glInitLineData(GlContext *gc, GlVertex *a, GlVertex *b) {
  LineState &l = gc->line;
  l.firstVertex = a;
  l.secondVertex = b;
  l.widthPasses = __glAliasedLineWidth(gc);
  const GLfloat x0 = a->window[0], y0 = a->window[1], x1 = b->window[0], y1 = b->window[1];
  const GLfloat dx = x1 - x0, dy = y1 - y0;
  const bool dxPos = floatBitsSigned(dx) > 0, dyPos = floatBitsSigned(dy) > 0;

  // Direction of the major axis: +1 or -1 along x (xMajor) or y, and the minor big step.
  bool xMajor;
  GLint dir, minorBig;
  if (dxPos && dyPos) {
    xMajor = dy < dx;
    dir = 1;
    minorBig = 1;
  } else if (dxPos) {
    xMajor = -dy < dx;
    dir = xMajor ? 1 : -1;
    minorBig = xMajor ? -1 : 1;
  } else if (dyPos) {
    xMajor = !(-dx <= dy);
    dir = xMajor ? -1 : 1;
    minorBig = xMajor ? 1 : -1;
  } else if (dy > dx) {
    xMajor = true;
    dir = -1;
    minorBig = -1;
  } else if (dx == 0.0f && dy == 0.0f) {
    l.length = 0;
    l.majorDelta = 0.0f;
    return;
  } else {
    xMajor = false;
    dir = -1;
    minorBig = -1;
  }

  const GLfloat major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
  const GLfloat major1 = xMajor ? x1 : y1, minor1 = xMajor ? y1 : x1;
  const GLfloat dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
  const AxisEnd e0 = axisEnd(major0, minor0), e1 = axisEnd(major1, minor1);
  GLint start, end, length;
  GLfloat slope, offset;
  if (dir > 0) {
    // A pixel counts once the segment has left its diamond: |f(minor)| + f(major) > 0.5.
    start = e0.pixel + (e0.major + e0.minor > 0.5f ? 1 : 0);
    end = e1.pixel + (e1.major + e1.minor > 0.5f ? 1 : 0);
    length = end - start;
    slope = dMinor / dMajor;
    l.majorDelta = dMajor;
    offset = (GLfloat)start - major0 + 1.0f;
  } else {
    start = e0.pixel - (e0.minor - e0.major > 0.5f ? 1 : 0);
    end = e1.pixel - (e1.minor - e1.major > 0.5f ? 1 : 0);
    length = start - end;
    slope = -dMinor / dMajor;
    l.majorDelta = -dMajor;
    offset = major0 - (GLfloat)start - 1.0f;
  }
  l.length = length > 0 ? length : 0;
  l.offset = offset;

  const GLfloat m = minor0 + slope * offset - (GLfloat)l.widthPasses * 0.5f;
  // trunc(m) and trunc((m - trunc(m)) 2^31) are the quotient and the remainder of trunc(m 2^31)
  // over 2^31, a product exact in floats, as is slope 2^31: truncated from the floats' bits,
  // without the compiler's conversions (which switch the x87's control word around each).
  const GLfloat mAt = m * kTwoTo31, stepAt = slope * kTwoTo31;
  const int64_t scaled = __glTruncFloatToInt64(mAt), twoTo31 = (int64_t)1 << 31;
  const GLint mi = (GLint)(scaled / twoTo31), fraction = (GLint)(scaled % twoTo31);
  const GLint step = (GLint)(GLuint)(uint64_t)__glTruncFloatToInt64(stepAt);
  l.yMajor = xMajor ? 0 : 1;
  l.fraction = fraction;
  l.fractionStep = step;
  if (xMajor) {
    l.startX = start;
    l.startY = mi;
    l.xLittle = l.xBig = dir;
    l.yLittle = 0;
    l.yBig = minorBig;
  } else {
    l.startY = start;
    l.startX = mi;
    l.yLittle = l.yBig = dir;
    l.xLittle = 0;
    l.xBig = minorBig;
  }
}

void __glScaleLineVertices(GlContext *gc, GlVertex *a, GlVertex *b, LineSaved *saved) {
  saved->za = a->window[2];
  saved->zb = b->window[2];
  a->window[2] = __glLineDepthScaled(gc, a->window[2]);
  if (b != a) b->window[2] = __glLineDepthScaled(gc, b->window[2]);  // points scale their one vertex through here
  const GLfloat ratio[4] = {gc->limits.redRatio, gc->limits.greenRatio, gc->limits.blueRatio,
                            gc->limits.alphaRatio};
  GLfloat *colors[2] = {a->color, b->color != a->color ? b->color : nullptr};
  for (int i = 0; i < 2; i++) {
    saved->color[i] = colors[i];
    if (!colors[i]) continue;
    memcpy(saved->values[i], colors[i], sizeof saved->values[i]);
    for (int k = 0; k < 4; k++) colors[i][k] *= ratio[k];
  }
}

void __glRestoreLineVertices(GlVertex *a, GlVertex *b, const LineSaved *saved) {
  a->window[2] = saved->za;
  b->window[2] = saved->zb;
  for (int i = 1; i >= 0; i--)
    if (saved->color[i]) memcpy(saved->color[i], saved->values[i], sizeof saved->values[i]);
}

static GLfloat fogAttribute(const GlContext *gc, const GlVertex *v) {
  return gc->hintState.fog == GL_NICEST ? v->eye[2] : v->fog;
}

// Both out of line and through memory, so that every caller gets the same bits on the x87.
GLfloat __glLineDepthScaled(const GlContext *gc, GLfloat z) {
  const GLfloat depthFactor = __glDepthFactor(gc), half = (GLfloat)__glDepthHalfStep(&gc->buffers.depthBuffer);
  volatile GLfloat scaled = z * depthFactor + half;
  return scaled;
}

void __glLineDepthWalk(const GlContext *gc, GLfloat za, GLfloat zb, bool truncatedZStep, long long *first,
                       long long *step) {
  const LineState &l = gc->line;
  const GLfloat inv = 1.0f / l.majorDelta, o = l.offset;
  const GLfloat z0 = za, dz = (zb - z0) * inv;
  // Unwrapped: a steep short line's step (the depth changing by more than half the range a pixel)
  // lies past 2^31 fragment units, which only the span's 32-bit walk may wrap. Both truncated from
  // floats (this file's floats are rounded at every operation), without the control-word switches
  // of the compiler's conversions.
  *step = __glTruncFloatToInt64(dz);
  const GLfloat along = truncatedZStep ? (GLfloat)*step : dz;
  const GLfloat at = z0 + along * o;
  *first = __glTruncFloatToInt64(at);
}

void __glSetupLineAttributes(GlContext *gc, GlVertex *a, GlVertex *b, bool truncatedZStep) {
  GlSpanState &s = gc->span;
  const LineState &l = gc->line;
  const GLuint mode = s.rasterMode;
  const GLfloat inv = 1.0f / l.majorDelta, o = l.offset;

  if (mode & MODE_ZBUFFER) {
    __glLineDepthWalk(gc, a->window[2], b->window[2], truncatedZStep, &gc->line.zFirst, &gc->line.zStep);
    // The interior walk adds the step's low 32 bits: its sums wrap as the unwrapped ones would.
    s.zDxInt = (GLint)(GLuint)(unsigned long long)gc->line.zStep;
    s.zDx32 = (GLint)((GLuint)s.zDxInt << 5);
    s.spanZ = (GLuint)(unsigned long long)gc->line.zFirst;
  }
  if ((mode & MODE_LINE_STIPPLE) && !gc->vertices.lineStippleStarted) {
    gc->line.stippleBit = 0;
    gc->line.stippleCount = 0;
    gc->vertices.lineStippleStarted = 1;
  }
  if (mode & MODE_FOG) {
    const GLfloat fa = fogAttribute(gc, a);
    gc->line.fogStart = fa;
    s.fogDx = (fogAttribute(gc, b) - fa) * inv;
    s.spanFog = fa + s.fogDx * o;
  }
  if (mode & MODE_TEXTURE) {
    GLfloat f[2][3];
    const GlVertex *v[2] = {a, b};
    for (int i = 0; i < 2; i++) {
      const GLfloat w = (mode & MODE_TEX_PERSPECTIVE) ? v[i]->invW : 1.0f;
      f[i][0] = v[i]->texture[0][0] * w;
      f[i][1] = v[i]->texture[0][1] * w;
      f[i][2] = v[i]->texture[0][3] * w;
    }
    for (int k = 0; k < 3; k++) {
      s.texDx[k] = (f[1][k] - f[0][k]) * inv;
      s.spanTex[k] = f[0][k] + s.texDx[k] * o;
    }
    // Rho is taken along the line, as OpenGL takes it for lines: the line texture stage divides
    // rho squared where q is 1 by each pixel's q to the fourth.
    const GlLineRhoProc rho = reinterpret_cast<GlLineRhoProc>(
        reinterpret_cast<void (*)(void)>(gc->procs.textureProcs.lineRho));
    s.texDx[3] = 0.0f;
    s.spanTex[3] = rho ? rho(gc, f[0][0], f[0][1], 1.0f) : 0.0f;
  }
  const GLint colors = (mode & MODE_RGBA) ? 4 : 1;
  const GLfloat *start = (mode & MODE_SMOOTH) ? a->color : b->color;
  for (GLint k = 0; k < 4; k++) {
    s.colorDx[k] = ((mode & MODE_SMOOTH) && k < colors) ? (b->color[k] - a->color[k]) * inv : 0.0f;
    if (k < colors) s.spanColor[k] = start[k];
  }
}

GLboolean __glRunLineSpans(GlContext *gc, GLint length) {
  GlFrameAccess &ac = gc->access;
  if (ac.accessCount == 0 && ac.beginAccess && !ac.beginAccess(gc)) return GL_FALSE;
  ac.accessCount++;
  GlSpanState &s = gc->span;
  LineState &l = gc->line;
  const GLuint mode = s.rasterMode;
  // The span buffers hold SPAN_MAX_LENGTH pixels; a longer segment (a clipped one across a full
  // 2048-pixel viewport counts one more) is drawn in pieces that continue the walk and the
  // attributes exactly where the previous piece ended.
  for (GLint done = 0; done < length;) {
    const GLint n = length - done < SPAN_MAX_LENGTH ? length - done : SPAN_MAX_LENGTH;
    const GLint startX = l.startX, startY = l.startY;
    s.spanLength = n;
    gc->procs.lineSpanProcs.run(gc);
    done += n;
    if (done >= length) break;
    l.startX = startX;  // the wide-line runner moved it across
    l.startY = startY;
    LineWalk w = __glLineWalkStart(l);
    for (GLint i = 0; i < n; i++) __glLineWalkStep(w);
    l.startX = w.x;
    l.startY = w.y;
    l.fraction = (GLint)w.fraction;
    s.spanZ += (GLuint)s.zDx32 * (GLuint)(n / 32);
    for (int k = 0; k < 4; k++) s.spanColor[k] += s.colorDx[k] * (GLfloat)n;
    if (mode & MODE_TEXTURE)
      for (int k = 0; k < 4; k++) s.spanTex[k] += s.texDx[k] * (GLfloat)n;
    if (mode & MODE_FOG) s.spanFog += s.fogDx * (GLfloat)n;
  }
  if (--ac.accessCount == 0 && ac.endAccess) ac.endAccess(gc);
  return GL_TRUE;
}

namespace {

// Where a run of pixels starts: the walk and the attributes there.
struct LineResume {
  GLint x, y, fraction;
  GLfloat color[4], tex[4], fog;
};

LineResume resumeOf(const GlContext *gc) {
  const GlSpanState &s = gc->span;
  LineResume r = {gc->line.startX, gc->line.startY, gc->line.fraction, {}, {}, s.spanFog};
  memcpy(r.color, s.spanColor, sizeof r.color);
  memcpy(r.tex, s.spanTex, sizeof r.tex);
  return r;
}

// Back at r, then n pixels on.
void resumeAfter(GlContext *gc, const LineResume &r, GLint n) {
  GlSpanState &s = gc->span;
  LineState &l = gc->line;
  l.startX = r.x;
  l.startY = r.y;
  l.fraction = r.fraction;
  LineWalk w = __glLineWalkStart(l);
  for (GLint i = 0; i < n; i++) __glLineWalkStep(w);
  l.startX = w.x;
  l.startY = w.y;
  l.fraction = (GLint)w.fraction;
  for (int k = 0; k < 4; k++) {
    s.spanColor[k] = r.color[k] + s.colorDx[k] * (GLfloat)n;
    s.spanTex[k] = r.tex[k] + s.texDx[k] * (GLfloat)n;
  }
  s.spanFog = r.fog + s.fogDx * (GLfloat)n;
}

// The first pixel centre may lie up to half a pixel before the first end and the last as far past
// the second, where the depth runs on beyond the range: those two fragments take the nearest depth
// of the range, as GL holds every fragment's window z, and go as runs of their own; every other
// fragment keeps the walk's depth.
void runAliasedLine(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GLint length = gc->line.length;
  if (!(s.rasterMode & MODE_ZBUFFER)) {
    __glRunLineSpans(gc, length);
    return;
  }
  const BufferObject &db = gc->buffers.depthBuffer;
  const long long lowest = __glDepthHalfStep(&db), highest = (long long)db.depthScale + lowest;
  // The ends are held on the unwrapped sums: the 32-bit step of a steep line wraps to the other sign.
  const long long first = gc->line.zFirst, step = gc->line.zStep;
  auto held = [&](long long z) { return z < lowest ? lowest : z > highest ? highest : z; };
  const long long last = first + step * (length - 1);
  const bool holdFirst = held(first) != first, holdLast = length > 1 && held(last) != last;
  if (!holdFirst && !holdLast) {
    __glRunLineSpans(gc, length);
    return;
  }
  const GLint runs[3][2] = {{0, holdFirst ? 1 : 0}, {holdFirst ? 1 : 0, holdLast ? length - 1 : length},
                            {holdLast ? length - 1 : length, length}};
  const LineResume start = resumeOf(gc);
  for (const auto &run : runs) {
    if (run[1] <= run[0]) continue;
    resumeAfter(gc, start, run[0]);
    const long long z = first + step * run[0];
    const bool end = (run[0] == 0 && holdFirst) || (run[0] == length - 1 && holdLast);
    s.spanZ = (GLuint)(unsigned long long)(end ? held(z) : z);
    if (!__glRunLineSpans(gc, run[1] - run[0])) break;
  }
}

}  // namespace

void __glRenderAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  LineSaved saved;
  __glScaleLineVertices(gc, a, b, &saved);
  __glInitLineData(gc, a, b);
  if (gc->line.length != 0) {
    __glSetupLineAttributes(gc, a, b, false);
    runAliasedLine(gc);
  }
  __glRestoreLineVertices(a, b, &saved);
}
