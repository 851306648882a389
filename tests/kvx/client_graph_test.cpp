// The OpenGL client's objects as the simulator resolves them (triangles through the clip stages
// that take the clip rectangle on their first input, the blit from the colour surface to the front
// surface) and the swap's blits of a window's visible rectangles into the front buffer.
#include <vector>

#include "graph_fixture.h"
#include "scan_mode.h"

namespace {

const ULONG kClient = 0x10000;   // the client's DMA handles carry its id in the high half
const ULONG kBack = 0x20000;     // the colour (back) buffer's video-memory offset
// 64 pixels of two bytes make a 128-byte row. The front surface takes 64 * 128 = 0x2000 bytes from
// offset 0, well short of kBack.
const ULONG kSide = 64, kPitch = kSide * 2;

// Builds the client's whole object graph before each test. Objects are joined by naming the same
// connector handle: triangle 0x100E and surface 0x1008 both name 0x1015, and that makes the
// surface its target.
class ClientGraphTest : public GraphFixture {
protected:
  void SetUp() override {
    GraphFixture::SetUp();
    // The last argument is an inclusive limit, the size less one: 15 below covers a 16-byte
    // notifier.
    ASSERT_TRUE(Context(kClient + 0x1003, KVX_DMA_VIDEO_MEMORY, memory_.frameBuffer, memory_.regionSize - 1));
    ASSERT_TRUE(Context(kClient + 0x1001, KVX_DMA_NOTIFIER, memory_.block + kIdleNotifier, 15));
    ASSERT_TRUE(Context(kClient + 0x1002, KVX_DMA_NOTIFIER, memory_.block + kFlipNotifier, 15));
    const std::pair<ULONG, std::vector<ULONG>> objects[] = {
        {0x0E, {0x1018, 0x1019, 0x1015, 0x1016, 0x1017, 0x101A, 0x101B, 0x101C, 0x101D, 0x101E}},
        {0x46, {0x101F, 0x1020, 0x1021}},
        {0x3E, {0x1008, 0x1009, 0x100A}},
        {0x45, {0x100B}},
        {0x48, {0x100D, 0x100C}},
        {0x1F, {0x1011}},
        {0x1E, {0x100E, 0x100F, 0x1010}},
        {0x19, {0x1012}},
        {0x10, {0x1013, 0x1014}},
    };
    for (const auto &[cls, handles] : objects) {
      for (ULONG handle : handles) w_.Create(cls, {handle}, 0);
    }
    const ULONG fb = kClient + 0x1003, sync = kClient + 0x1001;
    // The colour surface. Its five connectors are the ends of five paths: the blit's source
    // (0x101A), the two clip stages (0x101E, 0x101D), and objects 0x100E (0x1015) and 0x1010
    // (0x1017).
    w_.Set(4, 0x1008, {{0x304, fb}, {0x200, 0x101A}, {0x204, 0x101E}, {0x208, 0x101D}, {0x20C, 0x1015},
                       {0x210, 0x1017}, {0x300, 0x1000000}, {0x308, kPitch}, {0x30C, kBack}});
    // The front surface shares the colour surface's context and pitch; the offset of 0 and the
    // connector 0x101B, the blit's destination, set it apart.
    w_.Set(0, 0x1009, {{0x304, fb}, {0x204, 0x101B}, {0x300, 0x1000000}, {0x308, kPitch}, {0x30C, 0}});
    w_.Set(0, 0x100A, {{0x304, fb}, {0x204, 0x1016}, {0x300, 0x1010001}});
    w_.Set(0, 0x1012, {{0x200, 0x101C}});
    w_.Set(5, 0x100B, {{0x200, 0x101F}, {0x204, 0x1020}, {0x208, 0x1021}, {0x304, fb}, {0x300, 0}, {0x308, 16}, {0x30C, 0}});
    // This triangle reaches the colour surface through a clip stage: its output 0x1019 is the
    // second input of 0x1013, whose output 0x101D is named by 0x1008. 0x100D goes the same way by
    // 0x1018, 0x1014 and 0x101E.
    w_.Set(1, 0x100C, {{0x100, sync}, {0x200, 0x1019}, {0x204, 0x1021}, {0x208, 0x101F}});
    w_.Set(1, 0x100D, {{0x100, sync}, {0x200, 0x1018}, {0x204, 0x1020}, {0x208, 0x101F}});
    // Method 0x204 takes the clip rectangle and 0x208 the image. Both stages name 0x101C, so the
    // one rectangle 0x1012 serves both.
    w_.Set(0, 0x1013, {{0x204, 0x101C}, {0x208, 0x1019}, {0x200, 0x101D}});
    w_.Set(0, 0x1014, {{0x204, 0x101C}, {0x208, 0x1018}, {0x200, 0x101E}});
    w_.Set(7, 0x1011, {{0x100, sync}, {0x204, 0x101A}, {0x200, 0x101B}});
    w_.Set(2, 0x1010, {{0x100, kClient + 0x1002}, {0x200, 0x1017}, {0x300, 1}, {0x304, 0}});
    w_.Set(2, 0x100E, {{0x100, sync}, {0x200, 0x1015}, {0x300, 1}, {0x304, 0}});
    w_.Set(3, 0x100F, {{0x100, sync}, {0x200, 0x1016}, {0x300, 0x1010001}, {0x304, 0}});
  }
  ULONG Front(ULONG x, ULONG y) const { return Read(y * kPitch + x * 2); }
  ULONG Back(ULONG x, ULONG y) const { return Read(kBack + y * kPitch + x * 2); }
  // Puts a 16-bit pixel together from its two bytes, low byte first.
  ULONG Read(ULONG offset) const { return (ULONG)memory_.frameBuffer[offset] | (ULONG)memory_.frameBuffer[offset + 1] << 8; }

