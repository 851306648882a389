// Triangle throughput through opengl32 on a 640x480 window, against Mesa's off-screen renderer
// (llvmpipe with one rasterizer thread, and softpipe) on the same workload when it is installed.
//
// A frame is glClear of colour and depth, N smooth-coloured triangles of about the workload's
// pixel count at random sub-pixel positions, depth-tested with GL_LEQUAL and drawn back to front,
// then glFinish. The triangles go once through glInterleavedArrays + glDrawArrays and once in
// immediate mode. Every implementation is timed per frame the same way (manual time); the run
// ends with the triangles-per-second ratio of this driver to each peer.
//
// The textured workloads draw the same triangles with a mipmapped 256x256 RGBA texture, filtered
// trilinearly (GL_LINEAR_MIPMAP_LINEAR, magnified GL_LINEAR), modulated by the colour, at texel
// densities from magnified to several texels per pixel. This driver draws them twice: on its fast
// span path and on the general path ("__GL_DISABLE_FAST_SPANS"), and the table adds that ratio.
//
// Each Mesa peer runs in a child process of its own, because Mesa picks its rasterizer once per
// process (GALLIUM_DRIVER) and its gl* entry points would clash with opengl32's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lit_arrays.h"
#include "opengl32/front.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// The GL entry points a frame uses, from opengl32 or from Mesa.
struct GlApi {
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*MatrixMode)(GLenum);
  void (*LoadIdentity)(void);
  void (*Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
  void (*Enable)(GLenum);
  void (*Disable)(GLenum);
  void (*DepthFunc)(GLenum);
  void (*ShadeModel)(GLenum);
  void (*ClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);
  void (*ClearDepth)(GLclampd);
  void (*Clear)(GLbitfield);
  void (*Finish)(void);
  void (*InterleavedArrays)(GLenum, GLsizei, const GLvoid *);
  void (*DrawArrays)(GLenum, GLint, GLsizei);
  void (*Begin)(GLenum);
  void (*End)(void);
  void (*Color3fv)(const GLfloat *);
  void (*Vertex3fv)(const GLfloat *);
  void (*TexCoord2fv)(const GLfloat *);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *);
  void (*TexParameteri)(GLenum, GLenum, GLint);
  void (*TexEnvi)(GLenum, GLenum, GLint);
};

enum Submit { ARRAYS, IMMEDIATE };

struct Workload {
  const char *name;
  int pixels;     // about this many pixels per triangle
  int triangles;  // per frame
  Submit submit;
  bool textured = false;
};

const Workload kWorkloads[] = {
    {"arrays/10px", 10, 2000, ARRAYS},       {"arrays/100px", 100, 1000, ARRAYS},
    {"arrays/1000px", 1000, 300, ARRAYS},    {"immediate/10px", 10, 2000, IMMEDIATE},
    {"immediate/100px", 100, 1000, IMMEDIATE}, {"immediate/1000px", 1000, 300, IMMEDIATE},
    {"tex-arrays/100px", 100, 1000, ARRAYS, true},  {"tex-arrays/1000px", 1000, 300, ARRAYS, true},
    {"tex-immediate/100px", 100, 1000, IMMEDIATE, true},
};

// Vertices as glInterleavedArrays(GL_T2F_C3F_V3F) reads them: texture coordinates, colour, then
// position (untextured workloads hand over from the colour on, as GL_C3F_V3F).
struct Vertex {
  GLfloat tex[2];
  GLfloat color[3];
  GLfloat pos[3];
};

// Triangles of the workload's area at random sub-pixel positions and orientations, depth rising
// from far to near in drawing order so that GL_LEQUAL passes each one over the earlier ones.
std::vector<Vertex> MakeTriangles(const Workload &w) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float leg = sqrtf(2.0f * (float)w.pixels);
  std::vector<Vertex> v;
  v.reserve((size_t)w.triangles * 3);
  for (int i = 0; i < w.triangles; i++) {
    const float cx = leg + unit(rng) * ((float)kWidth - 2 * leg);
    const float cy = leg + unit(rng) * ((float)kHeight - 2 * leg);
    const float a = unit(rng) * 6.2831853f;
    const float z = -0.9f + 1.8f * (float)i / (float)w.triangles;
    const float ux = cosf(a), uy = sinf(a);
    const float corners[3][2] = {{0, 0}, {leg * ux, leg * uy}, {-leg * uy, leg * ux}};
    // From a texel over 2 pixels to 4 texels a pixel of the 256-texel level 0.
    const float density = 0.5f + 3.5f * unit(rng) * unit(rng), s0 = unit(rng), t0 = unit(rng);
    for (int k = 0; k < 3; k++)
      v.push_back({{s0 + corners[k][0] * density / 256.0f, t0 + corners[k][1] * density / 256.0f},
                   {unit(rng), unit(rng), unit(rng)},
                   {cx + corners[k][0], cy + corners[k][1], z}});
  }
  return v;
}

