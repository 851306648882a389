// The object graphs of the display driver as the simulator holds them after they are written
// through the FIFO: objects by class, bindings, resolved render contexts, DMA contexts, the
// palette object's DAC load and its notifier, and the credit checker under low free counts.
#include <map>
#include <vector>

#include "../nt/kernel_fixture.h"
#include "graph_fixture.h"
#include "../engine_errors.h"

namespace {

// Builds the display driver's object graphs in the simulated engine and checks the state they
// leave behind. The tests hand a mode and the fixture's memory to WriteGraphB or WriteGraphC,
// which send the graph through a FifoWriter, and then query the simulator by handle or by index.
// The static helpers turn those queries into values that can be compared directly. A test that
// builds several graphs resets the engine and reopens the channel before each one.
class GraphTest : public GraphFixture {
protected:
  // KvxObjectAt returns false past the last index, which ends the loop. Looking up an absent class
  // in the returned map gives 0, so rows that expect none need no special case.
  static std::map<ULONG, ULONG> ClassCounts() {
    std::map<ULONG, ULONG> counts;
    KvxObjectInfo info;
    for (ULONG i = 0; KvxObjectAt(i, &info); i++) {
      counts[info.objectClass]++;
    }
    return counts;
  }
  // Handles come in the simulator's enumeration order, and comparing vectors checks order as well
  // as content. The expected lists are ascending.
  static std::vector<ULONG> Contexts() {
    std::vector<ULONG> handles;
    KvxDmaContext context;
    for (ULONG i = 0; KvxContextAt(i, &context); i++) {
      handles.push_back(context.handle);
    }
    return handles;
  }
  static ULONG Method(ULONG handle, ULONG method) {
    // The marker survives when no value is stored for the method, which tells a method never
    // written from one written as 0.
    ULONG value = 0xDEADBEEF;
    KvxObjectMethod(handle, method, &value);
    return value;
  }
};

struct GraphCase {
  const char *name;
  bool variantC;
  ULONG bpp;
  bool dmaBuffer, staging;
  ULONG objects;            // all objects
  ULONG class37;            // objects of class 0x37 (above 8 bpp in variant B)
  ULONG class39;            // memory-to-memory objects
  std::vector<ULONG> contexts;
};

const std::vector<ULONG> kContextsB = {0x1016, 0x1019, 0x1020, 0x1021, 0x1022, 0x1025,
                                       0x80021000, 0x80021015, 0x80021016, 0x80021017, 0x80021019};

// At 8 bpp variant B lacks the ten objects of class 0x37: 105 - 10 = 95. Without a DMA buffer one
// object of class 0x39 and the contexts 0x1019, 0x1020 and 0x1021 go; without a staging buffer
// only context 0x80021000 goes, and no object.
const GraphCase kCases[] = {
    {"B at 8 bpp", false, 8, true, true, 95, 0, 3, kContextsB},
    {"B at 16 bpp", false, 16, true, true, 105, 10, 3, kContextsB},
    {"B at 32 bpp", false, 32, true, true, 105, 10, 3, kContextsB},
    {"B without DMA buffer", false, 16, false, true, 104, 10, 2,
     {0x1016, 0x1022, 0x1025, 0x80021000, 0x80021015, 0x80021016, 0x80021017, 0x80021019}},
    {"B without staging buffer", false, 32, true, false, 105, 10, 3,
     {0x1016, 0x1019, 0x1020, 0x1021, 0x1022, 0x1025, 0x80021015, 0x80021016, 0x80021017, 0x80021019}},
    {"C at 16 bpp", true, 16, true, true, 11, 0, 1, {0x1016, 0x1019, 0x1020, 0x1021, 0x1022, 0x80021019}},
    {"C without DMA buffer", true, 8, false, true, 10, 0, 0, {0x1016, 0x1022, 0x80021019}},
};

TEST_F(GraphTest, AfterTheModeSetTheSimulatorHoldsTheGraph) {
  for (const GraphCase &c : kCases) {
    SCOPED_TRACE(c.name);
    KvxReset(nullptr);
    KvxOpenChannel();
    GraphMemory memory = memory_;
    // A size of 0 stands for no DMA buffer. The change is made on a copy so that memory_ stays
    // whole for the next row.
    memory.dmaBufferSize = c.dmaBuffer ? memory_.dmaBufferSize : 0;
    memory.staging = c.staging ? memory_.staging : nullptr;
    GraphMode mode = {c.bpp, 640, 480, 640 * c.bpp / 8};
    FifoWriter writer;
    ASSERT_TRUE(c.variantC ? WriteGraphC(writer, mode, memory) : WriteGraphB(writer, mode, memory));
    EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
    EXPECT_EQ(KvxObjectCount(), c.objects);
    std::map<ULONG, ULONG> counts = ClassCounts();
    EXPECT_EQ(counts[0x37], c.class37);
    EXPECT_EQ(counts[0x39], c.class39);
    EXPECT_EQ(Contexts(), c.contexts);

    const ULONG seven = c.variantC ? 0xA0007 : 0x80021400;
    const ULONG bound[8] = {0xA0000, 0xA0001, 0xA0008, 0xA0003, 0xA0004, 0xA0005, 0xA0006, seven};
    for (ULONG s = 0; s < 8; s++) {
      EXPECT_EQ(KvxBinding(s), bound[s]) << "subchannel " << s;
    }
    GraphFormats f;
    FormatsOf(c.bpp, &f);
    if (!c.variantC) {
      EXPECT_EQ(Method(0x80021400, 0x300), f.surface);
      EXPECT_EQ(counts[0x0E], 44u);
    }
    // Nonzero only for variant B at 16 and 32 bpp, so the value 1 below is the one for 32 bpp.
    if (c.class37) {
      EXPECT_EQ(Method(0x80021510, 0x300), c.bpp == 16 ? 0x1000000u : 1u);
      // This also holds in the row without a staging buffer, where context 0x80021000 does not
      // exist: the method keeps the handle it was given and no error is counted.
      EXPECT_EQ(Method(0x80021500, 0x304), 0x80021000u);
      EXPECT_EQ(Method(0x80021550, 0x304), 0x1022u);
      EXPECT_EQ(Method(0x800215B0, 0x300), 0xDEADBEEFu) << "format never written";
    }

    // Every drawing object reaches the primary surface through the rop, pattern and clip objects.
    const std::pair<ULONG, ULONG> renders[4] = {{0xA0000, 0}, {0xA0001, 1}, {0xA0008, 2}, {0xA0003, 3}};
    for (const auto &[render, k] : renders) {
      SCOPED_TRACE(render);
      KvxRenderContext context;
      ASSERT_TRUE(KvxResolveRender(render, &context));
      EXPECT_EQ(context.surface, 0xA00F2u);
      EXPECT_EQ(context.surfaceFormat, f.surface);
      EXPECT_EQ(context.surfacePitch, mode.pitch);
      EXPECT_EQ(context.surfaceContext, 0x1022u);
      EXPECT_EQ(context.rop, 0xA0004u);
      EXPECT_EQ(context.pattern, 0xA0005u);
      EXPECT_EQ(context.ropValue, c.variantC ? 0xCCCCu : 0xCCu);
      if (render != 0xA0008 || !c.variantC) {
        EXPECT_EQ(context.clip, 0xA0006u);
      }
      EXPECT_EQ(context.source, render == 0xA0001 ? 0xA00F4u : 0u);
      // k selects the drawing object's own stages: 0xA0003 has k = 3 and goes through 0xA0013,
      // 0xA0023 and 0xA0033. The key object behind them is shared by the four.
      if (!c.variantC) {
        EXPECT_EQ(context.ropStage, 0xA0010 + k);
        EXPECT_EQ(context.clipStage, 0xA0020 + k);
        EXPECT_EQ(context.keyStage, 0xA0030 + k);
        EXPECT_EQ(context.key, 0xA0007u);
      }
    }
  }
}

TEST_F(GraphTest, PaletteObjectLoadsTheDacAndNotifiesWhenDone) {
  for (ULONG i = 0; i < 256; i++) {
    // Entries are 4 bytes with blue first, while KvxDacEntry returns red first. Each channel has
    // its own formula so that a swap shows: entry 0x80 holds blue 0x80, green 0x7F and red 0xDA.
    BYTE *entry = memory_.block + kPaletteBuffer + 4 * i;
    entry[0] = (BYTE)i;              // blue
    entry[1] = (BYTE)(255 - i);      // green
    entry[2] = (BYTE)(i ^ 0x5A);     // red
  }
  memory_.block[kPaletteNotifier + 15] = 0;
  FifoWriter writer;
  // The table must be filled before this call, because the palette is loaded while the graph is
  // being written.
  ASSERT_TRUE(WriteGraphB(writer, {8, 640, 480, 640}, memory_));
  for (ULONG i : {0u, 1u, 0x80u, 0xFFu}) {
    BYTE rgb[3];
    KvxDacEntry((BYTE)i, rgb);
    EXPECT_EQ(rgb[0], (BYTE)(i ^ 0x5A));
    EXPECT_EQ(rgb[1], (BYTE)(255 - i));
    EXPECT_EQ(rgb[2], (BYTE)i);
  }
  EXPECT_EQ(memory_.block[kPaletteNotifier + 14], 0) << "notifier status";
  EXPECT_EQ(memory_.block[kPaletteNotifier + 15], 0);
}

TEST_F(GraphTest, ScriptedLowFreeCountsKeepBothBuildsWithinTheirCredit) {
  // Counts below every run's size first, then short ones that cover only part of the graph.
  std::vector<USHORT> script;
  for (int i = 0; i < 200; i++) {
    // 37 and 100 share no factor, so 100 steps in a row give each value from 0 to 99 once,
    // starting 0, 37, 74, 11. The script thus holds counts of 0 and counts that are no multiple of
    // 4, such as 37, which covers nine writes.
    script.push_back((USHORT)((i * 37) % 100));
  }
  for (bool variantC : {false, true}) {
    SCOPED_TRACE(variantC ? "C" : "B");
    KvxReset(nullptr);
    KvxOpenChannel();
    // Installed again for each variant so that both start at the first count, 0, which allows no
    // write until the count is read again.
    KvxScriptFreeCounts(script.data(), (ULONG)script.size());
    FifoWriter writer;
    GraphMode mode = {32, 64, 64, 256};
    ASSERT_TRUE(variantC ? WriteGraphC(writer, mode, memory_) : WriteGraphB(writer, mode, memory_));
    EXPECT_EQ(KvxCreditErrors(), 0u);
    EXPECT_EQ(KvxErrorCount(), 0u);
  }
}

}  // namespace
