// The span-array pipeline: the runners and the stage procedures (clip, stipple, alpha, stencil,
// depth, shading, texture). A stage walks every pixel of the span and advances its interpolants
// and addresses for dead pixels too; only the test and the write are skipped.
#include "raster/span.h"

#include "frame/context.h"
#include "raster/sse_rounded.h"
#include "raster/polygon_offset.h"

static inline GLuint bitOf(GLint i) { return 0x80000000u >> (i & 31); }
static inline bool alive(const GlSpanState &s, GLint i) { return (s.spanMask[i >> 5] & bitOf(i)) != 0; }
static inline void kill(GlSpanState &s, GLint i) { s.spanMask[i >> 5] &= ~bitOf(i); }

// Mask words with the first `length` pixels alive and the rest clear.
static void fillMask(GlSpanState &s, GLint length) {
  GLint words = (length + 31) >> 5;
  for (GLint k = 0; k < words; k++) s.spanMask[k] = 0xFFFFFFFFu;
  if (length & 31) s.spanMask[words - 1] = ~(0xFFFFFFFFu >> (length & 31));
}

static bool anyAlive(const GlSpanState &s) {
  GLint words = (s.spanLength + 31) >> 5;
  for (GLint k = 0; k < words; k++)
    if (s.spanMask[k]) return true;
  return false;
}

// The plain-array result of a test stage that recorded its deaths in `died` (and, when any died,
// in the mask words it filled first).
static GLboolean plainResult(GlSpanState &s, GLint died) {
  if (died == 0) return GL_FALSE;
  if (died >= s.spanLength) s.killed = GL_TRUE;
  return GL_TRUE;
}

static GLboolean maskedResult(GlSpanState &s) {
  if (anyAlive(s)) return GL_FALSE;
  s.killed = GL_TRUE;
  return GL_TRUE;
}

// Runners.

GLboolean __glProcessSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GlSpanProcs &p = gc->procs.spanProcs;
  s.killed = GL_FALSE;
  GLint i = 0;
  bool switched = false;
  while (i < p.count) {
    GLboolean r = p.plain[i](gc);
    i++;
    if (r) {
      switched = true;
      break;
    }
  }
  if (!switched || s.killed) return GL_FALSE;
  while (i < p.count) {
    GlSpanRunProc stage = p.masked[i];
    i++;
    if (stage && stage(gc)) return GL_FALSE;
  }
  return GL_FALSE;
}

GLboolean __glProcessSpanTwoBuffers(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GlSpanProcs &p = gc->procs.spanProcs;
  GLint k = p.firstPerBuffer, n = p.count;
  s.killed = GL_FALSE;
  bool masked = false;
  GLint i = 0;
  while (i < k) {
    if (!masked) {
      GLboolean r = p.plain[i](gc);
      i++;
      if (r) {
        if (s.killed) return GL_FALSE;
        masked = true;
      }
    } else {
      GlSpanRunProc stage = p.masked[i];
      i++;
      if (stage && stage(gc)) return GL_FALSE;
    }
  }
  GLint len = s.spanLength;
  bool rgba = gc->visual.rgbaMode != 0;
  for (GLint j = 0; j < len; j++) {
    if (rgba) {
      for (int c = 0; c < 4; c++) s.savedColors[j][c] = s.spanColors[j][c];
    } else {
      s.savedColors[j][0] = s.spanColors[j][0];
    }
  }
  const GlSpanRunProc *stages = masked ? p.masked : p.plain;
  s.spanBuffer = gc->access.front;
  for (GLint j = k; j < n; j++)
    if (stages[j]) stages[j](gc);
  for (GLint j = 0; j < len; j++) {
    if (rgba) {
      for (int c = 0; c < 4; c++) s.spanColors[j][c] = s.savedColors[j][c];
    } else {
      s.spanColors[j][0] = s.savedColors[j][0];
    }
  }
  s.spanBuffer = gc->access.back;
  for (GLint j = k; j < n; j++)
    if (stages[j]) stages[j](gc);
  return GL_FALSE;
}

GLboolean __glSpanNop(GlContext *gc) { return GL_FALSE; }

