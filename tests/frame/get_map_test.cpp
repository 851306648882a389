// Evaluator-map and polygon-stipple queries: glGetMap against what glMap1 and glMap2 set, in the
// three types with the float kind's integer rounding; glGetPolygonStipple packed with the pack
// modes and the index transfer, read back through glPolygonStipple.
#include <vector>

#include "frame/context_hooks.h"
#include "state_fixture.h"
#include "vertex/evaluator.h"

namespace {

class GetMapTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    gc->limits.maxEvalOrder = 30;
    __glInitEvaluators(gc);
  }
  void TearDown() override {
    __glFreeEvaluators(gc);
    StateTest::TearDown();
  }

  // The answer of (target, query) in the float, double and integer forms: each exactly
  // expected.size() values; counts are copied, other values round to the nearest integer.
  void checkMap(GLenum target, GLenum query, const std::vector<float> &expected) {
    const size_t n = expected.size();
    std::vector<GLfloat> f(n + 1, -7.0f);
    std::vector<GLdouble> d(n + 1, -7.0);
    std::vector<GLint> i(n + 1, -7);
    glGetMapfv(target, query, f.data());
    glGetMapdv(target, query, d.data());
    glGetMapiv(target, query, i.data());
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
    for (size_t k = 0; k < n; k++) {
      SCOPED_TRACE(k);
      EXPECT_EQ(f[k], expected[k]);
      EXPECT_EQ(d[k], (double)expected[k]);
      EXPECT_EQ(i[k], (GLint)lroundf(expected[k]));  // half-way values away from zero
    }
    EXPECT_EQ(f[n], -7.0f);
    EXPECT_EQ(d[n], -7.0);
    EXPECT_EQ(i[n], -7);
  }
};

TEST_F(GetMapTest, DefaultMapsAnswerOrderOneOverTheUnitDomain) {
  const struct {
    GLenum target;
    std::vector<float> order, domain, coeff;
  } cases[] = {
      {GL_MAP1_COLOR_4, {1}, {0, 1}, {1, 1, 1, 1}},
      {GL_MAP1_INDEX, {1}, {0, 1}, {1}},
      {GL_MAP1_NORMAL, {1}, {0, 1}, {0, 0, 1}},
      {GL_MAP1_TEXTURE_COORD_4, {1}, {0, 1}, {0, 0, 0, 1}},
      {GL_MAP1_VERTEX_3, {1}, {0, 1}, {0, 0, 0}},
      {GL_MAP2_TEXTURE_COORD_2, {1, 1}, {0, 1, 0, 1}, {0, 0}},
      {GL_MAP2_VERTEX_4, {1, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    checkMap(c.target, GL_ORDER, c.order);
    checkMap(c.target, GL_DOMAIN, c.domain);
    checkMap(c.target, GL_COEFF, c.coeff);
  }
}

TEST_F(GetMapTest, CurveMapReadsBackPacked) {
  // Three points of four components with two floats of padding between points.
  const GLfloat points[18] = {0.5f, -0.5f, 2.5f, 1.0f,  99, 99,  //
                              -2.5f, 3.25f, 0.0f, 1.5f, 99, 99,  //
                              7.0f, -7.75f, 0.25f, 2.0f};
  glMap1f(GL_MAP1_VERTEX_4, 1.5f, -2.5f, 6, 3, points);
  ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  checkMap(GL_MAP1_VERTEX_4, GL_ORDER, {3});
  checkMap(GL_MAP1_VERTEX_4, GL_DOMAIN, {1.5f, -2.5f});
  checkMap(GL_MAP1_VERTEX_4, GL_COEFF,
           {0.5f, -0.5f, 2.5f, 1.0f, -2.5f, 3.25f, 0.0f, 1.5f, 7.0f, -7.75f, 0.25f, 2.0f});
  // The same target's surface map is a different map.
  checkMap(GL_MAP2_VERTEX_4, GL_ORDER, {1, 1});
}

TEST_F(GetMapTest, SurfaceMapReadsBackRowsOfVPoints) {
  // uorder 2, vorder 3, two components; the u stride leaves a gap after each row of v points.
  GLdouble points[2 * 8];
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++)
      for (int c = 0; c < 2; c++) points[i * 8 + j * 2 + c] = 10 * i + 2 * j + c + 0.5 * (c - 1);
  glMap2d(GL_MAP2_TEXTURE_COORD_2, 0.0, 2.0, 8, 2, -1.0, 0.5, 2, 3, points);
  ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  checkMap(GL_MAP2_TEXTURE_COORD_2, GL_ORDER, {2, 3});
  checkMap(GL_MAP2_TEXTURE_COORD_2, GL_DOMAIN, {0.0f, 2.0f, -1.0f, 0.5f});
  std::vector<float> coeff;
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 3; j++)
      for (int c = 0; c < 2; c++) coeff.push_back((float)points[i * 8 + j * 2 + c]);
  checkMap(GL_MAP2_TEXTURE_COORD_2, GL_COEFF, coeff);
}

