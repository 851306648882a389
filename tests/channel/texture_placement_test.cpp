// Texture memory of a context brought up on the booted board: the built-in textures in the PCI
// heap; textures in video memory, read back by the chip's triangle object through the frame
// buffer's DMA context; the surface rounded to whole rows; the fall-back to the PCI heap when the
// surface lies beyond what the frame-buffer DMA objects reach.
#include <string.h>

#include <vector>

#include "channel_fixture.h"
#include "hw/hw_pci_heap.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"

namespace {

// A square texture record of levels log2Top down to log2Bottom, with no memory yet.
HwTexMemory Record(GLubyte log2Top, GLubyte log2Bottom) {
  HwTexMemory r = {};
  r.log2Top = log2Top;
  r.log2Bottom = log2Bottom;
  return r;
}

GLuint Bytes(const HwTexMemory &r) {
  GLuint texels = 0;
  for (GLint i = r.log2Bottom; i <= r.log2Top; i++) texels += 1u << (2 * i);
  return 2 * texels;
}

// The locked extent of a DirectDraw surface.
struct Extent {
  GLubyte *start;
  size_t bytes;
  DWORD width, height;
};
Extent Locked(void *surface) {
  LPDIRECTDRAWSURFACE s = (LPDIRECTDRAWSURFACE)surface;
  DDSURFACEDESC desc;
  __wglClearSurfaceDesc(&desc);
  if (IDirectDrawSurface_Lock(s, nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return {};
  IDirectDrawSurface_Unlock(s, desc.lpSurface);
  return {(GLubyte *)desc.lpSurface, (size_t)desc.lPitch * desc.dwHeight, desc.dwWidth, desc.dwHeight};
}

LPDIRECTDRAWSURFACE Offscreen(const HwChannelState &s, DWORD width, DWORD height) {
  LPDIRECTDRAW dd = (LPDIRECTDRAW)s.directDraw;
  DDSURFACEDESC desc;
  __wglClearSurfaceDesc(&desc);
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  desc.dwWidth = width;
  desc.dwHeight = height;
  LPDIRECTDRAWSURFACE surface = nullptr;
  return IDirectDraw_CreateSurface(dd, &desc, &surface, nullptr) == DD_OK ? surface : nullptr;
}

TEST_F(ChannelTest, AVideoMemoryTextureIsWhatTheChipReads) {
  HwContext *hc = BringUp();
  ASSERT_TRUE(hc->hw.ready);
  HwChannelState *s = &hc->hw;
  ASSERT_EQ(s->frameBufferBase, (uintptr_t)__wglDDraw.frameBase);
  ASSERT_NE(s->frameBufferBase, 0u);
  EXPECT_EQ(s->regionSize, 0u);
  HwTexMemory r = Record(6, 6);
  ASSERT_TRUE(__glHwAllocTexMemory(s, &r, Bytes(r)));
  ASSERT_EQ(r.kind, (GLuint)HW_TEX_VIDEO);
  ASSERT_NE(r.surface, nullptr);
  EXPECT_EQ(r.cpuAddress, (GLubyte *)(s->frameBufferBase + r.dmaOffset));
  EXPECT_EQ(r.dmaOffset % 256, 0u);
  // An offscreen surface of the display driver's heap, past the visible screen.
  const Extent surface = Locked(r.surface);
  EXPECT_GE(r.cpuAddress, surface.start);
  EXPECT_LE(r.cpuAddress + r.size, surface.start + surface.bytes);
  EXPECT_GE(r.dmaOffset, 640u * 480u * 2u);
  EXPECT_LE(r.dmaOffset + r.size + 512, s->frameDmaSize);

  std::vector<GLushort> image(64 * 64);
  for (GLuint i = 0; i < image.size(); i++) image[i] = (GLushort)(i * 2654435761u >> 13);
  __glHwUploadLevel(image.data(), 0, &r, 64, 64);
  s->triState[HW_STATE_TEX_OFFSET] = r.dmaOffset;
  s->triState[HW_STATE_TEX_FORMAT] = 6u << 28 | 6u << 24 | __glHwTexFormatCode(TEXEL_RGB565);
  s->triangleObject = r.kind;
  __glHwWriteTriangleState(s, __glHwReserve(s, HW_STATE_LOAD_WORDS));
  s->pending = 1;
  __glHwFinishProc(&hc->gc);
  ULONG context = 0;
  ASSERT_TRUE(KvxDmaChannelObjectMethod(Channel(hc), HW_TEX_VIDEO, 0x300, &context));
  EXPECT_EQ(context, Handle(hc, HW_HANDLE_FRAME2));
  for (GLuint y = 0; y < 64; y++) {
    for (GLuint x = 0; x < 64; x++) {
      ULONG raw = 0, argb = 0;
      ASSERT_TRUE(KvxDmaChannelTextureTexel(Channel(hc), HW_TEX_VIDEO, 0, x, y, &raw, &argb)) << x << "," << y;
      ASSERT_EQ(raw, image[y * 64 + x]) << x << "," << y;
    }
  }
  __glHwFreeTexMemory(s, &r);
  EXPECT_EQ(r.surface, nullptr);
  Destroy(hc);
  ExpectNothingHeld();
}

// The 256x256 texture with all its levels: a surface of w = isqrt(t) texels a row and ceil(t/w)
// rows, t the texels after the 256-byte rounding; writing every byte of it leaves the surfaces
// before and after it alone although its own start is not on 256 bytes.
TEST_F(ChannelTest, AMipmappedTextureGetsWholeRowsAndStaysInsideItsSurface) {
  HwContext *hc = BringUp();
  ASSERT_TRUE(hc->hw.ready);
  HwChannelState *s = &hc->hw;
  LPDIRECTDRAWSURFACE before = Offscreen(*s, 3, 1);
  ASSERT_NE(before, nullptr);
  HwTexMemory r = Record(8, 0);
  ASSERT_TRUE(__glHwAllocTexMemory(s, &r, Bytes(r)));
  ASSERT_EQ(r.kind, (GLuint)HW_TEX_VIDEO);
  LPDIRECTDRAWSURFACE after = Offscreen(*s, 3, 1);
  ASSERT_NE(after, nullptr);
  const GLint t = (GLint)((Bytes(r) + 255) / 2), w = __glHwISqrt(t);
  const Extent surface = Locked(r.surface);
  EXPECT_EQ(surface.width, (DWORD)w);
  EXPECT_EQ(surface.height, (DWORD)((t + w - 1) / w));
  EXPECT_NE((uintptr_t)surface.start % 256, 0u);
  EXPECT_LE(r.cpuAddress + r.size, surface.start + surface.bytes);

  std::vector<Extent> guards = {Locked(before), Locked(after)};
  for (const Extent &g : guards) memset(g.start, 0xC3, g.bytes);
  memset(r.cpuAddress, 0x5A, r.size);
  for (const Extent &g : guards)
    for (size_t i = 0; i < g.bytes; i++) ASSERT_EQ(g.start[i], 0xC3) << i;
  __glHwFreeTexMemory(s, &r);
  IDirectDrawSurface_Release(before);
  IDirectDrawSurface_Release(after);
  Destroy(hc);
  ExpectNothingHeld();
}

// A surface whose texels and the 512 bytes after them pass the end of the frame-buffer DMA objects
// is given back and the texture goes to the PCI heap.
TEST_F(ChannelTest, ATextureBeyondTheFrameBufferObjectsGoesToTheHeap) {
  HwContext *hc = BringUp();
  ASSERT_TRUE(hc->hw.ready);
  HwChannelState *s = &hc->hw;
  const GLuint covered = s->frameDmaSize;
  ASSERT_NE(covered, 0u);
  HwTexMemory probe = Record(6, 6);
  ASSERT_TRUE(__glHwAllocTexMemory(s, &probe, Bytes(probe)));
  ASSERT_EQ(probe.kind, (GLuint)HW_TEX_VIDEO);
  const GLuint offset = probe.dmaOffset, end = offset + probe.size + 512;
  __glHwFreeTexMemory(s, &probe);
  const struct {
    GLuint frameDmaSize, kind;
  } cases[] = {{end, HW_TEX_VIDEO}, {end - 1, HW_TEX_PCI}, {0, HW_TEX_PCI}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.frameDmaSize);
    s->frameDmaSize = c.frameDmaSize;
    HwTexMemory r = Record(6, 6);
    ASSERT_TRUE(__glHwAllocTexMemory(s, &r, Bytes(r)));
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == HW_TEX_PCI) {
      EXPECT_EQ(r.surface, nullptr);
      EXPECT_EQ(r.cpuAddress, (GLubyte *)(s->pciHeap->alignedBase + r.dmaOffset));
    } else {
      EXPECT_EQ(r.dmaOffset, offset);
    }
    __glHwFreeTexMemory(s, &r);
  }
  s->frameDmaSize = covered;
  Destroy(hc);
  ExpectNothingHeld();
}

TEST_F(ChannelTest, BuiltinTexturesGoToTheHeap) {
  for (DWORD heapSize : {0x100000u}) {
    SCOPED_TRACE(heapSize);
    SetSetting("MaxPCITexHeapSize", heapSize);
    HwContext *hc = BringUp();
    ASSERT_TRUE(hc->hw.ready);
    const HwChannelState &s = hc->hw;
    for (const HwTexMemory *t : {s.whiteTexture, s.pointTexture, s.lineTexture}) {
      ASSERT_NE(t, nullptr);
      ASSERT_NE(t->cpuAddress, nullptr);
      if (heapSize) {
        EXPECT_EQ(t->kind, (GLuint)HW_TEX_PCI);
        EXPECT_EQ(t->cpuAddress, (GLubyte *)(s.pciHeap->alignedBase + t->dmaOffset));
        EXPECT_EQ(t->surface, nullptr);
      } else {
        EXPECT_EQ(t->kind, (GLuint)HW_TEX_VIDEO);
        EXPECT_EQ(t->cpuAddress, (GLubyte *)(s.frameBufferBase + t->dmaOffset));
        EXPECT_EQ(t->dmaOffset % 256, 0u);
        EXPECT_NE(t->surface, nullptr);
      }
    }
    EXPECT_EQ(((const GLushort *)s.whiteTexture->cpuAddress)[15], 0xFFFF);
    Destroy(hc);
  }
  ExpectNothingHeld();
}

// Textures of 128x128 with their mipmaps fill video memory until the rest go to the PCI heap:
// every one in video memory ends inside the usable memory the processor's view covers (the top
// 64 KB of the board's 4 MB are not mapped), so uploading them writes through that view only.
TEST_F(ChannelTest, TexturesFillVideoMemoryOnlyUpToTheMappedEnd) {
  HwContext *hc = BringUp();
  ASSERT_TRUE(hc->hw.ready);
  HwChannelState *s = &hc->hw;
  const uint64_t usable = 0x400000 - 0x10000;
  std::vector<HwTexMemory> records(400);
  size_t made = 0, inVideo = 0, pastTheView = 0;
  bool full = false;
  for (; made < records.size() && !full; made++) {
    HwTexMemory &r = records[made];
    r = Record(7, 0);
    ASSERT_TRUE(__glHwAllocTexMemory(s, &r, Bytes(r))) << made;
    if (r.kind != HW_TEX_VIDEO) {
      full = true;
      continue;
    }
    inVideo++;
    if (r.dmaOffset + (uint64_t)r.size > usable) {
      pastTheView++;
    } else {
      memset(r.cpuAddress, 0x5A, r.size);   // as the upload writes it
    }
  }
  EXPECT_TRUE(full);
  EXPECT_GT(inVideo, 60u);
  EXPECT_EQ(pastTheView, 0u);
  for (size_t i = 0; i < made; i++) __glHwFreeTexMemory(s, &records[i]);
  Destroy(hc);
  ExpectNothingHeld();
}

}  // namespace
