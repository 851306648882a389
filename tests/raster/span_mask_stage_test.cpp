// The fast mask, fog, depth and front-and-back stages on single 32-pixel groups in both walk
// directions: stipple, clip rectangle and alpha test against per-pixel models and their stated
// edge cases, the fog forms at the ends of their range, and the C depth stage against a model.
#include <math.h>

#include "raster/span_depth.h"
#include "span_stage_rig.h"

using namespace stagetest;

namespace {

// Drawable x of pixel i of a group whose record x is xField.
GLint pixelX(GLint dir, GLint xField, int i) { return dir > 0 ? xField + i : -xField - i; }

TEST(MaskStages, StippleAgainstTheModel) {
  std::mt19937 rng(3);
  for (GLint dir : {1, -1})
    for (bool inverted : {false, true})
      for (GLint x : {0, 5, 31, 32, 45, 77}) {
        Rig rig(dir);
        for (GLuint &w : rig.gc->span.stipple) w = (GLuint)rng();
        rig.gc->drawable.height = 50;
        rig.gc->drawable.yInverted = inverted;
        rig.r.y = 13;
        rig.r.x = dir > 0 ? x : -(x + 31);  // leftmost pixel x either way
        const GLuint mask = (GLuint)rng();
        __glSpanStipple(mask, &rig.r);
        const GLint row = inverted ? 50 - 1 - 13 : 13;
        GLuint want = 0;
        for (int i = 0; i < 32; i++) {
          const GLint px = pixelX(dir, rig.r.x, i);
          if (covered(mask, i) && ((rig.gc->span.stipple[row & 31] >> (31 - (px & 31))) & 1))
            want |= 0x80000000u >> i;
        }
        EXPECT_EQ(slotCalls(SPAN_AFTER_STIPPLE).count, want ? 1 : 0);
        if (want) EXPECT_EQ(slotCalls(SPAN_AFTER_STIPPLE).mask, want) << dir << " " << x;
      }
}

TEST(MaskStages, ClipRectangleAgainstTheModel) {
  const GLint bias = 6144;
  struct Box {
    GLint x0, y0, x1, y1;
  } boxes[] = {{8, 0, 64, 64}, {0, 0, 20, 64}, {10, 0, 11, 64}, {40, 0, 50, 64}, {0, 20, 64, 30},
               {-5, 0, 100, 64}};
  for (GLint dir : {1, -1})
    for (const Box &b : boxes)
      for (GLint left : {-40, -3, 0, 5, 8, 17, 40})
        for (GLint y : {19, 20, 29, 30}) {
          Rig rig(dir);
          rig.gc->limits.windowBiasX = rig.gc->limits.windowBiasY = bias;
          GLint *box = rig.gc->transform.clipBox;
          box[0] = b.x0 + bias, box[1] = b.y0 + bias, box[2] = b.x1 + bias, box[3] = b.y1 + bias;
          rig.r.y = y;
          rig.r.x = dir > 0 ? left : -(left + 31);
          const GLuint mask = 0xFFFFFFFFu ^ 0x00100000u;
          __glSpanClipRect(mask, &rig.r);
          GLuint want = 0;
          for (int i = 0; i < 32; i++) {
            const GLint px = pixelX(dir, rig.r.x, i);
            if (covered(mask, i) && px >= b.x0 && px < b.x1 && y >= b.y0 && y < b.y1)
              want |= 0x80000000u >> i;
          }
          const Calls &c = slotCalls(SPAN_AFTER_CLIP);
          EXPECT_EQ(c.count, want ? 1 : 0) << dir << " " << left << " " << y;
          if (want) EXPECT_EQ(c.mask, want) << dir << " left " << left << " y " << y << " box " << b.x0;
        }
}

// A right-to-left group whose leftmost pixel is at x = 5 against xmin 8 loses pixels 5, 6 and 7:
// the three lowest bits.
TEST(MaskStages, RightToLeftClipLosesTheLowestBits) {
  Rig rig(-1);
  GLint *box = rig.gc->transform.clipBox;
  box[0] = 8, box[1] = 0, box[2] = 100, box[3] = 100;
  rig.r.x = -(5 + 31);
  rig.r.y = 3;
  __glSpanClipRect(0xFFFFFFFFu, &rig.r);
  EXPECT_EQ(slotCalls(SPAN_AFTER_CLIP).mask, 0xFFFFFFF8u);
}

TEST(MaskStages, AlphaTestNarrowsAndEndsTheChain) {
  GLubyte table[256];
  for (int a = 0; a < 256; a++) table[a] = a >= 128;  // GL_GEQUAL 0.5
  for (GLint dir : {1, -1}) {
    Rig rig(dir);
    rig.gc->buffers.frontBuffer.alphaTestTable = table;
    for (int i = 0; i < 32; i++) rig.r.colorBuf[i][3] = (GLubyte)(i * 8 + 3);  // passes from 16 on
    __glSpanAlphaTest(0xF000F00Fu, &rig.r);
    EXPECT_EQ(slotCalls(SPAN_AFTER_ALPHA).mask, 0x0000F00Fu);
    __glSpanAlphaTest(0xFFFF0000u, &rig.r);  // every covered pixel rejected
    EXPECT_EQ(slotCalls(SPAN_AFTER_ALPHA).count, 1);
  }
}

struct SeenStore {
  BufferObject *buffer;
  GLubyte *addr;
  const GLint *dither;
  GLuint mask;
};
std::vector<SeenStore> gSeen;

// A store that records what it was given and moves the dither cursor on, as a store does.
void FASTCALL recordingStore(GLuint mask, SpanRecord *r) {
  gSeen.push_back({r->ctx->drawBuffer, r->colorAddr, r->ditherCursor, mask});
  r->ditherCursor += 32;
}

TEST(MaskStages, FrontAndBackStoresBackThenFrontWithTheSameDither) {
  Rig rig(1);
  GLushort frontRow[32];
  rig.r.color2Addr = (GLubyte *)frontRow;
  const GLint *dither = __glDitherTables + 5;
  rig.r.ditherCursor = dither;
  GLubyte *const colorAddr = rig.r.colorAddr;
  BufferObject other = {};
  rig.gc->drawBuffer = &other;
  rig.gc->procs.spanStages[SPAN_FRONT_BACK_STORE] = recordingStore;
  gSeen.clear();
  __glSpanStoreFrontAndBack(0x0F0F0F0Fu, &rig.r);
  ASSERT_EQ(gSeen.size(), 2u);
  EXPECT_EQ(gSeen[0].buffer, &rig.gc->buffers.backBuffer);
  EXPECT_EQ(gSeen[0].addr, colorAddr);
  EXPECT_EQ(gSeen[1].buffer, &rig.gc->buffers.frontBuffer);
  EXPECT_EQ(gSeen[1].addr, (GLubyte *)frontRow);
  EXPECT_EQ(gSeen[0].dither, dither);
  EXPECT_EQ(gSeen[1].dither, dither);
  EXPECT_EQ(gSeen[1].mask, 0x0F0F0F0Fu);
  EXPECT_EQ(rig.r.colorAddr, colorAddr);
  EXPECT_EQ(rig.gc->drawBuffer, &other);
}

TEST(FogStages, TableFormsAtTheEndsAndBetween) {
  struct Case {
    GLint fog;  // 16.16
    GLubyte c, k, want;
  } cases[] = {
      {0, 200, 40, 40},          {-5 << 16, 200, 40, 40},  // at or below 0: the fog colour
      {255 << 16, 200, 40, 200}, {300 << 16, 200, 40, 200},  // at or above 255: unchanged
      {128 << 16, 255, 0, (GLubyte)__glMul255(255, 128)},
      {100 << 16, 90, 250, (GLubyte)(__glMul255(90, 100) + __glMul255(250, 155))},
  };
  for (const Case &c : cases)
    for (GLint dir : {1, -1}) {
      Rig rig(dir);
      rig.gc->fogState.byteColor[0] = rig.gc->fogState.byteColor[1] = rig.gc->fogState.byteColor[2] = c.k;
      rig.r.fog = c.fog;
      rig.r.fogDx = 1 << 16;  // the last pixel of the group is 31 further on
      for (int i = 0; i < 32; i++) memset(rig.r.colorBuf[i], c.c, 4);
      __glSpanFogRgb(0x80000000u, &rig.r);
      EXPECT_EQ(rig.r.colorBuf[0][0], c.want) << c.fog / 65536;
      EXPECT_EQ(rig.r.colorBuf[0][2], c.want);
      EXPECT_EQ(rig.r.colorBuf[0][3], c.c);  // alpha unchanged
      EXPECT_EQ(rig.r.colorBuf[1][0], c.c);  // uncovered
      EXPECT_EQ(slotCalls(SPAN_AFTER_FOG).mask, 0x80000000u);
    }
  // The step reaches the last covered pixel: pixel 31 is 31 steps on, past 255.
  Rig rig(1);
  rig.gc->fogState.byteColor[0] = 0;
  rig.r.fog = 230 << 16;
  rig.r.fogDx = 1 << 16;
  for (int i = 0; i < 32; i++) rig.r.colorBuf[i][0] = 200;
  __glSpanFogRgb(0x00000001u, &rig.r);
  EXPECT_EQ(rig.r.colorBuf[31][0], 200);
  EXPECT_EQ(rig.r.fog, 230 << 16);  // the record keeps its value
}

TEST(FogStages, PerPixelLinearClampsAndIndexForms) {
  Rig rig(1);
  GlFogState &fs = rig.gc->fogState;
  fs.mode = GL_LINEAR;
  fs.end = 10;
  fs.linearScale = 1.0f / (10 - 2);  // start 2
  // The fog colour in buffer units: 12.5 of 31 is 100 on the colour bytes' scale (times 8).
  fs.fbColor[0] = fs.fbColor[1] = fs.fbColor[2] = 12.5f;
  fs.index = 8;
  fs.indexByte = 8;
  BufferObject draw;
  memset(&draw, 0, sizeof draw);
  draw.redMax = draw.greenMax = draw.blueMax = 31;
  rig.gc->drawBuffer = &draw;
  // The colour byte 200 is 24.5 x 8 plus the rounding half (4): F x 196 + (1 - F) x 100 + 4.
  const GLint dist[] = {1, 2, 6, 10, 12, -6};  // eye distances; the sign does not count
  const GLubyte want[] = {200, 200, 152, 104, 104, 152};
  for (int i = 0; i < 6; i++) {
    rig.r.fog = dist[i] * 65536;
    rig.r.fogDx = 0;
    memset(rig.r.colorBuf[0], 200, 4);
    __glSpanFogPerPixelRgb(0x80000000u, &rig.r);
    EXPECT_EQ(rig.r.colorBuf[0][1], want[i]) << dist[i];
  }
  // A 6-bit green has bytes of 4 per step and a half of 2: 0.5 x 198 + 0.5 x 50 + 2. Dithered,
  // the bytes carry 1/32 of a step instead of the half: 0.5 x 199.75 + 0.5 x 100 + 0.25.
  draw.greenMax = 63;
  rig.r.fog = 6 * 65536;
  memset(rig.r.colorBuf[0], 200, 4);
  __glSpanFogPerPixelRgb(0x80000000u, &rig.r);
  EXPECT_EQ(rig.r.colorBuf[0][1], 126);
  EXPECT_EQ(rig.r.colorBuf[0][0], 152);
  rig.gc->span.rasterMode = MODE_DITHER;
  memset(rig.r.colorBuf[0], 200, 4);
  __glSpanFogPerPixelRgb(0x80000000u, &rig.r);
  EXPECT_EQ(rig.r.colorBuf[0][0], 150);
  rig.gc->span.rasterMode = 0;
  rig.gc->drawBuffer = nullptr;
  // Index forms: the index moves by (1 - F) x fog index.
  GLint *index = (GLint *)rig.r.colorBuf[0];
  *index = 3 << 16;
  rig.r.fog = 6 * 65536;
  __glSpanFogPerPixel(0x80000000u, &rig.r);
  EXPECT_EQ(*index, (3 << 16) + 4 * 65536);
  *index = 3 << 16;
  rig.r.fog = 0;  // factor 0: the whole fog index
  __glSpanFogIndex(0x80000000u, &rig.r);
  EXPECT_EQ(*index, (3 + 8) << 16);
  *index = 3 << 16;
  rig.r.fog = 255 << 16;
  __glSpanFogIndex(0x80000000u, &rig.r);
  EXPECT_EQ(*index, 3 << 16);
}

bool depthModel(GLenum func, GLuint z, GLuint stored) {
  switch (func) {
    case GL_NEVER: return false;
    case GL_LESS: return z < stored;
    case GL_EQUAL: return z == stored;
    case GL_LEQUAL: return z <= stored;
    case GL_GREATER: return z > stored;
    case GL_NOTEQUAL: return z != stored;
    case GL_GEQUAL: return z >= stored;
    default: return true;
  }
}

// The stored value of a pixel under polygon offset fill: the walk word holds the depth in whole
// units at 32 bits and in halves of them at 16 (shift 15 to a stored step), and zOffset in stored
// steps is added back and held to the largest stored depth.
GLuint offsetModel(GLuint z, GLint zOffset, GLint bytes) {
  const long long v = (long long)(z >> (bytes == 2 ? 15 : 0)) + zOffset;
  const long long unit = bytes == 2 ? 0xFFFF : 0x7FC00000;
  return (GLuint)(v < 0 ? 0 : v > unit ? unit : v);
}

// The C depth stage per function, write mask, word size, offset and direction, against a model;
// it is also the reference for the generated stage.
TEST(DepthStage, AgainstTheModel) {
  std::mt19937 rng(9);
  int checked = 0;
  for (GLenum func = GL_NEVER; func <= GL_ALWAYS; func++)
    for (bool writes : {false, true})
      for (GLint bytes : {2, 4})
        for (bool offset : {false, true})
          for (bool stencil : {false, true})
            for (GLint dir : {1, -1}) {
              Rig rig(dir);
              GlContext *gc = rig.gc;
              BufferObject &db = gc->buffers.depthBuffer;
              db.bytesPerPixel = bytes;
              db.depthShift = bytes == 2 ? 16 : 0;
              db.depthScale = bytes == 2 ? 0xFFFF0000u : 0x7FC00000u;
              gc->depthState.func = func;
              gc->depthState.writeEnable = writes;
              gc->span.rasterMode = (offset ? MODE_OFFSET_FILL : 0) | (stencil ? MODE_STENCIL : 0);
              const SpanStage stage = __glDepthSpanStage(gc);
              ASSERT_NE(stage, nullptr);
              GLushort words16[kRow];
              GLuint *words32 = rig.depth;
              for (int i = 0; i < kRow; i++) words16[i] = 0xBEEF;
              const int first = dir > 0 ? kGuard : kGuard + 31;
              rig.r.depthAddr = bytes == 2 ? (GLubyte *)&words16[first] : (GLubyte *)&words32[first];
              rig.r.z = (GLuint)rng();
              rig.r.zDx = (GLint)(rng() % 20000) - 10000;
              rig.r.zOffset = offset ? (rng() & 1 ? 0x7FFFFFFF : -0x7FFFFFFF) >> (rng() % 24) : 0;
              GLuint stored[32];
              for (int i = 0; i < 32; i++) {
                // Equal to the incoming value now and then, so GL_EQUAL and ties are reached.
                GLuint z = rig.r.z + (GLuint)(i * rig.r.zDx);
                GLuint v = offset ? offsetModel(z, rig.r.zOffset, bytes) : bytes == 2 ? z >> 16 : z;
                stored[i] = rng() % 4 == 0 ? v : (GLuint)rng() & (bytes == 2 ? 0xFFFF : 0xFFFFFFFF);
                if (bytes == 2) words16[rig.at(i)] = (GLushort)stored[i];
                else words32[rig.at(i)] = stored[i];
              }
              const GLuint mask = (GLuint)rng() | 0x80000000u;
              stage(mask, &rig.r);
              GLuint want = 0;
              for (int i = 0; i < 32; i++) {
                GLuint z = rig.r.z + (GLuint)(i * rig.r.zDx);
                GLuint v = offset ? offsetModel(z, rig.r.zOffset, bytes) : bytes == 2 ? z >> 16 : z;
                GLuint expectStored = stored[i];
                if (covered(mask, i) && depthModel(func, v, stored[i])) {
                  want |= 0x80000000u >> i;
                  if (writes) expectStored = v;
                }
                const GLuint got = bytes == 2 ? words16[rig.at(i)] : words32[rig.at(i)];
                ASSERT_EQ(got, expectStored) << "pixel " << i << " func " << std::hex << func;
              }
              const Calls &c = slotCalls(SPAN_AFTER_DEPTH);
              EXPECT_EQ(c.count, (want || stencil) ? 1 : 0) << std::hex << func;
              if (want || stencil) EXPECT_EQ(c.mask, want);
              if (bytes == 2) Rig::expectGuards<GLushort>(words16, 0xBEEF, "depth");
              else Rig::expectGuards<GLuint>(words32, 0xDEADBEEFu, "depth");
              checked++;
            }
  EXPECT_EQ(checked, 8 * 2 * 2 * 2 * 2 * 2);
}

// Formats that keep an epoch or a shift of their own get no stage.
TEST(DepthStage, DeclinesOtherFormats) {
  Rig rig(1);
  BufferObject &db = rig.gc->buffers.depthBuffer;
  db.bytesPerPixel = 4;
  db.depthShift = 8;
  EXPECT_EQ(__glDepthSpanStage(rig.gc), nullptr);
  db.depthShift = 0;
  db.epochStep = 1;
  EXPECT_EQ(__glDepthSpanStage(rig.gc), nullptr);
}

}  // namespace