TEST_F(GetMapTest, RefusedSelectorsAndPlacesWriteNothing) {
  const struct {
    const char *what;
    GLenum target, query, error;
    bool inside;
  } cases[] = {
      {"before the first curve map", GL_MAP1_COLOR_4 - 1, GL_ORDER, GL_INVALID_ENUM, false},
      {"between curve and surface maps", GL_MAP1_VERTEX_4 + 1, GL_ORDER, GL_INVALID_ENUM, false},
      {"after the last surface map", GL_MAP2_VERTEX_4 + 1, GL_DOMAIN, GL_INVALID_ENUM, false},
      {"a grid is no map", GL_MAP1_GRID_DOMAIN, GL_DOMAIN, GL_INVALID_ENUM, false},
      {"unknown query", GL_MAP1_VERTEX_3, GL_COEFF + 3, GL_INVALID_ENUM, false},
      {"inside glBegin/glEnd", GL_MAP1_VERTEX_3, GL_COEFF, GL_INVALID_OPERATION, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    GLfloat f[4] = {-7, -7, -7, -7};
    GLdouble d[4] = {-7, -7, -7, -7};
    GLint i[4] = {-7, -7, -7, -7};
    if (c.inside) gc->beginMode = BEGIN_MODE_INSIDE;
    glGetMapfv(c.target, c.query, f);
    EXPECT_EQ(takeError(), c.error);
    glGetMapdv(c.target, c.query, d);
    EXPECT_EQ(takeError(), c.error);
    glGetMapiv(c.target, c.query, i);
    EXPECT_EQ(takeError(), c.error);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(f[k], -7.0f);
      EXPECT_EQ(d[k], -7.0);
      EXPECT_EQ(i[k], -7);
    }
  }
}

// --- Polygon stipple ----------------------------------------------------------------------------

// A stipple whose rows all differ, in the tight form glPolygonStipple reads by default.
void stipplePattern(GLubyte out[128]) {
  for (int y = 0; y < 32; y++) {
    out[4 * y + 0] = (GLubyte)(y * 7 + 1);
    out[4 * y + 1] = 0xA5;
    out[4 * y + 2] = (GLubyte)~(y * 3);
    out[4 * y + 3] = (GLubyte)(0x80 >> (y & 7));
  }
}

GLubyte reverseBits(GLubyte b) {
  GLubyte r = 0;
  for (int k = 0; k < 8; k++)
    if (b & (1 << k)) r |= (GLubyte)(0x80 >> k);
  return r;
}

class GetStippleTest : public StateTest {
 protected:
  GLubyte pattern[128];
  void SetUp() override {
    StateTest::SetUp();
    stipplePattern(pattern);
    glPolygonStipple(pattern);
    ASSERT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  }
};

