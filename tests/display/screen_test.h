// A fixture for primitives drawn on the booted board's screen and compared with the GDI engine
// stand-in's reference rasterizer: the mode with the screen as destination, deterministic noise in
// the compared area at the screen's top left, and views of it.
#pragma once

#include "display_fixture.h"
#include "pixel_compare.h"

const uint32_t kArea = 64;   // the compared area at the screen's top left: kWide x kArea
const uint32_t kWide = 320;

struct DepthFormat {
  uint32_t bpp, bmf, used;
};
const DepthFormat kDepths[] = {{8, BMF_8BPP, 0xFF}, {16, BMF_16BPP, 0x7FFF}, {32, BMF_32BPP, 0xFFFFFF}};

class ScreenTest : public DisplayTest {
protected:
  // The mode, with the destination surface the screen, as the drawing entries set it.
  void Boot(uint32_t bpp) {
    BootAt(GdiDevmode(640, 480, bpp, 60));
    SetDestSurface(Pdev(), 0, Pdev()->screenPitch);
  }

  // Deterministic noise in the compared area, with the format's unused bits clear.
  void Prefill(const DepthFormat &d) {
    DisplayPdev *pdev = Pdev();
    uint32_t state = 0x1234567u * d.bpp;
    for (uint32_t y = 0; y < kArea; y++) {
      for (uint32_t x = 0; x < kWide; x++) {
        state = state * 1103515245u + 12345u;
        uint32_t value = (state >> 7) & d.used;
        uint8_t *p = pdev->frameBuffer + y * pdev->screenPitch + x * pdev->bytesPerPixel;
        for (uint32_t i = 0; i < pdev->bytesPerPixel; i++) {
          p[i] = (uint8_t)(value >> (8 * i));
        }
      }
    }
  }

  PixelView Screen(const DepthFormat &d) {
    DisplayPdev *pdev = Pdev();
    return {pdev->frameBuffer, pdev->screenPitch, pdev->bytesPerPixel, kWide, kArea, d.used};
  }

  // A copy of the compared area, and the engine's surface over such a copy.
  std::vector<uint8_t> Copy() {
    return std::vector<uint8_t>(Pdev()->frameBuffer, Pdev()->frameBuffer + kArea * Pdev()->screenPitch);
  }
  SURFOBJ Over(std::vector<uint8_t> &bits, const DepthFormat &d) {
    SURFOBJ so = {};
    so.sizlBitmap = {(LONG)kWide, (LONG)kArea};
    so.pvScan0 = so.pvBits = bits.data();
    so.lDelta = (LONG)Pdev()->screenPitch;
    so.iBitmapFormat = d.bmf;
    return so;
  }
};
