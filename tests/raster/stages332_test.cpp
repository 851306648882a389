// The 3-3-2 chain's stages, which draw blended triangles without MMX: the colour stages' bytes,
// and the generic 3-3-2 store blending them as the 16-bit stores and the MMX walk do
// (blend_bytes_model.h), with and without dither, in both directions.
#include "blend_bytes_model.h"
#include "span_stage_rig.h"

using namespace stagetest;

namespace {

// Every member: the channel bytes of each covered pixel (red and green times 32, the 2-bit blue
// times 64, with their fraction bits), alpha where the member writes it, stepped per pixel where
// smooth; the mask goes on unchanged.
TEST(Stages332, ColourBytesOfEveryMember) {
  for (GLuint index = 0; index < 4; index++) {
    SCOPED_TRACE(testing::Message() << "shadeIndex " << index);
    const bool smooth = index & 2, alpha = index & 1;
    Rig rig(1);
    // Red from 0.25 up, green from 7.5 down, blue from 0, alpha 200.5 (16.16), per-pixel steps.
    rig.r.red = 0x4000, rig.r.redDx = 0x3000;
    rig.r.green = 0x78000, rig.r.greenDx = -0x3C00;
    rig.r.blue = 0, rig.r.blueDx = 0x1800;
    rig.r.alpha = 200 << 16 | 0x8000, rig.r.alphaDx = -0x10000;
    memset(rig.r.colorBuf, 0xEE, sizeof rig.r.colorBuf);
    const GLuint mask = 0xC3F0000Fu;
    __glColor332Stages[index](mask, &rig.r);
    EXPECT_EQ(slotCalls(SPAN_AFTER_COLOR).mask, mask);
    for (int i = 0; i < 32; i++) {
      const GLubyte *c = rig.r.colorBuf[i];
      if (!covered(mask, i)) {
        EXPECT_EQ(c[0], 0xEE) << "pixel " << i;
        continue;
      }
      const int j = smooth ? i : 0;
      EXPECT_EQ(c[0], (GLubyte)((0x4000 + j * 0x3000) >> 11)) << "red " << i;
      EXPECT_EQ(c[1], (GLubyte)((0x78000 - j * 0x3C00) >> 11)) << "green " << i;
      EXPECT_EQ(c[2], (GLubyte)((j * 0x1800) >> 10)) << "blue " << i;
      EXPECT_EQ(c[3], alpha ? (GLubyte)(200 - j) : 0xEE) << "alpha " << i;
    }
  }
  for (GLuint index = 4; index < 64; index++) EXPECT_EQ(__glColor332Stages[index], nullptr);
}

// Every factor pair over random bytes and pixels: the byte of each channel is the colour-bytes
// blend of the source byte with the destination field, plus the dither on the channel's scale.
TEST(Stages332, TheStoreBlendsColourBytesAsTheMmxWalk) {
  const int bits[3] = {3, 3, 2}, shifts[3] = {5, 2, 0};
  std::mt19937 rng(332);
  for (GLenum sf : kSourceFactors)
    for (GLenum df : kDestinationFactors)
      for (bool dither : {false, true})
        for (GLint dir : {1, -1}) {
          SCOPED_TRACE(testing::Message() << std::hex << sf << "," << df << (dither ? " dither" : "")
                                          << " dir " << std::dec << dir);
          Rig rig(dir);
          BufferObject db = {};
          rig.gc->drawBuffer = &db;
          rig.gc->span.rasterMode = MODE_BLEND | (dither ? (GLuint)MODE_DITHER : 0u);
          rig.gc->colorBufferState.blendSrc = sf;
          rig.gc->colorBufferState.blendDst = df;
          GLubyte pixels[kRow], before[kRow];
          for (GLubyte &p : pixels) p = (GLubyte)rng();
          memcpy(before, pixels, sizeof pixels);
          rig.r.colorAddr = &pixels[rig.at(0)];
          const GLint *row = __glDitherTables + (rng() & 3) * DITHER_ROW_WORDS + (rng() & 3);
          rig.r.ditherCursor = row;
          for (int i = 0; i < 32; i++)
            for (int k = 0; k < 4; k++) rig.r.colorBuf[i][k] = (GLubyte)rng();
          const GLuint mask = (GLuint)rng() | 0x80000001u;
          __glStoreRgb8Span(mask, &rig.r);
          for (int at = 0; at < kRow; at++) {
            // The group's pixel at this place of the row (outside 0 to 31: a guard).
            const int pixel = dir > 0 ? at - kGuard : kGuard + 31 - at;
            GLuint want = before[at];
            if (pixel >= 0 && pixel < 32 && covered(mask, pixel)) {
              const GLubyte *c = rig.r.colorBuf[pixel];
              want = 0;
              for (int k = 0; k < 3; k++) {
                const int field = (before[at] >> shifts[k]) & ((1 << bits[k]) - 1);
                int v = BlendByteModel(sf, df, c[k], c[3], field, bits[k], dither);
                if (dither) v = std::min(v + (row[pixel] >> (8 + bits[k])), 255);
                want |= (GLuint)(v >> (8 - bits[k])) << shifts[k];
              }
            }
            ASSERT_EQ(pixels[at], want) << "pixel " << pixel;
          }
        }
}

}  // namespace
