// The triangle state words: the blend table, the control and alpha words from the GL state, the
// bound texture's place and format, and the 9-word load that puts them into the push buffer.
#include "hw/hw_state.h"

#include "frame/context.h"
#include "hw/hw_texture.h"

namespace {

enum : GLuint {
  BLEND_DEFAULT = 0x40000D00,
  CONTROL_DEPTH_TEST = 0x1000,
  CONTROL_DEPTH_WRITE = 0x301000,
  CONTROL_DEPTH_OFF = 0x4081000,
  CONTROL_NO_BLEND = 0xC00,
  CONTROL_FILTERED = 0x2,
  CONTROL_NO_TEXTURE = 0xF0,
  ALPHA_TEST_OFF = 0x800,
};

// Factor indices (__glHwBlendFactorIndex).
enum : GLint {
  ZERO = 0, ONE, SRC_COLOR, ONE_MINUS_SRC_COLOR, SRC_ALPHA, ONE_MINUS_SRC_ALPHA, DST_ALPHA,
  ONE_MINUS_DST_ALPHA, DST_COLOR, ONE_MINUS_DST_COLOR,
};

struct BlendPair {
  GLint src, dst;
  HwBlendEntry entry;
};

// The pairs the chip blends other than with the default word.
constexpr BlendPair kBlendPairs[] = {
    {ZERO, ZERO, {0xC0000000, HW_NO_SECOND_PASS}},
    {ZERO, SRC_COLOR, {0x60000100, HW_NO_SECOND_PASS}},
    {ZERO, ONE_MINUS_SRC_COLOR, {0x60000500, HW_NO_SECOND_PASS}},
    {ZERO, SRC_ALPHA, {0x80000900, HW_NO_SECOND_PASS}},
    {ZERO, ONE_MINUS_SRC_ALPHA, {0x80000100, HW_NO_SECOND_PASS}},
    {ONE, ONE, {0x10000100, HW_NO_SECOND_PASS}},
    {ONE, SRC_COLOR, {0x60000100, 0x10000000}},
    {ONE, ONE_MINUS_SRC_COLOR, {0x60000500, 0x10000000}},
    {ONE, SRC_ALPHA, {0x80000900, 0x10000000}},
    {ONE, ONE_MINUS_SRC_ALPHA, {0x80000100, 0x10000000}},
    {SRC_ALPHA, ZERO, {0x40000100, HW_NO_SECOND_PASS}},
    {SRC_ALPHA, ONE, {0x00000100, HW_NO_SECOND_PASS}},
    {SRC_ALPHA, SRC_COLOR, {0x60000100, 0x10000000}},
    {SRC_ALPHA, ONE_MINUS_SRC_COLOR, {0x60000500, 0x10000000}},
    {SRC_ALPHA, SRC_ALPHA, {0x10000100, 0x80000800}},
    {SRC_ALPHA, ONE_MINUS_SRC_ALPHA, {0x00000100, HW_NO_SECOND_PASS}},
    {ONE_MINUS_SRC_ALPHA, ZERO, {0x40000900, HW_NO_SECOND_PASS}},
    {ONE_MINUS_SRC_ALPHA, ONE, {0x10000100, HW_NO_SECOND_PASS}},
    {ONE_MINUS_SRC_ALPHA, SRC_COLOR, {0x60000000, 0x10000000}},
    {ONE_MINUS_SRC_ALPHA, ONE_MINUS_SRC_COLOR, {0x60000400, 0x10000000}},
    {ONE_MINUS_SRC_ALPHA, SRC_ALPHA, {0x00000900, HW_NO_SECOND_PASS}},
    {ONE_MINUS_SRC_ALPHA, ONE_MINUS_SRC_ALPHA, {0x10000000, 0x80000100}},
    {DST_COLOR, ZERO, {0x60000100, HW_NO_SECOND_PASS}},
    {DST_COLOR, ONE, {0x20000100, HW_NO_SECOND_PASS}},
    {DST_COLOR, SRC_COLOR, {0x20000100, HW_NO_SECOND_PASS}},
    {DST_COLOR, SRC_ALPHA, {0x20000100, HW_NO_SECOND_PASS}},
    {DST_COLOR, ONE_MINUS_SRC_ALPHA, {0x20000900, HW_NO_SECOND_PASS}},
    {ONE_MINUS_DST_COLOR, ONE, {0x10000100, HW_NO_SECOND_PASS}},
};

struct BlendRows {
  HwBlendEntry e[HW_BLEND_FACTORS][HW_BLEND_FACTORS];
};

constexpr BlendRows BuildBlendTable() {
  BlendRows t{};
  for (auto &row : t.e)
    for (auto &entry : row) entry = {BLEND_DEFAULT, HW_NO_SECOND_PASS};
  for (const BlendPair &p : kBlendPairs) t.e[p.src][p.dst] = p.entry;
  return t;
}

constexpr BlendRows kBlendTable = BuildBlendTable();

bool IsMipmapFilter(GLenum filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }

const HwBlendEntry &CurrentBlend(GlContext *gc) {
  const GlColorBufferState &cb = gc->colorBufferState;
  return __glHwBlendTable[__glHwBlendFactorIndex(cb.blendSrc)][__glHwBlendFactorIndex(cb.blendDst)];
}

// Steps that need no texture: depth, alpha test and blending.
GLuint DepthAlphaBlendWords(GlContext *gc, GLuint *alphaWord, GLuint *secondPass) {
  const RasterModeFlags mode = gc->span.rasterMode;
  GLuint control;
  if (mode & MODE_DEPTH) {
    control = gc->depthState.writeEnable ? CONTROL_DEPTH_WRITE : CONTROL_DEPTH_TEST;
    control |= ((gc->depthState.func - 0x1FF) | 0x300) << 16;
  } else {
    control = CONTROL_DEPTH_OFF;
  }
  *alphaWord = ALPHA_TEST_OFF;
  if (mode & MODE_ALPHATEST) {
    control = ((control & 0xFBFFFCFF) | 0x100) ^ 0x1000000;
    const GlColorBufferState &cb = gc->colorBufferState;
    *alphaWord = ((cb.alphaFunc - 0x1FF) << 8) | (GLuint)(cb.alphaRef * 255.99f);
  }
  if (mode & MODE_BLEND) {
    const HwBlendEntry &entry = CurrentBlend(gc);
    control |= entry.control;
    *secondPass = entry.secondPass;
    if (gc->colorBufferState.blendSrc == GL_ZERO && gc->colorBufferState.blendDst == GL_ONE)
      control &= 0xF8FFFFFF;
  } else {
    control |= CONTROL_NO_BLEND;
    *secondPass = HW_NO_SECOND_PASS;
  }
  return control;
}

// The pairs the chip blends as GL does: those whose word is their own, (ZERO, ONE) with colour
// writes off, and (DST_COLOR, ZERO) by the word of (ZERO, SRC_COLOR), the same product. Every
// other pair's word is the default, which does not blend, or another pair's. The (ONE, x) pairs
// of the table's second pass are not among them: the first pass stores the destination term
// rounded to a level, and the second adds the source to that, so the sum is rounded twice and
// lands a level off wherever the first rounding tips it.
constexpr GLenum kExactBlendPairs[][2] = {
    {GL_ONE, GL_ZERO},
    {GL_ZERO, GL_ZERO},
    {GL_ZERO, GL_ONE},
    {GL_ZERO, GL_SRC_COLOR},
    {GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
    {GL_ZERO, GL_SRC_ALPHA},
    {GL_ZERO, GL_ONE_MINUS_SRC_ALPHA},
    {GL_ONE, GL_ONE},
    {GL_SRC_ALPHA, GL_ZERO},
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GL_ONE_MINUS_SRC_ALPHA, GL_ZERO},
    {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA},
    {GL_DST_COLOR, GL_ZERO},
    {GL_DST_COLOR, GL_ONE},
    {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
};

GLenum EnvMode(GlContext *gc) { return gc->texture.units[0].env ? gc->texture.units[0].env->mode : GL_MODULATE; }

// The one blend the chip draws a luminance texture with as alpha: replace, (ZERO, 1 - SRC_COLOR).
bool LightmapBlend(GlContext *gc) {
  return (gc->span.rasterMode & MODE_BLEND) && EnvMode(gc) == GL_REPLACE &&
         gc->colorBufferState.blendSrc == GL_ZERO && gc->colorBufferState.blendDst == GL_ONE_MINUS_SRC_COLOR;
}

// The lightmap conversion rewrites the level images: the copy in texture memory is stale, so the
// texture gives its memory back and is made resident again, which uploads the converted texels.
HwTexMemory *ReloadConverted(GlContext *gc, TextureObject *tex) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  HwTexMemory *mem = tex->hwMemory;
  __glHwLruUnlink(state, mem);
  __glHwFreeTexMemory(state, mem);
  mem->flags &= (GLubyte)~TEX_RESIDENT;
  return __glHwMakeResident(gc, tex) ? mem : nullptr;
}

}  // namespace

