// The board draws what software draws: one case a row (a state and a few primitives), run in
// software on the emulated display and then on the chip of the board at 640x480x16. Most rows name
// one pixel and the colour OpenGL gives it, and both must give that colour. Dithering is off, so
// the colour's nearest 5-bit level is the answer; where the exact value lies half-way between two
// levels either one is. Rows read through the scan-out compare the DAC's 8-bit output instead.
// Two-pass rows draw a primitive, then again under GL_EQUAL (across the switch between chip and
// software, or along another diagonal), and no pixel of the first pass may fail the second; on the
// board each pass is held to the path it was meant to take. The line rule rows draw a table of
// lines that way across each state that sends lines to software. The textured line and point rows
// hold the board's whole picture against software's, the fogged lines within a level of it. Each
// row is a place where the chip's picture once parted from software's: queued chip work under
// glAccum, clears under the colour and depth masks, blend pairs the chip's table cannot encode or
// blends in two passes, blend factors of the source colour, the fragment alpha of textures without
// alpha, GL_DECAL over a texture with alpha, depth left by fragments the alpha test discards, the
// depth a second GL_EQUAL pass finds after a first pass on the other path (vertices off the 1/16
// grid, line ends, polygon offset) or along the other diagonal at a depth whose rounding ties,
// where nearest texels land with and without polygon offset and under a perspective projection,
// polygon offset past either end of the depth range, where the bilinear filter lands and that it
// wraps across the texture's edge, mipmaps blended between levels, the coordinates of textured
// lines and points (q, the filter's bias, GL_REPEAT, texel centres), linear fog per vertex on lines
// held at both ends of the factor, and the gamma ramp at 1.0.
#include <math.h>
#include <stdio.h>

#include <iterator>
#include <ostream>
#include <string>

#include "chip_fixture.h"
#include "offgrid_shapes.h"