// The 256x256 texture with its 8 further levels, each level a coarser checker of its own tint.
void LoadTexture(const GlApi &gl) {
  std::vector<GLubyte> texels((size_t)256 * 256 * 4);
  for (int level = 0, size = 256; size >= 1; level++, size /= 2) {
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        GLubyte *p = &texels[((size_t)y * size + x) * 4];
        const bool on = ((x >> 3) ^ (y >> 3)) & 1;
        p[0] = (GLubyte)(on ? 255 : 28 * level);
        p[1] = (GLubyte)(x * 255 / size);
        p[2] = (GLubyte)(on ? 64 : 255 - y * 255 / size);
        p[3] = 255;
      }
    gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.Enable(GL_TEXTURE_2D);
}

void SetUp(const GlApi &gl, const Workload &w) {
  if (w.textured) LoadTexture(gl);
  gl.Viewport(0, 0, kWidth, kHeight);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(0, kWidth, 0, kHeight, -1, 1);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.ShadeModel(GL_SMOOTH);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  gl.ClearColor(0, 0, 0, 0);
  gl.ClearDepth(1);
}

// One frame; returns its time in seconds.
double Frame(const GlApi &gl, const Workload &w, const std::vector<Vertex> &v) {
  const auto start = std::chrono::steady_clock::now();
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (w.submit == ARRAYS) {
    if (w.textured)
      gl.InterleavedArrays(GL_T2F_C3F_V3F, 0, v.data());
    else
      gl.InterleavedArrays(GL_C3F_V3F, sizeof(Vertex), v.data()->color);
    gl.DrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
  } else {
    gl.Begin(GL_TRIANGLES);
    for (const Vertex &p : v) {
      if (w.textured) gl.TexCoord2fv(p.tex);
      gl.Color3fv(p.color);
      gl.Vertex3fv(p.pos);
    }
    gl.End();
  }
  gl.Finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Triangles per second by workload and implementation, for the closing table.
std::map<std::string, std::map<std::string, double>> g_rates;

void Record(benchmark::State &state, const Workload &w, const char *impl, double seconds) {
  const double triangles = (double)w.triangles * (double)state.iterations();
  state.SetItemsProcessed((int64_t)triangles);
  if (seconds > 0) g_rates[w.name][impl] = triangles / seconds;
}

// This driver, through opengl32.

const GlApi kKora = {glViewport, glMatrixMode,  glLoadIdentity,      glOrtho,      glEnable,
                     glDisable,  glDepthFunc,   glShadeModel,        glClearColor, glClearDepth,
                     glClear,    glFinish,      glInterleavedArrays, glDrawArrays, glBegin,
                     glEnd,      glColor3fv,    glVertex3fv,         glTexCoord2fv, glTexImage2D,
                     glTexParameteri, glTexEnvi};

// general: every triangle on the general span path (read at each state validation).
void BM_Kora(benchmark::State &state, const Workload *w, bool general) {
  KvglWindow win;
  if (general) setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  if (!KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win)) {
    unsetenv("__GL_DISABLE_FAST_SPANS");
    state.SkipWithError("no window");
    return;
  }
  SetUp(kKora, *w);
  const std::vector<Vertex> v = MakeTriangles(*w);
  double total = 0;
  for (auto _ : state) {
    const double t = Frame(kKora, *w, v);
    state.SetIterationTime(t);
    total += t;
  }
  Record(state, *w, general ? "kora-general" : "kora", total);
  KvglDestroyWindow(&win);
  unsetenv("__GL_DISABLE_FAST_SPANS");
}

// Mesa's off-screen renderer, in a child process that draws one frame per request.

typedef void *(*OSMesaCreateContextExtProc)(GLenum, GLint, GLint, GLint, void *);
typedef GLboolean (*OSMesaMakeCurrentProc)(void *, void *, GLenum, GLsizei, GLsizei);
typedef void (*OSMesaDestroyContextProc)(void *);

