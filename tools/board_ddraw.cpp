// kora-board ddraw [WIDTHxHEIGHTxBPP]: the display driver's DirectDraw HAL as the runtime sees it:
// the HAL information and FOURCC codes, then a sample set of surfaces created and destroyed,
// showing where each was placed.
#include <stdio.h>

#include "board_set.h"
#include "ddraw/ddraw_host.h"

static void print_code(DWORD code) {
  printf(" \"%c%c%c%c\"", (char)(code & 0xFF), (char)(code >> 8 & 0xFF), (char)(code >> 16 & 0xFF),
         (char)(code >> 24));
}

static void sample(DdHost *host, const char *name, DWORD caps, DWORD width, DWORD height, DWORD fourCC, DWORD count) {
  DDSURFACEDESC d = {};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS | (width ? DDSD_WIDTH | DDSD_HEIGHT : 0);
  d.dwWidth = width;
  d.dwHeight = height;
  d.ddsCaps.dwCaps = caps;
  if (fourCC) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = fourCC;
  }
  DdHostSurface *made[2] = {};
  HRESULT r = DdHostCreateSurfaces(host, &d, count, made);
  if (r != DD_OK) {
    printf("  %-22s refused: %#lx\n", name, (unsigned long)(DWORD)r);
    return;
  }
  for (DWORD i = 0; i < count; i++) {
    const DD_SURFACE_GLOBAL &g = made[i]->global;
    if (made[i]->userMemory) {
      printf("  %-22s %lux%lu in system memory, %lu bytes, pitch %ld\n", name, (unsigned long)g.wWidth,
             (unsigned long)g.wHeight, (unsigned long)g.dwUserMemSize, (long)g.lPitch);
    } else {
      printf("  %-22s %lux%lu at video memory offset %#lx, pitch %ld, caps %#lx\n", name, (unsigned long)g.wWidth,
             (unsigned long)g.wHeight, (unsigned long)g.fpVidMem, (long)g.lPitch,
             (unsigned long)made[i]->local.ddsCaps.dwCaps);
    }
  }
  for (DWORD i = 0; i < count; i++) {
    DdHostDestroySurface(host, made[i]);
  }
}

static int g_result = 0;

static void report(GdiBoard *board) {
  DdHost host;
  if (!DdHostEnable(&host, &board->driver)) {
    printf("DirectDraw: not offered\n");
    g_result = 1;
    return;
  }
  const DD_HALINFO &hal = host.halInfo;
  const VIDEOMEMORYINFO &vmi = hal.vmiData;
  printf("DirectDraw HAL information:\n");
  printf("  display %lux%lu, pitch %ld, %lu bpp, format flags %#lx, masks %#lx %#lx %#lx\n",
         (unsigned long)vmi.dwDisplayWidth, (unsigned long)vmi.dwDisplayHeight, (long)vmi.lDisplayPitch,
         (unsigned long)vmi.ddpfDisplay.dwRGBBitCount, (unsigned long)vmi.ddpfDisplay.dwFlags,
         (unsigned long)vmi.ddpfDisplay.dwRBitMask, (unsigned long)vmi.ddpfDisplay.dwGBitMask,
         (unsigned long)vmi.ddpfDisplay.dwBBitMask);
  printf("  caps %#lx, colour-key caps %#lx, effect caps %#lx, surface caps %#lx\n",
         (unsigned long)hal.ddCaps.dwCaps, (unsigned long)hal.ddCaps.dwCKeyCaps, (unsigned long)hal.ddCaps.dwFXCaps,
         (unsigned long)hal.ddCaps.ddsCaps.dwCaps);
  printf("  video memory for DirectDraw: %lu bytes; heaps %lu; overlays %lu, stretch %lu to %lu\n",
         (unsigned long)hal.ddCaps.dwVidMemTotal, (unsigned long)host.heapCount,
         (unsigned long)hal.ddCaps.dwMaxVisibleOverlays, (unsigned long)hal.ddCaps.dwMinOverlayStretch,
         (unsigned long)hal.ddCaps.dwMaxOverlayStretch);
  printf("  callbacks %#lx, surface callbacks %#lx\n", (unsigned long)host.callbacks.dwFlags,
         (unsigned long)host.surfaceCallbacks.dwFlags);
  printf("FOURCC codes (%lu):", (unsigned long)host.fourCCCount);
  for (DWORD i = 0; i < host.fourCCCount; i++) {
    print_code(host.fourCC[i]);
  }
  printf("\nsurfaces:\n");
  sample(&host, "primary", DDSCAPS_PRIMARYSURFACE, 0, 0, 0, 1);
  sample(&host, "back buffer", DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY, vmi.dwDisplayWidth,
         vmi.dwDisplayHeight, 0, 1);
  sample(&host, "YUY2 overlay", DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 320, 240, FOURCC_YUY2, 1);
  sample(&host, "YV12 overlay pair", DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP, 352, 240, FOURCC_YV12, 2);
  sample(&host, "offscreen", DDSCAPS_OFFSCREENPLAIN, 128, 64, 0, 1);
  DdHostDisable(&host);
}

int BoardDirectDraw(const char *mode) {
  int result = BoardAtMode(mode, report);
  return result ? result : g_result;
}