namespace {

// What a row holds against what.
enum Check {
  PIXEL,           // the pixel (x, y) shows OpenGL's colour rgb, in software and on the board
  SCAN_OUT_PIXEL,  // the same, read through the scan-out and the DAC instead of from video memory
  // A first pass in red, a second in green under GL_EQUAL and a third in blue added with
  // GL_ALWAYS along the second's path: no pixel both passes reach keeps the first pass's red.
  SECOND_PASS_EVERYWHERE,
  SAME_AS_SOFTWARE,  // every pixel of the board's picture is software's
  NEAR_SOFTWARE,     // every pixel of the board's picture within one level of software's
};

struct ChipCase {
  std::string name;
  std::function<void()> draw;
  Check check;
  int x, y;       // the pixel, window coordinates (y up)
  float rgb[3];   // OpenGL's colour there, 0 to 1
};

void PrintTo(const ChipCase &c, std::ostream *out) { *out << c.name; }

void Start(GLfloat r, GLfloat g, GLfloat b) {
  Project();
  glDisable(GL_DITHER);
  glClearColor(r, g, b, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Quad(GLfloat z, GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, z);
  glVertex3f(kSize, 0, z);
  glVertex3f(kSize, kSize, z);
  glVertex3f(0, kSize, z);
  glEnd();
}

// The whole window as a quad sloped in depth: object z zl at the left edge, zr at the right.
void SlopedQuad(GLfloat zl, GLfloat zr, GLfloat r, GLfloat g, GLfloat b) {
  glColor3f(r, g, b);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, zl);
  glVertex3f(kSize, 0, zr);
  glVertex3f(kSize, kSize, zr);
  glVertex3f(0, kSize, zl);
  glEnd();
}

// The whole window textured with (0, 0) to (extent, extent), in a white colour of alpha a.
void TexturedQuad(GLfloat extent, GLfloat a) {
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, a);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(0, 0);
  glTexCoord2f(extent, 0);
  glVertex2f(kSize, 0);
  glTexCoord2f(extent, extent);
  glVertex2f(kSize, kSize);
  glTexCoord2f(0, extent);
  glVertex2f(0, kSize);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

void Blend(GLenum source, GLenum destination) {
  glEnable(GL_BLEND);
  glBlendFunc(source, destination);
}

// The byte of a 5-bit level, as the texture's 16-bit storage keeps it exactly.
GLubyte LevelByte(int level) { return (GLubyte)((level * 255 + 15) / 31); }

// A side x side RGB level of one grey.
void GreyLevel(GLint level, GLsizei side, int grey) {
  // Rows of 3-byte texels are packed: a 2 x 2 level is 12 bytes, not the 14 that the default
  // 4-byte row alignment would read.
  std::vector<GLubyte> texels((size_t)side * side * 3, LevelByte(grey));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
}

void AccumAfterQueuedWork() {
  Start(0, 0, 0);
  Quad(0, 1, 0, 0, 1);
  glAccum(GL_LOAD, 1.0f);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glAccum(GL_RETURN, 1.0f);
}

void ClearUnderPartialColourMask() {
  Start(0, 0.6f, 0);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void ClearUnderEmptyColourMask() {
  Start(0.2f, 0.4f, 0.6f);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Depth cleared to 0.5, then a clear to 1.0 with depth writes off: a quad at depth 0.75 stays
// hidden.
void DepthClearUnderDepthMask() {
  glClearDepth(0.5);
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_FALSE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDepthMask(GL_TRUE);
  Quad(0.5f, 0, 1, 0, 1);
}

void OneMinusDestinationColour() {
  Start(1, 1, 0);
  Blend(GL_ONE_MINUS_DST_COLOR, GL_ZERO);
  Quad(0, 1, 1, 1, 1);
}

void AdditiveTriangles() {
  Start(0, 0, 1);
  Blend(GL_SRC_ALPHA, GL_ONE);
  Quad(0, 1, 0, 0, 0.5f);
}

// The display stores no alpha: destination alpha reads 1, so the source counts for nothing.
void OneMinusDestinationAlpha() {
  Start(0, 0, 1);
  Blend(GL_ONE_MINUS_DST_ALPHA, GL_ONE);
  Quad(0, 1, 0, 0, 1);
}

void AdditiveLine() {
  Start(0, 0, 1);
  Blend(GL_SRC_ALPHA, GL_ONE);
  glColor4f(1, 0, 0, 0.5f);
  glBegin(GL_LINES);
  glVertex2f(0, 32.5f);
  glVertex2f(kSize, 32.5f);
  glEnd();
}

// Linear fog per vertex (GL_FASTEST) on lines whose eye distance runs from before the fog's start
// to past its end, so the factor is held at 1 and at 0 at the ends: steep and shallow, each way.
void FoggedLines() {
  Start(0, 0, 0);
  glEnable(GL_FOG);
  glHint(GL_FOG_HINT, GL_FASTEST);
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_START, 0.2f);
  glFogf(GL_FOG_END, 0.9f);
  const GLfloat fog[4] = {1.0f, 156.0f / 255, 189.0f / 255, 1.0f};
  glFogfv(GL_FOG_COLOR, fog);
  glColor3ub(74, 74, 198);
  const GLfloat lines[][2][3] = {{{20.3f, 3.2f, -0.1f}, {30.6f, 60.7f, -0.95f}},
                                 {{44.7f, 61.4f, -0.05f}, {37.2f, 2.6f, -0.97f}},
                                 {{2.4f, 10.3f, -0.1f}, {61.2f, 21.7f, -0.95f}},
                                 {{60.6f, 50.2f, -0.05f}, {3.3f, 41.8f, -0.97f}}};
  glBegin(GL_LINES);
  for (const auto &line : lines)
    for (const GLfloat *end : line) glVertex3fv(end);
  glEnd();
  glDisable(GL_FOG);
}

void RgbTextureKeepsFragmentAlpha(GLint env) {
  Start(0, 0, 0);
  GreyLevel(0, 4, 31);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
  Blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  TexturedQuad(1, 0.5f);
}
void ReplaceRgbTexture() { RgbTextureKeepsFragmentAlpha(GL_REPLACE); }
void DecalRgbTexture() { RgbTextureKeepsFragmentAlpha(GL_DECAL); }

// (ONE, x) over a full colour: the chip's table draws these in two passes.
void TwoPassBlend(GLenum destination, const GLfloat under[3], const GLfloat source[4]) {
  Start(under[0], under[1], under[2]);
  Blend(GL_ONE, destination);
  Quad(0, source[0], source[1], source[2], source[3]);
}
void OneOneMinusSourceColour() {
  const GLfloat under[3] = {1, 1, 0}, source[4] = {0, 0.2f, 0.6f, 1};
  TwoPassBlend(GL_ONE_MINUS_SRC_COLOR, under, source);
}
void OneSourceColour() {
  const GLfloat under[3] = {1, 1, 1}, source[4] = {0.2f, 0.6f, 0, 1};
  TwoPassBlend(GL_SRC_COLOR, under, source);
}
void OneSourceAlpha() {
  const GLfloat under[3] = {1, 1, 0}, source[4] = {0.2f, 0, 0, 0.4f};
  TwoPassBlend(GL_SRC_ALPHA, under, source);
}
void OneOneMinusSourceAlpha() {
  const GLfloat under[3] = {1, 1, 0}, source[4] = {0.2f, 0, 0, 0.6f};
  TwoPassBlend(GL_ONE_MINUS_SRC_ALPHA, under, source);
}

// One pass whose destination factor is the source colour's complement: black keeps white white.
void ZeroOneMinusSourceColour() {
  Start(1, 1, 1);
  Blend(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
  Quad(0, 0, 0.2f, 1, 1);
}

// A 4 x 4 texture of one RGBA texel, nearest, in the environment env.
void OneTexelTexture(const GLubyte rgba[4], GLint env) {
  std::vector<GLubyte> texels(4 * 4 * 4);
  for (size_t i = 0; i < texels.size(); i++) texels[i] = rgba[i % 4];
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, env);
}

// GL_DECAL over blue texels of alpha 8/15 (exact in four bits): red fragments become
// 7/15 red + 8/15 blue, where replacing them would give the texel itself.
const GLubyte kDecalTexel[4] = {0, 0, 255, 136};
void DecalRgbaTriangles() {
  Start(0, 0, 0);
  OneTexelTexture(kDecalTexel, GL_DECAL);
  glEnable(GL_TEXTURE_2D);
  glTexCoord2f(0.5f, 0.5f);
  Quad(0, 1, 0, 0, 1);
  glDisable(GL_TEXTURE_2D);
}
void DecalRgbaLine() {
  Start(0, 0, 0);
  OneTexelTexture(kDecalTexel, GL_DECAL);
  glEnable(GL_TEXTURE_2D);
  glColor3f(1, 0, 0);
  glBegin(GL_LINES);
  glTexCoord2f(0.5f, 0.5f);
  glVertex2f(0, 32.5f);
  glVertex2f(kSize, 32.5f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}

// A nearer quad whose alpha fails the test, with depth writes on, then a farther one: the first
// leaves no depth behind, so the second shows.
void AlphaFailedWritesNoDepth() {
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  Quad(-0.5f, 1, 0, 0, 0.25f);
  Quad(0.5f, 0, 1, 0, 1);
}

// A first pass with the stencil test on (drawn in software), then the same quad again under
// GL_EQUAL without it (drawn by the chip): the second pass finds the depth the first stored.
void EqualAfterStencilPass(GLfloat zl, GLfloat zr) {
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  SlopedQuad(zl, zr, 1, 0, 0);
  glDisable(GL_STENCIL_TEST);
  glDepthFunc(GL_EQUAL);
  SlopedQuad(zl, zr, 0, 1, 0);
}
// Depth 0.25 everywhere: 16383.75 units of 65535, stored as 16384.
void EqualAfterStencilFlat() { EqualAfterStencilPass(-0.5f, -0.5f); }
// Depth 0 to 0.25 across; 0.126953125 at x = 32.5: 8319.87 units, stored as 8320.
void EqualAfterStencilSloped() { EqualAfterStencilPass(-1, -0.5f); }

// An n x n RGB texture, nearest, whose texel (column i, row j) has red level 4i and green level 4j.
void ColumnRowTexture(int n) {
  std::vector<GLubyte> texels((size_t)n * n * 3);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      GLubyte *t = &texels[((size_t)j * n + i) * 3];
      t[0] = LevelByte(4 * i);
      t[1] = LevelByte(4 * j);
      t[2] = 0;
    }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, n, n, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void PolygonOffsetOn() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1, 1);
}

// Eight texels of 8 pixels across and down the window, placed so that their columns start a
// quarter pixel right of a pixel edge (x = 8i + 0.25) and their rows a quarter pixel below one
// (y = 8j - 0.25): pixel (16, 15) lies in column 2, row 1 by its centre, where its corner lies in
// column 1, row 2.
void NearestOrthographic(bool offset) {
  Start(0, 0, 0);
  ColumnRowTexture(8);
  if (offset) PolygonOffsetOn();
  glEnable(GL_TEXTURE_2D);
  const GLfloat s0 = -0.25f / kSize, t0 = 0.25f / kSize;
  glBegin(GL_QUADS);
  glTexCoord2f(s0, t0);
  glVertex2f(0, 0);
  glTexCoord2f(s0 + 1, t0);
  glVertex2f(kSize, 0);
  glTexCoord2f(s0 + 1, t0 + 1);
  glVertex2f(kSize, kSize);
  glTexCoord2f(s0, t0 + 1);
  glVertex2f(0, kSize);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}
void NearestOrthographicPlain() { NearestOrthographic(false); }
void NearestOrthographicOffset() { NearestOrthographic(true); }

// The window as a quad leaning away to the right: its left edge at eye depth 1, its right edge at
// 2, so that 1/w runs from 1 to 1/2 across while the quad still fills the window. s runs from 0
// to 1 with the eye's x, which puts window x at s = x / (128 - x): the eight columns start at
// x = 128i / (8 + i), the second at 14.22. Pixel 14 lies in column 1 by its centre (s = 0.1278),
// in column 0 by its corner (s = 0.1228). t is 1/16 throughout: row 0.
void NearestPerspective(bool offset) {
  Start(0, 0, 0);
  ColumnRowTexture(8);
  if (offset) PolygonOffsetOn();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(0, kSize, 0, kSize, 1, 10);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  const GLfloat t = 1.0f / 16;
  glBegin(GL_QUADS);
  glTexCoord2f(0, t);
  glVertex3f(0, 0, -1);
  glTexCoord2f(1, t);
  glVertex3f(2 * kSize, 0, -2);
  glTexCoord2f(1, t);
  glVertex3f(2 * kSize, 2 * kSize, -2);
  glTexCoord2f(0, t);
  glVertex3f(0, kSize, -1);
  glEnd();
  glDisable(GL_TEXTURE_2D);
}
void NearestPerspectivePlain() { NearestPerspective(false); }
void NearestPerspectiveOffset() { NearestPerspective(true); }

// Four columns of levels 0, 8, 16 and 24 across the window: texel centres at x = 8, 24, 40, 56.
void BilinearRamp() {
  Start(0, 0, 0);
  GLubyte texels[4 * 4 * 3];
  for (int i = 0; i < 16; i++)
    for (int k = 0; k < 3; k++) texels[i * 3 + k] = LevelByte(8 * (i % 4));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 4, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  TexturedQuad(1, 1);
}

// Level 0 white and every smaller level black, minified by the square root of 2 (lambda 0.5):
// half of each.
void TrilinearBetweenLevels() {
  Start(0, 0, 0);
  for (GLint level = 0, side = 64; side >= 1; level++, side /= 2) GreyLevel(level, side, level == 0 ? 31 : 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  TexturedQuad(1.41421356f, 1);
}

void WhiteOnTheScreen() { Start(1, 1, 1); }

// The whole window sloped from depth 0 at the left edge to 1 at the right, moved by a polygon
// offset partly past an end of the range under GL_ALWAYS in red, then again without offset under
// GL_LESS in green: held to the range at every pixel, the offset depth lies behind the plain one
// wherever the offset pushed the quad back, and in front of it wherever it pulled it forward.
void OffsetQuadThenPlain(GLfloat factor, GLfloat units) {
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(factor, units);
  SlopedQuad(-1, 1, 1, 0, 0);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDepthFunc(GL_LESS);
  SlopedQuad(-1, 1, 0, 1, 0);
}

// Two-pass scenes across the switch between the chip and software, made by a state the chip
// cannot draw that leaves every fragment as it was: the stencil test (always passing, keeping every
// value), and for lines also a colour mask off blue alone, the logic op GL_COPY and a line stipple
// of all ones.
enum Primitive { SLOPED_TRIANGLE, PERSPECTIVE_TRIANGLE, OFFSET_TRIANGLE, SLOPED_LINE, LINE_TABLE, RANDOM_LINES };
enum SoftwareState { STENCIL, COLOUR_MASK, LOGIC_OP, LINE_STIPPLE };
struct TwoPassScene {
  Primitive primitive;
  bool chipFirst;  // the first pass on the chip and the second in software, or the other way
  GLfloat dx, dy;  // every corner moved by this much (window coordinates, y up)
  SoftwareState software = STENCIL;
  bool mirrored = false;  // the line table upside down (y = size - y): every line's y runs the other way
};

void SoftwarePath(SoftwareState state, bool on) {
  switch (state) {
    case STENCIL:
      if (!on) break;
      glStencilFunc(GL_ALWAYS, 1, 0xFF);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
      break;
    case COLOUR_MASK:
      glColorMask(GL_TRUE, GL_TRUE, on ? GL_FALSE : GL_TRUE, GL_TRUE);
      break;
    case LOGIC_OP:
      glLogicOp(GL_COPY);
      break;
    case LINE_STIPPLE:
      glLineStipple(1, 0xFFFF);
      break;
  }
  const GLenum enable[] = {GL_STENCIL_TEST, 0, GL_COLOR_LOGIC_OP, GL_LINE_STIPPLE};
  if (enable[state]) on ? glEnable(enable[state]) : glDisable(enable[state]);
}

// Lines of every kind (window coordinates, y up, and window depth at each end): horizontal with
// its ends off the pixel centres, the one whose end stays inside its diamond; nearly horizontal
// with ends on pixel corners, whose middle crosses a row edge exactly at a pixel centre; vertical
// on a column edge; both diagonals; sloped x-major and y-major. No depth lies half-way between two
// of the buffer's values at a pixel where lines cross, where the paths may round it apart.
const GLfloat kLineTable[][2][3] = {
    {{10.2f, 20.5f, 0.3f}, {20.7f, 20.5f, 0.6f}},
    {{4, 20, 0.2f}, {60, 22, 0.75f}},
    {{32, 4, 0.7f}, {32, 60, 0.25f}},
    {{5, 6, 0.1f}, {57, 58, 0.9f}},
    {{6, 57, 0.4f}, {58, 5, 0.45f}},
    {{2.3f, 10.5f, 0.2f}, {61.6f, 27.2f, 0.8f}},
    {{40.1f, 2.2f, 0.85f}, {48.7f, 61.9f, 0.15f}},
};

// Seeded random lines across the window, each of its own slope, ends off the grid and window
// depths anywhere in the range: the first half one pixel wide, the rest two.
struct RandomLine {
  GLfloat end[2][3];
};
const std::vector<RandomLine> &RandomLines() {
  static const std::vector<RandomLine> lines = [] {
    std::vector<RandomLine> out(160);
    unsigned seed = 20261216u;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (GLfloat)(seed >> 8) / (GLfloat)(1u << 24);
    };
    for (RandomLine &l : out)
      for (auto &e : l.end) e[0] = 2 + 60 * next(), e[1] = 2 + 60 * next(), e[2] = next();
    return out;
  }();
  return lines;
}

void DrawPrimitive(const TwoPassScene &scene) {
  const GLfloat dx = scene.dx, dy = scene.dy;
  switch (scene.primitive) {
    case SLOPED_TRIANGLE:
    case OFFSET_TRIANGLE:
      if (scene.primitive == OFFSET_TRIANGLE) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1, 1);
      }
      glBegin(GL_TRIANGLES);
      for (const GLfloat *c : kSlopedTriangle) glVertex3f(c[0] + dx, c[1] + dy, 2 * c[2] - 1);
      glEnd();
      glDisable(GL_POLYGON_OFFSET_FILL);
      break;
    case PERSPECTIVE_TRIANGLE: {
      // The sloped triangle's window corners at eye depths 1, 2 and 4.
      const GLfloat depth[3] = {1, 2, 4};
      DrawInPerspective(GL_TRIANGLES, kSlopedTriangle, depth, 3, dx, dy, kSize);
      Project();
      break;
    }
    case SLOPED_LINE:
      glBegin(GL_LINES);
      glVertex3f(2.3f + dx, 10.5f + dy, -0.6f);
      glVertex3f(61.6f + dx, 27.2f + dy, 0.6f);
      glEnd();
      break;
    case RANDOM_LINES: {
      const std::vector<RandomLine> &lines = RandomLines();
      for (size_t half = 0; half < 2; half++) {
        glLineWidth(half ? 2.0f : 1.0f);
        glBegin(GL_LINES);
        for (size_t i = half * lines.size() / 2; i < (half + 1) * lines.size() / 2; i++)
          for (const GLfloat *end : lines[i].end) glVertex3f(end[0] + dx, end[1] + dy, 2 * end[2] - 1);
        glEnd();
      }
      glLineWidth(1.0f);
      break;
    }
    case LINE_TABLE:
      glBegin(GL_LINES);
      for (const auto &line : kLineTable)
        for (const GLfloat *end : line) {
          const GLfloat y = scene.mirrored ? kSize - end[1] : end[1];
          glVertex3f(end[0] + dx, y + dy, 2 * end[2] - 1);
        }
      glEnd();
      break;
  }
}

