// The generated span walk and triangle routine against the fixed rasterizer: the same span-stage
// calls (rows, x, masks, buffer addresses, interpolants) over a table of states and triangles,
// walks started from the fixed rasterizer's own record, zero-area triangles and refused access,
// the access count and hooks around every triangle, the caller's x87 control word, and a draw
// buffer switched under a cached routine.
#include <stdint.h>
#include <stdlib.h>

#include <math.h>

#include <memory>
#include <random>
#include <vector>

#include "codegen/og_gen.h"
#include "codegen/og_walk.h"
#include "codegen/gen_raster.h"
#include "raster/spanrec.h"

using namespace rastertest;

namespace {

GlVertex GridVertex(int64_t gx, int64_t gy, GLfloat z, GLfloat red, GLfloat green) {
  GlVertex v = makeVertex(0, 0, red, green, 0.25f, 0.75f);
  v.window[0] = (GLfloat)((double)kBias + (double)gx / 16.0);
  v.window[1] = (GLfloat)((double)kBias + (double)gy / 16.0);
  v.window[2] = z;
  v.fog = 0.3f + 0.001f * (GLfloat)(gx % 300);
  return v;
}

// The key changes with the bytes per pixel of the colour buffer (encoding only: also on the host).
TEST(GeneratedTriangle, KeyHoldsTheColourBufferPixelSize) {
  GenRaster r;
  r.gc->span.rasterMode = MODE_RGBA | MODE_SMOOTH | MODE_DEPTH;
  r.gc->depthState.writeEnable = GL_TRUE;
  r.gc->depthState.func = GL_LESS;
  GLubyte *twoBytes = __glOgBuildTriangle(r.gc);
  ASSERT_NE(twoBytes, nullptr);
  BufferObject &fb = *r.gc->drawBuffer;
  fb.bytesPerPixel = 4;
  fb.bytesPerPixelShift = 2;
  GLubyte *fourBytes = __glOgBuildTriangle(r.gc);
  EXPECT_NE(fourBytes, nullptr);
  EXPECT_NE(fourBytes, twoBytes);
  fb.bytesPerPixel = 2;
  fb.bytesPerPixelShift = 1;
  EXPECT_EQ(__glOgBuildTriangle(r.gc), twoBytes);
}

// A two-dimensional texture of one 64 x 32 level with the filters.
struct Texture64x32 {
  TextureLevel level = {};
  TextureLevel *levels[1] = {&level};
  TextureObject tex = {};
  Texture64x32(GLenum minFilter, GLenum magFilter) {
    static GLuint texels[64 * 32];
    level.buffer = texels;
    level.width = level.width0 = 64;
    level.height = level.height0 = 32;
    level.widthF = 64.0f;
    level.heightF = 32.0f;
    level.log2Width = 6;
    level.log2Height = 5;
    tex.levels = levels;
    tex.levelCount = 1;
    tex.dimension = 2;
    tex.minFilter = minFilter;
    tex.magFilter = magFilter;
  }
  Texture64x32(const Texture64x32 &) = delete;
};

// The heaviest routines end within the first 3840 bytes of their area (the generator refuses a
// longer one), so that no state falls back to the fixed rasterizer for want of room: every
// interpolant at once (depth, fog, smooth RGBA with dither, stencil), and textured with
// perspective and the level of detail (trilinear filtering) under a depth test, with dither, fog
// and stencil.
TEST(GeneratedTriangle, TheLargestRoutinesFitTheirArea) {
  Texture64x32 t(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
  TextureObject &tex = t.tex;
  const GLuint all = MODE_RGBA | MODE_SMOOTH | MODE_SMOOTH_COLOR | MODE_DEPTH | MODE_DITHER |
                     MODE_FOG | MODE_STENCIL;
  for (GLuint mode : {all, all | MODE_BLEND | MODE_ALPHATEST, all | MODE_TEXTURE,
                      all | MODE_TEXTURE | MODE_TEX_PERSPECTIVE,
                      all | MODE_TEXTURE | MODE_TEX_PERSPECTIVE | MODE_BLEND}) {
    for (bool lod : {false, true}) {
      SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode << (lod ? " trilinear" : ""));
      GenRaster r;
      tex.minFilter = lod ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
      r.gc->textureUnits.textureInUse = &tex;
      r.gc->span.rasterMode = mode;
      r.gc->depthState.writeEnable = GL_TRUE;
      r.gc->depthState.func = GL_LEQUAL;
      r.gc->procs.spanWalk = __glOgGenSpanWalk(r.gc, 1);
      EXPECT_NE(__glOgBuildTriangle(r.gc), nullptr);
    }
  }
}

#if defined(__i386__)

// What a stage call sees, with the fields that the mode does not use cleared.
struct Call {
  GLint y, x;
  GLuint mask;
  uintptr_t color, depth, stencil;
  GLuint z;
  GLint rgba[4], fog;
  const GLint *dither;
  GLint s, t;                 // affine texturing
  GLint texFloats;            // the float records instead, for a clamped axis past the planes' reach
  GLfloat sw, tw, qw, lod;    // perspective texturing, the level of detail with two filters
  const GLubyte *texels;
  GLint level[4];             // width, its log2, height, its log2
  bool operator==(const Call &o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

std::vector<Call> *gCalls;
SpanRecord gFirst;
GLuint gMode;
OgTexShape gTex;

void FASTCALL RecordStage(GLuint mask, SpanRecord *r) {
  if (gCalls->empty()) gFirst = *r;
  Call c;
  memset(&c, 0, sizeof c);
  c.y = r->y;
  c.x = r->x;
  c.mask = mask;
  c.color = (uintptr_t)r->colorAddr;
  if (gMode & MODE_DEPTH) c.depth = (uintptr_t)r->depthAddr, c.z = r->z;
  if (gMode & MODE_STENCIL) c.stencil = (uintptr_t)r->stencilAddr;
  const GLint channels = (gMode & MODE_RGBA) ? 4 : 1;
  const GLint *values[4] = {&r->red, &r->green, &r->blue, &r->alpha};
  for (GLint k = 0; k < channels; k++) c.rgba[k] = *values[k];
  // Flat colour without dither travels packed in the red line-start field.
  if (!(gMode & (MODE_SMOOTH | MODE_DITHER))) c.fog = r->redRow;
  if (gMode & MODE_FOG) c.fog = r->fog;
  if (gMode & MODE_DITHER) c.dither = r->ditherCursor;
  if (gTex.on) {
    c.texFloats = r->texFloats;
    if (!gTex.floats && !r->texFloats) c.s = r->s, c.t = r->t;
    if (gTex.floats || r->texFloats) c.sw = r->sw, c.tw = r->tw, c.qw = r->qw;
    if (gTex.lod) c.lod = r->lod;
    c.texels = r->levelTexels;
    const GLint level[4] = {r->levelWidth, r->levelWidthLog2, r->levelHeight, r->levelHeightLog2};
    memcpy(c.level, level, sizeof level);
  }
  gCalls->push_back(c);
}

// og_walk_run(walk, record, returnWord): copies the record onto an 8-aligned stack frame, enters
// the walk there by a jump as a triangle routine does, and comes back through the return word.
extern "C" int og_walk_run(void *walk, const SpanRecord *r, uintptr_t *returnWord);
asm(R"(
  .text
  .globl og_walk_run
  .type og_walk_run, @function
og_walk_run:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov %esp, %ebp
  mov 20(%ebp), %eax
  mov 24(%ebp), %esi
  mov 28(%ebp), %edx
  sub $864, %esp
  and $-8, %esp
  mov %esp, %edi
  mov $216, %ecx
  cld
  rep movsl
  lea 1f, %ecx
  mov %ecx, (%edx)
  jmp *%eax
1:
  mov %ebp, %esp
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
)");

typedef int (*Routine)(GlContext *, GlVertex *, GlVertex *, GlVertex *);

// og_call_cw(routine, gc, a, b, c, cw, cwAfter): calls the routine with the x87 control word cw
// and reports the control word it returns with.
extern "C" int og_call_cw(Routine routine, GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c,
                          GLuint cw, GLuint *cwAfter);
asm(R"(
  .text
  .globl og_call_cw
  .type og_call_cw, @function
og_call_cw:
  push %ebp
  mov %esp, %ebp
  sub $8, %esp
  fnstcw (%esp)
  fldcw 28(%ebp)
  push 24(%ebp)
  push 20(%ebp)
  push 16(%ebp)
  push 12(%ebp)
  call *8(%ebp)
  add $16, %esp
  mov 32(%ebp), %ecx
  fnstcw 4(%esp)
  movzwl 4(%esp), %edx
  mov %edx, (%ecx)
  fldcw (%esp)
  mov %ebp, %esp
  pop %ebp
  ret
)");

const GLuint kNtControlWord = 0x027F;

struct Tri {
  int64_t x[3], y[3];
};

// Triangles on the 1/16 grid and off it: spans of 32 and 33 pixels, a sliver with empty rows,
// both windings, two segments, a flat top and a flat bottom.
std::vector<Tri> GridTriangles() {
  std::vector<Tri> t = {
      {{0, 0, 536}, {0, 640, 640}},      {{0, 536, 0}, {0, 640, 640}},
      {{0, 24, 40}, {0, 640, 640}},      {{165, 971, 50}, {3, 328, 814}},
      {{165, 50, 971}, {3, 814, 328}},   {{20, 900, 400}, {40, 40, 700}},
      {{400, 20, 900}, {40, 700, 700}},  {{17, 1001, 333}, {999, 5, 512}},
  };
  std::mt19937 rng(34);
  std::uniform_int_distribution<int> coord(0, 62 * 16);
  for (int n = 0; n < 12; n++) {
    Tri r;
    for (int k = 0; k < 3; k++) r.x[k] = coord(rng), r.y[k] = coord(rng);
    t.push_back(r);
  }
  return t;
}

struct Vertices {
  GlVertex v[3];
  explicit Vertices(const Tri &t, float offGrid = 0.0f) {
    for (int k = 0; k < 3; k++) {
      v[k] = GridVertex(t.x[k], t.y[k], 0.1f + 0.3f * (GLfloat)k, 3.0f + 9.5f * (GLfloat)k,
                        20.0f - 6.25f * (GLfloat)k);
      v[k].window[0] += offGrid * (GLfloat)(k + 1);
      v[k].window[1] += offGrid * (GLfloat)(3 - k);
      v[k].color = v[k].frontColor;
      // Coordinates that repeat the texture a few times, and a w that changes across.
      const GLfloat q = 1.0f + 0.25f * (GLfloat)k;
      const GLfloat st[4] = {0.3f + 1.75f * (GLfloat)k * q, 2.5f - 0.625f * (GLfloat)(k * k) * q, 0, q};
      memcpy(v[k].texture[0], st, sizeof st);
      v[k].invW = 1.0f / (1.0f + 3.0f * (GLfloat)k);
    }
  }
  // Window coordinates, colour and fog of the three vertices alike.
  bool Same(const Vertices &o) const {
    for (int k = 0; k < 3; k++)
      if (memcmp(v[k].window, o.v[k].window, sizeof v[k].window) ||
          memcmp(v[k].frontColor, o.v[k].frontColor, sizeof v[k].frontColor) || v[k].fog != o.v[k].fog)
        return false;
    return true;
  }
};

const GLuint kModes[] = {
    MODE_RGBA | MODE_SMOOTH,
    MODE_RGBA | MODE_SMOOTH | MODE_DEPTH,
    MODE_RGBA,
    MODE_RGBA | MODE_DITHER | MODE_DEPTH,
    MODE_RGBA | MODE_SMOOTH | MODE_DITHER | MODE_FOG | MODE_DEPTH | MODE_STENCIL,
    MODE_SMOOTH | MODE_DEPTH,
    0,
};

std::vector<Call> Fixed(GenRaster &r, Vertices &v) {
  std::vector<Call> calls;
  gCalls = &calls;
  r.gc->vertices.provokingVertex = &v.v[2];
  __glRasterTriangle(r.gc, &v.v[0], &v.v[1], &v.v[2]);
  gCalls = nullptr;
  return calls;
}

// The generated routine for the context's current mode, with its walk installed.
Routine Generated(GenRaster &r) {
  r.gc->procs.spanWalk = __glOgGenSpanWalk(r.gc, 1);
  EXPECT_NE(r.gc->procs.spanWalk, nullptr);
  return (Routine)__glOgBuildTriangle(r.gc);
}

std::vector<Call> Draw(GenRaster &r, Routine routine, Vertices &v, int *result, GLuint cw = kNtControlWord,
                      GLuint *cwAfter = nullptr) {
  std::vector<Call> calls;
  gCalls = &calls;
  r.gc->vertices.provokingVertex = &v.v[2];
  GLuint after = 0;
  *result = og_call_cw(routine, r.gc, &v.v[0], &v.v[1], &v.v[2], cw, &after);
  if (cwAfter) *cwAfter = after;
  gCalls = nullptr;
  return calls;
}

GenRaster *NewRaster(GLuint mode) {
  GenRaster *r = new GenRaster;
  gTex = __glOgTexShape(r->gc);
  r->gc->span.rasterMode = mode;
  r->gc->depthState.writeEnable = GL_TRUE;
  r->gc->depthState.func = GL_LESS;
  r->gc->procs.spanStages[SPAN_FIRST] = RecordStage;
  gMode = mode;
  return r;
}

std::ostream &operator<<(std::ostream &o, const Call &c) {
  return o << "y " << c.y << " x " << c.x << " mask " << std::hex << c.mask << " colour " << c.color
           << std::dec << " z " << c.z << " red " << c.rgba[0] << " s " << c.s << " t " << c.t
           << " sw " << c.sw << " tw " << c.tw << " qw " << c.qw << " lod " << c.lod;
}

// The table's triangles through the fixed rasterizer and the routine: the same stage calls, the
// vertices left alike, the access closed.
void ExpectSameTriangles(GenRaster &r, Routine routine, float offGrid) {
  int n = 0;
  for (const Tri &t : GridTriangles()) {
    SCOPED_TRACE(testing::Message() << "triangle " << n++ << " off grid " << offGrid);
    Vertices fixedV(t, offGrid), genV(t, offGrid);
    std::vector<Call> want = Fixed(r, fixedV);
    int result = -1;
    std::vector<Call> got = Draw(r, routine, genV, &result);
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_TRUE(got[i] == want[i]) << "call " << i << ":\n  " << got[i] << "\n  " << want[i];
      if (!(got[i] == want[i])) break;
    }
    // Both leave the vertices snapped and every other field as it was.
    EXPECT_TRUE(genV.Same(fixedV));
    EXPECT_EQ(r.gc->access.accessCount, 0);
  }
}

TEST(GeneratedTriangle, SameStageCallsAsTheFixedRasterizer) {
  for (GLuint mode : kModes) {
    for (float offGrid : {0.0f, 0.0123f}) {
      std::unique_ptr<GenRaster> r(NewRaster(mode));
      SCOPED_TRACE(testing::Message() << "mode " << std::hex << mode);
      Routine routine = Generated(*r);
      ASSERT_NE(routine, nullptr);
      ExpectSameTriangles(*r, routine, offGrid);
    }
  }
}

// Textured triangles through the generated set-up: the record's texture fields at every stage call
// (16.16 s and t, or the float s/w, t/w, 1/w and level-of-detail fields with their per-row and
// per-group steps) and the level values, as the fixed rasterizer leaves them.
TEST(GeneratedTriangle, TexturedSameStageCallsAsTheFixedRasterizer) {
  struct Case {
    const char *name;
    GLuint mode;
    GLenum minFilter, magFilter;
  } cases[] = {
      {"affine", MODE_RGBA | MODE_SMOOTH | MODE_TEXTURE, GL_NEAREST, GL_NEAREST},
      {"affine, min/mag switch", MODE_RGBA | MODE_TEXTURE | MODE_DEPTH, GL_LINEAR_MIPMAP_LINEAR,
       GL_LINEAR},
      {"perspective", MODE_RGBA | MODE_SMOOTH | MODE_DITHER | MODE_TEXTURE | MODE_TEX_PERSPECTIVE,
       GL_LINEAR, GL_LINEAR},
      {"perspective, min/mag switch", MODE_RGBA | MODE_DEPTH | MODE_TEXTURE | MODE_TEX_PERSPECTIVE,
       GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
  };
  for (const Case &c : cases) {
    Texture64x32 t(c.minFilter, c.magFilter);
    TextureObject &tex = t.tex;
    for (float offGrid : {0.0f, 0.0123f}) {
      std::unique_ptr<GenRaster> r(new GenRaster);
      r->gc->textureUnits.textureInUse = &tex;
      r->gc->span.rasterMode = c.mode;
      r->gc->depthState.writeEnable = GL_TRUE;
      r->gc->depthState.func = GL_LESS;
      r->gc->procs.spanStages[SPAN_FIRST] = RecordStage;
      gMode = c.mode;
      gTex = __glOgTexShape(r->gc);
      EXPECT_EQ(gTex.lod, c.minFilter != c.magFilter);
      SCOPED_TRACE(c.name);
      Routine routine = Generated(*r);
      ASSERT_NE(routine, nullptr);
      ExpectSameTriangles(*r, routine, offGrid);
      Vertices v(GridTriangles()[3]);
      EXPECT_EQ(Fixed(*r, v)[0].texels, (const GLubyte *)t.level.buffer);
    }
  }
  gTex = {};
}

// A clamped axis takes the 16.16 planes through the generated set-up while every corner's s and t
// lie within the planes' reach, and goes to the fixed rasterizer, which writes the float records,
// once one corner is past it (or not a number): the same stage calls as the fixed rasterizer on
// both sides of the choice.
TEST(GeneratedTriangle, ClampedCornerPastThePlanesReachTakesTheFixedRasterizer) {
  const GLuint mode = MODE_RGBA | MODE_SMOOTH | MODE_TEXTURE;
  Texture64x32 t(GL_NEAREST, GL_NEAREST);
  t.tex.wrapS = GL_REPEAT;
  t.tex.wrapT = GL_CLAMP;  // one clamped axis: both are checked
  std::unique_ptr<GenRaster> r(new GenRaster);
  r->gc->textureUnits.textureInUse = &t.tex;
  r->gc->span.rasterMode = mode;
  r->gc->procs.spanStages[SPAN_FIRST] = RecordStage;
  gMode = mode;
  gTex = __glOgTexShape(r->gc);
  EXPECT_FALSE(gTex.floats);
  EXPECT_TRUE(gTex.clamped);
  Routine routine = Generated(*r);
  ASSERT_NE(routine, nullptr);
  const struct {
    int corner, axis;
    GLfloat value;
    bool far;
  } rows[] = {{0, 0, 16383.0f, false},   {2, 1, -16383.99f, false}, {1, 0, 16384.0f, true},
              {2, 1, -16384.0f, true},   {0, 1, 40000.0f, true},    {1, 0, 1e30f, true},
              {2, 0, -INFINITY, true},   {0, 1, NAN, true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << "corner " << row.corner << " axis " << row.axis << " at " << row.value);
    Vertices fixedV(GridTriangles()[3]), genV(GridTriangles()[3]);
    fixedV.v[row.corner].texture[0][row.axis] = genV.v[row.corner].texture[0][row.axis] = row.value;
    std::vector<Call> want = Fixed(*r, fixedV);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(want[0].texFloats, row.far ? 1 : 0);
    const GLuint before = r->gc->span.trianglesBy[TRIANGLES_BY_FIXED];
    int result = -1;
    std::vector<Call> got = Draw(*r, routine, genV, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(r->gc->span.trianglesBy[TRIANGLES_BY_FIXED] - before, row.far ? 1u : 0u);
    EXPECT_TRUE(got == want) << got.size() << " calls, fixed " << want.size();
  }
  gTex = {};
}

TEST(GeneratedWalk, SeededFromTheFixedRecordMakesTheSameCalls) {
  bool sawFullThenOne = false, sawEmptyRow = false;
  for (GLuint mode : kModes) {
    std::unique_ptr<GenRaster> r(NewRaster(mode));
    GlProc walk = __glOgGenSpanWalk(r->gc, 1);
    ASSERT_NE(walk, nullptr);
    for (const Tri &t : GridTriangles()) {
      Vertices v(t);
      std::vector<Call> want = Fixed(*r, v);
      ASSERT_FALSE(want.empty());
      SpanRecord start = gFirst;
      start.yTop = start.y;  // the walk starts at the row of the first call
      for (size_t i = 1; i < want.size(); i++) {
        if (want[i - 1].mask == 0xFFFFFFFFu && want[i].mask == 0x80000000u && want[i].y == want[i - 1].y)
          sawFullThenOne = true;
        if (want[i].y > want[i - 1].y + 1) sawEmptyRow = true;
      }
      std::vector<Call> got;
      gCalls = &got;
      r->gc->access.accessCount = 1;
      EXPECT_EQ(og_walk_run((void *)walk, &start, &r->gc->ogState.returnWord), 1);
      gCalls = nullptr;
      EXPECT_EQ(r->gc->access.accessCount, 0);
      EXPECT_TRUE(got == want) << "mode " << std::hex << mode << ": " << std::dec << got.size()
                               << " calls, fixed " << want.size();
    }
  }
  EXPECT_TRUE(sawFullThenOne) << "no 33-pixel span in the table";
  EXPECT_TRUE(sawEmptyRow) << "no empty span in the table";
}

// Grid positions beyond the routine's 32-bit words (here 2 x 10^8 pixels out, where a float
// still holds 16-pixel steps) are drawn by the fixed rasterizer, called from the routine.
TEST(GeneratedTriangle, FarOutTrianglesTakeTheFixedRasterizer) {
  std::unique_ptr<GenRaster> r(NewRaster(MODE_RGBA | MODE_SMOOTH | MODE_DEPTH));
  Routine routine = Generated(*r);
  ASSERT_NE(routine, nullptr);
  const int64_t far = (int64_t)200000000 * 16;
  for (const Tri &near : {Tri{{0, 12800, 0}, {0, 0, 12800}}, Tri{{0, 6400, 12800}, {0, 12800, 3200}}}) {
    for (int axis = 0; axis < 2; axis++) {
      Tri t = near;
      for (int k = 0; k < 3; k++) (axis ? t.y[k] : t.x[k]) += far;
      Vertices fixedV(t), genV(t);
      std::vector<Call> want = Fixed(*r, fixedV);
      int result = -1;
      std::vector<Call> got = Draw(*r, routine, genV, &result);
      EXPECT_FALSE(want.empty());
      EXPECT_TRUE(got == want) << "axis " << axis << ": " << got.size() << " calls, fixed " << want.size();
      EXPECT_TRUE(genV.Same(fixedV));
      EXPECT_EQ(r->gc->access.accessCount, 0);
    }
  }
}

int gBegins, gEnds;
GLboolean gGrant;

// Zero-area triangles and refused access: 0, nothing drawn, the vertices snapped but otherwise
// unchanged, the count as before; granted access opens once on 0 -> 1 and closes on -> 0.
TEST(GeneratedTriangle, AccessAroundEveryTriangle) {
  std::unique_ptr<GenRaster> r(NewRaster(MODE_RGBA | MODE_SMOOTH | MODE_DEPTH));
  Routine routine = Generated(*r);
  ASSERT_NE(routine, nullptr);
  r->gc->access.beginAccess = [](GlContext *) -> GLboolean {
    gBegins++;
    return gGrant;
  };
  r->gc->access.endAccess = [](GlContext *) { gEnds++; };
  struct Case {
    Tri tri;
    GLint countBefore;
    GLboolean grant;
    int result, begins, ends;
    bool draws;
  } cases[] = {
      {{{0, 160, 320}, {0, 160, 320}}, 0, GL_TRUE, 0, 0, 0, false},  // collinear
      {{{0, 160, 320}, {16, 16, 16}}, 0, GL_TRUE, 0, 0, 0, false},   // one row
      {{{0, 0, 0}, {0, 0, 0}}, 0, GL_TRUE, 0, 0, 0, false},          // one point
      {{{0, 400, 0}, {0, 0, 400}}, 0, GL_FALSE, 0, 1, 0, false},     // refused
      {{{0, 400, 0}, {0, 0, 400}}, 0, GL_TRUE, 1, 1, 1, true},
      {{{0, 400, 0}, {0, 0, 400}}, 2, GL_TRUE, 1, 0, 0, true},       // already open
  };
  for (const Case &c : cases) {
    Vertices v(c.tri, 0.01f), snapped(c.tri, 0.01f);
    for (GlVertex &x : snapped.v) {
      x.window[0] = (GLfloat)(kBias + floor((x.window[0] - kBias) * 16.0) / 16.0);
      x.window[1] = (GLfloat)(kBias + floor((x.window[1] - kBias) * 16.0) / 16.0);
    }
    gBegins = gEnds = 0;
    gGrant = c.grant;
    r->gc->access.accessCount = c.countBefore;
    int result = -1;
    std::vector<Call> calls = Draw(*r, routine, v, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(!calls.empty(), c.draws);
    EXPECT_EQ(gBegins, c.begins);
    EXPECT_EQ(gEnds, c.ends);
    EXPECT_EQ(r->gc->access.accessCount, c.countBefore);
    EXPECT_TRUE(v.Same(snapped));
  }
}

// Whatever control word the caller runs with, it gets it back, and the record does not depend
// on it.
TEST(GeneratedTriangle, KeepsTheCallersControlWord) {
  std::unique_ptr<GenRaster> r(NewRaster(MODE_RGBA | MODE_SMOOTH | MODE_DEPTH));
  Routine routine = Generated(*r);
  ASSERT_NE(routine, nullptr);
  const Tri tri = {{165, 971, 50}, {3, 328, 814}};
  Vertices reference(tri);
  int result;
  std::vector<Call> want = Draw(*r, routine, reference, &result);
  for (GLuint cw : {0x027Fu, 0x037Fu, 0x007Fu, 0x0E7Fu, 0x0C7Fu}) {
    Vertices v(tri);
    GLuint after = 0;
    std::vector<Call> got = Draw(*r, routine, v, &result, cw, &after);
    EXPECT_EQ(after, cw);
    EXPECT_TRUE(got == want) << std::hex << cw;
  }
}

// A cached routine reads the draw buffer at run time: after a switch to the back buffer it draws
// there, with the same routine.
TEST(GeneratedTriangle, DrawBufferSwitchedUnderACachedRoutine) {
  std::unique_ptr<GenRaster> r(NewRaster(MODE_RGBA | MODE_SMOOTH));
  Routine front = Generated(*r);
  BufferObject &fb = r->gc->buffers.frontBuffer, &bb = r->gc->buffers.backBuffer;
  r->gc->drawBuffer = &bb;
  Routine back = Generated(*r);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(back, front);
  for (BufferObject *target : {&bb, &fb}) {
    r->gc->drawBuffer = target;
    Vertices v({{0, 400, 0}, {0, 0, 400}});
    int result;
    std::vector<Call> calls = Draw(*r, front, v, &result);
    ASSERT_FALSE(calls.empty());
    const uintptr_t lo = (uintptr_t)target->base,
                    hi = lo + (uintptr_t)(target->strideBytes * target->height);
    for (const Call &c : calls) EXPECT_TRUE(c.color >= lo && c.color < hi);
  }
}

#else

TEST(GeneratedTriangle, DrawsInTheI386BuildOnly) {
  GTEST_SKIP() << "generated code is executed in the i386 build only";
}

#endif

}  // namespace
