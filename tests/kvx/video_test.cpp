// The chip's video paths, driven as the display driver drives them through the object graph of a
// 64x64 mode: memory-to-memory copies with byte steps building packed 4:2:2 shadows, the stretched
// image from CPU with the byte-lane pattern and ROP 0xC0 on an 8-bit destination, the stretched
// and scaled images against the nearest-neighbour and YUV references, and the overlay composed into
// the scan-out where the destination key matches.
#include <algorithm>
#include <vector>

#include "../video_reference.h"
#include "graph_fixture.h"
#include "scan_mode.h"

namespace {

const ULONG kSide = 64;
const ULONG kSource = 0x10000;    // video-memory offsets of the test's images
const ULONG kShadow = 0x11000;
const ULONG kSecond = 0x12000;

class VideoTest : public GraphFixture {
protected:
  // The graph of a 64x64 mode at 16 or 32 bpp, with the primary filled with `fill` and scanned out.
  // A later boot drops the earlier graph and its contexts first.
  void Boot(ULONG bpp, ULONG fill) {
    if (built_) {
      KvxCloseChannel();
      KvxDmaContext context;
      while (KvxContextAt(0, &context)) KvxDestroyContext(context.handle);
      KvxOpenChannel();
      w_.Reset();
    }
    built_ = true;
    bpp_ = bpp;
    ASSERT_TRUE(WriteGraphB(w_, {bpp, kSide, kSide, kSide * Bytes()}, memory_));
    SetMode(bpp == 16 ? 2 : 3, kSide * Bytes() / 8, 0);
    for (ULONG i = 0; i < kSide * kSide; i++) {
      Store(i * Bytes(), fill);
    }
    for (ULONG i = 0; i < 256; i++) {   // a DAC that passes components through unchanged
      KvxPortWrite(0x3C8, 1, i);
      for (int c = 0; c < 3; c++) KvxPortWrite(0x3C9, 1, i);
    }
  }
  ULONG Bytes() const { return bpp_ / 8; }
  void Store(ULONG offset, ULONG value) { memcpy(memory_.frameBuffer + offset, &value, Bytes()); }
  ULONG Pixel(LONG x, LONG y) const {
    ULONG v = 0;
    memcpy(&v, memory_.frameBuffer + (ULONG)y * kSide * Bytes() + (ULONG)x * Bytes(), Bytes());
    return v;
  }
  std::vector<ULONG> Screen() {
    std::vector<ULONG> pixels(kSide * kSide);
    ULONG width = 0, height = 0;
    EXPECT_TRUE(KvxScreen(pixels.data(), (ULONG)pixels.size(), &width, &height));
    EXPECT_EQ(width, kSide);
    return pixels;
  }
  void Copy(ULONG from, ULONG to, ULONG pitchIn, ULONG pitchOut, ULONG bytes, ULONG lines, ULONG steps) {
    w_.Set(7, 0x80023FE0, {{0x30C, from}, {0x310, to}, {0x314, pitchIn}, {0x318, pitchOut}, {0x31C, bytes},
                           {0x320, lines}, {0x324, steps}, {0x328, 0}});
  }