// Words the chip took into its triangle object's vertex methods since the trace was cleared.
ULONG ChipVertexWords() {
  ULONG words = 0;
  for (ULONG i = 0; i < KvxTraceCount(); i++) {
    KvxTraceEntry e = {};
    KvxTraceAt(i, &e);
    words += e.method >= 0x1000 && e.method < 0x2000;
  }
  return words;
}

// One pass, held on the board to the path it was meant to take: the chip takes its vertices, or
// none reach it.
void Pass(const std::function<void()> &draw, bool onChip) {
  const HwContext *hc = CurrentHardware();
  const bool board = hc && hc->hw.ready;
  glFinish();
  KvxTraceClear();
  draw();
  glFinish();
  EXPECT_EQ(ChipVertexWords() > 0, board && onChip) << (onChip ? "a chip pass" : "a software pass");
}

void TwoPasses(const TwoPassScene &scene) {
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  SoftwarePath(scene.software, !scene.chipFirst);
  glColor3f(1, 0, 0);
  Pass([&] { DrawPrimitive(scene); }, scene.chipFirst);
  SoftwarePath(scene.software, scene.chipFirst);
  glDepthFunc(GL_EQUAL);
  glColor3f(0, 1, 0);
  Pass([&] { DrawPrimitive(scene); }, !scene.chipFirst);
  SoftwarePath(scene.software, false);
}

