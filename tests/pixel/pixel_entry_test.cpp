// Pixel store, zoom, transfer, map and read-buffer entry points, and the argument checks of the
// rectangle operations: accepted values, the error order, and no state change on error.
#include <functional>
#include <vector>

#include "frame/glapi.h"
#include "frame/pick.h"
#include "pixel/pixel_fixture.h"

namespace pixeltest {
namespace {

// Calls the pixel entry points as a client would and inspects the context they leave behind:
// stored values, error code, dirty mask and begin mode. Error cases take a snapshot of the pixel
// state first and compare it afterwards. The rectangle tests put recording functions into the
// context's procedures, so that the counts in the global g_rect show which calls got through the
// argument, render mode and raster position checks. The begin mode steers the entry points, so
// tests set it to outside, inside or needing validation before a call when the result depends on
// it.
GLboolean checkDraw(GlContext *gc, GLenum format, GLenum type, GLsizei w = 1) {
  return __glPxCheckDrawArgs(gc, w, 1, format, type);
}

class PixelEntryTest : public PixelTest {
 protected:
  // The pixel state as a comparable snapshot (the map tables by content).
  struct Snapshot {
    GlPixelTransferState transfer;
    PixelStoreModes pack, unpack;
    GLenum readBuffer, readBufferRequested;
    // Index maps hold GLint and colour maps GLfloat, both 32 bits wide, so all tables are kept as
    // plain words and compared by bit pattern.
    std::vector<std::vector<GLuint>> maps;
    bool operator==(const Snapshot &o) const {
      // Comparing bytes rather than values also catches a change from 0.0 to -0.0, which compare
      // equal as floats.
      return memcmp(&transfer, &o.transfer, sizeof transfer) == 0 && memcmp(&pack, &o.pack, sizeof pack) == 0 &&
             memcmp(&unpack, &o.unpack, sizeof unpack) == 0 && readBuffer == o.readBuffer &&
             readBufferRequested == o.readBufferRequested && maps == o.maps;
    }
  };
  Snapshot snapshot() {
    Snapshot s{gc->pixel.transfer, gc->pixel.packModes, gc->pixel.unpackModes, gc->pixel.readBuffer,
               gc->pixel.readBufferRequested, {}};
    for (const PixelMap &m : gc->pixel.pixelMaps) {
      const GLuint *t = (const GLuint *)m.table;
      // A map without a table adds an empty entry, so losing a table differs from keeping one.
      s.maps.emplace_back(t, t + (t ? m.size : 0));
    }
    return s;
  }
};

struct ErrorCase {
  const char *name;
  // The call is stored with its arguments bound, so one loop can drive entry points of different
  // signatures.
  std::function<void()> call;
  GLenum error;
};

// Every failing call records its error, leaves the pixel state as it was and does not mark it
// dirty; inside glBegin/glEnd every entry point fails with GL_INVALID_OPERATION.
TEST_F(PixelEntryTest, ErrorsLeaveStateUnchanged) {
  // Static, so that the lambdas below can name them without a capture.
  static const GLfloat three[3] = {0.5f, 0.5f, 0.5f};
  static const GLuint threeU[3] = {1, 2, 3};
  static const GLushort threeS[3] = {1, 2, 3};
  // Map names are tested just outside both ends of their range. An index map needs a power of two,
  // which rules out 3 and 0. A size of 2^30 entries of 4 bytes is 2^32 bytes, which wraps to 0 in
  // 32 bits; it has to be refused before any copying, since the arrays hold three values.
  const std::vector<ErrorCase> cases = {
      {"store unknown name", [] { glPixelStorei(GL_ZOOM_X, 1); }, GL_INVALID_ENUM},
      {"store negative row length", [] { glPixelStorei(GL_UNPACK_ROW_LENGTH, -1); }, GL_INVALID_VALUE},
      {"store negative skip rows", [] { glPixelStorei(GL_PACK_SKIP_ROWS, -3); }, GL_INVALID_VALUE},
      {"store negative skip pixels", [] { glPixelStorei(GL_UNPACK_SKIP_PIXELS, -1); }, GL_INVALID_VALUE},
      {"store alignment 3", [] { glPixelStorei(GL_PACK_ALIGNMENT, 3); }, GL_INVALID_VALUE},
      {"store alignment 0", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 0); }, GL_INVALID_VALUE},
      {"storef alignment 2.5 rounds to 3", [] { glPixelStoref(GL_UNPACK_ALIGNMENT, 2.5f); }, GL_INVALID_VALUE},
      {"storef row length -0.6", [] { glPixelStoref(GL_PACK_ROW_LENGTH, -0.6f); }, GL_INVALID_VALUE},
      {"storef unknown name", [] { glPixelStoref(GL_RED_SCALE, 1.0f); }, GL_INVALID_ENUM},
      {"transfer zoom x", [] { glPixelTransferf(GL_ZOOM_X, 2.0f); }, GL_INVALID_ENUM},
      {"transferi zoom y", [] { glPixelTransferi(GL_ZOOM_Y, 2); }, GL_INVALID_ENUM},
      {"map unknown name", [] { glPixelMapfv(GL_PIXEL_MAP_I_TO_I - 1, 1, three); }, GL_INVALID_ENUM},
      {"map beyond A_TO_A", [] { glPixelMapuiv(GL_PIXEL_MAP_A_TO_A + 1, 1, threeU); }, GL_INVALID_ENUM},
      {"index map size 3", [] { glPixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, three); }, GL_INVALID_VALUE},
      {"index map size 0", [] { glPixelMapusv(GL_PIXEL_MAP_I_TO_I, 0, threeS); }, GL_INVALID_VALUE},
      {"colour map size -1", [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, -1, three); }, GL_INVALID_VALUE},
      {"colour map size 2^30", [] { glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 1 << 30, three); }, GL_INVALID_VALUE},
      {"index map size 2^30", [] { glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 1 << 30, threeU); }, GL_INVALID_VALUE},
      {"read buffer back, single-buffered", [] { glReadBuffer(GL_BACK); }, GL_INVALID_OPERATION},
      {"read buffer right", [] { glReadBuffer(GL_FRONT_RIGHT); }, GL_INVALID_OPERATION},
      {"read buffer aux0", [] { glReadBuffer(GL_AUX0); }, GL_INVALID_OPERATION},
      {"read buffer front and back", [] { glReadBuffer(GL_FRONT_AND_BACK); }, GL_INVALID_ENUM},
      {"read buffer none", [] { glReadBuffer(GL_NONE); }, GL_INVALID_ENUM},
  };
  // Without a back buffer, reading from GL_BACK is a valid enum but an invalid operation.
  gc->visual.doubleBuffered = 0;
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A known valid read buffer is set before the snapshot, so a case is judged by its own call
    // and not by what an earlier one left.
    gc->pixel.readBuffer = gc->pixel.readBufferRequested = GL_FRONT;
    Snapshot before = snapshot();
    // With the mask cleared and the mode outside, a call that wrongly marks state shows up in
    // either field.
    gc->dirtyMask = 0;
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    c.call();
    EXPECT_EQ(takeError(), c.error);
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(gc->dirtyMask, 0u);
    EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_OUTSIDE);
  }

  // Inside glBegin/glEnd: valid arguments, still GL_INVALID_OPERATION and no change.
  const std::vector<std::function<void()>> inside = {
      [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); },   [] { glPixelStoref(GL_PACK_ALIGNMENT, 2.0f); },
      [] { glPixelZoom(2.0f, 2.0f); },                  [] { glPixelTransferf(GL_RED_SCALE, 2.0f); },
      [] { glPixelTransferi(GL_INDEX_SHIFT, 1); },      [] { glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 3, three); },
      [] { glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 2, threeU); }, [] { glPixelMapusv(GL_PIXEL_MAP_A_TO_A, 1, threeS); },
      [] { glReadBuffer(GL_FRONT); },
      [] { glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, threeU); },
      [] { glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
      [] { glCopyPixels(0, 0, 1, 1, GL_COLOR); },
  };
  // The arguments are acceptable in themselves, so the error can only come from the begin mode. It
  // has to be checked before anything else: the glReadPixels call passes a null pointer, which
  // must not be written to.
  for (size_t i = 0; i < inside.size(); i++) {
    SCOPED_TRACE(i);
    Snapshot before = snapshot();
    gc->beginMode = BEGIN_MODE_INSIDE;
    inside[i]();
    EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_INSIDE);
  }
}

