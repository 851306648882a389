// The display driver's PDEV and the views of video memory placed at addresses inside and around
// the frame buffer's bus range (0xFE000000 to 0xFE400000 on this board), as the pool and the
// system's views may lie on NT: a virtual address that equals a bus address is still the memory
// it names. The board boots, the driver fills, an OpenGL window opens and clears, with the right
// pixels, no notifier wait ending at its time-out and no engine error.
#include <ostream>

#include "gl_screen_fixture.h"
#include "kvx/engine.h"
#include "../engine_errors.h"

namespace {

struct Placement {
  const char *what;
  uintptr_t pdev;         // where the PDEV's engine block goes (0: anywhere)
  uintptr_t driverView;   // the view the miniport maps for the driver
  uintptr_t coreView;     // the resource manager's view, which the "frame buffer" region answers
};

std::ostream &operator<<(std::ostream &out, const Placement &p) { return out << p.what; }

class ViewAddressTest : public GlScreenTest, public testing::WithParamInterface<Placement> {};

TEST_P(ViewAddressTest, BootsFillsAndClearsAWindowWhereverDriverMemoryAndViewsLie) {
  const Placement &p = GetParam();
  BootSystem();
  ASSERT_EQ(KvxCurrentConfig()->frameBufferBase, 0xFE000000u);
  GdiPlaceNextBlock(sizeof(DisplayPdev), p.pdev);
  // The views in the order the surface's enable maps them: the driver's, the miniport's own for
  // its mode set, the resource manager's for the region.
  const uintptr_t views[3] = {p.driverView, 0, p.coreView};
  KvxPlaceViews(views, 3);
  ASSERT_NO_FATAL_FAILURE(OpenScreen(true));
  const bool placed = (!p.pdev || (uintptr_t)Pdev() == p.pdev + 16) &&
                      (!p.driverView || (uintptr_t)Pdev()->frameBuffer == p.driverView) &&
                      (!p.coreView || (uintptr_t)RmCoreFrameView() == p.coreView);
  EXPECT_EQ(DriverFill(0x03E0), 0x03E0);
  EXPECT_EQ(GlClear(0x7C00), 0x7C00);
  EXPECT_EQ(GlClear(0x001F), 0x001F);
  EXPECT_EQ(DriverFill(0x7FFF), 0x7FFF);
  EXPECT_EQ(Pixel(kGlX + 1, kGlY + 1), 0x001F) << "the window keeps its pixels";
  EXPECT_EQ(Pdev()->engineHangs, 0u) << "no notifier wait ended at its time-out";
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  if (!placed) {
    GTEST_SKIP() << "the addresses are not free in this process; drawn where the system put things";
  }
}

const Placement kPlacements[] = {
    {"PDEV below the bus range", 0xFDCEB000, 0xFE400000, 0xFE800000},
    {"PDEV inside the bus range", 0xFE001000, 0xFE400000, 0xFE800000},
    {"PDEV at the bus range's end", 0xFE400000, 0xFE800000, 0xFDCEB000},
    {"PDEV above the bus range", 0xFE800000, 0xFDCEB000, 0xFE400000},
    {"the driver's view 64 KB into the bus range", 0, 0xFE010000, 0},
    {"the region's view at the bus range's start", 0, 0, 0xFE000000},
};

INSTANTIATE_TEST_SUITE_P(Table, ViewAddressTest, testing::ValuesIn(kPlacements));

}  // namespace
