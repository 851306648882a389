// Generic span stores: the last stage of a fast chain when the 16-bit store arrays cannot serve
// (a partial colour write mask, the 24-bit layout, front-and-back drawing, a blend pair outside
// the five fast ones, the 8- and 32-bit layouts). One per pixel layout; each applies the full
// blend equation, dither, the logic op and the buffer's write masks per covered pixel.
#include "raster/blend_bytes.h"
#include "raster/colorbuf.h"
#include "raster/spanrec.h"

namespace {

// Per layout: destination channel bytes, packing, blend clamps and dither.
struct RgbLayout {
  GLint bytes;  // 1, 2, 3 or 4
  GLint clamp[3];  // of a blended channel byte
  GLint bits[3];  // channel widths: a destination channel as a factor repeats them down the byte
  GLint keepShift[3], ditherShift[3];  // v - (v >> keepShift) + (d >> ditherShift); 0: no dither
  // Bytes of the channel times 8 (4) plus fraction bits: the dither is added as the byte stands,
  // and blending takes the colour bytes' arithmetic of blend_bytes.h.
  bool channelBytes;
  void (*unpack)(GLuint p, GLint out[3]);
  GLuint (*pack)(GLuint r, GLuint g, GLuint b);
};

void unpack332(GLuint p, GLint o[3]) {
  o[0] = (GLint)(p & 0xE0);
  o[1] = (GLint)((p & 0x1C) << 3);
  o[2] = (GLint)((p & 0x03) << 6);
}
GLuint pack332(GLuint r, GLuint g, GLuint b) { return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6; }
void unpack555(GLuint p, GLint o[3]) {
  o[0] = (GLint)((p & 0x7C00) >> 7);
  o[1] = (GLint)((p & 0x03E0) >> 2);
  o[2] = (GLint)((p & 0x1F) << 3);
}
GLuint pack555(GLuint r, GLuint g, GLuint b) { return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
void unpack565(GLuint p, GLint o[3]) {
  o[0] = (GLint)((p >> 8) & 0xF8);
  o[1] = (GLint)((p & 0x07E0) >> 3);
  o[2] = (GLint)((p & 0x1F) << 3);
}
GLuint pack565(GLuint r, GLuint g, GLuint b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
void unpack888(GLuint p, GLint o[3]) {
  o[0] = (GLint)((p >> 16) & 0xFF);
  o[1] = (GLint)((p >> 8) & 0xFF);
  o[2] = (GLint)(p & 0xFF);
}
GLuint pack888(GLuint r, GLuint g, GLuint b) { return r << 16 | g << 8 | b; }

const RgbLayout kRgb332 = {1, {255, 255, 255}, {3, 3, 2}, {3, 3, 2}, {11, 11, 10}, true, unpack332, pack332};
const RgbLayout kRgb555 = {2, {255, 255, 255}, {5, 5, 5}, {5, 5, 5}, {13, 13, 13}, true, unpack555, pack555};
const RgbLayout kRgb565 = {2, {255, 255, 255}, {5, 6, 5}, {5, 6, 5}, {13, 14, 13}, true, unpack565, pack565};
const RgbLayout kRgb888 = {3, {255, 255, 255}, {8, 8, 8}, {0, 0, 0}, {0, 0, 0}, false, unpack888, pack888};
const RgbLayout kRgb8888 = {4, {255, 255, 255}, {8, 8, 8}, {0, 0, 0}, {0, 0, 0}, false, unpack888, pack888};

inline GLint mul(GLint a, GLint b) { return (GLint)__glMul255(a, b); }

// Source term of channel c (destination channel dc of `bits` bits, fragment alpha a). The
// destination colour as a factor is its channel repeated down the byte, so that a full channel is
// a full factor.
GLint sourceTerm(GLenum f, GLint c, GLint a, GLint dc, GLint bits) {
  switch (f) {
    case GL_ONE:
    case GL_DST_ALPHA: return c;
    case GL_SRC_ALPHA: return mul(c, a);
    case GL_ONE_MINUS_SRC_ALPHA: return mul(c, 255 - a);
    case GL_DST_COLOR: return mul(c, __glBlendExpand(dc, bits));
    case GL_ONE_MINUS_DST_COLOR: return mul(c, 255 - __glBlendExpand(dc, bits));
    default: return 0;  // GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE
  }
}

GLint destTerm(GLenum f, GLint c, GLint a, GLint dc) {
  switch (f) {
    case GL_ONE:
    case GL_DST_ALPHA: return dc;
    case GL_SRC_COLOR: return mul(dc, c);
    case GL_ONE_MINUS_SRC_COLOR: return mul(dc, 255 - c);
    case GL_SRC_ALPHA: return mul(dc, a);
    case GL_ONE_MINUS_SRC_ALPHA: return mul(dc, 255 - a);
    default: return 0;  // GL_ZERO, GL_ONE_MINUS_DST_ALPHA
  }
}

GLuint readPixel(const GLubyte *a, GLint bytes) {
  switch (bytes) {
    case 1: return a[0];
    case 2: return *(const GLushort *)a;
    case 3: return (GLuint)a[2] << 16 | (GLuint)a[1] << 8 | a[0];
    default: return *(const GLuint *)a;
  }
}

void writePixel(GLubyte *a, GLint bytes, GLuint v) {
  switch (bytes) {
    case 1: a[0] = (GLubyte)v; break;
    case 2: *(GLushort *)a = (GLushort)v; break;
    case 3:
      a[0] = (GLubyte)v;
      a[1] = (GLubyte)(v >> 8);
      a[2] = (GLubyte)(v >> 16);
      break;
    default: *(GLuint *)a = v; break;
  }
}

// Final pixel value after the logic op and the write masks.
inline GLuint finishPixel(GlContext *gc, GLuint mode, GLuint s, const GLubyte *addr, GLint bytes) {
  if (!(mode & (MODE_LOGICOP | MODE_MASKED))) return s;
  const GLuint p = readPixel(addr, bytes);
  if (mode & MODE_LOGICOP) s = __glLogicOp(gc->colorBufferState.logicOp, s, p);
  if (mode & MODE_MASKED) {
    const BufferObject *db = gc->drawBuffer;
    s = (p & db->keepMask) | (s & db->writeMask);
  }
  return s;
}

void storeRgb(GLuint mask, SpanRecord *r, const RgbLayout &L) {
  GlContext *gc = r->ctx;
  const GLuint mode = gc->span.rasterMode;
  const GLenum src = gc->colorBufferState.blendSrc, dst = gc->colorBufferState.blendDst;
  const bool dither = (mode & MODE_DITHER) && L.ditherShift[0] != 0;
  GLubyte *addr = r->colorAddr;
  const GLint step = r->dir * L.bytes;
  GLint i = 0;
  for (; mask; i++, mask <<= 1, addr += step) {
    if (!(mask & 0x80000000u)) continue;
    const GLubyte *c = r->colorBuf[i];
    GLint v[3] = {c[0], c[1], c[2]};
    if (mode & MODE_BLEND) {
      GLint d[3];
      L.unpack(readPixel(addr, L.bytes), d);
      const GLint a = c[3];
      for (int k = 0; k < 3; k++) {
        if (L.channelBytes) {
          const GLint half = dither ? 0 : 1 << (7 - L.bits[k]);
          v[k] = __glBlendChannelByte(src, dst, v[k], a, d[k], L.bits[k], half);
          continue;
        }
        const GLint sum = sourceTerm(src, v[k], a, d[k], L.bits[k]) + destTerm(dst, v[k], a, d[k]);
        v[k] = sum > L.clamp[k] ? L.clamp[k] : sum;
      }
    }
    if (dither) {
      // The colour stages of the 16-bit layouts leave the channel times 8 (4) in the byte, which
      // takes the dither as it stands; the range mapping is for bytes on the 0-255 scale.
      for (int k = 0; k < 3; k++) {
        const GLint dk = r->ditherCursor[i] >> L.ditherShift[k];
        v[k] = L.channelBytes ? (v[k] + dk > 255 ? 255 : v[k] + dk)
                              : v[k] - (v[k] >> L.keepShift[k]) + dk;
      }
    }
    const GLuint s = L.pack((GLuint)v[0], (GLuint)v[1], (GLuint)v[2]);
    writePixel(addr, L.bytes, finishPixel(gc, mode, s, addr, L.bytes));
  }
  if (mode & MODE_DITHER) r->ditherCursor += i;
}

}  // namespace

void FASTCALL __glStoreRgb8Span(GLuint mask, SpanRecord *r) { storeRgb(mask, r, kRgb332); }
void FASTCALL __glStoreRgb555Span(GLuint mask, SpanRecord *r) { storeRgb(mask, r, kRgb555); }
void FASTCALL __glStoreRgb565Span(GLuint mask, SpanRecord *r) { storeRgb(mask, r, kRgb565); }
void FASTCALL __glStoreRgb888Span(GLuint mask, SpanRecord *r) { storeRgb(mask, r, kRgb888); }
void FASTCALL __glStoreRgb8888Span(GLuint mask, SpanRecord *r) { storeRgb(mask, r, kRgb8888); }

void FASTCALL __glStoreCI8Span(GLuint mask, SpanRecord *r) {
  GlContext *gc = r->ctx;
  const GLuint mode = gc->span.rasterMode;
  GLubyte *addr = r->colorAddr;
  GLint i = 0;
  for (; mask; i++, mask <<= 1, addr += r->dir) {
    if (!(mask & 0x80000000u)) continue;
    GLint index = *(const GLint *)r->colorBuf[i];
    if (mode & MODE_DITHER) index += r->ditherCursor[i];
    writePixel(addr, 1, finishPixel(gc, mode, (GLuint)(index >> 16), addr, 1));
  }
  if (mode & MODE_DITHER) r->ditherCursor += i;
}

const SpanStage spanGenericStores[SPAN_LAYOUTS] = {
    nullptr, __glStoreCI8Span, __glStoreRgb8Span, nullptr, __glStoreRgb555Span,
    __glStoreRgb565Span, nullptr, __glStoreRgb888Span, nullptr, nullptr, __glStoreRgb8888Span};
