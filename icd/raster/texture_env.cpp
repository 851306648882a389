// Texture environment functions: a texel applied to a colour in colour-buffer units, by mode and
// by the base format of the texture. Each product and sum is stored in single precision.
#include "frame/context.h"
#include "raster/texture_sample.h"

namespace {

struct EnvTerms {
  GLfloat ct[4];   // texel components as fractions (byte / 255)
  GLfloat max[4];  // channel maxima of the front colour buffer
  const GLfloat *env;  // environment colour, colour-buffer units
};

EnvTerms terms(GlContext *gc, const GLubyte texel[4]) {
  EnvTerms e;
  for (int k = 0; k < 4; k++) e.ct[k] = gc->ubyteToFloat[texel[k]];
  const BufferObject &f = gc->buffers.frontBuffer;
  e.max[0] = f.redScale;
  e.max[1] = f.greenScale;
  e.max[2] = f.blueScale;
  e.max[3] = f.alphaScale;
  const TextureEnvironment *env = gc->texture.units[0].env;
  static const GLfloat kZero[4] = {0, 0, 0, 0};
  e.env = env ? env[0].color : kZero;
  return e;
}

inline GLfloat store(GLfloat v) {
  volatile GLfloat r = v;
  return r;
}

inline GLfloat blend(GLfloat c, GLfloat e, GLfloat t) { return store(store(c * store(1.0f - t)) + store(e * t)); }

// Adds a scaled texel component and keeps the colour within the channel's range.
inline GLfloat add(GLfloat c, GLfloat t, GLfloat max) {
  const GLfloat v = store(c + store(t * max));
  return v > max ? max : v;
}

}  // namespace

// --- GL_MODULATE ---------------------------------------------------------------------------------
void __glTexEnvModulateA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  c[3] = store(c[3] * gc->ubyteToFloat[t[3]]);
}
void __glTexEnvModulateL(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const GLfloat l = gc->ubyteToFloat[t[0]];
  for (int k = 0; k < 3; k++) c[k] = store(c[k] * l);
}
void __glTexEnvModulateLA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  __glTexEnvModulateL(gc, c, t);
  __glTexEnvModulateA(gc, c, t);
}
void __glTexEnvModulateI(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const GLfloat i = gc->ubyteToFloat[t[0]];
  for (int k = 0; k < 4; k++) c[k] = store(c[k] * i);
}
void __glTexEnvModulateRGB(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  for (int k = 0; k < 3; k++) c[k] = store(c[k] * gc->ubyteToFloat[t[k]]);
}
void __glTexEnvModulateRGBA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  for (int k = 0; k < 4; k++) c[k] = store(c[k] * gc->ubyteToFloat[t[k]]);
}
void __glTexEnvModulateOne(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  c[0] = store(c[0] * gc->ubyteToFloat[t[0]]);
}

// --- GL_DECAL ------------------------------------------------------------------------------------
void __glTexEnvDecalRGB(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = store(e.ct[k] * e.max[k]);
}
void __glTexEnvDecalRGBA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = blend(c[k], store(e.ct[k] * e.max[k]), e.ct[3]);
}

// --- GL_BLEND ------------------------------------------------------------------------------------
void __glTexEnvBlendA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) { __glTexEnvModulateA(gc, c, t); }
void __glTexEnvBlendL(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = blend(c[k], e.env[k], e.ct[0]);
}
void __glTexEnvBlendLA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  __glTexEnvBlendL(gc, c, t);
  __glTexEnvModulateA(gc, c, t);
}
void __glTexEnvBlendI(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 4; k++) c[k] = blend(c[k], e.env[k], e.ct[0]);
}
void __glTexEnvBlendRGB(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = blend(c[k], e.env[k], e.ct[k]);
}
void __glTexEnvBlendRGBA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  __glTexEnvBlendRGB(gc, c, t);
  __glTexEnvModulateA(gc, c, t);
}

// --- GL_REPLACE ----------------------------------------------------------------------------------
void __glTexEnvReplaceA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  c[3] = store(gc->ubyteToFloat[t[3]] * gc->buffers.frontBuffer.alphaScale);
}
void __glTexEnvReplaceL(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = store(e.ct[0] * e.max[k]);
}
void __glTexEnvReplaceLA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  __glTexEnvReplaceL(gc, c, t);
  __glTexEnvReplaceA(gc, c, t);
}
void __glTexEnvReplaceI(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 4; k++) c[k] = store(e.ct[0] * e.max[k]);
}
void __glTexEnvReplaceRGB(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = store(e.ct[k] * e.max[k]);
}
void __glTexEnvReplaceRGBA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 4; k++) c[k] = store(e.ct[k] * e.max[k]);
}
void __glTexEnvReplaceRaw(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  c[0] = gc->ubyteToFloat[t[0]];
}

// --- GL_ADD --------------------------------------------------------------------------------------
// Colour index: the texel's fraction added to the index.
void __glTexEnvAddOne(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  c[0] = store(c[0] + gc->ubyteToFloat[t[0]]);
}
// RGBA colours: the colour components the texel carries are added (clamped to the channel's
// maximum), its alpha multiplies, the way additive texturing is commonly defined.
void __glTexEnvAddA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) { __glTexEnvModulateA(gc, c, t); }
void __glTexEnvAddL(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = add(c[k], e.ct[0], e.max[k]);
}
void __glTexEnvAddLA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  __glTexEnvAddL(gc, c, t);
  __glTexEnvModulateA(gc, c, t);
}
void __glTexEnvAddI(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 4; k++) c[k] = add(c[k], e.ct[0], e.max[k]);
}
void __glTexEnvAddRGB(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  const EnvTerms e = terms(gc, t);
  for (int k = 0; k < 3; k++) c[k] = add(c[k], e.ct[k], e.max[k]);
}
void __glTexEnvAddRGBA(GlContext *gc, GLfloat c[4], const GLubyte t[4]) {
  __glTexEnvAddRGB(gc, c, t);
  __glTexEnvModulateA(gc, c, t);
}

// The cells without a function of their own (decal of a texture without colour, blend and decal
// of colour-index textures): the colour passes unchanged.
void __glTexEnvNone(GlContext *, GLfloat *, const GLubyte *) {}