  FifoWriter w_;
  ULONG bpp_ = 16;
  bool built_ = false;
};

// Packed 4:2:2 bytes Y0 U Y1 V of a shadow row, from planes and the chroma block size.
BYTE Packed(const std::vector<BYTE> &y, const std::vector<BYTE> &u, const std::vector<BYTE> &v, ULONG lumaPitch,
            ULONG chromaPitch, ULONG block, ULONG row, ULONG byte) {
  ULONG pixel = byte / 2, chroma = (row / block) * chromaPitch + pixel / block;
  switch (byte % 4) {
    case 1: return u[chroma];
    case 3: return v[chroma];
    default: return y[row * lumaPitch + pixel];
  }
}

TEST_F(VideoTest, FourByteStepCopiesBuildTheShadowOfA420Image) {
  Boot(16, 0);
  // An 8x4 "YV12" image: luma pitch 8, V then U planes 4x2 at pitch 4; shadow pitch 16.
  const ULONG w = 8, h = 4, p = 16;
  std::vector<BYTE> y(w * h), u(8), v(8);
  for (ULONG i = 0; i < y.size(); i++) y[i] = (BYTE)(0x10 + i);
  for (ULONG i = 0; i < 8; i++) {
    v[i] = (BYTE)(0xA0 + i);
    u[i] = (BYTE)(0xC0 + i);
  }
  BYTE *fb = memory_.frameBuffer;
  memcpy(fb + kSource, y.data(), y.size());
  memcpy(fb + kSource + h * w, v.data(), 8);
  memcpy(fb + kSource + h * w + 8, u.data(), 8);
  memset(fb + kShadow, 0xEE, p * h + 16);
  Copy(kSource + h * w, kShadow + 3, 4, 2 * p, 4, 2, 0x401);
  Copy(kSource + h * w + 8, kShadow + 1, 4, 2 * p, 4, 2, 0x401);
  Copy(kSource, kShadow, w, p, w, h, 0x201);
  Copy(kShadow + 1, kShadow + p + 1, 2 * p, 2 * p, p / 2, h / 2, 0x202);
  for (ULONG row = 0; row < h; row++) {
    for (ULONG byte = 0; byte < p; byte++) {
      EXPECT_EQ(fb[kShadow + row * p + byte], Packed(y, u, v, w, 4, 2, row, byte)) << row << ", " << byte;
    }
  }
  EXPECT_EQ(fb[kShadow + h * p], 0xEE) << "nothing below the shadow";
  EXPECT_EQ(memory_.block[kStagingNotifier + 14], 0) << "each copy notifies";
  EXPECT_TRUE(TakeReports().empty());
}

// The 9-bit conversion: the V and U planes go through the stretched image from CPU at 8.0 x 4.0
// onto an 8-bit view of the shadow, masked by the byte-lane pattern under ROP 0xC0 (source AND
// pattern), then the luma is spread into the even bytes.
TEST_F(VideoTest, ByteLanePatternPutsStretchedChromaIntoItsLanes) {
  Boot(16, 0);
  const ULONG w = 16, h = 8, cw = 4, ch = 2, p = 32;
  std::vector<BYTE> y(w * h), u(cw * ch), v(cw * ch);
  for (ULONG i = 0; i < y.size(); i++) y[i] = (BYTE)(0x20 + i);
  for (ULONG i = 0; i < cw * ch; i++) {
    v[i] = (BYTE)(0x60 + i);
    u[i] = (BYTE)(0x90 + i);
  }
  BYTE *fb = memory_.frameBuffer;
  memcpy(fb + kSource, y.data(), y.size());
  memset(fb + kShadow, 0xEE, p * h + 16);
  w_.Set(4, 0xA0004, {{0x300, 0xC0}});
  w_.Set(7, 0xA00F2, {{0x300, 0x1010000}, {0x30C, kShadow}, {0x308, p}});
  const std::vector<BYTE> *planes[2] = {&v, &u};
  const ULONG lanes[2] = {0x11111111, 0x44444444};
  for (int pass = 0; pass < 2; pass++) {
    w_.Set(5, 0xA0005, {{0x308, 1}, {0x314, 0xFFFFFFFF}, {0x310, 0}, {0x318, lanes[pass]}, {0x31C, lanes[pass]}});
    w_.Set(1, 0x80021600, {{0x304, ch << 16 | cw}, {0x310, 0}, {0x314, h << 16 | 2 * w}, {0x308, 0x00800000},
                           {0x30C, 0x00400000}, {0x318, 0}});
    for (ULONG row = 0; row < ch; row++) {
      ULONG word;
      memcpy(&word, planes[pass]->data() + row * cw, 4);
      w_.Set(1, 0x80021600, {{0x400, word}});
    }
  }
  w_.Set(5, 0xA0005, {{0x310, 0xFF00}});
  w_.Set(7, 0xA00F2, {{0x300, 0x1000000}});
  Copy(kSource, kShadow, w, p, w, h, 0x201);
  for (ULONG row = 0; row < h; row++) {
    for (ULONG byte = 0; byte < p; byte++) {
      EXPECT_EQ(fb[kShadow + row * p + byte], Packed(y, u, v, w, cw, 4, row, byte)) << row << ", " << byte;
    }
  }
  EXPECT_EQ(fb[kShadow + h * p], 0xEE) << "nothing below the destination size";
  EXPECT_TRUE(TakeReports().empty());
}

struct StretchCase {
  const char *name;
  ULONG factorX, factorY;   // 12.20
  ULONG dw, dh;             // what the factors make of the 8x4 source
  ULONG originX, originY;   // 12.4
  LONG left, top;           // where the reference picture lies
  LONG clipLeft, clipTop, clipRight, clipBottom;
};

TEST_F(VideoTest, StretchedImageFromCpuReplicatesAsTheNearestReference) {
  const StretchCase cases[] = {
      {"doubled", 0x200000, 0x200000, 16, 8, 4 * 16, 6 * 16, 4, 6, 0, 0, 64, 64},
      {"one and a half across, halved down", 0x180000, 0x80000, 12, 2, 10 * 16, 3 * 16, 10, 3, 0, 0, 64, 64},
      {"origin half a pixel in", 0x200000, 0x200000, 16, 8, 4 * 16 + 8, 6 * 16 + 8, 5, 7, 0, 0, 64, 64},
      {"clipped", 0x200000, 0x200000, 16, 8, 4 * 16, 6 * 16, 4, 6, 7, 8, 15, 12},
  };
  const ULONG sw = 8, sh = 4, background = 0x1234;
  std::vector<ULONG> source(sw * sh);
  for (ULONG i = 0; i < source.size(); i++) source[i] = 0x0421 * (i + 1) & 0x7FFF;
  for (const StretchCase &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(16, background);
    w_.Set(7, 0x80021400, {{0x310, (ULONG)c.clipTop << 16 | (ULONG)c.clipLeft},
                           {0x314, (ULONG)(c.clipBottom - c.clipTop) << 16 | (ULONG)(c.clipRight - c.clipLeft)},
                           {0x304, sh << 16 | sw}, {0x308, c.factorX}, {0x30C, c.factorY},
                           {0x318, c.originY << 16 | c.originX}});
    for (ULONG i = 0; i < sw * sh; i += 2) {
      w_.Set(7, 0x80021400, {{0x400 + 4 * ((i / 2) % 16), source[i] | source[i + 1] << 16}});
    }
    std::vector<ULONG> want = RefStretch(source, sw, sh, c.dw, c.dh);
    for (LONG y = 0; y < (LONG)kSide; y++) {
      for (LONG x = 0; x < (LONG)kSide; x++) {
        bool inside = x >= c.left && y >= c.top && x < c.left + (LONG)c.dw && y < c.top + (LONG)c.dh &&
                      x >= c.clipLeft && y >= c.clipTop && x < c.clipRight && y < c.clipBottom;
        ULONG expect = inside ? want[(size_t)(y - c.top) * c.dw + (size_t)(x - c.left)] : background;
        ASSERT_EQ(Pixel(x, y), expect) << x << ", " << y;
      }
    }
    EXPECT_TRUE(TakeReports().empty());
  }
}

struct ScaledCase {
  const char *name;
  ULONG bpp;
  ULONG object, format;
  ULONG sw, sh, dw, dh;     // steps are sw / dw and sh / dh, exact
  LONG clipLeft, clipTop, clipRight, clipBottom;
  bool staged;              // read from the second half of the staging buffer
  bool upsideDown;          // negative vertical step from the last row
  ULONG point;              // input point, 12.4
  ULONG shift;              // destination pixels the point's fraction moves the picture left
};

// Source pixel i of a test image in the input format, and what it means in RGB.
ULONG SourceWord(ULONG format, ULONG i) {
  switch (format) {
    case 0x1000000: return (0x0421 * (i + 3)) & 0x7FFF;
    case 0x1: return 0x00102030u * (i % 7 + 1) + i;
    default: return 0;
  }
}

TEST_F(VideoTest, ScaledImageFromMemoryMatchesTheReferencesAndNotifies) {
  const ScaledCase cases[] = {
      {"RGB 5:5:5 enlarged", 16, 0x80021510, 0x1000000, 8, 4, 16, 8, 0, 0, 64, 64, false, false, 0, 0},
      {"RGB x8:8:8 shrunk and clipped", 32, 0x80021510, 0x1, 8, 4, 4, 2, 0, 0, 22, 64, false, false, 0, 0},
      {"YUY2 enlarged", 32, 0x80021550, 0x20000, 8, 4, 16, 8, 0, 0, 64, 64, false, false, 0, 0},
      {"UYVY shrunk", 32, 0x80021530, 0x20001, 8, 4, 4, 2, 0, 0, 64, 64, false, false, 0, 0},
      {"YUY2 from the staging buffer", 32, 0x80021540, 0x20000, 8, 4, 8, 4, 0, 0, 64, 64, true, false, 0, 0},
      {"RGB upside down", 16, 0x80021510, 0x1000000, 8, 4, 16, 8, 0, 0, 64, 64, false, true, 0, 0},
      {"half a source pixel in", 16, 0x80021510, 0x1000000, 8, 4, 16, 8, 0, 0, 64, 64, false, false, 8, 1},
  };
  const LONG left = 20, top = 30;
  const ULONG background = 0x0842;
  for (const ScaledCase &c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.bpp, background);
    bool yuv = c.format == 0x20000 || c.format == 0x20001, uyvy = c.format == 0x20001;
    ULONG pixelBytes = yuv ? 2 : Bytes(), pitch = c.sw * pixelBytes;
    std::vector<ULONG> rgb(c.sw * c.sh), raw(c.sw * c.sh);
    BYTE *fb = c.staged ? memory_.staging + 0x4000 : memory_.frameBuffer + kSource;
    for (ULONG row = 0; row < c.sh; row++) {
      for (ULONG col = 0; col < c.sw; col++) {
        ULONG i = row * c.sw + col;
        if (yuv) {
          // Luma rises across the image, chroma per pair of pixels.
          BYTE luma = (BYTE)(20 + 25 * i % 210), cb = (BYTE)(40 + 23 * (i / 2) % 180), cr = (BYTE)(200 - 19 * (i / 2) % 170);
          BYTE *group = fb + row * pitch + (col / 2) * 4;
          group[uyvy ? 1 + 2 * (col & 1) : 2 * (col & 1)] = luma;
          group[uyvy ? 0 : 1] = cb;
          group[uyvy ? 2 : 3] = cr;
        } else {
          raw[i] = SourceWord(c.format, i);
          memcpy(fb + row * pitch + col * pixelBytes, &raw[i], pixelBytes);
        }
      }
    }
    if (yuv) {   // the reference reads the chroma of each pair as it was written last
      for (ULONG i = 0; i < rgb.size(); i++) {
        const BYTE *group = fb + (i / c.sw) * pitch + ((i % c.sw) / 2) * 4;
        rgb[i] = RefYuvToRgb(group[uyvy ? 1 + 2 * (i & 1) : 2 * (i & 1)], group[uyvy ? 0 : 1], group[uyvy ? 2 : 3]);
      }
    }
    memory_.block[kPaletteNotifier + 14] = 0xFF;
    ULONG stepY = (ULONG)(((uint64_t)c.sh << 20) / c.dh), offset = c.staged ? 0x4000 : kSource;
    if (c.upsideDown) {
      stepY = (ULONG)-(LONG)stepY;
      offset += (c.sh - 1) * pitch;
    }
    w_.Set(7, c.object, {{0x308, (ULONG)c.clipTop << 16 | (ULONG)c.clipLeft},
                         {0x30C, (ULONG)(c.clipBottom - c.clipTop) << 16 | (ULONG)(c.clipRight - c.clipLeft)},
                         {0x318, (ULONG)(((uint64_t)c.sw << 20) / c.dw)}, {0x31C, stepY}});
    w_.Set(7, c.object, {{0x310, (ULONG)top << 16 | (ULONG)left}, {0x314, c.dh << 16 | c.dw}, {0x400, c.sh << 16 | c.sw},
                         {0x404, pitch}, {0x408, offset}, {0x104, 0}, {0x40C, c.point}});
    if (c.upsideDown) {
      for (ULONG row = 0; row < c.sh / 2; row++) {
        std::swap_ranges(raw.begin() + row * c.sw, raw.begin() + (row + 1) * c.sw, raw.end() - (row + 1) * c.sw);
      }
    }
    std::vector<ULONG> want = RefStretch(yuv ? rgb : raw, c.sw, c.sh, c.dw, c.dh);
    for (LONG y = 0; y < (LONG)kSide; y++) {
      for (LONG x = 0; x < (LONG)kSide; x++) {
        bool inside = x >= left && y >= top && x < left + (LONG)c.dw && y < top + (LONG)c.dh && x >= c.clipLeft &&
                      y >= c.clipTop && x < c.clipRight && y < c.clipBottom;
        ULONG got = Pixel(x, y);
        if (!inside) {
          ASSERT_EQ(got, background) << x << ", " << y;
        } else if (yuv) {
          ULONG expect = want[(size_t)(y - top) * c.dw + (size_t)(x - left)];
          ASSERT_TRUE(RefRgbNear(got, expect, 1)) << std::hex << got << " for " << expect << " at " << std::dec << x
                                                  << ", " << y;
        } else {
          size_t col = std::min<size_t>((size_t)(x - left) + c.shift, c.dw - 1);
          ASSERT_EQ(got, want[(size_t)(y - top) * c.dw + col]) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(memory_.block[kPaletteNotifier + 14], 0) << "the transfer notifies";
    EXPECT_TRUE(TakeReports().empty());
  }
}

// Writes a YUY2 (or UYVY) image whose pixel i has luma 30 + 9 i and chroma from its pair.
void PackedImage(BYTE *at, ULONG width, ULONG height, bool uyvy, BYTE chromaBase) {
  for (ULONG i = 0; i < width * height; i++) {
    BYTE *group = at + (i / width) * width * 2 + ((i % width) / 2) * 4;
    group[uyvy ? 1 + 2 * (i & 1) : 2 * (i & 1)] = (BYTE)(30 + 9 * i);
    group[uyvy ? 0 : 1] = (BYTE)(chromaBase + 5 * (i / 2));
    group[uyvy ? 2 : 3] = (BYTE)(chromaBase + 60 - 3 * (i / 2));
  }
}

ULONG PackedRgb(const BYTE *at, ULONG width, ULONG x, ULONG y, bool uyvy) {
  const BYTE *group = at + y * width * 2 + (x / 2) * 4;
  return RefYuvToRgb(group[uyvy ? 1 + 2 * (x & 1) : 2 * (x & 1)], group[uyvy ? 0 : 1], group[uyvy ? 2 : 3]);
}

TEST_F(VideoTest, OverlayShowsOnKeyColouredPixelsMovesHidesAndSwitchesBuffers) {
  const ULONG background = 0x0421, key = 0x001F, sw = 8, sh = 4, dw = 16, dh = 8;
  Boot(16, background);
  // The key colour under the left half of where the overlay goes first, (10, 20) to (18, 28).
  for (ULONG y = 20; y < 28; y++) {
    for (ULONG x = 10; x < 18; x++) Store((y * kSide + x) * 2, key);
  }
  BYTE *fb = memory_.frameBuffer;
  PackedImage(fb + kSource, sw, sh, false, 60);
  PackedImage(fb + kSecond, sw, sh, true, 90);
  const std::vector<ULONG> primary = Screen();

  struct Step {
    const char *name;
    std::vector<std::pair<ULONG, std::vector<std::pair<ULONG, ULONG>>>> writes;   // object, methods
    LONG left, top;        // where the overlay shows, -1: hidden
    bool keyed, uyvy;
    bool starts;           // a buffer is started, which writes the overlay notifier
  };
  const ULONG at1 = 20 << 16 | 10, at2 = 40 << 16 | 30;
  const Step steps[] = {
      {"shown through buffer 0 where the key matches",
       {{0x80023FA0, {{0x308, at1}, {0x300, 0x80000}, {0x304, 0x80000}}},
        {0x80023F90, {{0x31C, 0x20000}, {0x310, kSource}, {0x314, sw * 2}, {0x318, sh << 16 | sw}, {0x320, 0}}},
        {0x80023FB0, {{0x308, at1}, {0x30C, dh << 16 | dw}, {0x304, key | 0x8000}}}},
       10, 20, true, false, true},
      {"a key without its opaque bit keys nothing", {{0x80023FB0, {{0x304, 0}}}}, 10, 20, false, false, false},
      {"moved", {{0x80023FB0, {{0x308, at2}}}, {0x80023FA0, {{0x308, at2}}}}, 30, 40, false, false},
      {"buffer 1 started shows UYVY",
       {{0x80023F90, {{0x330, 0x20001}, {0x324, kSecond}, {0x328, sw * 2}, {0x32C, sh << 16 | sw}, {0x334, 0}}}},
       30, 40, false, true, true},
      {"hidden by a zero size", {{0x80023FB0, {{0x30C, 0}}}}, -1, -1, false, false, false},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    memory_.block[kOverlayNotifier + 14] = 0xFF;
    for (const auto &[object, methods] : s.writes) {
      for (const auto &m : methods) w_.Set(1, object, {m});
    }
    std::vector<ULONG> screen = Screen();
    for (LONG y = 0; y < (LONG)kSide; y++) {
      for (LONG x = 0; x < (LONG)kSide; x++) {
        bool inside = s.left >= 0 && x >= s.left && y >= s.top && x < s.left + (LONG)dw && y < s.top + (LONG)dh;
        bool shown = inside && (!s.keyed || Pixel(x, y) == key);
        ULONG got = screen[(size_t)y * kSide + (size_t)x];
        if (shown) {
          ULONG expect = PackedRgb(fb + (s.uyvy ? kSecond : kSource), sw, RefNearest((ULONG)(x - s.left), sw, dw),
                                   RefNearest((ULONG)(y - s.top), sh, dh), s.uyvy);
          ASSERT_TRUE(RefRgbNear(got, expect, 1)) << std::hex << got << " for " << expect << std::dec << " at " << x
                                                  << ", " << y;
        } else {
          ASSERT_EQ(got, primary[(size_t)y * kSide + (size_t)x]) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(memory_.block[kOverlayNotifier + 14], s.starts ? 0 : 0xFF) << "starting a buffer notifies";
  }
  EXPECT_TRUE(TakeReports().empty());
}

}  // namespace
