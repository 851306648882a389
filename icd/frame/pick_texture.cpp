// Texture pickers: which units are textured, how unit 0's coordinates are generated, and the
// sampling chain of unit 0's texture.
#include "frame/context.h"
#include "frame/enables.h"
#include "frame/pick_util.h"
#include "frame/validate.h"
#include "raster/texture_sample.h"

namespace {

// Resolves which texture each unit really uses, then picks the procedures that generate unit 0's
// coordinates and sample its texture. __glComputeEnabledTextures stores the textures that pass the
// completeness test in picked.unitTexture, and __glPickTextureProcs reads entry 0 of it, so the
// first must run before the second. The sampling choices go partly into the context and partly
// into the texture object itself, with their identities kept in picked.texture. An incomplete
// texture is treated as no texture at all.
TextureObject *completeTexture(GlContext *gc, GLint unit, GLenum target) {
  TextureObject *tex = __glLookupBoundTexture(gc, unit, target);
  if (tex && !__glIsTextureComplete(gc, tex, unit)) return nullptr;
  return tex;
}

// Environment procedures of GL_MODULATE, GL_REPLACE and GL_BLEND follow the base formats in
// this order.
GLint formatOrder(GLenum format) {
  // The result is added to the first identity of a group, so these numbers must match the order of
  // the PICKED_TEX_ENV identities. A format outside the list gives -1, which callers must test
  // before adding.
  switch (format) {
    case GL_ALPHA: return 0;
    case GL_RGB: return 1;
    case GL_RGBA: return 2;
    case GL_LUMINANCE: return 3;
    case GL_LUMINANCE_ALPHA: return 4;
    case GL_INTENSITY: return 5;
    default: return -1;
  }
}

// Maps an environment mode and base format to an identity. GL_REPLACE with GL_RGBA gives
// PICKED_TEX_ENV_REPLACE_ALPHA + 2. PICKED_TEX_ENV_KEPT means no match, and the caller then leaves
// the object's envProc as it is.
GLushort pickEnv(GLenum mode, GLenum format) {
  const GLint order = formatOrder(format);
  const bool ci = format == GL_COLOR_INDEX;
  switch (mode) {
    case GL_MODULATE:
      if (ci) return PICKED_TEX_ENV_MODULATE_CI;
      if (order >= 0) return static_cast<GLushort>(PICKED_TEX_ENV_MODULATE_ALPHA + order);
      break;
    case GL_REPLACE:
      if (ci) return PICKED_TEX_ENV_REPLACE_CI;
      if (order >= 0) return static_cast<GLushort>(PICKED_TEX_ENV_REPLACE_ALPHA + order);
      break;
    case GL_BLEND:
      if (order >= 0) return static_cast<GLushort>(PICKED_TEX_ENV_BLEND_ALPHA + order);
      if (ci) return PICKED_TEX_ENV_DECAL_NOP;  // blending colour indices has no meaning: unchanged
      break;
    // Decal has a result for every format: those other than RGB and RGBA get the no-op, never
    // PICKED_TEX_ENV_KEPT.
    case GL_DECAL:
      if (format == GL_RGB) return PICKED_TEX_ENV_DECAL_RGB;
      if (format == GL_RGBA) return PICKED_TEX_ENV_DECAL_RGBA;
      return PICKED_TEX_ENV_DECAL_NOP;
    case GL_ADD:
      if (ci) return PICKED_TEX_ENV_ADD_CI;
      if (order >= 0) return static_cast<GLushort>(PICKED_TEX_ENV_ADD_ALPHA + order);
      break;
  }
  return PICKED_TEX_ENV_KEPT;
}

// A sampler identity for the texture's dimension: the 2D form follows the 1D one.
GLushort byDimension(GLushort id1D, const TextureObject *tex) {
  // Relies on each 2D identity being exactly one above its 1D identity; any dimension other than 2
  // takes the 1D form.
  return static_cast<GLushort>(tex->dimension == 2 ? id1D + 1 : id1D);
}

// Returns the 1D identity only, so the result has to go through byDimension. The default takes
// GL_LINEAR_MIPMAP_LINEAR and any value not listed.
GLushort minSampler(GLenum filter) {
  switch (filter) {
    case GL_NEAREST: return PICKED_TEX_NEAREST_1D;
    case GL_LINEAR: return PICKED_TEX_LINEAR_1D;
    case GL_NEAREST_MIPMAP_NEAREST: return PICKED_TEX_NEAREST_MIPMAP_NEAREST_1D;
    case GL_LINEAR_MIPMAP_NEAREST: return PICKED_TEX_LINEAR_MIPMAP_NEAREST_1D;
    case GL_NEAREST_MIPMAP_LINEAR: return PICKED_TEX_NEAREST_MIPMAP_LINEAR_1D;
    default: return PICKED_TEX_LINEAR_MIPMAP_LINEAR_1D;
  }
}

template <class T>
void setTextureProc(T &slot, GLushort id) {
  // Fills the slot alone; unlike with __glPickSlot, the caller has to store the identity in the
  // record itself.
  slot = __glPickedProcAs<T>(id);
}

}  // namespace

