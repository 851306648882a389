// The PDEV's default palette (handed to GDI at PDEV creation, deleted with the PDEV), the palette
// buffer the chip loads its DAC from at 8 bits per pixel, and DrvSetPalette.
#include <string.h>

#include "ddi_table.h"
#include "fifo.h"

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

// The palette buffer entry of a colour: blue, green, red, 0, each through the lookup table and
// cut to the DAC's bits.
static uint32_t buffer_entry(const DisplayPdev *pdev, uint32_t red, uint32_t green, uint32_t blue) {
  uint32_t shift = pdev->paletteShift;
  return (uint32_t)(pdev->lut[512 + blue] >> shift) | (uint32_t)(pdev->lut[256 + green] >> shift) << 8 |
         (uint32_t)(pdev->lut[red] >> shift) << 16;
}

// The chip's palette object takes the whole buffer by DMA into the DAC. Variant C's graph makes no
// palette object (and the chip would refuse a bind of one it does not have), so there the buffer
// reaches the DAC the way the lookup table does, through the miniport, whose refusal is the load's.
BOOL LoadPalette(DisplayPdev *pdev) {
  if (!(pdev->attributeFlags & DISPLAY_VARIANT_B) && (pdev->attributeFlags & DISPLAY_VARIANT_C)) {
    return LoadDacFromPaletteBuffer(pdev);
  }
  FifoWait(pdev, 16);
  FifoBind(pdev, 0, PALETTE_OBJECT);
  FifoMethod1(pdev, 0, 0x310, 0);
  FifoMethod1(pdev, 0, 0x314, sizeof(pdev->paletteBuffer));
  FifoBind(pdev, 0, 0xA0000);
  return TRUE;
}

BOOL EnablePalette(DisplayPdev *pdev) {
  if (!DisplayRegistryRead(pdev, "LUT", pdev->lut, sizeof(pdev->lut))) {
    for (int i = 0; i < 256; i++) {
      pdev->lut[i] = pdev->lut[256 + i] = pdev->lut[512 + i] = (uint8_t)i;
    }
  }
  bool indexed = pdev->bitmapFormat == BMF_8BPP;
  if (!indexed) {
    ApplyLut(pdev, pdev->lut);
  }
  for (int i = 0; i < 256; i++) {
    uint32_t e = pdev->paletteEntries ? pdev->paletteEntries[i] : 0;
    pdev->paletteBuffer[i] = buffer_entry(pdev, e & 0xFF, e >> 8 & 0xFF, e >> 16 & 0xFF);
  }
  if (indexed) {
    LoadPalette(pdev);
  }
  return TRUE;
}

extern "C" BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ *ppalo, FLONG, ULONG iStart, ULONG cColors) {
  DisplayPdev *pdev = (DisplayPdev *)dhpdev;
  // The engine never asks beyond the 256 entries; a request that would is not believed.
  if (iStart > 256 || cColors > 256 - iStart) {
    return FALSE;
  }
  ULONG colors[256];
  if (PALOBJ_cGetColors(ppalo, iStart, cColors, colors) < cColors) {
    return FALSE;
  }
  for (ULONG i = 0; i < cColors; i++) {
    uint32_t red = colors[i] & 0xFF, green = colors[i] >> 8 & 0xFF, blue = colors[i] >> 16 & 0xFF;
    uint8_t *saved = &pdev->savedColors[3 * (iStart + i)];
    saved[0] = (uint8_t)red;
    saved[1] = (uint8_t)green;
    saved[2] = (uint8_t)blue;
    pdev->paletteBuffer[iStart + i] = buffer_entry(pdev, red, green, blue);
  }
  // The buffer holds the new colours either way; a DAC that did not take them fails the call.
  return LoadPalette(pdev);
}
