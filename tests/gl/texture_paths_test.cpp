// Textures that the fast span path and the general path read alike, as an application sees it
// through opengl32: a strip of 8 pixels whose s runs from -1 to 1 is drawn as triangles and as a
// line, on the fast path and on the general path ("__GL_DISABLE_FAST_SPANS") of the 16-bit windows
// and on the general path of the 8-8-8 and 3-3-2 ones (which have no textured fast path). Every
// pixel is held to OpenGL's texel for its s, and the two paths of a window to each other.
// Triangles with projective texture coordinates and in perspective take an index texture, whose
// every texel has a colour of its own, so that each pixel tells the texel it took.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gl/current_context.h"
#include "gl/window64.h"

namespace {

constexpr int kStrip = 8;  // pixels, s from -1 to 1 across them, 4 texels wide: two repeats
constexpr int kX0 = 8, kY0 = 8, kStripRows = 4;

struct Rgb {
  int c[3];
};

// A texture of 4 x 4 texels, its wrap and filter, and OpenGL's texel at s (t inside the texture)
// in 8-bit components.
struct Texture {
  const char *name;
  void (*load)();
  Rgb (*expected)(double s);
};

// Columns red, green, blue, white; nearest, repeating. OpenGL takes the texel floor(4 s) modulo 4,
// so that the negative side repeats the positive one.
const Rgb kColumnColours[4] = {{{255, 0, 0}}, {{0, 255, 0}}, {{0, 0, 255}}, {{255, 255, 255}}};
void LoadColumns() {
  GLubyte texels[4][4][3];
  for (int row = 0; row < 4; row++)
    for (int col = 0; col < 4; col++)
      for (int k = 0; k < 3; k++) texels[row][col][k] = (GLubyte)kColumnColours[col].c[k];
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}
Rgb ColumnAt(double s) { return kColumnColours[(int)floor(4 * s) & 3]; }

// One grey level, bilinear, clamped, with a red border colour: OpenGL reads the border of a
// luminance or intensity texture by its red alone, so the negative side is grey too, half border
// and half texel. The level, 123, is one that 5-bit storage holds, and the fast path's truncating
// GL_REPLACE keeps the grey of both sides at the level that the general path rounds to.
constexpr int kGrey = 123;
template <GLenum BASE>
void LoadGrey() {
  GLubyte texels[4 * 4];
  for (GLubyte &t : texels) t = kGrey;
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)BASE, 4, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
  const GLfloat border[4] = {1, 0, 0, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}
Rgb GreyAt(double s) {
  const int v = s < 0 ? (255 + kGrey) / 2 : kGrey;
  return {{v, v, v}};
}

const Texture kTextures[] = {
    {"nearest, repeat, across s = 0", LoadColumns, ColumnAt},
    {"luminance border, linear, clamp", LoadGrey<GL_LUMINANCE>, GreyAt},
    {"intensity border, linear, clamp", LoadGrey<GL_INTENSITY>, GreyAt},
};

struct WindowFormat {
  const char *name;
  int bits;
  bool green6;
  int channelBits[3];
  bool fastPath;  // has a textured fast path
};

const WindowFormat kWindows[] = {
    {"5-5-5", 16, false, {5, 5, 5}, true},
    {"5-6-5", 16, true, {5, 6, 5}, true},
    {"8-8-8", 32, false, {8, 8, 8}, false},
    {"3-3-2", 8, false, {3, 3, 2}, false},
};

// The strip's row as a quad of triangles, a line through its pixel centres, a wide point, a
// bitmap and a glDrawPixels rectangle; the last three take the texture coordinates s0, t 1/2 alone
// (the point's and the raster position's).
enum Primitive { TRIANGLES, LINE, POINT_PRIMITIVE, BITMAP, DRAW_PIXELS };
const char *const kPrimitiveNames[] = {"triangles", "line", "point", "bitmap", "glDrawPixels"};

// How the strip is drawn: the perspective correction hint, the clip w of its right-hand corners
// (those of the left are 1), which under GL_NICEST takes q / w across it, and t along its lower
// and upper edges.
struct StripView {
  GLenum hint = GL_DONT_CARE;
  double wRight = 1;
  double tLow = 0.25, tHigh = 0.75;
};

// The strip's pixels in 8-bit red, green, blue as the window holds them, for one texture drawn
// with GL_REPLACE, s from s0 to s1; the general path on request.
std::vector<Rgb> DrawStrip(const WindowFormat &f, const Texture &tex, Primitive primitive, bool general,
                           double s0 = -1, double s1 = 1, const StripView &view = {}) {
  if (general)
    setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  else
    unsetenv("__GL_DISABLE_FAST_SPANS");
  std::vector<Rgb> strip;
  EXPECT_TRUE(KvglSetDisplayFormat(f.bits, f.green6));
  {
    Window win;
    tex.load();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, view.hint);
    glEnable(GL_TEXTURE_2D);
    const GLuint generalBefore = CurrentGlContext()->span.trianglesBy[TRIANGLES_BY_GENERAL];
    if (primitive == TRIANGLES) {
      const double w = view.wRight;
      glBegin(GL_QUADS);
      glTexCoord2d(s0, view.tLow);
      glVertex2f(kX0, kY0);
      glTexCoord2d(s1, view.tLow);
      glVertex4d((kX0 + kStrip) * w, kY0 * w, 0, w);
      glTexCoord2d(s1, view.tHigh);
      glVertex4d((kX0 + kStrip) * w, (kY0 + kStripRows) * w, 0, w);
      glTexCoord2d(s0, view.tHigh);
      glVertex2f(kX0, kY0 + kStripRows);
      glEnd();
    } else if (primitive == LINE) {
      // Through the pixel centres of one row: its fragments lie where the quad's do.
      glBegin(GL_LINES);
      glTexCoord2d(s0, 0.5);
      glVertex2f(kX0, kY0 + 0.5f);
      glTexCoord2d(s1, 0.5);
      glVertex2f(kX0 + kStrip, kY0 + 0.5f);
      glEnd();
    } else if (primitive == POINT_PRIMITIVE) {
      // A square of the strip's width whose bottom row is the strip.
      glPointSize(kStrip);
      glBegin(GL_POINTS);
      glTexCoord2d(s0, 0.5);
      glVertex2f(kX0 + kStrip / 2, kY0 + kStrip / 2);
      glEnd();
    } else {
      glTexCoord2d(s0, 0.5);
      glRasterPos2f(kX0, kY0);
      if (primitive == BITMAP) {
        const GLubyte ones[1] = {0xFF};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glBitmap(kStrip, 1, 0, 0, 0, 0, ones);
      } else {
        const std::vector<GLubyte> white(kStrip * 3, 255);
        glDrawPixels(kStrip, 1, GL_RGB, GL_UNSIGNED_BYTE, white.data());
      }
    }
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    if (primitive == TRIANGLES) {
      EXPECT_EQ(CurrentGlContext()->span.trianglesBy[TRIANGLES_BY_GENERAL] != generalBefore, general || !f.fastPath)
          << "the path that drew";
    }
    std::vector<uint8_t> rgb((size_t)kSize * kSize * 3);
    EXPECT_TRUE(KvglReadPixelsRGB(&win.w, KVGL_FRONT, rgb.data(), (size_t)kSize * kSize));
    const int row = kSize - 1 - kY0;  // rows from the top
    for (int x = kX0; x < kX0 + kStrip; x++) {
      const uint8_t *p = &rgb[((size_t)row * kSize + x) * 3];
      strip.push_back({{p[0], p[1], p[2]}});
    }
  }
  KvglSetDisplayFormat(16, FALSE);
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return strip;
}

