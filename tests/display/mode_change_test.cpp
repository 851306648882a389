// A mode change refused by the resource manager while an OpenGL window is open: whichever request
// of the change the core refuses, either the change still goes through (what the old mode's
// teardown could not give back is given back later) or the engine keeps the old mode whole (its
// PDEV, its surface, the window on it) and the driver goes on drawing there; the next good change
// brings the window up on the new screen, where it draws again. No refusal leaves a region behind
// in the core.
#include <algorithm>
#include <map>

#include "gl_screen_fixture.h"
#include "kvx/engine.h"
#include "../engine_errors.h"

namespace {

class ModeChangeTest : public GlScreenTest {
protected:
  void SetUp() override {
    GlScreenTest::SetUp();
    OpenScreen();
  }

  BOOL ChangeTo(ULONG width, ULONG height) {
    DEVMODEW mode = GdiDevmode(width, height, 16, 60);
    BOOL changed = GdiChangeMode(&board_.driver, &mode);
    if (changed) {
      KvUserSetScreenSize((int)width, (int)height);
    }
    return changed;
  }

  // The first drawing after a mode change finds the window's buffers stale: it rebuilds them and
  // has the window repainted, as an application does on the invalidation.
  uint16_t GlRedraw(uint16_t colour) {
    GlClear(0);
    return GlClear(colour);
  }
};

// The resource-manager requests the core receives during a change: the old mode's teardown
// (its contexts freed, its channel closed, its region released) and the new mode's build.
std::vector<ULONG> g_requests;

void NoteRequest(ULONG code, PVOID) { g_requests.push_back(code); }

// Every request of a change refused in turn, on one board: the old mode's teardown, then the new
// mode's build.
TEST_F(ModeChangeTest, ARefusedRequestKeepsTheOldModeDrawingAndTheNextChangeBringsTheWindowBack) {
  ASSERT_EQ(GlClear(0x7C00), 0x7C00);
  const ULONG regions = RmCoreRegionCount();
  RmCoreConfig config = RmCoreDefaultConfig();
  config.hook = NoteRequest;
  RmCoreReconfigure(&config);
  Clear();
  g_requests.clear();
  ASSERT_TRUE(ChangeTo(800, 600));
  const std::vector<ULONG> change = g_requests;
  config = RmCoreDefaultConfig();
  RmCoreReconfigure(&config);
  ASSERT_TRUE(ChangeTo(640, 480));
  const size_t build = (size_t)(std::find(change.begin(), change.end(), RM_PRE_MODE_SET) - change.begin());
  ASSERT_LT(build, change.size());
  std::map<ULONG, ULONG> seen;
  int contexts = 0, refusedContexts = 0, teardownChanges = 0;
  for (size_t i = 0; i < change.size(); i++) {
    const ULONG code = change[i], at = ++seen[code];
    SCOPED_TRACE(testing::Message() << "request " << i << ": code 0x" << std::hex << code << std::dec << ", #" << at);
    const DHPDEV old = board_.driver.pdev;
    const HSURF oldSurface = board_.driver.surface;
    config = RmCoreDefaultConfig();
    config.failCode = code;
    config.failAt = at;
    RmCoreReconfigure(&config);
    const BOOL changed = ChangeTo(800, 600);
    config = RmCoreDefaultConfig();
    RmCoreReconfigure(&config);
    contexts += code == RM_ALLOC_CONTEXT_DMA;
    teardownChanges += i < build && changed;
    if (!changed) {
      refusedContexts += code == RM_ALLOC_CONTEXT_DMA;
      // The old mode, whole: its PDEV and surface, drawn on at its own pitch, the window on it.
      EXPECT_EQ(board_.driver.pdev, old);
      EXPECT_EQ(board_.driver.surface, oldSurface);
      EXPECT_EQ(Pdev()->screenWidth, 640u);
      EXPECT_EQ(Pdev()->surfaceEnabled, 1u);
      EXPECT_EQ(DriverFill(0x03E0), 0x03E0);
      EXPECT_EQ(GdiLiveWindows(), 1u);
      EXPECT_EQ(GlRedraw(0x7C00), 0x7C00) << "the window draws on the old screen";
      ASSERT_TRUE(ChangeTo(800, 600)) << "the next change, refused nothing";
    }
    EXPECT_EQ(Pdev()->screenWidth, 800u);
    EXPECT_EQ(DriverFill(0x001F), 0x001F);
    EXPECT_EQ(GlRedraw(0x7FE0), 0x7FE0) << "the window draws on the new screen";
    ASSERT_TRUE(ChangeTo(640, 480));
    EXPECT_EQ(GlRedraw(0x7C1F), 0x7C1F);
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    EXPECT_EQ(RmCoreRegionCount(), regions) << "every region given back or held by the mode shown";
  }
  // What the teardown could not give back is given back before the next build, so a refusal there
  // still changes the mode.
  EXPECT_EQ(teardownChanges, (int)build);
  // A refused context fails the object graph's build and with it the change.
  EXPECT_GT(contexts, 0);
  EXPECT_EQ(refusedContexts, contexts);
}

}  // namespace
