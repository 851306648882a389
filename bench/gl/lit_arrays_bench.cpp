// Lit vertex arrays through opengl32: a 640x480 window covered by a bumped grid of triangle
// strips whose vertices carry normals (glInterleavedArrays with GL_N3F_V3F, one glDrawArrays per
// row), lit by one to three infinite lights and depth-tested, then glFinish. This is the array
// path's work: fetch, transform, clip codes and lighting of every vertex, and the strip handler.
//
// Each workload runs with the generated batch and strip routines and again with the C ones
// ("__GL_DISABLE_OG_VARRAY" and "__GL_DISABLE_OG_DRAWVERTEXES" set while the context is made); the
// closing table gives lit vertices per second of both and the ratio, and a paired ratio: blocks of
// frames drawn in turns by two windows, one made with each kind of routine, so that other load on
// the machine slows both sides of a pair alike. Frames are timed by the process's processor time.
// Generated code runs only in the i386 build: elsewhere both runs take the C routines and the
// ratio stays near 1.
#include <benchmark/benchmark.h>
#include <math.h>
#include <time.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lit_arrays.h"
#include "opengl32/front.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
// Grid cells across and down: 8 x 8 pixels, two triangles each.
constexpr int kColumns = 80, kRows = 60;

struct LitWorkload {
  const char *name;
  int lights;
};

const LitWorkload kLitWorkloads[] = {{"lit-arrays/1-light", 1}, {"lit-arrays/3-lights", 3}};

// Vertices as glInterleavedArrays(GL_N3F_V3F) reads them: normal, then position.
struct LitVertex {
  GLfloat normal[3];
  GLfloat pos[3];
};

// Row r of the grid as one strip: pairs of vertices down the row's two edges, on a surface of
// bumps whose normals turn toward and away from the lights.
std::vector<LitVertex> MakeGrid() {
  std::vector<LitVertex> v;
  v.reserve((size_t)kRows * (kColumns + 1) * 2);
  const float cell = (float)kWidth / kColumns;
  for (int r = 0; r < kRows; r++) {
    for (int c = 0; c <= kColumns; c++) {
      for (int edge = 1; edge >= 0; edge--) {
        const float x = (float)c * cell, y = (float)(r + edge) * cell;
        const float fx = 0.05f * x, fy = 0.07f * y;
        float n[3] = {-0.6f * cosf(fx) * sinf(fy), -0.6f * sinf(fx) * cosf(fy), 1.0f};
        const float len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        v.push_back({{n[0] / len, n[1] / len, n[2] / len}, {x, y, 0.5f * sinf(fx) * sinf(fy)}});
      }
    }
  }
  return v;
}

void SetUpLighting(int lights) {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glEnable(GL_LIGHTING);
  static const GLfloat directions[3][4] = {{0.3f, 0.5f, 1.0f, 0}, {-1.0f, 0.2f, 0.6f, 0}, {0.1f, -0.7f, 0.7f, 0}};
  static const GLfloat colours[3][4] = {{0.8f, 0.6f, 0.4f, 1}, {0.2f, 0.7f, 0.3f, 1}, {0.4f, 0.2f, 0.7f, 1}};
  for (int i = 0; i < lights; i++) {
    glEnable(GL_LIGHT0 + i);
    glLightfv(GL_LIGHT0 + i, GL_POSITION, directions[i]);
    glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, colours[i]);
    glLightfv(GL_LIGHT0 + i, GL_SPECULAR, colours[(i + 1) % 3]);
  }
  const GLfloat specular[4] = {0.9f, 0.9f, 0.9f, 1};
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20.0f);
}

// Processor time of this process in seconds: a frame's wall time also counts the slices that the
// scheduler gave to other work.
double LitProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

double LitFrame(const std::vector<LitVertex> &v) {
  const double start = LitProcessSeconds();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glInterleavedArrays(GL_N3F_V3F, 0, v.data());
  const GLsizei perRow = (kColumns + 1) * 2;
  for (int r = 0; r < kRows; r++) glDrawArrays(GL_TRIANGLE_STRIP, r * perRow, perRow);
  glFinish();
  return LitProcessSeconds() - start;
}

