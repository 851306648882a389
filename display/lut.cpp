// The colour lookup table: loaded into the DAC through the miniport's colour registers and kept
// in the registry as "LUT".
#include <string.h>

#include "display.h"

#define LUT_ENTRIES 256

// A whole-DAC colour-register load.
typedef struct DacLoad {
  USHORT NumEntries;
  USHORT FirstEntry;
  VIDEO_CLUTDATA entries[LUT_ENTRIES];
} DacLoad;

static bool send_dac(DisplayPdev *pdev, DacLoad *load) {
  load->NumEntries = LUT_ENTRIES;
  load->FirstEntry = 0;
  return DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, load, sizeof(*load), nullptr, 0, nullptr);
}

static bool load_dac(DisplayPdev *pdev, const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256],
                     const uint8_t *indices) {
  DacLoad load;
  for (int i = 0; i < LUT_ENTRIES; i++) {
    // At 8 bits per pixel entry i shows logical colour i; above, each component passes alone.
    int r = indices ? indices[3 * i] : i, g = indices ? indices[3 * i + 1] : i, b = indices ? indices[3 * i + 2] : i;
    load.entries[i] = {red[r], green[g], blue[b], 0};
  }
  return send_dac(pdev, &load);
}

// The entries as the palette object would take them: blue, green, red, already through the lookup
// table and cut to the DAC's bits.
BOOL LoadDacFromPaletteBuffer(DisplayPdev *pdev) {
  DacLoad load;
  for (int i = 0; i < LUT_ENTRIES; i++) {
    uint32_t e = pdev->paletteBuffer[i];
    load.entries[i] = {(UCHAR)(e >> 16), (UCHAR)(e >> 8), (UCHAR)e, 0};
  }
  return send_dac(pdev, &load);
}

BOOL ApplyLut(DisplayPdev *pdev, const uint8_t lut[768]) {
  const uint8_t *indices = pdev->bitsPerPixel == 8 ? pdev->savedColors : nullptr;
  bool ok = load_dac(pdev, lut, lut + 256, lut + 512, indices);
  if (lut != pdev->lut) {
    memmove(pdev->lut, lut, sizeof(pdev->lut));
  }
  DisplayRegistryWrite(pdev, "LUT", pdev->lut, sizeof(pdev->lut));
  return ok;
}

BOOL LoadDacThroughRamp(DisplayPdev *pdev, const GammaRamp *ramp) {
  uint8_t red[256], green[256], blue[256];
  for (int i = 0; i < LUT_ENTRIES; i++) {
    red[i] = (uint8_t)(ramp->red[pdev->lut[i]] >> 8);
    green[i] = (uint8_t)(ramp->green[pdev->lut[256 + i]] >> 8);
    blue[i] = (uint8_t)(ramp->blue[pdev->lut[512 + i]] >> 8);
  }
  return load_dac(pdev, red, green, blue, nullptr);
}
