// Antialiased lines: a segment is drawn as parallel one-pixel passes covering the rectangle around
// it; the coverage procedure weighs each pixel by its distance across the line (half the width,
// with a one-pixel ramp), along it (one-pixel ramps at both ends) and by the stipple pattern
// sampled at its position along the line.
#include <math.h>

#include "frame/context.h"
#include "raster/line.h"
#include "raster/line_setup.h"
#include "raster/line_walk.h"

namespace {

const GLfloat kTwoTo31 = 2147483648.0f;

inline GLint trunc32(GLfloat v) { return (GLint)(GLuint)(unsigned long long)(long long)v; }

// The alignment walks run a pixel or two; the bound only keeps a malformed segment from spinning.
const GLint kAlignSteps = 16;

}  // namespace

GLfloat __glCoverageToBits(GLfloat index, GLfloat coverage) {
  const GLint i = (GLint)index;
  const GLint bits = (GLint)(coverage * 15.0f + 0.5f);
  return (GLfloat)((i & ~0xF) | (bits & 0xF));
}

void __glInitAALineData(GlContext *gc, GlVertex *a, GlVertex *b) {
  LineState &l = gc->line;
  l.firstVertex = a;
  l.secondVertex = b;
  const GLfloat x0 = a->window[0] - 0.5f, y0 = a->window[1] - 0.5f;
  const GLfloat x1 = b->window[0] - 0.5f, y1 = b->window[1] - 0.5f;
  const GLfloat dx = x1 - x0, dy = y1 - y0;
  if (dx == 0.0f && dy == 0.0f) {
    l.majorDelta = 0.0f;
    l.length = 0;
    return;
  }
  l.euclidLength = sqrtf(dx * dx + dy * dy);
  const GLfloat r = 1.0f / l.euclidLength;
  const GLfloat cosA = dx * r, sinA = dy * r;
  l.dirX = l.perpY = cosA;
  l.dirY = sinA;
  l.perpX = -sinA;

  // The aliased classification: diagonal segments are y-major.
  const bool dxPos = dx > 0.0f, dyPos = dy > 0.0f;
  bool xMajor;
  if (dxPos && dyPos) xMajor = dy < dx;
  else if (dxPos) xMajor = -dy < dx;
  else if (dyPos) xMajor = !(-dx <= dy);
  else xMajor = dy > dx;
  const GLfloat dMajor = xMajor ? dx : dy, dMinor = xMajor ? dy : dx;
  const GLfloat major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
  const GLint dir = dMajor > 0.0f ? 1 : -1;
  const GLint minorBig = dMinor > 0.0f ? 1 : -1;
  if (xMajor) {
    l.xLittle = l.xBig = dir;
    l.yLittle = 0;
    l.yBig = minorBig;
  } else {
    l.yLittle = l.yBig = dir;
    l.xLittle = 0;
    l.xBig = minorBig;
  }
  l.alongLittle = (GLfloat)l.xLittle * cosA + (GLfloat)l.yLittle * sinA;
  l.alongBig = (GLfloat)l.xBig * cosA + (GLfloat)l.yBig * sinA;
  l.perpLittle = -(GLfloat)l.xLittle * sinA + (GLfloat)l.yLittle * cosA;
  l.perpBig = -(GLfloat)l.xBig * sinA + (GLfloat)l.yBig * cosA;

  const GLfloat absMajor = dMajor < 0.0f ? -dMajor : dMajor;
  const GLfloat slope = dMinor / absMajor;
  const GLint start = (GLint)major0;  // the pixel whose centre is nearest the first vertex
  l.majorDelta = absMajor;
  l.length = (GLint)(ceilf(absMajor) + 1.0f);
  l.offset = dir > 0 ? (GLfloat)start - major0 + 0.5f : major0 - (GLfloat)start - 0.5f;

  const GLfloat w = gc->lineState.snappedWidth * l.euclidLength / absMajor;
  const GLfloat c = ceilf(w);
  l.widthPasses = (GLint)c + 1;
  const GLfloat m = minor0 + slope * l.offset - c * 0.5f;
  const GLint mi = (GLint)m;
  l.fraction = (GLint)((m - (GLfloat)mi) * kTwoTo31);
  l.fractionStep = trunc32(slope * kTwoTo31);
  l.yMajor = xMajor ? 0 : 1;
  l.startX = xMajor ? start : mi;
  l.startY = xMajor ? mi : start;
}