// Clip against the clip box's left and right edges (rows were clipped by the producer).

GLboolean __glClipSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLint left = gc->transform.clipBox[0], right = gc->transform.clipBox[2];
  GLint x = s.spanX;
  if (x >= left && x + s.spanLength <= right) return GL_FALSE;
  if (x + s.spanLength <= left || x >= right) {
    s.killed = GL_TRUE;
    return GL_TRUE;
  }
  if (x + s.spanLength > right) s.spanLength = right - x;
  if (x < left) {
    fillMask(s, s.spanLength);
    for (GLint i = 0; i < left - x; i++) kill(s, i);
    return GL_TRUE;
  }
  return GL_FALSE;
}

// Polygon stipple.

static GLuint stippleWord(GlContext *gc) {
  const GlSpanState &s = gc->span;
  GLint y = s.spanY - gc->limits.windowBiasY;
  GLint row = gc->drawable.yInverted ? gc->drawable.height - y - 1 : y;
  GLuint word = s.stipple[row & 31];
  GLuint r = (GLuint)s.spanX & 31;
  return r ? (word << r | word >> (32 - r)) : word;
}

GLboolean __glStippleSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLuint w = stippleWord(gc);
  if (w == 0) {
    s.killed = GL_TRUE;
    return GL_TRUE;
  }
  GLint words = (s.spanLength + 31) >> 5;
  for (GLint k = 0; k < words; k++) s.spanMask[k] = w;
  if (s.spanLength & 31) s.spanMask[words - 1] &= ~(0xFFFFFFFFu >> (s.spanLength & 31));
  return GL_TRUE;
}

GLboolean __glStippleStippledSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLuint w = stippleWord(gc);
  if (w == 0) {
    s.killed = GL_TRUE;
    return GL_TRUE;
  }
  GLint words = (s.spanLength + 31) >> 5;
  for (GLint k = 0; k < words; k++) s.spanMask[k] &= w;
  return GL_FALSE;
}

// Alpha test through the front colour buffer's table.

static bool alphaPasses(GlContext *gc, GLfloat alpha) {
  const BufferObject &front = gc->buffers.frontBuffer;
  GLint levels = gc->limits.alphaTableSize > 0 ? gc->limits.alphaTableSize : 256;
  GLfloat scale = (GLfloat)(levels - 1) / front.alphaScale;
  GLint level = (GLint)(alpha * scale);
  if (level < 0) level = 0;
  if (level > levels - 1) level = levels - 1;
  return front.alphaTestTable == nullptr || front.alphaTestTable[level] != 0;
}

GLboolean __glAlphaTestSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLint died = 0;
  for (GLint i = 0; i < s.spanLength; i++) {
    if (alphaPasses(gc, s.spanColors[i][3])) continue;
    if (died++ == 0) fillMask(s, s.spanLength);
    kill(s, i);
  }
  return plainResult(s, died);
}

GLboolean __glAlphaTestStippledSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  for (GLint i = 0; i < s.spanLength; i++)
    if (alive(s, i) && !alphaPasses(gc, s.spanColors[i][3])) kill(s, i);
  return maskedResult(s);
}

// Stencil test: one table lookup per pixel; a failing pixel gets the fail operation.

GLboolean __glStencilTestSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  const BufferObject &st = gc->buffers.stencilBuffer;
  GLubyte *p = s.stencilAddress;
  GLint died = 0;
  for (GLint i = 0; i < s.spanLength; i++, p++) {
    GLubyte v = *p;
    if (st.stencilTestTable[v]) continue;
    *p = st.stencilFailTable[v];
    if (died++ == 0) fillMask(s, s.spanLength);
    kill(s, i);
  }
  return plainResult(s, died);
}

GLboolean __glStencilTestStippledSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  const BufferObject &st = gc->buffers.stencilBuffer;
  GLubyte valueMask = (GLubyte)gc->stencilState.valueMask;
  GLubyte *p = s.stencilAddress;
  for (GLint i = 0; i < s.spanLength; i++, p++) {
    if (!alive(s, i)) continue;
    GLubyte v = *p;
    if (st.stencilTestTable[v & valueMask]) continue;
    *p = st.stencilFailTable[v];
    kill(s, i);
  }
  return maskedResult(s);
}

