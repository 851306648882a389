// Rebuilding a planar overlay's packed 4:2:2 shadow after the processor wrote its planes. The
// scan-out reads only packed pixels (Y0 U Y1 V in each 4-byte group), so every unlock of a planar
// overlay lets the engine interleave the planes into the shadow; the processor stays out of the
// pixel loop except for the small 9-bit chroma planes.
#include <string.h>

#include "direct_draw.h"
#include "fifo.h"

void DdCopyLines(DisplayPdev *pdev, uint32_t object, const DdLineCopy &c) {
  FifoBind(pdev, 7, object);
  FifoMethod1(pdev, 7, 0x30C, c.source);
  FifoMethod1(pdev, 7, 0x310, c.destination);
  FifoMethod1(pdev, 7, 0x314, c.sourcePitch);
  FifoMethod1(pdev, 7, 0x318, c.destinationPitch);
  FifoMethod1(pdev, 7, 0x31C, c.bytesPerLine);
  FifoMethod1(pdev, 7, 0x320, c.lines);
  FifoMethod1(pdev, 7, 0x324, c.steps);
  FifoMethod1(pdev, 7, 0x328, 0);
  pdev->subch7Object = object;
}

// The byte-lane pattern that lets one byte of every four through: 0x11 is byte 3 (V), 0x44 byte 1 (U).
static void lane_pattern(DisplayPdev *pdev, uint32_t lanes) {
  FifoBind(pdev, 7, 0xA0005);
  FifoMethod1(pdev, 7, 0x308, 1);
  FifoMethod1(pdev, 7, 0x314, 0xFFFFFFFF);
  FifoMethod1(pdev, 7, 0x310, 0);
  FifoMethod1(pdev, 7, 0x318, lanes);
  FifoMethod1(pdev, 7, 0x31C, lanes);
}

// One chroma plane of cw x ch bytes blown up 8 bytes across and 4 rows down onto the shadow.
static void chroma_image(DisplayPdev *pdev, uint32_t cw, uint32_t ch, uint32_t w4, uint32_t h) {
  FifoBind(pdev, 7, 0x80021600);
  FifoMethod1(pdev, 7, 0x304, ch << 16 | cw);
  FifoMethod1(pdev, 7, 0x310, 0);
  FifoMethod1(pdev, 7, 0x314, h << 16 | (2 * w4));
  FifoMethod1(pdev, 7, 0x308, 0x00800000);
  FifoMethod1(pdev, 7, 0x30C, 0x00400000);
  FifoMethod1(pdev, 7, 0x318, 0);
}

// Rows of a plane, read consecutively, in bursts of four dwords; a row's 1-3 byte tail goes as one
// zero-padded dword, since every row of the image starts a new word.
static void send_plane(DisplayPdev *pdev, const uint8_t *plane, uint32_t cw, uint32_t ch) {
  for (uint32_t row = 0; row < ch; row++) {
    const uint8_t *p = plane + (size_t)row * cw;
    uint32_t n = cw;
    for (; n >= 16; n -= 16, p += 16) {
      FifoWait(pdev, 16);
      for (uint32_t i = 0; i < 4; i++) {
        uint32_t v;
        memcpy(&v, p + 4 * i, 4);
        FifoMethod1(pdev, 7, 0x400 + 4 * i, v);
      }
    }
    if (n) {
      FifoWait(pdev, 16);
    }
    for (; n > 0; n = n >= 4 ? n - 4 : 0, p += 4) {
      uint32_t v = 0;
      memcpy(&v, p, n >= 4 ? 4 : n);
      FifoMethod1(pdev, 7, 0x400, v);
    }
  }
}

static uint32_t mode_format(const DisplayPdev *pdev) {
  return pdev->bitsPerPixel == 8 ? 0x01010000 : pdev->bitsPerPixel == 16 ? 0x01000000 : 0x00000001;
}

