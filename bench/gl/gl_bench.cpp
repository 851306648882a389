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
// densities from magnified to several texels per pixel; two more draw the 1000-pixel triangles
// from level 0 alone, nearest (GL_NEAREST both ways) and bilinear (GL_LINEAR both ways). The
// "persp-" ones draw triangles of 100 and 1000 pixels, nearest, bilinear and trilinear, in
// perspective with the corners at eye depths from 1.5 to 4.5, and the "projq-" ones the same
// orthographically with q from the texture matrix (1 to about 3.5): in both q / w changes along
// every span, and the fast path's stages divide by it within each 16-pixel half. This
// driver draws them twice: on its fast span path and on the general path
// ("__GL_DISABLE_FAST_SPANS"), and the table adds that ratio; the paired ratios to llvmpipe
// (below) take both paths.
//
// Each Mesa peer runs in a child process of its own, because Mesa picks its rasterizer once per
// process (GALLIUM_DRIVER) and its gl* entry points would clash with opengl32's.
//
// Where generated code runs (the i386 build) this driver is measured twice: as it stands, which
// draws triangles through generated set-up and span walks, and as "kora-fixed", with
// __GL_DISABLE_OG_TRIANGLE set so that the same triangles take the fixed rasterizer.
//
// The blend rows draw with GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA: "blend/" with alpha 1 everywhere
// (three-component colours), "translucent/" and "translucent-depth/" (the latter depth-tested)
// with alpha from 0.25 to 0.75 per vertex, so that every pixel mixes with the one under it.
//
// The untextured workloads, smooth, depth-tested or (some) blended, are what the driver's MMX span
// walk draws (its triangles of over 25 pixels under a depth test); for them the run also times
// this driver's x87 walk (a child process of this program with "__GL_FORCE_MMX=0", since the
// driver asks for MMX once per process), and for those without depth test its fixed rasterizer
// ("__GL_DISABLE_OG_TRIANGLE=1"). Where no code is generated (the x86-64 build) the paths are the
// same. --benchmark_filter picks workloads and paths, e.g. 'kora.*blend'.
//
// The run ends with a hash of the last frame each of our paths drew for each workload: two heads
// that draw the same pictures print the same hashes, whatever their speed.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <math.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lit_arrays.h"
#include "opengl32/front.h"
#include "workloads.h"

namespace {

// Triangles per second by workload and implementation, for the closing table.
std::map<std::string, std::map<std::string, double>> g_rates;

// A hash of each workload's last frame by path of ours, so that two heads can be shown to draw the
// same pictures: FNV-1a over the window's pixels as they stand after the frame's glFinish.
std::map<std::string, std::map<std::string, uint64_t>> g_frameHashes;

uint64_t LastFrameHash(const KvglWindow &win) {
  std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 3);
  if (!KvglReadPixelsRGB(&win, KVGL_FRONT, pixels.data(), (size_t)kWidth * kHeight)) return 0;
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : pixels) h = (h ^ b) * 1099511628211ull;
  return h;
}

void Record(benchmark::State &state, const Workload &w, const char *impl, double seconds) {
  const double triangles = (double)w.triangles * (double)state.iterations();
  state.SetItemsProcessed((int64_t)triangles);
  if (seconds > 0) g_rates[w.name][impl] = triangles / seconds;
}

// Our paths: the driver as it stands, and where generated triangles exist, the fixed rasterizer.
#if defined(__i386__)
constexpr bool kGeneratedTriangles = true;
const char *const kKoraPaths[] = {"kora", "kora-fixed"};
#else
constexpr bool kGeneratedTriangles = false;
const char *const kKoraPaths[] = {"kora"};  // generated and fixed are the same here
#endif

