// Generated code at work: the MMX fill's bytes on both builds; in the i386 build, snippets run
// through a harness that checks what they must keep (callee-saved registers, ESP, the x87 control
// word and an empty x87 stack), and the fill over counts and alignments between guard words.
#include "og_fixture.h"
#include "og_run.h"
#include "raster/colorbuf.h"

namespace ogtest {
namespace {

TEST_F(Og, TheMmxFillRoutineHasItsBytes) {
  const Bytes expect = {
      0xF7, 0xC7, 7, 0, 0, 0, 0x74, 0x09, 0x89, 0x07, 0x81, 0xC7, 4, 0, 0, 0, 0x49,  // align
      0x8B, 0xD9, 0xC1, 0xE9, 0x01, 0x74, 0x12, 0x0F, 0x6E, 0xC0, 0x0F, 0x62, 0xC0,   // pairs
      0x0F, 0x7F, 0x07, 0x81, 0xC7, 8, 0, 0, 0, 0x49, 0x75, 0xF4,                     // loop
      0xF7, 0xC3, 1, 0, 0, 0, 0x74, 0x08, 0x89, 0x07, 0x81, 0xC7, 4, 0, 0, 0, 0xC3,   // odd word
  };
  GLubyte *end = __glOgGenMmxFill(gc, area);
  EXPECT_TRUE(__glOgEmitOk(gc));
  EXPECT_EQ(Bytes(area, end), expect);
  EXPECT_LE(expect.size(), (size_t)OG_MMX_FILL_BYTES);
}

// "__GL_FORCE_MMX" decides before the processor is asked; each value runs in a fresh process.
TEST(OgMmx, TheEnvironmentOverridesTheProcessor) {
  if (std::string(KORA_TEST_ROUTE) == "qemu") GTEST_SKIP() << "a fresh process is not started under qemu";
  // This style starts the test binary again for each case instead of only forking, so a choice the
  // parent process has already made is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 1 when MMX is reported, 0 when it is not, and 2 when it is not but a fill
  // routine was still handed out, which matches no case. The value "-3" turns MMX on just as "1"
  // does.
  struct {
    const char *value;
    int code;
  } cases[] = {{"0", 0}, {"1", 1}, {"-3", 1}};
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          setenv("__GL_FORCE_MMX", c.value, 1);
          int code = __glOgMmxAvailable() ? 1 : 0;
          if (!code && __glOgMmxFillRoutine(nullptr)) code = 2;  // the fill's plain path then
          exit(code);
        },
        ::testing::ExitedWithCode(c.code), "")
        << c.value;
  }
}

#if defined(__i386__)

// og_run (og_run.h), defined here for the whole test program.
asm(R"(
  .text
  .globl og_run
  .type og_run, @function
og_run:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov 28(%esp), %edx
  mov %esp, 20(%edx)
  push %edx
  push 28(%esp)
  mov 28(%esp), %ecx
  mov $0x11111111, %ebx
  mov $0x22222222, %esi
  mov $0x33333333, %edi
  mov $0x44444444, %ebp
  call *%ecx
  add $4, %esp
  pop %ecx
  mov %eax, 0(%ecx)
  mov %ebx, 4(%ecx)
  mov %esi, 8(%ecx)
  mov %edi, 12(%ecx)
  mov %ebp, 16(%ecx)
  mov %esp, 24(%ecx)
  fnstcw 28(%ecx)
  fnstenv 32(%ecx)
  fldenv 32(%ecx)
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
)");

// One routine to generate and run. Its single argument points to a copy of in; afterwards every
// word of that copy is compared with out, so out also lists the words that must stay unchanged. An
// eax of ~0u leaves the result unchecked.
struct Snippet {
  const char *name;
  void (*emit)(Og *t, GLubyte **out, bool scheduled);
  std::vector<GLuint> in;   // the argument block
  GLuint eax;               // expected result
  std::vector<GLuint> out;  // expected argument block afterwards
};

GLuint F(float f) {
  GLuint u;
  memcpy(&u, &f, 4);
  return u;
}

// Encodes one instruction and moves the output position past it. Inside a scheduled block the
// position stays put until the closing marker writes out the whole block.
void Put(Og *t, GLubyte **out, OgNode *in) { *out = __glOgEncode(t->gc, *out, in); }
// The first argument lies just above the return address, so this holds only until the snippet
// pushes something or lowers ESP.
OgNode *Arg(Og *t) { return t->At(ESP, 4); }

