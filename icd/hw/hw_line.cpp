// Lines on the chip: an aliased line covers the pixels the software rasterizer gives it, as the
// fewest parallelograms along the line that the chip's own grid and edge rules draw on exactly
// those pixels (a rectangle for a run of pixels where nothing longer fits); a smooth line is
// a quad one pixel wider on each side that the built-in line texture fades out at its long edges.
#include <math.h>
#include <stdlib.h>

#include <algorithm>

#include "frame/context.h"
#include "hw/hw_quad.h"
#include "hw/hw_texture.h"
#include "raster/grid_edge.h"
#include "raster/depth.h"
#include "raster/line.h"
#include "raster/line_setup.h"
#include "vertex/matrix.h"

namespace {

// The built-in line texture across the quad: t runs from a clear row over the opaque one to a
// clear row; s along the line. Both less the texture's coordinate bias, which the chip's filter
// adds back, as for every filtered texture.
const GLfloat kSmoothS[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const GLfloat kSmoothT[4] = {-0.125f, 0.625f, -0.125f, 0.625f};

// How far past the chip's texture read point, along the major axis, a textured line's
// coordinates are taken.
const GLdouble kTexelCentre = 0.5;

// What an aliased line interpolates between its ends, the texture coordinates as the chip takes
// them: s rhw, t rhw and rhw run linearly along the line.
struct LineEnd {
  GLdouble z, fog, color[4], sw, tw, w;
};

LineEnd EndOf(GlContext *gc, const GlVertex *v) {
  LineEnd e = {v->window[2], v->fog, {v->color[0], v->color[1], v->color[2], v->color[3]}, 0.0, 0.0, v->invW};
  if (gc->span.rasterMode & MODE_TEXTURE) {
    GLfloat s, t, rhw;
    __glHwTexCoordsOf(v, &s, &t, &rhw);
    e.sw = (GLdouble)s * rhw;
    e.tw = (GLdouble)t * rhw;
    e.w = rhw;
  }
  return e;
}

// The value a fraction u of the way from the first end to the second.
GLdouble Along(GLdouble f0, GLdouble f1, GLdouble u) { return f0 + (f1 - f0) * u; }

// A colour component a corner takes, within the byte the chip holds: a corner lies a grid step
// past the pixel centres, where a steep colour ramp may run a little beyond it.
GLfloat ColorByte(GLdouble c) { return (GLfloat)(c < 0.0 ? 0.0 : c > 255.0 ? 255.0 : c); }

// The walk of a line as a straight line: pixel k of the walk has minor coordinate
// floor((m0 + k step) / 2^31) (the walk's 31-bit fraction carries exactly so), and its sample lies
// at 16 (index + 1 - bias) on the chip's 1/16 grid along each axis. U counts sixteenths of a pixel
// along the walk's direction from the first pixel's sample.
struct LinePath {
  int64_t m0, step;  // the minor position at the first pixel and its change per pixel, 2^31 a pixel
  int64_t x0;        // the first pixel's sample along the major axis, sixteenths less the bias
  int64_t biasMinor;
  GLint dir;       // +1 or -1 along the major axis
  GLint tieSign;   // x-major lines: dir (the sign of a rising low edge the chip's tie rule draws on)
  GLint length;
  // How many sixteenths before the first pixel's sample and past the last one's a corner may lie
  // (1 to 15) with the colours and fog it takes still inside the chip's range.
  int64_t reachBefore, reachPast;
};

const int64_t kOne = (int64_t)1 << 31;

LinePath PathOf(const GlContext *gc, const LineState &l) {
  LinePath p;
  const GLint big = l.yMajor ? l.xBig : l.yBig;
  p.step = (GLint)l.fractionStep;
  // A step of 2^31 wraps to the sign bit and moves a whole pixel in the big step's direction.
  if ((GLuint)l.fractionStep == 0x80000000u) p.step = big > 0 ? kOne : -kOne;
  p.m0 = (int64_t)(l.yMajor ? l.startX : l.startY) * kOne + l.fraction;
  p.dir = l.yMajor ? l.yLittle : l.xLittle;
  p.tieSign = l.yMajor ? 0 : p.dir;
  p.biasMinor = l.yMajor ? gc->limits.windowBiasX : gc->limits.windowBiasY;
  const GLint first = l.yMajor ? l.startY : l.startX, biasMajor = l.yMajor ? gc->limits.windowBiasY : gc->limits.windowBiasX;
  p.x0 = 16 * ((int64_t)first + 1 - biasMajor);
  p.length = l.length;
  p.reachBefore = p.reachPast = 15;
  return p;
}

int64_t MinorAt(const LinePath &p, GLint k) { return __glFloorDiv(p.m0 + (int64_t)k * p.step, kOne); }

// The walk's own line at U, 2^31 units a sixteenth: its low edge, on which every pixel's sample
// lies at or above the line and less than a pixel above it.
int64_t IdealAt(const LinePath &p, int64_t u) { return 16 * p.m0 + u * p.step - 16 * p.biasMinor * kOne; }

// Pixels from k on that share their minor coordinate: a run.
GLint RunFrom(const LinePath &p, GLint k) {
  if (p.step == 0) return p.length - k;
  const int64_t at = p.m0 + (int64_t)k * p.step, minor = __glFloorDiv(at, kOne);
  // The first pixel past k whose position leaves [minor, minor + 1) pixels.
  const int64_t next = p.step > 0 ? __glFloorDiv((minor + 1) * kOne - at + p.step - 1, p.step)
                                  : __glFloorDiv(at - minor * kOne, -p.step) + 1;
  return (GLint)std::min<int64_t>(next, p.length - k);
}

// A parallelogram piece of the line: pixels first .. first + count - 1 of the walk, its ends at
// us and ue along the walk, its low edge at a there and b at ue (sixteenths across, less the bias).
struct Piece {
  GLint first, count;
  int64_t us, ue, a, b;
};

// One way of starting a piece: the low edge leaves (us, a). Every pixel taken since bounds the
// edge's slope (sixteenths across per sixteenth along) to [low, high) or, where the chip's tie rule
// draws samples on the edge, (low, high]; both as fractions with positive denominators, whole
// numbers held exactly in doubles (every product here is exact: below 2^53, or a power of two
// times a small number). The bounds change only
// where a pixel's sample comes nearer the edge than any before it, which is seldom along a walk:
// each change is kept, so that the bounds at any pixel since can be found again.
struct Slopes {
  GLdouble lowN, lowD, highN, highD;
};
const int kChanges = 64;
struct PieceStart {
  int64_t us, a;
  int changes;  // how many of the kept bounds are in use; past kChanges the oldest are dropped
  GLint from[kChanges];
  Slopes s[kChanges];  // the bounds from pixel from[i] on, the latest at (changes - 1) % kChanges
  Piece best;          // the longest piece found from this start; count 0 for none
};

// The bounds with the walk's pixel sample at y across and u along from the start taken in, or
// false when they leave no slope.
bool Narrow(const Slopes &s, GLdouble y, GLdouble u, Slopes *out, bool *changed) {
  Slopes n = s;
  *changed = false;
  if ((y - 16) * n.lowD > n.lowN * u) {
    n.lowN = y - 16;
    n.lowD = u;
    *changed = true;
  }
  if (y * n.highD < n.highN * u) {
    n.highN = y;
    n.highD = u;
    *changed = true;
  }
  if (n.lowN * n.highD >= n.highN * n.lowD) return false;
  *out = n;
  return true;
}

// The edge's rise over d sixteenths along that the slopes allow and the chip draws as the walk
// does: in [low d, high d) where it draws no sample on the edge, in (low d, high d] where it does,
// which for an x-major line is where the rise has the sign tieSign.
// The whole number nearest x (|x| below 2^51), through the double sum with 1.5 x 2^52, which
// rounds there; stored, so that the x87 rounds it to a double.
GLdouble Nearest(GLdouble x) {
  volatile GLdouble sum = x + 6755399441055744.0;
  return sum - 6755399441055744.0;
}

bool RiseFits(const Slopes &s, int64_t d, GLint tieSign, int64_t *rise) {
  const GLdouble lowND = s.lowN * (GLdouble)d, highND = s.highN * (GLdouble)d;
  GLdouble c = Nearest(lowND / s.lowD);  // the least rise at or above low d, made exact below
  if (c * s.lowD < lowND) c += 1;
  if ((c - 1) * s.lowD >= lowND) c -= 1;
  if (tieSign < 0 && c < 0) c = 0;
  if ((tieSign <= 0 || c <= 0) && c * s.highD < highND) {
    *rise = (int64_t)c;
    return true;
  }
  if (tieSign == 0) return false;
  c = Nearest(lowND / s.lowD);  // the least rise above low d, made exact below
  if (c * s.lowD <= lowND) c += 1;
  if ((c - 1) * s.lowD > lowND) c -= 1;
  if (tieSign > 0 && c < 1) c = 1;
  if ((tieSign > 0 || c <= -1) && c * s.highD <= highND) {
    *rise = (int64_t)c;
    return true;
  }
  return false;
}

// The longest piece from st that ends past pixel `last` or before it: at each pixel from there
// back, the fifteen ends between its sample and the next (past the last pixel, those the line's
// colours and fog reach), with the bounds as they stood there.
void Finish(PieceStart &st, const LinePath &p, GLint first, GLint last) {
  int at = st.changes - 1;
  const int oldest = st.changes > kChanges ? st.changes - kChanges : 0;
  for (GLint j = last; j >= first; j--) {
    while (at >= oldest && st.from[at % kChanges] > j) at--;
    if (at < oldest) return;
    for (int64_t e = 1, reach = j == p.length - 1 ? p.reachPast : 15; e <= reach; e++) {
      const int64_t ue = 16 * (int64_t)j + e;
      int64_t rise;
      if (RiseFits(st.s[at % kChanges], ue - st.us, p.tieSign, &rise)) {
        st.best = {first, j - first + 1, st.us, ue, st.a, st.a + rise};
        return;
      }
    }
  }
}

// The longest piece from pixel `first`, of at most `limit` pixels, whose grid-placed
// parallelogram the chip draws on exactly the walk's pixels; st keeps its start and bounds, for a
// shorter piece from them. Its low edge hugs the walk's own line, so it starts where that line
// passes nearest a grid point, of the fifteen places between the previous pixel's sample and this
// one's (before the first pixel, those the line's colours and fog reach). Each pixel is taken once here; where the bounds leave no grid point for an end at the
// last pixel they allow, the ends before it are tried with the bounds kept for them, and the next
// piece takes the pixels past this one's end again.
Piece LongestPiece(const LinePath &p, GLint first, GLint limit, PieceStart &st) {
  st.us = 16 * (int64_t)first - 1;
  st.a = (IdealAt(p, st.us) + kOne / 2) >> 31;
  int64_t nearest = std::abs(IdealAt(p, st.us) - st.a * kOne);
  for (int64_t e = 2, reach = first == 0 ? p.reachBefore : 15; e <= reach; e++) {
    const int64_t us = 16 * (int64_t)first - e, ideal = IdealAt(p, us);
    const int64_t a = (ideal + kOne / 2) >> 31, miss = std::abs(ideal - a * kOne);
    if (miss < nearest) {
      st.us = us;
      st.a = a;
      nearest = miss;
    }
  }
  // Slopes unbounded until the first pixel: low -2^40 / 1, high 2^40 / 1.
  const GLdouble wide = 1099511627776.0;
  st.changes = 1;
  st.from[0] = first;
  st.s[0] = {-wide, 1, wide, 1};
  st.best = {first, 0, 0, 0, 0, 0};
  // The walk from `first`: its sample across, less the edge's height at the start, and along from
  // the start, in doubles, and the position within the pixel, 2^31 a pixel.
  const int64_t minor = MinorAt(p, first);
  int64_t rest = p.m0 + (int64_t)first * p.step - minor * kOne;
  GLdouble y = (GLdouble)(16 * (minor + 1 - p.biasMinor) - st.a), u = (GLdouble)(16 * (int64_t)first - st.us);
  const GLdouble across = p.step > 0 ? 16.0 : -16.0;
  const Slopes *now = &st.s[0];
  GLint j = first;
  for (; j < first + limit; j++, u += 16.0) {
    Slopes next;
    bool changed;
    if (!Narrow(*now, y, u, &next, &changed)) break;  // nothing from this start covers pixel j
    if (changed) {
      if (st.from[(st.changes - 1) % kChanges] == j) st.changes--;  // the first pixel's own
      const int at = st.changes % kChanges;
      st.from[at] = j;
      st.s[at] = next;
      now = &st.s[at];
      st.changes++;
    }
    rest += p.step;
    if (rest >= kOne || rest < 0) {
      rest -= p.step > 0 ? kOne : -kOne;
      y += across;
    }
  }
  if (j > first) Finish(st, p, first, j - 1);
  return st.best;
}

// The depth the software walk stores at each pixel of a line, and the chip's depths at a piece's
// ends that give every pixel of the piece that value. The walk adds a whole step of fragment units
// a pixel and keeps the stored value's bits of the sum (its first and last fragments held to the
// range); the chip interpolates its corners' depths and rounds 65536 z to the nearest value. The
// corners aim at the walk's sum less half a stored value, where the two agree, but a corner is a
// float: where the walk's sum lies within a float's rounding of a stored value's edge, corners a
// few units in the last place either way are tried, at those pixels.
struct LineDepth {
  bool on;
  long long first, lowest, highest;
  GLint step, shift;
  GLint length;
};

LineDepth DepthOf(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  LineDepth d = {};
  d.on = (gc->span.rasterMode & MODE_ZBUFFER) != 0;
  if (!d.on) return d;
  const BufferObject &db = gc->buffers.depthBuffer;
  __glLineDepthWalk(gc, __glLineDepthScaled(gc, v0->window[2]), __glLineDepthScaled(gc, v1->window[2]), false,
                    &d.first, &d.step);
  d.shift = (GLint)(db.depthShift & 31);
  d.lowest = __glDepthHalfStep(&db);
  d.highest = (long long)db.depthScale + d.lowest;
  d.length = gc->line.length;
  return d;
}

// The stored value software gives pixel k.
GLuint StoredAt(const LineDepth &d, GLint k) {
  long long z = d.first + (long long)d.step * k;
  if (k == 0 || k == d.length - 1) z = std::min(d.highest, std::max(d.lowest, z));
  return (GLuint)(unsigned long long)z >> d.shift;
}

// Whether the chip stores `stored` where 65536 z + 0.5 is v: with a margin for its own rounding
// where the depth changes along the piece.
bool ChipStores(GLdouble v, GLuint stored, GLdouble margin) {
  if (v < 0.0) return stored == 0;
  if (v >= 65536.0) return stored == 65535;
  const GLdouble f = floor(v);
  return (GLuint)f == stored && v - f >= margin && f + 1.0 - v > margin;
}

// The chip's depths at the ends of the piece of `count` pixels from `first`, its ends at us and ue
// along the walk. Returns how many of its pixels, from the first, the chip stores as software does:
// all of them, unless no corners near the ideal ones give every one (the piece is then cut there).
GLint PieceDepths(const LineDepth &d, GLint first, GLint count, int64_t us, int64_t ue, GLfloat z[2]) {
  const GLdouble unit = 65536.0 * (GLdouble)((long long)1 << d.shift), half = (GLdouble)d.lowest;
  const GLdouble span = (GLdouble)(ue - us);
  const int64_t u[2] = {us, ue};
  for (int i = 0; i < 2; i++)
    z[i] = (GLfloat)(((GLdouble)d.first - half + (GLdouble)d.step * (GLdouble)u[i] / 16) / unit);
  // Only where the walk's sum lies within 1/32 of a stored value's edge can corners a few units in
  // the last place from the ideal ones (one is 2^-8 of a stored value at depths from one half up)
  // store another value; the held first and last fragments are taken too.
  const int kNear = 256;
  GLint nearPixels[kNear];
  int nearCount = 0;
  bool overflow = false;
  const int64_t mask = ((int64_t)1 << d.shift) - 1, edge = ((int64_t)1 << d.shift) / 32;
  int64_t sum = d.first + (int64_t)d.step * first;
  for (GLint k = first; k < first + count; k++, sum += d.step) {
    const int64_t within = sum & mask;
    if (within < edge || within > mask - edge || k == 0 || k == d.length - 1) {
      if (nearCount < kNear) nearPixels[nearCount++] = k;
      else overflow = true;
    }
  }
  const GLdouble t0 = (GLdouble)(16 * (int64_t)first - us) / span, dt = 16.0 / span;
  // The first of those pixels the corners (za, zb) miss, or n.
  auto firstMiss = [&](GLfloat za, GLfloat zb) {
    const GLdouble m = za == zb ? 0.0 : 1e-7;
    const GLint n = overflow ? count : nearCount;
    for (GLint i = 0; i < n; i++) {
      const GLint k = overflow ? first + i : nearPixels[i];
      const GLdouble t = t0 + dt * (k - first);
      if (!ChipStores(((GLdouble)za + t * ((GLdouble)zb - (GLdouble)za)) * 65536.0 + 0.5, StoredAt(d, k), m))
        return overflow ? i : k - first;
    }
    return count;
  };
  const GLint missed = firstMiss(z[0], z[1]);
  if (missed == count) return count;
  static const int kSteps[] = {0, 1, -1, 2, -2, 3, -3};
  for (int sa : kSteps)
    for (int sb : kSteps) {
      GLfloat za = z[0], zb = z[1];
      for (int n = 0; n < abs(sa); n++) za = nextafterf(za, sa > 0 ? 1.0f : -1.0f);
      for (int n = 0; n < abs(sb); n++) zb = nextafterf(zb, sb > 0 ? 1.0f : -1.0f);
      if (firstMiss(za, zb) == count) {
        z[0] = za;
        z[1] = zb;
        return count;
      }
    }
  return missed > 0 ? missed : 1;
}

// What the quads of a line share: the line's ends and the values the corners take between them.
struct LineQuads {
  int axis;
  GLdouble m0, length, shift;
  LineEnd e0, e1;
  bool smooth, textured;
  const GLfloat *flatColor;
};

// A quad between `along` (window coordinates along the major axis, in order) with its long edges at
// across[end][side] (window coordinates less the bias), and its ends' depths where the depth test
// is on. Its attributes change only along the major axis: each corner takes the line's values where it lies along that axis, as the software
// rasterizer has them at every pixel centre. Texture coordinates are taken half a pixel further on:
// the chip reads them half a pixel up and to the left of the pixel's centre, so this is the texel
// the software rasterizer takes at the centre, for either filter.
void WriteLineQuad(GlContext *gc, const LineQuads &q, const GLdouble along[2], const GLfloat across[2][2],
                   const GLfloat depth[2]) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const int axis = q.axis;
  const GLfloat bias = axis ? gc->limits.windowBiasYf : gc->limits.windowBiasXf;
  HwPacketAttribs a[2];
  GLfloat z[2], fog[2];
  GLdouble u[2], shifted[2];
  for (int i = 0; i < 2; i++) {
    u[i] = q.length != 0.0 ? (along[i] - q.m0) / q.length : i;
    shifted[i] = q.length != 0.0 ? (along[i] + q.shift - q.m0) / q.length : i;
  }
  // A shift that would take rhw through zero (an end within the shift of the horizon) is not made.
  for (int i = 0; i < 2; i++) {
    if (!(Along(q.e0.w, q.e1.w, shifted[i]) * Along(q.e0.w, q.e1.w, u[i]) > 0.0)) {
      shifted[0] = u[0];
      shifted[1] = u[1];
    }
  }
  for (int i = 0; i < 2; i++) {
    GLfloat color[4];
    for (int k = 0; k < 4; k++)
      color[k] = q.smooth ? ColorByte(Along(q.e0.color[k], q.e1.color[k], u[i])) : q.flatColor[k];
    const GLdouble rhw = Along(q.e0.w, q.e1.w, shifted[i]);
    a[i] = {__glHwVertexColorWord(state, color), 0.0f, (GLfloat)rhw, 0.0f, 0.0f};
    if (q.textured) {
      a[i].s = (GLfloat)(Along(q.e0.sw, q.e1.sw, shifted[i]) / rhw) - state->texCoordBias;
      a[i].t = (GLfloat)(Along(q.e0.tw, q.e1.tw, shifted[i]) / rhw) - state->texCoordBias;
    }
    z[i] = depth ? depth[i] : (GLfloat)Along(q.e0.z, q.e1.z, u[i]);
    // The chip takes the fog factor as a byte, and a corner past an end where the factor is held at
    // 0 or 1 would run beyond it.
    fog[i] = (GLfloat)std::min(1.0, std::max(0.0, Along(q.e0.fog, q.e1.fog, u[i])));
  }
  if (q.textured) __glHwRecentreRepeated(gc->textureUnits.textureInUse, a, 2);
  HwQuadCorner corners[4];
  for (int i = 0; i < 4; i++) {
    const int end = i >> 1;
    GLfloat xy[2];
    xy[axis] = (GLfloat)(along[end] - bias);
    xy[1 - axis] = across[end][i & 1];
    // The packet writer adds the drawable's subpixel epsilon to y; the corners are exact already.
    corners[i] = {xy[0], xy[1] - __glGridEpsilonY(gc), z[end], fog[end], a[end]};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, nullptr, corners, 4);
}

// How far from `from` (sixteenths along the walk, from the first pixel's sample), in direction
// `way`, a corner may lie (1 to 15 sixteenths) with every colour component and the fog factor the
// line gives it inside the range the chip holds, where its interpolation runs as the line's does:
// a corner beyond an end where a colour is 0 or 255 would have to be held there, which bends the
// ramp at the pixels near it. At least one step, as the line's pixels need.
int64_t Reach(const GlContext *gc, const LineQuads &q, const LinePath &p, int64_t from, int way) {
  const GLdouble biasAlong = q.axis ? gc->limits.windowBiasY : gc->limits.windowBiasX;
  const bool fog = (gc->span.rasterMode & MODE_FOG) != 0;
  for (int64_t e = 15; e > 1; e--) {
    const GLdouble along = (GLdouble)(p.x0 + p.dir * (from + way * e)) / 16 + biasAlong;
    const GLdouble u = q.length != 0.0 ? (along - q.m0) / q.length : 0.0;
    bool inside = !fog || (Along(q.e0.fog, q.e1.fog, u) >= 0.0 && Along(q.e0.fog, q.e1.fog, u) <= 1.0);
    for (int k = 0; k < 4 && inside && q.smooth; k++) {
      const GLdouble c = Along(q.e0.color[k], q.e1.color[k], u);
      inside = c >= 0.0 && c <= 255.0;
    }
    if (inside) return e;
  }
  return 1;
}

}  // namespace

