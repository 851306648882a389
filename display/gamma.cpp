// The gamma ramp the OpenGL client driver sets and reads (escapes 0x698E and 0x698F). It lives in
// the palette buffer, blue, green and red bytes standing for the first, second and third ramp. At
// 8 bits per pixel the next DrvSetPalette rewrites the buffer; above, the DAC holds the lookup
// table, so the ramp is folded in behind it there (first ramp red, second green, third blue).
#include <string.h>

#include "display.h"

ULONG SetGammaRamp(DisplayPdev *pdev, const GammaRamp *ramp) {
  if (!pdev) {
    return 1;
  }
  for (int i = 0; i < 256; i++) {
    pdev->paletteBuffer[i] = (uint32_t)(ramp->red[i] >> 8) | (uint32_t)(ramp->green[i] >> 8) << 8 |
                             (uint32_t)(ramp->blue[i] >> 8) << 16;
  }
  if (pdev->bitsPerPixel > 8 && pdev->surfaceEnabled) {
    LoadDacThroughRamp(pdev, ramp);
  }
  return 1;
}

ULONG GetGammaRamp(DisplayPdev *pdev, GammaRamp *ramp) {
  if (!pdev) {
    return 1;
  }
  for (int i = 0; i < 256; i++) {
    uint32_t entry = pdev->paletteBuffer[i];
    ramp->red[i] = (uint16_t)((entry & 0xFF) << 8);
    ramp->green[i] = (uint16_t)(entry & 0xFF00);
    ramp->blue[i] = (uint16_t)((entry >> 8) & 0xFF00);
  }
  return 1;
}

ULONG ResetGammaRamp(DisplayPdev *pdev) {
  GammaRamp identity;
  for (int i = 0; i < 256; i++) {
    identity.red[i] = identity.green[i] = identity.blue[i] = (uint16_t)(i << 8);
  }
  return SetGammaRamp(pdev, &identity);
}

ULONG EscapeSetGammaRamp(DisplayPdev *pdev, ULONG inputSize, const void *input) {
  if (!pdev || !input || inputSize != sizeof(GammaRamp)) {
    return 0;
  }
  GammaRamp ramp;
  memcpy(&ramp, input, sizeof(ramp));
  SetGammaRamp(pdev, &ramp);
  return 1;
}

ULONG EscapeGetGammaRamp(DisplayPdev *pdev, ULONG outputSize, void *output) {
  if (!pdev || !output || outputSize != sizeof(GammaRamp)) {
    return 0;
  }
  GammaRamp ramp;
  GetGammaRamp(pdev, &ramp);
  memcpy(output, &ramp, sizeof(ramp));
  return 1;
}