TEST(GlTexturePaths, NegativeCoordinatesAndLuminanceBordersGiveOpenGlTexelsOnEveryPath) {
  for (const Texture &tex : kTextures)
    for (const WindowFormat &f : kWindows)
      for (Primitive primitive : {TRIANGLES, LINE}) {
        SCOPED_TRACE(testing::Message() << tex.name << ", " << f.name << ", " << kPrimitiveNames[primitive]);
        std::vector<Rgb> byPath[2];
        for (int general = f.fastPath ? 0 : 1; general < 2; general++) {
          byPath[general] = DrawStrip(f, tex, primitive, general != 0);
          for (int i = 0; i < kStrip; i++) {
            const Rgb want = tex.expected(-1.0 + 2.0 * (i + 0.5) / kStrip);
            for (int k = 0; k < 3; k++) {
              // One level of the window's channel, and one of the 5-bit storage of textures
              // without border (255 is held as 254, 128 as 123).
              const int tolerance = 255 / ((1 << f.channelBits[k]) - 1) + 9;
              EXPECT_LE(abs(byPath[general][i].c[k] - want.c[k]), tolerance)
                  << (general ? "general" : "fast") << " path, pixel " << i << " component " << k << ": "
                  << byPath[general][i].c[k] << ", OpenGL " << want.c[k];
            }
          }
        }
        if (!f.fastPath) continue;
        for (int i = 0; i < kStrip; i++)
          for (int k = 0; k < 3; k++)
            EXPECT_EQ(byPath[0][i].c[k], byPath[1][i].c[k]) << "pixel " << i << " component " << k;
      }
}

