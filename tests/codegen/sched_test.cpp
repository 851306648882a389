// The pairing scheduler at block level: what moves, what stays behind what it depends on.
#include "og_fixture.h"

namespace ogtest {
namespace {

using Instructions = std::vector<OgNode *>;

struct SchedCase {
  const char *name;
  Instructions (*build)(GlContext *gc, OgNode *label);
  std::vector<int> order;  // the block's instructions in issue order
};

const SchedCase kSchedCases[] = {
    {"empty block", [](GlContext *, OgNode *) { return Instructions{}; }, {}},
    {"one instruction", [](GlContext *gc, OgNode *) { return Instructions{__glOgMov(gc, EAX, ECX)}; }, {0}},
    {"a dependent chain keeps its order",
     [](GlContext *gc, OgNode *) {
       return Instructions{__glOgMov(gc, EAX, __glOgMemBase(gc, nullptr, ESI)), __glOgAdd(gc, EAX, EBX),
                    __glOgMov(gc, __glOgMemBase(gc, nullptr, EDI), EAX)};
     },
     {0, 1, 2}},
    // The move rises above the cmp; the jump stays behind it, in the cmp's V slot.
    {"cmp and a conditional jump",
     [](GlContext *gc, OgNode *l) {
       return Instructions{__glOgAdd(gc, EBX, I(gc, 4)), __glOgCmp(gc, EAX, I(gc, 1)), __glOgMov(gc, ECX, EDX),
                    __glOgJne(gc, l)};
     },
     {0, 2, 1, 3}},
    {"an MMX add pairs ahead of a shift",
     [](GlContext *gc, OgNode *) {
       return Instructions{__glOgPsllw(gc, OgMm(0), I(gc, 2)), __glOgPaddw(gc, OgMm(1), OgMm(2))};
     },
     {1, 0}},
    {"two MMX shifts never share a cycle",
     [](GlContext *gc, OgNode *) {
       return Instructions{__glOgPsllw(gc, OgMm(0), I(gc, 2)), __glOgPsrlw(gc, OgMm(1), I(gc, 3)),
                    __glOgPxor(gc, OgMm(2), OgMm(3))};
     },
     {2, 0, 1}},
};

OgNode *Open(GlContext *gc) { return __glOgInstr(gc, OG_SCHED_OPEN, nullptr, nullptr); }
OgNode *Close(GlContext *gc) { return __glOgInstr(gc, OG_SCHED_CLOSE, nullptr, nullptr); }

TEST_F(Og, ScheduledBlocksIssueInPairingOrder) {
  for (const SchedCase &c : kSchedCases) {
    __glOgResetArena(gc);
    Begin();
    OgNode *label = __glOgNewLabel(gc);
    __glOgBindLabel(gc, label, area);
    Instructions block = c.build(gc, label);
    GLubyte *out = Enc(area, Open(gc));
    for (OgNode *in : block) EXPECT_EQ(Enc(out, in), out) << c.name << ": collected, not written";
    out = Enc(out, Close(gc));
    Bytes scheduled(area, out);

    Begin();
    out = area;
    for (int i : c.order) out = Enc(out, block[i]);
    EXPECT_EQ(scheduled, Bytes(area, out)) << c.name;
    EXPECT_TRUE(__glOgEmitOk(gc)) << c.name;
  }
}

// A block beyond the slot array fails its generation instead of running past the slots.
TEST_F(Og, ABlockTooLargeForTheSlotsFails) {
  GLubyte *out = Enc(area, Open(gc));
  for (int i = 0; i < 600; i++) Enc(out, __glOgInc(gc, EAX));
  EXPECT_EQ(Enc(out, Close(gc)), area);
  EXPECT_FALSE(__glOgEmitOk(gc));
}

// Each context has its own block: collecting in one leaves another context's encoder direct.
TEST_F(Og, TheBlockBelongsToItsContext) {
  GlContext *other = (GlContext *)calloc(1, sizeof(GlContext));
  other->imports = gc->imports;
  GLubyte code[8];
  __glOgEmitBegin(other, code, sizeof code);
  Enc(area, Open(gc));
  EXPECT_EQ(__glOgEncode(other, code, __glOgRet(other)), code + 1);
  EXPECT_EQ(code[0], 0xC3);
  EXPECT_EQ(Enc(area, __glOgRet(gc)), area);
  EXPECT_EQ(Enc(area, Close(gc)), area + 1);
  free(other);
}

}  // namespace
}  // namespace ogtest
