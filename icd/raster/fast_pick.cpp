// The fast span-stage picker: chooses the triangle procedures, the walk and the chain of span
// stages for the current state, or answers 0 so that the general span-array path draws.
//
// Everything is decided in locals first and written to the context only once the whole chain is
// known to exist: a state whose chain would need a missing table, an empty table entry or a stage
// that is not built leaves the context untouched and falls back to the general path, instead of
// installing a null stage that the walk would call.
#include <stdlib.h>
#include <string.h>

#include "codegen/og_gen.h"
#include "raster/span_depth.h"
#include "raster/span_texel_run.h"
#include "raster/spanrec.h"
#include "raster/texture_image.h"
#include "raster/triangle.h"

void __glTriangleWindowClip(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c)
    __attribute__((weak));
void FASTCALL __glTexSpanRgba(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgbaPersp(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgbaMinMag(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgbaMipmap(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgb(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgbPersp(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgbMinMag(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanRgbMipmap(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanByte(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanBytePersp(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanByteMinMag(GLuint mask, SpanRecord *r) __attribute__((weak));
void FASTCALL __glTexSpanByteMipmap(GLuint mask, SpanRecord *r) __attribute__((weak));

// Per-layout tables. The 16-bit layouts have final, colour and store stages; the 3-3-2 layout
// has untextured colour stages, whose chains blend through its generic store (its only one); the
// generic stores are with their code.
const SpanStage *const spanFinalStages[SPAN_LAYOUTS] = {
    nullptr, nullptr, nullptr, nullptr, __glFinal555Stages, __glFinal565Stages};
#if defined(__i386__)
static const SpanStage *const spanFinalMmxStages[SPAN_LAYOUTS] = {
    nullptr, nullptr, nullptr, nullptr, __glFinal555MmxStages, __glFinal565MmxStages};
#endif
const SpanStage *const spanColorStages[SPAN_LAYOUTS] = {
    nullptr, nullptr, __glColor332Stages, nullptr, __glColor555Stages, __glColor565Stages};
const SpanStage *const spanStoreStages[SPAN_LAYOUTS] = {
    nullptr, nullptr, nullptr, nullptr, __glStore555Stages, __glStore565Stages};

namespace {

// The chain under construction: a copy of the slots and the slot the next stage goes into.
struct Chain {
  SpanStage slots[SPAN_STAGE_SLOTS];
  GLint current;
  bool missing;  // some stage the chain needs does not exist

  void put(GLint slot, SpanStage s) {
    if (!s) missing = true;
    slots[slot] = s;
  }
  void append(SpanStage s, GLint successor) {
    put(current, s);
    current = successor;
  }
};

enum : GLint { NO_SUCCESSOR = -1 };

const SpanStage *tableOrNull(const SpanStage *const *tables, GLint layout) {
  return (layout >= 0 && layout < SPAN_LAYOUTS) ? tables[layout] : nullptr;
}

SpanStage entry(const SpanStage *table, GLuint index) { return table ? table[index] : nullptr; }

// Blend factor pair code, or -1 when the store stages have no member for it.
GLint blendCode(GLenum src, GLenum dst) {
  GLint s, d;
  switch (src) {
    case GL_SRC_ALPHA: s = 0; break;
    case GL_ONE_MINUS_SRC_ALPHA: s = 4; break;
    case GL_SRC_ALPHA_SATURATE: s = 8; break;
    default: return -1;
  }
  switch (dst) {
    case GL_ZERO: d = 0; break;
    case GL_ONE: d = 1; break;
    case GL_SRC_ALPHA: d = 2; break;
    case GL_ONE_MINUS_SRC_ALPHA: d = 3; break;
    default: return -1;
  }
  GLint code = s + d;
  return (code == 0 || code == 1 || code == 3 || code == 6 || code == 9) ? code : -1;
}

// A sampler lives in a stage slot; the textured stages call it with its own shape.
template <class T>
SpanStage asStage(T sampler) {
  return reinterpret_cast<SpanStage>(reinterpret_cast<void (*)(void)>(sampler));
}

SpanStage minSamplerFor(GLenum filter, bool *mipmapped) {
  *mipmapped = true;
  switch (filter) {
    case GL_NEAREST: *mipmapped = false; return asStage(__glTexFetchNearestScaled);
    case GL_LINEAR: *mipmapped = false; return asStage(__glTexFetchLinearScaled);
    case GL_NEAREST_MIPMAP_NEAREST: return asStage(__glTexFetchNearestMipmapNearest);
    case GL_LINEAR_MIPMAP_NEAREST: return asStage(__glTexFetchLinearMipmapNearest);
    case GL_NEAREST_MIPMAP_LINEAR: return asStage(__glTexFetchNearestMipmapLinear);
    case GL_LINEAR_MIPMAP_LINEAR: return asStage(__glTexFetchLinearMipmapLinear);
    default: *mipmapped = false; return nullptr;
  }
}

}  // namespace

GLint __glPickSpanStageProcs(GlContext *gc) {
  const GLuint M = gc->span.rasterMode;
  GLuint newMode = M;
  BufferObject *db = gc->drawBuffer;
  if (!db) return 0;
  // Only the general path computes polygon coverage; a chain would draw the polygon aliased.
  if (gc->enables.enableFlags & ENABLE_POLYGON_SMOOTH) return 0;
  // The general path on request, to hold the two paths against each other.
  if (getenv("__GL_DISABLE_FAST_SPANS")) return 0;
  const GLint layout = db->layout;
  const bool rgba = gc->visual.rgbaMode != 0;
  const GlPolygonState &poly = gc->polygonState;
  const GlColorBufferState &cb = gc->colorBufferState;

  bool fixedRaster = false, genericStore = false, nothingWritten = false, colorStage = false,
       alphaNeeded = false, indexChain = false;
  GLuint shadeIndex = 0, storeIndex = 0;
  const SpanStage *shadeTable = nullptr, *storeTable = nullptr;

  // 1-3: what only the fixed rasterizer or the generic store can do.
  if ((M & MODE_OFFSET_FILL) || ((M & MODE_FOG) && gc->hintState.fog == GL_NICEST))
    fixedRaster = true;
  if (rgba) {
    if (layout == LAYOUT_RGB888) genericStore = true;
  } else if (layout != LAYOUT_CI8 || (M & MODE_TEXTURE)) {
    // Texturing leaves a colour index as it is; the general path draws such states.
    return 0;
  } else {
    // Index chains: the index stages, the generic index store (which does the write mask, the
    // logic op and dither) and the fixed rasterizer, the only one that walks an index.
    shadeTable = __glIndexStages;
    colorStage = genericStore = fixedRaster = indexChain = true;
  }
  if (poly.frontMode != GL_FILL || poly.backMode != GL_FILL) fixedRaster = true;
  const bool frontAndBack = gc->access.twoBuffers != 0;
  if (frontAndBack) fixedRaster = genericStore = true;

  // 4-5: the shade table and the shade and store indexes.
  if (rgba) {
#if defined(__i386__)
    shadeTable = tableOrNull(__glOgMmxSpanUsable(gc) ? spanFinalMmxStages : spanFinalStages, layout);
#else
    shadeTable = tableOrNull(spanFinalStages, layout);
#endif
    if (M & MODE_MASKED) {
      const GLboolean *wm = cb.colorWriteMask;
      if (!wm[0] && !wm[1] && !wm[2] && !wm[3])
        nothingWritten = true;
      else
        genericStore = true;
    }
    if (genericStore) shadeTable = tableOrNull(spanColorStages, layout);
    if ((M & (MODE_FOG | MODE_BLEND | MODE_ALPHATEST | MODE_LOGICOP)) || genericStore) {
      colorStage = true;
      shadeTable = tableOrNull(spanColorStages, layout);
      storeTable = tableOrNull(spanStoreStages, layout);
    }
    if (M & MODE_BLEND) {
      shadeIndex = 1;
      alphaNeeded = true;
    }
    if ((M & MODE_ALPHATEST) || (gc->visual.alphaBits > 0 && cb.colorWriteMask[3])) {
      alphaNeeded = true;
      shadeIndex |= 1;
    }
  }
  // A layout without store stages (3-3-2) has chains for plain blending only, as its MMX walk
  // draws them without MMX; other colour operations are the general path's.
  if (rgba && colorStage && !storeTable && !nothingWritten &&
      (M & (MODE_FOG | MODE_ALPHATEST | MODE_LOGICOP | MODE_MASKED)))
    return 0;
  if (M & MODE_SMOOTH) shadeIndex |= SHADE_SMOOTH;
  if (M & MODE_DITHER) {
    if (colorStage)
      storeIndex = STORE_DITHER;
    else
      shadeIndex |= 1;
  }

  Chain chain;
  memcpy(chain.slots, gc->procs.spanStages, sizeof chain.slots);
  chain.current = SPAN_FIRST;
  chain.missing = false;

  // 6: texture of unit 0.
  GLubyte envBytes[4];
  memcpy(envBytes, gc->span.texEnvColorBytes, sizeof envBytes);
  if (M & MODE_TEXTURE) {
    TextureObject *tex = gc->textureUnits.textureInUse;
    const TextureLevel *l0 = (tex && tex->levels) ? tex->levels[0] : nullptr;
    const TextureEnvironment *env = gc->texture.units[0].env;
    if (!l0 || !env) return 0;
    // A colour-index texture takes its palette's format, which this path does not see.
    if (l0->baseFormat == GL_COLOR_INDEX) return 0;
    const GLenum F = l0->baseFormat, E = env[0].mode;

    bool mipmapped, unused;
    const SpanStage minSampler = minSamplerFor(tex->minFilter, &mipmapped);
    const SpanStage magSampler = minSamplerFor(tex->magFilter, &unused);
    chain.put(SPAN_MIN_SAMPLER, minSampler);
    chain.put(SPAN_MAG_SAMPLER, magSampler);
    __glChooseTexelRuns(&gc->span.texelRuns, tex, minSampler, magSampler);

    bool hasAlpha = false, alphaTakesPart = false;
    if (rgba) {
      if (F == GL_INTENSITY) {
        alphaTakesPart = alphaNeeded;
      } else if (F == GL_RGBA) {
        hasAlpha = true;
        alphaTakesPart = E == GL_DECAL || alphaNeeded;
      } else if (F == GL_LUMINANCE_ALPHA) {
        hasAlpha = true;
        alphaTakesPart = alphaNeeded;
      }
    }
    if (alphaTakesPart) shadeIndex |= SHADE_TEX_ALPHA;

    bool noEffect = false;
    switch (E) {
      case GL_BLEND:
        if (F == GL_ALPHA) {
          if (alphaNeeded)
            shadeIndex |= SHADE_ENV_ALPHA_MODULATE;
          else
            noEffect = true;
        } else if (F == GL_INTENSITY && alphaNeeded) {
          shadeIndex |= SHADE_ENV_BLEND_INTENSITY;
        } else {
          shadeIndex |= SHADE_ENV_BLEND;
        }
        {
          // The environment colour is kept in colour-buffer units: the buffer's maxima scale it.
          const BufferObject &front = gc->buffers.frontBuffer;
          const GLfloat scales[4] = {front.redScale, front.greenScale, front.blueScale, front.alphaScale};
          const GLint bits[4] = {gc->visual.redBits, gc->visual.greenBits, gc->visual.blueBits,
                                 gc->visual.alphaBits};
          for (int k = 0; k < 4; k++) {
            GLfloat v = env[0].color[k] * (1.0f / scales[k]) * 255.0f + 0.5f;
            GLint b = (GLint)v;
            b = b < 0 ? 0 : (b > 255 ? 255 : b);
            if ((M & MODE_DITHER) && (k < 3 || bits[3] > 0)) b -= b >> bits[k];
            envBytes[k] = (GLubyte)b;
          }
        }
        break;
      case GL_REPLACE:
        if (F == GL_ALPHA) {
          if (alphaNeeded) {
            fixedRaster = true;
            shadeIndex |= SHADE_ENV_ALPHA_REPLACE;
          } else {
            noEffect = true;
          }
        } else {
          shadeIndex |= SHADE_ENV_REPLACE;
        }
        break;
      case GL_MODULATE:
        if (F == GL_ALPHA) {
          if (alphaNeeded)
            shadeIndex |= SHADE_ENV_ALPHA_MODULATE;
          else
            noEffect = true;
        } else {
          shadeIndex |= SHADE_ENV_MODULATE;
        }
        break;
      case GL_DECAL:
        // Decal on an alpha-only texture is undefined in GL; the replace stages would read three
        // bytes per pixel where the byte-texel stage wrote one, so the general path draws it.
        if (F == GL_ALPHA) return 0;
        shadeIndex |= hasAlpha ? SHADE_ENV_DECAL : SHADE_ENV_REPLACE;
        break;
      default:
        return 0;
    }
    if (noEffect) {
      newMode &= ~(GLuint)(MODE_TEXTURE | MODE_TEX_PERSPECTIVE);
      shadeIndex &= ~(GLuint)(SHADE_ENV_MASK | SHADE_TEX_ALPHA);
    } else {
      // The textured stages read level 0 in the draw buffer's pixel format; without that copy (a
      // 1D texture, or an allocation that failed) the general path draws.
      __glMakeFramebufferFormatTexture(gc);
      if (!l0->fbCopy) return 0;
      // Texel kind by variant: affine (16.16 planes), perspective (floats), different filters,
      // mipmapped.
      const bool rgbaTexel = rgba && F != GL_ALPHA && alphaTakesPart;
      const bool rgbTexel = rgba && F != GL_ALPHA;
      const int variant = mipmapped ? 3
                          : tex->minFilter != tex->magFilter ? 2
                          : !__glSpanTexPlanes(M, tex)       ? 1
                                                             : 0;
      const SpanStage byKind[3][4] = {
          {__glTexSpanRgba, __glTexSpanRgbaPersp, __glTexSpanRgbaMinMag, __glTexSpanRgbaMipmap},
          {__glTexSpanRgb, __glTexSpanRgbPersp, __glTexSpanRgbMinMag, __glTexSpanRgbMipmap},
          {__glTexSpanByte, __glTexSpanBytePersp, __glTexSpanByteMinMag, __glTexSpanByteMipmap}};
      // The stages without their run loops on request, to hold the two against each other.
      const GLint texelKind = rgbaTexel ? 0 : (rgbTexel ? 1 : 2);
      chain.put(SPAN_TEXTURE, getenv("__GL_DISABLE_TEXEL_RUNS") ? __glTexSpansWithoutRuns[texelKind][variant]
                                                                : byKind[texelKind][variant]);
      // The generated stage, where the state asks for it and it has a form.
      if ((M & MODE_TEX_GEN_STAGE) && variant <= 1 && tex->minFilter == GL_NEAREST &&
          tex->wrapS == GL_REPEAT && tex->wrapT == GL_REPEAT && l0->border == 0) {
        const GLint components = F == GL_RGB ? 0x100 : F == GL_LUMINANCE_ALPHA ? 0x200
                                 : F == GL_RGBA                             ? 0x300
                                                                            : 0;
        const GLint flags = (variant == 1 ? 0x10 : 0) | (rgba ? 0x20 : 0) | (rgbaTexel ? 0x40 : 0) |
                            components;
        SpanStage generated = __glOgGenTexSpan(gc, flags, l0->log2Width, l0->log2Height);
        if (generated) chain.put(SPAN_TEXTURE, generated);
      }
    }
  }

  // 7: the fused walk, when the state is simple enough and the generator provides one.
  GlProc walk = nullptr;
  bool fused = false;
  const GLuint notFused = MODE_STIPPLE | MODE_STENCIL | MODE_LOGICOP | MODE_ALPHATEST | MODE_FOG |
                          MODE_OFFSET_FILL;
  const TextureObject *inUse = gc->textureUnits.textureInUse;
  // The fused walk also draws plain index states, which the chains leave to the fixed rasterizer.
  const bool indexFused = indexChain && poly.frontMode == GL_FILL && poly.backMode == GL_FILL &&
                          !frontAndBack && !(M & MODE_MASKED);
  if (!(newMode & MODE_TEXTURE) && !(M & notFused) &&
      (!(M & MODE_MASKED) || (M & MODE_DEPTH)) && (!inUse || inUse->dimension == 2) &&
      (indexFused || ((__glOgMmxSpanUsable(gc) || !colorStage) && !fixedRaster && !genericStore)) &&
      gc->viewportInside) {
    walk = __glOgGenSpanWalk(gc, 0);
    fused = walk != nullptr;
  }
  if (!fused) walk = __glOgGenSpanWalk(gc, 1);

  // 8: the chain. depthThenFinal: it is the C depth stage and a final stage alone.
  bool depthThenFinal = false;
  if (!fused) {
    bool colorDone = false;
    if (!gc->viewportInside) chain.append(__glSpanClipRect, SPAN_AFTER_CLIP);
    if (M & MODE_STIPPLE) chain.append(__glSpanStipple, SPAN_AFTER_STIPPLE);
    if (M & MODE_ALPHATEST) {
      chain.put(chain.current, entry(shadeTable, shadeIndex));
      chain.put(SPAN_AFTER_COLOR, __glSpanAlphaTest);
      chain.current = SPAN_AFTER_ALPHA;
      colorDone = true;
    }
    if (M & MODE_STENCIL) {
      chain.append(__glSpanStencilTest, SPAN_AFTER_STENCIL);
      const GlStencilState &st = gc->stencilState;
      chain.put(SPAN_STENCIL_FAIL, __glPickStencilOpStage(gc, st.fail));
      chain.put(SPAN_DEPTH_FAIL, __glPickStencilOpStage(gc, st.depthFail));
      chain.put(SPAN_DEPTH_PASS, __glPickStencilOpStage(gc, st.depthPass));
    }
    if ((M & MODE_DEPTH) && (gc->depthState.writeEnable || gc->depthState.func != GL_ALWAYS)) {
      const SpanStage depth = __glOgGenDepthSpan(gc);
      depthThenFinal = chain.current == SPAN_FIRST && depth && depth == __glDepthSpanStage(gc);
      chain.append(depth, SPAN_AFTER_DEPTH);
    }
    if (M & MODE_STENCIL) chain.append(__glSpanStencilUpdate, SPAN_AFTER_STENCIL_UPDATE);

    if (nothingWritten) {
      depthThenFinal = false;
      chain.append(__glSpanNop, NO_SUCCESSOR);
    } else if (!colorStage && !genericStore) {
      chain.append(entry(shadeTable, shadeIndex), NO_SUCCESSOR);
    } else {
      depthThenFinal = false;
      if (!colorDone) chain.append(entry(shadeTable, shadeIndex), SPAN_AFTER_COLOR);
      if (M & MODE_FOG) {
        const bool nicest = gc->hintState.fog == GL_NICEST;
        SpanStage fog = rgba ? (nicest ? __glSpanFogPerPixelRgb : __glSpanFogRgb)
                             : (nicest ? __glSpanFogPerPixel : __glSpanFogIndex);
        chain.append(fog, SPAN_AFTER_FOG);
      }
      if (alphaNeeded) storeIndex |= STORE_ALPHA;
      if (M & MODE_LOGICOP) {
        storeIndex |= (GLuint)(cb.logicOp - GL_CLEAR) & STORE_LOGIC_OP;
      } else if (M & MODE_BLEND) {
        GLint code = blendCode(cb.blendSrc, cb.blendDst);
        if (code < 0 || !storeTable)
          genericStore = true;
        else
          storeIndex |= STORE_BLEND | (GLuint)code;
      } else {
        storeIndex |= 3;
      }
      const SpanStage generic = (layout >= 0 && layout < SPAN_LAYOUTS) ? spanGenericStores[layout]
                                                                       : nullptr;
      if (genericStore) {
        if (frontAndBack) {
          chain.append(__glSpanStoreFrontAndBack, NO_SUCCESSOR);
          chain.put(SPAN_FRONT_BACK_STORE, generic);
        } else {
          chain.append(generic, NO_SUCCESSOR);
        }
      } else {
        chain.append(entry(storeTable, storeIndex), NO_SUCCESSOR);
      }
    }
  }

  // 9: triangle procedures.
  GlTriangleProc render;
  if (poly.frontMode == GL_FILL && poly.backMode == GL_FILL)
    render = (M & MODE_SMOOTH_COLOR) ? __glRenderTriangleFillSmooth : __glRenderTriangleFillFlat;
  else
    render = __glRenderTriangle;
  GlTriangleProc saved = gc->procs.renderTriangleSaved;
  if (M & MODE_WINDOW_CLIP) {
    if (!__glTriangleWindowClip) return 0;
    saved = render;
    render = __glTriangleWindowClip;
  }
  GlTriangleProc fill =
      fixedRaster && !fused ? __glRasterTriangle : __glOgGenTriangle(gc, fused ? 0 : 1);
  if (fill == __glRasterTriangle && depthThenFinal) {
    const GlTriangleProc both = __glFusedRasterTriangle(gc, shadeIndex);
    if (both) fill = both;
  }
  if (chain.missing || !fill) return 0;

  // Commit.
  memcpy(gc->procs.spanStages, chain.slots, sizeof chain.slots);
  gc->procs.spanWalk = walk;
  gc->procs.renderTriangle = render;
  gc->procs.renderTriangleSaved = saved;
  gc->procs.fillTriangle = fill;
  gc->span.rasterMode = newMode;
  memcpy(gc->span.texEnvColorBytes, envBytes, sizeof envBytes);
  return 1;
}
