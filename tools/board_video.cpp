// kora-board video OUT.png: DirectDraw video at 640x480x16 the way a player would use it. A
// desktop with a video window whose client area is painted in the destination colour key; a YV12
// test pattern written into an overlay surface (the unlock has the engine rebuild its packed shadow)
// and shown scaled twice over the window, where a small dialog in front of it keeps its pixels; and
// beside it the same pattern as a YUY2 picture stretched onto the desktop by the blit engine's
// scaled-image path. The chip's scan-out is written as a PNG.
#include <stdio.h>
#include <string.h>

#include "board_set.h"
#include "ddraw/ddraw_host.h"
#include "gdi/display_driver.h"
#include "kvx/engine.h"

static const char *g_output;
static int g_result;

static const uint16_t kKey = 0x7C1F;   // magenta in 5-5-5: the video window's client area
static const LONG kPictureW = 176, kPictureH = 144;

// Y, U and V of the test pattern at (x, y) of a kPictureW x kPictureH picture: the eight 75% colour
// bars over the top two thirds, a luma ramp below them.
static void pattern(LONG x, LONG y, uint8_t *yuv) {
  static const uint8_t kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},  {112, 72, 58},
                                      {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
  if (y < kPictureH * 2 / 3) {
    memcpy(yuv, kBars[x * 8 / kPictureW], 3);
    return;
  }
  yuv[0] = (uint8_t)(16 + x * 219 / (kPictureW - 1));
  yuv[1] = yuv[2] = 128;
}

static DdHostSurface *create(DdHost *host, DWORD caps, DWORD width, DWORD height, DWORD fourCC) {
  DDSURFACEDESC d = DdHostDescribe(caps, width, height, fourCC);
  DdHostSurface *s = nullptr;
  HRESULT r = DdHostCreateSurfaces(host, &d, 1, &s);
  if (r != DD_OK) {
    fprintf(stderr, "kora-board: surface of %lux%lu refused: %#lx\n", (unsigned long)width, (unsigned long)height,
            (unsigned long)(DWORD)r);
    return nullptr;
  }
  return s;
}

static void fill(uint8_t *screen, LONG pitch, RECTL r, uint16_t colour) {
  for (LONG y = r.top; y < r.bottom; y++) {
    for (LONG x = r.left; x < r.right; x++) {
      memcpy(screen + y * pitch + 2 * x, &colour, 2);
    }
  }
}

static void window(uint8_t *screen, LONG pitch, RECTL outer, uint16_t title, uint16_t client) {
  fill(screen, pitch, outer, 0x6318);
  fill(screen, pitch, {outer.left + 3, outer.top + 3, outer.right - 3, outer.top + 21}, title);
  fill(screen, pitch, {outer.left + 3, outer.top + 24, outer.right - 3, outer.bottom - 3}, client);
}

// The desktop through a lock of the primary surface; the client area of the video window is the key.
static bool draw_desktop(DdHost *host, RECTL video) {
  DdHostSurface *primary = create(host, DDSCAPS_PRIMARYSURFACE, 0, 0, 0);
  void *bits = nullptr;
  if (!primary || DdHostLock(host, primary, nullptr, DDLOCK_WAIT, &bits) != DD_OK) {
    return false;
  }
  uint8_t *screen = (uint8_t *)bits;
  LONG pitch = host->halInfo.vmiData.lDisplayPitch;
  for (LONG y = 0; y < 480; y++) {
    uint16_t teal = (uint16_t)(2 << 10 | (6 + y * 10 / 480) << 5 | (10 + y * 12 / 480));
    fill(screen, pitch, {0, y, 640, y + 1}, teal);
  }
  window(screen, pitch, {video.left - 3, video.top - 24, video.right + 3, video.bottom + 3}, 0x0010, kKey);
  // A dialog in front of the video window: the overlay must not cover it.
  window(screen, pitch, {video.left + 230, video.top + 190, video.left + 390, video.top + 270}, 0x4000, 0x6318);
  window(screen, pitch, {430, 80, 430 + 176 + 6, 80 + 144 + 27}, 0x0200, 0x6318);
  DdHostUnlock(host, primary);
  DdHostDestroySurface(host, primary);
  return true;
}

// The pattern as YV12 planes (Y, then V, then U at half size) through a lock of the overlay.
static bool write_yv12(DdHost *host, DdHostSurface *s) {
  void *bits = nullptr;
  if (DdHostLock(host, s, nullptr, DDLOCK_WAIT, &bits) != DD_OK) {
    return false;
  }
  uint8_t *luma = (uint8_t *)bits, *v = luma + kPictureW * kPictureH, *u = v + kPictureW * kPictureH / 4;
  for (LONG y = 0; y < kPictureH; y++) {
    for (LONG x = 0; x < kPictureW; x++) {
      uint8_t yuv[3];
      pattern(x, y, yuv);
      luma[y * kPictureW + x] = yuv[0];
      if (x % 2 == 0 && y % 2 == 0) {
        u[y / 2 * kPictureW / 2 + x / 2] = yuv[1];
        v[y / 2 * kPictureW / 2 + x / 2] = yuv[2];
      }
    }
  }
  return DdHostUnlock(host, s) == DD_OK;
}

