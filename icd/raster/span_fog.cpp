// Fog stages of the fast span path: the colour (or the colour index) of every covered pixel moves
// towards the fog colour by the interpolated fog value. The table forms blend by the square table
// on a fog factor x 255 value; the per-pixel forms (fog hint GL_NICEST) evaluate the fog equation
// on the interpolated eye distance in floating point.
#include <math.h>

#include "raster/spanrec.h"

namespace {

inline GLint fogByte(GLint fog) {
  const GLint f = fog >> 16;
  return f < 0 ? 0 : (f > 255 ? 255 : f);
}

// Calls visit(pixel index, 16.16 fog value) for every covered pixel; the fog value is stepped for
// every pixel position up to the last covered one, in a local copy.
template <typename Visit>
inline void forEachFogged(GLuint mask, const SpanRecord *r, Visit visit) {
  GLint fog = r->fog;
  for (GLint i = 0; mask; i++, mask <<= 1, fog += r->fogDx)
    if (mask & 0x80000000u) visit(i, fog);
}

// The fog factor for an eye distance by the fog mode, limited to 0 .. 1.
GLdouble fogFactor(const GlFogState &fs, GLdouble d) {
  GLdouble f;
  switch (fs.mode) {
    case GL_EXP: f = exp(-(GLdouble)fs.density * d); break;
    case GL_EXP2: f = exp(-(GLdouble)fs.density * fs.density * d * d); break;
    default: f = ((GLdouble)fs.end - d) * fs.linearScale; break;
  }
  return f < 0 ? 0 : (f > 1 ? 1 : f);
}

// Rounds to nearest under the thread's rounding mode, without touching the control word.
inline GLint roundNearest(GLdouble v) { return (GLint)lrint(v); }

}  // namespace

void FASTCALL __glSpanFogRgb(GLuint mask, SpanRecord *r) {
  const GLubyte *sq = __glSquareTable + 255;
  const GLubyte *k = r->ctx->fogState.byteColor;
  forEachFogged(mask, r, [r, sq, k](GLint i, GLint fog) {
    const GLint f = fogByte(fog);
    GLubyte *c = r->colorBuf[i];
    for (int ch = 0; ch < 3; ch++) {
      const GLint v = c[ch], kc = k[ch];
      c[ch] = (GLubyte)(((sq[v] - sq[v - f] + sq[f]) >> 1) +
                        ((sq[kc] - sq[kc + f - 255] + sq[255 - f]) >> 1));
    }
  });
  __glSpanNext(r, SPAN_AFTER_FOG, mask);
}

void FASTCALL __glSpanFogIndex(GLuint mask, SpanRecord *r) {
  const GLubyte *sq = __glSquareTable + 255;
  const GLint fi = r->ctx->fogState.indexByte;
  forEachFogged(mask, r, [r, sq, fi](GLint i, GLint fog) {
    const GLint g = 255 - fogByte(fog);
    GLint *index = (GLint *)r->colorBuf[i];
    *index += ((sq[g] + sq[fi] - sq[g - fi]) >> 1) * 65536;
  });
  __glSpanNext(r, SPAN_AFTER_FOG, mask);
}

// The colour bytes of the 16-bit chains hold the channel times 8 (4 for a 6-bit green) plus the
// store's rounding offset (one half, or 1/32 when dithering), and the store truncates them. The
// equation is applied on that scale to the colour without the offset, with the fog colour in the
// colour buffer's units, and the offset is added back: the store then truncates
// F x c + (1 - F) x fog colour + offset, as the fragment store does.
void FASTCALL __glSpanFogPerPixelRgb(GLuint mask, SpanRecord *r) {
  const GlContext *gc = r->ctx;
  const GlFogState &fs = gc->fogState;
  const BufferObject *db = gc->drawBuffer;
  const GLint max[3] = {db->redMax, db->greenMax, db->blueMax};
  const bool dither = (gc->span.rasterMode & MODE_DITHER) != 0;
  GLdouble scale[3], offset[3], fogColor[3];
  for (int ch = 0; ch < 3; ch++) {
    scale[ch] = 256.0 / (max[ch] + 1);
    offset[ch] = scale[ch] * (dither ? 1.0 / 32.0 : 0.5);
    fogColor[ch] = (GLdouble)fs.fbColor[ch] * scale[ch];
  }
  forEachFogged(mask, r, [&](GLint i, GLint fog) {
    const GLdouble F = fogFactor(fs, fabs((GLdouble)fog) / 65536.0);
    GLubyte *c = r->colorBuf[i];
    for (int ch = 0; ch < 3; ch++) {
      const GLdouble v = F * (c[ch] - offset[ch]) + (1 - F) * fogColor[ch] + offset[ch];
      c[ch] = (GLubyte)(v <= 0 ? 0 : (v >= 255 ? 255 : (GLint)floor(v)));
    }
  });
  __glSpanNext(r, SPAN_AFTER_FOG, mask);
}

void FASTCALL __glSpanFogPerPixel(GLuint mask, SpanRecord *r) {
  const GlFogState &fs = r->ctx->fogState;
  forEachFogged(mask, r, [r, &fs](GLint i, GLint fog) {
    const GLdouble F = fogFactor(fs, fabs((GLdouble)fog) / 65536.0);
    GLint *index = (GLint *)r->colorBuf[i];
    *index += roundNearest((1 - F) * fs.index * 65536.0);
  });
  __glSpanNext(r, SPAN_AFTER_FOG, mask);
}
