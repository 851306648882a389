// The MMX blend stage against the fixed path's blend of colour bytes: every source and
// destination factor pair allowed by glBlendFunc, over 5-6-5, 5-5-5 and 3-3-2 buffers, with and
// without dither, one group of four lanes at a time, exactly.
#include <math.h>

#include <algorithm>
#include <vector>

#include "codegen/og_mmx_blend.h"
#include "raster/blend_bytes.h"
#include "og_fixture.h"
#include "og_run.h"

namespace ogtest {
namespace {

TEST(OgMmxBlend, FactorCodesAndAlphaUse) {
  struct {
    GLenum factor;
    GLint code;
    bool alpha;
  } cases[] = {
      {GL_ZERO, 0, false},           {GL_ONE, 1, false},
      {GL_SRC_COLOR, 2, false},      {GL_ONE_MINUS_SRC_COLOR, 3, false},
      {GL_SRC_ALPHA, 4, true},       {GL_ONE_MINUS_SRC_ALPHA, 5, true},
      {GL_DST_ALPHA, 6, true},       {GL_ONE_MINUS_DST_ALPHA, 7, true},
      {GL_DST_COLOR, 8, false},      {GL_ONE_MINUS_DST_COLOR, 9, false},
      {GL_SRC_ALPHA_SATURATE, 10, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(__glOgBlendFactorCode(c.factor), c.code) << std::hex << c.factor;
    EXPECT_EQ(__glOgBlendFactorUsesAlpha(c.factor) != GL_FALSE, c.alpha) << std::hex << c.factor;
  }
}

#if defined(__i386__)

struct Format {
  const char *name;
  OgMmxPixelFormat f;
};
const Format kFormats[] = {
    {"5-6-5", {2, 31, 63, 31, 11, 5, 0}},
    {"5-5-5", {2, 31, 31, 31, 10, 5, 0}},
    {"3-3-2", {1, 7, 7, 3, 5, 2, 0}},
};

const GLenum kSrcFactors[] = {GL_ZERO,      GL_ONE,       GL_DST_COLOR,
                              GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
const GLenum kDstFactors[] = {GL_ZERO,      GL_ONE,       GL_SRC_COLOR,
                              GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                              GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};

// The walk's data block as the stage sees it, with guard words around the destination group.
struct alignas(8) Block {
  GLushort src[4][4];  // red, green, blue, alpha; one word per lane
  GLushort dst[4][4];
  GLushort srcFactor[3][4];
  GLushort dstFactor[3][4];
  GLuint guardBefore[2];
  GLubyte group[8];
  GLuint guardAfter[2];
  GLushort result[4];
  GLushort dither[3][4];  // the row's dither on the bytes' scale (the walk's words shifted by 7),
                          // high bytes set
  // The colour stage's lanes (MM1 to MM3 on entry), 4-pixel steps, flat pixel and lanes on return.
  GLushort lanes[3][4];
  GLushort step[4][4];
  GLushort flat[4];
  GLushort after[3][4];
  GLushort mm4[4], mm4After[4];  // MM4 as the stage found and left it
};

// What the caller keeps in MM4 for the stage: nothing, the products' add, or the alpha lanes.
enum Held { HELD_NONE, HELD_BIAS, HELD_ALPHA };

// Source lanes: colour words (full range 2^15; the fixed path's colour byte is the word's top
// eight bits), alpha bytes (carried as the walk's alpha words, byte x 256/255 with 1.0 at
// 0x4000), and destination components as fractions of the field's maximum.
struct Lanes {
  GLushort r[4], g[4], b[4];
  GLint a[4];
  GLfloat dr[4], dg[4], db[4];
};
const Lanes kLanes[] = {
    // near white over white (saturating sums), alpha 0.5 over mid grey, black, a mixed lane
    {{0x7FFF, 0x4000, 0, 0x6123}, {0x7F00, 0x4000, 0, 0x1234}, {0x7FFF, 0x4000, 0, 0x3000},
     {255, 128, 0, 48}, {1, 0.5f, 1, 0.25f}, {1, 0.5f, 0, 0.75f}, {1, 0.5f, 0.5f, 0.4f}},
    {{0x0100, 0x2000, 0x7FFF, 0x5555}, {0x0200, 0x6000, 0x7FFF, 0x2AAA}, {0x0300, 0x1000, 0, 0x7000},
     {1, 254, 255, 96}, {0, 1, 0.3f, 0.9f}, {0.1f, 0, 1, 0.6f}, {0, 0.2f, 1, 0.1f}},
    // the colour of a white and of a mid vertex as the triangle routine hands them over (value
    // plus one half, or plus 1/32 with dither, shifted into the word) over white and mid fields
    {{0x7E00, 0x4200, 0x7C10, 0x3E00}, {0x7F00, 0x4100, 0x7E08, 0x2000}, {0x7E00, 0x4200, 0x7C10, 0x0200},
     {255, 191, 64, 7}, {1, 16 / 31.0f, 1, 0.5f}, {1, 0.5f, 32 / 63.0f, 1}, {1, 0.2f, 0.8f, 0}},
};

// The alpha word the walk holds for an alpha byte.
GLushort AlphaWord(GLint a) { return (GLushort)(((GLuint)llrint(a * 256.0 / 255.0 * 65536.0) << 6) >> 16); }

struct MmxBlend : Og {
  // Emits the stage for the block whose address is the routine's argument; MM0 to the result.
  OgMmxBlendState Blend(GLenum sf, GLenum df, const OgMmxPixelFormat &fmt, bool dither = false) {
    OgMmxBlendState st{};
    st.srcFactor = sf;
    st.dstFactor = df;
    st.format = fmt;
    st.store = At(EAX, offsetof(Block, group));
    for (GLint k = 0; k < 4; k++) st.ops.src[k] = At(EAX, offsetof(Block, src) + 8 * k);
    for (GLint k = 0; k < 3; k++) st.ops.dither[k] = dither ? At(EAX, offsetof(Block, dither) + 8 * k) : nullptr;
    st.ops.unpacked = At(EAX, offsetof(Block, dst));
    st.ops.alphaBytes = At(EAX, offsetof(Block, srcFactor));
    return st;
  }
  // MM4 comes in as the block's `mm4` words (or what `held` names) and goes out to `mm4After`.
  GLubyte *Emit(GLubyte *code, GLenum sf, GLenum df, const OgMmxPixelFormat &fmt, bool dither,
                Held held = HELD_NONE) {
    __glOgResetArena(gc);
    __glOgEmitBegin(gc, code, 2048);
    OgMmxBlendState st = Blend(sf, df, fmt, dither);
    GLubyte *out = Enc(code, __glOgMov(gc, EAX, At(ESP, 4)));
    OgNode *mm4 = held == HELD_BIAS ? __glOgMmxRoundBias(gc)
                  : held == HELD_ALPHA ? st.ops.src[3]
                                       : At(EAX, offsetof(Block, mm4));
    out = Enc(out, __glOgMovq(gc, OgMm(4), mm4));
    if (held == HELD_BIAS) st.ops.roundBias = OgMm(4);
    if (held == HELD_ALPHA) st.ops.src[3] = OgMm(4);
    out = __glOgGenMmxBlend(gc, out, &st);
    out = Enc(out, __glOgMovq(gc, At(EAX, offsetof(Block, mm4After)), OgMm(4)));
    out = Enc(out, __glOgMovq(gc, At(EAX, offsetof(Block, result)), OgMm(0)));
    out = Enc(out, __glOgEmms(gc));
    return Enc(out, __glOgRet(gc));
  }
};

const GLint kBayer[4] = {0, 8, 2, 10};

// The walk's dither word of a lane (a Bayer step of 1/16 of a unit at bit 14) on the bytes'
// scale, as the walk hands it to the stage; its dither byte is the low byte.
GLushort DitherWord(GLint max, GLint lane) {
  return (GLushort)(0xFF00 | (((kBayer[lane] * 0x1000) >> (__glFloorLog2(max) + 2)) >> 7));
}

TEST_F(MmxBlend, EveryFactorPairGivesTheFixedPathsPixels) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  GLint key = 0, checked = 0;
  for (const Format &fm : kFormats) {
    const OgMmxPixelFormat &f = fm.f;
    const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
    const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
    for (bool dither : {false, true})
      for (GLenum sf : kSrcFactors) {
        for (GLenum df : kDstFactors) {
         // The walk keeps its alpha lanes or the products' add in MM4 where the pair leaves it.
         for (Held held : {HELD_NONE, HELD_BIAS, HELD_ALPHA}) {
          if (held != HELD_NONE && __glOgMmxBlendUsesMm4(sf, df)) continue;
          GLubyte *code;
          __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
          Emit(code, sf, df, f, dither, held);
          ASSERT_TRUE(__glOgEmitOk(gc)) << fm.name;
          __glOgCacheSeal(&cache, code, GL_TRUE);
          for (const Lanes &l : kLanes) {
            Block b{};
            const GLfloat *dfrac[3] = {l.dr, l.dg, l.db};
            GLint dfield[4][3];
            for (GLint i = 0; i < 4; i++) {
              b.src[0][i] = l.r[i], b.src[1][i] = l.g[i], b.src[2][i] = l.b[i];
              b.src[3][i] = AlphaWord(l.a[i]);
              b.dst[3][i] = 0x4000;
              GLuint pixel = 0;
              for (GLint k = 0; k < 3; k++) {
                dfield[i][k] = (GLint)lrintf(dfrac[k][i] * max[k]);
                pixel |= (GLuint)dfield[i][k] << shift[k];
                b.dither[k][i] = DitherWord(max[k], i);
              }
              if (f.bytesPerPixel == 1) b.group[i] = (GLubyte)pixel;
              else memcpy(&b.group[2 * i], &pixel, 2);
            }
            b.guardBefore[0] = b.guardBefore[1] = b.guardAfter[0] = b.guardAfter[1] = 0xDEADBEEF;
            const Block before = b;
            RunOut r{};
            og_run(code, &b, &r);

            const std::string sfx = std::string(fm.name) + (held == HELD_BIAS    ? ", add held"
                                                            : held == HELD_ALPHA ? ", alpha held"
                                                                                 : "");
            EXPECT_EQ(memcmp(b.group, before.group, 8), 0) << sfx << ": the destination is only read";
            EXPECT_EQ(b.guardBefore[0] & b.guardBefore[1] & b.guardAfter[0] & b.guardAfter[1], 0xDEADBEEF);
            EXPECT_EQ(r.env[2] & 0xFFFF, 0xFFFFu) << sfx << ": the x87 tag word is empty";
            EXPECT_EQ(r.ebx, 0x11111111u);
            EXPECT_EQ(r.esi, 0x22222222u);
            EXPECT_EQ(r.edi, 0x33333333u);
            EXPECT_EQ(r.ebp, 0x44444444u);
            const GLuint fields = (GLuint)(max[0] << shift[0] | max[1] << shift[1] | max[2] << shift[2]);
            for (GLint i = 0; i < 4; i++) {
              EXPECT_EQ(b.result[i] & ~fields, 0u) << sfx << " lane " << i << ": bits outside the fields";
              for (GLint k = 0; k < 3; k++) {
                // The fixed path's store: colour byte, destination channel on the bytes' scale,
                // the byte's rounding half unless dithering, the dither byte, the channel's bits.
                const GLint bits = __glFloorLog2(max[k]) + 1;
                const GLint c = before.src[k][i] >> 7, dc = dfield[i][k] << (8 - bits);
                GLint v = __glBlendChannelByte(sf, df, c, l.a[i], dc, bits, dither ? 0 : 1 << (7 - bits));
                if (dither) v = std::min(v + (before.dither[k][i] & 0xFF), 255);
                const GLint want = v >> (8 - bits), got = (b.result[i] >> shift[k]) & max[k];
                EXPECT_EQ(got, want) << sfx << (dither ? " dither" : "") << " factors 0x" << std::hex << sf
                                     << "/0x" << df << std::dec << " lane " << i << " component " << k
                                     << " colour byte " << c << " alpha " << l.a[i] << " field " << dfield[i][k];
                checked++;
              }
            }
          }
         }
        }
      }
  }
  // Pairs that weigh by a colour: sources GL_DST_COLOR and GL_ONE_MINUS_DST_COLOR (8 pairs
  // each), destinations GL_SRC_COLOR and GL_ONE_MINUS_SRC_COLOR (7 more pairs each): 30 of 72.
  EXPECT_EQ(checked, 3 * 2 * (72 + 2 * (72 - 30)) * 3 * 4 * 3);
  __glOgCacheFree(gc, &cache);
}

// Source over destination by the source alpha, against the blend equation with each product
// rounded to nearest by plain integer division: every alpha byte, colour bytes at both ends and
// around the channels' steps, destination fields across their range, 5-6-5 with and without
// dither. The stage's shift form of x f / 255 and its "one minus" taken as a subtraction must give
// the same fields.
TEST_F(MmxBlend, SourceAlphaOverTheDestinationRoundsEachProductToNearest) {
  const OgMmxPixelFormat f = kFormats[0].f;
  const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
  const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
  const GLint colourBytes[] = {0, 1, 3, 4, 7, 8, 100, 127, 128, 129, 200, 247, 248, 251, 252, 254, 255};
  // x f / 255 to nearest; never half-way for integers x, f.
  auto nearest = [](GLint x, GLint factor) { return (2 * x * factor + 255) / 510; };
  struct Case {
    GLint alpha, colour;  // bytes
    GLint field[3];       // the destination's
  };
  std::vector<Case> cases;
  for (GLint a = 0; a < 256; a++)
    for (GLint c : colourBytes) {
      const GLint n = (GLint)cases.size();
      // The destination fields walk their range as the cases go by.
      cases.push_back({a, c, {n * 3 % (max[0] + 1), n * 5 % (max[1] + 1), n * 7 % (max[2] + 1)}});
    }
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  GLint key = 0, checked = 0;
  for (bool dither : {false, true}) {
    GLubyte *code;
    __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
    Emit(code, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, f, dither);
    ASSERT_TRUE(__glOgEmitOk(gc));
    __glOgCacheSeal(&cache, code, GL_TRUE);
    for (size_t first = 0; first < cases.size(); first += 4) {
      // Four cases, one a lane.
      const Case *lane = &cases[first];
      Block b{};
      for (GLint i = 0; i < 4; i++) {
        b.src[3][i] = AlphaWord(lane[i].alpha);
        GLuint pixel = 0;
        for (GLint k = 0; k < 3; k++) {
          // Fraction bits below the colour byte, which the byte leaves out.
          b.src[k][i] = (GLushort)(lane[i].colour << 7 | ((GLint)first * 37 + 29 * i + k) % 128);
          pixel |= (GLuint)lane[i].field[k] << shift[k];
          b.dither[k][i] = DitherWord(max[k], i);
        }
        memcpy(&b.group[2 * i], &pixel, 2);
      }
      RunOut r{};
      og_run(code, &b, &r);
      for (GLint i = 0; i < 4; i++)
        for (GLint k = 0; k < 3; k++) {
          const GLint bits = __glFloorLog2(max[k]) + 1, half = dither ? 0 : 1 << (7 - bits);
          const GLint a = lane[i].alpha, u = std::max(lane[i].colour - half, 0);
          const GLint dc = lane[i].field[k] << (8 - bits);
          const GLint v = std::min(nearest(u, a) + nearest(dc, 255 - a) + half + (dither ? b.dither[k][i] & 0xFF : 0), 255);
          EXPECT_EQ((GLint)(b.result[i] >> shift[k]) & max[k], v >> (8 - bits))
              << (dither ? "dither, " : "") << "alpha " << a << " colour byte " << lane[i].colour
              << " destination field " << lane[i].field[k] << " component " << k;
          checked++;
        }
    }
  }
  EXPECT_EQ(checked, 2 * 256 * 17 * 3);
  __glOgCacheFree(gc, &cache);
}

// The alpha pairs keep their factors and operands in registers: over a 16-bit group the stage
// writes nothing to the data block but its result, with or without dither.
TEST_F(MmxBlend, AlphaPairsWriteNothingButTheResult) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  const GLenum pairs[][2] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
                             {GL_SRC_ALPHA, GL_ONE}, {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}};
  GLint key = 0;
  for (const auto &pair : pairs)
    for (bool dither : {false, true}) {
      GLubyte *code;
      __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
      Emit(code, pair[0], pair[1], kFormats[0].f, dither);
      ASSERT_TRUE(__glOgEmitOk(gc));
      __glOgCacheSeal(&cache, code, GL_TRUE);
      Block b;
      memset(&b, 0x5A, sizeof b);
      for (GLint i = 0; i < 4; i++) {
        for (GLint k = 0; k < 3; k++) b.src[k][i] = (GLushort)(0x1000 * (k + 1) + 0x777 * i), b.dither[k][i] = (GLushort)(0xFF00 | i);
        b.src[3][i] = AlphaWord(60 * i + 20);
      }
      const Block before = b;
      RunOut r{};
      og_run(code, &b, &r);
      memcpy(b.result, before.result, sizeof b.result);
      memcpy(b.mm4After, before.mm4After, sizeof b.mm4After);  // the harness's, not the stage's
      EXPECT_EQ(memcmp(&b, &before, sizeof b), 0) << "factors 0x" << std::hex << pair[0] << "/0x" << pair[1]
                                                   << (dither ? " dither" : "");
    }
  __glOgCacheFree(gc, &cache);
}

// The walk keeps its z lanes, its alpha lanes or the products' add in MM4 across the stage: only
// a pair that weighs by a colour (whose factor's bits are repeated through a scratch register)
// takes MM4, and says so.
TEST_F(MmxBlend, OnlyPairsWeighingByAColourTakeMm4) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  GLint key = 0;
  for (const Format &fm : kFormats)
    for (GLenum sf : kSrcFactors)
      for (GLenum df : kDstFactors) {
        const bool colour = sf == GL_DST_COLOR || sf == GL_ONE_MINUS_DST_COLOR || df == GL_SRC_COLOR ||
                            df == GL_ONE_MINUS_SRC_COLOR;
        EXPECT_EQ(__glOgMmxBlendUsesMm4(sf, df) != GL_FALSE, colour) << std::hex << sf << "/" << df;
        if (colour) continue;
        GLubyte *code;
        __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
        Emit(code, sf, df, fm.f, true);
        ASSERT_TRUE(__glOgEmitOk(gc));
        __glOgCacheSeal(&cache, code, GL_TRUE);
        Block b{};
        const GLushort probe[4] = {0x1234, 0x8001, 0x7FFF, 0xFFFF};
        memcpy(b.mm4, probe, sizeof probe);
        for (GLint i = 0; i < 4; i++) {
          for (GLint k = 0; k < 3; k++) b.src[k][i] = (GLushort)(0x7000 - 0x1111 * (k + i)), b.dither[k][i] = 0xFF03;
          b.src[3][i] = AlphaWord(85 * i);
          b.group[i] = (GLubyte)(0x5A + i);
        }
        RunOut r{};
        og_run(code, &b, &r);
        EXPECT_EQ(memcmp(b.mm4After, probe, sizeof probe), 0)
            << fm.name << " factors 0x" << std::hex << sf << "/0x" << df;
      }
  __glOgCacheFree(gc, &cache);
}