void __glComputeEnabledTextures(GlContext *gc) {
  GlPicked &picked = gc->picked;
  picked.enabledUnits = 0;
  GLint units = gc->limits.textureUnits;
  // unitTexture is indexed by unit, so the context's limit is capped at PICK_TEXTURE_UNITS.
  if (units > PICK_TEXTURE_UNITS) units = PICK_TEXTURE_UNITS;
  for (GLint u = 0; u < units; u++) {
    picked.unitTexture[u] = nullptr;
    const GLuint en = gc->enables.unitEnables[u];
    TextureObject *tex = nullptr;
    // An enabled 2D target decides alone, even when it is incomplete and 1D would do.
    if (en & UNIT_TEXTURE_2D) {
      tex = completeTexture(gc, u, GL_TEXTURE_2D);
    } else if (en & UNIT_TEXTURE_1D) {
      tex = completeTexture(gc, u, GL_TEXTURE_1D);
    }
    if (tex) {
      picked.unitTexture[u] = tex;
      // Bit u stands for unit u: units 0 and 1 both textured give 3, unit 1 alone gives 2.
      picked.enabledUnits |= 1u << u;
    }
  }
}

void __glPickTexGenProcs(GlContext *gc) {
  const GLuint gen = gc->enables.unitEnables[0] &
                     (UNIT_TEXGEN_S | UNIT_TEXGEN_T | UNIT_TEXGEN_R | UNIT_TEXGEN_Q);
  const TexGenCoordState *coords = gc->texture.units[0].texGen;
  GLushort id = PICKED_TEXGEN_GENERAL;
  if (gen == 0) {
    id = PICKED_TEXGEN_COPY;
  } else if (gen == (UNIT_TEXGEN_S | UNIT_TEXGEN_T) && coords[0].mode == coords[1].mode) {
    switch (coords[0].mode) {
      case GL_EYE_LINEAR: id = PICKED_TEXGEN_EYE_LINEAR; break;
      case GL_OBJECT_LINEAR: id = PICKED_TEXGEN_OBJECT_LINEAR; break;
      case GL_SPHERE_MAP: id = PICKED_TEXGEN_SPHERE_MAP; break;
    }
  }
  __glPickSlot(gc->procs.calcTexture, gc->picked.calcTexture, id);
  gc->procs.calcRasterTexture = gc->procs.calcTexture;
}