void BM_Kora(benchmark::State &state, const Workload *w, const char *path) {
  const bool fixed = strcmp(path, "kora-fixed") == 0;
  const bool general = strcmp(path, "kora-general") == 0;  // every triangle on the general span path
  // Read at each state validation: set before the window's first draw, cleared after the run.
  if (fixed) setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  if (general) setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  KvglWindow win;
  if (!KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win)) {
    if (fixed) unsetenv("__GL_DISABLE_OG_TRIANGLE");
    if (general) unsetenv("__GL_DISABLE_FAST_SPANS");
    state.SkipWithError("no window");
    return;
  }
  SetUp(kKora, *w);
  const std::vector<Vertex> v = MakeTriangles(*w);
  const std::vector<GLfloat> rgba = MakeColors(*w, v);
  double total = 0;
  for (auto _ : state) {
    const double t = Frame(kKora, *w, v, rgba);
    state.SetIterationTime(t);
    total += t;
  }
  Record(state, *w, path, total);
  if (state.iterations() > 0) g_frameHashes[w->name][path] = LastFrameHash(win);
  KvglDestroyWindow(&win);
  if (fixed) unsetenv("__GL_DISABLE_OG_TRIANGLE");
  if (general) unsetenv("__GL_DISABLE_FAST_SPANS");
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
                         "glTexParameteri", "glTexEnvi", "glBlendFunc", "glFrustum", "glLoadMatrixf",
                         "glHint", "glColorPointer"};
  void **slots = (void **)gl;
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
    if (!(slots[i] = dlsym(lib, names[i]))) return false;
  return true;
}

