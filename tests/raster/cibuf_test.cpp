// Colour-index colour buffer: fragment stores of 1, 2 and 4 bytes with dither, logic op and the
// index write mask; read-back; span stores; the choice and result of the three clears; resize.
#include <math.h>

#include "fixture.h"
#include "raster/cibuf.h"

using namespace rastertest;

namespace {

const PixelLayout kIndex8 = {"ci8", 8, 0, 0, 0, 0};
const PixelLayout kIndex16 = {"ci16", 16, 0, 0, 0, 0};
const PixelLayout kIndex32 = {"ci32", 32, 0, 0, 0, 0};

// A depth other than 8 or 16 falls through to the 32-bit layout.
const PixelLayout &indexLayout(GLint bits) {
  return bits == 8 ? kIndex8 : bits == 16 ? kIndex16 : kIndex32;
}

// A Raster whose colour buffers are colour-index buffers of the given depth.
struct IndexRaster : Raster {
  // The base class builds a Raster of the right pixel size, then both colour buffers are
  // initialised again as index buffers. They are attached after that, and the mode is set last so
  // that the pick sees the finished visual and write mask.
  IndexRaster(GLint bits, GLint w, GLint h, bool lockable = false)
      : Raster(indexLayout(bits), w, h, lockable) {
    WglVisual &v = gc->visual;
    v.rgbaMode = 0;
    v.colorIndexMode = 1;
    v.colorBits = v.indexBits = bits;
    gc->colorBufferState.indexWriteMask = 0xFFFFFFFFu;
    GlBufferObjects &b = gc->buffers;
    __glInitCIBuffer(&b.frontBuffer, gc);
    __glInitCIBuffer(&b.backBuffer, gc);
    b.frontBuffer.attach(&b.frontBuffer, &set.surfaces[SURFACE_FRONT], gc);
    b.backBuffer.attach(&b.backBuffer, &set.surfaces[SURFACE_BACK], gc);
    setIndexMode(0);
  }
  // Sets the whole raster mode and picks again for the front buffer only. Tests that change the
  // write mask, logic op or draw buffer do so before calling this, so that the pick sees the new
  // state.
  void setIndexMode(GLuint mode) {
    gc->span.rasterMode = mode;
    front().pick(gc, &front());
  }
  // Takes buffer coordinates and adds the bias of window coordinates. The index travels in the
  // first colour component.
  void store(GLint x, GLint y, GLfloat index) {
    Fragment f = {kBias + x, kBias + y, 0, {index, 0, 0, 0}};
    front().storeFragment(&front(), &f);
  }
};

struct CiStoreCase {
  const char *name;
  GLint bits;
  GLint x, y;
  GLuint mode;
  GLenum logicOp;
  GLuint writeMask;
  GLuint destination;
  GLfloat index;
  GLuint expected;
};

// Without dither 3.5 + 0.5 gives 4. With dither the offset replaces the half: 3.5 + 1/32 truncates
// to 3, 3.5 + 17/32 to 4. A write mask merges the old and new bits, as in (0xA0 & 0xF0) | (0x35 &
// 0x0F) = 0xA5. Indices wrap rather than clamp: 65543 - 65536 = 7.
const CiStoreCase kCiStores[] = {
    {"no dither adds one half", 8, 0, 0, 0, GL_COPY, ~0u, 0, 3.5f, 4},
    {"dither 1/32 at (0, 0)", 8, 0, 0, MODE_DITHER, GL_COPY, ~0u, 0, 3.5f, 3},
    {"dither 17/32 at (1, 0)", 8, 1, 0, MODE_DITHER, GL_COPY, ~0u, 0, 3.5f, 4},
    {"dither 27/32 at (2, 3)", 8, 2, 3, MODE_DITHER, GL_COPY, ~0u, 0, 3.03f, 3},
    {"dither 29/32 at (2, 1)", 8, 2, 1, MODE_DITHER, GL_COPY, ~0u, 0, 3.2f, 4},
    {"write mask 0x0F keeps the upper bits", 8, 0, 0, 0, GL_COPY, 0x0F, 0xA0, 0x35, 0xA5},
    {"invert ignores the index", 8, 0, 0, MODE_LOGICOP, GL_INVERT, ~0u, 5, 77, 250},
    {"xor in 16 bits", 16, 3, 2, MODE_LOGICOP, GL_XOR, ~0u, 0x1234, 0x00FF, 0x12CB},
    {"or under a write mask", 16, 0, 0, MODE_LOGICOP, GL_OR, 0x00F0, 0x1234, 0xFFFF, 0x12F4},
    {"set in 8 bits", 8, 0, 0, MODE_LOGICOP, GL_SET, ~0u, 0, 0, 0xFF},
    {"16-bit index wraps to its width", 16, 0, 0, 0, GL_COPY, ~0u, 0, 65543.0f, 7},
    {"32-bit index", 32, 1, 1, 0, GL_COPY, ~0u, 0, 70000.0f, 70000},
    {"32-bit under a write mask", 32, 0, 0, 0, GL_COPY, 0xFFFF0000u, 0x1234, 70000.0f, 0x11234},
    {"blending changes nothing", 8, 0, 0, MODE_BLEND, GL_COPY, ~0u, 200, 9.2f, 9},
};

TEST(IndexBufferStore, FragmentStoresMatchTheTable) {
  for (const CiStoreCase &c : kCiStores) {
    SCOPED_TRACE(c.name);
    IndexRaster r(c.bits, 8, 8);
    r.gc->colorBufferState.logicOp = c.logicOp;
    r.gc->colorBufferState.indexWriteMask = c.writeMask;
    r.setIndexMode(c.mode);
    // The old pixel must be in place before the store, since the logic ops and partial write masks
    // combine with it.
    r.setPixel(c.x, c.y, c.destination);
    r.store(c.x, c.y, c.index);
    EXPECT_EQ(r.pixel(c.x, c.y), c.expected);
    EXPECT_EQ(r.pixel(c.x + 1, c.y), 0u);  // neighbours untouched

    // Negative fill values cannot be mistaken for an index, so a component the read leaves alone
    // can be recognised.
    GLfloat out[4] = {-1, -2, -3, -4};
    r.front().readPixel(&r.front(), kBias + c.x, kBias + c.y, out);
    EXPECT_EQ(out[0], (GLfloat)c.expected);
    EXPECT_EQ(out[1], -2.0f);  // only the index is written
  }
}

TEST(IndexBufferStore, DrawBufferNoneAndOwnershipKeepThePixel) {
  IndexRaster r(8, 8, 8);
  r.gc->colorBufferState.drawBuffer = GL_NONE;
  r.setIndexMode(0);
  r.setPixel(1, 1, 0x42);
  r.store(1, 1, 7);
  EXPECT_EQ(r.pixel(1, 1), 0x42u);
  // With no draw buffer the pick keeps every bit of the pixel, which is how the store above left
  // 0x42 in place.
  EXPECT_EQ(r.front().keepMask, 0xFFu);

  // With the window-clip bit, a pixel the ownership mask clears is skipped.
  r.gc->colorBufferState.drawBuffer = GL_FRONT;
  r.setIndexMode(MODE_WINDOW_CLIP);
  r.store(1, 1, 7);
  EXPECT_EQ(r.pixel(1, 1), 0x42u);
}

TEST(IndexBufferStore, SpanStoresHonourTheStipple) {
  IndexRaster r(8, 16, 2);
  GlSpanState &s = r.gc->span;
  s.spanBuffer = &r.front();
  s.spanX = kBias + 2;
  s.spanY = kBias + 1;
  s.spanLength = 5;
  for (GLint i = 0; i < 5; i++) s.spanColors[i][0] = (GLfloat)(10 + i);
  // The top bit belongs to the first pixel of the span, so binary 101 at the top selects span
  // pixels 0 and 2, which are columns 2 and 4 of the buffer.
  s.spanMask[0] = 0xA0000000u;  // pixels 0 and 2
  EXPECT_FALSE(r.front().storeMaskedSpan(r.gc));
  const GLuint stippled[7] = {0, 0, 10, 0, 12, 0, 0};
  for (GLint x = 0; x < 7; x++) EXPECT_EQ(r.pixel(x, 1), stippled[x]) << x;
  // The plain store ignores the stipple still set in spanMask and fills the gaps the masked one
  // left.
  EXPECT_FALSE(r.front().storeSpan(r.gc));
  for (GLint x = 2; x < 7; x++) EXPECT_EQ(r.pixel(x, 1), (GLuint)(10 + x - 2)) << x;
}

// --- clears ------------------------------------------------------------------------------------

struct CiClearCase {
  const char *name;
  GLint bits;
  GLuint writeMask;
  GLuint mode;
  void (*expected)(BufferObject *);
};

// The fast clears need 8-bit pixels and a write mask whose low eight bits are all set, so 0xFF and
// 0xFFFFFFFF both qualify and 0x7F does not. Dither matters only once those two conditions hold.
// At 16 and 32 bits the general clear is used even with a full mask.
const CiClearCase kClearPicks[] = {
    {"8 bits, full mask", 8, 0xFF, 0, __glClearCIBufferFast},
    {"8 bits, full mask, dither", 8, 0xFFFFFFFF, MODE_DITHER, __glClearCIBufferFastDithered},
    {"8 bits, partial mask", 8, 0x0F, 0, __glClearCIBuffer},
    {"8 bits, partial mask, dither", 8, 0x7F, MODE_DITHER, __glClearCIBuffer},
    {"16 bits, full mask", 16, 0xFFFF, 0, __glClearCIBuffer},
    {"32 bits, full mask", 32, 0xFFFFFFFF, MODE_DITHER, __glClearCIBuffer},
};

TEST(IndexBufferClear, PickChoosesTheClear) {
  for (const CiClearCase &c : kClearPicks) {
    SCOPED_TRACE(c.name);
    IndexRaster r(c.bits, 4, 4);
    r.gc->colorBufferState.indexWriteMask = c.writeMask;
    r.setIndexMode(c.mode);
    EXPECT_EQ(r.front().clear, c.expected);
  }
}

// Clip box columns 1 .. 14 and rows 1 .. 5 of a 16 x 8 buffer: unaligned ends and whole words.
void clipTo(IndexRaster &r) {
  // The upper limits are exclusive: 15 makes column 14 the last one cleared. insideBox repeats
  // these numbers without the bias, so the two must change together.
  GLint *box = r.gc->transform.clipBox;
  box[0] = kBias + 1;
  box[1] = kBias + 1;
  box[2] = kBias + 15;
  box[3] = kBias + 6;
}

bool insideBox(GLint x, GLint y) { return x >= 1 && x < 15 && y >= 1 && y < 6; }

TEST(IndexBufferClear, FastClearTruncatesAndMaskedClearRounds) {
  for (bool viaFill : {false, true}) {
    SCOPED_TRACE(viaFill ? "surface fill" : "memory fill");
    IndexRaster r(8, 16, 8, true);
    // The picked procedure is the same with or without a fill hook. The choice is made inside the
    // clear, and with the hook the surface is filled without a lock, as the logs compared below
    // show.
    if (viaFill) r.set.surfaces[SURFACE_FRONT].fill = memFill;
    clipTo(r);
    r.gc->colorBufferState.clearIndex = 2.7f;
    r.setIndexMode(0);
    ASSERT_EQ(r.front().clear, __glClearCIBufferFast);
    callLog().clear();
    r.front().clear(&r.front());
    for (GLint y = 0; y < 8; y++)
      for (GLint x = 0; x < 16; x++) EXPECT_EQ(r.pixel(x, y), insideBox(x, y) ? 2u : 0u) << x << "," << y;
    const std::vector<std::string> memoryCalls = {"lock front", "unlock front"};
    const std::vector<std::string> fillCalls = {"fill front"};
    EXPECT_EQ(callLog(), viaFill ? fillCalls : memoryCalls);
  }

  // The masked clear stores through the fragment store: 2.7 + 0.5 gives 3 in the low four bits.
  IndexRaster r(8, 16, 8, true);
  clipTo(r);
  for (GLint y = 0; y < 8; y++)
    for (GLint x = 0; x < 16; x++) r.setPixel(x, y, 0xC0);
  r.gc->colorBufferState.clearIndex = 2.7f;
  r.gc->colorBufferState.indexWriteMask = 0x0F;
  r.gc->colorBufferState.logicOp = GL_XOR;
  r.setIndexMode(MODE_LOGICOP);  // the clear switches the logic op off
  ASSERT_EQ(r.front().clear, __glClearCIBuffer);
  r.front().clear(&r.front());
  for (GLint y = 0; y < 8; y++)
    for (GLint x = 0; x < 16; x++) EXPECT_EQ(r.pixel(x, y), insideBox(x, y) ? 0xC3u : 0xC0u) << x << "," << y;
  EXPECT_EQ(r.gc->span.rasterMode, (GLuint)MODE_LOGICOP);
}

TEST(IndexBufferClear, DitheredClearFollowsTheMatrix) {
  for (GLfloat index : {2.7f, 100.25f, 255.9f}) {
    SCOPED_TRACE(index);
    IndexRaster r(8, 16, 8);
    clipTo(r);
    r.gc->colorBufferState.clearIndex = index;
    r.setIndexMode(MODE_DITHER);
    ASSERT_EQ(r.front().clear, __glClearCIBufferFastDithered);
    r.front().clear(&r.front());
    for (GLint y = 0; y < 8; y++)
      for (GLint x = 0; x < 16; x++) {
        GLuint expected = 0;
        if (insideBox(x, y)) {
          // The offset is (2m + 1) / 32 for matrix entry m. Subtracting one half turns lrint's
          // rounding into truncation of index + d: for 2.7 and 17/32, 2.73 rounds to 3, just as
          // 3.23 truncates to 3. None of the three indices gives a tie.
          double d = (2 * __glDitherMatrix[y & 3][x & 3] + 1) / 32.0;
          // The mask makes the index wrap: 255.9 with offset 17/32 reaches 256 and is stored as 0.
          expected = (GLuint)lrint((double)index + d - 0.5) & 0xFF;
        }
        EXPECT_EQ(r.pixel(x, y), expected) << x << "," << y;
      }
  }
}

TEST(IndexBufferClear, RefusedLockDrawsNothingAndRestoresTheMode) {
  IndexRaster r(8, 8, 8, true);
  r.controls[SURFACE_FRONT].refuseLock = true;
  r.gc->colorBufferState.clearIndex = 9;
  // The three modes, with the write mask chosen below, lead to the plain fast clear, the dithered
  // fast clear and the masked clear. Index 9 is not zero even under mask 0x3, where it leaves 1,
  // so a drawn pixel would show.
  for (GLuint mode : {0u, (GLuint)MODE_DITHER, (GLuint)MODE_LOGICOP}) {
    r.gc->colorBufferState.indexWriteMask = mode == MODE_LOGICOP ? 0x3 : 0xFF;
    r.setIndexMode(mode);
    r.front().clear(&r.front());
    EXPECT_EQ(r.gc->span.rasterMode, mode);
    for (GLint y = 0; y < 8; y++)
      for (GLint x = 0; x < 8; x++) ASSERT_EQ(r.pixel(x, y), 0u);
  }
}

TEST(IndexBufferResize, RowsArePaddedToFourBytes) {
  struct {
    // At 16 bits, 13 pixels take 26 bytes, padded to 28, which is 14 pixels. At 32 bits a row is
    // always a multiple of four bytes, so 13 stays 13.
    GLint bits, width, asked;
  } cases[] = {{8, 13, 16}, {8, 16, 16}, {16, 13, 14}, {32, 13, 13}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bits);
    IndexRaster r(c.bits, 4, 4);
    callLog().clear();
    EXPECT_NE(r.front().resize(&r.front(), c.width, 5, BUFFER_FRONT), 0);
    EXPECT_EQ(callLog(), std::vector<std::string>{"update front " + std::to_string(c.asked) + "x5"});
    EXPECT_EQ(r.front().width, c.asked);
  }
}

}  // namespace