// A square at object depth 0 (window depth 0.5, where the stored value's rounding is a tie), then
// again under GL_EQUAL split along its other diagonal, both passes on the same path.
void SquareCorners(int first) {
  const GLfloat corners[4][2] = {{8, 8}, {56, 8}, {56, 56}, {8, 56}};
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; i++) glVertex3f(corners[(first + i) % 4][0], corners[(first + i) % 4][1], 0);
  glEnd();
}
void SquareOtherDiagonal() {
  Start(0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3f(1, 0, 0);
  Pass([] { SquareCorners(0); }, true);
  glDepthFunc(GL_EQUAL);
  glColor3f(0, 1, 0);
  Pass([] { SquareCorners(1); }, true);
}

// Textured lines and points on an 8 x 8 texture of columns (red level 4 i) and rows (green level
// 4 j), each texel 8 pixels of the window.
void TexturedPrimitives(GLenum filter, GLenum wrap, const std::function<void()> &draw) {
  Start(0, 0, 0);
  ColumnRowTexture(8);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glEnable(GL_TEXTURE_2D);
  draw();
  glDisable(GL_TEXTURE_2D);
}

// A line across the window at height y whose s runs from s0 to s1 (with q), t fixed.
void TexturedLine(GLfloat y, GLfloat s0, GLfloat s1, GLfloat t, GLfloat q) {
  glBegin(GL_LINES);
  glTexCoord4f(s0 * q, t * q, 0, q);
  glVertex2f(-4, y);
  glTexCoord4f(s1 * q, t * q, 0, q);
  glVertex2f(kSize + 4, y);
  glEnd();
}

void TexturedPoint(GLfloat x, GLfloat y, GLfloat s, GLfloat t, GLfloat q) {
  glBegin(GL_POINTS);
  glTexCoord4f(s * q, t * q, 0, q);
  glVertex2f(x, y);
  glEnd();
}

// GL_LINEAR exactly at texel centres, where it gives the texel itself: lines of one texel and
// points at the centres of texels (0, 0), (5, 0) and (5, 2).
void LinearLinesAtTexelCentres() {
  TexturedPrimitives(GL_LINEAR, GL_CLAMP, [] {
    TexturedLine(12.5f, 1.5f / 8, 1.5f / 8, 1.5f / 8, 1);
    TexturedLine(40.5f, 6.5f / 8, 6.5f / 8, 5.5f / 8, 1);
  });
}
void LinearPointsAtTexelCentres() {
  TexturedPrimitives(GL_LINEAR, GL_CLAMP, [] {
    glPointSize(4);
    TexturedPoint(10, 10, 0.5f / 8, 0.5f / 8, 1);
    TexturedPoint(30, 40, 5.5f / 8, 0.5f / 8, 1);
    TexturedPoint(50, 20, 5.5f / 8, 2.5f / 8, 1);
  });
}
// Coordinates given with q = 2: s / q and t / q are what counts.
void NearestLinesWithQ() {
  TexturedPrimitives(GL_NEAREST, GL_CLAMP, [] {
    TexturedLine(20.5f, 0, 1, 3.5f / 8, 2);
    TexturedLine(44.5f, 0.25f, 0.75f, 6.5f / 8, 2);
  });
}
void NearestPointsWithQ() {
  TexturedPrimitives(GL_NEAREST, GL_CLAMP, [] {
    glPointSize(3);
    for (int i = 0; i < 6; i++) TexturedPoint(6.5f + 10 * i, 32.5f, (i + 0.5f) / 8, (7 - i + 0.5f) / 8, 2);
  });
}
// Column edges a quarter pixel left of a pixel centre: s = 0 at window x = 0.25, so column i
// starts at 8 i + 0.25, and pixel 8 i lies in column i by its centre (8 i + 0.5) but in column
// i - 1 by its left edge.
void NearestLinesAcrossColumns() {
  TexturedPrimitives(GL_NEAREST, GL_CLAMP, [] {
    const GLfloat s0 = (-4 - 0.25f) / kSize, s1 = (kSize + 4 - 0.25f) / kSize;
    TexturedLine(30.5f, s0, s1, 2.5f / 8, 1);
  });
}
// s from -0.5 to 0.5 across the window under GL_REPEAT: the left half shows the last four columns;
// a linear filter wraps from the last column to the first at s = 0, a nearest one steps there.
void RepeatedLinesAcrossZero(GLenum filter) {
  TexturedPrimitives(filter, GL_REPEAT, [] {
    TexturedLine(25.5f, -0.5f - 4.0f / kSize, 0.5f + 4.0f / kSize, 4.5f / 8, 1);
  });
}
// Points at the centres of texels (-1, 1) and (2, -2), that is of (7, 1) and (2, 6).
void RepeatedPointsAcrossZero(GLenum filter) {
  TexturedPrimitives(filter, GL_REPEAT, [] {
    glPointSize(3);
    TexturedPoint(20.5f, 20.5f, -0.5f / 8, 1.5f / 8, 1);
    TexturedPoint(40.5f, 40.5f, 2.5f / 8, -1.5f / 8, 1);
  });
}

const ChipCase kChipCases[] = {
    {"accum_after_queued_work", AccumAfterQueuedWork, PIXEL, 32, 32, {1, 0, 0}},
    {"clear_under_partial_colour_mask", ClearUnderPartialColourMask, PIXEL, 32, 32, {1, 0.6f, 1}},
    {"clear_under_empty_colour_mask", ClearUnderEmptyColourMask, PIXEL, 32, 32, {0.2f, 0.4f, 0.6f}},
    {"depth_clear_under_depth_mask", DepthClearUnderDepthMask, PIXEL, 32, 32, {0, 0, 0}},
    {"blend_one_minus_dst_colour", OneMinusDestinationColour, PIXEL, 32, 32, {0, 0, 1}},
    {"blend_additive_triangles", AdditiveTriangles, PIXEL, 32, 32, {0.5f, 0, 1}},
    {"blend_one_minus_dst_alpha", OneMinusDestinationAlpha, PIXEL, 32, 32, {0, 0, 1}},
    {"blend_additive_line", AdditiveLine, PIXEL, 32, 32, {0.5f, 0, 1}},
    {"replace_rgb_texture_alpha", ReplaceRgbTexture, PIXEL, 32, 32, {0.5f, 0.5f, 0.5f}},
    {"decal_rgb_texture_alpha", DecalRgbTexture, PIXEL, 32, 32, {0.5f, 0.5f, 0.5f}},
    {"decal_rgba_texture_triangles", DecalRgbaTriangles, PIXEL, 32, 32, {7.0f / 15, 0, 8.0f / 15}},
    {"decal_rgba_texture_line", DecalRgbaLine, PIXEL, 32, 32, {7.0f / 15, 0, 8.0f / 15}},
    {"alpha_failed_writes_no_depth", AlphaFailedWritesNoDepth, PIXEL, 32, 32, {0, 1, 0}},
    {"equal_after_stencil_pass_flat", EqualAfterStencilFlat, PIXEL, 32, 32, {0, 1, 0}},
    {"equal_after_stencil_pass_sloped", EqualAfterStencilSloped, PIXEL, 32, 32, {0, 1, 0}},
    {"blend_one_one_minus_src_colour", OneOneMinusSourceColour, PIXEL, 32, 32, {1, 1, 0.6f}},
    {"blend_one_src_colour", OneSourceColour, PIXEL, 32, 32, {0.4f, 1, 0}},
    {"blend_one_src_alpha", OneSourceAlpha, PIXEL, 32, 32, {0.6f, 0.4f, 0}},
    {"blend_one_one_minus_src_alpha", OneOneMinusSourceAlpha, PIXEL, 32, 32, {0.6f, 0.4f, 0}},
    {"blend_zero_one_minus_src_colour", ZeroOneMinusSourceColour, PIXEL, 32, 32, {1, 0.8f, 0}},
    {"nearest_texel_orthographic", NearestOrthographicPlain, PIXEL, 16, 15, {8.0f / 31, 4.0f / 31, 0}},
    {"nearest_texel_orthographic_offset", NearestOrthographicOffset, PIXEL, 16, 15, {8.0f / 31, 4.0f / 31, 0}},
    {"nearest_texel_perspective", NearestPerspectivePlain, PIXEL, 14, 32, {4.0f / 31, 0, 0}},
    {"nearest_texel_perspective_offset", NearestPerspectiveOffset, PIXEL, 14, 32, {4.0f / 31, 0, 0}},
    // Units 200 of 256 / 65535 each: 0.78 of the range, which takes x = 56 (depth 0.88) to 1.66.
    {"offset_past_the_far_end_held", [] { OffsetQuadThenPlain(0, 200); }, PIXEL, 56, 32, {0, 1, 0}},
    // Factor -48 over a slope of 1 / 64: -0.75, which takes x = 8 (depth 0.13) to -0.62.
    {"offset_past_the_near_end_held", [] { OffsetQuadThenPlain(-48, 0); }, PIXEL, 8, 32, {1, 0, 0}},
    // u = 24.5 / 16 - 0.5 = 1.03125 texels: level 8.25.
    {"bilinear_lands_on_texel_centres", BilinearRamp, PIXEL, 24, 32, {8.25f / 31, 8.25f / 31, 8.25f / 31}},
    // u = 2.5 / 16 - 0.5 = -0.34375: GL_REPEAT weighs the last column (level 24) by 0.34375 and the
    // first (level 0) by the rest; a filter that clamped there would give 0.
    {"bilinear_repeat_wraps_across_the_edge", BilinearRamp, PIXEL, 2, 32, {8.25f / 31, 8.25f / 31, 8.25f / 31}},
    {"trilinear_blends_two_levels", TrilinearBetweenLevels, PIXEL, 32, 32, {0.5f, 0.5f, 0.5f}},
    {"gamma_one_is_the_identity", WhiteOnTheScreen, SCAN_OUT_PIXEL, 32, 32, {1, 1, 1}},
    {"equal_pass_square_other_diagonal", SquareOtherDiagonal, SECOND_PASS_EVERYWHERE, 0, 0, {0, 0, 0}},
    {"fogged_lines_eye_distance_varying", FoggedLines, NEAR_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_lines_linear_at_texel_centres", LinearLinesAtTexelCentres, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_points_linear_at_texel_centres", LinearPointsAtTexelCentres, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_lines_q_two", NearestLinesWithQ, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_points_q_two", NearestPointsWithQ, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_lines_nearest_edge_left_of_centre", NearestLinesAcrossColumns, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_lines_repeat_across_zero", [] { RepeatedLinesAcrossZero(GL_LINEAR); }, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_points_repeat_across_zero", [] { RepeatedPointsAcrossZero(GL_LINEAR); }, SAME_AS_SOFTWARE, 0, 0, {0, 0, 0}},
    {"textured_lines_nearest_repeat_across_zero", [] { RepeatedLinesAcrossZero(GL_NEAREST); }, SAME_AS_SOFTWARE, 0, 0,
     {0, 0, 0}},
    {"textured_points_nearest_repeat_across_zero", [] { RepeatedPointsAcrossZero(GL_NEAREST); }, SAME_AS_SOFTWARE, 0,
     0, {0, 0, 0}},
};

// The table, then a GL_EQUAL second pass across the switch for every primitive, order, corner
// offset and direction of the offset in y.
std::vector<ChipCase> Cases() {
  std::vector<ChipCase> cases(std::begin(kChipCases), std::end(kChipCases));
  const struct {
    Primitive primitive;
    const char *name;
  } primitives[] = {{SLOPED_TRIANGLE, "sloped_triangle"},
                    {PERSPECTIVE_TRIANGLE, "perspective_triangle"},
                    {OFFSET_TRIANGLE, "offset_triangle"},
                    {SLOPED_LINE, "sloped_line"}};
  // Corners on the 1/16 grid, half-way between two of its points, off it and half a pixel off.
  const struct {
    GLfloat d;
    const char *name;
  } offsets[] = {{0, "0"}, {1.0f / 32, "1_32"}, {0.3f, "0_3"}, {0.5f, "0_5"}};
  for (const auto &p : primitives)
    for (bool chipFirst : {true, false})
      for (int up : {1, -1})
        for (const auto &o : offsets) {
          const TwoPassScene scene = {p.primitive, chipFirst, o.d, up * o.d};
          char name[96];
          snprintf(name, sizeof name, "equal_pass_%s_%s_%s_%s", chipFirst ? "chip_then_software" : "software_then_chip",
                   p.name, up > 0 ? "up" : "down", o.name);
          cases.push_back({name, [scene] { TwoPasses(scene); }, SECOND_PASS_EVERYWHERE, 0, 0, {0, 0, 0}});
        }
  // The line table across each state that sends lines to software, as given and upside down, with
  // its ends as listed, 1/1024 off, and moved by half a pixel.
  const struct {
    SoftwareState state;
    const char *name;
  } states[] = {{STENCIL, "stencil"},
                {COLOUR_MASK, "colour_mask"},
                {LOGIC_OP, "logic_op"},
                {LINE_STIPPLE, "stipple"}};
  const struct {
    GLfloat d;
    const char *name;
  } moves[] = {{0, "as_listed"}, {1.0f / 1024, "1_1024"}, {0.5f, "0_5"}};
  for (const auto &state : states)
    for (bool chipFirst : {true, false})
      for (bool mirrored : {false, true})
        for (const auto &m : moves) {
          const TwoPassScene scene = {LINE_TABLE, chipFirst, m.d, m.d, state.state, mirrored};
          char name[96];
          snprintf(name, sizeof name, "line_rule_%s_%s_%s_%s",
                   chipFirst ? "chip_then_software" : "software_then_chip", state.name,
                   mirrored ? "upside_down" : "upright", m.name);
          cases.push_back({name, [scene] { TwoPasses(scene); }, SECOND_PASS_EVERYWHERE, 0, 0, {0, 0, 0}});
        }
  // Random sloped lines across each such state, their ends off the grid as drawn.
  for (const auto &state : states)
    for (bool chipFirst : {true, false}) {
      const TwoPassScene scene = {RANDOM_LINES, chipFirst, 0, 0, state.state};
      char name[96];
      snprintf(name, sizeof name, "random_lines_%s_%s", chipFirst ? "chip_then_software" : "software_then_chip",
               state.name);
      cases.push_back({name, [scene] { TwoPasses(scene); }, SECOND_PASS_EVERYWHERE, 0, 0, {0, 0, 0}});
    }
  return cases;
}

// Each channel of a 5-5-5 word is the colour's nearest level (either, half-way).
bool NearestLevels(uint16_t word, const float rgb[3]) {
  for (int k = 0; k < 3; k++)
    if (fabs((word >> (10 - 5 * k) & 31) - rgb[k] * 31.0) > 0.5 + 1e-4) return false;
  return true;
}

// Each byte of 0x00RRGGBB is the colour's byte.
bool ExactBytes(ULONG rgb8, const float rgb[3]) {
  for (int k = 0; k < 3; k++)
    if (fabs((double)(rgb8 >> (16 - 8 * k) & 0xFF) - rgb[k] * 255.0) > 0.5) return false;
  return true;
}

// The 5-5-5 word as the DAC's identity ramp shows it.
ULONG Widened(uint16_t word) {
  ULONG out = 0;
  for (int k = 0; k < 3; k++) {
    const ULONG c = word >> (10 - 5 * k) & 31;
    out |= (c << 3 | c >> 2) << (16 - 8 * k);
  }
  return out;
}

// What a SECOND_PASS_EVERYWHERE scene left: pixels the first pass drew (red, or the second's
// green over it), of which those that kept the red and missed the second pass.
struct PassCount {
  int drawn, failed;
};
PassCount CountPasses(const std::function<uint16_t(int, int)> &word) {
  PassCount n = {0, 0};
  for (int row = 0; row < kSize; row++)
    for (int x = 0; x < kSize; x++) {
      const uint16_t w = word(x, row);
      const bool red = (w >> 10 & 31) != 0, green = (w >> 5 & 31) != 0;
      n.drawn += red || green;
      n.failed += red && !green;
    }
  return n;
}

class ChipAgrees : public ChipBoard, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(ChipAgrees, WithSoftware) {
  const ChipCase &c = GetParam();
  const int row = kSize - 1 - c.y;
  const std::vector<uint16_t> software = Software(c.draw);
  OpenOnBoard();
  DrawOnChip(c.draw);
  glFinish();
  ASSERT_EQ(CurrentHardware()->hw.lost, 0) << "the chip's channel was lost";
  const uint16_t soft = software[(size_t)row * kSize + c.x] & 0x7FFF;
  switch (c.check) {
    case SCAN_OUT_PIXEL: {
      std::vector<ULONG> screen(640 * 480);
      ULONG width = 0, height = 0;
      ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
      ASSERT_EQ(width, 640u);
      const ULONG board = screen[(size_t)row * width + c.x] & 0xFFFFFF;
      EXPECT_TRUE(ExactBytes(Widened(soft), c.rgb)) << "software 0x" << std::hex << Widened(soft);
      EXPECT_TRUE(ExactBytes(board, c.rgb)) << "board 0x" << std::hex << board;
      break;
    }
    case PIXEL: {
      const uint16_t board = ScreenWord(c.x, row) & 0x7FFF;
      EXPECT_TRUE(NearestLevels(soft, c.rgb)) << "software 0x" << std::hex << soft;
      EXPECT_TRUE(NearestLevels(board, c.rgb)) << "board 0x" << std::hex << board;
      break;
    }
    case SECOND_PASS_EVERYWHERE: {
      const PassCount inSoftware = CountPasses([&](int x, int y) { return software[(size_t)y * kSize + x]; });
      const PassCount onBoard = CountPasses([](int x, int y) { return ScreenWord(x, y); });
      EXPECT_GT(inSoftware.drawn, 0);
      EXPECT_EQ(inSoftware.failed, 0) << "of " << inSoftware.drawn << " pixels in software";
      EXPECT_GT(onBoard.drawn, 0);
      EXPECT_EQ(onBoard.failed, 0) << "of " << onBoard.drawn << " pixels on the board";
      break;
    }
    case SAME_AS_SOFTWARE:
    case NEAR_SOFTWARE: {
      const int steps = c.check == NEAR_SOFTWARE ? 1 : 0;
      int differing = 0, drawn = 0;
      for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
          const uint16_t s = software[(size_t)y * kSize + x] & 0x7FFF, b = ScreenWord(x, y) & 0x7FFF;
          drawn += s != 0;
          if ((s != 0) != (b != 0) || ChannelSteps(s, b) > steps) {
            if (differing < 8) ADD_FAILURE() << "(" << x << ", " << y << "): software 0x" << std::hex << s << ", board 0x" << b;
            differing++;
          }
        }
      EXPECT_GT(drawn, 0);
      EXPECT_EQ(differing, 0) << "of " << drawn << " pixels software drew";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChipAgrees, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ChipCase> &info) { return std::string(info.param.name); });

}  // namespace
