// The depth stage of the fast span path in C, with the generated depth stage's semantics: each
// covered pixel's depth (with the polygon offset, held to the range) is compared unsigned with the
// stored word, written when it passes and writes are on, and failing pixels leave the mask. A
// group with no pixel left ends the chain unless the stencil update follows, which must see the
// depth failures. It serves the 16- and 32-bit formats that store the incoming value as it comes.
#include "raster/span_depth.h"

#include <array>
#include <type_traits>
#include <utility>

#include "raster/depth_compare.h"
#include "raster/polygon_offset.h"

namespace {

template <GLint FUNC, bool WRITES, bool WIDE, bool OFFSET, bool STENCIL>
void FASTCALL depthStage(GLuint mask, SpanRecord *r) {
  if (FUNC == 0) {
    if (STENCIL) __glSpanNext(r, SPAN_AFTER_DEPTH, 0);
    return;
  }
  typedef typename std::conditional<WIDE, GLuint, GLushort>::type Word;
  GLubyte *addr = r->depthAddr;
  const GLint step = r->dir * (GLint)sizeof(Word);
  const GLuint zDx = (GLuint)r->zDx;
  const GLint zOffset = r->zOffset;
  const BufferObject *db = OFFSET ? &r->ctx->buffers.depthBuffer : nullptr;
  const GLuint offsetShift = OFFSET ? __glOffsetWordShift(db) : 0, unit = OFFSET ? __glDepthUnit(db) : 0;
  GLuint z = r->z, bit = 0x80000000u, pass = mask;
  for (GLuint walk = mask; walk; walk <<= 1, bit >>= 1, addr += step, z += zDx) {
    if (!(walk & 0x80000000u)) continue;
    GLuint v = OFFSET ? __glOffsetDepthWord(z, zOffset, offsetShift, unit) : WIDE ? z : z >> 16;
    Word *stored = (Word *)addr;
    if (__glDepthPasses<GL_NEVER + FUNC>(v, *stored)) {
      if (WRITES) *stored = (Word)v;
    } else {
      pass &= ~bit;
    }
  }
  if (pass || STENCIL) __glSpanNext(r, SPAN_AFTER_DEPTH, pass);
}

// Index: function (0-7) | writes 8 | 16-bit 16 | offset 32 | stencil 64.
template <GLint K>
constexpr SpanStage stageFor() {
  return depthStage<(K & 7), (K & 8) != 0, (K & 16) == 0, (K & 32) != 0, (K & 64) != 0>;
}

template <GLint... K>
constexpr std::array<SpanStage, sizeof...(K)> tableOf(std::integer_sequence<GLint, K...>) {
  return {stageFor<K>()...};
}

constexpr auto kStages = tableOf(std::make_integer_sequence<GLint, 128>{});

}  // namespace

GLboolean __glDepthStoredAsIncoming(const BufferObject *db) {
  const GLuint shift = db->bytesPerPixel == 2 ? 16 : 0;
  return (db->bytesPerPixel == 2 || db->bytesPerPixel == 4) && db->epochStep == 0 &&
         db->epochBase == 0 && !db->depthInverted && db->depthShift == shift;
}

SpanStage __glDepthSpanStage(GlContext *gc) {
  const BufferObject *db = &gc->buffers.depthBuffer;
  if (!__glDepthStoredAsIncoming(db)) return nullptr;
  const GLuint mode = gc->span.rasterMode;
  GLint key = (GLint)(gc->depthState.func & 7);
  if (gc->depthState.writeEnable) key |= 8;
  if (db->bytesPerPixel == 2) key |= 16;
  if (mode & MODE_OFFSET_FILL) key |= 32;
  if (mode & MODE_STENCIL) key |= 64;
  return kStages[(size_t)key];
}
