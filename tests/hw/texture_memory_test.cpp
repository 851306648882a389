// Texture memory of a hardware context: where textures are laid out and placed, the storage-format
// chooser, the square root that shapes video-memory surfaces, eviction in LRU order and the copy
// made before a change that queued commands could still read. The context's channel gets a PCI
// heap over the shared section by hand; video memory is not reachable here.
#include <math.h>

#include "frame/glapi.h"
#include "hw/hw_pci_heap.h"
#include "hw/hw_texture.h"
#include "raster/texel_format.h"
#include "wgl_fixture.h"

namespace {

struct TextureMemory : WglProcess {
  ULONG_PTR id = 0;
  GlContext *gc = nullptr;
  HwChannelState *hw = nullptr;
  HANDLE section = nullptr, mutex = nullptr;

  void SetUp() override {
    WglProcess::SetUp();
    HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
    id = DrvCreateContext(hdc);
    ASSERT_NE(id, 0u);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    gc = Handle(id)->context;
    hw = &((HwContext *)gc)->hw;
  }
  void TearDown() override {
    if (hw->pciHeap) {
      __glHwEvictAll(hw);
      __glHwFreePciHeap(hw);
      UnmapViewOfFile(hw->sectionView);
      hw->sectionView = nullptr;
      CloseHandle(section);
      CloseHandle(mutex);
    }
    DrvReleaseContext(id);
    DrvDeleteContext(id);
    WglProcess::TearDown();
  }
  // A PCI heap of `bytes` from its aligned base.
  void Heap(GLuint bytes) {
    section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes + 128,
                                 "KvOglNT_SharedMemoryNotifier");
    mutex = CreateMutexA(nullptr, FALSE, "KvOglNT_SharedMutex");
    hw->sectionView = (SharedSectionHeader *)MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    hw->sharedMutex = mutex;
    hw->maxPciTexHeapSize = bytes + 64;
    ASSERT_EQ(__glHwInitPciHeap(hw), 1u);
    ASSERT_EQ(hw->pciHeap->heapSize, bytes);
  }
  // A bound texture with level 0 of w x h (and every smaller level when mipmapped), texel value
  // `fill`, in ARGB 4-4-4-4.
  TextureObject *Texture(GLuint name, GLint w, GLint h, bool mipmapped = false, GLushort fill = 0x1234) {
    glBindTexture(GL_TEXTURE_2D, name);
    for (GLint level = 0;; level++) {
      std::vector<GLushort> image((size_t)(w * h), fill);
      glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA4, w, h, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, image.data());
      if (!mipmapped || (w == 1 && h == 1)) break;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    EXPECT_EQ(gc->error, (GLenum)GL_NO_ERROR);
    return gc->textureUnits.bound[0][TEXTURE_TARGET_2D];
  }
  // The stored ARGB 4-4-4-4 texel of an RGBA 4-4-4-4 client texel.
  static GLushort Argb(GLushort rgba) { return (GLushort)(rgba << 12 | rgba >> 4); }
  static GLushort Texel(const HwTexMemory *record, GLuint x, GLuint y) {
    return ((const GLushort *)record->cpuAddress)[__glHwSpread(x) | __glHwSpread(y) << 1];
  }
};

struct PlacementCase {
  const char *title;
  GLint w, h;
  bool mipmapped;
  GLint log2Top, log2Bottom;
  GLuint bytes;
  bool noVidMem;
  bool residentAtValidation;
};
const PlacementCase kPlacements[] = {
    {"256 x 256 mipmapped", 256, 256, true, 8, 2, 174752, false, false},
    {"16 x 16: below VidMemMinTexWidth", 16, 16, false, 4, 4, 512, true, false},
    {"64 x 64", 64, 64, false, 6, 6, 8192, false, false},
    {"256 x 8: aspect 32:1", 256, 8, false, 8, 8, 131072, true, false},
    {"2 x 2: one 4 x 4 level", 2, 2, false, 2, 2, 32, true, true},
    {"16 x 1 mipmapped down to a 4 x 4 square", 16, 1, true, 4, 2, 672, true, false},
};