const HwBlendEntry __glHwBlendTable[HW_BLEND_FACTORS][HW_BLEND_FACTORS] = {
#define ROW(i)                                                                                     \
  {kBlendTable.e[i][0], kBlendTable.e[i][1], kBlendTable.e[i][2], kBlendTable.e[i][3],         \
   kBlendTable.e[i][4], kBlendTable.e[i][5], kBlendTable.e[i][6], kBlendTable.e[i][7],         \
   kBlendTable.e[i][8], kBlendTable.e[i][9], kBlendTable.e[i][10], kBlendTable.e[i][11],       \
   kBlendTable.e[i][12]}
    ROW(0), ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7), ROW(8), ROW(9), ROW(10), ROW(11), ROW(12),
#undef ROW
};

GLint __glHwBlendFactorIndex(GLenum factor) {
  if (factor == GL_ONE) return ONE;
  if (factor >= GL_SRC_COLOR && factor <= GL_SRC_ALPHA_SATURATE) return (GLint)(factor - 0x2FE);
  return ZERO;
}

GLboolean __glHwBlendDrawnByChip(GlContext *gc) {
  if (!(gc->span.rasterMode & MODE_BLEND)) return GL_TRUE;
  const GlColorBufferState &cb = gc->colorBufferState;
  for (const auto &pair : kExactBlendPairs)
    if (pair[0] == cb.blendSrc && pair[1] == cb.blendDst) return GL_TRUE;
  return GL_FALSE;
}

