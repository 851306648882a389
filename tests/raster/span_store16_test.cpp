// The 16-bit logic-op and blend store stages and the generic stores, entry by entry on one
// 32-pixel group in both directions, against a scalar model of each pixel, with guard pixels
// around the group and the dither cursor's advance checked.
#include "../blend_bytes_model.h"
#include "span_stage_rig.h"

using namespace stagetest;

namespace {

struct Layout16 {
  const char *name;
  bool g6;
  const SpanStage *stages;
  GLint layoutCode;
};
const Layout16 kLayouts16[] = {{"555", false, __glStore555Stages, 4}, {"565", true, __glStore565Stages, 5}};

// Pixel channels of a 16-bit word and back.
void channels(bool g6, GLuint p, GLint out[3]) {
  out[0] = (GLint)((p >> (g6 ? 11 : 10)) & 31);
  out[1] = (GLint)((p >> 5) & (g6 ? 63 : 31));
  out[2] = (GLint)(p & 31);
}
GLuint packModel(bool g6, GLint r, GLint g, GLint b) {
  return (GLuint)(r << (g6 ? 11 : 10) | g << 5 | b);
}

GLuint logicModel(int op, GLuint s, GLuint d) {
  const GLuint results[16] = {0,       s & d,   s & ~d,     s,      ~s & d,  d,
                              s ^ d,   s | d,   ~(s | d),   ~(s ^ d), ~d,    s | ~d,
                              ~s,      ~s | d,  ~(s & d),   0xFFFF};
  return results[op] & 0xFFFF;
}

// The model of one store entry for one pixel: the word written, given the colour bytes, the old
// pixel and the dither word.
GLuint storeModel(bool g6, GLuint index, const GLubyte *c, GLuint old, GLint d) {
  const bool dither = index & STORE_DITHER;
  const GLint gmax = g6 ? 63 : 31, gshift = g6 ? 2 : 3;
  const GLint d5 = dither ? d >> 13 : 0, dg = dither ? d >> (g6 ? 14 : 13) : 0;
  auto ch = [](GLint v, GLint max) { return v > max ? max : v; };
  if (!(index & STORE_BLEND)) {
    const int op = (int)(index & 15);
    // The dither is added to the byte as it stands: the bytes hold channel x 8 (x 4) already.
    const GLuint s = packModel(g6, ch((c[0] + d5) >> 3, 31), ch((c[1] + dg) >> gshift, gmax),
                               ch((c[2] + d5) >> 3, 31));
    return logicModel(op, s, old);
  }
  GLint D[3];
  channels(g6, old, D);
  const GLenum pairs[10][2] = {{GL_SRC_ALPHA, GL_ZERO}, {GL_SRC_ALPHA, GL_ONE}, {}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                               {}, {}, {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA}, {}, {}, {GL_SRC_ALPHA_SATURATE, GL_ONE}};
  const GLenum *pair = pairs[index & 15];
  GLint v[3];
  for (int k = 0; k < 3; k++)
    v[k] = BlendByteModel(pair[0], pair[1], c[k], c[3], D[k], k == 1 && g6 ? 6 : 5, dither);
  return packModel(g6, ch((v[0] + d5) >> 3, 31), ch((v[1] + dg) >> gshift, gmax), ch((v[2] + d5) >> 3, 31));
}

bool entryFilled(GLuint i) {
  if (i < 32 || (i >= 64 && i < 96)) return true;
  const GLuint p = i & 15;
  return (i >= 96) && (p == 0 || p == 1 || p == 3 || p == 6 || p == 9);
}

// Ops without a source use no dither word and leave the cursor where it was.
bool dithers(GLuint i) {
  if (!(i & STORE_DITHER)) return false;
  if (i & STORE_BLEND) return true;
  const GLuint op = i & 15;
  return op != 0 && op != 5 && op != 10 && op != 15;
}

TEST(Store16Stages, EveryEntryAgainstTheModel) {
  std::mt19937 rng(1128);
  int checked = 0;
  for (const Layout16 &L : kLayouts16)
    for (GLuint index = 0; index < 128; index++) {
      SCOPED_TRACE(testing::Message() << L.name << " storeIndex " << index);
      ASSERT_EQ(L.stages[index] != nullptr, entryFilled(index));
      if (!L.stages[index]) continue;
      for (GLint dir : {1, -1})
        for (GLuint mask : {0x80000001u, (GLuint)rng() | 0x40000000u, 0xFFFFFFFFu, 0x80000000u}) {
          Rig rig(dir);
          // Bytes across the range, with the ends and the values next to them.
          const GLubyte special[] = {0, 1, 7, 8, 128, 247, 248, 251, 252, 255};
          for (int i = 0; i < 32; i++) {
            for (int k = 0; k < 4; k++) rig.r.colorBuf[i][k] = rng() & 1 ? special[rng() % 10] : (GLubyte)rng();
            rig.color[rig.at(i)] = (GLushort)(rng() & 3 ? rng() : (rng() & 1 ? 0xFFFF : 0));
          }
          const GLint *row = __glDitherTables + (rng() & 3) * DITHER_ROW_WORDS + (rng() & 3);
          rig.r.ditherCursor = row;
          GLushort before[kRow];
          memcpy(before, rig.color, sizeof before);
          L.stages[index](mask, &rig.r);
          int last = -1;
          for (int i = 0; i < 32; i++) {
            const int at = rig.at(i);
            GLuint want = before[at];
            if (covered(mask, i)) {
              last = i;
              if (!(index < 96 && (index & 15) == 5))
                want = storeModel(L.g6, index, rig.r.colorBuf[i], before[at], row[i]);
            }
            ASSERT_EQ(rig.color[at], want) << "pixel " << i << " dir " << dir << " mask " << std::hex << mask
                                           << " old " << before[at];
          }
          Rig::expectGuards<GLushort>(rig.color, 0xA5A5, "colour");
          EXPECT_EQ(rig.r.ditherCursor, dithers(index) ? row + last + 1 : row);
          checked++;
        }
    }
  EXPECT_EQ(checked, 2 * (64 + 10) * 2 * 4);
}

// The stated values of the layouts and dither rules.
TEST(Store16Stages, StatedValues) {
  struct Case {
    bool g6;
    GLuint index;
    GLubyte c[4];
    GLushort old;
    GLint ditherM;  // matrix value of the pixel, 0-15
    GLushort want;
  } cases[] = {
      {false, 3, {248, 248, 248, 0}, 0xFFFF, 0, 0x7FFF},   // GL_COPY clears bit 15
      {true, 3, {248, 248, 248, 0}, 0, 0, 0xFFDF},         // green byte 248 is 62
      {true, 3, {0, 252, 0, 0}, 0, 0, 0x07E0},             // 252 is 63
      {false, 15, {0, 0, 0, 0}, 0, 0, 0xFFFF},             // GL_SET
      {false, 10, {0, 0, 0, 0}, 0, 0, 0xFFFF},             // GL_INVERT sets bit 15 too
      {false, 19, {255, 0, 255, 0}, 0, 15, 0x7C1F},        // dithered copy of 255: 31
      {false, 19, {0, 0, 0, 0}, 0, 15, 0x0000},            // of 0: 0
      {false, 0x63, {248, 0, 0, 255}, 0x03FF, 0, 0x7C00},  // alpha 255: the source
      {false, 0x63, {248, 0, 0, 0}, 0x03FF, 0, 0x03FF},    // alpha 0: the destination
      {true, 0x61, {255, 255, 255, 255}, 0xFFFF, 0, 0xFFFF},  // GL_ONE saturates: white stays
      {false, 0x70, {255, 255, 255, 255}, 0, 15, 0x7FFF},  // dithered SRC_ALPHA, ZERO
      {true, 0x70, {255, 255, 255, 255}, 0, 15, 0xFFFF},
      {true, 0x69, {10, 20, 30, 40}, 0x1234, 0, 0x1234},   // saturate with alpha 1: unchanged
  };
  for (const Case &c : cases) {
    Rig rig(1);
    memcpy(rig.r.colorBuf[0], c.c, 4);
    rig.color[rig.at(0)] = c.old;
    GLint word = c.ditherM * 4096;
    rig.r.ditherCursor = &word;
    (c.g6 ? __glStore565Stages : __glStore555Stages)[c.index](0x80000000u, &rig.r);
    EXPECT_EQ(rig.color[rig.at(0)], c.want) << (c.g6 ? "565 " : "555 ") << std::hex << c.index;
  }
}

// The generic stores against a float-free model of the full blend equation, logic op and
// write masks, on the layouts that have 16-bit pixels.
TEST(GenericStores, BlendLogicOpAndMasks) {
  std::mt19937 rng(5);
  int checked = 0;
  for (const Layout16 &L : kLayouts16)
    for (GLenum sf : kSourceFactors)
      for (GLenum df : kDestinationFactors)
        for (GLint dir : {1, -1}) {
          Rig rig(dir);
          BufferObject db = {};
          db.writeMask = L.g6 ? 0xF81F : 0x7C1F;  // green kept
          db.keepMask = ~db.writeMask & 0xFFFF;
          rig.gc->drawBuffer = &db;
          const bool logic = (rng() & 3) == 0, masked = rng() & 1, dither = rng() & 1;
          rig.gc->span.rasterMode = MODE_BLEND | (logic ? MODE_LOGICOP : 0) |
                                    (masked ? MODE_MASKED : 0) | (dither ? MODE_DITHER : 0);
          rig.gc->colorBufferState.blendSrc = sf;
          rig.gc->colorBufferState.blendDst = df;
          rig.gc->colorBufferState.logicOp = GL_XOR;
          const GLint *row = __glDitherTables + DITHER_ROW_WORDS + 2;
          rig.r.ditherCursor = row;
          for (int i = 0; i < 32; i++) {
            for (int k = 0; k < 4; k++) rig.r.colorBuf[i][k] = (GLubyte)rng();
            rig.color[rig.at(i)] = (GLushort)rng();
          }
          GLushort before[kRow];
          memcpy(before, rig.color, sizeof before);
          const GLuint mask = (GLuint)rng() | 1u;
          spanGenericStores[L.layoutCode](mask, &rig.r);
          for (int i = 0; i < 32; i++) {
            const int at = rig.at(i);
            GLuint want = before[at];
            if (covered(mask, i)) {
              const GLubyte *c = rig.r.colorBuf[i];
              GLint D[3];
              channels(L.g6, before[at], D);
              const GLint gshift = L.g6 ? 2 : 3;
              GLint v[3];
              for (int k = 0; k < 3; k++) {
                v[k] = BlendByteModel(sf, df, c[k], c[3], D[k], k == 1 && L.g6 ? 6 : 5, dither);
                if (dither) v[k] = std::min(v[k] + (row[i] >> (k == 1 && L.g6 ? 14 : 13)), 255);
              }
              GLuint s = packModel(L.g6, v[0] >> 3, v[1] >> gshift, v[2] >> 3);
              if (logic) s = (s ^ before[at]) & 0xFFFF;
              if (masked) s = (before[at] & db.keepMask) | (s & db.writeMask);
              want = s;
            }
            ASSERT_EQ(rig.color[at], want) << L.name << " pixel " << i << std::hex << " factors " << sf
                                           << "," << df << " logic " << logic << " masked " << masked
                                           << " dither " << dither;
          }
          Rig::expectGuards<GLushort>(rig.color, 0xA5A5, "colour");
          checked++;
        }
  EXPECT_EQ(checked, 2 * 9 * 8 * 2);
}

// (GL_ONE, GL_ONE) of (200, 200, 200) on a white pixel stays white; (GL_ONE_MINUS_SRC_ALPHA,
// GL_SRC_ALPHA) with alpha 64 weighs the source (30.5 of 31 with the half taken out) by 191 and
// the destination by 64, the half added once: red 30.5 x 191/255 + 0.5 -> 23, blue
// 31 x 64/255 + 0.5 -> 8. White times a white destination (GL_DST_COLOR, GL_ZERO) stays 31: the
// destination reads as 255, not 248; times a destination of 16 it is 16 (the factor 132).
TEST(GenericStores, StatedValues) {
  Rig rig(1);
  BufferObject db = {};
  rig.gc->drawBuffer = &db;
  rig.gc->span.rasterMode = MODE_BLEND;
  rig.gc->colorBufferState.blendSrc = GL_ONE;
  rig.gc->colorBufferState.blendDst = GL_ONE;
  const GLubyte c[4] = {200, 200, 200, 255};
  memcpy(rig.r.colorBuf[0], c, 4);
  rig.color[rig.at(0)] = 0x7FFF;
  __glStoreRgb555Span(0x80000000u, &rig.r);
  EXPECT_EQ(rig.color[rig.at(0)], 0x7FFF);

  rig.gc->colorBufferState.blendSrc = GL_ONE_MINUS_SRC_ALPHA;
  rig.gc->colorBufferState.blendDst = GL_SRC_ALPHA;
  const GLubyte c2[4] = {248, 0, 0, 64};
  memcpy(rig.r.colorBuf[0], c2, 4);
  rig.color[rig.at(0)] = 0x001F;  // blue 31
  __glStoreRgb555Span(0x80000000u, &rig.r);
  EXPECT_EQ(rig.color[rig.at(0)], (GLushort)(23 << 10 | 8));

  rig.gc->colorBufferState.blendSrc = GL_DST_COLOR;
  rig.gc->colorBufferState.blendDst = GL_ZERO;
  const GLubyte white[4] = {252, 252, 252, 255};
  memcpy(rig.r.colorBuf[0], white, 4);
  rig.color[rig.at(0)] = 0x7FFF;
  __glStoreRgb555Span(0x80000000u, &rig.r);
  EXPECT_EQ(rig.color[rig.at(0)], 0x7FFF);
  rig.color[rig.at(0)] = 16 << 10 | 1 << 5 | 30;
  __glStoreRgb555Span(0x80000000u, &rig.r);
  EXPECT_EQ(rig.color[rig.at(0)], 16 << 10 | 1 << 5 | 30);
  const GLubyte white565[4] = {252, 254, 252, 255};  // green in steps of 4
  memcpy(rig.r.colorBuf[0], white565, 4);
  rig.color[rig.at(0)] = 0xFFFF;
  __glStoreRgb565Span(0x80000000u, &rig.r);
  EXPECT_EQ(rig.color[rig.at(0)], 0xFFFF);
  rig.color[rig.at(0)] = 8 << 11 | 40 << 5 | 30;
  __glStoreRgb565Span(0x80000000u, &rig.r);
  EXPECT_EQ(rig.color[rig.at(0)], 8 << 11 | 40 << 5 | 30);

  // The 3-3-2 store's destination as a factor: 7 of 7 (and 3 of 3) is 255, so a white
  // destination leaves the colour as it is (the byte 128 is red and green 4, blue 2), where 224
  // and 192 took it down to 3, 3, 1.
  GLubyte pixel = 0xFF;
  rig.r.colorAddr = &pixel;
  const GLubyte half[4] = {128, 128, 128, 255};
  memcpy(rig.r.colorBuf[0], half, 4);
  __glStoreRgb8Span(0x80000000u, &rig.r);
  EXPECT_EQ(pixel, 4 << 5 | 4 << 2 | 2);
}

}  // namespace
