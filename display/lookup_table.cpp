// The colour lookup table: loaded into the DAC, kept as the registry value "LUT" and in the PDEV.
#include <string.h>

#include "display.h"
#include "videoport/ntddvdeo.h"

BOOL ApplyLut(DisplayPdev *pdev, const uint8_t lut[768]) {
  uint8_t table[768];
  memcpy(table, lut, sizeof(table));   // lut may be pdev->lut itself
  ULONG bytes = (ULONG)(offsetof(VIDEO_CLUT, LookupTable) + 256 * sizeof(VIDEO_CLUTDATA));
  VIDEO_CLUT *clut = (VIDEO_CLUT *)EngAllocMem(FL_ZERO_MEMORY, bytes, DISPLAY_POOL_TAG);
  if (!clut) {
    return FALSE;
  }
  clut->NumEntries = 256;
  clut->FirstEntry = 0;
  for (uint32_t i = 0; i < 256; i++) {
    // At 8 bits a pixel each entry shows a logical colour, which the table maps component by
    // component; elsewhere the DAC entry is the component itself.
    uint32_t r = i, g = i, b = i;
    if (pdev->bitsPerPixel == 8) {
      r = pdev->savedColors[3 * i];
      g = pdev->savedColors[3 * i + 1];
      b = pdev->savedColors[3 * i + 2];
    }
    VIDEO_CLUTDATA *entry = &clut->LookupTable[i].RgbArray;
    entry->Red = table[r];
    entry->Green = table[256 + g];
    entry->Blue = table[512 + b];
    entry->Unused = 0;
  }
  bool loaded = DisplayIoctl(pdev->hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, clut, bytes, nullptr, 0, nullptr);
  EngFreeMem(clut);
  WriteMiniportValue(pdev, "LUT", table, sizeof(table));
  memcpy(pdev->lut, table, sizeof(table));
  return loaded ? TRUE : FALSE;
}