// The stated values: white times a white destination stays white in every layout (31 of 31 is
// a full factor); white times a destination field of 16 of 31 is 16.
TEST_F(MmxBlend, TheDestinationColourAsAFactorIsItsFieldRepeated) {
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  GLint key = 0;
  for (const Format &fm : kFormats) {
    const OgMmxPixelFormat &f = fm.f;
    GLubyte *code;
    __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
    Emit(code, GL_DST_COLOR, GL_ZERO, f, false);
    ASSERT_TRUE(__glOgEmitOk(gc));
    __glOgCacheSeal(&cache, code, GL_TRUE);
    const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
    const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
    Block b{};
    GLuint white = 0, mid = 0;
    for (GLint k = 0; k < 3; k++) {
      white |= (GLuint)max[k] << shift[k];
      mid |= (GLuint)((max[k] + 1) / 2) << shift[k];
    }
    for (GLint i = 0; i < 4; i++) {
      const GLuint pixel = i & 1 ? mid : white;
      if (f.bytesPerPixel == 1) b.group[i] = (GLubyte)pixel;
      else memcpy(&b.group[2 * i], &pixel, 2);
      for (GLint k = 0; k < 3; k++) {
        // A white vertex: the value max plus one half, in the word.
        b.src[k][i] = (GLushort)((2 * max[k] + 1) << (13 - __glFloorLog2(max[k])));
      }
      b.src[3][i] = b.dst[3][i] = 0x4000;
    }
    RunOut r{};
    og_run(code, &b, &r);
    for (GLint i = 0; i < 4; i++) EXPECT_EQ(b.result[i], i & 1 ? mid : white) << fm.name << " lane " << i;
  }
  __glOgCacheFree(gc, &cache);
}

