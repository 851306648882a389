// kora-board ddraw [WIDTHxHEIGHTxBPP]: the display driver's DirectDraw HAL as the runtime sees it:
// the HAL information and FOURCC codes, then a sample set of surfaces created and destroyed,
// showing where each was placed. With --flip OUT.png: a two-buffer flipping chain drawn with
// blits, the screen written after each flip.
#include <stdio.h>
#include <string.h>

#include <string>

#include "board_set.h"
#include "board_pointer.h"
#include "ddraw/ddraw_host.h"

// A FOURCC keeps its first character in the lowest byte, so printing from the low byte upwards
// gives the readable order: 0x32595559 comes out as "YUY2".
static void print_code(DWORD code) {
  printf(" \"%c%c%c%c\"", (char)(code & 0xFF), (char)(code >> 8 & 0xFF), (char)(code >> 16 & 0xFF),
         (char)(code >> 24));
}

// Creates `count` surfaces in one call, prints where each landed and destroys them again. A
// refusal is printed and nothing more: it leaves g_result alone, so a refused sample does not make
// the command fail.
static void sample(DdHost *host, const char *name, DWORD caps, DWORD width, DWORD height, DWORD fourCC, DWORD count) {
  DDSURFACEDESC d = DdHostDescribe(caps, width, height, fourCC);
  // Room for two surfaces, so `count` must not exceed 2; the largest sample, the YV12 pair, uses
  // both.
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
  // Destroyed only after all have been printed, so the surfaces of a pair exist together and show
  // separate placements.
  for (DWORD i = 0; i < count; i++) {
    DdHostDestroySurface(host, made[i]);
  }
}

// The callbacks given to BoardAtMode return nothing, so they leave their outcome here for
// BoardDirectDraw to return. It starts at 0 and report writes it only on failure.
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
  // The primary is described with no size or FOURCC, since it takes both size and format from the
  // display mode.
  sample(&host, "primary", DDSCAPS_PRIMARYSURFACE, 0, 0, 0, 1);
  sample(&host, "back buffer", DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY, vmi.dwDisplayWidth,
         vmi.dwDisplayHeight, 0, 1);
  sample(&host, "YUY2 overlay", DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, 320, 240, FOURCC_YUY2, 1);
  sample(&host, "YV12 overlay pair", DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY | DDSCAPS_FLIP, 352, 240, FOURCC_YV12, 2);
  sample(&host, "offscreen", DDSCAPS_OFFSCREENPLAIN, 128, 64, 0, 1);
  DdHostDisable(&host);
}

static const char *g_flipPath;
static const int kFlips = 4;

// OUT.png as OUT-n.png for flip n.
static std::string frame_path(int n) {
  std::string path = g_flipPath;
  // The last dot splits the name, so "a.b.png" becomes "a.b-2.png" for flip 2; a name without a
  // dot gets the suffix at its end.
  size_t dot = path.rfind('.');
  std::string suffix = "-" + std::to_string(n);
  return dot == std::string::npos ? path + suffix : path.substr(0, dot) + suffix + path.substr(dot);
}

// A colour of the display's format from 8-bit components; at 8 bpp an index of the palette.
static DWORD colour(const DDPIXELFORMAT &pf, DWORD r, DWORD g, DWORD b, DWORD index) {
  if (pf.dwRGBBitCount == 8) {
    return index;
  }
  // Fits an 8-bit component into a mask by dropping its low bits and shifting the rest into place.
  // Green 255 with mask 0x07E0 finds shift 5 and 6 bits: 255 >> 2 is 63, and 63 << 5 is 0x07E0.
  // The mask must be one run of at most 8 bits.
  auto place = [](DWORD value, DWORD mask) {
    DWORD shift = 0, bits = 0;
    // The test of `mask` itself ends the loop for an empty mask, which would otherwise never show
    // a set bit; such a component then contributes 0.
    while (mask && !(mask >> shift & 1)) {
      shift++;
    }
    while (mask >> (shift + bits) & 1) {
      bits++;
    }
    return (value >> (8 - bits)) << shift;
  };
  return place(r, pf.dwRBitMask) | place(g, pf.dwGBitMask) | place(b, pf.dwBBitMask);
}

// Adds DDBLT_WAIT to each blit, and passes no source rectangle when there is no source, as for
// colour fills. The result is a plain bool so that callers can chain steps and stop at the first
// refusal.
static bool blt(DdHost *host, DdHostSurface *dest, RECTL r, DdHostSurface *src, RECTL s, DWORD flags, DDBLTFX *fx) {
  HRESULT result = DdHostBlt(host, dest, &r, src, src ? &s : nullptr, flags | DDBLT_WAIT, fx);
  if (result != DD_OK) {
    printf("  blit refused: %#lx\n", (unsigned long)(DWORD)result);
  }
  return result == DD_OK;
}