void __glRenderAntiAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  LineState &l = gc->line;
  LineSaved saved;
  __glScaleLineVertices(gc, a, b, &saved);
  __glInitAALineData(gc, a, b);
  if (l.majorDelta == 0.0f) {
    __glRestoreLineVertices(a, b, &saved);
    return;
  }
  __glSetupLineAttributes(gc, a, b, true);
  const bool stipple = (gc->span.rasterMode & MODE_LINE_STIPPLE) != 0;
  const GLint repeat = gc->lineState.stippleRepeat > 0 ? gc->lineState.stippleRepeat : 1;
  if (stipple) {
    l.stippleOffset = (GLfloat)(l.stippleBit * repeat + l.stippleCount) - 0.5f;
    l.stippleScale = 1.0f / (GLfloat)repeat;
  }

  // Distances at the start pixel's centre (pixel p's centre is at p + 1). Taken half a pixel
  // before the centre, they would shift the line by half a pixel and leave the far side of its
  // coverage outside the rows that the passes visit.
  const GLfloat u = (GLfloat)l.startX - a->window[0] + 1.0f;
  const GLfloat v = (GLfloat)l.startY - a->window[1] + 1.0f;
  GLfloat along = u * l.dirX + v * l.dirY;
  GLfloat perp = v * l.perpY + u * l.perpX;
  GLint x = l.startX, y = l.startY;
  GLuint fraction = (GLuint)l.fraction;
  const GLuint step = (GLuint)l.fractionStep;
  // At most SPAN_MAX_LENGTH pixels per pass: a segment across a full 2048-pixel viewport counts
  // one or two more, beyond the far end's ramp.
  const GLint length = l.length < SPAN_MAX_LENGTH ? l.length : SPAN_MAX_LENGTH;
  bool drawn = true;
  for (GLint pass = 0; pass < l.widthPasses && drawn; pass++) {
    // Align the pass on the first pixel whose along-distance exceeds -0.5.
    for (GLint n = 0; along > -0.5f && n < kAlignSteps; n++) {
      fraction -= step;
      const bool big = (fraction & 0x80000000u) != 0;
      fraction &= 0x7FFFFFFFu;
      x -= big ? l.xBig : l.xLittle;
      y -= big ? l.yBig : l.yLittle;
      along -= big ? l.alongBig : l.alongLittle;
      perp -= big ? l.perpBig : l.perpLittle;
    }
    GLint n = 0;
    do {
      fraction += step;
      const bool big = (fraction & 0x80000000u) != 0;
      fraction &= 0x7FFFFFFFu;
      x += big ? l.xBig : l.xLittle;
      y += big ? l.yBig : l.yLittle;
      along += big ? l.alongBig : l.alongLittle;
      perp += big ? l.perpBig : l.perpLittle;
    } while (!(along > -0.5f) && ++n < kAlignSteps);

    l.along = along;
    l.perp = perp;
    l.fraction = (GLint)fraction;
    l.startX = x;
    l.startY = y;
    drawn = __glRunLineSpans(gc, length) != 0;

    if (l.yMajor) {
      x++;
      along += l.dirX;
      perp += l.perpX;
    } else {
      y++;
      along += l.dirY;
      perp += l.perpY;
    }
  }
  if (drawn && stipple) {
    const GLint p = l.stippleCount + (GLint)ceilf(l.euclidLength);
    l.stippleBit = (l.stippleBit + p / repeat) & 15;
    l.stippleCount = p % repeat;
  }
  __glRestoreLineVertices(a, b, &saved);
}

namespace {

GLboolean coverage(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  const LineState &l = gc->line;
  const GLfloat h = gc->lineState.snappedWidth * 0.5f - 0.5f;
  const GLfloat e = l.euclidLength - 0.5f;
  const bool stipple = (s.rasterMode & MODE_LINE_STIPPLE) != 0;
  const bool rgba = (s.rasterMode & MODE_RGBA) != 0;
  const GLuint pattern = gc->lineState.stipple;
  GLfloat along = l.along, perp = l.perp;
  LineWalk w = __glLineWalkStart(l);
  GLint rejected = 0;
  for (GLint i = 0; i < s.spanLength; i++) {
    const GLuint bit = 0x80000000u >> (i & 31);
    if (!masked || (s.spanMask[i >> 5] & bit)) {
      GLfloat c;
      if (perp <= h)
        c = perp >= -h ? 1.0f : h + perp + 1.0f;
      else
        c = h - perp + 1.0f;
      if (c >= 0.0f) {
        if (along < 0.5f)
          c *= along + 0.5f;
        else if (along > e)
          c *= e - along + 1.0f;
      }
      if (c > 0.0f && stipple) {
        const GLfloat f = l.stippleOffset + (along <= 0.5f ? 0.5f : along);
        const GLfloat fi = floorf(f), g = f - fi;
        const GLint b1 = (GLint)(fi * l.stippleScale) & 15;
        const GLint b2 = (GLint)((fi + 1.0f) * l.stippleScale) & 15;
        c *= (1.0f - g) * (GLfloat)((pattern >> b1) & 1) + g * (GLfloat)((pattern >> b2) & 1);
      }
      if (c > 0.0f) {
        if (rgba)
          s.spanColors[i][3] *= c;
        else
          s.spanColors[i][0] = __glCoverageToBits(s.spanColors[i][0], c);
      } else {
        if (!masked && rejected == 0) __glLineFillMask(s);
        s.spanMask[i >> 5] &= ~bit;
        rejected++;
      }
    }
    const bool big = __glLineWalkStep(w);
    along += big ? l.alongBig : l.alongLittle;
    perp += big ? l.perpBig : l.perpLittle;
  }
  if (masked) {
    const GLint words = (s.spanLength + 31) >> 5;
    for (GLint k = 0; k < words; k++)
      if (s.spanMask[k]) return GL_FALSE;
    s.killed = GL_TRUE;
    return GL_TRUE;
  }
  if (rejected == 0) return GL_FALSE;
  if (rejected >= s.spanLength) s.killed = GL_TRUE;
  return GL_TRUE;
}

}  // namespace

GLboolean __glAntiAliasLineSpan(GlContext *gc) { return coverage(gc, false); }
GLboolean __glAntiAliasLineStippledSpan(GlContext *gc) { return coverage(gc, true); }
