// The fused span walk against the generic walk with its stage chain: the same colour and depth
// buffers over a table of states (flat and smooth, dither, every depth function with and without
// depth writes, colour writes on and off, both 16-bit layouts), overlapping triangles whose spans
// start at every alignment and run in both directions. The fused walk's x87 loops draw with the
// MMX walk kept out of the context; the MMX walk's flat colours and depth words are the generic
// walk's too (its smooth colours step by rounded words by design: MmxWalk holds them to its lane
// model).
#include <stdlib.h>

#include <array>
#include <random>
#include <set>
#include <string>

#include "codegen/og_gen.h"
#include "codegen/gen_raster.h"
#include "codegen/og_mmx_span.h"
#include "raster/depth.h"
#include "raster/spanrec.h"

using namespace rastertest;

namespace {

// A 64 x 64 context with generated routines whose colour and depth buffers hold the same
// patterns in every instance.
GLuint DepthPattern(GLint x, GLint y, GLint bytes) {
  const GLuint v = (GLuint)(x * 1024 + y * 512) & 0xFFFF;
  return bytes == 2 ? v : v << 15;
}

struct WalkRaster : GenRaster {
  WalkRaster(const PixelLayout &layout, GLint depthBytes) : GenRaster(layout) {
    gc->polygonState.frontMode = gc->polygonState.backMode = GL_FILL;
    BufferObject &z = gc->buffers.depthBuffer;
    if (depthBytes == 4) {
      DrawableSurface &s = set.surfaces[SURFACE_DEPTH];
      s.bitsPerPixel = 32;
      s.bytesPerPixel = 4;
      memUpdate(&s, &set, 64, 64, 0);
      __glInitDepth32(&z, gc);
      z.attach(&z, &s, gc);
    } else {
      z.depthShift = 16;  // 16-bit depth keeps the top half of the incoming value
    }
    for (GLint y = 0; y < 64; y++)
      for (GLint x = 0; x < 64; x++) {
        setPixel(x, y, (GLuint)(x * 977 + y * 131) & 0xFFFF);
        setPixel(x, y, DepthPattern(x, y, depthBytes), SURFACE_DEPTH);
      }
  }
};

// States the fused loops do not cover get no fused walk, so the picker keeps the stage chain.
TEST(FusedWalk, NotGeneratedForStatesItDoesNotCover) {
  struct Case {
    const char *name;
    const PixelLayout *layout;
    GLuint mode;
    bool mask;
    GLint depthBytes;
  } cases[] = {
      // Blending is the MMX walk's, which tests 16-bit depth only.
      {"blend with 32-bit depth test", &kRGB565, MODE_RGBA | MODE_BLEND | MODE_DEPTH | MODE_ZBUFFER, false, 4},
      {"fog", &kRGB565, MODE_RGBA | MODE_FOG, false, 2},
      {"stencil", &kRGB555, MODE_RGBA | MODE_STENCIL | MODE_DEPTH, false, 2},
      {"colour mask without depth", &kRGB565, MODE_RGBA | MODE_MASKED, true, 2},
      {"24-bit buffer", &kRGB888, MODE_RGBA, false, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WalkRaster r(*c.layout, c.depthBytes);
    r.setMode(c.mode);
    if (c.mode & MODE_DEPTH) r.gc->enables.enableFlags |= ENABLE_DEPTH_TEST;
    if (c.mask)
      for (int k = 0; k < 4; k++) r.gc->colorBufferState.colorWriteMask[k] = GL_FALSE;
    EXPECT_EQ(__glOgGenSpanWalk(r.gc, 0), nullptr);
    EXPECT_NE(__glOgGenSpanWalk(r.gc, 1), nullptr);
  }
}

#if defined(__i386__)

struct State {
  const PixelLayout *layout;
  bool smooth, dither, depth;
  GLenum func;
  bool depthWrites, colorWrites;
  GLint depthBytes;
  bool index = false;  // one-byte colour indexes
  std::string Name() const {
    return std::string(layout->name) + (index ? " index" : "") + (smooth ? " smooth" : " flat") + (dither ? " dither" : "") +
           (depth ? " func " + std::to_string(func - GL_NEVER) : "") +
           (depth && depthWrites ? " zwrite" : "") + (colorWrites ? "" : " no colour") +
           (depth ? " depth bytes " + std::to_string(depthBytes) : "");
  }
};

void Apply(WalkRaster &r, const State &s) {
  GLuint mode = s.index ? 0 : (GLuint)MODE_RGBA;
  if (s.smooth) mode |= MODE_SMOOTH | MODE_SMOOTH_COLOR;
  if (s.dither) mode |= MODE_DITHER;
  if (s.depth) mode |= MODE_DEPTH | MODE_ZBUFFER;
  if (!s.colorWrites) mode |= MODE_MASKED;
  r.setMode(mode);
  if (s.index) {
    r.gc->visual.rgbaMode = 0;
    r.gc->drawBuffer->layout = LAYOUT_CI8;
  }
  if (s.depth) r.gc->enables.enableFlags |= ENABLE_DEPTH_TEST;
  r.gc->depthState.func = s.func;
  r.gc->depthState.writeEnable = s.depthWrites;
  for (int k = 0; k < 4; k++) r.gc->colorBufferState.colorWriteMask[k] = s.colorWrites;
}

// Overlapping triangles in buffer units: long spans (more than 32 pixels), spans of 1 to 9 pixels
// at every start alignment, both windings, a flat top and a flat bottom.
std::vector<std::array<GLfloat, 9>> Triangles() {
  std::vector<std::array<GLfloat, 9>> t = {
      {1.5f, 1.25f, 0.2f, 62.5f, 9.75f, 0.9f, 20.25f, 60.5f, 0.5f},
      {3.0f, 40.0f, 0.8f, 3.0f, 50.0f, 0.1f, 12.5f, 45.0f, 0.4f},
      {30.0f, 20.0f, 0.3f, 60.0f, 20.0f, 0.3f, 45.0f, 58.0f, 0.7f},
      {10.0f, 5.0f, 0.6f, 50.0f, 45.0f, 0.05f, 10.0f, 45.0f, 0.95f},
  };
  std::mt19937 rng(107);
  std::uniform_real_distribution<float> coord(0.0f, 63.0f), depth(0.0f, 1.0f);
  for (int n = 0; n < 4; n++) {
    std::array<GLfloat, 9> r;
    for (int k = 0; k < 3; k++) r[3 * k] = coord(rng), r[3 * k + 1] = coord(rng), r[3 * k + 2] = depth(rng);
    t.push_back(r);
  }
  return t;
}

void Draw(WalkRaster &r, const std::array<GLfloat, 9> &t) {
  const BufferObject &b = r.front();
  // Colour indexes over the whole byte.
  const bool index = !r.gc->visual.rgbaMode;
  const GLfloat R = index ? 250.0f : (GLfloat)b.redMax, G = (GLfloat)b.greenMax, B = (GLfloat)b.blueMax;
  GlVertex v[3] = {makeVertex(t[0], t[1], R, 0.3f * G, 0, 0),
                   makeVertex(t[3], t[4], 0.1f * R, G, 0.6f * B, 0),
                   makeVertex(t[6], t[7], 0.5f * R, 0, B, 0)};
  for (int k = 0; k < 3; k++) v[k].window[2] = t[3 * k + 2];
  r.gc->vertices.provokingVertex = &v[1];
  r.gc->procs.renderTriangle(r.gc, &v[0], &v[1], &v[2]);
}

TEST(FusedWalk, SameBuffersAsTheGenericWalk) {
  std::vector<State> states;
  for (const PixelLayout *layout : {&kRGB555, &kRGB565})
    for (bool smooth : {false, true})
      for (bool dither : {false, true}) {
        states.push_back({layout, smooth, dither, false, GL_LESS, false, true, 2});
        // The 32-bit depth buffer once per layout, smooth and undithered.
        for (GLint depthBytes : {2, 4})
          for (GLenum func = GL_NEVER; func <= GL_ALWAYS; func++)
            for (bool writes : {false, true})
              for (bool colour : {true, false})
                if ((colour || writes || func != GL_ALWAYS) && (depthBytes == 2 || (smooth && !dither)))
                  states.push_back({layout, smooth, dither, true, func, writes, colour, depthBytes});
      }
  // One-byte colour indexes: the flat fill, the register loop of smooth indexes, and the general
  // loop with dither and depth.
  for (bool smooth : {false, true})
    for (bool dither : {false, true}) {
      states.push_back({&kRGB332, smooth, dither, false, GL_LESS, false, true, 2, true});
      for (GLenum func : {GL_LESS, GL_GEQUAL, GL_ALWAYS})
        for (bool writes : {false, true})
          if (writes || func != GL_ALWAYS)
            states.push_back({&kRGB332, smooth, dither, true, func, writes, true, 2, true});
    }
  for (const State &s : states)
    for (bool mmx : {false, true}) {
      SCOPED_TRACE(s.Name() + (mmx ? ", MMX walk in" : ", MMX walk kept out"));
      WalkRaster fused(*s.layout, s.depthBytes), generic(*s.layout, s.depthBytes);
      Apply(fused, s);
      Apply(generic, s);
      if (!mmx) fused.gc->contextFlags |= CTX_NO_MMX_SPANS;
      // A viewport that leaves the window takes the clip stage, and with it the generic walk.
      generic.gc->viewportInside = GL_FALSE;
      OgMmxSpanShape shape;
      const bool byMmxWalk = __glOgMmxSpanShape(fused.gc, &shape) != GL_FALSE;
      // The MMX walk's smooth colours are its lane model's.
      if (mmx && (!byMmxWalk || s.smooth)) continue;
      ASSERT_EQ(__glPickSpanStageProcs(fused.gc), 1);
      ASSERT_EQ(__glPickSpanStageProcs(generic.gc), 1);
      ASSERT_NE(fused.gc->procs.spanWalk, nullptr);
      EXPECT_EQ(fused.gc->procs.spanWalk, __glOgGenSpanWalk(fused.gc, 0)) << "not the fused walk";
      EXPECT_EQ(generic.gc->procs.spanWalk, __glOgGenSpanWalk(generic.gc, 1));
      EXPECT_NE(fused.gc->procs.spanWalk, generic.gc->procs.spanWalk);
      for (const auto &t : Triangles()) {
        Draw(fused, t);
        Draw(generic, t);
      }
      // The MMX walk draws the large triangles where it is in, none where it is kept out.
      const GLuint *by = fused.gc->span.trianglesBy;
      if (mmx) {
        EXPECT_GT(by[TRIANGLES_BY_MMX_WALK], 3u);
      } else {
        EXPECT_EQ(by[TRIANGLES_BY_MMX_WALK], 0u);
      }
      EXPECT_EQ(by[TRIANGLES_BY_STAGE_WALK], 0u);
      int diff = 0, changed = 0;
      for (int surface : {(int)SURFACE_FRONT, (int)SURFACE_DEPTH})
        for (GLint y = 0; y < 64; y++)
          for (GLint x = 0; x < 64; x++) {
            const GLuint got = fused.pixel(x, y, surface), want = generic.pixel(x, y, surface);
            changed += want != (surface == SURFACE_FRONT
                                    ? (GLuint)(x * 977 + y * 131) & (s.index ? 0xFF : 0xFFFF)
                                    : DepthPattern(x, y, s.depthBytes));
            if (got != want && diff++ < 4)
              ADD_FAILURE() << (surface == SURFACE_FRONT ? "colour " : "depth ") << x << "," << y
                            << ": fused " << std::hex << got << " generic " << want;
          }
      EXPECT_EQ(diff, 0);
      // Every state changes something but GL_NEVER, GL_EQUAL (depth values seldom meet exactly)
      // and a depth test that writes nothing.
      if (!s.depth || (s.func != GL_NEVER && s.func != GL_EQUAL && (s.colorWrites || s.depthWrites))) {
        EXPECT_GT(changed, 200);
      }
      EXPECT_EQ(fused.gc->access.accessCount, 0);
    }
}

// Flat spans of every length from 1 to 40 at every start alignment, in both directions, plain and
// dithered: the four-pixel stores of the flat loop meet the single stores at their ends without
// gap or overlap, and the dither pattern lands on the columns the generic walk gives it. The MMX
// walk, which would draw the larger triangles, is kept out.
TEST(FusedWalk, FlatFillCoversEachSpanExactly) {
  for (const PixelLayout *layout : {&kRGB555, &kRGB565}) for (bool dither : {false, true}) {
    SCOPED_TRACE(std::string(layout->name) + (dither ? " dither" : ""));
    WalkRaster fused(*layout, 2), generic(*layout, 2);
    const State s = {layout, false, dither, false, GL_LESS, false, true, 2};
    Apply(fused, s);
    Apply(generic, s);
    fused.gc->contextFlags |= CTX_NO_MMX_SPANS;
    generic.gc->viewportInside = GL_FALSE;
    ASSERT_EQ(__glPickSpanStageProcs(fused.gc), 1);
    ASSERT_EQ(__glPickSpanStageProcs(generic.gc), 1);
    ASSERT_EQ(fused.gc->procs.spanWalk, __glOgGenSpanWalk(fused.gc, 0));
    for (WalkRaster *r : {&fused, &generic}) {
      // Thin slanted triangles: each row is a span whose start and length change by one pixel
      // per row, so every alignment meets every short length.
      GLfloat x0 = 0.5f;
      for (int n = 0; n < 3; n++, x0 += 0.25f) {
        GlVertex v[3] = {makeVertex(x0, 0.5f, 9.5f, 9.25f, 9.75f, 0),
                         makeVertex(x0 + 1.0f, 0.5f, 9.5f, 9.25f, 9.75f, 0),
                         makeVertex(x0 + 40.0f, 40.5f, 9.5f, 9.25f, 9.75f, 0)};
        GlVertex w[3] = {makeVertex(63.0f - x0, 20.5f, 3.4f, 5.6f, 7.1f, 0),
                         makeVertex(20.0f, 60.5f, 3.4f, 5.6f, 7.1f, 0),
                         makeVertex(62.5f - x0, 60.5f, 3.4f, 5.6f, 7.1f, 0)};
        r->gc->vertices.provokingVertex = &v[0];
        r->gc->procs.renderTriangle(r->gc, &v[0], &v[1], &v[2]);
        r->gc->vertices.provokingVertex = &w[0];
        r->gc->procs.renderTriangle(r->gc, &w[0], &w[1], &w[2]);
      }
    }
    int diff = 0;
    std::set<GLuint> values;
    for (GLint y = 0; y < 64; y++)
      for (GLint x = 0; x < 64; x++) {
        const GLuint got = fused.pixel(x, y), want = generic.pixel(x, y);
        if (got != ((GLuint)(x * 977 + y * 131) & 0xFFFF)) values.insert(got);
        if (got != want && diff++ < 4)
          ADD_FAILURE() << x << "," << y << ": fused " << std::hex << got << " generic " << want;
      }
    EXPECT_EQ(diff, 0);
    // The two colours, or with dither their neighbours as well.
    if (dither) {
      EXPECT_GT(values.size(), 2u);
    } else {
      EXPECT_EQ(values.size(), 2u);
    }
  }
}

#endif

}  // namespace