void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  // The pixels are the software rasterizer's, from its own set-up, so that a change of state that
  // moves lines between the chip and software leaves every line on the same pixels. The line goes
  // out as the longest parallelograms whose grid-placed corners the chip's edge rules draw on
  // exactly those pixels, one after another; a run of pixels that share their minor coordinate,
  // which no grid or edge rule can move, goes as a rectangle where no longer piece starts there.
  __glInitLineData(gc, v0, v1);
  const LineState &l = gc->line;
  if (l.length == 0) return;
  __glHwPrepareQuadState(gc, HW_STATE_LINE);
  LineQuads q;
  q.axis = l.yMajor ? 1 : 0;
  q.textured = (gc->span.rasterMode & MODE_TEXTURE) != 0;
  q.smooth = (gc->span.rasterMode & MODE_SMOOTH) != 0;
  q.m0 = v0->window[q.axis];
  q.length = (GLdouble)v1->window[q.axis] - q.m0;
  q.shift = q.textured ? kTexelCentre : 0.0;
  q.e0 = EndOf(gc, v0);
  q.e1 = EndOf(gc, v1);
  q.flatColor = v1->color;
  const int axis = q.axis;
  const GLint width = l.widthPasses;
  const GLfloat bias = axis ? gc->limits.windowBiasXf : gc->limits.windowBiasYf;  // across
  const GLdouble biasAlong = axis ? gc->limits.windowBiasY : gc->limits.windowBiasX;
  LinePath p = PathOf(gc, l);
  if (q.smooth || (gc->span.rasterMode & MODE_FOG)) {
    p.reachBefore = Reach(gc, q, p, 0, -1);
    p.reachPast = Reach(gc, q, p, 16 * (int64_t)(l.length - 1), 1);
  }
  const LineDepth depth = DepthOf(gc, v0, v1);
  for (GLint k = 0; k < l.length;) {
    // The longest piece from k, or the run there where none is longer; shorter where the chip
    // cannot store the walk's depth all along it, from the same start and bounds.
    GLint run = std::min(RunFrom(p, k), l.length - k);
    PieceStart st;
    Piece piece = run < l.length - k ? LongestPiece(p, k, l.length - k, st) : Piece{k, 0, 0, 0, 0, 0};
    bool isRun;
    GLfloat ends[2] = {0.0f, 0.0f};
    for (;;) {
      isRun = piece.count <= run;
      if (isRun) piece = {k, run, 16 * (int64_t)k - 1, 16 * (int64_t)(k + run - 1) + 1, 0, 0};
      if (!depth.on) break;
      const GLint stored = PieceDepths(depth, k, piece.count, piece.us, piece.ue, ends);
      if (stored == piece.count) break;
      run = std::min(run, stored);
      if (isRun) {
        piece.count = 0;
      } else {
        st.best = {k, 0, 0, 0, 0, 0};
        Finish(st, p, k, k + stored - 1);
        piece = st.best;
      }
    }
    // Ends and edges from the walk's direction to the chip's axes, lower end first.
    const int low = p.dir > 0 ? 0 : 1;
    const int64_t x[2] = {p.x0 + p.dir * piece.us, p.x0 + p.dir * piece.ue};
    GLdouble along[2];
    GLfloat across[2][2], z[2];
    for (int end = 0; end < 2; end++) {
      const int i = end == 0 ? low : 1 - low;
      along[end] = (GLdouble)x[i] / 16 + biasAlong;
      z[end] = ends[i];
      if (isRun) {
        // A rectangle around the run, across the rows (columns) of the width.
        const GLfloat minor = (GLfloat)MinorAt(p, k);
        across[end][0] = minor + 0.5f - bias;
        across[end][1] = minor + (GLfloat)width + 0.5f - bias;
      } else {
        const int64_t edge = i == 0 ? piece.a : piece.b;
        across[end][0] = (GLfloat)((GLdouble)edge / 16);
        across[end][1] = (GLfloat)((GLdouble)(edge + 16 * (int64_t)width) / 16);
      }
    }
    WriteLineQuad(gc, q, along, across, depth.on ? z : nullptr);
    k += piece.count;
  }
}