  FifoWriter w_;
};

TEST_F(ClientGraphTest, TrianglesPassTheClipStagesAndTheBlitJoinsColourToFront) {
  // The handles expected along each path; 0 means that the path has no such object. Only the blit
  // has a source surface.
  struct Case {
    ULONG render, clipStage, clip, source, surface;
  };
  const Case cases[] = {
      {0x100C, 0x1013, 0x1012, 0, 0x1008},
      {0x100D, 0x1014, 0x1012, 0, 0x1008},
      {0x1011, 0, 0, 0x1008, 0x1009},
      {0x100E, 0, 0, 0, 0x1008},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.render);
    KvxRenderContext context;
    ASSERT_TRUE(KvxResolveRender(c.render, &context));
    EXPECT_EQ(context.clipStage, c.clipStage);
    EXPECT_EQ(context.clip, c.clip);
    EXPECT_EQ(context.source, c.source);
    EXPECT_EQ(context.surface, c.surface);
    EXPECT_EQ(context.surfaceContext, kClient + 0x1003);
  }
  EXPECT_TRUE(TakeReports().empty());
}

// A window at (-8, 10), 32x32, partly off the left edge and partly covered by another window over
// (10, 20) to (16, 42): three visible rectangles, each blitted from the back buffer's matching
// place. The screen shows the back buffer only inside them.
TEST_F(ClientGraphTest, SwapBlitsShowTheBackBufferOnlyInsideTheVisibleRectangles) {
  SetMode(2, kPitch / 8, 0);
  // Gives palette entry i the value i in red, green and blue, so the lookup on the way to the
  // screen changes nothing and the expected colour follows from the pixel alone.
  for (ULONG i = 0; i < 256; i++) {
    KvxPortWrite(0x3C8, 1, i);
    for (int c = 0; c < 3; c++) KvxPortWrite(0x3C9, 1, i);
  }
  const ULONG background = 0x2108;
  for (ULONG y = 0; y < kSide; y++) {
    for (ULONG x = 0; x < kSide; x++) {
      // A step in x changes the value by 37 and a step in y by 11, so a blit that is off by a
      // pixel shows. The largest value, 63 * 48 = 3024, stays below the background's 0x2108, so
      // the two are never confused.
      ULONG back = (x * 37 + y * 11) & 0x7FFF;
      memcpy(memory_.frameBuffer + y * kPitch + x * 2, &background, 2);
      memcpy(memory_.frameBuffer + kBack + y * kPitch + x * 2, &back, 2);
    }
  }
  const LONG originX = -8, originY = 10;
  struct Rect {
    LONG left, top, right, bottom;
  };
  const Rect visible[3] = {{0, 10, 24, 20}, {0, 20, 10, 42}, {16, 20, 24, 42}};
  for (const Rect &r : visible) {
    // Positions in the back buffer count from the window's corner, with y in the high half. The
    // third rectangle starts at (16, 20) on the screen, which is (24, 10) in the window, so its
    // source is 0x000A0018. Subtracting the negative originX keeps x from going below 0 at the
    // screen's edge.
    ULONG source = (ULONG)(r.top - originY) << 16 | (ULONG)(r.left - originX);
    w_.Set(7, 0x1011, {{0x300, source}, {0x304, (ULONG)r.top << 16 | (ULONG)r.left},
                       {0x308, (ULONG)(r.bottom - r.top) << 16 | (ULONG)(r.right - r.left)}});
  }
  std::vector<ULONG> screen(kSide * kSide);
  ULONG width = 0, height = 0;
  ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
  for (LONG y = 0; y < (LONG)kSide; y++) {
    for (LONG x = 0; x < (LONG)kSide; x++) {
      bool inside = false;
      for (const Rect &r : visible) {
        inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
      }
      ULONG expect = inside ? Back((ULONG)(x - originX), (ULONG)(y - originY)) : background;
      ASSERT_EQ(Front((ULONG)x, (ULONG)y), expect) << x << ", " << y;
      // Each five-bit channel becomes eight bits by repeating its top three bits below it. The
      // background 0x2108 has 8 in every channel: 8 << 3 | 8 >> 2 is 0x42, giving 0x424242.
      ULONG rgb = ((expect >> 10 & 0x1F) << 3 | (expect >> 12 & 7)) << 16 | ((expect >> 5 & 0x1F) << 3 | (expect >> 7 & 7)) << 8 |
                  ((expect & 0x1F) << 3 | (expect >> 2 & 7));
      ASSERT_EQ(screen[(size_t)y * kSide + (size_t)x], rgb) << x << ", " << y;
    }
  }
  EXPECT_TRUE(TakeReports().empty());
}

}  // namespace
