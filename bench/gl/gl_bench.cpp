// Triangle throughput through opengl32 on a 640x480 window, against Mesa's off-screen renderer
// (llvmpipe with one rasterizer thread, and softpipe) on the same workload when it is installed.
//
// A frame is glClear of colour and depth, N smooth-coloured triangles of about the workload's
// pixel count at random sub-pixel positions, depth-tested with GL_LEQUAL and drawn back to front,
// then glFinish. The triangles go once through glInterleavedArrays + glDrawArrays and once in
// immediate mode. Every implementation is timed per frame the same way (manual time); the run
// ends with the triangles-per-second ratio of this driver to each peer.
//
// Each Mesa peer runs in a child process of its own, because Mesa picks its rasterizer once per
// process (GALLIUM_DRIVER) and its gl* entry points would clash with opengl32's.
//
// Workloads without depth test, smooth and (some) blended, are what the driver's MMX span walk
// draws; for them the run also times this driver's x87 walk (a child process of this program
// with "__GL_FORCE_MMX=0", since the driver asks for MMX once per process) and its fixed
// rasterizer ("__GL_DISABLE_OG_TRIANGLE=1"). Where no code is generated (the x86-64 build) the
// three paths are the same. --benchmark_filter picks workloads and paths, e.g. 'kora.*blend'.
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
  void (*BlendFunc)(GLenum, GLenum);
};

enum Submit { ARRAYS, IMMEDIATE };

struct Workload {
  const char *name;
  int pixels;     // about this many pixels per triangle
  int triangles;  // per frame
  Submit submit;
  bool depth;     // depth-tested with GL_LEQUAL; else the MMX walk's states
  bool blend;     // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
};

const Workload kWorkloads[] = {
    {"arrays/10px", 10, 2000, ARRAYS, true, false},
    {"arrays/100px", 100, 1000, ARRAYS, true, false},
    {"arrays/1000px", 1000, 300, ARRAYS, true, false},
    {"immediate/10px", 10, 2000, IMMEDIATE, true, false},
    {"immediate/100px", 100, 1000, IMMEDIATE, true, false},
    {"immediate/1000px", 1000, 300, IMMEDIATE, true, false},
    {"nodepth/100px", 100, 1000, ARRAYS, false, false},
    {"nodepth/1000px", 1000, 300, ARRAYS, false, false},
    {"blend/100px", 100, 1000, ARRAYS, false, true},
    {"blend/1000px", 1000, 300, ARRAYS, false, true},
};
constexpr int kWorkloadCount = (int)(sizeof kWorkloads / sizeof kWorkloads[0]);

// Vertices as glInterleavedArrays(GL_C3F_V3F) reads them: colour, then position.
struct Vertex {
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
    for (int k = 0; k < 3; k++)
      v.push_back({{unit(rng), unit(rng), unit(rng)}, {cx + corners[k][0], cy + corners[k][1], z}});
  }
  return v;
}

void SetUp(const GlApi &gl, const Workload &w) {
  gl.Viewport(0, 0, kWidth, kHeight);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  gl.Ortho(0, kWidth, 0, kHeight, -1, 1);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.ShadeModel(GL_SMOOTH);
  w.depth ? gl.Enable(GL_DEPTH_TEST) : gl.Disable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  w.blend ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.ClearColor(0, 0, 0, 0);
  gl.ClearDepth(1);
}

