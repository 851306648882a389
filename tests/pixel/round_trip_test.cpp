// Unpack then pack returns the client image: every (format, type) pair of glDrawPixels and
// glReadPixels under a table of pixel-store settings (row length, skips, alignment, byte swap,
// LSB first, a misaligned image), through the modifiers a chain would use. Pixels outside the
// rectangle are never written.
#include <stdint.h>

#include <random>
#include <vector>

#include "pixel/modifiers.h"
#include "pixel/pixel_fixture.h"
#include "pixel/pixel_format.h"

namespace pixeltest {
namespace {

// One set of pixel-store settings, applied alike to the source and destination images. A rowLength
// of 0 stands for the rectangle's own width; roundTrip makes that substitution before it fills the
// descriptors.
struct StoreCase {
  const char *name;
  GLint rowLength, skipRows, skipPixels, alignment;
  GLint swapBytes, lsbFirst;
  bool misaligned;  // the image starts one byte past an aligned address
  bool scaled;      // colours travel in colour-buffer units
};

// Where skipPixels is not zero, rowLength must be at least skipPixels plus the 7 pixels roundTrip
// uses, or the rectangle would run into the next row and the inside test there would misjudge it.
// The entry with skip 9 and row length 16 just fits, and its bitmap rectangle starts at the second
// bit of the second byte.
const StoreCase kStores[] = {
    {"defaults", 0, 0, 0, 4, 0, 0, false, false},
    {"alignment 1, scaled", 0, 0, 0, 1, 0, 0, false, true},
    {"row length and skips, alignment 2", 13, 2, 3, 2, 0, 0, false, false},
    {"swap bytes, alignment 8, scaled", 12, 1, 5, 8, 1, 0, false, true},
    {"LSB first, skip 9", 16, 0, 9, 4, 0, 1, false, false},
    {"misaligned with swap", 0, 3, 0, 8, 1, 1, true, false},
    {"misaligned, alignment 1, scaled", 10, 1, 2, 1, 0, 0, true, true},
};

struct Pair {
  GLenum format, type;
};

// Builds 114 pairs: 11 colour formats by 7 plain types, 2 for the 3-3-2 type, 12 for the
// four-component packed types, and 23 for indices and depth.
std::vector<Pair> allPairs() {
  std::vector<Pair> pairs;
  const GLenum colours[] = {GL_RED, GL_GREEN, GL_BLUE,     GL_ALPHA,    GL_RGB,           GL_RGBA,
                            GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_ABGR_EXT, GL_BGR_EXT, GL_BGRA_EXT};
  const GLenum types[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT};
  for (GLenum f : colours)
    for (GLenum t : types) pairs.push_back({f, t});
  // A packed type fixes the component count, so 3-3-2 goes with three-component formats and the
  // types below with four-component ones.
  for (GLenum f : {GL_RGB, GL_BGR_EXT}) pairs.push_back({f, GL_UNSIGNED_BYTE_3_3_2_EXT});
  for (GLenum f : {GL_RGBA, GL_ABGR_EXT, GL_BGRA_EXT})
    for (GLenum t : {GL_UNSIGNED_SHORT_4_4_4_4_EXT, GL_UNSIGNED_SHORT_5_5_5_1_EXT, GL_UNSIGNED_INT_8_8_8_8_EXT,
                     GL_UNSIGNED_INT_10_10_10_2_EXT})
      pairs.push_back({f, t});
  for (GLenum f : {GL_COLOR_INDEX, GL_STENCIL_INDEX, GL_DEPTH_COMPONENT}) {
    for (GLenum t : types) pairs.push_back({f, t});
    // GL_BITMAP holds one index per bit, so it is paired with the two index formats but not with
    // depth.
    if (f != GL_DEPTH_COMPONENT) pairs.push_back({f, GL_BITMAP});
  }
  return pairs;
}

bool isIndex(GLenum f) { return f == GL_COLOR_INDEX || f == GL_STENCIL_INDEX; }

// The middle stages of a chain. A null member means that stage is left out.
struct Members {
  PixelSpanProc expand, reduce;
};

// The expansion to RGBA and the reduction back for a colour format.
Members colourMembers(GLenum format, bool scaled) {
  switch (format) {
    case GL_RED: return scaled ? Members{__glPxExpandRedScaled, __glPxReduceRedScaled} : Members{__glPxExpandRed, __glPxReduceRed};
    case GL_GREEN: return scaled ? Members{__glPxExpandGreenScaled, __glPxReduceGreenScaled} : Members{__glPxExpandGreen, __glPxReduceGreen};
    case GL_BLUE: return scaled ? Members{__glPxExpandBlueScaled, __glPxReduceBlueScaled} : Members{__glPxExpandBlue, __glPxReduceBlue};
    case GL_ALPHA: return scaled ? Members{__glPxExpandAlphaScaled, __glPxReduceAlphaScaled} : Members{__glPxExpandAlpha, __glPxReduceAlpha};
    case GL_RGB: return scaled ? Members{__glPxExpandRgbScaled, __glPxReduceRgbScaled} : Members{__glPxExpandRgb, __glPxReduceRgb};
    case GL_BGR_EXT: return scaled ? Members{__glPxExpandBgrScaled, __glPxReduceBgrScaled} : Members{__glPxExpandBgr, __glPxReduceBgr};
    // Unscaled RGBA is already in the layout the other formats expand to, so it needs neither
    // stage. With scaling on, both are needed to convert the units.
    case GL_RGBA: return scaled ? Members{__glPxExpandRgbaScaled, __glPxReduceRgbaScaled} : Members{nullptr, nullptr};
    case GL_ABGR_EXT: return scaled ? Members{__glPxExpandAbgrScaled, __glPxReduceAbgrScaled} : Members{__glPxExpandAbgr, __glPxReduceAbgr};
    case GL_BGRA_EXT: return scaled ? Members{__glPxExpandBgraScaled, __glPxReduceBgraScaled} : Members{__glPxExpandBgra, __glPxReduceBgra};
    case GL_LUMINANCE:  // luminance is taken from red outside reads
      return scaled ? Members{__glPxExpandLuminanceScaled, __glPxReduceRedScaled} : Members{__glPxExpandLuminance, __glPxReduceRed};
    case GL_LUMINANCE_ALPHA:
      return scaled ? Members{__glPxExpandLuminanceAlphaScaled, __glPxReduceLumAlphaStorageScaled}
                    : Members{__glPxExpandLuminanceAlpha, __glPxReduceLumAlphaStorage};
    // Index and depth formats end up here and go straight from unpacking to packing.
    default: return {nullptr, nullptr};
  }
}

// Chooses the stage that turns client elements into floats. Depth is not an index format, so it
// shares the colour members. Null means the elements are floats already and the stage is skipped.
PixelSpanProc unpackMember(GLenum format, GLenum type) {
  const bool index = isIndex(format);
  switch (type) {
    case GL_BYTE: return index ? __glPxUnpackIndexByte : __glPxUnpackByte;
    case GL_UNSIGNED_BYTE: return index ? __glPxUnpackIndexUbyte : __glPxUnpackUbyte;
    case GL_SHORT: return index ? __glPxUnpackIndexShort : __glPxUnpackShort;
    case GL_UNSIGNED_SHORT: return index ? __glPxUnpackIndexUshort : __glPxUnpackUshort;
    case GL_INT: return index ? __glPxUnpackIndexInt : __glPxUnpackInt;
    case GL_UNSIGNED_INT: return index ? __glPxUnpackIndexUint : __glPxUnpackUint;
    case GL_BITMAP: return __glPxUnpackBitmap;
    case GL_UNSIGNED_BYTE_3_3_2_EXT: return __glPxUnpackUbyte332;
    case GL_UNSIGNED_SHORT_4_4_4_4_EXT: return __glPxUnpackUshort4444;
    case GL_UNSIGNED_SHORT_5_5_5_1_EXT: return __glPxUnpackUshort5551;
    case GL_UNSIGNED_INT_8_8_8_8_EXT: return __glPxUnpackUint8888;
    case GL_UNSIGNED_INT_10_10_10_2_EXT: return __glPxUnpackUint1010102;
    default: return nullptr;  // GL_FLOAT
  }
}

// Mirror of unpackMember. The two tables must choose matching conversions for a type, otherwise
// the image cannot come back unchanged.
PixelSpanProc packMember(GLenum format, GLenum type) {
  const bool index = isIndex(format);
  switch (type) {
    case GL_BYTE: return index ? __glPxPackIndexByte : __glPxPackByte;
    case GL_UNSIGNED_BYTE: return index ? __glPxPackIndexUbyte : __glPxPackUbyte;
    case GL_SHORT: return index ? __glPxPackIndexShort : __glPxPackShort;
    case GL_UNSIGNED_SHORT: return index ? __glPxPackIndexUshort : __glPxPackUshort;
    case GL_INT: return index ? __glPxPackIndexInt : __glPxPackInt;
    case GL_UNSIGNED_INT: return index ? __glPxPackIndexUint : __glPxPackUint;
    case GL_BITMAP: return __glPxPackIndexBitmap;
    case GL_UNSIGNED_BYTE_3_3_2_EXT: return __glPxPackUbyte332;
    case GL_UNSIGNED_SHORT_4_4_4_4_EXT: return __glPxPackUshort4444;
    case GL_UNSIGNED_SHORT_5_5_5_1_EXT: return __glPxPackUshort5551;
    case GL_UNSIGNED_INT_8_8_8_8_EXT: return __glPxPackUint8888;
    case GL_UNSIGNED_INT_10_10_10_2_EXT: return __glPxPackUint1010102;
    default: return nullptr;
  }
}

// Meaningful only for packed types, since any type other than 3-3-2 gives 4.
GLint packedComponents(GLenum type) { return type == GL_UNSIGNED_BYTE_3_3_2_EXT ? 3 : 4; }

class RoundTripTest : public PixelTest {
 protected:
  // The fixed seed makes every run use the same data. The sequence carries on from one pair to the
  // next, so adding or reordering pairs or store cases changes the values later ones receive.
  std::mt19937 random{12345};

