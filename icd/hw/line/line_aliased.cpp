// Aliased lines on the chip: a line covers the pixels the software rasterizer gives it, and stores
// its depth, as the one quad between its ends (line_one_quad) or else a few parallelograms along
// the line that the chip's own grid and edge rules draw on exactly those pixels, a rectangle for a
// run of pixels where nothing longer fits (line_segment_search), their corner depths fitted to
// the software walk's (line_depth_fit). This file writes the quads. Built twice: into the driver
// as __glHwLine, and with KORA_HW_LINE_COUNTS as __glHwLineCounted for the benchmark and the tests
// (line_walks.h).
#include <math.h>
#include <stdint.h>

#include <algorithm>

#include "frame/context.h"
#include "hw/hw_context.h"
#include "hw/hw_quad.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"
#include "hw/line/line_one_quad.h"
#include "hw/line/line_segment_search.h"
#include "hw/line/line_writer.h"
#include "raster/grid_edge.h"
#include "raster/line.h"

using namespace hwline;

namespace {

// Pixels from k on that share their minor coordinate: a run.
GLint RunFrom(const LinePath &p, GLint k) {
  if (p.step == 0) return p.length - k;
  const int64_t at = p.m0 + (int64_t)k * p.step, minor = __glFloorDiv(at, kOne);
  // The first pixel past k whose position leaves [minor, minor + 1) pixels.
  const int64_t next = p.step > 0 ? __glFloorDiv((minor + 1) * kOne - at + p.step - 1, p.step)
                                  : __glFloorDiv(at - minor * kOne, -p.step) + 1;
  return (GLint)std::min<int64_t>(next, p.length - k);
}

// How far past the chip's texture read point, along the major axis, a textured line's
// coordinates are taken.
const GLdouble kTexelCentre = 0.5;

// What an aliased line interpolates between its ends, the texture coordinates as the chip takes
// them: s rhw, t rhw and rhw run linearly along the line.
struct LineEnd {
  GLdouble z, fog, color[4], sw, tw, w;
};

// The colours only where they are shaded along the line: a flat line takes the last vertex's.
LineEnd EndOf(GlContext *gc, const GlVertex *v) {
  LineEnd e;
  e.z = v->window[2];
  e.fog = v->fog;
  if (gc->span.rasterMode & MODE_SMOOTH)
    for (int k = 0; k < 4; k++) e.color[k] = v->color[k];
  e.sw = e.tw = 0.0;
  e.w = v->invW;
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
  // Where nothing a corner takes changes along the line (a flat colour, no fog or texture, equal
  // rhw and the depths given), no corner needs its fraction of the way along.
  const bool fogged = (gc->span.rasterMode & MODE_FOG) != 0;
  const bool changes = q.smooth || fogged || q.textured || !depth || q.e0.w != q.e1.w;
  for (int i = 0; i < 2; i++) {
    u[i] = changes && q.length != 0.0 ? (along[i] - q.m0) / q.length : i;
    shifted[i] = u[i];
  }
  if (q.shift != 0.0) {
    for (int i = 0; i < 2; i++) shifted[i] = q.length != 0.0 ? (along[i] + q.shift - q.m0) / q.length : i;
    // A shift that would take rhw through zero (an end within the shift of the horizon) is not made.
    for (int i = 0; i < 2; i++) {
      if (!(Along(q.e0.w, q.e1.w, shifted[i]) * Along(q.e0.w, q.e1.w, u[i]) > 0.0)) {
        shifted[0] = u[0];
        shifted[1] = u[1];
      }
    }
  }
  const GLuint flat = q.smooth ? 0 : __glHwVertexColorWord(state, q.flatColor);
  for (int i = 0; i < 2; i++) {
    GLuint colorWord = flat;
    if (q.smooth) {
      GLfloat color[4];
      for (int k = 0; k < 4; k++) color[k] = ColorByte(Along(q.e0.color[k], q.e1.color[k], u[i]));
      colorWord = __glHwVertexColorWord(state, color);
    }
    const GLdouble rhw = Along(q.e0.w, q.e1.w, shifted[i]);
    a[i] = {colorWord, 0.0f, (GLfloat)rhw, 0.0f, 0.0f};
    if (q.textured) {
      a[i].s = (GLfloat)(Along(q.e0.sw, q.e1.sw, shifted[i]) / rhw) - state->texCoordBias;
      a[i].t = (GLfloat)(Along(q.e0.tw, q.e1.tw, shifted[i]) / rhw) - state->texCoordBias;
    }
    z[i] = depth ? depth[i] : (GLfloat)Along(q.e0.z, q.e1.z, u[i]);
    // The chip takes the fog factor as a byte, and a corner past an end where the factor is held at
    // 0 or 1 would run beyond it.
    fog[i] = fogged ? (GLfloat)std::min(1.0, std::max(0.0, Along(q.e0.fog, q.e1.fog, u[i]))) : 0.0f;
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

void WriteAliasedLine(GlContext *gc, GlVertex *v0, GlVertex *v1) {
  // The pixels are the software rasterizer's, from its own set-up, so that a change of state that
  // moves lines between the chip and software leaves every line on the same pixels. The line goes
  // out as the one quad between its ends where that covers them, else as the longest
  // parallelograms whose grid-placed corners the chip's edge rules draw on exactly those pixels,
  // one after another; a run of pixels that share their minor coordinate, which no grid or edge
  // rule can move, goes as a rectangle where no longer segment starts there.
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
  // The search's records live in the context: tens of kilobytes, too much for a stack frame.
  HwLineStorage &storage = ((HwContext *)gc)->lineStorage;
  const LineDepth depth = DepthOf(gc, v0, v1, &storage.depthFactor);
  SegmentDepth &pd = storage.segment, &runDepth = storage.run, &quadDepth = storage.quad;
  runDepth.us = INT64_MIN;  // not started
  QuadTries tries;
  Walks &walks = storage.walks;
  walks.known = walks.from = walks.to = 0;
  Segment segment;
  // Short lines try the one quad between their ends first, which nearly all of them take: the
  // nearest grid points, then where their edges fall short the other eight in a second walk, or
  // where the ideal depth corners fall short, corners fitted to the bounds of a second walk.
  // Longer ones, whose first segment nearly always runs to the end too, take the nine tries where
  // that segment falls short.
  const bool shortLine = l.length <= kShortLine;
  bool one = false;
  if (shortLine) {
    TriesStart(l, p, depth, &quadDepth, &tries);
    const int oneQuad = OneQuad(l, p, depth, &tries, &segment, &walks);
    one = oneQuad == 1;
    if (oneQuad == 0) {
      TriesMore(p, depth, &tries);
      tries.tries &= ~1u;
    } else if (oneQuad == 2 && depth.on) {
      DepthStart(depth, -1, &quadDepth);
    }
    if (!one) {
      TriesWalk(&tries, p, depth, &walks);
      one = TriesSegment(tries, depth, l.length, &segment);
    }
  }
  if (!one && (q.smooth || (gc->span.rasterMode & MODE_FOG))) {
    p.reachBefore = Reach(gc, q, p, 0, -1);
    p.reachPast = Reach(gc, q, p, 16 * (int64_t)(l.length - 1), 1);
  }
  for (GLint k = 0; k < l.length; k += segment.count) {
    // The longest segment from k, or the run there where none is longer.
    bool isRun = false;
    if (!one) {
      const GLint run = RunFrom(p, k);
      SegmentStart &st = storage.start;
      GLint runTo = k;
      bool runStopped = false;
      segment = run < l.length - k
                    ? LongestSegment(p, depth, k, l.length - k, st, &pd, &walks, run, &runDepth, &runTo, &runStopped)
                    : Segment{k, 0, 0, 0, 0, 0, {0.0f, 0.0f}};
      if (segment.count <= run) {
        const Segment r = RunSegment(p, depth, k, run, &runDepth, runTo, runStopped, &walks);
        isRun = r.count >= segment.count;
        if (isRun) segment = r;
      }
      // The one quad the ends place, wherever it covers the walk where a longer line's first
      // segment falls short.
      Segment whole;
      if (k == 0 && segment.count < l.length && !shortLine) {
        TriesStart(l, p, depth, &quadDepth, &tries);
        TriesMore(p, depth, &tries);
        TriesWalk(&tries, p, depth, &walks);
        if (TriesSegment(tries, depth, l.length, &whole)) {
          segment = whole;
          isRun = false;
        }
      }
    }
    // Ends and edges from the walk's direction to the chip's axes, lower end first.
    const int low = p.dir > 0 ? 0 : 1;
    const int64_t x[2] = {p.x0 + p.dir * segment.us, p.x0 + p.dir * segment.ue};
    GLdouble along[2];
    GLfloat across[2][2], z[2];
    for (int end = 0; end < 2; end++) {
      const int i = end == 0 ? low : 1 - low;
      // Sixteenths less the bias lie well within 32 bits: converted from 32-bit words, which the
      // x87 loads without a 64-bit reload of two stores.
      along[end] = (GLdouble)(int32_t)x[i] / 16 + biasAlong;
      z[end] = segment.z[i];
      if (isRun) {
        // A rectangle around the run, across the rows (columns) of the width.
        const GLfloat minor = (GLfloat)(int32_t)MinorAt(p, k);
        across[end][0] = minor + 0.5f - bias;
        across[end][1] = minor + (GLfloat)width + 0.5f - bias;
      } else {
        const int64_t edge = i == 0 ? segment.a : segment.b;
        across[end][0] = (GLfloat)((GLdouble)(int32_t)edge / 16);
        across[end][1] = (GLfloat)((GLdouble)(int32_t)(edge + 16 * width) / 16);
      }
    }
    WriteLineQuad(gc, q, along, across, depth.on ? z : nullptr);
  }
}

}  // namespace

#if KORA_HW_LINE_COUNTS
namespace hwline {
thread_local WalkTallies *gWalkTallies;
}

void __glHwLineCounted(GlContext *gc, GlVertex *v0, GlVertex *v1, HwLineWalkCounts *counts) {
  WalkTallies tallies = {};
  gWalkTallies = &tallies;
  WriteAliasedLine(gc, v0, v1);
  gWalkTallies = nullptr;
  *counts = {tallies.worked.total, tallies.worked.most, tallies.checked.total, tallies.checked.most};
}
#else
void __glHwLine(GlContext *gc, GlVertex *v0, GlVertex *v1) { WriteAliasedLine(gc, v0, v1); }
#endif
