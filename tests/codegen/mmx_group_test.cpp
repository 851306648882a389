// Full-group counting (index register, moved addresses, the branch to the last group) in both
// directions, and the round-toward-zero bias before an arithmetic shift.
#include "codegen/og_mmx_group.h"
#include "og_fixture.h"
#include "og_run.h"

namespace ogtest {
namespace {

#if defined(__i386__)

// color and depth are only numbers that travel through ECX and EDX and back; the test compares
// them as addresses and points them at no buffer.
struct GroupBlock {
  GLint n, saved, branched, ebx;
  GLuint color, depth;
};

TEST_F(Og, GroupCountingSetsTheIndexAndMovesTheAddresses) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 1024, PAGE_EXECUTE_READ));
  GLint key = 0;
  struct {
    bool rtl;
    GLint colorBytes, depthBytes;
  } shapes[] = {{false, 8, 8}, {true, 8, 16}, {false, 4, 16}, {true, 4, 0}};
  // The last shape has no depth buffer: depthAddr is null, and EDX must come back unchanged.
  for (const auto &sh : shapes) {
    GLubyte *code;
    __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
    __glOgResetArena(gc);
    __glOgEmitBegin(gc, code, 1024);
    auto F = [&](size_t off) { return At(EAX, (GLint)off); };
    OgGroupCountState st{};
    st.rightToLeft = sh.rtl;
    st.savedCount = F(offsetof(GroupBlock, saved));
    st.scratch = ESI;
    st.colorAddr = ECX;
    st.depthAddr = sh.depthBytes ? EDX : nullptr;
    st.colorGroupBytes = sh.colorBytes;
    st.depthGroupBytes = sh.depthBytes;
    st.lastGroup = __glOgNewLabel(gc);
    OgNode *done = __glOgNewLabel(gc);
    GLubyte *out = Enc(code, __glOgPush(gc, EBX));
    out = Enc(out, __glOgPush(gc, ESI));
    // The two pushes and the return address put the argument at ESP + 12.
    out = Enc(out, __glOgMov(gc, EAX, At(ESP, 12)));
    out = Enc(out, __glOgMov(gc, EBX, F(offsetof(GroupBlock, n))));
    out = Enc(out, __glOgMov(gc, ECX, F(offsetof(GroupBlock, color))));
    out = Enc(out, __glOgMov(gc, EDX, F(offsetof(GroupBlock, depth))));
    out = __glOgEmitGroupCount(gc, out, &st);
    out = Enc(out, __glOgMov(gc, F(offsetof(GroupBlock, branched)), Imm(0)));
    out = Enc(out, __glOgJmp(gc, done));
    __glOgBindLabel(gc, st.lastGroup, out);
    out = Enc(out, __glOgMov(gc, F(offsetof(GroupBlock, branched)), Imm(1)));
    __glOgBindLabel(gc, done, out);
    // The index has to be saved before the pops, which restore the caller's EBX.
    out = Enc(out, __glOgMov(gc, F(offsetof(GroupBlock, ebx)), EBX));
    out = Enc(out, __glOgMov(gc, F(offsetof(GroupBlock, color)), ECX));
    out = Enc(out, __glOgMov(gc, F(offsetof(GroupBlock, depth)), EDX));
    out = Enc(out, __glOgPop(gc, ESI));
    out = Enc(out, __glOgPop(gc, EBX));
    Enc(out, __glOgRet(gc));
    ASSERT_TRUE(__glOgEmitOk(gc));
    __glOgCacheSeal(&cache, code, GL_TRUE);

    // These counts cover no full group (0, 1, 3), an exact multiple (4, 64) and a remainder (5,
    // 11).
    for (GLint n : {0, 1, 3, 4, 5, 11, 64}) {
      // The -1 values make a result that was never stored fail the comparisons.
      GroupBlock b{n, -1, -1, -1, 0x10000, 0x20000};
      RunOut r{};
      og_run(code, &b, &r);
      // For n = 11 there are 2 full groups. Left to right with 8-byte groups, the address becomes
      // 0x10010 and the index -2; right to left they are 0xFFF0 and 2. In both directions address
      // + index * group bytes gives the starting address again.
      GLint groups = n >> 2, sign = sh.rtl ? -1 : 1;
      EXPECT_EQ(b.saved, n);
      EXPECT_EQ(b.branched, groups == 0 ? 1 : 0) << n;
      EXPECT_EQ(b.ebx, sh.rtl ? groups : -groups) << n;
      EXPECT_EQ(b.color, 0x10000u + sign * groups * sh.colorBytes) << "rtl " << sh.rtl << " n " << n;
      EXPECT_EQ(b.depth, 0x20000u + sign * groups * sh.depthBytes) << "rtl " << sh.rtl << " n " << n;
      EXPECT_EQ(r.ebx, 0x11111111u);
      EXPECT_EQ(r.esi, 0x22222222u);
    }
  }
  __glOgCacheFree(gc, &cache);
}

