// The fast stencil stages on single 32-pixel groups in both walk directions, against a per-pixel
// model of the OpenGL stencil test and operations, with guard bytes around the group.
#include "span_stage_rig.h"

using namespace stagetest;

namespace {

const GLenum kFuncs[] = {GL_NEVER, GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                         GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};

bool modelPasses(GLenum func, GLuint ref, GLuint v) {
  switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return ref < v;
    case GL_EQUAL: return ref == v;
    case GL_LEQUAL: return ref <= v;
    case GL_GREATER: return ref > v;
    case GL_NOTEQUAL: return ref != v;
    case GL_GEQUAL: return ref >= v;
    default: return true;
  }
}

GLubyte modelOp(GLenum op, GLubyte old, GLuint ref, GLuint wm) {
  GLuint v;
  switch (op) {
    case GL_KEEP: return old;
    case GL_ZERO: v = 0; break;
    case GL_REPLACE: v = ref; break;
    case GL_INCR:
      if (old == 255) return old;
      v = old + 1u;
      break;
    case GL_DECR:
      if (old == 0) return old;
      v = old - 1u;
      break;
    default: v = ~(GLuint)old; break;
  }
  return (GLubyte)((old & ~wm) | (v & wm));
}

// Stands between the two stencil stages as a depth stage would: keeps the pixels of a fixed
// depth-pass mask and hands the rest on to the update.
GLuint gDepthPass;
void FASTCALL fakeDepth(GLuint mask, SpanRecord *r) { __glSpanStencilUpdate(mask & gDepthPass, r); }

TEST(StencilStages, FunctionOperationAndWriteMaskTable) {
  std::mt19937 rng(28);
  const GLuint writeMasks[] = {0xFF, 0x0F, 0x00, 0xF0};
  int cases = 0;
  for (GLint dir : {1, -1})
    for (GLenum func : kFuncs)
      for (size_t o = 0; o < 6; o++)
        for (GLuint wm : writeMasks) {
          // Each operation in each of the three roles across the table.
          const GLenum failOp = kOps[o], zfailOp = kOps[(o + 2) % 6], zpassOp = kOps[(o + 4) % 6];
          Rig rig(dir);
          GlStencilState &st = rig.gc->stencilState;
          st.func = func;
          st.reference = (GLushort)(0x100 | (rng() & 0xFF));  // bits above 8 are not used
          st.valueMask = (GLushort)(rng() & 1 ? 0xFFFF : 0x3C);
          st.writeMask = (GLushort)wm;
          st.fail = failOp;
          st.depthFail = zfailOp;
          st.depthPass = zpassOp;
          rig.gc->procs.spanStages[SPAN_AFTER_STENCIL] = fakeDepth;
          rig.gc->procs.spanStages[SPAN_STENCIL_FAIL] = __glPickStencilOpStage(rig.gc, failOp);
          rig.gc->procs.spanStages[SPAN_DEPTH_FAIL] = __glPickStencilOpStage(rig.gc, zfailOp);
          rig.gc->procs.spanStages[SPAN_DEPTH_PASS] = __glPickStencilOpStage(rig.gc, zpassOp);
          // Values near the reference, and the ends of the range.
          const GLubyte special[] = {0, 255, (GLubyte)st.reference, (GLubyte)(st.reference + 1),
                                     (GLubyte)(st.reference - 1)};
          for (int i = 0; i < 32; i++)
            rig.stencil[rig.at(i)] = rng() % 3 ? special[rng() % 5] : (GLubyte)rng();
          GLubyte before[kRow];
          memcpy(before, rig.stencil, kRow);
          const GLuint mask = (GLuint)rng() | 0x80000001u;
          gDepthPass = (GLuint)rng();

          __glSpanStencilTest(mask, &rig.r);

          const GLuint m = st.valueMask & 0xFF, ref = (GLuint)(st.reference & st.valueMask) & 0xFF;
          GLuint want = 0;
          for (int i = 0; i < 32; i++) {
            const int at = rig.at(i);
            GLubyte expect = before[at];
            if (covered(mask, i)) {
              if (!modelPasses(func, ref, before[at] & m))
                expect = modelOp(failOp, before[at], st.reference, wm);
              else if (covered(gDepthPass, i))
                expect = modelOp(zpassOp, before[at], st.reference, wm), want |= 0x80000000u >> i;
              else
                expect = modelOp(zfailOp, before[at], st.reference, wm);
            }
            ASSERT_EQ(rig.stencil[at], expect)
                << "pixel " << i << " dir " << dir << " func " << std::hex << func << " ops " << failOp
                << "/" << zfailOp << "/" << zpassOp << " wm " << wm << " old " << (int)before[at];
          }
          Rig::expectGuards<GLubyte>(rig.stencil, 0x5A, "stencil");
          const Calls &after = slotCalls(SPAN_AFTER_STENCIL_UPDATE);
          EXPECT_EQ(after.count, want ? 1 : 0);
          if (want) EXPECT_EQ(after.mask, want);
          cases++;
        }
  EXPECT_EQ(cases, 2 * 8 * 6 * 4);
}