void __glHwSmoothLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const GLfloat x0 = v0->window[0] - gc->limits.windowBiasXf, y0 = v0->window[1] - gc->limits.windowBiasYf;
  const GLfloat x1 = v1->window[0] - gc->limits.windowBiasXf, y1 = v1->window[1] - gc->limits.windowBiasYf;
  const GLfloat dx = x1 - x0, dy = y1 - y0;
  const GLfloat length2 = dx * dx + dy * dy;
  if (length2 == 0.0f) return;
  const GLfloat f = __glFastRsqrt(length2) * (gc->lineState.snappedWidth * 0.5f + 1.0f);
  const GLfloat px = dy * f, py = dx * f;

  const GLuint c1 = __glHwColorWord(v1->color);
  const GLuint c0 = (gc->span.rasterMode & MODE_SMOOTH) ? __glHwColorWord(v0->color) : c1;
  const GLfloat bias = state->lineTexture->coordBias;
  const GLfloat xy[4][2] = {{x0 - px, y0 + py}, {x0 + px, y0 - py}, {x1 - px, y1 + py}, {x1 + px, y1 - py}};
  HwQuadCorner corners[4];
  for (int i = 0; i < 4; i++) {
    const bool far = i >= 2;
    const GlVertex *v = far ? v1 : v0;
    corners[i] = {xy[i][0], xy[i][1], v->window[2], v->fog,
                  {far ? c1 : c0, 0.0f, 1.0f, kSmoothS[i] - bias, kSmoothT[i] - bias}};
  }
  __glHwWriteQuad(gc, HW_STATE_LINE, state->lineTexture, corners, 4);
}

void __glHwFlushThenLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  HwContext *hc = (HwContext *)gc;
  __glHwFinishIfPending(gc);
  hc->savedLineProc(gc, v0, v1);
}
