// Texture memory of a context brought up on the booted board: the built-in textures in the PCI
// heap.
#include "channel_fixture.h"
#include "hw/hw_pci_heap.h"
#include "hw/hw_texture.h"

namespace {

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

}  // namespace
