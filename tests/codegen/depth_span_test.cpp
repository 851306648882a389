// The generated depth stage against the per-pixel depth procedures: over function, writes, word
// size, stencil, offset and coverage mask, the stage leaves the same depth words, hands on the mask
// of the covered pixels that passed (or returns when none did and stencil is off) and keeps the
// callee-saved registers.
#include <limits.h>

#include "og_fixture.h"
#include "codegen/og_gen.h"
#include "frame/validate.h"
#include "raster/depth.h"
#include "raster/span_depth.h"
#include "raster/spanrec.h"

namespace ogtest {
namespace {

#if defined(__i386__)

struct Regs {
  GLuint ebx, esi, edi, ebp;
};

// og_stage_run(code, mask, record, regs): enters the stage as a span stage does (ECX mask, EDX
// record) with known callee-saved registers and records them afterwards.
extern "C" void og_stage_run(void *code, GLuint mask, SpanRecord *r, Regs *out);
asm(R"(
  .text
  .globl og_stage_run
  .type og_stage_run, @function
og_stage_run:
  push %ebp
  push %ebx
  push %esi
  push %edi
  push 32(%esp)
  mov 24(%esp), %eax
  mov 28(%esp), %ecx
  mov 32(%esp), %edx
  mov $0x11111111, %ebx
  mov $0x22222222, %esi
  mov $0x33333333, %edi
  mov $0x44444444, %ebp
  call *%eax
  pop %eax
  mov %ebx, 0(%eax)
  mov %esi, 4(%eax)
  mov %edi, 8(%eax)
  mov %ebp, 12(%eax)
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
)");

int gCalls;
GLuint gMask;
SpanRecord *gRecord;
void FASTCALL Successor(GLuint mask, SpanRecord *r) {
  gCalls++;
  gMask = mask;
  gRecord = r;
}

struct DepthSpan : Og {
  void SetUp() override {
    Og::SetUp();
    for (GlOgCacheParams &p : gc->ogParams.caches) p = {4, 256};
    ASSERT_TRUE(__glOgInitCaches(gc));
    gc->procs.spanStages[SPAN_AFTER_DEPTH] = Successor;
  }
  void Format(GLint bytes) {
    BufferObject &db = gc->buffers.depthBuffer;
    if (bytes == 2)
      __glInitDepth16(&db, gc);
    else
      __glInitDepth32(&db, gc);
  }
};

// The stored value of a pixel under polygon offset fill: the walk word holds the depth in whole
// units at 32 bits and in halves of them at 16 (shift 15 to a stored step), and zOffset in stored
// steps is added back and held to the largest stored depth.
GLuint OffsetStored(GLuint z, GLint zOffset, GLint bytes) {
  const int64_t v = (int64_t)(z >> (bytes == 2 ? 15 : 0)) + zOffset;
  const int64_t unit = bytes == 2 ? 0xFFFF : 0x7FC00000;
  return (GLuint)(v < 0 ? 0 : v > unit ? unit : v);
}

// The stored value of the pixel k of a record's group.
GLuint Stored(const SpanRecord &r, GLint k, GLint bytes, bool offset) {
  const GLuint z = r.z + (GLuint)(k * r.zDx);
  return offset ? OffsetStored(z, r.zOffset, bytes) : bytes == 2 ? z >> 16 : z;
}

const GLenum kFuncs[] = {GL_NEVER, GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                         GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Masks: all, first only, last only (31 skipped), scattered runs, inner run.
const GLuint kMasks[] = {0xFFFFFFFFu, 0x80000000u, 0x00000001u, 0xA5A5F00Fu, 0x7FFFFFFEu};
// Offsets per word size (16, 32 bits), paired with the masks: for the walk words near the middle of
// the word that the first test gives, in range, held at 0 for some pixels, saturating upward, held
// at the largest depth for some pixels, saturating downward.
const GLint kOffsets[2][5] = {{-0x8000, -0x10100, 0x7FFFFFFF, -0x100, INT_MIN},
                              {-0x40000000, -0x7FF00000, 0x7FFFFFFF, -0x00800000, INT_MIN}};

TEST_F(DepthSpan, MatchesThePerPixelProceduresAndKeepsRegisters) {
  enum { ROW = 40 };
  GLuint lcg = 12345;
  auto next = [&] { return lcg = lcg * 1103515245u + 12345u; };
  int run = 0;
  for (GLint bytes : {2, 4}) {
    Format(bytes);
    for (bool stencil : {false, true}) {
      for (bool offset : {false, true}) {
        for (GLint fi = 0; fi < 8; fi++) {
          for (bool writes : {false, true}) {
            for (GLint mi = 0; mi < 5; mi++, run++) {
              const GLuint mask = kMasks[mi];
              gc->depthState.func = kFuncs[fi];
              gc->depthState.writeEnable = writes;
              gc->span.rasterMode =
                  MODE_DEPTH | (stencil ? MODE_STENCIL : 0) | (offset ? MODE_OFFSET_FILL : 0);
              SpanStage stage = __glOgGenDepthSpan(gc);
              ASSERT_NE(stage, nullptr);

              // Incoming depths around the middle; a third of the words equal the value
              // they are compared with, the others are random.
              SpanRecord r{};
              r.ctx = gc;
              r.dir = (run & 1) ? -1 : 1;
              r.z = 0x80000000u + (next() >> 8);
              r.zDx = (GLint)(next() >> 12) - 0x80000;
              r.zOffset = offset ? kOffsets[bytes == 2 ? 0 : 1][mi] : 0;
              GLubyte words[2][ROW * 4];
              const GLint start = r.dir > 0 ? 2 : ROW - 3;
              for (GLint i = 0; i < ROW; i++) {
                GLuint w = next();
                const GLint k = (i - start) * r.dir;
                if (k >= 0 && k < 32 && k % 3 == 0) w = Stored(r, k, bytes, offset);
                if (bytes == 2)
                  memcpy(words[0] + 2 * i, &w, 2);
                else
                  memcpy(words[0] + 4 * i, &w, 4);
              }
              memcpy(words[1], words[0], sizeof words[0]);

              // The reference: each covered pixel through the per-pixel procedure.
              BufferObject ref = gc->buffers.depthBuffer;
              ref.owner = gc;
              ref.base = words[1];
              ref.stridePixels = ROW;
              ref.bytesPerPixel = bytes;
              const GLint index = fi + (writes ? 0 : DEPTH_PROC_WRITES_OFF) +
                                  (bytes == 4 ? DEPTH_PROC_WIDE : 0);
              GLuint passed = 0;
              for (GLint k = 0; k < 32; k++) {
                if (!(mask & (0x80000000u >> k))) continue;
                // The per-pixel procedures take whole units and shift them to stored steps.
                const GLuint z = Stored(r, k, bytes, offset) << (bytes == 2 ? 16 : 0);
                if (DepthTestPixelTable[index](&ref, start + k * r.dir, 0, z))
                  passed |= 0x80000000u >> k;
              }

              r.depthAddr = words[0] + start * bytes;
              gCalls = 0;
              gMask = 0xDEADBEEF;
              Regs regs{};
              og_stage_run((void *)stage, mask, &r, &regs);
              SCOPED_TRACE(testing::Message()
                           << "bytes " << bytes << " stencil " << stencil << " offset " << offset
                           << " func " << fi << " writes " << writes << " mask " << std::hex
                           << mask);
              EXPECT_EQ(memcmp(words[0], words[1], sizeof words[0]), 0);
              const bool called = stencil || fi == 7 || passed != 0;
              EXPECT_EQ(gCalls, called ? 1 : 0);
              if (called) {
                EXPECT_EQ(gMask, passed);
                EXPECT_EQ(gRecord, &r);
              }
              EXPECT_EQ(regs.ebx, 0x11111111u);
              EXPECT_EQ(regs.esi, 0x22222222u);
              EXPECT_EQ(regs.edi, 0x33333333u);
              EXPECT_EQ(regs.ebp, 0x44444444u);
            }
          }
        }
      }
    }
  }
}

// The 24-bit format stores an epoch and a shift of its own: no stage is generated for it.
TEST_F(DepthSpan, DeclinesTheEpochFormat) {
  __glInitDepth24(&gc->buffers.depthBuffer, gc);
  gc->depthState.func = GL_LESS;
  gc->depthState.writeEnable = GL_TRUE;
  gc->span.rasterMode = MODE_DEPTH;
  EXPECT_EQ(__glOgGenDepthSpan(gc), nullptr);
  Format(2);
  EXPECT_NE(__glOgGenDepthSpan(gc), nullptr);
}

// The generated stage and the C stage of the same state leave the same words and hand on the
// same mask, in both directions.
TEST_F(DepthSpan, AgreesWithTheCStage) {
  enum { ROW = 40 };
  GLuint lcg = 777;
  auto next = [&] { return lcg = lcg * 1103515245u + 12345u; };
  int run = 0;
  for (GLint bytes : {2, 4}) {
    Format(bytes);
    for (bool stencil : {false, true})
      for (bool offset : {false, true})
        for (GLint fi = 0; fi < 8; fi++)
          for (bool writes : {false, true})
            for (GLint mi = 0; mi < 5; mi++, run++) {
              gc->depthState.func = kFuncs[fi];
              gc->depthState.writeEnable = writes;
              gc->span.rasterMode =
                  MODE_DEPTH | (stencil ? MODE_STENCIL : 0) | (offset ? MODE_OFFSET_FILL : 0);
              SpanStage generated = __glOgGenDepthSpan(gc), reference = __glDepthSpanStage(gc);
              ASSERT_NE(generated, nullptr);
              ASSERT_NE(reference, nullptr);
              ASSERT_NE(generated, reference);
              SpanRecord r{};
              r.ctx = gc;
              r.dir = (run & 1) ? -1 : 1;
              r.z = next();
              r.zDx = (GLint)(next() >> 12) - 0x80000;
              r.zOffset = offset ? kOffsets[bytes == 2 ? 0 : 1][mi] : 0;
              GLubyte words[2][ROW * 4];
              for (GLubyte &b : words[0]) b = (GLubyte)(next() >> 24);
              // Some words equal to the incoming value, for the equality functions.
              const GLint start = r.dir > 0 ? 2 : ROW - 3;
              for (GLint k = 0; k < 32; k += 4) {
                const GLuint w = Stored(r, k, bytes, offset);
                memcpy(words[0] + (start + k * r.dir) * bytes, &w, (size_t)bytes);
              }
              memcpy(words[1], words[0], sizeof words[0]);
              GLint calls[2];
              GLuint masks[2];
              for (int which = 0; which < 2; which++) {
                r.depthAddr = words[which] + start * bytes;
                gCalls = 0;
                gMask = 0xDEADBEEF;
                if (which == 0) {
                  Regs regs{};
                  og_stage_run((void *)generated, kMasks[mi], &r, &regs);
                } else {
                  reference(kMasks[mi], &r);
                }
                calls[which] = gCalls;
                masks[which] = gMask;
              }
              SCOPED_TRACE(testing::Message() << "bytes " << bytes << " stencil " << stencil << " offset "
                                              << offset << " func " << fi << " writes " << writes);
              EXPECT_EQ(memcmp(words[0], words[1], sizeof words[0]), 0);
              EXPECT_EQ(calls[0], calls[1]);
              EXPECT_EQ(masks[0], masks[1]);
            }
  }
}

#endif

}  // namespace
}  // namespace ogtest