  // One element of the client image that the round trip must return (values the type holds
  // within the float's precision), in the image's byte order.
  void fillElement(GLubyte *p, GLenum format, GLenum type, bool swapped) {
    const GLuint r = random();
    const GLint size = __glPxBytesPerElement(type);
    GLuint v = r;
    switch (type) {
      case GL_FLOAT: {
        // Colours and depths in [0, 1] on a binary grid; indices as whole numbers.
        const GLfloat f = isIndex(format) ? (GLfloat)(r % 100000) : (GLfloat)(r % 257) / 256.0f;
        memcpy(&v, &f, 4);
        break;
      }
      // A float holds every whole number up to 2^24 exactly, which lets integer indices be
      // compared bit for bit. Signed colours use the full 32-bit range and are compared with a
      // tolerance instead.
      case GL_INT:
      case GL_UNSIGNED_INT:
        // Indices stay below 2^24; unsigned colours below the scale 4294964992, whose 1.0 packs
        // back to it.
        v = isIndex(format) ? r & 0xFFFFFF : type == GL_UNSIGNED_INT ? r % 0xFFFFF000u : r;
        break;
      case GL_BYTE:
        if (isIndex(format)) v &= 0x7F;  // signed index types hold only non-negative indices
        break;
      case GL_SHORT:
        if (isIndex(format)) v &= 0x7FFF;
        break;
      default:
        break;
    }
    GLubyte b[4];
    memcpy(b, &v, 4);  // little-endian host: the low bytes first
    // For the value 0x11223344 the unswapped image holds 44 33 22 11 and the swapped one 11 22 33
    // 44. A two-byte element uses only the low half, giving 44 33 or 33 44.
    for (GLint i = 0; i < size; i++) p[i] = swapped ? b[size - 1 - i] : b[i];
  }

