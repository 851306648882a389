// A small graphics mode for scan-out tests, written into the CRTC as the mode set does.
#pragma once

#include "kvx/kvx.h"

inline void Crtc(BYTE index, BYTE value) {
  KvxPortWrite(0x3D4, 1, index);
  KvxPortWrite(0x3D5, 1, value);
}

// A 64x64 mode at the given depth code, pitch in 8-byte units and start in 4-byte units.
inline void SetMode(BYTE depthCode, ULONG pitchUnits, ULONG startUnits) {
  KvxPortWrite(0x3C2, 1, 0x01);       // colour: CRTC at 0x3D4
  KvxPortWrite(0x3C4, 2, 0x5706);     // unlock the extended registers
  Crtc(0x11, 0x00);
  Crtc(0x01, 64 / 8 - 1);
  Crtc(0x12, 63);
  Crtc(0x07, 0x00);
  Crtc(0x13, (BYTE)pitchUnits);
  Crtc(0x19, (BYTE)((pitchUnits >> 8) << 5 | (startUnits >> 16)));
  Crtc(0x0C, (BYTE)(startUnits >> 8));
  Crtc(0x0D, (BYTE)startUnits);
  Crtc(0x28, depthCode);
}
