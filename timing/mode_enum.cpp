// Command 10: the modes as the display driver lists them, one VIDEO_MODE_INFORMATION record per
// allowed entry and depth.
#include <string.h>

#include "timing.h"

// Walks the timing table once per depth and writes a record for each allowed mode while the buffer
// has room. Counting goes on past the last record that fits, so a call with a null buffer tells
// how many are needed, and a result above the buffer's capacity means the list was cut short. The
// context supplies the memory size and takes part in deciding what is allowed.
int32_t TimEnumModes(TimingContext *context, uint32_t size, void *buffer) {
  uint32_t fit = buffer ? size / sizeof(VIDEO_MODE_INFORMATION) : 0;
  uint32_t count = 0;
  int start = 0;
  // Skips only the leading run of such entries; later ones are left to TimModeAllowed.
  while (start < kTimingTableCount &&
         (kTimingTable[start].height < 480 || (kTimingTable[start].group & GROUP_MONITOR_BESIDE_TV))) {
    start++;
  }
  for (const DepthInfo &d : kDepths) {
    uint32_t bytes = (d.depth + 7) / 8;
    for (int i = start; i < kTimingTableCount; i++) {
      if (!TimModeAllowed(context, i, d.depth)) {
        continue;
      }
      if (count < fit) {
        const TimingTableEntry &e = kTimingTable[i];
        uint32_t pitch = TimFindPitch(e.width, bytes, false);
        VIDEO_MODE_INFORMATION m;
        memset(&m, 0, sizeof(m));
        m.Length = sizeof(m);
        m.ModeIndex = count;
        m.VisScreenWidth = e.width;
        m.VisScreenHeight = e.height;
        m.ScreenStride = bytes * pitch;
        m.NumberOfPlanes = 1;
        m.BitsPerPlane = d.depth;
        m.Frequency = e.refresh;
        m.XMillimeter = 320;
        m.YMillimeter = 240;
        m.NumberRedBits = m.NumberGreenBits = m.NumberBlueBits = 8;
        m.RedMask = d.red;
        m.GreenMask = d.green;
        m.BlueMask = d.blue;
        m.AttributeFlags = VIDEO_MODE_COLOR | VIDEO_MODE_GRAPHICS;
        if (d.depth == 8) {
          m.AttributeFlags |= VIDEO_MODE_PALETTE_DRIVEN | VIDEO_MODE_MANAGED_PALETTE;
        }
        m.VideoMemoryBitmapWidth = pitch;
        // Lines of this stride that fit in video memory: with 4 MB and 2048 bytes a line, 2048.
        m.VideoMemoryBitmapHeight = context->info[1] / m.ScreenStride;
        memcpy((uint8_t *)buffer + (size_t)count * sizeof(m), &m, sizeof(m));
      }
      count++;
    }
  }
  return (int32_t)count;
}