// --- GL_CLAMP far outside the texture ----------------------------------------------------------

// Two equal rows of 1024 texels, red at s = 0, blue at s = 1 and green between, clamped on both
// axes, with a white border; the mipmapped ones carry every level down to 1 x 1 alike (512 x 1 on).
// Tens of widths out, and past 2^15 widths, OpenGL reads the near edge's texel alone under
// NEAREST, and that texel and the border half and half under LINEAR (u = -1/2 or the width plus
// 1/2; t = 1/2 reads the two rows of level 0 alike and the one row of the others alone, the
// border not at all), nothing of the opposite edge.
constexpr int kEdgeTexels = 1024;
bool Mipmapped(GLenum filter) { return filter != GL_NEAREST && filter != GL_LINEAR; }
template <GLenum MIN, GLenum MAG>
void LoadEdges() {
  for (int level = 0, width = kEdgeTexels, height = 2; width >= 1 && (level == 0 || Mipmapped(MIN));
       level++, width /= 2, height = 1) {
    std::vector<GLubyte> texels((size_t)width * height * 3);
    for (int i = 0; i < width * height; i++) {
      const int column = i % width;
      const Rgb &c = column == 0 ? kColumnColours[0] : column == width - 1 ? kColumnColours[2] : kColumnColours[1];
      for (int k = 0; k < 3; k++) texels[(size_t)i * 3 + k] = (GLubyte)c.c[k];
    }
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  }
  const GLfloat border[4] = {1, 1, 1, 1};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)MIN);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)MAG);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}
const Rgb &EdgeTexel(double s) { return s < 0.5 ? kColumnColours[0] : kColumnColours[2]; }
Rgb EdgeNearest(double s) { return EdgeTexel(s); }
// 255 and 0 give 127.5, written as 128.
Rgb EdgeAndBorder(double s) {
  Rgb v = EdgeTexel(s);
  for (int &c : v.c) c = (c + 255 + 1) / 2;
  return v;
}