TEST_F(TextureMemory, Placement) {
  Heap(0x40000);
  GLuint name = 1;
  for (const PlacementCase &c : kPlacements) {
    SCOPED_TRACE(c.title);
    TextureObject *tex = Texture(name++, c.w, c.h, c.mipmapped);
    HwTexMemory *r = tex->hwMemory;
    EXPECT_EQ(r->flags & TEX_LAYOUT_PENDING, 0);
    EXPECT_EQ(r->log2Top, c.log2Top);
    EXPECT_EQ(r->log2Bottom, c.log2Bottom);
    EXPECT_EQ((r->flags & TEX_NO_VIDMEM) != 0, c.noVidMem);
    EXPECT_EQ((r->flags & TEX_RESIDENT) != 0, c.residentAtValidation);
    EXPECT_FLOAT_EQ(r->coordScale, ldexpf(1, 11 - c.log2Top));
    EXPECT_FLOAT_EQ(r->coordBias, 7 * ldexpf(1, -(c.log2Top + 4)));
    ASSERT_EQ(__glHwMakeResident(gc, tex), 1u);
    EXPECT_EQ(r->size, c.bytes);
    EXPECT_EQ(r->kind, (GLuint)HW_TEX_PCI);
    EXPECT_EQ(r->cpuAddress, (GLubyte *)(hw->pciHeap->alignedBase + r->dmaOffset));
    EXPECT_EQ(Texel(r, 0, 0), Argb(0x1234));
    EXPECT_EQ(Texel(r, (1u << c.log2Top) - 1, (1u << c.log2Top) - 1), Argb(0x1234));
    __glHwEvictAll(hw);
  }
}

TEST_F(TextureMemory, NewLevelZeroSizeLaysOutAgain) {
  Heap(0x10000);
  TextureObject *tex = Texture(1, 64, 64, true);
  ASSERT_EQ(__glHwMakeResident(gc, tex), 1u);
  EXPECT_NE(hw->pciHeap->shared->usedBytes, 0u);
  // Another image of the same size only drops the memory until the next use.
  Texture(1, 64, 64);
  EXPECT_EQ(tex->hwMemory->flags & (TEX_RESIDENT | TEX_LAYOUT_PENDING), 0);
  EXPECT_EQ(tex->hwMemory->log2Bottom, 2);
  EXPECT_EQ(hw->pciHeap->shared->usedBytes, 0u);
  Texture(1, 16, 16);
  EXPECT_EQ(tex->hwMemory->log2Top, 4);
  EXPECT_EQ(tex->hwMemory->log2Bottom, 4);
  EXPECT_TRUE(tex->hwMemory->flags & TEX_NO_VIDMEM);
}

struct ChooserCase {
  GLenum internalFormat;
  GLint texel;  // -1: none
  GLenum base;
};
const ChooserCase kChooser[] = {
    {GL_RGB5_A1, TEXEL_ARGB1555, GL_RGBA},        {GL_RGBA8, TEXEL_ARGB4444, GL_RGBA},
    {GL_LUMINANCE8, TEXEL_RGB555, GL_LUMINANCE},  {GL_COLOR_INDEX16_EXT, TEXEL_CI16, GL_COLOR_INDEX},
    {GL_COLOR_INDEX4_EXT, TEXEL_CI8, GL_COLOR_INDEX}, {GL_ALPHA8, TEXEL_A4, GL_ALPHA},
    {3, TEXEL_RGB555, GL_RGB},                    {2, TEXEL_ARGB4444, GL_LUMINANCE_ALPHA},
    {GL_INTENSITY12, TEXEL_ARGB4444, GL_INTENSITY}, {GL_R3_G3_B2, TEXEL_RGB555, GL_RGB},
    {GL_LUMINANCE12_ALPHA4, TEXEL_ARGB1555, GL_LUMINANCE_ALPHA}, {GL_RGB10_A2, TEXEL_ARGB1555, GL_RGBA},
    {GL_LUMINANCE8_ALPHA8, TEXEL_ARGB4444, GL_LUMINANCE_ALPHA}, {GL_RGB, -1, 0}, {GL_RGBA, -1, 0},
    {GL_DEPTH_COMPONENT, -1, 0}, {5, -1, 0},
};

TEST_F(TextureMemory, Chooser) {
  for (const ChooserCase &c : kChooser) {
    GLenum base = 0;
    const TexelFormat *tf = __glHwChooseTexFormat(c.internalFormat, &base);
    if (c.texel < 0 && c.internalFormat != GL_RGB && c.internalFormat != GL_RGBA) {
      EXPECT_EQ(tf, nullptr) << std::hex << c.internalFormat;
      continue;
    }
    if (c.texel < 0) continue;
    ASSERT_NE(tf, nullptr) << std::hex << c.internalFormat;
    EXPECT_EQ(tf->index, c.texel) << std::hex << c.internalFormat;
    EXPECT_EQ(base, c.base) << std::hex << c.internalFormat;
  }
}

