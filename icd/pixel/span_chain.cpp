// The span-chain picker: which reader, modifiers and renderer move the rows of one pixel
// operation, chosen once per operation from the formats, types, zoom and transfer state.
#include "frame/context.h"
#include "frame/state_util.h"
#include "pixel/modifiers.h"
#include "pixel/pixel_format.h"
#include "pixel/span_chain.h"

namespace {

bool isColorFormat(GLenum f) {
  switch (f) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RGB: case GL_RGBA:
    case GL_LUMINANCE: case GL_LUMINANCE_ALPHA: case GL_ABGR_EXT: case GL_BGR_EXT: case GL_BGRA_EXT:
    case PX_FORMAT_LUM_ALPHA_STORAGE:
      return true;
    default:
      return false;
  }
}

bool isIndexFormat(GLenum f) { return f == GL_COLOR_INDEX || f == GL_STENCIL_INDEX; }

bool sameLayout(GLenum a, GLenum b) {
  if (a == b) return true;
  auto pair = [&](GLenum x, GLenum y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(GL_LUMINANCE_ALPHA, PX_FORMAT_LUM_ALPHA_STORAGE) || pair(GL_LUMINANCE, GL_RED);
}

// Whether a destination of this base format holds the components of its transfer format as they
// come. Luminance and intensity levels kept in RGB or RGBA storage do not: even from pixels of the
// storage's own layout they take red alone, which the reduction by base format gives them.
bool baseKeepsLayout(GLenum base, GLenum dstFormat) {
  switch (base) {
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA: return sameLayout(base, dstFormat);
    case GL_INTENSITY: return dstFormat == GL_RED;
    default: return true;
  }
}

// The transfer flag that belongs to a format's values.
bool transferFlag(const PixelTransferCache &c, GLenum format) {
  switch (format) {
    case GL_COLOR_INDEX: return c.modifyIndex;
    case GL_STENCIL_INDEX: return c.modifyStencil;
    case GL_DEPTH_COMPONENT: return c.modifyDepth;
    default: return isColorFormat(format) && c.modifyRgba;
  }
}

struct Chain {
  PixelSpanInfo *info;
  void add(PixelSpanProc p) {
    if (info->modifierCount < PIXEL_MAX_MODIFIERS) info->modifiers[info->modifierCount++] = p;
  }
};

PixelSpanProc pick2or4(GLint size, PixelSpanProc two, PixelSpanProc four) { return size == 2 ? two : four; }

// Client values to floats, by type; packed and storage types report the components they yield.
// The unpack and pack steps of each client or storage type: index data, packed pixels (whose
// group size the type fixes) and plain components.
struct TypeSteps {
  GLenum type;
  PixelSpanProc unpack;
  PixelSpanProc pack;
  GLint components;  // of a packed type; 0 leaves the group size to the format
};

const TypeSteps kIndexSteps[] = {
    {GL_BYTE, __glPxUnpackIndexByte, __glPxPackIndexByte, 0},
    {GL_UNSIGNED_BYTE, __glPxUnpackIndexUbyte, __glPxPackIndexUbyte, 0},
    {GL_SHORT, __glPxUnpackIndexShort, __glPxPackIndexShort, 0},
    {GL_UNSIGNED_SHORT, __glPxUnpackIndexUshort, __glPxPackIndexUshort, 0},
    {GL_INT, __glPxUnpackIndexInt, __glPxPackIndexInt, 0},
    {GL_UNSIGNED_INT, __glPxUnpackIndexUint, __glPxPackIndexUint, 0},
    {GL_BITMAP, nullptr, __glPxPackIndexBitmap, 0},
};

const TypeSteps kComponentSteps[] = {
    {GL_UNSIGNED_BYTE_3_3_2_EXT, __glPxUnpackUbyte332, __glPxPackUbyte332, 3},
    {GL_UNSIGNED_SHORT_4_4_4_4_EXT, __glPxUnpackUshort4444, __glPxPackUshort4444, 4},
    {GL_UNSIGNED_SHORT_5_5_5_1_EXT, __glPxUnpackUshort5551, __glPxPackUshort5551, 4},
    {GL_UNSIGNED_INT_8_8_8_8_EXT, __glPxUnpackUint8888, __glPxPackUint8888, 4},
    {GL_UNSIGNED_INT_10_10_10_2_EXT, __glPxUnpackUint1010102, __glPxPackUint1010102, 4},
    {PX_STORAGE_565, __glPxUnpackTexel565, __glPxPackTexel565, 3},
    {PX_STORAGE_X555, __glPxUnpackTexel555, __glPxPackTexel555, 3},
    {PX_STORAGE_1555, __glPxUnpackTexel1555, __glPxPackTexel1555, 4},
    {PX_STORAGE_4444, __glPxUnpackTexel4444, __glPxPackTexel4444, 4},
    {PX_STORAGE_A4, __glPxUnpackTexelA4, __glPxPackTexelA4, 1},
    {GL_BYTE, __glPxUnpackByte, __glPxPackByte, 0},
    {GL_UNSIGNED_BYTE, __glPxUnpackUbyte, __glPxPackUbyte, 0},
    {GL_SHORT, __glPxUnpackShort, __glPxPackShort, 0},
    {GL_UNSIGNED_SHORT, __glPxUnpackUshort, __glPxPackUshort, 0},
    {GL_INT, __glPxUnpackInt, __glPxPackInt, 0},
    {GL_UNSIGNED_INT, __glPxUnpackUint, __glPxPackUint, 0},
};

// The steps of the image's type, fixing its group size when the type is a packed one.
template <size_t N>
const TypeSteps *stepsOf(const TypeSteps (&table)[N], PixelImageDesc *image) {
  for (const TypeSteps &t : table) {
    if (t.type == image->type) {
      if (t.components) image->elementsPerGroup = t.components;
      return &t;
    }
  }
  return nullptr;
}

PixelSpanProc unpackStep(PixelImageDesc *src, bool index) {
  const TypeSteps *t = index ? stepsOf(kIndexSteps, src) : stepsOf(kComponentSteps, src);
  return t ? t->unpack : nullptr;
}

// After a storage unpacker: the components of the source format alone, where the storage holds
// more (a luminance or intensity level read back as red, a luminance-alpha one as red and alpha).
PixelSpanProc keepStep(const PixelImageDesc &src) {
  if (!__glPxIsStorageType(src.type)) return nullptr;
  const GLint have = src.elementsPerGroup, want = __glPxElementsPerGroup(src.format, GL_UNSIGNED_BYTE);
  if (want == 1 && (src.format == GL_RED || src.format == GL_LUMINANCE))
    return have == 3 ? __glPxKeepFirstOf3 : have == 4 ? __glPxReduceRed : nullptr;
  if (want == 2 && have == 4) return __glPxReduceLumAlphaStorage;
  return nullptr;
}

// The step that brings a source format's components to RGBA: the transfer when it applies, else
// an expansion in colour-buffer units (S) or in [0, 1].
PixelSpanProc expandStep(GLenum format, bool transfer, bool scaled) {
  struct Row {
    GLenum format;
    PixelSpanProc modify, scaledExpand, plainExpand;
  };
  static const Row rows[] = {
      {GL_RED, __glPxModifyRed, __glPxExpandRedScaled, __glPxExpandRed},
      {GL_GREEN, __glPxModifyGreen, __glPxExpandGreenScaled, __glPxExpandGreen},
      {GL_BLUE, __glPxModifyBlue, __glPxExpandBlueScaled, __glPxExpandBlue},
      {GL_ALPHA, __glPxModifyAlpha, __glPxExpandAlphaScaled, __glPxExpandAlpha},
      {GL_RGB, __glPxModifyRgb, __glPxExpandRgbScaled, __glPxExpandRgb},
      {GL_RGBA, __glPxModifyRgba, __glPxExpandRgbaScaled, nullptr},
      {GL_LUMINANCE, __glPxModifyLuminance, __glPxExpandLuminanceScaled, __glPxExpandLuminance},
      {GL_LUMINANCE_ALPHA, __glPxModifyLuminanceAlpha, __glPxExpandLuminanceAlphaScaled,
       __glPxExpandLuminanceAlpha},
      {GL_ABGR_EXT, __glPxModifyAbgr, __glPxExpandAbgrScaled, __glPxExpandAbgr},
      {GL_BGR_EXT, __glPxModifyBgr, __glPxExpandBgrScaled, __glPxExpandBgr},
      {GL_BGRA_EXT, __glPxModifyBgra, __glPxExpandBgraScaled, __glPxExpandBgra},
      {PX_FORMAT_LUM_ALPHA_STORAGE, __glPxModifyLumAlphaStorage, __glPxExpandLumAlphaStorageScaled,
       __glPxExpandLumAlphaStorage},
      {GL_INTENSITY, nullptr, __glPxExpandIntensityScaled, __glPxExpandIntensity},
      {GL_COLOR_INDEX, __glPxModifyIndex, nullptr, nullptr},
      {GL_STENCIL_INDEX, __glPxModifyStencil, nullptr, nullptr},
      {GL_DEPTH_COMPONENT, __glPxModifyDepth, nullptr, nullptr},
  };
  for (const Row &r : rows) {
    if (r.format != format) continue;
    if (transfer && r.modify) return r.modify;
    return scaled ? r.scaledExpand : r.plainExpand;
  }
  return nullptr;
}

// RGBA rows reduced to the destination's components (after which a packed destination may need
// its components rebuilt).
void reduceSteps(Chain &chain, const PixelSpanInfo *info, GLint operation, bool scaled) {
  const bool packedDst = __glPxIsPackedType(info->dst.type);
  struct Row {
    GLenum format;
    PixelSpanProc scaledReduce, plainReduce;
  };
  static const Row rows[] = {
      {PX_FORMAT_LUM_ALPHA_STORAGE, __glPxReduceLumAlphaStorageScaled, __glPxReduceLumAlphaStorage},
      {GL_RED, __glPxReduceRedScaled, __glPxReduceRed},
      {GL_GREEN, __glPxReduceGreenScaled, __glPxReduceGreen},
      {GL_BLUE, __glPxReduceBlueScaled, __glPxReduceBlue},
      {GL_ALPHA, __glPxReduceAlphaScaled, __glPxReduceAlpha},
      {GL_RGB, __glPxReduceRgbScaled, __glPxReduceRgb},
      {GL_RGBA, __glPxReduceRgbaScaled, nullptr},
      {GL_ABGR_EXT, __glPxReduceAbgrScaled, __glPxReduceAbgr},
      {GL_BGR_EXT, __glPxReduceBgrScaled, __glPxReduceBgr},
      {GL_BGRA_EXT, __glPxReduceBgraScaled, __glPxReduceBgra},
  };
  const GLenum base = info->baseFormat;
  switch (base) {
    case GL_LUMINANCE:
      if (operation == PX_OP_READ && scaled) {
        chain.add(__glPxReduceLuminanceScaled);
      } else {
        chain.add(scaled ? __glPxReduceRedScaled : __glPxReduceRed);
        if (packedDst) chain.add(__glPxReplicateLuminance);
      }
      return;
    case GL_LUMINANCE_ALPHA:
      if (operation == PX_OP_READ && scaled) {
        chain.add(__glPxReduceLuminanceAlphaScaled);
      } else {
        chain.add(scaled ? __glPxReduceLumAlphaStorageScaled : __glPxReduceLumAlphaStorage);
        if (packedDst) chain.add(__glPxExpandLuminanceAlpha);
      }
      return;
    case GL_INTENSITY:
      chain.add(scaled ? __glPxReduceRedScaled : __glPxReduceRed);
      if (packedDst) chain.add(__glPxExpandIntensity);
      return;
    default:
      break;
  }
  for (const Row &r : rows) {
    if (r.format != base) continue;
    PixelSpanProc p = scaled ? r.scaledReduce : r.plainReduce;
    if (p) chain.add(p);
    return;
  }
}

// Floats to the client type; packed and storage types report the components they take.
PixelSpanProc packStep(PixelImageDesc *dst) {
  const TypeSteps *t = isIndexFormat(dst->format) ? stepsOf(kIndexSteps, dst) : stepsOf(kComponentSteps, dst);
  return t ? t->pack : nullptr;
}

struct FrameEnds {
  PixelReadProc reader, readerZoom;
  PixelRenderProc renderer, rendererZoom;
};

// Unsigned client rows drawn without conversion to floats: the chain is cut down to at most a
// row-preparing step (none when the renderer can read client memory in place) and a renderer
// that looks the bytes up in the transfer tables or stores the values as they are. Null when no
// such renderer fits, or when a table it needs could not be had.
// Whether a level of this base format keeps from pixels of this format exactly the components a
// direct converter copies: a luminance or intensity level takes red alone from RGB pixels (and an
// intensity level its alpha from it too), an alpha level nothing but alpha, so those go through
// the general chain. Source formats other than the five the converters read never qualify.
bool directFormatFits(GLenum source, GLenum base) {
  switch (source) {
    case GL_LUMINANCE:
      return base == GL_LUMINANCE || base == GL_RGB || base == GL_INTENSITY;
    case GL_LUMINANCE_ALPHA:
      return base == GL_LUMINANCE_ALPHA || base == GL_RGBA;
    case GL_RGB:
      return base == GL_RGB;
    case GL_RGBA:
      return base == GL_RGBA || base == GL_RGB;
    case GL_ALPHA:
      return base == GL_ALPHA;
    default:
      return false;
  }
}

// Unsigned bytes into 16-bit texel storage without floats, by storage code and source components;
// null where no direct conversion exists or where it would not give the base format's components.
PixelSpanProc directTexelStep(const PixelSpanInfo *info) {
  const PixelImageDesc &src = info->src;
  const GLint n = src.elementsPerGroup;
  if (!directFormatFits(src.format, info->baseFormat)) return nullptr;
  switch (info->dst.type) {
    case PX_STORAGE_565:
      return n == 1 ? __glPxConvUbyteTexel565L : n == 3 ? __glPxConvUbyteTexel565Rgb : n == 4 ? __glPxConvUbyteTexel565Rgba : nullptr;
    case PX_STORAGE_X555:
      return n == 1 ? __glPxConvUbyteTexel555L : n == 3 ? __glPxConvUbyteTexel555Rgb : n == 4 ? __glPxConvUbyteTexel555Rgba : nullptr;
    case PX_STORAGE_1555:
      return n == 2 ? __glPxConvUbyteTexel1555La : n == 4 ? __glPxConvUbyteTexel1555Rgba : nullptr;
    case PX_STORAGE_4444:
      if (n == 1) return info->baseFormat == GL_INTENSITY ? __glPxConvUbyteTexel4444I : nullptr;
      return n == 2 ? __glPxConvUbyteTexel4444La : n == 4 ? __glPxConvUbyteTexel4444Rgba : nullptr;
    case PX_STORAGE_A4:
      return n == 1 ? __glPxConvUbyteTexelA4 : nullptr;
    default:
      return nullptr;
  }
}

bool allOnes(GLuint v) { return v != 0 && (v & (v + 1)) == 0; }

// The depth buffer's largest value is a whole number of bits: unsigned ints then move as they are.
bool depthIsWholeBits(const GlContext *gc) {
  const BufferObject &d = gc->buffers.depthBuffer;
  return allOnes(d.depthScale >> d.depthShift);
}

PixelRenderProc pickFastRenderer(GlContext *gc, PixelSpanInfo *info, GLint firstModifier, bool noExpand,
                                 bool noShrink) {
  PixelTransferCache &cache = gc->pixel.pixelCache;
  const PixelImageDesc &src = info->src;
  const bool direct = src.aligned && noShrink;
  auto prepare = [&](PixelSpanProc p) {
    info->modifierCount = firstModifier;
    if (!direct) info->modifiers[info->modifierCount++] = p;
  };
  auto dropUnpack = [&]() { info->modifierCount--; };
  auto choose = [&](PixelRenderProc plain, PixelRenderProc zoom) { return noExpand ? plain : zoom; };
  const bool rgba = gc->visual.rgbaMode != 0;
  switch (src.type) {
    case GL_UNSIGNED_BYTE:
      if (src.format == GL_COLOR_INDEX) {
        if (!cache.modifyIndex) {
          if (!cache.indexMaskTable) return nullptr;
          cache.curIndexTable = cache.indexMaskTable;
        } else if (rgba) {
          if (!cache.indexToRgbaValid && !__glPxBuildIndexToRgbaTables(gc, &cache)) return nullptr;
          for (int c = 0; c < 4; c++) cache.curRgbaTables[c] = cache.indexToRgbaTables[c];
          prepare(__glPxPickUbyte);
          return choose(__glPxRenderIndexUbyteRgbaSpan, __glPxRenderIndexUbyteRgbaSpanZoom);
        } else {
          if (!cache.indexTableValid && !__glPxBuildIndexModifyTables(gc, &cache)) return nullptr;
          cache.curIndexTable = cache.indexTable;
        }
        prepare(__glPxPickUbyte);
        return choose(__glPxRenderIndexUbyteSpan, __glPxRenderIndexUbyteSpanZoom);
      }
      if (src.format == GL_STENCIL_INDEX && !cache.modifyStencil) {
        prepare(__glPxPickUbyte);
        return choose(__glPxRenderStencilUbyteSpan, __glPxRenderStencilUbyteSpanZoom);
      }
      if (src.format == GL_RGB || src.format == GL_RGBA) {
        GLfloat *const *tables = cache.scaleTables;
        if (cache.modifyRgba) {
          if (!cache.rgbaTablesValid && !__glPxBuildRgbaModifyTables(gc, &cache)) return nullptr;
          tables = cache.rgbaTables;
        }
        if (!tables[0]) return nullptr;
        for (int c = 0; c < 4; c++) cache.curRgbaTables[c] = tables[c];
        if (src.format == GL_RGB) {
          prepare(__glPxPickRgbUbyte);
          return choose(__glPxRenderRgbUbyteSpan, __glPxRenderRgbUbyteSpanZoom);
        }
        prepare(__glPxPickRgbaUbyte);
        return choose(__glPxRenderRgbaUbyteSpan, __glPxRenderRgbaUbyteSpanZoom);
      }
      return nullptr;
    case GL_UNSIGNED_SHORT:
      if (src.format == GL_COLOR_INDEX && !cache.modifyIndex) {
        dropUnpack();
        return choose(__glPxRenderIndexUshortSpan, __glPxRenderIndexUshortSpanZoom);
      }
      if (src.format == GL_STENCIL_INDEX && !cache.modifyStencil) {
        dropUnpack();
        return choose(__glPxRenderStencilUshortSpan, __glPxRenderStencilUshortSpanZoom);
      }
      return nullptr;
    case GL_UNSIGNED_INT:
      if (src.format == GL_COLOR_INDEX && !cache.modifyIndex) {
        dropUnpack();
        return choose(__glPxRenderIndexUintSpan, __glPxRenderIndexUintSpanZoom);
      }
      if (src.format == GL_DEPTH_COMPONENT && !cache.modifyDepth && depthIsWholeBits(gc) &&
          allOnes(gc->buffers.depthBuffer.depthValueMask)) {
        dropUnpack();
        return choose(__glPxRenderDepthUintSpan, __glPxRenderDepthUintSpanZoom);
      }
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

void __glPxPickSpanChain(GlContext *gc, PixelSpanInfo *info, SpanChainRequest *req) {
  PixelTransferCache &cache = gc->pixel.pixelCache;
  PixelImageDesc &src = info->src;
  PixelImageDesc &dst = info->dst;
  Chain chain{info};
  const GLint firstModifier = info->modifierCount;

  const GLfloat z = req->destination == PX_FROM_FRAME_BUFFER ? info->zoomX : 1.0f;
  const bool noExpand = z >= -1.0f && z <= 1.0f;
  const bool noShrink = z >= 1.0f || z <= -1.0f;
  const bool shrinkUnpack = !noShrink && src.type != GL_BITMAP;
  const bool srcSwap = src.swapBytes && src.elementSize > 1;
  const bool dstSwap = dst.swapBytes && dst.elementSize > 1;
  const bool transfer = req->applyTransfer && transferFlag(cache, src.format);
  const bool formatChange =
      !(req->operation == PX_OP_CONVERT && !transfer && sameLayout(src.format, dst.format) &&
        baseKeepsLayout(info->baseFormat, dst.format));
  const bool srcMisaligned =
      src.type != GL_BITMAP && src.elementSize > 0 && (uintptr_t)src.pixels % (uintptr_t)src.elementSize != 0;
  const bool dstMisaligned =
      dst.type != GL_BITMAP && dst.elementSize > 0 && (uintptr_t)dst.pixels % (uintptr_t)dst.elementSize != 0;
  const bool toFloat = src.type != GL_FLOAT;
  const bool fromFloat = dst.type != GL_FLOAT &&
                         (req->operation == PX_OP_CONVERT || req->operation == PX_OP_READ || dst.type != GL_BITMAP);
  const bool srcIndex = isIndexFormat(src.format);
  const bool clampSource = info->clampToUnit && req->source == PX_FROM_MEMORY && src.type != GL_BITMAP &&
                           src.type != GL_UNSIGNED_BYTE && src.type != GL_UNSIGNED_SHORT &&
                           src.type != GL_UNSIGNED_INT && !srcIndex &&
                           !(src.format == GL_DEPTH_COMPONENT ? cache.modifyDepth : cache.modifyRgba);
  const bool clampDestination = req->applyTransfer && clampSource;

  if (req->operation == PX_OP_CONVERT && src.type == GL_UNSIGNED_BYTE &&
      (dst.type == GL_UNSIGNED_BYTE || __glPxIsPackedType(dst.type)) && !shrinkUnpack && !transfer &&
      !srcMisaligned && !dstMisaligned && !clampSource && !clampDestination) {
    if (dst.type == src.type && !formatChange) {
      req->firstProc = nullptr;
      req->finalProc = nullptr;
      return;
    }
    if (PixelSpanProc step = directTexelStep(info)) {
      chain.add(step);
      req->firstProc = nullptr;
      req->finalProc = nullptr;
      return;
    }
  }

  PixelReadProc reader = nullptr;
  PixelRenderProc renderer = nullptr;
  bool uintDepth = false;  // the reader writes the unsigned ints itself: no pack step

  if (req->source == PX_FROM_FRAME_BUFFER) {
    const GLenum f = dst.format;
    if (f == GL_STENCIL_INDEX) {
      reader = noShrink ? __glPxReadStencilSpan : __glPxReadStencilSpanZoom;
      if (cache.modifyStencil) chain.add(__glPxModifyStencil);
    } else if (f == GL_DEPTH_COMPONENT) {
      if (req->operation == PX_OP_READ && dst.type == GL_UNSIGNED_INT && !cache.modifyDepth) {
        reader = __glPxReadDepthUintSpan;
        uintDepth = true;
      } else {
        reader = noShrink ? __glPxReadDepthSpan : __glPxReadDepthSpanZoom;
        if (cache.modifyDepth) chain.add(__glPxModifyDepth);
      }
    } else if (f == GL_COLOR_INDEX) {
      reader = noShrink ? __glPxReadIndexSpan : __glPxReadIndexSpanZoom;
      if (cache.modifyIndex) chain.add(__glPxModifyIndex);
    } else if (gc->visual.rgbaMode) {
      reader = noShrink ? __glPxReadColorSpan : __glPxReadColorSpanZoom;
      if (cache.modifyRgba) {
        chain.add(__glPxUnscaleRgba);
        chain.add(__glPxModifyRgba);
      }
    } else {
      // Colours from a colour-index buffer: the indices through the index-to-colour maps.
      reader = noShrink ? __glPxReadIndexSpan : __glPxReadIndexSpanZoom;
      chain.add(__glPxModifyIndex);
    }
  } else {
    const GLint size = src.elementSize;
    if (srcSwap) {
      chain.add(shrinkUnpack ? pick2or4(size, __glPxSwapUnpackShrink2, __glPxSwapUnpackShrink4)
                             : pick2or4(size, __glPxSwapUnpack2, __glPxSwapUnpack4));
    } else if (srcMisaligned) {
      chain.add(shrinkUnpack ? pick2or4(size, __glPxAlignUnpackShrink2, __glPxAlignUnpackShrink4)
                             : pick2or4(size, __glPxAlignUnpack2, __glPxAlignUnpack4));
    } else if (shrinkUnpack) {
      chain.add(size == 1 ? __glPxShrinkUnpack1 : pick2or4(size, __glPxShrinkUnpack2, __glPxShrinkUnpack4));
    }
    if (toFloat && (req->operation == PX_OP_CONVERT || dst.type != GL_BITMAP)) {
      if (PixelSpanProc p = unpackStep(&src, srcIndex)) chain.add(p);
      if (PixelSpanProc p = keepStep(src)) {
        chain.add(p);
        src.elementsPerGroup = __glPxElementsPerGroup(src.format, GL_UNSIGNED_BYTE);
      }
    }
    if (clampSource) chain.add(__glPxClampUnpacked);
    if (src.type == GL_BITMAP) chain.add(noShrink ? __glPxUnpackBitmap : __glPxUnpackBitmapShrink);
    if (formatChange) {
      // The transfer column is taken by the flag alone: draws and conversions that apply no
      // transfer never have the flag of their format set when it matters.
      if (PixelSpanProc p = expandStep(src.format, transferFlag(cache, src.format) ||
                                                       (src.format == PX_FORMAT_LUM_ALPHA_STORAGE && transfer),
                                       info->scaleToBuffer != 0)) {
        chain.add(p);
      }
    }
  }

  if (req->destination == PX_FROM_FRAME_BUFFER) {
    static const FrameEnds index = {nullptr, nullptr, __glPxRenderIndexSpan, __glPxRenderIndexSpanZoom};
    static const FrameEnds stencil = {nullptr, nullptr, __glPxRenderStencilSpan, __glPxRenderStencilSpanZoom};
    static const FrameEnds depth = {nullptr, nullptr, __glPxRenderDepthSpan, __glPxRenderDepthSpanZoom};
    static const FrameEnds rgba = {nullptr, nullptr, __glPxRenderRgbaSpan, __glPxRenderRgbaSpanZoom};
    const FrameEnds *ends = dst.format == GL_COLOR_INDEX     ? &index
                            : dst.format == GL_STENCIL_INDEX ? &stencil
                            : dst.format == GL_DEPTH_COMPONENT ? &depth
                                                               : &rgba;
    renderer = noExpand ? ends->renderer : ends->rendererZoom;
    if (req->operation == PX_OP_DRAW) {
      if (PixelRenderProc fast = pickFastRenderer(gc, info, firstModifier, noExpand, noShrink)) renderer = fast;
    }
  } else {
    if (formatChange) reduceSteps(chain, info, req->operation, info->scaleToBuffer != 0);
    if (clampDestination) {
      if (src.type == GL_BYTE || src.type == GL_SHORT || src.type == GL_INT) chain.add(__glPxClampSigned);
      if (src.type == GL_FLOAT) chain.add(__glPxClampFloat);
    }
    if (fromFloat && !uintDepth) {
      if (dst.format == GL_DEPTH_COMPONENT && dst.type == GL_UNSIGNED_INT)
        chain.add(__glPxPackDepthUint);
      else if (PixelSpanProc p = packStep(&dst))
        chain.add(p);
    }
    if (dstSwap) {
      if (dst.elementSize == 2) chain.add(__glPxSwapPack2);
      if (dst.elementSize == 4) chain.add(__glPxSwapPack4);
    } else if (dstMisaligned) {
      chain.add(pick2or4(dst.elementSize, __glPxAlignPack2, __glPxAlignPack4));
    }
  }

  req->firstProc = reader;
  req->finalProc = renderer;
}