// One frame; returns its time in seconds.
double Frame(const GlApi &gl, const Workload &w, const std::vector<Vertex> &v) {
  const auto start = std::chrono::steady_clock::now();
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (w.submit == ARRAYS) {
    gl.InterleavedArrays(GL_C3F_V3F, 0, v.data());
    gl.DrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
  } else {
    gl.Begin(GL_TRIANGLES);
    for (const Vertex &p : v) {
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
                     glEnd,      glColor3fv,    glVertex3fv,         glBlendFunc};

// impl "kora" (the paths the driver picks) or "fixed" (its fixed rasterizer).
void BM_Kora(benchmark::State &state, const Workload *w, const char *impl) {
  const bool fixed = std::string(impl) == "fixed";
  if (fixed) setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  KvglWindow win;
  if (!KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win)) {
    if (fixed) unsetenv("__GL_DISABLE_OG_TRIANGLE");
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
  Record(state, *w, impl, total);
  KvglDestroyWindow(&win);
  if (fixed) unsetenv("__GL_DISABLE_OG_TRIANGLE");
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
                         "glColor3fv",   "glVertex3fv",  "glBlendFunc"};
  void **slots = (void **)gl;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
    if (!(slots[i] = dlsym(lib, names[i]))) return false;
  return true;
}

// A child's loop: answers every request byte with the frame time, until the pipe closes.
[[noreturn]] void ServeFrames(const GlApi &gl, const Workload &w, int in, int out) {
  SetUp(gl, w);
  const std::vector<Vertex> v = MakeTriangles(w);
  char request;
  while (read(in, &request, 1) == 1) {
    const double t = Frame(gl, w, v);
    if (write(out, &t, sizeof t) != (ssize_t)sizeof t) break;
  }
  _exit(0);
}

// The driver without MMX: this program again, started with "--x87-peer workload in out".
constexpr const char *kX87Peer = "--x87-peer";

[[noreturn]] void RunX87Peer(int workload, int in, int out) {
  KvglWindow win;
  if (workload < 0 || workload >= kWorkloadCount ||
      !KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win))
    _exit(1);
  ServeFrames(kKora, kWorkloads[workload], in, out);
}

[[noreturn]] void StartX87Peer(const Workload &w, int in, int out) {
  setenv("__GL_FORCE_MMX", "0", 1);
  const std::string index = std::to_string(&w - kWorkloads), inFd = std::to_string(in),
                    outFd = std::to_string(out);
  execl("/proc/self/exe", "bench_gl", kX87Peer, index.c_str(), inFd.c_str(), outFd.c_str(),
        (char *)nullptr);
  _exit(1);
}

// The Mesa child.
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
  ServeFrames(gl, w, in, out);
}

// A peer in a child process: a Mesa driver, or "x87" for this driver without MMX.
void BM_Child(benchmark::State &state, const Workload *w, const char *driver) {
  const bool x87 = std::string(driver) == "x87";
  int toChild[2], fromChild[2];
  if (pipe(toChild) || pipe(fromChild)) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    if (x87) StartX87Peer(*w, toChild[0], fromChild[1]);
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
      state.SkipWithError(x87 ? "the x87 child did not answer"
                              : "Mesa's off-screen renderer is not available");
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
    benchmark::RegisterBenchmark((std::string("kora/") + w.name).c_str(), BM_Kora, &w, "kora")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (!w.depth) {
      benchmark::RegisterBenchmark((std::string("kora-x87/") + w.name).c_str(), BM_Child, &w, "x87")
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("kora-fixed/") + w.name).c_str(), BM_Kora, &w,
                                   "fixed")
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    for (const char *driver : {"llvmpipe", "softpipe"})
      benchmark::RegisterBenchmark((std::string(driver) + "/" + w.name).c_str(), BM_Child, &w, driver)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
}

// Triangles per second; "kora" is the MMX walk's figure for the workloads without depth test,
// beside the driver's x87 walk and fixed rasterizer.
void PrintRatios() {
  printf("\n%-18s %14s %14s %14s %14s %14s %10s %10s\n", "workload", "kora tri/s", "x87",
         "fixed", "llvmpipe", "softpipe", "x llvmpipe", "x softpipe");
  for (const Workload &w : kWorkloads) {
    auto &r = g_rates[w.name];
    auto rate = [&r](const char *impl) { return r.count(impl) ? r[impl] : 0.0; };
    auto ratio = [&](const char *peer) { return rate(peer) > 0 ? rate("kora") / rate(peer) : 0.0; };
    printf("%-18s %14.0f %14.0f %14.0f %14.0f %14.0f %10.2f %10.2f\n", w.name, rate("kora"),
           rate("x87"), rate("fixed"), rate("llvmpipe"), rate("softpipe"), ratio("llvmpipe"),
           ratio("softpipe"));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == kX87Peer)
    RunX87Peer(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