TEST_F(PixelEntryTest, StoreRoundsAndStores) {
  // The boolean modes test for non-zero instead of rounding: 0.5 counts as true, and -0.0, which
  // equals 0, as false.
  glPixelStoref(GL_UNPACK_LSB_FIRST, 0.5f);
  EXPECT_EQ(gc->pixel.unpackModes.lsbFirst, 1);
  glPixelStoref(GL_PACK_SWAP_BYTES, -0.0f);
  EXPECT_EQ(gc->pixel.packModes.swapBytes, 0);
  glPixelStoref(GL_UNPACK_ROW_LENGTH, -0.4f);  // rounds to 0: accepted
  EXPECT_EQ(gc->pixel.unpackModes.rowLength, 0);
  // Integer modes round halves away from zero, so 2.5 becomes 3.
  glPixelStoref(GL_PACK_SKIP_PIXELS, 2.5f);
  EXPECT_EQ(gc->pixel.packModes.skipPixels, 3);
  glPixelStoref(GL_UNPACK_SKIP_ROWS, 0.49999997f);  // the sum is not rounded up to 1
  EXPECT_EQ(gc->pixel.unpackModes.skipRows, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  EXPECT_EQ(gc->pixel.packModes.alignment, 8);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  // An accepted store requests validation and marks the pixel state, the opposite of what the
  // failing calls above may do.
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
  EXPECT_TRUE(gc->dirtyMask & DIRTY_PIXEL);
}

TEST_F(PixelEntryTest, ZoomQuantisedToCoordinateResolution) {
  // Zoom factors are kept as multiples of 1/2048: 2.0001 is 4096.2 steps and is stored as 4096
  // steps, exactly 2.0.
  const GLfloat q = 1.0f / 2048.0f;
  struct { GLfloat in, out; } cases[] = {
      {2.0001f, 4096 * q},        // 4096.2 steps
      {-1.0f, -1.0f},             {0.5f, 0.5f},
      {0.0f, 0.0f},               {1.5f * q, 2 * q},  // half a step rounds away from zero
      {-1.5f * q, -2 * q},        {0.4f * q, 0.0f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    // The negated value goes to y, so both axes see both signs and rounding has to be symmetric
    // about zero.
    glPixelZoom(c.in, -c.in);
    EXPECT_EQ(gc->pixel.transfer.zoomX, c.out);
    EXPECT_EQ(gc->pixel.transfer.zoomY, -c.out);
  }
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PixelEntryTest, TransferStoresEveryName) {
  glPixelTransferf(GL_MAP_COLOR, -0.0f);
  EXPECT_EQ(gc->pixel.transfer.mapColor, 0);
  glPixelTransferi(GL_MAP_STENCIL, 3);
  // Any non-zero value is stored as 1, so the field can be compared with 0 or 1 directly.
  EXPECT_EQ(gc->pixel.transfer.mapStencil, 1);
  glPixelTransferf(GL_INDEX_SHIFT, -2.5f);
  // Shift and offset round halves away from zero on the negative side too: -2.5 gives -3, where
  // adding one half and truncating would give -2.
  EXPECT_EQ(gc->pixel.transfer.indexShift, -3);
  glPixelTransferf(GL_INDEX_OFFSET, 2.5f);
  EXPECT_EQ(gc->pixel.transfer.indexOffset, 3);
  const GLenum floats[] = {GL_RED_SCALE, GL_RED_BIAS,  GL_GREEN_SCALE, GL_GREEN_BIAS, GL_BLUE_SCALE,
                           GL_BLUE_BIAS, GL_ALPHA_SCALE, GL_ALPHA_BIAS, GL_DEPTH_SCALE, GL_DEPTH_BIAS};
  const GlPixelTransferState &t = gc->pixel.transfer;
  // This list runs parallel to the names above; an entry added to one needs its partner at the
  // same place in the other, and the loop count raised.
  const GLfloat *fields[] = {&t.redScale,  &t.redBias,   &t.greenScale, &t.greenBias, &t.blueScale,
                             &t.blueBias,  &t.alphaScale, &t.alphaBias, &t.depthScale, &t.depthBias};
  for (int i = 0; i < 10; i++) {
    // The values, 0.25 to 9.25, differ per name and are exact in binary, so a value that landed in
    // another field is noticed and the comparison needs no tolerance.
    glPixelTransferf(floats[i], 0.25f + i);
    EXPECT_EQ(*fields[i], 0.25f + i);
  }
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PixelEntryTest, MapsConvertTheirValues) {
  const GLfloat f[4] = {-0.5f, 7.0f, -0.0f, 0.25f};
  glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, f);
  // Maps are stored in the order of their enums, counted from I_TO_I. The reference stays bound to
  // the entry, so the reset at the end of the test can be seen through it.
  const PixelMap &rr = gc->pixel.pixelMaps[GL_PIXEL_MAP_R_TO_R - GL_PIXEL_MAP_I_TO_I];
  ASSERT_EQ(rr.size, 4);
  const GLfloat *rt = (const GLfloat *)rr.table;
  // Bits are compared because 0.0 == -0.0 would hide the difference: -0.5 clamps to a positive
  // zero, while a -0.0 given by the client passes through with its sign.
  EXPECT_EQ(floatBits(rt[0]), floatBits(0.0f));
  EXPECT_EQ(rt[1], 1.0f);
  EXPECT_EQ(floatBits(rt[2]), 0x80000000u);  // -0.0 stays
  EXPECT_EQ(rt[3], 0.25f);

  // Maps that yield indices round instead of clamping. 0.49999997 is the largest float below one
  // half; adding 0.5 in single precision would give 1.0, yet the entry has to be 0.
  const GLfloat idx[4] = {2.5f, -2.5f, 0.49999997f, -0.0f};
  glPixelMapfv(GL_PIXEL_MAP_I_TO_I, 4, idx);
  const GLint *it = (const GLint *)gc->pixel.pixelMaps[0].table;
  EXPECT_EQ(it[0], 3);
  EXPECT_EQ(it[1], -3);
  EXPECT_EQ(it[2], 0);
  EXPECT_EQ(it[3], 0);

  const GLushort us[2] = {65535, 0};
  glPixelMapusv(GL_PIXEL_MAP_I_TO_A, 2, us);
  const GLfloat *at = (const GLfloat *)gc->pixel.pixelMaps[GL_PIXEL_MAP_I_TO_A - GL_PIXEL_MAP_I_TO_I].table;
  // Though looked up by index, this map yields a colour, so unsigned shorts are scaled by their
  // range and 65535 becomes 1.0.
  EXPECT_EQ(at[0], 1.0f);
  EXPECT_EQ(at[1], 0.0f);

  const GLuint ui[2] = {0xFFFFFFFFu, 7};
  glPixelMapuiv(GL_PIXEL_MAP_S_TO_S, 2, ui);
  const GLint *st = (const GLint *)gc->pixel.pixelMaps[1].table;
  // A stencil map has to take integers as they are: 0xFFFFFFFF has no exact float and would come
  // back changed from a detour through one.
  EXPECT_EQ((GLuint)st[0], 0xFFFFFFFFu);
  EXPECT_EQ(st[1], 7);
  glPixelMapuiv(GL_PIXEL_MAP_B_TO_B, 1, ui);
  // The same integer in a colour map is a share of the full range, so it becomes 1.0.
  EXPECT_EQ(*(const GLfloat *)gc->pixel.pixelMaps[8].table, 1.0f);

  // Size 0 resets a colour map to one entry 0.
  glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, f);
  ASSERT_EQ(rr.size, 1);
  EXPECT_EQ(*(const GLuint *)rr.table, 0u);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

// Transfer tables built from a map go stale when the map changes: every accepted map call forces
// the next validation to rebuild them.
TEST_F(PixelEntryTest, MapChangeMarksPixelStateDirty) {
  const GLfloat v[2] = {0.0f, 1.0f};
  // One map from index to colour, one between colours and one for stencil. Two entries suit them
  // all, as index maps need a power of two.
  const GLenum maps[] = {GL_PIXEL_MAP_I_TO_R, GL_PIXEL_MAP_A_TO_A, GL_PIXEL_MAP_S_TO_S};
  for (GLenum map : maps) {
    // Both fields are reset per map, or the marks left by the first call would satisfy the checks
    // of the others.
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    gc->dirtyMask = 0;
    glPixelMapfv(map, 2, v);
    EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
    // The test is for equality, so a map call may mark the pixel state and nothing more.
    EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_PIXEL);
  }
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  gc->dirtyMask = 0;
  // The reset to a single entry changes the table as well, so it has to mark the state like any
  // other accepted call.
  glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, v);
  EXPECT_EQ(gc->dirtyMask, (GLuint)DIRTY_PIXEL);
}