GLboolean __glHwTextureEnvInSoftware(GlContext *gc) {
  if (!(gc->span.rasterMode & MODE_TEXTURE)) return GL_FALSE;
  const TextureObject *tex = gc->textureUnits.textureInUse;
  const GLenum env = EnvMode(gc);
  if (env == GL_BLEND) return GL_TRUE;
  if (!tex) return GL_FALSE;
  const TextureLevel *level0 = tex->levels[0];
  return level0->border || (env == GL_DECAL && level0->baseFormat != GL_RGB);
}

GLboolean __glHwBlendNeedsTwoPasses(GlContext *gc) {
  return CurrentBlend(gc).secondPass != HW_NO_SECOND_PASS;
}

GLuint __glHwTexFormatCode(GLint formatIndex) {
  switch (formatIndex) {
    case TEXEL_RGB555: return 0x100000;
    case TEXEL_RGB565: return 0x300000;
    case TEXEL_ARGB4444:
    case TEXEL_A4: return 0x200000;
    default: return 0;
  }
}

void __glHwComputeState(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  GLuint alphaWord, secondPass;
  GLuint control = DepthAlphaBlendWords(gc, &alphaWord, &secondPass);

  TextureObject *tex = (gc->span.rasterMode & MODE_TEXTURE) ? gc->textureUnits.textureInUse : nullptr;
  HwTexMemory *mem = nullptr;
  if (tex && __glHwMakeResident(gc, tex)) mem = tex->hwMemory;

  bool lightmap = false;
  if (mem && tex->levels[0]->baseFormat == GL_LUMINANCE) {
    const GLint code = tex->levels[0]->formatIndex;
    lightmap = LightmapBlend(gc);
    if (lightmap || code == TEXEL_A4) {
      if (lightmap && code != TEXEL_A4) {
        __glHwTexToAlpha4(tex);
        mem = ReloadConverted(gc, tex);
      } else if (!lightmap) {
        __glHwTexFromAlpha4(tex);
        mem = ReloadConverted(gc, tex);
      }
      state->alpha4Active = lightmap ? 1 : 0;
      if (lightmap) secondPass = HW_NO_SECOND_PASS;
    }
  }

  GLuint texOffset, texFormat, object;
  if (mem) {
    TextureLevel *level0 = tex->levels[0];
    texOffset = mem->dmaOffset;
    object = mem->kind;
    const GLuint bottom = IsMipmapFilter(tex->minFilter) ? mem->log2Bottom : mem->log2Top;
    texFormat = (GLuint)mem->log2Top << 28 | bottom << 24 | __glHwTexFormatCode(level0->formatIndex);
    control |= tex->wrapS == GL_REPEAT ? 0x10 : 0x30;
    control |= tex->wrapT == GL_REPEAT ? 0x40 : 0xC0;
    if (tex->minFilter == GL_NEAREST && tex->magFilter == GL_NEAREST) {
      state->texCoordBias = 0.0f;
      state->texelCentre = 0.5f;
    } else {
      control |= CONTROL_FILTERED;
      state->texCoordBias = mem->coordBias;
      state->texelCentre = 0.8f;
    }
    const GLenum env = EnvMode(gc);
    state->useVertexColour = env == GL_MODULATE || env == GL_BLEND ||
                             (env == GL_REPLACE && level0->baseFormat == GL_ALPHA);
    // Replace and decal take the fragment's alpha from a texture without alpha; the chip's texel
    // then has alpha 255, so the vertex word carries it. The lightmap's texels carry their own.
    const GLenum base = level0->baseFormat;
    state->vertexAlphaOnly = !state->useVertexColour && !lightmap && (base == GL_RGB || base == GL_LUMINANCE);
    if (lightmap) control = (control & 0x0FFFF2FF) | 0x80000100;
  } else {
    HwTexMemory *white = state->whiteTexture;
    texOffset = white ? white->dmaOffset : 0;
    object = white && white->kind ? white->kind : HW_TEX_VIDEO;
    control |= CONTROL_NO_TEXTURE;
    texFormat = HW_WHITE_TEXTURE_FORMAT;
    state->texCoordBias = 0.0f;
    state->useVertexColour = 1;
    state->vertexAlphaOnly = 0;
  }

  GLuint *words = state->triState;
  words[HW_STATE_TEX_OFFSET] = texOffset;
  words[HW_STATE_TEX_FORMAT] = texFormat;
  const GlFogState &fog = gc->fogState;
  words[HW_STATE_FOG_COLOR] = (gc->span.rasterMode & MODE_FOG)
                                  ? 0xFF000000u | (GLuint)fog.byteColor[0] << 16 |
                                        (GLuint)fog.byteColor[1] << 8 | fog.byteColor[2]
                                  : 0xFFFFFFFFu;
  words[HW_STATE_CONTROL] = control;
  words[HW_STATE_ALPHA] = alphaWord;
  state->secondPass = secondPass;
  if (object != state->triangleObject) {
    state->rebindObject = 1;
    state->triangleObject = object;
  }
  state->triStateDirty = 0;
  state->stateKind = HW_STATE_NONE;
}

void __glHwWriteTriangleState(HwChannelState *state, GLuint *w) {
  w[0] = HW_HEADER_SET_TRIANGLE_OBJECT;
  w[1] = state->triangleObject;
  w[2] = HW_HEADER_STATE_WORDS;
  for (GLint i = 0; i < HW_STATE_WORDS; i++) w[3 + i] = state->triState[i];
  state->rebindObject = 0;
  state->stateKind = HW_STATE_TRIANGLE;
}

void __glHwLoadTriangleState(HwChannelState *state) {
  if (state->rebindObject) {
    __glHwWriteTriangleState(state, __glHwReserve(state, HW_STATE_LOAD_WORDS));
    return;
  }
  GLuint *w = __glHwReserve(state, 1 + HW_STATE_WORDS);
  w[0] = HW_HEADER_STATE_WORDS;
  for (GLint i = 0; i < HW_STATE_WORDS; i++) w[1 + i] = state->triState[i];
  state->stateKind = HW_STATE_TRIANGLE;
}
