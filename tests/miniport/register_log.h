// The chip's registers as the simulator's write log leaves them: the log replayed from a point
// onward into CRTC, sequencer and 32-bit register images, whichever path the driver wrote them by
// (memory-mapped aliases or I/O ports, byte or index/data pairs).
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

#include "kvx/kvx.h"

struct RegisterImage {
  int crtc[256], sequencer[256];   // -1: not written
  int misc = -1;
  std::map<ULONG, ULONG> words;    // register-range offset -> last 32-bit value written
  std::vector<ULONG> order;        // register-range offsets of the 32-bit writes, in order
  std::vector<std::pair<int, int>> crtcWrites;   // (index, value) in order
  int crtcIndex = 0, sequencerIndex = 0;

  RegisterImage() {
    for (int i = 0; i < 256; i++) {
      crtc[i] = sequencer[i] = -1;
    }
  }

  void Byte(ULONG port, ULONG value) {
    switch (port) {
    case 0x3D4: crtcIndex = value & 0xFF; break;
    case 0x3D5:
      crtc[crtcIndex] = value & 0xFF;
      crtcWrites.push_back({crtcIndex, (int)(value & 0xFF)});
      break;
    case 0x3C4: sequencerIndex = value & 0xFF; break;
    case 0x3C5: sequencer[sequencerIndex] = value & 0xFF; break;
    case 0x3C2: misc = value & 0xFF; break;
    default: break;
    }
  }

  void Wide(ULONG port, unsigned size, ULONG value) {
    for (unsigned i = 0; i < size; i++) {
      Byte(port + i, (value >> (8 * i)) & 0xFF);
    }
  }

  // Replays log entries [from, to).
  static RegisterImage FromLog(size_t from, size_t to = SIZE_MAX) {
    RegisterImage image;
    ULONG base = KvxCurrentConfig()->registerBase;
    static const ULONG kAliases[] = {0x0C0000, 0x601000, 0x681000};
    for (size_t i = from; i < KvxLogCount() && i < to; i++) {
      KvxLogEntry e;
      if (!KvxLogAt(i, &e)) {
        continue;   // no longer kept
      }
      if (e.kind == KvxLogPort) {
        image.Wide((ULONG)e.address, e.size, e.value);
        continue;
      }
      if (e.kind != KvxLogRegister || e.address < base || e.address >= (uint64_t)base + 0x1000000) {
        continue;
      }
      ULONG offset = (ULONG)(e.address - base);
      bool port = false;
      for (ULONG alias : kAliases) {
        if (offset >= alias + 0x3B0 && offset < alias + 0x3E0) {
          image.Wide(offset - alias, e.size, e.value);
          port = true;
        }
      }
      if (!port && e.size == 4) {
        image.words[offset] = e.value;
        image.order.push_back(offset);
      }
    }
    return image;
  }
};