// Three Newton steps from the rule's first guess: exact for many values, never below the integer
// square root and at most 6 above it.
TEST(HwISqrt, RuleFromZeroToAMillion) {
  struct {
    GLint x, root;
  } pinned[] = {{-5, 0}, {0, 0}, {1, 1}, {3, 1}, {7, 2}, {8, 2}, {9, 3}, {35, 5}, {36, 6}, {143, 12},
                {4096, 64}, {87376, 295}, {87504, 296}, {562456, 755}, {1000000, 1000}};
  for (auto p : pinned) EXPECT_EQ(__glHwISqrt(p.x), p.root) << p.x;
  GLint worst = 0;
  for (GLint x = 1; x <= 1000000; x++) {
    const GLint r = __glHwISqrt(x), s = (GLint)sqrt((double)x);
    if (r < s || r - s > 6) {
      ADD_FAILURE() << x << " -> " << r;
      break;
    }
    worst = r - s > worst ? r - s : worst;
  }
  EXPECT_EQ(worst, 6);
}

// Room for three 64 x 64 textures: each new one evicts the least recently used.
TEST_F(TextureMemory, EvictionInLruOrder) {
  Heap(30000);
  TextureObject *t[6] = {};
  for (GLuint i = 1; i <= 5; i++) t[i] = Texture(i, 64, 64);
  auto resident = [&] {
    std::string s;
    for (GLuint i = 1; i <= 5; i++)
      if (t[i]->hwMemory->flags & TEX_RESIDENT) s += (char)('A' + i - 1);
    return s;
  };
  for (GLuint i : {1, 2, 3}) ASSERT_EQ(__glHwMakeResident(gc, t[i]), 1u);
  EXPECT_EQ(resident(), "ABC");
  __glHwMakeResident(gc, t[1]);  // A used again: B is the oldest
  ASSERT_EQ(__glHwMakeResident(gc, t[4]), 1u);
  EXPECT_EQ(resident(), "ACD");
  __glHwMakeResident(gc, t[3]);
  ASSERT_EQ(__glHwMakeResident(gc, t[5]), 1u);
  EXPECT_EQ(resident(), "CDE");
  EXPECT_EQ(hw->lruHead, t[4]->hwMemory);
  EXPECT_EQ(hw->lruTail, t[5]->hwMemory);
  // Larger than the heap: everything is evicted and still nothing fits.
  TextureObject *big = Texture(9, 128, 128);
  EXPECT_EQ(__glHwMakeResident(gc, big), 0u);
  EXPECT_EQ(resident(), "");
  EXPECT_EQ(hw->lruHead, nullptr);
  EXPECT_EQ(hw->pciHeap->shared->usedBytes, 0u);
}

// A sub-image right after a use goes to a copy; the copy the chip may still read keeps its texels
// and is taken again once two kick-offs have passed.
TEST_F(TextureMemory, CloneBeforeChange) {
  Heap(0x10000);
  hw->halfWords = 0x100;  // a push buffer stands
  hw->kickoffCount = 5;
  TextureObject *tex = Texture(1, 64, 64, false, 0x1111);
  ASSERT_EQ(__glHwMakeResident(gc, tex), 1u);
  HwTexMemory *first = tex->hwMemory;
  const GLushort patch[4] = {0x2222, 0x2222, 0x2222, 0x2222};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 8, 8, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, patch);
  HwTexMemory *second = tex->hwMemory;
  ASSERT_NE(second, first);
  EXPECT_EQ(second->olderCopy, first);
  EXPECT_EQ(first->newerCopy, second);
  EXPECT_TRUE(first->flags & TEX_OLD_COPY);
  EXPECT_TRUE(second->flags & TEX_NO_VIDMEM);
  EXPECT_EQ(hw->triStateDirty, 1);
  EXPECT_EQ(hw->stateKind, HW_STATE_NONE);
  EXPECT_EQ(Texel(second, 9, 9), Argb(0x2222));
  EXPECT_EQ(Texel(second, 10, 9), Argb(0x1111));
  EXPECT_EQ(Texel(first, 9, 9), Argb(0x1111)) << "the older copy keeps what the queued commands read";
  EXPECT_NE(first->cpuAddress, second->cpuAddress);

  // Drawn at 6, changed at 7: the first copy's kick-offs are done, so it is taken again.
  hw->kickoffCount = 6;
  __glHwMakeResident(gc, tex);
  hw->kickoffCount = 7;
  const GLushort patch2[1] = {0x3333};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, patch2);
  EXPECT_EQ(tex->hwMemory, first);
  EXPECT_EQ(first->olderCopy, second);
  EXPECT_EQ(first->flags & TEX_OLD_COPY, 0);
  EXPECT_EQ(Texel(first, 9, 9), Argb(0x2222));
  EXPECT_EQ(Texel(first, 0, 0), Argb(0x3333));
  EXPECT_EQ(Texel(second, 0, 0), Argb(0x1111));

  // Long after the last use the texels change in place.
  hw->kickoffCount = 20;
  glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 0, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, patch2);
  EXPECT_EQ(tex->hwMemory, first);
  EXPECT_EQ(Texel(first, 1, 0), Argb(0x3333));

  // Unloading frees the older copy with the texture's memory.
  Texture(1, 32, 32);
  EXPECT_EQ(tex->hwMemory, first);
  EXPECT_EQ(first->olderCopy, nullptr);
  EXPECT_EQ(hw->pciHeap->shared->usedBytes, 0u);
  hw->halfWords = 0;
}