// 9-bit formats: a 4x4 block of pixels shares one V and one U byte, the planes follow the luma.
static void convert_nine_bit(DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g) {
  uint32_t w = g->wWidth, h = g->wHeight;
  uint32_t w4 = DdNineBitPitch(w), h4 = DdNineBitPitch(h), cw = w4 / 4, ch = h4 / 4;
  uint32_t p = DdPackedPitch(w), shadow = DdOverlayShadow(pdev, g);
  uint32_t image = (uint32_t)g->fpVidMem;
  FifoWait(pdev, 12);
  FifoMethod1(pdev, 4, 0x300, 0xC0);
  FifoBind(pdev, 7, 0xA00F2);
  pdev->subch7Object = 0xA00F2;
  FifoMethod1(pdev, 7, 0x300, 0x01010000);
  SetDestSurface(pdev, shadow, p);
  FifoWait(pdev, 64);
  // Written again: the cached surface may already match and the format write does not count as one.
  FifoMethod1(pdev, 7, 0x30C, shadow);
  FifoMethod1(pdev, 7, 0x308, p);
  lane_pattern(pdev, 0x11111111);
  chroma_image(pdev, cw, ch, w4, h);
  const uint8_t *v = pdev->frameBuffer + image + (size_t)h4 * w4;
  send_plane(pdev, v, cw, ch);
  FifoWait(pdev, 52);
  lane_pattern(pdev, 0x44444444);
  chroma_image(pdev, cw, ch, w4, h);
  send_plane(pdev, v + (size_t)cw * ch, cw, ch);
  FifoWait(pdev, 52);
  FifoBind(pdev, 7, 0xA0005);
  FifoMethod1(pdev, 7, 0x310, 0xFF00);
  FifoBind(pdev, 7, 0xA00F2);
  FifoMethod1(pdev, 7, 0x300, mode_format(pdev));
  DdCopyLines(pdev, 0x80023FE0, {image, shadow, w4, p, w4, h, 0x201});
}

// 4:2:0 formats: four engine copies spread chroma into bytes 3 and 1 of the even rows, luma into
// the even bytes of every row, and repeat each even row's chroma in the odd row below it.
static void convert_420(DisplayPdev *pdev, const DD_SURFACE_GLOBAL *g) {
  uint32_t w = g->wWidth, h = g->wHeight;
  uint32_t w4 = DdNineBitPitch(w), h2 = (h + 1) & ~1u, ch = (h + 1) / 2;
  uint32_t p = DdPackedPitch(w), shadow = DdOverlayShadow(pdev, g);
  uint32_t image = (uint32_t)g->fpVidMem;
  bool yv12 = g->ddpfSurface.dwFourCC == FOURCC_YV12;
  uint32_t lumaPitch = yv12 ? w4 : w4 + w4 / 2;
  uint32_t c1 = yv12 ? image + h2 * w4 : image + w4;
  uint32_t c2 = yv12 ? c1 + h2 * w4 / 4 : image + w4 * 5 / 2;
  uint32_t chromaPitch = yv12 ? w4 / 2 : 3 * w4;
  FifoWait(pdev, 72);
  DdCopyLines(pdev, 0x80023FE0, {c1, shadow + 3, chromaPitch, 2 * p, w4 / 2, ch, 0x401});
  DdCopyLines(pdev, 0x80023FE0, {c2, shadow + 1, chromaPitch, 2 * p, w4 / 2, ch, 0x401});
  FifoWait(pdev, 72);
  DdCopyLines(pdev, 0x80023FE0, {image, shadow, lumaPitch, p, w4, h, 0x201});
  DdCopyLines(pdev, 0x80023FE0, {shadow + 1, shadow + p + 1, 2 * p, 2 * p, p / 2, h / 2, 0x202});
}

void ConvertOverlayYuv(DisplayPdev *pdev, DD_SURFACE_LOCAL *surface) {
  const DD_SURFACE_GLOBAL *g = surface->lpGbl;
  DWORD code = g->ddpfSurface.dwFlags & DDPF_FOURCC ? g->ddpfSurface.dwFourCC : 0;
  bool nineBit = code == FOURCC_IF09 || code == FOURCC_YVU9 || code == FOURCC_IV32 || code == FOURCC_IV31;
  if (!nineBit && code != FOURCC_YV12 && code != FOURCC_420i) {
    return;   // packed surfaces are shown as they are
  }
  bool taken = TakeHardware(pdev);
  if (nineBit) {
    convert_nine_bit(pdev, g);
  } else {
    convert_420(pdev, g);
  }
  pdev->subch7Object = 0;
  GiveHardware(pdev, taken);
}