GLboolean __glStencilPassSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GLubyte *table = gc->buffers.stencilBuffer.stencilDepthPassTable;
  GLubyte *p = s.stencilAddress;
  for (GLint i = 0; i < s.spanLength; i++, p++) *p = table[*p];
  return GL_FALSE;
}

GLboolean __glStencilPassStippledSpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  const GLubyte *table = gc->buffers.stencilBuffer.stencilDepthPassTable;
  GLubyte *p = s.stencilAddress;
  for (GLint i = 0; i < s.spanLength; i++, p++)
    if (alive(s, i)) *p = table[*p];
  return GL_FALSE;
}

// Depth tests. The span's depth steps in full fragment units and is shifted to stored units at
// every pixel, as the fast path's walks do: stepping in stored units would drop the step's
// fraction at each pixel, and the same fragment would store another depth here than there. With
// polygon offset fill each word takes zOffset back, held to the range.

// Tests the pixels of the span; records deaths into the mask (built on the first death when
// `masked` is false) and applies the stencil operations when asked.
static GLboolean depthTest(GlContext *gc, bool masked, bool stencilOps, bool offset) {
  GlSpanState &s = gc->span;
  const BufferObject &db = gc->buffers.depthBuffer;
  const BufferObject &st = gc->buffers.stencilBuffer;
  GlDepthCompareProc compare = gc->procs.depthTestSpan;
  GLuint shift = db.depthShift & 31;
  const GLuint offsetShift = __glOffsetWordShift(&db), unit = __glDepthUnit(&db);
  GLubyte *zp = s.depthAddress;
  GLubyte *sp = stencilOps ? s.stencilAddress : nullptr;
  GLuint z = s.spanZ;
  GLint died = 0;
  bool maskBuilt = false;
  const GLuint step = (GLuint)s.zDxInt;
  for (GLint g = 0; g < s.spanLength; g += 32) {
    GLuint zj = z;
    GLint end = g + 32 < s.spanLength ? g + 32 : s.spanLength;
    for (GLint i = g; i < end; i++, zp += db.bytesPerPixel, zj += step) {
      const GLuint v = db.epochBase + (offset ? __glOffsetDepthWord(zj, s.zOffset, offsetShift, unit) : zj >> shift);
      if (masked && !alive(s, i)) {
        if (sp) sp++;
        continue;
      }
      if (compare(v, zp)) {
        if (sp) *sp = st.stencilDepthPassTable[*sp];
      } else {
        if (sp) *sp = st.stencilDepthFailTable[*sp];
        if (!masked && !maskBuilt) {
          fillMask(s, s.spanLength);
          maskBuilt = true;
        }
        kill(s, i);
        died++;
      }
      if (sp) sp++;
    }
    z += (GLuint)s.zDx32;
  }
  return masked ? maskedResult(s) : plainResult(s, died);
}

GLboolean __glDepthTestSpan(GlContext *gc) { return depthTest(gc, false, false, false); }
GLboolean __glDepthTestStippledSpan(GlContext *gc) { return depthTest(gc, true, false, false); }
GLboolean __glDepthTestStencilSpan(GlContext *gc) { return depthTest(gc, false, true, false); }
GLboolean __glDepthTestStencilStippledSpan(GlContext *gc) { return depthTest(gc, true, true, false); }
GLboolean __glDepthTestOffsetSpan(GlContext *gc) { return depthTest(gc, false, false, true); }
GLboolean __glDepthTestOffsetStippledSpan(GlContext *gc) { return depthTest(gc, true, false, true); }
GLboolean __glDepthTestOffsetStencilSpan(GlContext *gc) { return depthTest(gc, false, true, true); }
GLboolean __glDepthTestOffsetStencilStippledSpan(GlContext *gc) { return depthTest(gc, true, true, true); }

// Shading: fill the per-pixel colours.

