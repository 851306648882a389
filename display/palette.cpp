// The PDEV's default palette: handed to GDI at PDEV creation, deleted with the PDEV.
#include <string.h>

#include "ddi_table.h"

static const uint8_t kStaticColors[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// Entry bytes in memory: red, green, blue, flags.
static uint32_t entry(uint32_t red, uint32_t green, uint32_t blue) { return red | green << 8 | blue << 16; }

BOOL CreatePdevPalette(DisplayPdev *pdev, DEVINFO *devInfo) {
  uint32_t *entries = (uint32_t *)EngAllocMem(FL_ZERO_MEMORY, 256 * sizeof(uint32_t), DISPLAY_POOL_TAG);
  if (!entries) {
    return FALSE;
  }
  for (uint32_t n = 0; n < 256; n++) {
    entries[n] = entry((n & 7) * 32, ((n >> 3) & 7) * 32, (n >> 6) * 64);
  }
  for (uint32_t i = 0; i < 20; i++) {
    uint32_t n = i < 10 ? i : 236 + i;
    entries[n] = entry(kStaticColors[i][0], kStaticColors[i][1], kStaticColors[i][2]);
  }
  pdev->paletteEntries = entries;
  if (pdev->bitmapFormat == BMF_8BPP) {
    pdev->hPalette = EngCreatePalette(PAL_INDEXED, 256, (ULONG *)entries, 0, 0, 0);
  } else {
    pdev->hPalette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, pdev->redMask, pdev->greenMask, pdev->blueMask);
  }
  devInfo->hpalDefault = pdev->hPalette;
  return pdev->hPalette != nullptr;
}

void DeletePdevPalette(DisplayPdev *pdev) {
  if (pdev->hPalette) {
    EngDeletePalette(pdev->hPalette);
    pdev->hPalette = nullptr;
  }
  if (pdev->paletteEntries) {
    EngFreeMem(pdev->paletteEntries);
    pdev->paletteEntries = nullptr;
  }
}

// Until the lookup table is read from the registry, the identity table stands.
BOOL EnablePalette(DisplayPdev *pdev) {
  for (int i = 0; i < 256; i++) {
    pdev->lut[i] = pdev->lut[256 + i] = pdev->lut[512 + i] = (uint8_t)i;
  }
  return TRUE;
}

extern "C" BOOL APIENTRY DrvSetPalette(DHPDEV, PALOBJ *, FLONG, ULONG, ULONG) { return FALSE; }

// The identity gamma ramp in the palette buffer: entry i holds i in its first three bytes.
BOOL ResetGammaRamp(DisplayPdev *pdev) {
  if (!pdev) {
    return TRUE;
  }
  for (uint32_t i = 0; i < 256; i++) {
    pdev->paletteBuffer[i] = i | i << 8 | i << 16;
  }
  return TRUE;
}
