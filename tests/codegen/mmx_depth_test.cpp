// The MMX depth test of one group against a scalar model: the pass mask in ECX, the branch taken
// (no lane, the per-lane store, every lane), the merged depth write with guards on both sides, the
// depth lanes and colour lanes advanced once, for 16- and 32-bit buffers in both directions.
#include "codegen/og_mmx_depth.h"
#include "og_fixture.h"
#include "og_run.h"
#include "walk_model.h"

namespace ogtest {
namespace {

#if defined(__i386__)

// One block carries both the input and the results of a run. The generated code gets its address
// as the only argument and reaches each field by offsetof, so the fields can be reordered but
// their element sizes must match the loads and stores.
struct alignas(8) DepthBlock {
  GLint zreg[2], pixelStep[2], groupStep[2], zafter[2];
  GLubyte laneMask[4];
  GLuint outcome, ecx;
  GLuint guardBefore[2];
  GLuint stored[4];  // four words or four doublewords
  GLuint guardAfter[2];
  GLushort lanes[3][4], step[4][4], after[3][4];
};

// The generated code stores only PARTIAL and ALL. NONE is set before the run and survives when the
// depth test branches straight to its next label.
enum { NONE = 0, PARTIAL = 1, ALL = 2 };

struct DepthCase {
  const char *name;
  bool wide, rtl, write, advance;
  GLenum func;
  GLint first, step;  // the first lane walked and the step per pixel in the walk's direction
  GLuint stored[4];
  const GLubyte *mask;
};

// One byte per lane in memory order, 0xFF for a lane inside the span. kFirst drops lane 0, and
// kLast keeps lanes 0 and 1.
const GLubyte kFirst[4] = {0, 0xFF, 0xFF, 0xFF}, kLast[4] = {0xFF, 0xFF, 0, 0};
const GLubyte kMiddle[4] = {0, 0xFF, 0xFF, 0};
// One unit of 16-bit depth: those depths are walked with 16 fraction bits and compared by their
// high word.
const GLint K = 0x10000;

// In "16 lequal, lanes 1 and 2" the walk starts at lane 3 with 10 and falls by 2, so lanes 0 to 3
// carry 4, 6, 8, 10 against 1, 8, 8, 1. Lanes 1 and 2 pass, ECX is 0x00FFFF00, and memory becomes
// 1, 6, 8, 1. In "32 less fails on the high word", 0x00020001 must fail against 0x00010005
// although its low word is the smaller.
const DepthCase kDepthCases[] = {
    {"16 less", false, false, true, true, GL_LESS, 0x8000, K, {5, 0, 1, 3}, nullptr},
    {"16 greater, 0xFFFF is the larger", false, false, true, true, GL_GREATER, (GLint)0xFFFF0000u, 0,
     {0, 0xFFFF, 0x8000, 0x7FFF}, nullptr},
    {"16 less, 0 under 0xFFFF", false, true, true, true, GL_LESS, 0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, nullptr},
    {"16 lequal, lanes 1 and 2", false, true, true, true, GL_LEQUAL, 10 * K, -2 * K, {1, 8, 8, 1}, nullptr},
    {"16 equal, first group", false, false, true, false, GL_EQUAL, 3 * K, K, {3, 4, 9, 6}, kFirst},
    {"16 notequal, no write", false, true, false, true, GL_NOTEQUAL, 7 * K, K, {10, 9, 0, 7}, nullptr},
    {"16 gequal, last group", false, false, true, false, GL_GEQUAL, 5 * K, 0, {5, 6, 4, 4}, kLast},
    {"16 never", false, false, true, true, GL_NEVER, 0, K, {9, 9, 9, 9}, nullptr},
    {"16 always, short span", false, true, true, false, GL_ALWAYS, 2 * K, K, {9, 9, 9, 9}, kMiddle},
    {"16 always", false, false, true, true, GL_ALWAYS, 2 * K, K, {9, 9, 9, 9}, nullptr},
    {"32 less fails on the high word", true, false, true, true, GL_LESS, 0x00020001, 0,
     {0x00010005, 0x00010005, 0x00030000, 0x00020001}, nullptr},
    {"32 greater, right to left", true, true, true, true, GL_GREATER, 0x100000, 0x1000,
     {0x100800, 0x102000, 0x0FFFFF, 0x200000}, nullptr},
    {"32 lequal, lanes 1 and 2", true, false, true, true, GL_LEQUAL, 100, 1, {99, 101, 102, 0}, nullptr},
    {"32 gequal, first group", true, true, true, false, GL_GEQUAL, 50, -5, {0, 40, 40, 40}, kFirst},
    {"32 equal, last group", true, false, true, false, GL_EQUAL, 7, 1, {7, 8, 9, 10}, kLast},
    {"32 notequal, no write", true, true, false, true, GL_NOTEQUAL, 7, 1, {7, 8, 9, 10}, nullptr},
    {"32 never", true, false, true, true, GL_NEVER, 7, 1, {0, 0, 0, 0}, nullptr},
    {"32 always", true, true, true, true, GL_ALWAYS, 0x7FFFFF00, -0x10, {0, 0, 0, 0}, nullptr},
};

TEST_F(Og, TheMmxDepthTestMatchesTheScalarModel) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  GLint key = 0;
  for (const DepthCase &c : kDepthCases) {
    GLubyte *code;
    // A new key for each case keeps it from running code emitted for an earlier one.
    __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
    __glOgResetArena(gc);
    __glOgEmitBegin(gc, code, 2048);
    // Every operand is relative to EAX, so the emitted depth test must leave EAX unchanged for the
    // stores that follow it.
    auto F = [&](size_t off) { return At(EAX, (GLint)off); };
    OgMmxColorState colour{};
    colour.smooth = GL_TRUE;
    for (GLint k = 0; k < 4; k++) colour.step[k] = F(offsetof(DepthBlock, step) + 8 * k);
    OgMmxDepthState st{};
    st.func = c.func, st.write = c.write, st.wide = c.wide, st.rightToLeft = c.rtl;
    st.advance = c.advance;
    st.depth = F(offsetof(DepthBlock, stored));
    st.laneMask = c.mask ? F(offsetof(DepthBlock, laneMask)) : nullptr;
    st.pixelStep = F(offsetof(DepthBlock, pixelStep));
    st.groupStep = F(offsetof(DepthBlock, groupStep));
    st.color = &colour;
    // The labels are created before the test is emitted because it branches forward to them; they
    // are bound once the output position is known.
    st.perLaneStore = __glOgNewLabel(gc);
    st.next = __glOgNewLabel(gc);
    OgNode *done = __glOgNewLabel(gc);
    GLubyte *out = Enc(code, __glOgMov(gc, EAX, At(ESP, 4)));
    out = Enc(out, __glOgMovq(gc, OgMm(4), F(offsetof(DepthBlock, zreg))));
    for (GLint k = 0; k < 3; k++) out = Enc(out, __glOgMovq(gc, OgMm(1 + k), F(offsetof(DepthBlock, lanes) + 8 * k)));
    out = __glOgGenMmxDepthTest(gc, out, &st);
    // Falling out of the depth test means that every lane in the mask passed.
    out = Enc(out, __glOgMov(gc, F(offsetof(DepthBlock, outcome)), Imm(ALL)));
    out = Enc(out, __glOgJmp(gc, done));
    // This stub stands for the per-lane colour store and ends in a return, so the depth test has
    // to call it, not jump to it. Afterwards control must go to next, since falling through would
    // overwrite PARTIAL with ALL.
    __glOgBindLabel(gc, st.perLaneStore, out);
    out = Enc(out, __glOgMov(gc, F(offsetof(DepthBlock, outcome)), Imm(PARTIAL)));
    out = Enc(out, __glOgRet(gc));
    // Both labels share one address, so all three outcomes save their registers through the same
    // code.
    __glOgBindLabel(gc, st.next, out);
    __glOgBindLabel(gc, done, out);
    out = Enc(out, __glOgMov(gc, F(offsetof(DepthBlock, ecx)), ECX));
    out = Enc(out, __glOgMovq(gc, F(offsetof(DepthBlock, zafter)), OgMm(4)));
    for (GLint k = 0; k < 3; k++) out = Enc(out, __glOgMovq(gc, F(offsetof(DepthBlock, after) + 8 * k), OgMm(1 + k)));
    // MMX instructions mark the x87 registers as in use; without EMMS, later floating-point code
    // would find a full stack.
    out = Enc(out, __glOgEmms(gc));
    Enc(out, __glOgRet(gc));
    ASSERT_TRUE(__glOgEmitOk(gc)) << c.name;
    __glOgCacheSeal(&cache, code, GL_TRUE);

    DepthBlock b{};
    GLint v[4];
    // v is in memory order, while the walk starts at lane 3 when going right to left.
    for (GLint i = 0; i < 4; i++) v[i] = c.first + (c.rtl ? 3 - i : i) * c.step;
    // The register holds lanes 0 and 2 (16-bit) or 0 and 1 (32-bit), the next ones right to left.
    const GLint r0 = c.wide ? (c.rtl ? 2 : 0) : (c.rtl ? 1 : 0), r1 = c.wide ? r0 + 1 : r0 + 2;
    // In 16 bits the other two lanes are one pixel step further along the walk; in 32 bits they
    // are two steps further.
    b.zreg[0] = v[r0], b.zreg[1] = v[r1];
    b.pixelStep[0] = b.pixelStep[1] = c.step;
    b.groupStep[0] = b.groupStep[1] = 4 * c.step;
    if (c.mask) memcpy(b.laneMask, c.mask, 4);
    b.outcome = NONE;
    b.guardBefore[0] = b.guardBefore[1] = b.guardAfter[0] = b.guardAfter[1] = 0xDEADBEEF;
    GLushort *words = (GLushort *)b.stored;
    for (GLint i = 0; i < 4; i++) {
      if (c.wide) b.stored[i] = c.stored[i];
      else words[i] = (GLushort)c.stored[i];
    }
    // Each register gets its own lane values and its own step (0x40, 0x80, 0x100), so a swapped
    // register or step shows in the result.
    for (GLint k = 0; k < 3; k++)
      for (GLint i = 0; i < 4; i++) b.lanes[k][i] = (GLushort)(0x1000 * k + i), b.step[k][i] = (GLushort)(0x40 << k);
    RunOut r{};
    og_run(code, &b, &r);

    GLuint expectEcx = 0;
    bool any = false, all = true;
    for (GLint i = 0; i < 4; i++) {
      // The unsigned shift drops the fraction and keeps 0xFFFF as the largest depth, not as -1.
      GLuint in = c.wide ? (GLuint)v[i] : (GLuint)v[i] >> 16;
      bool inMask = !c.mask || c.mask[i];
      bool pass = inMask && walkmodel::Passes(c.func, in, c.stored[i]);
      // Lane i owns byte i of ECX, with lane 0 in the lowest byte.
      if (pass) expectEcx |= 0xFFu << (8 * i);
      any |= pass;
      // A lane outside the mask does not prevent ALL: "32 equal, last group" passes in lanes 0 and
      // 1 only, gives 0x0000FFFF and still counts as ALL.
      all &= pass || !inMask;
      GLuint now = c.wide ? b.stored[i] : words[i];
      EXPECT_EQ(now, c.write && pass ? in : c.stored[i]) << c.name << " lane " << i;
    }
    EXPECT_EQ(b.ecx, expectEcx) << c.name;
    EXPECT_EQ(b.outcome, (GLuint)(!any ? NONE : all ? ALL : PARTIAL)) << c.name;
    EXPECT_EQ(b.guardBefore[0] & b.guardBefore[1] & b.guardAfter[0] & b.guardAfter[1], 0xDEADBEEF) << c.name;
    // The depth moves by a whole group even when no lane passes, and a second advance on any path
    // would show as 8 steps.
    GLint advance = c.advance ? 4 * c.step : 0;
    EXPECT_EQ(b.zafter[0], b.zreg[0] + advance) << c.name;
    EXPECT_EQ(b.zafter[1], b.zreg[1] + advance) << c.name;
    // The colour lanes move on here only when the colour stage is skipped or done per lane.
    bool colourMoves = c.advance && b.outcome != ALL;
    for (GLint k = 0; k < 3; k++)
      for (GLint i = 0; i < 4; i++)
        EXPECT_EQ(b.after[k][i], (GLushort)(b.lanes[k][i] + (colourMoves ? b.step[k][i] : 0))) << c.name;
    EXPECT_EQ(r.env[2] & 0xFFFF, 0xFFFFu) << c.name << ": the x87 tag word is empty";
    // An unbalanced call or return around the per-lane stub would show here.
    EXPECT_EQ(r.espAfter, r.espBefore) << c.name;
  }
  __glOgCacheFree(gc, &cache);
}

#endif

}  // namespace
}  // namespace ogtest
