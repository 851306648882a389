// The chip as the library reaches it: VGA ports, the 32-bit register window behind CRTC 0x38 and
// port 0x3D0, the status register CRTC 0x29, and the interval timer's channel 2 for delays.
// Everything goes through the HAL's port accessors in the calling thread.
#include "timing.h"

#define PORT(p) ((PUCHAR)(ULONG_PTR)(p))

uint8_t TimPortRead(uint16_t port) { return READ_PORT_UCHAR(PORT(port)); }
void TimPortWrite(uint16_t port, uint8_t value) { WRITE_PORT_UCHAR(PORT(port), value); }

uint8_t TimCrtcRead(uint8_t index) {
  TimPortWrite(0x3D4, index);
  return TimPortRead(0x3D5);
}

void TimCrtcWrite(uint8_t index, uint8_t value) {
  TimPortWrite(0x3D4, index);
  TimPortWrite(0x3D5, value);
}

void TimUnlockCrtc(void) {
  TimCrtcWrite(0x11, TimCrtcRead(0x11) & 0x7F);
  TimPortWrite(0x3C4, 0x06);
  TimPortWrite(0x3C5, 0x57);
}

// CRTC 0x38 selects what port 0x3D0 moves: first the register address, then the data.
static uint8_t window_address(uint32_t address) {
  uint8_t saved = TimCrtcRead(0x38);
  TimCrtcWrite(0x38, (uint8_t)((saved & ~0x04) | 0x03));
  WRITE_PORT_ULONG((PULONG)(ULONG_PTR)0x3D0, address);
  TimCrtcWrite(0x38, (uint8_t)((saved & ~0x02) | 0x05));
  return saved;
}

uint32_t TimReadReg32(uint32_t address) {
  uint8_t saved = window_address(address);
  uint32_t value = READ_PORT_ULONG((PULONG)(ULONG_PTR)0x3D0);
  TimCrtcWrite(0x38, saved);
  return value;
}

void TimWriteReg32(uint32_t address, uint32_t value) {
  uint8_t saved = window_address(address);
  WRITE_PORT_ULONG((PULONG)(ULONG_PTR)0x3D0, value);
  TimCrtcWrite(0x38, saved);
}

void TimUpdateCr29(uint8_t keep, uint8_t bits) {
  TimUnlockCrtc();
  TimCrtcWrite(0x29, (uint8_t)((TimCrtcRead(0x29) & keep) | bits));
}

// Counts half periods of channel 2 in square-wave mode: about 1.14 ms per unit.
void TimDelay(uint32_t units) {
  TimPortWrite(0x61, (uint8_t)((TimPortRead(0x61) & ~0x02) | 0x01));
  TimPortWrite(0x43, 0xB6);
  TimPortWrite(0x42, 0x50);
  TimPortWrite(0x42, 0x05);
  auto latch = []() -> uint32_t {
    TimPortWrite(0x43, 0x80);
    uint32_t low = TimPortRead(0x42);
    return low | (uint32_t)TimPortRead(0x42) << 8;
  };
  uint32_t previous = latch();
  for (uint32_t halves = 0; halves < 2 * units;) {
    uint32_t count = latch();
    if (count >= previous) {
      halves++;
    }
    previous = count;
  }
}
