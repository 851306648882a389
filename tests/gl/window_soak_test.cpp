// The soak in software: an interactive program's windows and contexts for a while (window_soak.h).
#include "window_soak.h"

namespace {

// Nothing crashes, hangs or is written outside a buffer; every context is deletable at the end
// and the heap is back where the warm-up left it.
TEST(WindowLife, AnInteractiveProgramsWindowsAndContextsForAWhile_Threads) { SoakWithAFlatHeap(kAroundTheScreen); }

}  // namespace