TEST(GlTexturePaths, ClampFarOutsideTheTextureReadsTheNearEdgeOnTheFastPath) {
  // The far strips run one width further out from 2^15 widths and beyond, where a 16.16
  // coordinate passes 2^31: converted modulo 2^32, or saturated and then stepped on, they would
  // read the opposite edge. Without perspective correction the strips up to 2^14 widths out take
  // the 16.16 planes, those beyond the float records.
  const struct {
    double s0, s1;
  } rows[] = {{-40, -39},         {40, 41},           {16382, 16383},      {-16382, -16383},
              {32768, 32769},      {-32769, -32770},
              {40000, 40001},     {-40000, -40001},   {1e5, 1e5 + 1},      {-1e5, -1e5 - 1},
              {1e6, 1e6 + 1},     {-1e6, -1e6 - 1}};
  // The strip is minified 128 times: the third texture reads its minifying filter, LINEAR, through
  // the stages that choose between the two, the last two through the mipmap stages (levels 7 and
  // 8).
  const Texture textures[] = {
      {"nearest", LoadEdges<GL_NEAREST, GL_NEAREST>, EdgeNearest},
      {"linear", LoadEdges<GL_LINEAR, GL_LINEAR>, EdgeAndBorder},
      {"linear minified, nearest magnified", LoadEdges<GL_LINEAR, GL_NEAREST>, EdgeAndBorder},
      {"nearest mipmap nearest", LoadEdges<GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST>, EdgeNearest},
      {"linear mipmap linear", LoadEdges<GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR>, EdgeAndBorder},
  };
  // Without perspective correction, with it, and with it where q / w falls to a third across the
  // strip; t = 1/2 throughout.
  const StripView views[] = {{GL_FASTEST, 1, 0.5, 0.5}, {GL_NICEST, 1, 0.5, 0.5}, {GL_NICEST, 3, 0.5, 0.5}};
  for (const auto &row : rows)
    for (const Texture &tex : textures)
      for (const StripView &view : views)
        for (const WindowFormat &f : kWindows) {
          if (!f.fastPath) continue;
          for (bool runs : {true, false}) {
            SCOPED_TRACE(testing::Message() << "s " << row.s0 << " to " << row.s1 << ", " << tex.name << ", "
                                            << (view.hint == GL_FASTEST ? "fastest" : "nicest") << ", w "
                                            << view.wRight << ", " << f.name
                                            << (runs ? "" : ", without the run loops"));
            if (!runs) setenv("__GL_DISABLE_TEXEL_RUNS", "1", 1);
            const std::vector<Rgb> strip = DrawStrip(f, tex, TRIANGLES, false, row.s0, row.s1, view);
            unsetenv("__GL_DISABLE_TEXEL_RUNS");
            const Rgb want = tex.expected(row.s0);
            for (int i = 0; i < kStrip; i++)
              for (int k = 0; k < 3; k++) {
                // One level of the window's channel.
                EXPECT_LE(abs(strip[i].c[k] - want.c[k]), 255 / ((1 << f.channelBits[k]) - 1) + 1)
                    << "pixel " << i << " component " << k << ": " << strip[i].c[k] << ", OpenGL " << want.c[k];
              }
          }
        }
}

TEST(GlTexturePaths, ClampFarOutsideTheTextureReadsTheNearEdgeOnTheGeneralSampler) {
  // From 2^31 / 1024 widths out level 0's coordinate in texels leaves the 32-bit range, where a
  // floor taken as an integer has no side left: it must still read the near edge.
  const double rows[] = {2147483648.0 / kEdgeTexels, 3e6, 1e9, -3e6};
  const Texture textures[] = {
      {"nearest", LoadEdges<GL_NEAREST, GL_NEAREST>, EdgeNearest},
      {"nearest mipmap nearest", LoadEdges<GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST>, EdgeNearest},
  };
  // The 8-8-8 window draws every primitive on the general path and holds the texels' bytes.
  const WindowFormat &f = kWindows[2];
  for (double s0 : rows)
    for (const Texture &tex : textures)
      for (Primitive primitive : {TRIANGLES, LINE, POINT_PRIMITIVE, BITMAP, DRAW_PIXELS}) {
        SCOPED_TRACE(testing::Message() << "s " << s0 << ", " << tex.name << ", " << kPrimitiveNames[primitive]);
        const std::vector<Rgb> strip = DrawStrip(f, tex, primitive, true, s0, s0 < 0 ? s0 - 1 : s0 + 1);
        // The same primitive at a coordinate inside the edge texel (every level's is the colour
        // of level 0's), as the window holds that colour.
        const double inside = s0 < 0 ? 0.0001 : 0.9999;
        const std::vector<Rgb> edge = DrawStrip(f, tex, primitive, true, inside, inside);
        ASSERT_LE(abs(edge[0].c[0] - tex.expected(s0).c[0]) + abs(edge[0].c[2] - tex.expected(s0).c[2]), 2)
            << "the edge texel inside the texture";
        for (int i = 0; i < kStrip; i++)
          for (int k = 0; k < 3; k++)
            EXPECT_EQ(strip[i].c[k], edge[i].c[k]) << "pixel " << i << " component " << k;
      }
}

// --- projective and perspective coordinates, texel by texel ------------------------------------