// The cases the operations' definitions single out.
TEST(StencilStages, OperationEdges) {
  struct Case {
    GLenum op;
    GLuint writeMask;
    GLubyte old, want;
  } cases[] = {
      {GL_INCR, 0x0F, 0x1F, 0x10},  // wraps inside the mask, high bits kept
      {GL_INCR, 0x0F, 0xFF, 0xFF},  // already at the top: left alone
      {GL_DECR, 0xFF, 0x00, 0x00},
      {GL_DECR, 0xF0, 0x10, 0x00},
      {GL_INVERT, 0x3C, 0xA5, 0x99},
      {GL_REPLACE, 0xFF, 0x00, 0x07},
      {GL_ZERO, 0x81, 0xFF, 0x7E},
  };
  for (const Case &c : cases)
    for (GLint dir : {1, -1}) {
      Rig rig(dir);
      rig.gc->stencilState.writeMask = (GLushort)c.writeMask;
      rig.gc->stencilState.reference = 7;
      rig.stencil[rig.at(0)] = c.old;
      rig.stencil[rig.at(31)] = c.old;
      __glPickStencilOpStage(rig.gc, c.op)(0x80000001u, &rig.r);
      EXPECT_EQ(rig.stencil[rig.at(0)], c.want) << std::hex << c.op << " " << (int)c.old;
      EXPECT_EQ(rig.stencil[rig.at(31)], c.want);
      EXPECT_EQ(rig.stencil[rig.at(1)], 0x5A);
      Rig::expectGuards<GLubyte>(rig.stencil, 0x5A, "stencil");
    }
  EXPECT_EQ(__glPickStencilOpStage(nullptr, GL_ONE), nullptr);
}

// A group in which every pixel fails runs only the fail operation; without a depth stage between
// them the update applies the depth-pass operation to every passing pixel.
TEST(StencilStages, AllFailingAndNoDepthStage) {
  Rig rig(1);
  GlStencilState &st = rig.gc->stencilState;
  st.func = GL_LESS;
  st.reference = 3;
  st.valueMask = 0xFF;
  st.writeMask = 0xFF;
  rig.gc->procs.spanStages[SPAN_STENCIL_FAIL] = __glStencilOpZero;
  rig.gc->procs.spanStages[SPAN_AFTER_STENCIL] = __glSpanStencilUpdate;
  rig.gc->procs.spanStages[SPAN_DEPTH_FAIL] = recordSlot<SPAN_DEPTH_FAIL>;
  rig.gc->procs.spanStages[SPAN_DEPTH_PASS] = __glStencilOpIncr;
  for (int i = 0; i < 32; i++) rig.stencil[rig.at(i)] = (GLubyte)(i < 16 ? 2 : 4);
  __glSpanStencilTest(0xFFFF0000u, &rig.r);  // pixels 0-15 hold 2: 3 < 2 fails
  EXPECT_EQ(slotCalls(SPAN_AFTER_STENCIL_UPDATE).count, 0);
  EXPECT_EQ(slotCalls(SPAN_DEPTH_FAIL).count, 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(rig.stencil[rig.at(i)], 0) << i;

  __glSpanStencilTest(0x0000FFFFu, &rig.r);  // pixels 16-31 hold 4: pass, incremented
  EXPECT_EQ(slotCalls(SPAN_AFTER_STENCIL_UPDATE).mask, 0x0000FFFFu);
  EXPECT_EQ(slotCalls(SPAN_DEPTH_FAIL).count, 0);
  for (int i = 16; i < 32; i++) EXPECT_EQ(rig.stencil[rig.at(i)], 5) << i;
}

}  // namespace