// No memory for a copy: the change waits for the queue and is written in place.
TEST_F(TextureMemory, NoRoomForACopyWritesInPlace) {
  Heap(10000);
  hw->halfWords = 0x100;
  hw->kickoffCount = 3;
  TextureObject *tex = Texture(1, 64, 64, false, 0x1111);
  ASSERT_EQ(__glHwMakeResident(gc, tex), 1u);
  HwTexMemory *only = tex->hwMemory;
  const GLushort patch[1] = {0x4444};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 5, 6, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, patch);
  EXPECT_EQ(tex->hwMemory, only);
  EXPECT_EQ(only->olderCopy, nullptr);
  EXPECT_TRUE(only->flags & TEX_RESIDENT);
  EXPECT_EQ(Texel(only, 5, 6), Argb(0x4444));
  hw->halfWords = 0;
}

// A sub-image of a texture that is not resident only keeps it out of video memory.
TEST_F(TextureMemory, SubImageOfAnAbsentTexture) {
  Heap(0x10000);
  TextureObject *tex = Texture(1, 64, 64);
  ASSERT_FALSE(tex->hwMemory->flags & TEX_NO_VIDMEM);
  const GLushort patch[1] = {0x4444};
  glTexSubImage2D(GL_TEXTURE_2D, 0, 5, 6, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_EXT, patch);
  EXPECT_TRUE(tex->hwMemory->flags & TEX_NO_VIDMEM);
  EXPECT_EQ(tex->hwMemory->cpuAddress, nullptr);
}

TEST_F(TextureMemory, BuiltinTextures) {
  Heap(0x10000);
  __glHwCreateWhiteTexture(hw);
  __glHwCreatePointTexture(hw);
  __glHwCreateLineTexture(hw);
  ASSERT_NE(hw->whiteTexture->cpuAddress, nullptr);
  ASSERT_NE(hw->pointTexture->cpuAddress, nullptr);
  ASSERT_NE(hw->lineTexture->cpuAddress, nullptr);
  EXPECT_EQ(hw->whiteTexture->size, 32u);
  EXPECT_EQ(hw->pointTexture->size, 10880u);
  EXPECT_EQ(hw->pointTexture->log2Top, 6);
  EXPECT_EQ(hw->pointTexture->log2Bottom, 3);
  for (GLuint i = 0; i < 16; i++) EXPECT_EQ(Texel(hw->whiteTexture, i % 4, i / 4), 0xFFFF);
  for (GLuint y = 0; y < 4; y++)
    for (GLuint x = 0; x < 4; x++) EXPECT_EQ(Texel(hw->lineTexture, x, y), y == 1 ? 0xFFFF : 0x0FFF);
  // The disc: opaque at the centre, clear in the corners, graded between; level 1 the same.
  const HwTexMemory *point = hw->pointTexture;
  EXPECT_EQ(Texel(point, 32, 32), 0xFFFF);
  EXPECT_EQ(Texel(point, 0, 0), 0x0FFF);
  bool graded = false;
  for (GLuint i = 0; i < 64 * 64; i++) {
    const GLuint alpha = Texel(point, i % 64, i / 64) >> 12;
    graded |= alpha > 0 && alpha < 15;
  }
  EXPECT_TRUE(graded);
  const GLushort *level1 = (const GLushort *)__glHwLevelAddress(point, 1);
  EXPECT_EQ(level1[__glHwSpread(16) | __glHwSpread(16) << 1], 0xFFFF);
  EXPECT_EQ(level1[0], 0x0FFF);
  __glHwFreeWhiteTexture(hw);
  __glHwFreePointTexture(hw);
  __glHwFreeLineTexture(hw);
  EXPECT_EQ(hw->whiteTexture, nullptr);
  EXPECT_EQ(hw->pciHeap->shared->usedBytes, 0u);
}

}  // namespace