const Snippet kSnippets[] = {
    {"integer with callee-saved registers",
     [](Og *t, GLubyte **o, bool sched) {
       GlContext *gc = t->gc;
       Put(t, o, __glOgPush(gc, EBX));
       Put(t, o, __glOgPush(gc, ESI));
       Put(t, o, __glOgMov(gc, ESI, t->At(ESP, 12)));
       if (sched) Put(t, o, __glOgInstr(gc, OG_SCHED_OPEN, nullptr, nullptr));
       Put(t, o, __glOgMov(gc, EAX, t->AtNoDisp(ESI)));
       Put(t, o, __glOgMov(gc, EBX, t->At(ESI, 4)));
       // 6 * 7 + 5 = 47 goes to word 2 and stays in EAX, and 3 << 4 = 48 goes to word 3. The two
       // chains use different registers, so the scheduler may interleave them.
       Put(t, o, __glOgImul(gc, EAX, EBX));
       Put(t, o, __glOgMov(gc, EDX, t->At(ESI, 12)));
       Put(t, o, __glOgAdd(gc, EAX, t->Imm(5)));
       Put(t, o, __glOgShl(gc, EDX, t->Imm(4)));
       Put(t, o, __glOgMov(gc, t->At(ESI, 8), EAX));
       Put(t, o, __glOgMov(gc, t->At(ESI, 12), EDX));
       if (sched) Put(t, o, __glOgInstr(gc, OG_SCHED_CLOSE, nullptr, nullptr));
       Put(t, o, __glOgPop(gc, ESI));
       Put(t, o, __glOgPop(gc, EBX));
       Put(t, o, __glOgRet(gc));
     },
     {6, 7, 0, 3}, 47, {6, 7, 47, 48}},
    {"a loop with forward and backward jumps",
     [](Og *t, GLubyte **o, bool) {
       GlContext *gc = t->gc;
       OgNode *done = __glOgNewLabelShort(gc), *loop = __glOgNewLabel(gc);
       Put(t, o, __glOgMov(gc, ECX, Arg(t)));
       Put(t, o, __glOgMov(gc, ECX, t->AtNoDisp(ECX)));
       Put(t, o, __glOgXor(gc, EAX, EAX));
       // A count of 0 has to skip the loop, because the decrement would wrap and run it 2^32
       // times.
       Put(t, o, __glOgTest(gc, ECX, ECX));
       Put(t, o, __glOgJe(gc, done));
       __glOgBindLabel(gc, loop, *o);
       Put(t, o, __glOgAdd(gc, EAX, ECX));
       Put(t, o, __glOgDec(gc, ECX));
       Put(t, o, __glOgJne(gc, loop));
       __glOgBindLabel(gc, done, *o);
       Put(t, o, __glOgRet(gc));
     },
     {10}, 55, {10}},
    {"x87 with a truncating control word, restored",
     [](Og *t, GLubyte **o, bool) {
       GlContext *gc = t->gc;
       Put(t, o, __glOgSub(gc, ESP, t->Imm(8)));
       Put(t, o, __glOgFnstcw(gc, t->At(ESP, 0)));
       // Reads 32 bits where fnstcw stored 16; the stale upper half does no harm, because fldcw
       // loads only the low 16 bits.
       Put(t, o, __glOgMov(gc, ECX, t->At(ESP, 0)));
       Put(t, o, __glOgOr(gc, ECX, t->Imm(0xC00)));
       Put(t, o, __glOgMov(gc, t->At(ESP, 4), ECX));
       Put(t, o, __glOgMov(gc, EAX, t->At(ESP, 12)));
       Put(t, o, __glOgFld(gc, t->AtNoDisp(EAX)));
       Put(t, o, __glOgFmul(gc, t->At(EAX, 4)));
       Put(t, o, __glOgFadd(gc, __glOgFloatConst(gc, 0.5)));
       Put(t, o, __glOgFstp(gc, t->At(EAX, 8)));
       Put(t, o, __glOgFldcw(gc, t->At(ESP, 4)));
       Put(t, o, __glOgFld(gc, t->AtNoDisp(EAX)));
       // Truncation turns 2.75 into 2, where the default rounding to nearest would store 3, so the
       // expected 2 proves that the new control word was in force.
       Put(t, o, __glOgFistp(gc, t->At(EAX, 12)));
       // Must come before ESP is raised, since the saved control word lies in the 8 bytes being
       // released.
       Put(t, o, __glOgFldcw(gc, t->At(ESP, 0)));
       Put(t, o, __glOgAdd(gc, ESP, t->Imm(8)));
       Put(t, o, __glOgRet(gc));
     },
     {F(2.75f), F(3.0f), 0, 0}, ~0u, {F(2.75f), F(3.0f), F(8.75f), 2}},
    {"MMX words with a pool constant",
     [](Og *t, GLubyte **o, bool) {
       GlContext *gc = t->gc;
       Put(t, o, __glOgMov(gc, EAX, Arg(t)));
       Put(t, o, __glOgMovq(gc, OgMm(0), t->AtNoDisp(EAX)));
       Put(t, o, __glOgPaddw(gc, OgMm(0), __glOgQwordConst(gc, 1, 2, 3, 4)));
       Put(t, o, __glOgMovq(gc, t->At(EAX, 8), OgMm(0)));
       // Overwrites the argument pointer, so it comes after the last store. The low two words, 11
       // and 22, give 22 << 16 | 11.
       Put(t, o, __glOgMovd(gc, EAX, OgMm(0)));
       // MMX instructions mark the x87 registers as in use; without this the check for an empty
       // x87 stack fails.
       Put(t, o, __glOgEmms(gc));
       Put(t, o, __glOgRet(gc));
     },
     {20 << 16 | 10, 40 << 16 | 30, 0, 0}, 22 << 16 | 11, {20 << 16 | 10, 40 << 16 | 30, 22 << 16 | 11, 44 << 16 | 33}},
};