// Each frame: the back buffer cleared in its own colour, a bar filled across it, and a keyed
// sprite from system memory moved along; then a flip that waits for the blank.
static void flip_chain(GdiBoard *board) {
  DdHost host;
  // The palette is loaded first, without a pointer; if that fails, DirectDraw is never enabled, so
  // this path has nothing to disable.
  if (!BoardLoadPaletteAndPointer(board, false, 0, 0) || !DdHostEnable(&host, &board->driver)) {
    printf("DirectDraw: not offered\n");
    g_result = 1;
    return;
  }
  const DDPIXELFORMAT pf = DdHostDisplayFormat(&host);
  LONG w = (LONG)host.halInfo.vmiData.dwDisplayWidth, h = (LONG)host.halInfo.vmiData.dwDisplayHeight;
  DDSURFACEDESC d = {};
  d.dwSize = sizeof(d);
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  DdHostSurface *front = nullptr, *back = nullptr;
  HRESULT made = DdHostCreateSurfaces(&host, &d, 1, &front);
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = (DWORD)w;
  d.dwHeight = (DWORD)h;
  d.ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_VIDEOMEMORY;
  // The back buffer is tried only once the primary exists; otherwise `made` keeps the first error
  // for the message below.
  made = made == DD_OK ? DdHostCreateSurfaces(&host, &d, 1, &back) : made;
  DdHostSurface *sprite = DdHostCreateSystemSurface(&host, 32, 32);
  if (made != DD_OK || !sprite) {
    printf("flipping chain refused: %#lx\n", (unsigned long)(DWORD)made);
    g_result = 1;
    DdHostDisable(&host);
    return;
  }
  // The sprite: a yellow disc on the key colour.
  DDBLTFX fx = {};
  DWORD key = colour(pf, 0, 0, 0, 0), yellow = colour(pf, 255, 255, 0, 251);
  fx.dwFillColor = key;
  bool ok = blt(&host, sprite, {0, 0, 32, 32}, nullptr, {}, DDBLT_COLORFILL, &fx);
  fx.dwFillColor = yellow;
  // Draws the disc as one fill per row. `half` stops at the first distance outside radius 15: row
  // 2 gives 6 and fills x 10 to 21, row 16 gives 15 and fills x 1 to 30. Rows 0, 1 and 31 give 0
  // and are skipped, as their rectangle would be empty.
  for (LONG y = 0; y < 32 && ok; y++) {
    LONG half = 0;
    while (half < 16 && (half * half + (y - 16) * (y - 16)) < 15 * 15) {
      half++;
    }
    ok = half == 0 || blt(&host, sprite, {16 - half, y, 16 + half, y + 1}, nullptr, {}, DDBLT_COLORFILL, &fx);
  }
  // Red, green and blue for each flip, then the palette index that colour() returns instead at 8
  // bpp.
  static const DWORD kBackground[kFlips][4] = {
      {0, 0, 128, 4}, {0, 128, 0, 2}, {128, 0, 0, 1}, {128, 128, 128, 7}};
  for (int n = 1; n <= kFlips && ok; n++) {
    const DWORD *c = kBackground[n - 1];
    fx.dwFillColor = colour(pf, c[0], c[1], c[2], c[3]);
    ok = blt(&host, back, {0, 0, w, h}, nullptr, {}, DDBLT_COLORFILL, &fx);
    fx.dwFillColor = colour(pf, 255, 255, 255, 255);
    ok = ok && blt(&host, back, {0, h / 2 - 8, w, h / 2 + 8}, nullptr, {}, DDBLT_COLORFILL, &fx);
    fx.dwROP = 0x00CC0020;
    // Both ends of the key range are the same colour, so only that exact value is left out.
    // DDBLT_KEYSRCOVERRIDE takes the key from `fx`, so none has to be set on the sprite.
    fx.ddckSrcColorkey = {key, key};
    // Spaces the sprite evenly without touching either edge: at width 640 the four flips place it
    // at x 121, 243, 364 and 486.
    LONG x = (w - 32) * n / (kFlips + 1);
    ok = ok && blt(&host, back, {x, h / 2 - 16, x + 32, h / 2 + 16}, sprite, {0, 0, 32, 32},
                   DDBLT_ROP | DDBLT_KEYSRCOVERRIDE, &fx);
    // After a refused blit the flip is skipped and an error code stands in for its result, so the
    // line below is still printed and the loop then ends.
    HRESULT flipped = ok ? DdHostFlip(&host, front, back, DDFLIP_WAIT) : DDERR_GENERIC;
    printf("flip %d: %#lx, showing video memory offset %#lx\n", n, (unsigned long)(DWORD)flipped,
           (unsigned long)front->global.fpVidMem);
    // The screen is written only after a successful flip, and a failed write also ends the loop.
    ok = flipped == DD_OK && BoardWriteScreen(frame_path(n).c_str());
  }
  g_result = ok ? 0 : 1;
  DdHostDisable(&host);
}

// The path goes into a global because the callback receives only the board. A nonzero status from
// BoardAtMode takes precedence over g_result.
int BoardDirectDraw(const char *mode, const char *flipPath) {
  g_flipPath = flipPath;
  int result = BoardAtMode(mode, flipPath ? flip_chain : report);
  return result ? result : g_result;
}
