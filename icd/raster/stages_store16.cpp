// Store stages of 16-bit chains: combine each covered pixel's colorBuf bytes with the pixel in a
// 5-5-5 or 5-6-5 buffer by a logic op or by one of five blend factor pairs, with or without
// ordered dither, and write all 16 bits. One instance per operation and dither choice, so the
// loop tests nothing but the mask bit.
#include "raster/blend_bytes.h"
#include "raster/spanrec.h"

namespace {

template <bool G6>
struct Layout {
  static constexpr GLint redPos = G6 ? 11 : 10;
  static constexpr GLint greenShift = G6 ? 2 : 3;  // colour byte to green channel
  static constexpr GLuint greenMax = G6 ? 63 : 31;
  static GLuint pack(GLuint r, GLuint g, GLuint b) { return r << redPos | g << 5 | b; }
  // Destination channel bytes: the channel on the colour bytes' scale, fraction bits zero.
  static GLint red(GLuint p) { return (GLint)((p >> redPos) & 31) << 3; }
  static GLint green(GLuint p) { return (GLint)((p >> 5) & greenMax) << greenShift; }
  static GLint blue(GLuint p) { return (GLint)(p & 31) << 3; }
};

inline GLuint clampTo(GLint v, GLuint max) { return (GLuint)v > max ? max : (GLuint)v; }

// Calls visit(pixel address, colorBuf entry, dither word) for every covered pixel. A dithered
// walk moves ditherCursor on by one word per pixel position up to the last covered one.
template <bool DITHER, typename Visit>
inline void forEachStored(GLuint mask, SpanRecord *r, Visit visit) {
  GLubyte *addr = r->colorAddr;
  const GLint step = r->dir * 2;
  const GLint *dither = r->ditherCursor;
  const GLubyte(*c)[4] = r->colorBuf;
  for (; mask; mask <<= 1, addr += step, c++) {
    if (mask & 0x80000000u) visit((GLushort *)addr, *c, DITHER ? *dither : 0);
    if (DITHER) dither++;
  }
  if (DITHER) r->ditherCursor = dither;
}

// The source word. The colour bytes carry the channel times 8 (times 4 for the 6-bit green) plus
// fraction bits, so the dither is added to the byte as it stands, as the blend members and the
// final stages do, with the one overflow value folded back onto the channel's maximum.
template <bool G6, bool DITHER>
inline GLuint sourceWord(const GLubyte *c, GLint d) {
  typedef Layout<G6> L;
  if (!DITHER) return L::pack(c[0] >> 3, c[1] >> L::greenShift, c[2] >> 3);
  const GLint d5 = d >> 13, dg = d >> (13 + (G6 ? 1 : 0));
  return L::pack(clampTo((c[0] + d5) >> 3, 31), clampTo((c[1] + dg) >> L::greenShift, L::greenMax),
                 clampTo((c[2] + d5) >> 3, 31));
}

template <GLint OP>
inline GLuint logicOp(GLuint s, GLuint d) {
  switch (OP) {
    case 0: return 0;
    case 1: return s & d;
    case 2: return s & ~d;
    case 3: return s;
    case 4: return ~s & d;
    case 5: return d;
    case 6: return s ^ d;
    case 7: return s | d;
    case 8: return ~(s | d);
    case 9: return ~(s ^ d);
    case 10: return ~d;
    case 11: return s | ~d;
    case 12: return ~s;
    case 13: return ~s | d;
    case 14: return ~(s & d);
    default: return 0xFFFF;
  }
}

constexpr bool usesSource(GLint op) { return op != 0 && op != 5 && op != 10 && op != 15; }
constexpr bool readsDest(GLint op) { return op == 1 || op == 2 || op == 4 || (op >= 6 && op <= 11) || op == 13 || op == 14; }

template <bool G6, GLint OP, bool DITHER>
void FASTCALL logicStore(GLuint mask, SpanRecord *r) {
  if (OP == 5) return;  // GL_NOOP touches no memory
  forEachStored<DITHER>(mask, r, [](GLushort *p, const GLubyte *c, GLint d) {
    const GLuint s = usesSource(OP) ? sourceWord<G6, DITHER>(c, d) : 0;
    const GLuint dst = readsDest(OP) ? *p : 0;
    *p = (GLushort)logicOp<OP>(s, dst);
  });
}

// The factor pairs of the codes P.
constexpr GLenum kBlendSrc[10] = {GL_SRC_ALPHA, GL_SRC_ALPHA, 0, GL_SRC_ALPHA, 0, 0,
                                  GL_ONE_MINUS_SRC_ALPHA, 0, 0, GL_SRC_ALPHA_SATURATE};
constexpr GLenum kBlendDst[10] = {GL_ZERO, GL_ONE, 0, GL_ONE_MINUS_SRC_ALPHA, 0, 0,
                                  GL_SRC_ALPHA, 0, 0, GL_ONE};

// The blend members compute what the generic store computes for the same pair (blend_bytes.h):
// destination bytes on the colour bytes' scale, the colour's rounding half taken out of the
// source and added once (none when dithering).
template <bool G6, GLint P, bool DITHER>
void FASTCALL blendStore(GLuint mask, SpanRecord *r) {
  typedef Layout<G6> L;
  forEachStored<DITHER>(mask, r, [](GLushort *p, const GLubyte *c, GLint d) {
    const GLuint dst = *p;
    const GLint a = c[3], gbits = G6 ? 6 : 5;
    const GLint d5 = DITHER ? d >> 13 : 0, dg = DITHER ? d >> (13 + (G6 ? 1 : 0)) : 0;
    const GLint h5 = DITHER ? 0 : 4, hg = DITHER ? 0 : 1 << (7 - gbits);
    const GLenum sf = kBlendSrc[P], df = kBlendDst[P];
    const GLint vr = __glBlendChannelByte(sf, df, c[0], a, L::red(dst), 5, h5) + d5;
    const GLint vg = __glBlendChannelByte(sf, df, c[1], a, L::green(dst), gbits, hg) + dg;
    const GLint vb = __glBlendChannelByte(sf, df, c[2], a, L::blue(dst), 5, h5) + d5;
    *p = (GLushort)L::pack(clampTo(vr >> 3, 31), clampTo(vg >> L::greenShift, L::greenMax),
                           clampTo(vb >> 3, 31));
  });
}

// Sixteen logic ops; the dithered half keeps the plain members for the ops without a source.
#define LOGIC16(G6, D)                                                                        \
  logicStore<G6, 0, false>, logicStore<G6, 1, D>, logicStore<G6, 2, D>, logicStore<G6, 3, D>, \
      logicStore<G6, 4, D>, logicStore<G6, 5, false>, logicStore<G6, 6, D>,                   \
      logicStore<G6, 7, D>, logicStore<G6, 8, D>, logicStore<G6, 9, D>,                       \
      logicStore<G6, 10, false>, logicStore<G6, 11, D>, logicStore<G6, 12, D>,                \
      logicStore<G6, 13, D>, logicStore<G6, 14, D>, logicStore<G6, 15, false>
#define BLEND16(G6, D)                                                                      \
  blendStore<G6, 0, D>, blendStore<G6, 1, D>, nullptr, blendStore<G6, 3, D>, nullptr,       \
      nullptr, blendStore<G6, 6, D>, nullptr, nullptr, blendStore<G6, 9, D>, nullptr,       \
      nullptr, nullptr, nullptr, nullptr, nullptr
#define NONE16                                                                             \
  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, \
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr

// Index = storeIndex: logic ops (0-31), blend without STORE_ALPHA (never produced), then the
// same with STORE_ALPHA, which changes nothing for the logic ops.
#define STORE_ARRAY(G6)                                                              \
  {LOGIC16(G6, false), LOGIC16(G6, true), NONE16,           NONE16,                  \
   LOGIC16(G6, false), LOGIC16(G6, true), BLEND16(G6, false), BLEND16(G6, true)}

}  // namespace

const SpanStage __glStore555Stages[128] = STORE_ARRAY(false);
const SpanStage __glStore565Stages[128] = STORE_ARRAY(true);