TEST_F(Og, SnippetsRunAndKeepWhatTheyMust) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 2, 512, PAGE_EXECUTE_READ));
  GLint key = 0;
  for (const Snippet &s : kSnippets) {
    for (bool scheduled : {false, true}) {
      GLubyte *code;
      // A new key each time forces a miss. Two entries serve all eight generations because each
      // routine has finished before its entry is reused.
      ASSERT_EQ(__glOgCacheLookup(&cache, key++, 0, nullptr, &code), 0);
      __glOgResetArena(gc);
      __glOgEmitBegin(gc, code, 512);
      GLubyte *out = code;
      s.emit(this, &out, scheduled);
      ASSERT_TRUE(__glOgEmitOk(gc)) << s.name;
      __glOgCacheSeal(&cache, code, GL_TRUE);

      std::vector<GLuint> block = s.in;
      RunOut r{};
      GLushort cwBefore;
      asm volatile("fnstcw %0" : "=m"(cwBefore));
      og_run(code, block.data(), &r);
      if (s.eax != ~0u) {
        EXPECT_EQ(r.eax, s.eax) << s.name;
      }
      EXPECT_EQ(block, s.out) << s.name << (scheduled ? " (scheduled)" : "");
      EXPECT_EQ(r.ebx, 0x11111111u) << s.name;
      EXPECT_EQ(r.esi, 0x22222222u) << s.name;
      EXPECT_EQ(r.edi, 0x33333333u) << s.name;
      EXPECT_EQ(r.ebp, 0x44444444u) << s.name;
      EXPECT_EQ(r.espAfter, r.espBefore) << s.name;
      EXPECT_EQ(r.cw & 0xFFFF, cwBefore) << s.name;
      // env[2] holds the tag word, in which two set bits mark each of the eight x87 registers as
      // empty.
      EXPECT_EQ(r.env[2] & 0xFFFF, 0xFFFFu) << s.name << ": the x87 stack is left empty";
    }
  }
  __glOgCacheFree(gc, &cache);
}

TEST_F(Og, TheMmxFillStoresExactlyItsWords) {
  OgFillRoutine fill = __glOgMmxFillRoutine(gc);
  if (!__glOgMmxAvailable()) GTEST_SKIP() << "no MMX on this processor";
  ASSERT_NE(fill, nullptr);
  const GLuint guard = 0xDEADBEEF, value = 0x01020304;
  alignas(8) GLuint words[48];
  for (GLint start : {0, 1, 2, 3}) {  // word 1 and 3 are 4 modulo 8
    // Start 1 with count 4 takes one aligning word, one pair and one odd word, while start 0 with
    // count 1 takes only the odd word. The furthest write ends at word 4 + 3 + 31 = 38, which
    // leaves guard words on both sides.
    for (GLint count : {1, 2, 3, 4, 5, 8, 9, 31}) {
      for (GLuint &w : words) w = guard;
      GLubyte *end = __glOgCallFill(fill, (GLubyte *)&words[4 + start], value, count);
      __glOgEmms();
      EXPECT_EQ(end, (GLubyte *)&words[4 + start + count]) << start << "/" << count;
      for (GLint i = 0; i < 48; i++) {
        bool inside = i >= 4 + start && i < 4 + start + count;
        EXPECT_EQ(words[i], inside ? value : guard) << start << "/" << count << " word " << i;
      }
    }
  }
}

// The rectangle fill calls the routine per row and steps over the gap between rows.
TEST_F(Og, TheRectangleFillLeavesTheGapsBetweenRows) {
  if (!__glOgMmxAvailable()) GTEST_SKIP() << "no MMX on this processor";
  alignas(8) GLuint words[40];
  for (GLuint &w : words) w = 0xDEADBEEF;
  __glFillRect32(gc, (GLubyte *)&words[1], 5, 3, 12, 7);  // rows of 5 words, 3 words apart
  for (GLint i = 0; i < 40; i++) {
    // A row and its gap take 8 words, so words 1 to 5, 9 to 13 and 17 to 21 are filled. Starting
    // at word 1, every row begins 4 bytes off an 8-byte boundary.
    GLint k = i - 1;
    bool inside = k >= 0 && k < 24 && k % 8 < 5;
    EXPECT_EQ(words[i], inside ? 7u : 0xDEADBEEF) << i;
  }
}

#else

TEST_F(Og, SnippetsRunAndKeepWhatTheyMust) {
  GTEST_SKIP() << "generated code is executed in the i386 build only";
}

#endif

}  // namespace
}  // namespace ogtest