// A 16 x 16 index texture, nearest and repeating: texel (column, row) has red 16 column + 8, blue
// 16 row + 8 and green 255, so that in a 5-bit channel the column is the red level halved and the
// row the blue level halved, and a lit pixel has green.
constexpr int kIndexSize = 16;
void LoadIndexTexture() {
  GLubyte texels[kIndexSize][kIndexSize][3];
  for (int row = 0; row < kIndexSize; row++)
    for (int col = 0; col < kIndexSize; col++) {
      texels[row][col][0] = (GLubyte)(16 * col + 8);
      texels[row][col][1] = 255;
      texels[row][col][2] = (GLubyte)(16 * row + 8);
    }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kIndexSize, kIndexSize, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

// A corner: window position, clip w (the vertex is sent as (x w, y w, 0, w), which the window's
// orthographic view puts at x, y) and texture coordinates s, t, q (sent as s q, t q, 0, q).
struct Corner {
  double x, y, w, s, t, q;
};
struct IndexTriangle {
  const char *name;
  Corner c[3];
};

// At most one texel a pixel at the corners. The slivers' q falls steeply across them: the first
// one's rows are 0 to 2 pixels long, the second's rows are long and end anywhere in a group.
// Between the exact ends of 16 pixels the fast path's straight line strays from s / q by up to
// D (sqrt(q1) - sqrt(q0)) / (sqrt(q1) + sqrt(q0)) texels, where the 16 pixels span D texels and q / w
// runs from q0 to q1 across them: 1.1 texels where q falls from 2.33 to 0.99 across 20 pixels (the
// first triangle), 4 and 3 on the last two, whose q / w runs over a factor of 20. There the fast
// path divides at each pixel instead.
const IndexTriangle kIndexTriangles[] = {
    {"projective q 2.33 / 0.99 / 1.12 across 20 pixels",
     {{10, 10, 1, 0.061, 0.122, 2.33}, {30, 14, 1, 0.611, 0.183, 0.99}, {16, 32, 1, 0.183, 0.611, 1.12}}},
    {"projective q 2.33 / 0.99 / 1.12 across 56 pixels",
     {{4, 5, 1, 0.05, 0.1, 2.33}, {60, 11, 1, 1.59, 0.26, 0.99}, {18, 58, 1, 0.41, 1.8, 1.12}}},
    {"perspective w 1 / 3 / 0.6",
     {{3, 60, 1, 0.08, 0.03, 1}, {61, 52, 3, 0.88, 0.18, 1}, {30, 2, 0.6, 0.4, 0.79, 1}}},
    {"perspective and projective",
     {{58, 3, 0.7, 0.04, 0.07, 1.8}, {62, 61, 2.2, 0.42, 0.55, 0.8}, {2, 30, 1.3, 0.6, 0.21, 1.3}}},
    {"projective sliver across the rows",
     {{5.3, 2.2, 1, 0.037, 0.037, 2.33}, {8.1, 61.4, 1, 0.185, 0.555, 1.9}, {6.9, 3.1, 1, 0.044, 0.048, 2.0}}},
    {"perspective sliver along the rows, near on the right",
     {{2.4, 30.2, 0.5, 0.051, 0.127, 1}, {61.7, 32.7, 3, 0.254, 0.178, 1}, {3.2, 31.5, 0.51, 0.051, 0.14, 1}}},
    {"perspective sliver along the rows, near on the left",
     {{2.4, 30.2, 3, 0.144, 0.359, 1}, {61.7, 32.7, 0.5, 0.72, 0.503, 1}, {3.2, 31.5, 2.95, 0.146, 0.396, 1}}},
    // q / w runs over a factor of 20 across these two (0.43 to 8.9, and 0.0014 to 0.03).
    {"perspective w 0.38 / 5.93 / 7.45 with projective q 0.32 / 52.74 / 3.21",
     {{45.9, 16.2, 0.38, 0.47, 0.43, 0.32}, {18.5, 35.2, 5.93, 0.15, 0.00, 52.74}, {33.0, 56.5, 7.45, 0.80, 0.24, 3.21}}},
    {"perspective w 2.35 / 2.55 / 35.97 with projective q 0.07 / 0.02 / 0.05",
     {{31.2, 55.6, 2.35, 0.01, 0.51, 0.07}, {63.7, 2.0, 2.55, 0.53, 0.09, 0.02}, {48.9, 52.2, 35.97, 0.22, 0.79, 0.05}}},
};

// s and t are drawn whole repeats on from the table's values: OpenGL takes the same texels, and
// coordinates drawn toward 0 (as by a q taken past the triangle) are far off.
constexpr double kRepeatS = 2, kRepeatT = 1;

// OpenGL's texel at the centre of pixel (x, y): s / q and t / q interpolated with the
// perspective-correct weights, in texels, repeated.
void ExactTexel(const IndexTriangle &tri, int x, int y, int *col, int *row) {
  const Corner *c = tri.c;
  const double px = x + 0.5, py = y + 0.5;
  const double area = (c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y);
  double b[3];
  for (int i = 0; i < 3; i++) {
    const Corner &p = c[(i + 1) % 3], &r = c[(i + 2) % 3];
    b[i] = ((p.x - px) * (r.y - py) - (r.x - px) * (p.y - py)) / area;
  }
  double s = 0, t = 0, q = 0;
  for (int i = 0; i < 3; i++) {
    s += b[i] * (c[i].s + kRepeatS) * c[i].q / c[i].w;
    t += b[i] * (c[i].t + kRepeatT) * c[i].q / c[i].w;
    q += b[i] * c[i].q / c[i].w;
  }
  *col = (int)floor(kIndexSize * s / q) & (kIndexSize - 1);
  *row = (int)floor(kIndexSize * t / q) & (kIndexSize - 1);
}

// Distance of two texel indices on the repeating texture.
int Apart(int a, int b) {
  const int d = abs(a - b) & (kIndexSize - 1);
  return d < kIndexSize - d ? d : kIndexSize - d;
}

// The texel (column, row) each pixel took, -1 for pixels left unlit, with GL_REPLACE on the 5-5-5
// window; the general path on request.
std::vector<int> DrawIndexTriangle(const IndexTriangle &tri, bool general) {
  if (general)
    setenv("__GL_DISABLE_FAST_SPANS", "1", 1);
  else
    unsetenv("__GL_DISABLE_FAST_SPANS");
  std::vector<int> texel((size_t)kSize * kSize * 2, -1);
  {
    Window win;
    LoadIndexTexture();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    const GLuint generalBefore = CurrentGlContext()->span.trianglesBy[TRIANGLES_BY_GENERAL];
    glBegin(GL_TRIANGLES);
    for (const Corner &c : tri.c) {
      glTexCoord4d((c.s + kRepeatS) * c.q, (c.t + kRepeatT) * c.q, 0, c.q);
      glVertex4d(c.x * c.w, c.y * c.w, 0, c.w);
    }
    glEnd();
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(CurrentGlContext()->span.trianglesBy[TRIANGLES_BY_GENERAL] != generalBefore, general)
        << "the path that drew";
    std::vector<uint16_t> px((size_t)kSize * kSize);
    EXPECT_TRUE(KvglReadPixels(&win.w, KVGL_FRONT, px.data(), px.size()));
    for (int r = 0; r < kSize; r++)
      for (int x = 0; x < kSize; x++) {
        const uint16_t p = px[(size_t)r * kSize + x];
        if (!((p >> 5) & 31)) continue;
        const size_t at = ((size_t)(kSize - 1 - r) * kSize + x) * 2;
        texel[at] = ((p >> 10) & 31) >> 1;
        texel[at + 1] = (p & 31) >> 1;
      }
  }
  unsetenv("__GL_DISABLE_FAST_SPANS");
  return texel;
}

// Pixels whose texel lies more than one from OpenGL's on one path, and pixels lit on one path only
// or whose two texels lie more than one apart.
struct PathCount {
  int lit[2] = {0, 0}, wrong[2] = {0, 0}, fastOnly = 0, coverage = 0, apart = 0;
};

// The triangle on both paths against OpenGL's texels; `report` adds failures for the first
// pixels found. A pixel counts in `fastOnly` where the fast path is more than one off and the
// general path is not.
PathCount CountPaths(const IndexTriangle &tri, bool report) {
  PathCount n;
  std::vector<int> byPath[2];
  for (int general = 0; general < 2; general++) byPath[general] = DrawIndexTriangle(tri, general != 0);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize; x++) {
      const size_t at = ((size_t)y * kSize + x) * 2;
      const int *fast = &byPath[0][at], *general = &byPath[1][at];
      if ((fast[0] < 0) != (general[0] < 0)) {
        n.coverage++;
        continue;
      }
      if (fast[0] < 0) continue;
      int col, row;
      ExactTexel(tri, x, y, &col, &row);
      bool off[2];
      for (int p = 0; p < 2; p++) {
        const int *got = p ? general : fast;
        n.lit[p]++;
        off[p] = Apart(got[0], col) > 1 || Apart(got[1], row) > 1;
        if (off[p] && n.wrong[p]++ < 4 && report)
          ADD_FAILURE() << (p ? "general" : "fast") << " path, pixel " << x << "," << y << ": texel " << got[0]
                        << "," << got[1] << ", OpenGL " << col << "," << row;
      }
      n.fastOnly += off[0] && !off[1];
      n.apart += Apart(fast[0], general[0]) > 1 || Apart(fast[1], general[1]) > 1;
    }
  return n;
}

