// The soak on the board: an interactive program's windows and contexts for a while (window_soak.h)
// with the display driver booted at 640x480x16, so that the windows' buffers are DirectDraw's
// and, in the i386 build, contexts draw through their chip channels.
#include "window_soak.h"

#include "kvx/engine.h"
#include "rmcore/rmcore.h"
#include "screen_board.h"
#include "../engine_errors.h"

namespace {

class BoardSoak : public ::testing::Test {
protected:
  void SetUp() override { BootScreenBoard(&board_); }
  void TearDown() override { ShutScreenBoard(&board_); }
  ScreenBoard board_;
};

// Nothing crashes, hangs or is written outside a buffer, the chip reports no error, every context
// is deletable at the end and the heap is back where the warm-up left it.
TEST_F(BoardSoak, AnInteractiveProgramsWindowsAndContextsForAWhile_Threads) {
  SoakWithAFlatHeap(kAroundTheBoardsScreen, [] {
    KvxTraceClear();
    RmCoreClearCalls();
  });
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
}

}  // namespace
