// DirectDraw's video paths on the booted board: beside the surfaces the runtime makes, surfaces
// described by hand where a test needs a place the heap would not give, the methods the chip was
// sent and the pictures it drew and shows.
#pragma once

#include <random>
#include <vector>

#include "../video_reference.h"
#include "dd_fixture.h"

// A surface record pair a test fills in itself.
struct HandSurface {
  DD_SURFACE_LOCAL local = {};
  DD_SURFACE_GLOBAL global = {};
};

// The methods (offset, value) written to one object since the trace was cleared, binds left out.
inline std::vector<std::pair<ULONG, ULONG>> MethodsTo(ULONG object) {
  std::vector<std::pair<ULONG, ULONG>> out;
  KvxTraceEntry e;
  for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
    if (e.object == object && e.method != 0) {
      out.push_back({e.method, e.value});
    }
  }
  return out;
}

// The value last written to one method of an object, or ~0 when none was.
inline ULONG LastWrite(ULONG object, ULONG method) {
  ULONG value = ~0u;
  for (auto &w : MethodsTo(object)) {
    if (w.first == method) value = w.second;
  }
  return value;
}

class DdVideoTest : public DdTest {
protected:
  // A surface at `at`: a video-memory offset, or with DDSCAPS_SYSTEMMEMORY a host address.
  static void Describe(HandSurface *s, FLATPTR at, DWORD width, DWORD height, LONG pitch, DWORD caps,
                       DWORD fourCC = 0) {
    s->local.lpGbl = &s->global;
    s->local.ddsCaps.dwCaps = caps;
    s->global.fpVidMem = at;
    s->global.wWidth = width;
    s->global.wHeight = height;
    s->global.lPitch = pitch;
    if (fourCC) {
      s->global.ddpfSurface.dwFlags = DDPF_FOURCC;
      s->global.ddpfSurface.dwFourCC = fourCC;
    }
  }
  // The screen as a destination surface.
  void DescribeScreen(HandSurface *s) {
    Describe(s, 0, 640, 480, (LONG)Pdev()->screenPitch, DDSCAPS_PRIMARYSURFACE | DDSCAPS_VIDEOMEMORY);
  }

  // The stored pixel at (x, y) of the primary.
  ULONG Stored(ULONG x, ULONG y) {
    DisplayPdev *pdev = Pdev();
    ULONG v = 0;
    memcpy(&v, pdev->frameBuffer + y * pdev->screenPitch + x * pdev->bytesPerPixel, pdev->bytesPerPixel);
    return v;
  }
  void Store(ULONG x, ULONG y, ULONG v) {
    DisplayPdev *pdev = Pdev();
    memcpy(pdev->frameBuffer + y * pdev->screenPitch + x * pdev->bytesPerPixel, &v, pdev->bytesPerPixel);
  }
  // The scanned-out picture, 0x00RRGGBB.
  std::vector<ULONG> Shown() {
    std::vector<ULONG> pixels(640 * 480);
    ULONG width = 0, height = 0;
    EXPECT_TRUE(KvxScreen(pixels.data(), (ULONG)pixels.size(), &width, &height));
    EXPECT_EQ(width, 640u);
    return pixels;
  }
};