bool LoadMesa(void *lib, GlApi *gl) {
  const char *names[] = {"glViewport",   "glMatrixMode", "glLoadIdentity",      "glOrtho",
                         "glEnable",     "glDisable",    "glDepthFunc",         "glShadeModel",
                         "glClearColor", "glClearDepth", "glClear",             "glFinish",
                         "glInterleavedArrays", "glDrawArrays", "glBegin", "glEnd",
                         "glColor3fv",   "glVertex3fv",  "glTexCoord2fv", "glTexImage2D",
                         "glTexParameteri", "glTexEnvi"};
  void **slots = (void **)gl;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
    if (!(slots[i] = dlsym(lib, names[i]))) return false;
  return true;
}

// The child: answers every request byte with the frame time, until the pipe closes.
[[noreturn]] void RunPeer(const char *driver, const Workload &w, int in, int out) {
  setenv("GALLIUM_DRIVER", driver, 1);
  setenv("LP_NUM_THREADS", "0", 1);
  void *lib = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  GlApi gl;
  auto create = lib ? (OSMesaCreateContextExtProc)dlsym(lib, "OSMesaCreateContextExt") : nullptr;
  auto makeCurrent = lib ? (OSMesaMakeCurrentProc)dlsym(lib, "OSMesaMakeCurrent") : nullptr;
  static std::vector<GLubyte> buffer((size_t)kWidth * kHeight * 4);
  void *ctx = create && makeCurrent && LoadMesa(lib, &gl) ? create(GL_RGBA, 16, 0, 0, nullptr)
                                                          : nullptr;
  if (!ctx || !makeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight)) _exit(1);
  SetUp(gl, w);
  const std::vector<Vertex> v = MakeTriangles(w);
  char request;
  while (read(in, &request, 1) == 1) {
    const double t = Frame(gl, w, v);
    if (write(out, &t, sizeof t) != (ssize_t)sizeof t) break;
  }
  _exit(0);
}

void BM_Mesa(benchmark::State &state, const Workload *w, const char *driver) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) || pipe(fromChild)) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    RunPeer(driver, *w, toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  double total = 0;
  bool ok = pid > 0;
  for (auto _ : state) {
    double t = 0;
    const char request = 1;
    if (!ok || write(toChild[1], &request, 1) != 1 || read(fromChild[0], &t, sizeof t) != (ssize_t)sizeof t) {
      ok = false;
      state.SkipWithError("Mesa's off-screen renderer is not available");
      break;
    }
    state.SetIterationTime(t);
    total += t;
  }
  close(toChild[1]);
  close(fromChild[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (ok) Record(state, *w, driver, total);
}

void RegisterAll() {
  for (const Workload &w : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("kora/") + w.name).c_str(), BM_Kora, &w, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (w.textured)
      benchmark::RegisterBenchmark((std::string("kora-general/") + w.name).c_str(), BM_Kora, &w, true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    for (const char *driver : {"llvmpipe", "softpipe"})
      benchmark::RegisterBenchmark((std::string(driver) + "/" + w.name).c_str(), BM_Mesa, &w, driver)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
}

void PrintRatios() {
  printf("\n%-18s %14s %14s %14s %10s %10s\n", "workload", "kora tri/s", "llvmpipe", "softpipe",
         "x llvmpipe", "x softpipe");
  for (const Workload &w : kWorkloads) {
    auto &r = g_rates[w.name];
    auto rate = [&r](const char *impl) { return r.count(impl) ? r[impl] : 0.0; };
    auto ratio = [&](const char *peer) { return rate(peer) > 0 ? rate("kora") / rate(peer) : 0.0; };
    printf("%-18s %14.0f %14.0f %14.0f %10.2f %10.2f\n", w.name, rate("kora"), rate("llvmpipe"),
           rate("softpipe"), ratio("llvmpipe"), ratio("softpipe"));
  }
  printf("\n%-20s %14s %14s %10s\n", "textured workload", "fast tri/s", "general tri/s", "x general");
  for (const Workload &w : kWorkloads) {
    if (!w.textured) continue;
    auto &r = g_rates[w.name];
    const double fast = r.count("kora") ? r["kora"] : 0.0;
    const double general = r.count("kora-general") ? r["kora-general"] : 0.0;
    printf("%-20s %14.0f %14.0f %10.2f\n", w.name, fast, general, general > 0 ? fast / general : 0.0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  PrintLitArrayRatios();
  benchmark::Shutdown();
  return 0;
}
