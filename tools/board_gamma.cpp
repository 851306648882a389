// kora-board gamma G out.png: brings the display up at 640x480x16 with a test picture on the
// screen, sets the gamma ramp for the exponent G the way an application does (the client driver's
// wglSetDeviceGammaRampKelvra, found through opengl32), and writes the screen as the chip shows it.
#include "board_gamma.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "board_set.h"
#include "display.h"
#include "gdi/driver_calls.h"
#include "kvx/engine.h"
#include "opengl32/front.h"
#include "png_file.h"

typedef int(WINAPI *SetRampProc)(const GLubyte *, const GLubyte *, const GLubyte *);

static double g_gamma;
static const char *g_path;
static int g_result;

// Eight grey wedges above eight wedges of the primaries and their mixtures.
static void draw_test_picture(const DisplayPdev *pdev) {
  for (uint32_t y = 0; y < pdev->screenHeight; y++) {
    uint16_t *row = (uint16_t *)(pdev->frameBuffer + y * pdev->screenPitch);
    uint32_t band = y * 8 / pdev->screenHeight;
    for (uint32_t x = 0; x < pdev->screenWidth; x++) {
      uint16_t c = (uint16_t)(x * 32 / pdev->screenWidth);
      uint32_t mix = band < 4 ? 7 : band - 3;   // the lower half: red, green, yellow, blue
      row[x] = (uint16_t)(((mix & 1) ? c << 10 : 0) | ((mix & 2) ? c << 5 : 0) | ((mix & 4) ? c : 0));
    }
  }
}

static void set_gamma(GdiBoard *board) {
  const DisplayPdev *pdev = (const DisplayPdev *)board->driver.pdev;
  draw_test_picture(pdev);
  GdiRouteEscapes(&board->driver);
  KvglWindow window;
  if (!KvglCreateWindow(0, 0, 64, 64, KVGL_SINGLE_BUFFERED, &window)) {
    fprintf(stderr, "kora-board: no OpenGL context on the display\n");
    g_result = 1;
    GdiRouteEscapes(nullptr);
    return;
  }
  SetRampProc set = (SetRampProc)(void (*)(void))wglGetProcAddress("wglSetDeviceGammaRampKelvra");
  GLubyte ramp[256];
  for (int i = 0; i < 256; i++) {
    ramp[i] = (GLubyte)lround(255.0 * pow(i / 255.0, 1.0 / g_gamma));
  }
  int answer = set ? set(ramp, ramp, ramp) : 0;
  KvglDestroyWindow(&window);
  GdiRouteEscapes(nullptr);
  printf("gamma %.3g: wglSetDeviceGammaRampKelvra answered %d; ramp 0 %d, 64 %d, 128 %d, 192 %d, 255 %d\n", g_gamma,
         answer, ramp[0], ramp[64], ramp[128], ramp[192], ramp[255]);
  if (answer != 1) {
    g_result = 1;
    return;
  }
  std::vector<ULONG> screen(pdev->screenWidth * pdev->screenHeight);
  ULONG width = 0, height = 0;
  if (!KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height)) {
    fprintf(stderr, "kora-board: the chip shows no picture\n");
    g_result = 1;
    return;
  }
  std::vector<uint8_t> rgb(screen.size() * 3);
  for (size_t i = 0; i < screen.size(); i++) {
    rgb[3 * i] = (uint8_t)(screen[i] >> 16);
    rgb[3 * i + 1] = (uint8_t)(screen[i] >> 8);
    rgb[3 * i + 2] = (uint8_t)screen[i];
  }
  char error[256];
  if (!writePng(g_path, (int)width, (int)height, rgb.data(), error, sizeof(error))) {
    fprintf(stderr, "kora-board: %s\n", error);
    g_result = 1;
    return;
  }
  printf("screen %lu x %lu written to %s\n", (unsigned long)width, (unsigned long)height, g_path);
}

int BoardGamma(const char *gammaText, const char *path) {
  char *end = nullptr;
  g_gamma = strtod(gammaText, &end);
  if (!end || *end || !(g_gamma >= 0.1 && g_gamma <= 10.0)) {
    fprintf(stderr, "kora-board: gamma \"%s\" is not a number from 0.1 to 10\n", gammaText);
    return 2;
  }
  g_path = path;
  g_result = 0;
  KvglSetDisplayFormat(16, FALSE);
  int result = BoardAtMode("640x480x16", set_gamma);
  return result ? result : g_result;
}
