// A client's 3D object graph written straight into the FIFO, as the hardware layer binds it: the
// colour surface 0x1008, the depth surfaces 0x100A and 0x100B, the two triangle objects (0x100C
// reading textures from video memory, 0x100D from a block that stands in for the PCI heap), the
// colour and depth clear rectangles and the clip object, on a 64 x 64 5-5-5 window.
#pragma once

#include <math.h>

#include <vector>

#include "../nt/kernel_fixture.h"
#include "graph_writer.h"

enum : ULONG {
  kColourOffset = 0x0, kDepthOffset = 0x10000, kTextureOffset = 0x20000, kWhiteOffset = 0x30000,
  kPitch = 128, kSide = 64, kHeapBytes = 0x10000,
  kFrameDma = 0x1003, kVideoTexDma = 0x1006, kHeapTexDma = 0x1005,
  kTriVideo = 0x100C, kTriHeap = 0x100D,
  kDepthOff = 0x4081000, kNoBlend = 0xC00, kNoTexture = 0xF0,
};

// One vertex packet as the driver writes it.
struct Packet {
  ULONG control;
  ULONG fog;          // bits 31-24 of word 0
  ULONG colour;       // 0xAARRGGBB
  float x, y, z, rhw, s, t;
};

inline ULONG FloatBits(float f) {
  ULONG u;
  memcpy(&u, &f, sizeof u);
  return u;
}

// Texel (x, y) of a square level in Morton order, from its own bit loop.
inline ULONG Morton(ULONG x, ULONG y) {
  ULONG index = 0;
  for (ULONG bit = 0; bit < 16; bit++) {
    index |= ((x >> bit) & 1) << (2 * bit) | ((y >> bit) & 1) << (2 * bit + 1);
  }
  return index;
}

class TriangleTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    KvxOpenChannel();
    size_t bytes = 0;
    KvxVideoMemory(&bytes);
    fb_ = (BYTE *)KvxMapPhysical(KvxCurrentConfig()->frameBufferBase, bytes);
    heap_ = (BYTE *)MapLowMemory(kHeapBytes);
    ASSERT_NE(heap_, MAP_FAILED);
    ASSERT_TRUE(Context(kFrameDma, 61, fb_, (ULONG)bytes - 1));
    ASSERT_TRUE(Context(kVideoTexDma, 61, fb_, (ULONG)bytes - 1));
    ASSERT_TRUE(Context(kHeapTexDma, 2, heap_, kHeapBytes - 1));
    w_.Create(0x0E, {0x1019, 0x1018, 0x101C, 0x101D, 0x101E, 0x1015, 0x1016});
    w_.Create(0x46, {0x101F, 0x1020, 0x1021});
    w_.Create(0x3E, {0x1008, 0x100A});
    w_.Create(0x45, {0x100B});
    w_.Create(0x48, {kTriHeap, kTriVideo});
    w_.Create(0x1E, {0x100E, 0x100F});
    w_.Create(0x19, {0x1012});
    w_.Create(0x10, {0x1013, 0x1014});
    w_.Set(4, 0x1008, {{0x304, kFrameDma}, {0x204, 0x101E}, {0x208, 0x101D}, {0x20C, 0x1015}, {0x300, 0x1000000},
                       {0x308, kPitch}, {0x30C, kColourOffset}});
    w_.Set(0, 0x100A, {{0x304, kFrameDma}, {0x204, 0x1016}, {0x300, 0x1010001}, {0x308, kPitch}, {0x30C, kDepthOffset}});
    w_.Set(0, 0x1012, {{0x200, 0x101C}, {0x300, 0}, {0x304, 0x7FFF7FFF}});
    w_.Set(5, 0x100B, {{0x200, 0x101F}, {0x204, 0x1020}, {0x208, 0x1021}, {0x304, kFrameDma}, {0x300, 0},
                       {0x308, kPitch}, {0x30C, kDepthOffset}});
    w_.Set(1, kTriVideo, {{0x200, 0x1019}, {0x204, 0x1021}, {0x208, 0x101F}, {0x300, kVideoTexDma}});
    w_.Set(1, kTriHeap, {{0x200, 0x1018}, {0x204, 0x1020}, {0x208, 0x101F}, {0x300, kHeapTexDma}});
    w_.Set(0, 0x1013, {{0x204, 0x101C}, {0x208, 0x1019}, {0x200, 0x101D}});
    w_.Set(0, 0x1014, {{0x204, 0x101C}, {0x208, 0x1018}, {0x200, 0x101E}});
    w_.Set(2, 0x100E, {{0x200, 0x1015}, {0x300, 1}, {0x304, 0}});
    w_.Set(3, 0x100F, {{0x200, 0x1016}, {0x300, 0x1010001}, {0x304, 0}});
    memset(fb_ + kWhiteOffset, 0xFF, 32);
    State(kTriVideo, kWhiteOffset, 0x22100000, kDepthOff | kNoBlend | kNoTexture, 0x800, 0xFFFFFFFF);
  }
  void TearDown() override {
    munmap(heap_, kHeapBytes);
    KernelTest::TearDown();
  }

  // The six state words, with the triangle object set on subchannel 1.
  void State(ULONG object, ULONG offset, ULONG format, ULONG control, ULONG alpha, ULONG fog) {
    w_.Set(1, object, {{0x304, offset}, {0x308, format}, {0x30C, 0xF40000}, {0x310, fog}, {0x314, control},
                       {0x318, alpha}});
  }
  void Control(ULONG control) { w_.Set(1, object_, {{0x314, control}}); }
  void Send(const Packet &p, ULONG at = 0) {
    ULONG m = 0x1000 + 32 * at;
    w_.Set(1, object_, {{m, p.fog << 24 | p.control}, {m + 4, p.colour}, {m + 8, FloatBits(p.x)},
                        {m + 12, FloatBits(p.y)}, {m + 16, FloatBits(p.z)}, {m + 20, FloatBits(p.rhw)},
                        {m + 24, FloatBits(p.s)}, {m + 28, FloatBits(p.t)}});
  }
  // A triangle as the untextured writer sends it: controls 0, 1 and 0x102.
  void Triangle(Packet a, Packet b, Packet c) {
    a.control = 0;
    b.control = 1;
    c.control = 0x102;
    Send(a, 0);
    Send(b, 1);
    Send(c, 2);
  }
  // The colour clear as the driver sends it: x-8-8-8 with the alpha byte set.
  void Clear(ULONG rgb, ULONG x = 0, ULONG y = 0, ULONG w = kSide, ULONG h = kSide) {
    w_.Set(2, 0x100E, {{0x304, 0xFF000000 | rgb}, {0x400, y << 16 | x}, {0x404, h << 16 | w}});
  }
  void ClearDepth(ULONG depth) { w_.Set(3, 0x100F, {{0x304, depth}, {0x400, 0}, {0x404, kSide << 16 | kSide}}); }

  USHORT Pixel(ULONG x, ULONG y) const { return *(USHORT *)(fb_ + kColourOffset + y * kPitch + 2 * x); }
  USHORT Depth(ULONG x, ULONG y) const { return *(USHORT *)(fb_ + kDepthOffset + y * kPitch + 2 * x); }
  ULONG Count(USHORT value) const {
    ULONG n = 0;
    for (ULONG y = 0; y < kSide; y++)
      for (ULONG x = 0; x < kSide; x++) n += Pixel(x, y) == value;
    return n;
  }

  FifoWriter w_;
  BYTE *fb_ = nullptr;
  BYTE *heap_ = nullptr;
  ULONG object_ = kTriVideo;
};
