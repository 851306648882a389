// A timing library whose mode list says what the test wants: its count may be any number, and
// its one entry is 640 x 480 x 8 at 60 Hz.
#include <string.h>

#include "videoport/ntddvdeo.h"

static LONG g_count = 1;

extern "C" __attribute__((visibility("default"))) void FakeTimingSetCount(LONG count) { g_count = count; }

extern "C" __attribute__((visibility("default"))) LONG WINAPI VEMTAB2(void *, ULONG command, ULONG_PTR argument,
                                                                      void *data) {
  switch (command) {
  case 0: return 16;
  case 1: return 0x20000;
  case 10:
    if (data && argument >= sizeof(VIDEO_MODE_INFORMATION)) {
      VIDEO_MODE_INFORMATION m;
      memset(&m, 0, sizeof(m));
      m.Length = sizeof(m);
      m.VisScreenWidth = 640;
      m.VisScreenHeight = 480;
      m.NumberOfPlanes = 1;
      m.BitsPerPlane = 8;
      m.Frequency = 60;
      m.AttributeFlags = VIDEO_MODE_GRAPHICS;
      memcpy(data, &m, sizeof(m));
    }
    return g_count;
  default: return 0;
  }
}
