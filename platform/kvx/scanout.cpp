// Scan-out: the displayed primary surface as the CRTC describes it, through the DAC, with the
// video overlay and then the hardware cursor on top.
#include "kvx/kvx_state.h"

ULONG KvxStoreRead(uint64_t key, unsigned size);

struct Scanout {
  ULONG width, height, bitsPerPixel, pitch, start;
};

// Display end, pitch, start and depth as the mode set leaves them in the CRTC; after a flip the
// start and pitch of the buffer the flip showed.
static bool decode_crtc(Scanout *out) {
  const BYTE *cr = g_kvx.vga.crtc;
  static const ULONG kDepths[4] = {0, 8, 16, 32};
  out->bitsPerPixel = kDepths[cr[0x28] & 3];
  out->width = ((ULONG)cr[0x01] + ((cr[0x2D] & 0x02) ? 0x100 : 0) + 1) * 8;
  out->height = ((ULONG)cr[0x12] | (cr[0x07] & 0x02) << 7 | (cr[0x07] & 0x40) << 3 | (cr[0x25] & 0x02) << 9) + 1;
  ULONG offset = (ULONG)cr[0x13] | (ULONG)((cr[0x19] >> 5) & 7) << 8;
  out->pitch = offset * ((cr[0x14] & 0x40) ? 16 : 8);
  out->start = ((ULONG)(cr[0x19] & 0x1F) << 16 | (ULONG)cr[0x0C] << 8 | cr[0x0D]) * 4;
  ULONG flippedStart, flippedPitch;
  if (KvxFlippedPrimary(&flippedStart, &flippedPitch)) {
    out->start = flippedStart;
    out->pitch = flippedPitch;
  }
  return out->bitsPerPixel != 0;
}

static ULONG expand5(ULONG c) { return c << 3 | c >> 2; }

static ULONG through_dac(ULONG r, ULONG g, ULONG b) {
  const BYTE(*dac)[3] = g_kvx.vga.palette;
  return (ULONG)dac[r][0] << 16 | (ULONG)dac[g][1] << 8 | dac[b][2];
}

static ULONG pixel_at(const BYTE *at, ULONG bitsPerPixel) {
  if (bitsPerPixel == 8) {
    const BYTE *entry = g_kvx.vga.palette[*at & g_kvx.vga.dacMask];
    return (ULONG)entry[0] << 16 | (ULONG)entry[1] << 8 | entry[2];
  }
  if (bitsPerPixel == 16) {
    ULONG p = (ULONG)at[0] | (ULONG)at[1] << 8;   // 5:5:5
    return through_dac(expand5(p >> 10 & 0x1F), expand5(p >> 5 & 0x1F), expand5(p & 0x1F));
  }
  return through_dac(at[2], at[1], at[0]);        // x8:8:8:8
}

// The 32 x 32 cursor: 1-5-5-5 texels, 64 bytes a row, at the video-memory address CRTC 0x30 (bits
// 16-23) and 0x31 (bits 11-15 in its top five bits) name; its top left pixel at the position
// register's signed x (low half) and y (high half). Texels with bit 15 clear are transparent;
// the others show their colour directly, beside the DAC. CRTC 0x31 bit 0 (own) turns it off, as
// the mode set leaves it, and so does an address of 0.
static void compose_cursor(ULONG *pixels, ULONG width, ULONG height) {
  const BYTE *cr = g_kvx.vga.crtc;
  ULONG address = (ULONG)cr[0x30] << 16 | (ULONG)(cr[0x31] & 0xF8) << 8;
  if ((cr[0x31] & 1) || address == 0 || address + 2048 > g_kvx.videoBytes) {
    return;
  }
  ULONG position = KvxStoreRead(KVX_REG_CURSOR_POS, 4);
  LONG left = (int16_t)(position & 0xFFFF), top = (int16_t)(position >> 16);
  for (LONG r = 0; r < 32; r++) {
    for (LONG c = 0; c < 32; c++) {
      const BYTE *at = g_kvx.video + address + r * 64 + c * 2;
      ULONG texel = (ULONG)at[0] | (ULONG)at[1] << 8;
      LONG x = left + c, y = top + r;
      if ((texel & 0x8000) && x >= 0 && y >= 0 && (ULONG)x < width && (ULONG)y < height) {
        pixels[(size_t)y * width + (size_t)x] =
            expand5(texel >> 10 & 0x1F) << 16 | expand5(texel >> 5 & 0x1F) << 8 | expand5(texel & 0x1F);
      }
    }
  }
}

KVX_EXPORT bool KvxScreen(ULONG *pixels, ULONG capacity, ULONG *width, ULONG *height) {
  KvxLock();
  Scanout s;
  bool ok = decode_crtc(&s);
  ULONG bytesPerPixel = s.bitsPerPixel / 8;
  ok = ok && s.width * bytesPerPixel <= s.pitch && (uint64_t)s.width * s.height <= capacity &&
       s.start + (uint64_t)s.pitch * (s.height - 1) + (uint64_t)s.width * bytesPerPixel <= g_kvx.videoBytes;
  if (ok) {
    *width = s.width;
    *height = s.height;
    for (ULONG y = 0; y < s.height; y++) {
      const BYTE *row = g_kvx.video + s.start + (size_t)y * s.pitch;
      for (ULONG x = 0; x < s.width; x++) {
        pixels[(size_t)y * s.width + x] = pixel_at(row + (size_t)x * bytesPerPixel, s.bitsPerPixel);
      }
    }
    KvxComposeOverlay(pixels, s.width, s.height, s.start, s.pitch, s.bitsPerPixel);
    compose_cursor(pixels, s.width, s.height);
  }
  KvxUnlock();
  return ok;
}
