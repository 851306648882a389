// Monitor sense: raise the green of the whole palette step by step until the DAC's comparator
// drops; the level at which it drops tells a monitor from an open output. The palette is put
// back afterwards.
#include "timing.h"

#define DAC_SENSE_ENABLE (1u << 17)

bool TimMonitorSense(const TimingContext *context) {
  TimUnlockCrtc();
  TimWriteReg32(CHIP_DAC_CONTROL, TimReadReg32(CHIP_DAC_CONTROL) & ~DAC_SENSE_ENABLE);
  uint8_t palette[768];
  TimPortWrite(0x3C6, 0xFF);
  TimPortWrite(0x3C7, 0);
  for (uint8_t &byte : palette) {
    byte = TimPortRead(0x3C9);
  }
  uint32_t level = 16;
  for (;;) {
    TimPortWrite(0x3C8, 0);
    for (int i = 0; i < 256; i++) {
      TimPortWrite(0x3C9, 0);
      TimPortWrite(0x3C9, (uint8_t)level);
      TimPortWrite(0x3C9, 0);
    }
    level++;
    while (TimPortRead(0x3DA) & 0x01) {
    }
    if (level >= 32 || !(TimPortRead(0x3C2) & 0x10)) {
      break;
    }
  }
  TimPortWrite(0x3C8, 0);
  for (uint8_t byte : palette) {
    TimPortWrite(0x3C9, byte);
  }
  return level >= ((context->flags & TIMING_FLAG_TV_ENCODER) ? 24u : 18u);
}