TEST(GlTexturePaths, ProjectiveAndPerspectiveTexelsWithinOneOfOpenGlOnBothPaths) {
  for (const IndexTriangle &tri : kIndexTriangles) {
    SCOPED_TRACE(tri.name);
    const PathCount n = CountPaths(tri, true);
    for (int p = 0; p < 2; p++) {
      EXPECT_GT(n.lit[p], 30) << (p ? "general" : "fast") << " path";
      EXPECT_EQ(n.wrong[p], 0) << (p ? "general" : "fast") << " path, of " << n.lit[p] << " pixels";
    }
    EXPECT_EQ(n.coverage, 0) << "pixels lit on one path only";
    EXPECT_EQ(n.apart, 0) << "pixels whose texels are more than 1 apart on the two paths";
  }
}

// Random magnified triangles with both perspective w and projective q at their corners, in two
// families: w from 0.5 to 3 and q from 0.5 to 2.5, and both from 0.01 to 100 (evenly in their
// logarithms). Where the general path is within one texel of OpenGL's the fast path is too; the
// general path's own misses (float rounding of s / q where q / w spans four orders of magnitude)
// are counted, not held.
TEST(GlTexturePaths, RandomPerspectiveAndProjectiveTrianglesWithinOneOfOpenGlWhereTheGeneralPathIs) {
  const struct {
    const char *name;
    double lo, hi;
    bool logarithmic;
  } families[] = {{"w 0.5 to 3, q 0.5 to 2.5", 0, 0, false}, {"w and q 0.01 to 100", 0.01, 100, true}};
  for (const auto &family : families) {
    SCOPED_TRACE(family.name);
    srand(100);
    auto unit = [] { return (double)rand() / RAND_MAX; };
    PathCount sum;
    int triangles = 0;
    while (triangles < 442) {
      IndexTriangle tri = {"random", {}};
      for (Corner &c : tri.c) {
        c.x = 1 + 62 * unit();
        c.y = 1 + 62 * unit();
        c.s = unit();
        c.t = unit();
        if (family.logarithmic) {
          c.w = family.lo * pow(family.hi / family.lo, unit());
          c.q = family.lo * pow(family.hi / family.lo, unit());
        } else {
          c.w = 0.5 + 2.5 * unit();
          c.q = 0.5 + 2 * unit();
        }
      }
      const Corner *c = tri.c;
      if (fabs((c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y)) < 60) continue;
      triangles++;
      const PathCount n = CountPaths(tri, false);
      for (int p = 0; p < 2; p++) sum.lit[p] += n.lit[p], sum.wrong[p] += n.wrong[p];
      sum.fastOnly += n.fastOnly;
      sum.coverage += n.coverage;
    }
    RecordProperty(std::string(family.name) + ": pixels, fast 2+ off, general 2+ off",
                   std::to_string(sum.lit[0]) + ", " + std::to_string(sum.wrong[0]) + ", " +
                       std::to_string(sum.wrong[1]));
    EXPECT_GT(sum.lit[0], 100000);
    EXPECT_EQ(sum.coverage, 0) << "pixels lit on one path only";
    EXPECT_EQ(sum.fastOnly, 0) << "of " << sum.lit[0] << " pixels; the general path misses " << sum.wrong[1];
  }
}

}  // namespace