void __glPickTextureProcs(GlContext *gc) {
  GlProcs &procs = gc->procs;
  GlPickedTexture &record = gc->picked.texture;
  TextureObject *tex = gc->picked.unitTexture[0];
  // Set before the early return, so that it becomes null when unit 0 has no usable texture.
  gc->textureUnits.textureInUse = tex;
  if (!tex) {
    procs.textureProcs.texture = nullptr;
    procs.textureProcs.rasterTexture = nullptr;
    record = GlPickedTexture{};
    return;
  }

  GLushort lineRho = PICKED_LINE_RHO, polygonRho = PICKED_POLYGON_RHO, sample;
  const GLenum minFilter = tex->minFilter, magFilter = tex->magFilter;
  if (minFilter == GL_NEAREST || minFilter == GL_LINEAR) {
    // With equal filters and no mipmaps the scale of the texture cannot change the result, so the
    // rho procedures are replaced by their zero forms.
    if (magFilter == minFilter) {
      sample = PICKED_TEX_MAG_ONLY;
      lineRho = PICKED_LINE_RHO_ZERO;
      polygonRho = PICKED_POLYGON_RHO_ZERO;
    } else {
      sample = PICKED_TEX_BY_LAMBDA;
    }
  } else {
    sample = PICKED_TEX_BY_RHO;
  }
  if (sample != PICKED_TEX_MAG_ONLY) {
    const bool nearestLevel =
        minFilter == GL_NEAREST_MIPMAP_NEAREST || minFilter == GL_LINEAR_MIPMAP_NEAREST;
    tex->minMagSwitch = (magFilter == GL_LINEAR && nearestLevel) ? 2.0f : 1.0f;
  }
  record.sample = sample;
  record.lineRho = lineRho;
  record.polygonRho = polygonRho;
  setTextureProc(procs.textureProcs.lineRho, lineRho);
  setTextureProc(procs.textureProcs.polygonRho, polygonRho);
  setTextureProc(tex->textureProc, sample);

  // Must precede pickEnv, which reads pickedBaseFormat. Without a level 0 the format from an
  // earlier pick stays.
  if (tex->levels && tex->levels[0]) tex->pickedBaseFormat = tex->levels[0]->baseFormat;

  const TextureEnvironment *env = gc->texture.units[0].env;
  record.env = env ? pickEnv(env->mode, tex->pickedBaseFormat) : GLushort{PICKED_TEX_ENV_KEPT};
  if (record.env != PICKED_TEX_ENV_KEPT) setTextureProc(tex->envProc, record.env);
  // A combination without a function of its own never leaves the object without one.
  if (!tex->envProc) setTextureProc(tex->envProc, PICKED_TEX_ENV_DECAL_NOP);

  record.nearest = byDimension(PICKED_TEX_NEAREST_1D, tex);
  record.linear = byDimension(PICKED_TEX_LINEAR_1D, tex);
  // A 2D texture with GL_LINEAR_MIPMAP_NEAREST gets PICKED_TEX_LINEAR_MIPMAP_NEAREST_1D + 1.
  record.min = byDimension(minSampler(minFilter), tex);
  record.mag = magFilter == GL_NEAREST ? record.nearest : record.linear;
  // The identities name level samplers; the filters within a level follow the dimension.
  tex->nearestProc = reinterpret_cast<TextureSampleProc>(tex->dimension == 2 ? __glTexNearest2D : __glTexNearest1D);
  tex->linearProc = reinterpret_cast<TextureSampleProc>(tex->dimension == 2 ? __glTexLinear2D : __glTexLinear1D);
  setTextureProc(tex->minProc, record.min);
  setTextureProc(tex->magProc, record.mag);

  // Copies the procedure set on the object above, so it has to follow that assignment.
  procs.textureProcs.texture = reinterpret_cast<GlTextureProc>(tex->textureProc);
  procs.textureProcs.rasterTexture = procs.textureProcs.texture;

  // Runs last, when the object's procedures are all in place. If the hook replaces only
  // tex->textureProc, the two context copies made above keep the old one.
  if (tex->imageStored == 1 && tex->pickHook) tex->pickHook(gc, tex, tex->pickHookArg);
}