GLboolean __glShadeRGBASpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLfloat r = s.spanColor[0], g = s.spanColor[1], b = s.spanColor[2], a = s.spanColor[3];
  for (GLint i = 0; i < s.spanLength; i++) {
    s.spanColors[i][0] = r;
    s.spanColors[i][1] = g;
    s.spanColors[i][2] = b;
    s.spanColors[i][3] = a;
    r += s.colorDx[0];
    g += s.colorDx[1];
    b += s.colorDx[2];
    a += s.colorDx[3];
  }
  return GL_FALSE;
}

GLboolean __glFlatRGBASpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  for (GLint i = 0; i < s.spanLength; i++)
    for (int c = 0; c < 4; c++) s.spanColors[i][c] = s.spanColor[c];
  return GL_FALSE;
}

GLboolean __glShadeCISpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  GLfloat index = s.spanColor[0];
  for (GLint i = 0; i < s.spanLength; i++) {
    s.spanColors[i][0] = index;
    index += s.colorDx[0];
  }
  return GL_FALSE;
}

GLboolean __glFlatCISpan(GlContext *gc) {
  GlSpanState &s = gc->span;
  for (GLint i = 0; i < s.spanLength; i++) s.spanColors[i][0] = s.spanColor[0];
  return GL_FALSE;
}

// Texture: the texture procedure replaces each pixel's colour.

// The interpolants step in double. Each step rounds within 2^-53 of the sum (the fill runs under
// NT's control word, 53-bit precision), so over the longest span (2^11 pixels) the sum strays by
// less than 2^-42 of its size from the start plus i steps, far below the float the texture
// procedure takes; a float sum would lose every step below half its ulp, tens of texels across a
// long span far from s = 0. Each pixel then costs one division and three products, as float steps
// would. Every operation rounds once to its type, double or float, which SSE does as the x87 does
// under that control word: the x86-64 build keeps the values in SSE registers instead of storing
// and reloading each of them.
__GL_SSE_ROUNDED
static GLboolean textureSpan(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  GlTextureProc texture = gc->procs.textureProcs.texture;
  if (!texture) return GL_FALSE;
  const GLdouble ds = s.texDx[0], dt = s.texDx[1], dq = s.texDx[2], drho = s.texDx[3];
  GLdouble st = s.spanTex[0], tt = s.spanTex[1], q = s.spanTex[2], rho = s.spanTex[3];
  for (GLint i = 0; i < s.spanLength; i++, st += ds, tt += dt, q += dq, rho += drho) {
    if (masked && !alive(s, i)) continue;
    // The reciprocal is rounded to a float before the products, as the span took it when its
    // interpolants were floats and as the fast path's stages divide: a double reciprocal would move
    // a coordinate lying on a texel's edge by an ulp, and the pixel to the next texel. Each product
    // then rounds once to double and once to the float the texture procedure takes.
    const GLfloat w = (GLfloat)(1.0 / q);
    texture(gc, s.spanColors[i], (GLfloat)(st * w), (GLfloat)(tt * w), (GLfloat)(rho * w));
  }
  return GL_FALSE;
}

GLboolean __glTextureSpan(GlContext *gc) { return textureSpan(gc, false); }
GLboolean __glTextureStippledSpan(GlContext *gc) { return textureSpan(gc, true); }

static GLboolean textureLineSpan(GlContext *gc, bool masked) {
  GlSpanState &s = gc->span;
  GlTextureProc texture = gc->procs.textureProcs.texture;
  GLfloat st = s.spanTex[0], tt = s.spanTex[1], q = s.spanTex[2];
  const GLfloat rhoAtOne = s.spanTex[3];
  for (GLint i = 0; i < s.spanLength; i++) {
    if (texture && (!masked || alive(s, i))) {
      const GLfloat w = 1.0f / q, w2 = w * w;
      texture(gc, s.spanColors[i], st * w, tt * w, rhoAtOne * w2 * w2);
    }
    st += s.texDx[0];
    tt += s.texDx[1];
    q += s.texDx[2];
  }
  return GL_FALSE;
}

GLboolean __glTextureLineSpan(GlContext *gc) { return textureLineSpan(gc, false); }
GLboolean __glTextureLineStippledSpan(GlContext *gc) { return textureLineSpan(gc, true); }