// The colour stage: smooth lanes packed into pixels (and advanced once), the flat pixel, and
// smooth blending whose alpha lanes advance with the colour lanes.
TEST_F(MmxBlend, TheColourStagePacksAndAdvancesTheLanes) {
  struct Case {
    const char *name;
    GLboolean smooth, blend, advance;
  } cases[] = {
      {"smooth", GL_TRUE, GL_FALSE, GL_TRUE},
      {"smooth, last group", GL_TRUE, GL_FALSE, GL_FALSE},
      {"flat", GL_FALSE, GL_FALSE, GL_FALSE},
      {"smooth blended", GL_TRUE, GL_TRUE, GL_TRUE},
      {"flat blended", GL_FALSE, GL_TRUE, GL_FALSE},
  };
  const GLushort lanes[3][4] = {{0x7FFF, 0x4000, 0x0400, 0x2345},
                                {0x0000, 0x7C00, 0x3FFF, 0x5A5A},
                                {0x1000, 0x7FFF, 0x0800, 0x6000}};
  const GLushort alpha[4] = {0x4000, 0x2000, 0x0000, 0x1000};
  OgCache cache{};
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 1, 2048, PAGE_EXECUTE_READ));
  GLint key = 0;
  for (const Format &fm : kFormats) {
    const OgMmxPixelFormat &f = fm.f;
    const GLint max[3] = {f.redMax, f.greenMax, f.blueMax};
    const GLint shift[3] = {f.redShift, f.greenShift, f.blueShift};
    for (const Case &c : cases) {
      GLubyte *code;
      __glOgCacheLookup(&cache, key++, 0, nullptr, &code);
      __glOgResetArena(gc);
      __glOgEmitBegin(gc, code, 2048);
      OgMmxColorState st{};
      st.smooth = c.smooth, st.blend = c.blend, st.advance = c.advance, st.advanceAlpha = c.blend;
      st.blendState = Blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, f);
      st.flatPixel = At(EAX, offsetof(Block, flat));
      for (GLint k = 0; k < 4; k++) st.step[k] = At(EAX, offsetof(Block, step) + 8 * k);
      GLubyte *out = Enc(code, __glOgMov(gc, EAX, At(ESP, 4)));
      for (GLint k = 0; k < 3; k++) out = Enc(out, __glOgMovq(gc, OgMm(1 + k), At(EAX, offsetof(Block, lanes) + 8 * k)));
      out = __glOgGenMmxTexel(gc, out, &st);
      out = Enc(out, __glOgMovq(gc, At(EAX, offsetof(Block, result)), OgMm(0)));
      for (GLint k = 0; k < 3; k++) out = Enc(out, __glOgMovq(gc, At(EAX, offsetof(Block, after) + 8 * k), OgMm(1 + k)));
      out = Enc(out, __glOgEmms(gc));
      Enc(out, __glOgRet(gc));
      ASSERT_TRUE(__glOgEmitOk(gc)) << c.name;
      __glOgCacheSeal(&cache, code, GL_TRUE);

      Block b{};
      GLint dfield[3] = {max[0] / 3, max[1], 0};  // one destination pixel in all four lanes
      GLuint pixel = 0, flatPixel = 0;
      for (GLint k = 0; k < 3; k++) {
        pixel |= (GLuint)dfield[k] << shift[k];
        flatPixel |= (GLuint)(max[k] - 1) << shift[k];
      }
      for (GLint i = 0; i < 4; i++) {
        for (GLint k = 0; k < 3; k++) {
          b.lanes[k][i] = lanes[k][i];
          b.step[k][i] = (GLushort)(0x10 * (k + 1));
          // A flat colour's words are the same in every lane.
          b.src[k][i] = c.smooth ? 0 : lanes[k][0];
        }
        b.src[3][i] = alpha[i];
        b.step[3][i] = 0x20;
        b.dst[3][i] = 0x4000;
        b.flat[i] = (GLushort)flatPixel;
        if (f.bytesPerPixel == 1) b.group[i] = (GLubyte)pixel;
        else memcpy(&b.group[2 * i], &pixel, 2);
      }
      RunOut r{};
      og_run(code, &b, &r);
      EXPECT_EQ(r.env[2] & 0xFFFF, 0xFFFFu) << c.name << ": the x87 tag word is empty";
      for (GLint i = 0; i < 4; i++) {
        for (GLint k = 0; k < 3; k++) {
          GLint got = (b.result[i] >> shift[k]) & max[k];
          GLushort word = c.smooth ? lanes[k][i] : lanes[k][0];
          GLfloat s = word / 32768.0f, a = alpha[i] / 16384.0f, d = (GLfloat)dfield[k] / max[k];
          GLint expect = !c.smooth && !c.blend ? max[k] - 1
                         : c.blend             ? (GLint)lrintf((s * a + d * (1 - a)) * max[k])
                                               : (GLint)lrintf(s * max[k]);
          EXPECT_LE(abs(got - expect), 1) << fm.name << " " << c.name << " lane " << i << " component " << k;
          GLint advanced = c.smooth && c.advance ? 0x10 * (k + 1) : 0;
          EXPECT_EQ(b.after[k][i], (GLushort)(lanes[k][i] + advanced)) << fm.name << " " << c.name;
        }
        GLint alphaStep = c.smooth && c.blend && c.advance ? 0x20 : 0;
        EXPECT_EQ(b.src[3][i], (GLushort)(alpha[i] + alphaStep)) << fm.name << " " << c.name;
      }
    }
  }
  __glOgCacheFree(gc, &cache);
}

#endif

}  // namespace
}  // namespace ogtest