// A table that cannot be allocated leaves the map empty without an error.
TEST_F(PixelEntryTest, MapAllocationFailureEmptiesTheMap) {
  const GLfloat v[4] = {0.0f, 0.5f, 1.0f, 1.0f};
  // 0 makes the very next allocation fail; -1 turns the failures off again before anything else
  // allocates.
  g_alloc.failAfter = 0;
  glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 4, v);
  g_alloc.failAfter = -1;
  const PixelMap &m = gc->pixel.pixelMaps[GL_PIXEL_MAP_G_TO_G - GL_PIXEL_MAP_I_TO_I];
  // Size and table have to agree: a size of 4 beside a null table would let a later lookup read
  // through null.
  EXPECT_EQ(m.size, 0);
  EXPECT_EQ(m.table, nullptr);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PixelEntryTest, ReadBufferMapsTheMode) {
  struct { GLenum mode; GLubyte doubleBuffered; GLenum buffer; } cases[] = {
      {GL_FRONT_LEFT, 0, GL_FRONT}, {GL_LEFT, 1, GL_FRONT}, {GL_FRONT, 1, GL_FRONT},
      {GL_BACK_LEFT, 1, GL_BACK},   {GL_BACK, 1, GL_BACK},
  };
  for (const auto &c : cases) {
    // The visual is set before the call because the back buffer modes are accepted only when there
    // is a back buffer.
    gc->visual.doubleBuffered = c.doubleBuffered;
    glReadBuffer(c.mode);
    EXPECT_EQ(gc->pixel.readBuffer, c.buffer);
    // The resolved buffer is reduced to front or back, while the mode the client asked for is kept
    // beside it: GL_LEFT resolves to GL_FRONT but stays GL_LEFT here.
    EXPECT_EQ(gc->pixel.readBufferRequested, c.mode);
  }
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(PixelEntryTest, DrawAndReadArgumentChecks) {
  struct Case {
    GLubyte rgba, stencil, depth;
    GLsizei width;
    GLenum format, type, drawError, readError;
  };
  // Drawing and reading differ where the framebuffer matters. Index mode refuses to draw luminance
  // but reads it; RGBA mode draws index bitmaps but does not read them; a missing depth buffer
  // stops only the read. Packed types need a format with their number of components: 3_3_2 goes
  // with BGR but not with RGBA.
  const Case cases[] = {
      {1, 1, 1, -1, GL_RGBA, 0x1234, GL_INVALID_VALUE, GL_INVALID_VALUE},  // width before type
      {1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, GL_NO_ERROR, GL_NO_ERROR},
      {0, 1, 1, 1, GL_LUMINANCE, 0x1234, GL_INVALID_OPERATION, GL_INVALID_ENUM},  // format before type
      {0, 1, 1, 1, GL_LUMINANCE, GL_FLOAT, GL_INVALID_OPERATION, GL_NO_ERROR},
      {1, 1, 1, 1, GL_RGB, GL_BITMAP, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {1, 1, 1, 1, GL_RGBA, GL_BITMAP, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {1, 1, 1, 1, GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR, GL_INVALID_OPERATION},
      {0, 1, 1, 1, GL_COLOR_INDEX, GL_BITMAP, GL_NO_ERROR, GL_NO_ERROR},
      {1, 1, 1, 1, GL_STENCIL_INDEX, GL_BITMAP, GL_NO_ERROR, GL_NO_ERROR},
      {1, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
      {1, 1, 0, 1, GL_DEPTH_COMPONENT, GL_FLOAT, GL_NO_ERROR, GL_INVALID_OPERATION},
      {1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_BITMAP, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
      {1, 1, 1, 1, GL_BGR_EXT, GL_UNSIGNED_BYTE_3_3_2_EXT, GL_NO_ERROR, GL_NO_ERROR},
      {1, 1, 1, 1, GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4_EXT, GL_INVALID_OPERATION, GL_INVALID_OPERATION},
      {1, 1, 1, 1, GL_ABGR_EXT, GL_UNSIGNED_INT_10_10_10_2_EXT, GL_NO_ERROR, GL_NO_ERROR},
      {1, 1, 1, 1, GL_BGRA_EXT, GL_UNSIGNED_SHORT_5_5_5_1_EXT, GL_NO_ERROR, GL_NO_ERROR},
      {1, 1, 1, 1, GL_INTENSITY, GL_FLOAT, GL_INVALID_ENUM, GL_INVALID_ENUM},
      {1, 1, 1, 1, GL_RGBA, GL_DOUBLE, GL_INVALID_ENUM, GL_INVALID_ENUM},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.format << " " << c.type << " rgba " << (int)c.rgba);
    gc->visual.rgbaMode = c.rgba;
    gc->visual.haveStencil = c.stencil;
    gc->visual.haveDepth = c.depth;
    // The return value and the recorded error have to tell the same story, so both are checked
    // against the one expected code.
    EXPECT_EQ(checkDraw(gc, c.format, c.type, c.width), c.drawError == GL_NO_ERROR);
    EXPECT_EQ(takeError(), c.drawError);
    EXPECT_EQ(__glPxCheckReadArgs(gc, c.width, 1, c.format, c.type), c.readError == GL_NO_ERROR);
    EXPECT_EQ(takeError(), c.readError);
  }
}

// The rectangle entry points hand accepted calls to the context's procedures, by render mode and
// raster position.
struct RectCalls {
  int draw, read, copy;
  // Stays 0 when no copy arrives, which is the format expected in the failing copy cases.
  GLenum copyFormat;
};
// Global because the recorders are plain functions with no access to the test object; a test
// clears it before the calls it counts.
RectCalls g_rect;
void recordDraw(GlContext *, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *, GLboolean packed) {
  // glDrawPixels hands over the client's own memory, still laid out by the unpack modes, so the
  // image must not be announced as packed.
  EXPECT_FALSE(packed);
  g_rect.draw++;
}
void recordRead(GlContext *, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid *) { g_rect.read++; }
void recordCopy(GlContext *, GLint, GLint, GLsizei, GLsizei, GLenum format) {
  g_rect.copy++;
  g_rect.copyFormat = format;
}

TEST_F(PixelEntryTest, RectangleOperationsByModeAndRasterPosition) {
  // The procedure slots have a generic type, and the entry point calls through the real one. The
  // casts switch off the compiler's check, so a recorder's parameters must be kept in step with
  // the slot by hand.
  gc->procs.drawPixels = (GlProc)(GlAnyProc)recordDraw;
  gc->procs.readPixels = (GlProc)(GlAnyProc)recordRead;
  gc->procs.copyPixels = (GlProc)(GlAnyProc)recordCopy;
  const GLubyte pixel[4] = {};
  GLubyte out[4];
  struct Case {
    GLenum renderMode;
    GLubyte valid;
    int draw, read, copy;
  } cases[] = {
      {GL_RENDER, 1, 1, 1, 1},
      {GL_RENDER, 0, 0, 1, 0},  // reads ignore the raster position
      {GL_SELECT, 1, 0, 1, 0},
  };
  // A missing raster position or selection mode drops drawing and copying silently: the procedure
  // is not reached, yet no error is recorded.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.renderMode);
    g_rect = {};
    gc->renderMode = c.renderMode;
    gc->current.rasterPosValid = c.valid;
    glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glCopyPixels(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(g_rect.draw, c.draw);
    EXPECT_EQ(g_rect.read, c.read);
    EXPECT_EQ(g_rect.copy, c.copy);
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  }

  // The last case above left selection mode on, in which no copy would reach the recorder.
  gc->renderMode = GL_RENDER;
  gc->current.rasterPosValid = 1;
  struct CopyCase {
    GLubyte rgba, depth, stencil;
    GLsizei width;
    GLenum type, error, format;
  } copies[] = {
      {1, 1, 1, 1, GL_COLOR, GL_NO_ERROR, GL_RGBA},
      {0, 1, 1, 1, GL_COLOR, GL_NO_ERROR, GL_COLOR_INDEX},
      {1, 1, 1, 1, GL_DEPTH, GL_NO_ERROR, GL_DEPTH_COMPONENT},
      {1, 0, 1, 1, GL_DEPTH, GL_INVALID_OPERATION, 0},
      {1, 1, 1, 1, GL_STENCIL, GL_NO_ERROR, GL_STENCIL_INDEX},
      {1, 1, 0, 1, GL_STENCIL, GL_INVALID_OPERATION, 0},
      {1, 0, 1, -1, GL_DEPTH, GL_INVALID_VALUE, 0},  // width before type
      {1, 1, 1, 1, GL_RGBA, GL_INVALID_ENUM, 0},
  };
  // GL_COLOR is turned into the format of the visual, RGBA or colour index. Depth and stencil need
  // their buffer, and a negative width is reported ahead of a missing depth buffer.
  for (const CopyCase &c : copies) {
    SCOPED_TRACE(c.type);
    g_rect = {};
    gc->visual.rgbaMode = c.rgba;
    gc->visual.haveDepth = c.depth;
    gc->visual.haveStencil = c.stencil;
    glCopyPixels(0, 0, c.width, 1, c.type);
    EXPECT_EQ(takeError(), c.error);
    EXPECT_EQ(g_rect.copy, c.error == GL_NO_ERROR ? 1 : 0);
    EXPECT_EQ(g_rect.copyFormat, c.format);
  }
}

// In feedback mode the two drawing operations write their token and the raster position.
TEST_F(PixelEntryTest, FeedbackTokens) {
  gc->procs.drawPixels = (GlProc)(GlAnyProc)recordDraw;
  gc->procs.copyPixels = (GlProc)(GlAnyProc)recordCopy;
  GLfloat buffer[8] = {};
  // The buffer has to be given before feedback mode is entered, since GL refuses the mode without
  // one.
  glFeedbackBuffer(8, GL_2D, buffer);
  glRenderMode(GL_FEEDBACK);
  gc->beginMode = BEGIN_MODE_OUTSIDE;  // no validation in this context
  gc->current.rasterPosValid = 1;
  gc->current.rasterPos.window[0] = kBias + 3.5f;
  gc->current.rasterPos.window[1] = kBias + 4.5f;
  g_rect = {};
  const GLubyte pixel[4] = {};
  glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glCopyPixels(0, 0, 1, 1, GL_COLOR);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  // Leaving feedback mode returns the number of values written: two records of a token and, for
  // GL_2D, x and y.
  EXPECT_EQ(glRenderMode(GL_RENDER), 6);
  EXPECT_EQ(buffer[0], (GLfloat)GL_DRAW_PIXEL_TOKEN);
  EXPECT_EQ(buffer[1], 3.0f);  // unbiased, without the half pixel
  EXPECT_EQ(buffer[2], 4.0f);
  EXPECT_EQ(buffer[3], (GLfloat)GL_COPY_PIXEL_TOKEN);
  // Feedback replaces the drawing, so neither procedure may have run.
  EXPECT_EQ(g_rect.draw + g_rect.copy, 0);
}

// A state change between the calls: the entry point validates and re-enters through the live
// table, so the rectangle still reaches the procedure exactly once.
TEST_F(PixelEntryTest, RectangleOperationsValidateFirst) {
  // Static, so that the lambda needs no capture and can convert to the plain function pointer of
  // the slot; it is reset below in case the test runs more than once in a process.
  static int validations = 0;
  validations = 0;
  gc->procs.validate = [](GlContext *g) {
    validations++;
    // The recorders are installed during validation, so a rectangle is counted only if the
    // procedure is fetched after validating.
    g->procs.drawPixels = (GlProc)(GlAnyProc)recordDraw;
    g->procs.readPixels = (GlProc)(GlAnyProc)recordRead;
  };
  // Re-entry goes through these slots, which have to lead back to the same entry points for the
  // second pass to arrive.
  gc->dispatch.slots[GL_SLOT_DrawPixels] = (GlDispatchProc)glDrawPixels;
  gc->dispatch.slots[GL_SLOT_ReadPixels] = (GlDispatchProc)glReadPixels;
  gc->renderMode = GL_RENDER;
  gc->current.rasterPosValid = 1;
  g_rect = {};
  const GLubyte pixel[4] = {};
  GLubyte out[4];
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  glDrawPixels(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // The first call validated and left the mode outside, so the request is made again for the read.
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  EXPECT_EQ(validations, 2);
  EXPECT_EQ(g_rect.draw, 1);
  EXPECT_EQ(g_rect.read, 1);
  // The mode has to be back to outside before the re-entry, or the call would validate again
  // without end.
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_OUTSIDE);
}

// The identity scale tables: entry i is i times the component's scale over 255; the index table
// masks with the index buffer's bits. When they cannot be allocated none is left half built.
TEST_F(PixelEntryTest, ScaleTables) {
  // A scale other than 255 for red and a mask of four bits tell the built tables apart from plain
  // copies of the index.
  gc->buffers.frontBuffer.redScale = 31.0f;
  gc->visual.indexBits = 4;
  ASSERT_TRUE(__glPxBuildScaleTables(gc));
  const PixelTransferCache &c = gc->pixel.pixelCache;
  // The expected value repeats the table's steps, scale times 1/255 rounded to float and then
  // times the entry, because an exact comparison would fail if 31 were worked out in another
  // order.
  EXPECT_EQ(c.scaleTables[0][255], (GLfloat)(GLfloat)(31.0f * (1.0f / 255.0f)) * 255.0f);
  EXPECT_EQ(c.scaleTables[1][255], 255.0f);
  EXPECT_EQ(c.scaleTables[3][0], 0.0f);
  // Four index bits give the mask 0x0F, which leaves 5 of 0x35.
  EXPECT_EQ(c.indexMaskTable[0x35], 5.0f);

  // The tables just built are freed first, so that the calls in the loop have to allocate again.
  __glPxFreeMaps(gc);
  // Four component tables and the index table make five allocations, and the loop lets each fail
  // in turn after the earlier ones succeeded.
  for (int fail = 0; fail < 5; fail++) {
    SCOPED_TRACE(fail);
    g_alloc.failAfter = fail;
    EXPECT_FALSE(__glPxBuildScaleTables(gc));
    g_alloc.failAfter = -1;
    EXPECT_EQ(takeError(), (GLenum)GL_OUT_OF_MEMORY);
    // Tables allocated before the failing one have to be released and cleared too, so that a later
    // call starts from nothing.
    for (GLfloat *t : c.scaleTables) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(c.indexMaskTable, nullptr);
  }
  EXPECT_TRUE(__glPxBuildScaleTables(gc));  // a later call builds them
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  __glPxInitState(gc);  // the maps for TearDown to free
}

}  // namespace
}  // namespace pixeltest
