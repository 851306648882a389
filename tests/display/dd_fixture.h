// DirectDraw on the booted board through the runtime stand-in: surfaces made the runtime's way,
// filled with deterministic noise, and the driver's callbacks called with their data blocks.
#pragma once

#include <vector>

#include "ddraw/ddraw_host.h"
#include "direct_draw.h"
#include "display_fixture.h"
#include "fifo.h"
#include "kvx/engine.h"

class DdTest : public DisplayTest {
protected:
  // The board at 640 x 480 at this depth with DirectDraw enabled; a board already up goes first.
  void Boot(DWORD bpp) {
    if (host_.enabled) {
      DdHostDisable(&host_);
      GdiBoardShutdown(&board_);
    }
    BootAt(GdiDevmode(640, 480, bpp, 60));
    ASSERT_TRUE(DdHostEnable(&host_, &board_.driver));
  }
  void TearDown() override {
    KvxHoldFlips(false);
    DdHostDisable(&host_);
    DisplayTest::TearDown();
  }

  // count surfaces of one request; the first is returned, the rest follow in *more.
  DdHostSurface *Make(DWORD caps, DWORD width, DWORD height, DWORD fourCC = 0, DWORD count = 1,
                      DdHostSurface **more = nullptr) {
    DDSURFACEDESC d = DdHostDescribe(caps, width, height, fourCC);
    DdHostSurface *made[4] = {};
    EXPECT_EQ(DdHostCreateSurfaces(&host_, &d, count, made), DD_OK);
    for (DWORD i = 1; i < count && more; i++) {
      more[i - 1] = made[i];
    }
    return made[0];
  }

  // Pixel (x, y) of a surface's memory, and the whole surface filled with values from a generator.
  uint8_t *At(DdHostSurface *s, uint32_t x, uint32_t y) {
    return DdHostSurfaceMemory(&host_, s) + (size_t)y * s->global.lPitch + (size_t)x * (DdHostSurfaceBits(s) / 8);
  }
  uint32_t Get(DdHostSurface *s, uint32_t x, uint32_t y) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < DdHostSurfaceBits(s) / 8; i++) {
      v |= (uint32_t)At(s, x, y)[i] << (8 * i);
    }
    return v;
  }
  void Put(DdHostSurface *s, uint32_t x, uint32_t y, uint32_t v) {
    for (uint32_t i = 0; i < DdHostSurfaceBits(s) / 8; i++) {
      At(s, x, y)[i] = (uint8_t)(v >> (8 * i));
    }
  }
  template <typename Gen> void Paint(DdHostSurface *s, Gen gen) {
    for (uint32_t y = 0; y < s->global.wHeight; y++) {
      for (uint32_t x = 0; x < s->global.wWidth; x++) {
        Put(s, x, y, gen(x, y));
      }
    }
  }
  // Noise in the bits the screen's format keeps, from a fixed random-number seed.
  void Noise(DdHostSurface *s, uint32_t state, uint32_t used) {
    Paint(s, [&](uint32_t, uint32_t) {
      state = state * 1103515245u + 12345u;
      return (state >> 7) & used;
    });
  }

  // The displayed picture's pixel (x, y), 0x00RRGGBB.
  static uint32_t ScreenPixel(uint32_t x, uint32_t y) {
    static std::vector<ULONG> pixels(1280 * 1024);
    ULONG w = 0, h = 0;
    EXPECT_TRUE(KvxScreen(pixels.data(), (ULONG)pixels.size(), &w, &h));
    return x < w && y < h ? pixels[(size_t)y * w + x] : 0xFFFFFFFF;
  }

  DdHost host_ = {};
};