// A child's loop: answers every request byte with the frame time, until the pipe closes.
template <typename Api>
[[noreturn]] void ServeFrames(const Api &gl, const Workload &w, int in, int out) {
  SetUp(gl, w);
  const std::vector<Vertex> v = MakeTriangles(w);
  const std::vector<GLfloat> rgba = MakeColors(w, v);
  char request;
  while (read(in, &request, 1) == 1) {
    const double t = Frame(gl, w, v, rgba);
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
  // A machine that does not run i386 programs itself runs this one under qemu-i386 (which names
  // it as /proc/self/exe), and its children likewise.
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = 0;
    execlp("qemu-i386", "qemu-i386", self, kX87Peer, index.c_str(), inFd.c_str(), outFd.c_str(),
           (char *)nullptr);
  }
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

// A peer in a child process: a Mesa driver, or "kora-x87" for this driver without MMX.
struct Child {
  pid_t pid;
  int request, answer;  // our ends of the two pipes
};

bool StartChild(const Workload &w, const char *driver, Child *c) {
  int toChild[2], fromChild[2];
  if (pipe(toChild)) return false;
  if (pipe(fromChild)) {
    close(toChild[0]);
    close(toChild[1]);
    return false;
  }
  c->pid = fork();
  if (c->pid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    if (std::string(driver) == "kora-x87") StartX87Peer(w, toChild[0], fromChild[1]);
    RunPeer(driver, w, toChild[0], fromChild[1]);
  }
  close(toChild[0]);
  close(fromChild[1]);
  c->request = toChild[1];
  c->answer = fromChild[0];
  return c->pid > 0;
}

// One frame drawn by the child; its time in seconds, or a negative value when it did not answer.
double ChildFrame(const Child &c) {
  double t = 0;
  const char request = 1;
  if (write(c.request, &request, 1) != 1 || read(c.answer, &t, sizeof t) != (ssize_t)sizeof t) return -1;
  return t;
}

void StopChild(const Child &c) {
  close(c.request);
  close(c.answer);
  if (c.pid > 0) waitpid(c.pid, nullptr, 0);
}

void BM_Child(benchmark::State &state, const Workload *w, const char *driver) {
  Child child;
  // An untimed first frame: Mesa compiles its shaders there, once per child.
  bool ok = StartChild(*w, driver, &child) && ChildFrame(child) >= 0;
  double total = 0;
  for (auto _ : state) {
    const double t = ok ? ChildFrame(child) : -1;
    if (t < 0) {
      ok = false;
      state.SkipWithError(std::string(driver) == "kora-x87" ? "the x87 child did not answer"
                                                           : "Mesa's off-screen renderer is not available");
      break;
    }
    state.SetIterationTime(t);
    total += t;
  }
  StopChild(child);
  if (ok) Record(state, *w, driver, total);
}

// The ratio to llvmpipe from frames drawn in turns: a short block of our frames, then a block of
// llvmpipe's, each after one untimed frame that brings its buffers back into the caches; the ratio
// is the median of the block pairs' ratios. Other load on the machine then slows both sides of a
// pair alike, where the separate runs above may meet different load.
std::map<std::string, std::map<std::string, double>> g_paired;
std::map<std::string, std::map<std::string, std::vector<double>>> g_pairedRuns;
int g_pairedFrames = 240, g_pairedRepeats = 1;
constexpr int kPairedBlock = 8;

void PairedRatio(const Workload &w, const char *path) {
  const bool fixed = strcmp(path, "kora-fixed") == 0, general = strcmp(path, "kora-general") == 0;
  if (fixed) setenv("__GL_DISABLE_OG_TRIANGLE", "1", 1);
  if (general) setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  // Both sides on one processor (the child inherits the affinity), so that they share its caches
  // and whatever else the scheduler puts there; the child first, so that it does not inherit our
  // window.
  cpu_set_t all, one;
  const int cpu = sched_getcpu();
  const bool pinned = cpu >= 0 && cpu < CPU_SETSIZE && sched_getaffinity(0, sizeof all, &all) == 0;
  if (pinned) {
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  Child child;
  KvglWindow win;
  const bool started = StartChild(w, "llvmpipe", &child);
  const bool window = started && KvglCreateWindow(0, 0, kWidth, kHeight, KVGL_SINGLE_BUFFERED, &win);
  if (window) {
    SetUp(kKora, w);
    const std::vector<Vertex> v = MakeTriangles(w);
    const std::vector<GLfloat> rgba = MakeColors(w, v);
    std::vector<double> ratios;
    // First frames on both sides: buffers, generated and compiled code.
    Frame(kKora, w, v, rgba);
    bool ok = ChildFrame(child) >= 0;
    for (int block = 0; ok && block < g_pairedFrames / kPairedBlock; block++) {
      double ours = 0, peer = 0;
      Frame(kKora, w, v, rgba);
      for (int i = 0; i < kPairedBlock; i++) ours += Frame(kKora, w, v, rgba);
      for (int i = 0; ok && i <= kPairedBlock; i++) {
        const double t = ChildFrame(child);
        ok = t >= 0;
        if (i > 0) peer += t;
      }
      if (ok && ours > 0) ratios.push_back(peer / ours);
    }
    if (!ratios.empty()) {
      std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
      g_pairedRuns[w.name][path].push_back(ratios[ratios.size() / 2]);
    }
    KvglDestroyWindow(&win);
  }
  if (started) StopChild(child);
  if (pinned) sched_setaffinity(0, sizeof all, &all);
  if (fixed) unsetenv("__GL_DISABLE_OG_TRIANGLE");
  if (general) unsetenv("__GL_DISABLE_FAST_SPANS");
}

void RegisterAll() {
  for (const Workload &w : kWorkloads) {
    for (const char *path : kKoraPaths)
      benchmark::RegisterBenchmark((std::string(path) + "/" + w.name).c_str(), BM_Kora, &w, path)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    if (!w.textured)
      benchmark::RegisterBenchmark((std::string("kora-x87/") + w.name).c_str(), BM_Child, &w, "kora-x87")
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    if (!w.depth) {
      if (!kGeneratedTriangles)
        benchmark::RegisterBenchmark((std::string("kora-fixed/") + w.name).c_str(), BM_Kora, &w, "kora-fixed")
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    if (w.textured)
      benchmark::RegisterBenchmark((std::string("kora-general/") + w.name).c_str(), BM_Kora, &w, "kora-general")
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    for (const char *driver : {"llvmpipe", "softpipe"})
      benchmark::RegisterBenchmark((std::string(driver) + "/" + w.name).c_str(), BM_Child, &w, driver)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
}

// The paired ratio of a workload and path: the median of its repeated measurements.
void SettlePairedRatios() {
  for (auto &w : g_pairedRuns)
    for (auto &p : w.second) {
      std::vector<double> runs = p.second;
      std::sort(runs.begin(), runs.end());
      g_paired[w.first][p.first] = runs[runs.size() / 2];
    }
}

// One row per workload and path of ours: its rate, the peers' rates and the ratios to them; the
// generated path's row also gives its ratio to the fixed path. Repeated paired ratios are listed
// under the row whose median they make.
void PrintRatios() {
  printf("\n%-20s %-10s %12s %12s %12s %10s %10s %8s%s\n", "workload", "path", "tri/s", "llvmpipe",
         "softpipe", "x llvmpipe", "x softpipe", "x paired", kGeneratedTriangles ? "  x fixed" : "");
  bool mesa = false;
  std::vector<const char *> paths(std::begin(kKoraPaths), std::end(kKoraPaths));
  if (!kGeneratedTriangles) paths.push_back("kora-fixed");
  paths.push_back("kora-x87");
  paths.push_back("kora-general");
  for (const Workload &w : kWorkloads) {
    if (!g_rates.count(w.name)) continue;  // filtered out of this run
    auto &r = g_rates[w.name];
    auto rate = [&r](const char *impl) { return r.count(impl) ? r[impl] : 0.0; };
    for (const char *path : paths) {
      if (!rate(path)) continue;
      auto ratio = [&](const char *peer) { return rate(peer) > 0 ? rate(path) / rate(peer) : 0.0; };
      const bool generated = kGeneratedTriangles && strcmp(path, "kora") == 0;
      const auto &paired = g_paired[w.name];
      printf("%-20s %-10s %12.0f %12.0f %12.0f %10.2f %10.2f %8.4f", w.name, path, rate(path),
             rate("llvmpipe"), rate("softpipe"), ratio("llvmpipe"), ratio("softpipe"),
             paired.count(path) ? paired.at(path) : 0.0);
      if (generated) printf(" %8.2f", ratio("kora-fixed"));
      printf("\n");
      const auto runs = g_pairedRuns[w.name].find(path);
      if (runs != g_pairedRuns[w.name].end() && runs->second.size() > 1) {
        printf("%-20s %-10s paired runs:", "", "");
        for (double x : runs->second) printf(" %.4f", x);
        printf("\n");
      }
    }
    mesa = mesa || rate("llvmpipe") > 0 || rate("softpipe") > 0;
  }
  if (!mesa) printf("Mesa's off-screen renderer (libOSMesa.so.8) did not run: no peer figures.\n");
  printf("\n%-20s %14s %14s %10s\n", "textured workload", "fast tri/s", "general tri/s", "x general");
  for (const Workload &w : kWorkloads) {
    if (!w.textured || !g_rates.count(w.name)) continue;
    auto &r = g_rates[w.name];
    const double fast = r.count("kora") ? r["kora"] : 0.0;
    const double general = r.count("kora-general") ? r["kora-general"] : 0.0;
    printf("%-20s %14.0f %14.0f %10.2f\n", w.name, fast, general, general > 0 ? fast / general : 0.0);
  }
  printf("\n%-30s %-12s %s\n", "workload", "path", "last frame hash");
  for (const Workload &w : kWorkloads)
    if (g_frameHashes.count(w.name))
      for (const auto &p : g_frameHashes[w.name])
        printf("%-30s %-12s %016llx\n", w.name, p.first.c_str(), (unsigned long long)p.second);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == kX87Peer)
    RunX87Peer(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  // --paired_frames=N (frames per paired ratio, 0 for none) and --paired_runs=N (paired ratios
  // measured N times, the median shown), before Google Benchmark's own options.
  for (;;) {
    if (argc > 1 && strncmp(argv[1], "--paired_frames=", 16) == 0)
      g_pairedFrames = atoi(argv[1] + 16);
    else if (argc > 1 && strncmp(argv[1], "--paired_runs=", 14) == 0)
      g_pairedRepeats = std::max(1, atoi(argv[1] + 14));
    else
      break;
    argv[1] = argv[0];
    argc--;
    argv++;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  // Paired ratios for every workload whose llvmpipe run succeeded.
  for (const Workload &w : kWorkloads) {
    if (g_pairedFrames <= 0 || !g_rates.count(w.name) || !g_rates[w.name].count("llvmpipe"))
      continue;
    for (int run = 0; run < g_pairedRepeats; run++) {
      for (const char *path : kKoraPaths)
        if (g_rates[w.name].count(path)) PairedRatio(w, path);
      if (g_rates[w.name].count("kora-general")) PairedRatio(w, "kora-general");
    }
  }
  SettlePairedRatios();
  PrintRatios();
  PrintLitArrayRatios();
  benchmark::Shutdown();
  return 0;
}
