/*
 * Pins the dispatch table's slots array at exactly 393 entries.
 */
#include <gtest/gtest.h>

#include "frame/context.h"

TEST(ContextRecord, DispatchTableHoldsEverySlot) {
  DispatchTable table{};
  EXPECT_EQ(sizeof(table.slots) / sizeof(table.slots[0]), 393u);
}