  // Runs the stages one row at a time. Intermediate results alternate between two scratch buffers,
  // so no stage reads the buffer it is writing; three stages go image to a, a to b, b to image.
  // The chain must not be empty, because only its last stage writes to the destination.
  void runChain(PixelSpanInfo *info, const std::vector<PixelSpanProc> &chain) {
    std::vector<GLubyte> a(8192), b(8192);
    const GLubyte *in = (const GLubyte *)info->src.rowAddress;
    GLubyte *out = (GLubyte *)info->dst.rowAddress;
    for (GLint row = 0; row < info->height; row++) {
      const void *cur = in;
      for (size_t s = 0; s < chain.size(); s++) {
        void *next = s + 1 == chain.size() ? (void *)out : (s % 2 ? b.data() : a.data());
        chain[s](gc, info, cur, next);
        cur = next;
      }
      in += info->src.rowStride;
      out += info->dst.rowStride;
    }
  }

  void roundTrip(const Pair &pair, const StoreCase &store);
};

// Element value as the host reads it, whatever byte order the image uses.
uint32_t elementValue(const GLubyte *p, GLint size, bool swapped) {
  // Starting from zero leaves the upper bytes clear when size is below 4. A size above 4 would
  // overrun b.
  uint32_t v = 0;
  GLubyte b[4];
  for (GLint i = 0; i < size; i++) b[i] = swapped ? p[size - 1 - i] : p[i];
  memcpy(&v, b, size);
  return v;
}

// Sends one random image through the chain for this pair and checks every byte of the destination.
// Address set-up needs the descriptors and pixel pointers filled in first, and the chain is chosen
// afterwards from what set-up left in info.
void RoundTripTest::roundTrip(const Pair &pair, const StoreCase &store) {
  const GLint width = 7, height = 3;
  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  info.width = width;
  info.height = height;
  info.zoomX = 1.0f;
  for (PixelImageDesc *d : {&info.src, &info.dst}) {
    d->format = pair.format;
    d->type = pair.type;
    d->rowLength = store.rowLength > 0 ? store.rowLength : width;
    d->skipRows = store.skipRows;
    d->skipPixels = store.skipPixels;
    d->alignment = store.alignment;
    d->swapBytes = store.swapBytes;
    d->lsbFirst = store.lsbFirst;
  }
  // Stride and extent as the address set-up computes them, for the buffers.
  const GLint e = __glPxBytesPerElement(pair.type), g = __glPxElementsPerGroup(pair.format, pair.type);
  const bool bitmap = pair.type == GL_BITMAP;
  GLint stride = bitmap ? (info.src.rowLength + 7) / 8 : e * g * info.src.rowLength;
  // Rounds up to the alignment: seven GL_RGB unsigned byte pixels take 21 bytes, which alignment 4
  // makes 24. The result stays a multiple of the element size, so elements filled from the image
  // start line up in every row.
  stride = (stride + store.alignment - 1) / store.alignment * store.alignment;
  // The 16 bytes past the last row belong to the checked range, so a write running off the end is
  // noticed.
  const size_t bytes = (size_t)stride * (store.skipRows + height) + 16;
  std::vector<GLubyte> srcBuf(bytes + 16), dstBuf(bytes + 16, 0xA5);
  // The 8-byte lead keeps the vector's alignment for ordinary cases, and adding the flag puts the
  // image one byte past it. Both images get the same offset, so testing src for misalignment later
  // answers for dst too.
  GLubyte *src = srcBuf.data() + 8 + store.misaligned, *dst = dstBuf.data() + 8 + store.misaligned;
  // The whole source is filled, not just the rectangle, so a stage that reads from the wrong skip
  // or stride picks up different data.
  for (size_t i = 0; i + e <= bytes; i += e ? e : 1) fillElement(src + i, pair.format, pair.type, store.swapBytes && e > 1);
  info.src.pixels = src;
  info.dst.pixels = dst;
  ASSERT_TRUE(__glPxInitUnpackAddress(gc, &info));
  ASSERT_TRUE(__glPxInitPackAddress(gc, &info));
  EXPECT_EQ(info.src.rowStride, stride);

  // The chain: byte stage, conversion, expansion and reduction, packing, byte stage.
  std::vector<PixelSpanProc> chain;
  // The size test comes first, so the remainder is never taken with a zero element size.
  const bool misaligned = e > 1 && (uintptr_t)src % e != 0;
  // Swapping takes precedence over aligning, so a swapped misaligned image gets no align stage and
  // the swap members must accept unaligned addresses. The choice below expects a set flag to mean
  // elements of 2 or 4 bytes.
  if (info.src.swapBytes) {
    chain.push_back(e == 2 ? __glPxSwapUnpack2 : __glPxSwapUnpack4);
  } else if (misaligned && !bitmap) {
    chain.push_back(e == 2 ? __glPxAlignUnpack2 : __glPxAlignUnpack4);
  }
  if (PixelSpanProc unpack = unpackMember(pair.format, pair.type)) chain.push_back(unpack);
  // In memory a packed group is a single element, but the stages between the byte stages see one
  // value per component. The count is therefore replaced after address set-up and before the chain
  // runs.
  if (__glPxIsPackedType(pair.type)) info.src.elementsPerGroup = info.dst.elementsPerGroup = packedComponents(pair.type);
  const Members m = colourMembers(pair.format, store.scaled);
  if (m.expand) chain.push_back(m.expand);
  if (m.reduce) chain.push_back(m.reduce);
  if (PixelSpanProc pack = packMember(pair.format, pair.type)) chain.push_back(pack);
  if (info.dst.swapBytes) {
    chain.push_back(e == 2 ? __glPxSwapPack2 : __glPxSwapPack4);
  } else if (misaligned && !bitmap) {
    chain.push_back(e == 2 ? __glPxAlignPack2 : __glPxAlignPack4);
  }
  // Aligned, unswapped floats with nothing to expand, such as unscaled GL_RGBA or depth, need no
  // conversion. Without this copy the destination would keep its fill pattern.
  if (chain.empty()) chain.push_back(__glPxCopySpan);
  runChain(&info, chain);

  // Inside the rectangle the image comes back; outside it nothing changed.
  const bool swapped = info.src.swapBytes != 0;
  // 32-bit integer colours pass through a float; float colours in colour-buffer units are
  // multiplied by the scale and by its float reciprocal. Both come back to the float's precision.
  const bool loose = ((pair.type == GL_INT || pair.type == GL_UNSIGNED_INT) && !isIndex(pair.format)) ||
                     (pair.type == GL_FLOAT && store.scaled && pair.format != GL_DEPTH_COMPONENT && !isIndex(pair.format));
  int mismatches = 0;
  for (size_t i = 0; i < bytes; i++) {
    const size_t row = i / stride, column = i % stride;
    const bool rowInside = row >= (size_t)store.skipRows && row < (size_t)(store.skipRows + height);
    if (bitmap) {
      for (GLint bit = 0; bit < 8; bit++) {
        // Pixel number of this bit relative to the rectangle. LSB first with skip 9, bit 1 of
        // column 1 gives 8 + 1 - 9 = 0, the first pixel. With no skip and MSB first, bit 0 of
        // column 0 gives 7, just outside the width.
        const GLint pixel = (GLint)column * 8 + (store.lsbFirst ? bit : 7 - bit) - store.skipPixels;
        const bool inside = rowInside && pixel >= 0 && pixel < width;
        const GLubyte expected = inside ? src[i] : 0xA5;
        if (((dst[i] ^ expected) >> bit) & 1) mismatches++;
      }
      continue;
    }
    // For GL_RGB unsigned bytes with skip 3, columns 9 to 29 are groups 3 to 9 and lie inside. Row
    // padding yields group numbers past the rectangle, so it must stay untouched as well.
    const size_t group = column / (e * g), first = (size_t)store.skipPixels;
    const bool inside = rowInside && group >= first && group < first + width;
    if (!inside) {
      if (dst[i] != 0xA5) mismatches++;
    } else if (!loose) {
      // Compared byte by byte in image order, so no swapping is needed here.
      if (dst[i] != src[i]) mismatches++;
    } else if (column % e == 0) {
      const uint32_t a = elementValue(src + i, 4, swapped), b = elementValue(dst + i, 4, swapped);
      double as = a, bs = b;
      // Signed values must be compared as signed: -1 and 0 are one step apart, but as unsigned
      // numbers they would differ by almost 2^32.
      if (pair.type == GL_INT) {
        as = (int32_t)a;
        bs = (int32_t)b;
      } else if (pair.type == GL_FLOAT) {
        GLfloat fa, fb;
        memcpy(&fa, &a, 4);
        memcpy(&fb, &b, 4);
        as = fa;
        bs = fb;
      }
      // Integers may differ by a relative 2^-20 plus 2 units, so 2^30 may be off by 1026 and small
      // values by about 2. Floats get only the relative part, so zero must come back as exactly
      // zero.
      if (fabs(as - bs) > fabs(as) * 0x1p-20 + (pair.type == GL_FLOAT ? 0 : 2)) mismatches++;
    }
  }
  // Counting first gives one failure per combination instead of one per byte, and the remaining
  // combinations still run.
  EXPECT_EQ(mismatches, 0);
}

TEST_F(RoundTripTest, EveryFormatAndTypeUnderEveryStoreSetting) {
  for (const StoreCase &store : kStores) {
    for (const Pair &pair : allPairs()) {
      SCOPED_TRACE(::testing::Message() << store.name << ", format 0x" << std::hex << pair.format << " type 0x"
                                        << pair.type);
      roundTrip(pair, store);
    }
  }
}

}  // namespace
}  // namespace pixeltest