// The pattern at half size as YUY2 (Y0 U Y1 V).
static bool write_yuy2(DdHost *host, DdHostSurface *s) {
  void *locked = nullptr;
  if (DdHostLock(host, s, nullptr, DDLOCK_WAIT, &locked) != DD_OK) {
    return false;
  }
  uint8_t *bits = (uint8_t *)locked;
  for (LONG y = 0; y < kPictureH / 2; y++) {
    for (LONG x = 0; x < kPictureW / 2; x += 2) {
      uint8_t a[3], b[3];
      pattern(2 * x, 2 * y, a);
      pattern(2 * x + 2, 2 * y, b);
      uint8_t *g = bits + y * s->global.lPitch + 2 * x;
      g[0] = a[0], g[1] = a[1], g[2] = b[0], g[3] = a[2];
    }
  }
  return DdHostUnlock(host, s) == DD_OK;
}

// The YUY2 picture stretched onto the screen through the HAL's Blt callback, which hands a YUV
// source without a colour key to the scaled-image path.
static HRESULT stretch_blit(DdHost *host, DdHostSurface *source, RECTL to) {
  DdHostSurface *primary = create(host, DDSCAPS_PRIMARYSURFACE, 0, 0, 0);
  if (!primary) {
    return DDERR_GENERIC;
  }
  DD_BLTDATA blt = {};
  blt.lpDD = &host->global;
  blt.lpDDDestSurface = &primary->local;
  blt.rDest = to;
  blt.lpDDSrcSurface = &source->local;
  blt.rSrc = {0, 0, (LONG)source->global.wWidth, (LONG)source->global.wHeight};
  blt.dwFlags = DDBLT_ROP | DDBLT_WAIT;
  blt.bltFX.dwSize = sizeof(DDBLTFX);
  blt.bltFX.dwROP = 0x00CC0020;   // SRCCOPY
  blt.ddRVal = DDERR_GENERIC;
  if (host->surfaceCallbacks.Blt(&blt) != DDHAL_DRIVER_HANDLED) {
    blt.ddRVal = DDERR_UNSUPPORTED;   // left to the runtime: not what this picture is for
  }
  printf("stretched blit: YUY2 %lux%lu onto (%ld, %ld) %ldx%ld: %#lx\n", (unsigned long)source->global.wWidth,
         (unsigned long)source->global.wHeight, (long)to.left, (long)to.top, (long)(to.right - to.left),
         (long)(to.bottom - to.top), (unsigned long)(DWORD)blt.ddRVal);
  DdHostDestroySurface(host, primary);
  return blt.ddRVal;
}

static void show_video(GdiBoard *board) {
  DdHost host;
  if (!DdHostEnable(&host, &board->driver)) {
    fprintf(stderr, "kora-board: DirectDraw is not offered\n");
    return;
  }
  const RECTL video = {40, 100, 40 + 2 * kPictureW, 100 + 2 * kPictureH};
  DdHostSurface *overlay = nullptr, *frame = nullptr;
  bool drawn = draw_desktop(&host, video);
  overlay = drawn ? create(&host, DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY, kPictureW, kPictureH, FOURCC_YV12) : nullptr;
  frame = overlay ? create(&host, DDSCAPS_OFFSCREENPLAIN, kPictureW / 2, kPictureH / 2, FOURCC_YUY2) : nullptr;
  if (!frame || !write_yv12(&host, overlay)) {
    DdHostDisable(&host);
    return;
  }
  DD_UPDATEOVERLAYDATA update = {};
  update.lpDD = &host.global;
  update.lpDDSrcSurface = &overlay->local;
  update.rSrc = {0, 0, kPictureW, kPictureH};
  update.rDest = video;
  update.dwFlags = DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE;
  update.overlayFX.dckDestColorkey = {kKey, kKey};
  host.surfaceCallbacks.UpdateOverlay(&update);
  printf("overlay: YV12 %ldx%ld shown at (%ld, %ld) %ldx%ld over key %#x: %#lx\n", (long)kPictureW, (long)kPictureH,
         (long)video.left, (long)video.top, (long)(video.right - video.left), (long)(video.bottom - video.top), kKey,
         (unsigned long)(DWORD)update.ddRVal);

  HRESULT blit = write_yuy2(&host, frame) ? stretch_blit(&host, frame, {433, 104, 433 + kPictureW, 104 + kPictureH})
                                           : DDERR_GENERIC;
  ULONG errors = KvxErrorCount();
  printf("engine errors: %lu\n", (unsigned long)errors);
  for (ULONG i = 0; i < errors; i++) {
    KvxErrorRecord error;
    printf("  %s\n", KvxErrorAt(i, &error) ? error.text : "(no longer kept)");
  }
  bool ok = update.ddRVal == DD_OK && blit == DD_OK && errors == 0 && BoardWriteScreen(g_output);
  DdHostDestroySurface(&host, frame);
  DdHostDestroySurface(&host, overlay);
  DdHostDisable(&host);
  g_result = ok ? 0 : 1;
}

int BoardShowVideo(const char *output) {
  g_output = output;
  g_result = 1;
  int status = BoardAtMode("640x480x16", show_video);
  return status ? status : g_result;
}