// The bias makes the arithmetic shift divide as C does, toward zero; the slots shift in place.
TEST_F(Og, RoundBiasTruncatesTowardZeroAndSlotsShiftInPlace) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 1024, PAGE_EXECUTE_READ));
  GLint key = 0;
  const GLint values[] = {-7, 7, -8, -1, 0, 5, -0x10001, 0x7FFFFFF0};
  // The shift count is built into the code as an immediate, so each count needs its own routine.
  for (GLint s : {1, 2, 4, 16}) {
    GLubyte *code;
    __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
    __glOgResetArena(gc);
    __glOgEmitBegin(gc, code, 1024);
    GLubyte *out = Enc(code, __glOgMov(gc, EAX, At(ESP, 4)));
    // Each pass handles two values. For -7 and a shift of 1, a plain arithmetic shift gives -4;
    // adding 1 first gives -6 and then -3, as C division does. Positive values must get no bias:
    // at a shift of 16, adding 0xFFFF to 0x7FFFFFF0 would overflow.
    for (GLint h = 0; h < 4; h++) {
      out = Enc(out, __glOgMovq(gc, OgMm(0), At(EAX, 8 * h)));
      out = __glOgEmitRoundBias(gc, out, OgMm(0), OgMm(3), s);
      out = Enc(out, __glOgPsrad(gc, OgMm(0), Imm(s)));
      out = Enc(out, __glOgMovq(gc, At(EAX, 8 * h), OgMm(0)));
    }
    // The slots follow the eight values, so byte offset 32 is block[8].
    OgNode *slots[4] = {At(EAX, 32), At(EAX, 36), At(EAX, 40), At(EAX, 44)};
    out = __glOgEmitShiftSlots(gc, out, slots, OgMm(6), s);
    out = Enc(out, __glOgEmms(gc));
    Enc(out, __glOgRet(gc));
    ASSERT_TRUE(__glOgEmitOk(gc));
    __glOgCacheSeal(&cache, code, GL_TRUE);

    alignas(8) GLint block[12];
    memcpy(block, values, sizeof values);
    const GLint slotValues[4] = {1, -3, 0x1234, 0};
    memcpy(block + 8, slotValues, sizeof slotValues);
    RunOut r{};
    og_run(code, block, &r);
    for (GLint i = 0; i < 8; i++) EXPECT_EQ(block[i], values[i] / (1 << s)) << values[i] << " >> " << s;
    // The expected value is shifted as unsigned so that -3 has a defined result; for a shift of 16
    // it is 0xFFFD0000.
    for (GLint i = 0; i < 4; i++) EXPECT_EQ(block[8 + i], (GLint)((GLuint)slotValues[i] << s)) << i;
    EXPECT_EQ(r.env[2] & 0xFFFF, 0xFFFFu) << "the x87 tag word is empty";
  }
  __glOgCacheFree(gc, &cache);
}

#endif

}  // namespace
}  // namespace ogtest
