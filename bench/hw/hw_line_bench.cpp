// Aliased lines through the chip's line writer: push-buffer bytes, quads and processor time per
// line for random lines of 10, 100, 1000 and 4000 pixels, their ends off the 1/16 grid or on whole
// pixels, flat, depth-tested with random depths at the ends, and depth-tested with a near-constant
// depth (an end at 0.5 to 0.75, the other within 0.01 of it, where the chip's float corners hold
// the fewest stored values' edges). The writer runs on a hardware context record of its own,
// zero-filled as the creator makes it, with a push-buffer half in memory that every line starts
// again at; the chip never sees the words. Counters: bytes/line and quads/line (means),
// median_quads, max_quads and one_quad_share; taken/px, the pixels the writer's segment search
// works out (steps to or tests the depth of) per pixel of the line, and most_taken, the most times
// it worked out any one pixel of any line; checked/px and most_checked, the same for the pixels its
// walks go over, reading what an earlier walk kept or working them out (these from the writer's
// build with counters, __glHwLineCounted, in a pass before the timed ones; the timed passes run the
// driver's __glHwLine); words_hash, an FNV-1a hash of every word the lines write (mod 10^6), so
// that heads can be compared for the same words. The time is the writer's processor time per line.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frame/context.h"
#include "hw/hw_state.h"
#include "hw/line/line_writer.h"
#include "../../tests/hw/hw_bare_record.h"

namespace {

struct LineBench {
  HwContext *hc;
  std::vector<GLuint> half = std::vector<GLuint>(0x10000 + 64, 0);
  TextureEnvironment env = {GL_MODULATE, {0, 0, 0, 0}};
  GLfloat colour[4] = {200.0f, 100.0f, 50.0f, 255.0f};

  LineBench(bool depth) {
    hc = NewBareHwContext(&env, half.data());
    GlContext *gc = &hc->gc;
    HwChannelState *state = &hc->hw;
    gc->span.rasterMode = MODE_RGBA | (depth ? MODE_DEPTH | MODE_ZBUFFER : 0);
    gc->buffers.depthBuffer.depthScale = 0xFFFF0000u;  // the chip's 16-bit buffer
    gc->buffers.depthBuffer.depthShift = 16;
    gc->limits.depthScale = 65535.0f / 65536.0f;
    gc->limits.windowBiasX = gc->limits.windowBiasY = 6144;
    gc->limits.windowBiasXf = gc->limits.windowBiasYf = 6144.0f;
    gc->lineState.integerWidth = 1;
    state->lineStateDirty = 1;
  }
  ~LineBench() { free(hc); }
};

struct Line {
  GlVertex v[2];
};

// Random lines of `length` pixels, their middles within 450 pixels of the window's centre, each of
// its own direction and depths: random at both ends, or near-constant.
std::vector<Line> RandomLines(GLfloat length, bool whole, bool nearConstant, GLfloat *colour) {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Line> lines(1000);
  const float centre = std::max(1024.0f, 500.0f + length / 2);
  for (Line &l : lines) {
    const float angle = unit(random) * 6.2831853f;
    const float mx = centre + 900.0f * (unit(random) - 0.5f), my = centre + 900.0f * (unit(random) - 0.5f);
    float x0 = mx - length / 2 * cosf(angle), y0 = my - length / 2 * sinf(angle);
    float x1 = mx + length / 2 * cosf(angle), y1 = my + length / 2 * sinf(angle);
    if (whole) x0 = roundf(x0), y0 = roundf(y0), x1 = roundf(x1), y1 = roundf(y1);
    const float ends[2][2] = {{x0, y0}, {x1, y1}};
    const float z0 = 0.5f + 0.25f * unit(random), dz = 0.02f * (unit(random) - 0.5f);
    for (int i = 0; i < 2; i++) {
      GlVertex &v = l.v[i];
      v = {};
      v.window[0] = ends[i][0] + 6144.0f;
      v.window[1] = ends[i][1] + 6144.0f;
      v.window[2] = nearConstant ? z0 + (float)i * dz : unit(random) * (65535.0f / 65536.0f);
      v.invW = 1.0f;
      v.color = colour;
    }
  }
  return lines;
}

void Lines(benchmark::State &st) {
  const GLfloat length = (GLfloat)st.range(0);
  const bool whole = st.range(1) != 0, depth = st.range(2) != 0;
  LineBench b(depth);
  std::vector<Line> lines = RandomLines(length, whole, st.range(2) == 2, b.colour);
  HwChannelState *state = &b.hc->hw;
  GlContext *gc = &b.hc->gc;
  // Bytes and quads of each line, from one pass before the timed ones.
  std::vector<int> quads;
  double bytes = 0, taken = 0, checked = 0, pixels = 0;
  unsigned most = 0, mostChecked = 0;
  GLuint hash = 2166136261u;
  for (Line &l : lines) {
    state->writeOffset = 0;
    state->stateKind = HW_STATE_LINE;  // the state load is sent once per run of lines, not counted
    HwLineWalkCounts counts;
    __glHwLineCounted(gc, &l.v[0], &l.v[1], &counts);
    bytes += 4.0 * state->writeOffset;
    for (GLuint w = 0; w < state->writeOffset; w++) hash = (hash ^ state->halfCpu[w]) * 16777619u;
    quads.push_back((int)(state->writeOffset / 36));
    pixels += gc->line.length;
    taken += counts.worked, most = std::max(most, (unsigned)counts.workedMost);
    checked += counts.checked, mostChecked = std::max(mostChecked, (unsigned)counts.checkedMost);
  }
  size_t i = 0;
  for (auto _ : st) {
    state->writeOffset = 0;
    state->stateKind = HW_STATE_LINE;
    __glHwLine(gc, &lines[i].v[0], &lines[i].v[1]);
    benchmark::DoNotOptimize(state->writeOffset);
    i = i + 1 == lines.size() ? 0 : i + 1;
  }
  std::sort(quads.begin(), quads.end());
  double total = 0;
  for (int q : quads) total += q;
  st.counters["words_hash"] = hash % 1000000;
  st.counters["bytes/line"] = bytes / (double)lines.size();
  st.counters["quads/line"] = total / (double)quads.size();
  st.counters["median_quads"] = quads[quads.size() / 2];
  st.counters["max_quads"] = quads.back();
  st.counters["one_quad_share"] =
      (double)std::count(quads.begin(), quads.end(), 1) / (double)quads.size();
  st.counters["taken/px"] = taken / pixels, st.counters["most_taken"] = most;
  st.counters["checked/px"] = checked / pixels, st.counters["most_checked"] = mostChecked;
}

// Length; ends on whole pixels (1) or off the grid (0); depth test off (0), on with random depths
// (1), on with near-constant depth (2).
BENCHMARK(Lines)
    ->ArgNames({"px", "whole", "depth"})
    ->ArgsProduct({{10, 100, 1000, 4000}, {0, 1}, {0, 1}})
    ->ArgsProduct({{1000, 4000}, {0, 1}, {2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