// Lit vertices per second by workload, generated and C; the paired ratio by workload.
std::map<std::string, std::map<bool, double>> g_litRates;
std::map<std::string, double> g_litPaired;

// A window whose context takes the generated routines or the C ones. The switches are read when a
// context is made; "0" puts the generated routines back for the contexts after this one.
BOOL MakeLitWindow(bool generated, KvglWindow *win) {
  const char *off = generated ? "0" : "1";
  setenv("__GL_DISABLE_OG_VARRAY", off, 1);
  setenv("__GL_DISABLE_OG_DRAWVERTEXES", off, 1);
  const BOOL made = KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, win);
  setenv("__GL_DISABLE_OG_VARRAY", "0", 1);
  setenv("__GL_DISABLE_OG_DRAWVERTEXES", "0", 1);
  return made;
}

// Generated over C from blocks of frames in turns (the median of the blocks' ratios).
void LitPairedRatio(const LitWorkload &w) {
  constexpr int kBlocks = 15, kBlock = 4;
  KvglWindow win[2];
  if (!MakeLitWindow(true, &win[0])) return;
  if (!MakeLitWindow(false, &win[1])) {
    KvglDestroyWindow(&win[0]);
    return;
  }
  const std::vector<LitVertex> v = MakeGrid();
  for (KvglWindow &x : win) {
    wglMakeCurrent(x.hdc, x.hglrc);
    SetUpLighting(w.lights);
    LitFrame(v);
  }
  std::vector<double> ratios;
  for (int block = 0; block < kBlocks; block++) {
    double t[2] = {0, 0};
    for (int side = 0; side < 2; side++) {
      wglMakeCurrent(win[side].hdc, win[side].hglrc);
      LitFrame(v);  // untimed: back into the caches
      for (int i = 0; i < kBlock; i++) t[side] += LitFrame(v);
    }
    if (t[0] > 0) ratios.push_back(t[1] / t[0]);
  }
  KvglDestroyWindow(&win[1]);
  KvglDestroyWindow(&win[0]);
  if (ratios.empty()) return;
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  g_litPaired[w.name] = ratios[ratios.size() / 2];
}

void BM_LitArrays(benchmark::State &state, const LitWorkload *w, bool generated) {
  KvglWindow win;
  const BOOL made = MakeLitWindow(generated, &win);
  if (!made) {
    state.SkipWithError("no window");
    return;
  }
  SetUpLighting(w->lights);
  const std::vector<LitVertex> v = MakeGrid();
  double total = 0;
  for (auto _ : state) {
    const double t = LitFrame(v);
    state.SetIterationTime(t);
    total += t;
  }
  const double vertices = (double)v.size() * (double)state.iterations();
  state.SetItemsProcessed((int64_t)vertices);
  if (total > 0) g_litRates[w->name][generated] = vertices / total;
  KvglDestroyWindow(&win);
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const LitWorkload &w : kLitWorkloads) {
    for (bool generated : {true, false})
      benchmark::RegisterBenchmark((std::string("kora/") + w.name + (generated ? "/generated" : "/c")).c_str(),
                                   BM_LitArrays, &w, generated)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

void PrintLitArrayRatios() {
  printf("\n%-22s %16s %16s %12s %10s\n", "workload", "generated vtx/s", "C vtx/s", "x C", "x paired");
  for (const LitWorkload &w : kLitWorkloads) {
    auto &r = g_litRates[w.name];
    if (r.empty()) continue;  // filtered out of this run
    LitPairedRatio(w);
    const double gen = r.count(true) ? r[true] : 0.0, c = r.count(false) ? r[false] : 0.0;
    printf("%-22s %16.0f %16.0f %12.2f %10.2f\n", w.name, gen, c, c > 0 ? gen / c : 0.0,
           g_litPaired.count(w.name) ? g_litPaired[w.name] : 0.0);
  }
}
