// The main job: renders one built-in OpenGL scene in a window of the emulated system through
// opengl32 and the client driver, and writes the window's pixels to a PNG file.
//
//   kora-run [--board] [--stats] [--double] [scene] [out.png]
//                                   (defaults: smooth-triangle, <scene>.png) the board booted at
//                                   640x480x16: the window opens on the display driver's screen,
//                                   its buffers in DirectDraw surfaces, the chip draws, and the
//                                   picture is cut from the chip's scan-out; --stats also lists
//                                   the context's textures in the chip's memory; --double draws
//                                   into the back buffer of a double-buffered window and swaps
//   kora-run --software [--depth 8|16|32] [--format 555|565] [--double] [scene] [out.png]
//                                   the window on the emulated display without the board (16 bits
//                                   5-5-5 unless given), so that the scene is drawn in software
//   kora-run --list
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "gl_current.h"
#include "hw/hw_context.h"
#include "hw/hw_texture.h"
#include "kvx/engine.h"
#include "opengl32/front.h"
#include "opengl32/opengl32.h"
#include "png_file.h"
#include "run_board.h"
#include "scenes.h"

namespace {

const int kWidth = 256;
const int kHeight = 192;

int fail(const char *what) {
  fprintf(stderr, "kora-run: %s\n", what);
  return 1;
}

double secondsSince(const timespec &start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9;
}

std::string glString(GLenum name) {
  const GLubyte *text = glGetString(name);
  return text ? (const char *)text : "";
}

const char *hardwareState(void) {
  const HwContext *hc = ToolCurrentHardware();
  if (!hc) return "unknown";
  return hc->hw.lost ? "lost (drawing in software)" : hc->hw.ready ? "ready" : "not ready";
}

// On the board: what the context's bring-up of the chip channel left while the context exists,
// and the kick-offs made so far (the halves switched, and the transfers the chip started).
std::string channelReport(void) {
  const HwContext *hc = ToolCurrentHardware();
  if (!hc) return "bring-up:     no context\n";
  char text[192];
  snprintf(text, sizeof text, "bring-up:     %s\nprogress:     0x%08X\nkick-offs:    %u (%u transfers started)\n",
           hc->hw.ready ? "succeeded" : "failed", (unsigned)hc->hw.progress, (unsigned)hc->hw.kickoffCount,
           (unsigned)KvxPusherRuns());
  return text;
}

// One line per texture the chip can read: the built-in ones and every resident texture record,
// with the memory it lies in, its offset there and its levels.
std::string textureLine(const char *name, const HwTexMemory *t) {
  char text[160];
  const char *kind = t->kind == HW_TEX_VIDEO ? "video memory" : t->kind == HW_TEX_PCI ? "PCI heap" : "none";
  snprintf(text, sizeof text, "texture:      %-8s %-12s offset 0x%08X, %d level(s) of %u down to %u texels a side\n",
           name, kind, (unsigned)t->dmaOffset, t->log2Top - t->log2Bottom + 1, 1u << t->log2Top, 1u << t->log2Bottom);
  return text;
}

std::string textureReport(void) {
  const HwContext *hc = ToolCurrentHardware();
  if (!hc) return "";
  std::string text;
  const struct {
    const char *name;
    const HwTexMemory *t;
  } builtins[] = {{"white", hc->hw.whiteTexture}, {"point", hc->hw.pointTexture}, {"line", hc->hw.lineTexture}};
  for (const auto &b : builtins)
    if (b.t) text += textureLine(b.name, b.t);
  for (const HwTexMemory *t = hc->hw.lruHead; t; t = t->lruNext) text += textureLine("object", t);
  return text.empty() ? "texture:      none\n" : text;
}

void listScenes(FILE *out) {
  for (const Scene *s = kScenes; s->name; s++) fprintf(out, "  %-20s %s\n", s->name, s->description);
}

const char *const kUsage =
    "usage: kora-run [--board] [--stats] [--double] [scene] [out.png]\n"
    "       kora-run --software [--depth 8|16|32] [--format 555|565] [--double] [scene] [out.png]";
const int kBoardWidth = 640;
const int kBoardHeight = 480;

// The screen's layout as the pixel format describes it, e.g. "RGB 5-6-5, 16 bits".
std::string formatText(const KvglWindow &window) {
  PIXELFORMATDESCRIPTOR pfd;
  int format = GetPixelFormat(window.hdc);
  if (!DescribePixelFormat(window.hdc, format, sizeof pfd, &pfd)) return "unknown";
  char text[96];
  snprintf(text, sizeof text, "%d (RGB %d-%d-%d, %d bits, %s)", format, pfd.cRedBits, pfd.cGreenBits,
           pfd.cBlueBits, pfd.cColorBits, (pfd.dwFlags & PFD_DOUBLEBUFFER) ? "double-buffered" : "single-buffered");
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && (strcmp(argv[1], "--list") == 0 || strcmp(argv[1], "--help") == 0)) {
    printf("%s\nscenes:\n", kUsage);
    listScenes(stdout);
    return 0;
  }
  int depth = 16;
  bool green6 = false;
  bool formatGiven = false;
  bool boardAsked = false;
  bool software = false;
  bool stats = false;
  bool twoBuffers = false;
  std::vector<const char *> positional;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--board") == 0) {
      boardAsked = true;
    } else if (strcmp(argv[i], "--software") == 0) {
      software = true;
    } else if (strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (strcmp(argv[i], "--double") == 0) {
      twoBuffers = true;
    } else if (strcmp(argv[i], "--depth") == 0 && i + 1 < argc) {
      depth = atoi(argv[++i]);
      formatGiven = true;
    } else if (strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      const char *f = argv[++i];
      if (strcmp(f, "565") != 0 && strcmp(f, "555") != 0) return fail("the format is 555 or 565");
      green6 = strcmp(f, "565") == 0;
      formatGiven = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      return fail(kUsage);
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (positional.size() > 2) return fail(kUsage);
  if (boardAsked && software) return fail("--board and --software are two runs of the same scene");
  const bool board = !software;
  if (stats && !board) return fail("--stats goes with the board, not --software");
  if (board && formatGiven && (depth != 16 || green6))
    return fail("the board runs at 16 bits 5-5-5; --software draws at other depths");
  if (!KvglSetDisplayFormat(depth, green6)) return fail("the depth is 8, 16 or 32 bits, 5-6-5 only at 16");
  const char *name = positional.size() > 0 ? positional[0] : kScenes[0].name;
  const Scene *scene = findScene(name);
  if (!scene) {
    fprintf(stderr, "kora-run: no scene called \"%s\"; the scenes are:\n", name);
    listScenes(stderr);
    return 1;
  }
  char defaultOut[256];
  snprintf(defaultOut, sizeof defaultOut, "%s.png", scene->name);
  const char *out = positional.size() > 1 ? positional[1] : defaultOut;

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (board && !RunBoardBoot(kBoardWidth, kBoardHeight)) return fail("the board did not come up at 640x480x16");
  KvglWindow window;
  if (!KvglCreateWindow(0, 0, kWidth, kHeight, twoBuffers ? KVGL_DOUBLE_BUFFERED : KVGL_SINGLE_BUFFERED, &window)) {
    RunBoardShutdown();
    return fail("could not create an OpenGL window on the emulated display");
  }
  scene->draw(kWidth, kHeight);
  GLenum error = glGetError();
  std::string vendor = glString(GL_VENDOR), renderer = glString(GL_RENDERER), version = glString(GL_VERSION);
  const char *hardware = hardwareState();
  const HwContext *hc = ToolCurrentHardware();
  const bool fellBack = board && hc && hc->hw.lost;
  std::string swap;
  if (twoBuffers) {
    const unsigned chipSwaps = hc ? (unsigned)hc->hw.chipSwaps : 0;
    if (!wglSwapBuffers(window.hdc)) {
      KvglDestroyWindow(&window);
      RunBoardShutdown();
      return fail("the window's buffers did not swap");
    }
    swap = std::string("swap:         ") + ToolSwapMeans(hc, chipSwaps) + "\n";
  }
  std::vector<uint8_t> rgb((size_t)kWidth * kHeight * 3);
  BOOL read;
  std::string channel;
  if (board) {
    glFinish();
    channel = channelReport();
    if (stats) channel += textureReport();
    read = RunBoardReadScreen(0, 0, kWidth, kHeight, rgb.data());
  } else {
    read = KvglReadPixelsRGB(&window, KVGL_FRONT, rgb.data(), (size_t)kWidth * kHeight);
  }
  std::string format = formatText(window);
  KvglDestroyWindow(&window);
  RunBoardShutdown();
  double seconds = secondsSince(start);
  if (error != GL_NO_ERROR) {
    char message[96];
    snprintf(message, sizeof message, "the scene raised GL error 0x%04X", error);
    return fail(message);
  }
  if (!read) return fail("could not read the window's pixels back");

  char message[512];
  if (!writePng(out, kWidth, kHeight, rgb.data(), message, sizeof message)) return fail(message);
  printf("scene:        %s (%s)\n", scene->name, scene->description);
  printf("size:         %d x %d\n", kWidth, kHeight);
  printf("pixel format: %s\n", format.c_str());
  printf("vendor:       %s\n", vendor.c_str());
  printf("renderer:     %s\n", renderer.c_str());
  printf("version:      %s\n", version.c_str());
  printf("hardware:     %s\n", hardware);
  if (board) printf("screen:       the board at %d x %d, 16 bpp; the picture from its scan-out\n", kBoardWidth, kBoardHeight);
  if (fellBack) printf("fallback:     the chip's channel did not come up: drawn in software into the board's surfaces\n");
  if (software) printf("screen:       the emulated display without the board, %d bpp; drawn in software\n", depth);
  printf("%s%s", channel.c_str(), swap.c_str());
  printf("time:         %.3f s\n", seconds);
  printf("written:      %s\n", out);
  return 0;
}