TEST_F(GetStippleTest, DefaultAndLsbFirstPackingByHand) {
  GLubyte out[132];
  memset(out, 0xEE, sizeof out);
  glGetPolygonStipple(out);
  EXPECT_EQ(memcmp(out, pattern, 128), 0);
  EXPECT_EQ(out[128], 0xEE);  // 32 rows of 4 bytes, nothing beyond

  gc->pixel.packModes.lsbFirst = 1;
  glGetPolygonStipple(out);
  for (int k = 0; k < 128; k++) EXPECT_EQ(out[k], reverseBits(pattern[k])) << k;
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetStippleTest, PackModesRoundTripThroughTheSetter) {
  const struct {
    const char *what;
    PixelStoreModes modes;
    size_t bytes;  // the image's extent in memory
  } cases[] = {
      {"tight, byte aligned", {0, 0, 0, 0, 0, 1}, 128},
      {"long rows, 8-byte alignment", {0, 0, 40, 0, 0, 8}, 32 * 8},
      {"skipped rows and pixels off a byte boundary", {0, 0, 0, 2, 3, 1}, 34 * 4 + 1},
      {"skips, LSB first and a long row", {0, 1, 45, 1, 13, 2}, 33 * 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLubyte> out(c.bytes + 8, 0xEE);
    gc->pixel.packModes = c.modes;
    glGetPolygonStipple(out.data());
    // Read back with the same modes, the setter sees the stipple it stored.
    gc->pixel.unpackModes = c.modes;
    glPolygonStipple(out.data());
    EXPECT_EQ(memcmp(gc->polygonStipple, pattern, 128), 0);
    // Nothing beyond the image is written.
    for (size_t k = c.bytes; k < out.size(); k++) EXPECT_EQ(out[k], 0xEE) << k;
    EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  }
}

TEST_F(GetStippleTest, BitsOutsideTheRowKeepTheirValues) {
  // Rows of 40 pixels (5 bytes), the 32 stipple pixels starting 3 pixels in: the 3 leading bits
  // of each row's first byte and the 5 trailing bits of its last are the caller's.
  const struct {
    GLubyte lsbFirst;
    GLubyte first, last;  // the bytes a clear stipple leaves in a buffer of ones
  } cases[] = {{0, 0xE0, 0x1F}, {1, 0x07, 0xF8}};
  memset(gc->polygonStipple, 0, sizeof gc->polygonStipple);
  for (const auto &c : cases) {
    SCOPED_TRACE((int)c.lsbFirst);
    gc->pixel.packModes = PixelStoreModes{0, c.lsbFirst, 40, 0, 3, 1};
    std::vector<GLubyte> out(32 * 5, 0xFF);
    glGetPolygonStipple(out.data());
    for (int y = 0; y < 32; y++) {
      const GLubyte expected[5] = {c.first, 0, 0, 0, c.last};
      EXPECT_EQ(memcmp(out.data() + 5 * y, expected, 5), 0) << y;
    }
  }
}

TEST_F(GetStippleTest, IndexTransferActsOnEachBit) {
  GLuint map[2] = {1, 0};
  GLubyte inverted[128];
  for (int k = 0; k < 128; k++) inverted[k] = (GLubyte)~pattern[k];
  const GLubyte *none = nullptr;  // all bits clear
  const struct {
    const char *what;
    GLint shift, offset;
    bool mapColor;
    const GLubyte *expected;
  } cases[] = {
      {"offset 1 flips every bit", 0, 1, false, inverted},
      {"shift 1 clears every bit", 1, 0, false, none},
      {"shift -1 clears every bit", -1, 0, false, none},
      {"shift 32 acts as no shift", 32, 0, false, pattern},
      {"offset 2 changes nothing", 0, 2, false, pattern},
      {"the index map applies", 0, 0, true, inverted},
  };
  PixelMap &itoi = gc->pixel.pixelMaps[0];
  void *savedTable = itoi.table;
  GLint savedSize = itoi.size;
  itoi.table = map, itoi.size = 2;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    gc->pixel.transfer.indexShift = c.shift;
    gc->pixel.transfer.indexOffset = c.offset;
    gc->pixel.transfer.mapColor = c.mapColor;
    GLubyte out[128];
    memset(out, 0x5A, sizeof out);
    glGetPolygonStipple(out);
    for (int k = 0; k < 128; k++) EXPECT_EQ(out[k], c.expected ? c.expected[k] : 0) << k;
  }
  itoi.table = savedTable, itoi.size = savedSize;
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GetStippleTest, InsideBeginEndIsRefusedAndWritesNothing) {
  GLubyte out[128];
  memset(out, 0xEE, sizeof out);
  gc->beginMode = BEGIN_MODE_INSIDE;
  glGetPolygonStipple(out);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_OPERATION);
  for (int k = 0; k < 128; k++) EXPECT_EQ(out[k], 0xEE);
}

}  // namespace
