// The MMX span walk against its lane model (walk_model.h), exactly: the colour and depth buffers
// over a table of states (flat and smooth, dither, every blend factor pair, every depth function
// with depth words equal to the incoming ones on half the pixels, the 3-3-2, 5-5-5 and 5-6-5
// layouts), with triangles of both windings whose spans start at every lane and end in every
// lane, in buffers whose rows start on and off the four-pixel grid (so that the depth groups lie
// on and off the colour groups' grid); triangles of a doubled area up to 50 pixels take the x87
// loop where the state has one, and are held to the x87 loop's arithmetic. Ramps as wide as the
// widest mode's rows hold the words' rounding over long spans, and stay within their rounded steps
// of the x87 loop's pixels. Guard bytes around the buffer stay intact; the walk empties the MMX
// state before it calls the last-use hook.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "codegen/gen_raster.h"
#include "codegen/og_gen.h"
#include "codegen/og_mmx_span.h"
#include "codegen/og_state.h"
#include "walk_model.h"
#include "raster/spanrec.h"
#include "raster/triangle.h"

using namespace rastertest;

namespace {

#if defined(__i386__)

constexpr GLint kGuard = 16;
constexpr GLubyte kGuardByte = 0xA5;

// A 64 x 64 context whose front buffer lies in a block of its own with guard bytes in front and
// behind; rows may start `skew` pixels past the block's 8-byte grid and be `extra` pixels longer
// than the window.
struct MmxRaster : GenRaster {
  std::vector<GLubyte> block;
  GLubyte *pixels = nullptr;
  size_t bytes = 0;
  std::vector<GLubyte> startColour, startDepth;  // the window's rows and the depth buffer at the start

  MmxRaster(const PixelLayout &layout, GLint skew, GLint extra) : GenRaster(layout) {
    gc->polygonState.frontMode = gc->polygonState.backMode = GL_FILL;
    gc->buffers.depthBuffer.depthShift = 16;  // 16-bit depth keeps the top half of the incoming value
    DrawableSurface &s = set.surfaces[SURFACE_FRONT];
    s.pitch = (64 + extra) * s.bytesPerPixel;
    bytes = (size_t)s.pitch * 64;
    block.assign(bytes + 2 * kGuard + 8, kGuardByte);
    GLubyte *start = (GLubyte *)(((uintptr_t)block.data() + kGuard + 7) & ~(uintptr_t)7);
    pixels = start + skew * s.bytesPerPixel;
    // The guards are what lies around the visible bytes.
    memset(pixels, 0, bytes);
    s.base = pixels;
    front().attach(&front(), &s, gc);
    for (GLint y = 0; y < 64; y++)
      for (GLint x = 0; x < 64; x++) {
        setPixel(x, y, (GLuint)(x * 977 + y * 131) & pixelMask());
        setPixel(x, y, (GLuint)(x * 1031 + y * 1877) & 0xFFFF, SURFACE_DEPTH);
      }
    const size_t row = 64 * (size_t)s.bytesPerPixel;
    for (GLint y = 0; y < 64; y++) startColour.insert(startColour.end(), pixels + y * s.pitch, pixels + y * s.pitch + row);
    const DrawableSurface &z = set.surfaces[SURFACE_DEPTH];
    startDepth.assign(z.base, z.base + (size_t)z.pitch * 64);
  }
  // The window's pixels and the depth buffer as they were at the start (the bytes behind the
  // window's rows stay as the walk left them, for guardsHit).
  void reset() {
    const DrawableSurface &s = set.surfaces[SURFACE_FRONT];
    const size_t row = 64 * (size_t)s.bytesPerPixel;
    for (GLint y = 0; y < 64; y++) memcpy(pixels + y * s.pitch, &startColour[y * row], row);
    memcpy(set.surfaces[SURFACE_DEPTH].base, startDepth.data(), startDepth.size());
  }
  GLuint pixelMask() { return front().bytesPerPixel == 1 ? 0xFF : 0xFFFF; }
  // Guard bytes changed: in front of the first row, behind the last one, and between rows (behind
  // a window `window` pixels wide).
  int guardsHit(GLint window = 64) const {
    int hit = 0;
    for (const GLubyte *p = block.data(); p < pixels; p++) hit += *p != kGuardByte;
    for (const GLubyte *p = pixels + bytes; p < block.data() + block.size(); p++)
      hit += *p != kGuardByte;
    const DrawableSurface &s = set.surfaces[SURFACE_FRONT];
    for (GLint y = 0; y < 64; y++)
      for (GLint b = window * s.bytesPerPixel; b < s.pitch; b++) hit += pixels[y * s.pitch + b] != 0;
    return hit;
  }
};

struct MmxWalkState {
  const PixelLayout *layout;
  bool smooth, dither;
  GLenum src, dst;  // GL_ONE, GL_ZERO: no blending
  GLenum func = 0;  // a depth test by this function, or none (0)
  bool writes = true;
  bool blend() const { return !(src == GL_ONE && dst == GL_ZERO); }
  std::string Name() const {
    return std::string(layout->name) + (smooth ? " smooth" : " flat") + (dither ? " dither" : "") +
           (blend() ? " blend " + std::to_string(src) + "," + std::to_string(dst) : "") +
           (func ? " depth " + std::to_string(func - GL_NEVER) + (writes ? " zwrite" : "") : "");
  }
};

void Apply(MmxRaster &r, const MmxWalkState &s, bool generic) {
  GLuint mode = MODE_RGBA;
  if (s.smooth) mode |= MODE_SMOOTH | MODE_SMOOTH_COLOR;
  if (s.dither) mode |= MODE_DITHER;
  if (s.blend()) mode |= MODE_BLEND;
  if (s.func) {
    mode |= MODE_DEPTH | MODE_ZBUFFER;
    r.gc->enables.enableFlags |= ENABLE_DEPTH_TEST;
    r.gc->depthState.func = s.func;
    r.gc->depthState.writeEnable = s.writes;
  }
  r.gc->colorBufferState.blendSrc = s.src;
  r.gc->colorBufferState.blendDst = s.dst;
  r.setMode(mode);
  // A viewport that leaves the window takes the clip stage, and with it the generic walk.
  r.gc->viewportInside = generic ? GL_FALSE : GL_TRUE;
}

// Overlapping triangles in buffer units: long spans, spans of 1 to 9 pixels at every start lane
// (thin slanted triangles), both windings, spans at the buffer's four corners and edges, small
// triangles, and translucent colours.
std::vector<std::array<GLfloat, 10>> TranslucentTriangles() {
  std::vector<std::array<GLfloat, 10>> t = {
      // x, y, red, green, blue fractions of three vertices, and the alpha of all three
      {0.0f, 0.0f, 64.0f, 0.0f, 0.0f, 64.0f, 0.9f, 0.2f, 0.6f, 0.5f},
      {64.0f, 64.0f, 0.0f, 64.0f, 64.0f, 0.0f, 0.1f, 0.8f, 0.3f, 0.75f},
      {1.5f, 1.25f, 62.5f, 9.75f, 20.25f, 60.5f, 1.0f, 0.0f, 0.5f, 0.25f},
      {30.0f, 20.0f, 60.0f, 20.0f, 45.0f, 58.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      {10.0f, 5.0f, 50.0f, 45.0f, 10.0f, 45.0f, 0.5f, 0.5f, 0.0f, 0.6f},
      {40.25f, 3.5f, 46.75f, 5.0f, 41.5f, 10.25f, 0.2f, 0.9f, 0.4f, 0.8f},  // doubled area 42
  };
  for (GLfloat x0 = 0.0f; x0 < 1.0f; x0 += 0.25f) {
    t.push_back({x0, 0.5f, x0 + 1.0f, 0.5f, x0 + 9.0f, 63.5f, 0.3f, 0.7f, 0.9f, 0.4f});
    t.push_back({63.5f - x0, 0.5f, 54.0f - x0, 63.5f, 62.5f - x0, 0.5f, 0.8f, 0.4f, 0.1f, 0.3f});
  }
  std::mt19937 rng(201);
  std::uniform_real_distribution<float> coord(-2.0f, 66.0f), unit(0.0f, 1.0f);
  for (int n = 0; n < 6; n++) {
    std::array<GLfloat, 10> r;
    for (int k = 0; k < 6; k++) r[k] = coord(rng);
    for (int k = 6; k < 10; k++) r[k] = unit(rng);
    t.push_back(r);
  }
  return t;
}

void Draw(MmxRaster &r, const std::array<GLfloat, 10> &t, GLint width = 64) {
  const BufferObject &b = r.front();
  const GLfloat R = (GLfloat)b.redMax, G = (GLfloat)b.greenMax, B = (GLfloat)b.blueMax;
  GlVertex v[3] = {makeVertex(t[0], t[1], t[6] * R, t[7] * G, t[8] * B, t[9] * 255.0f),
                   makeVertex(t[2], t[3], t[7] * R, t[8] * G, t[6] * B, t[9] * 128.0f),
                   makeVertex(t[4], t[5], t[8] * R, t[6] * G, t[7] * B, t[9] * 64.0f)};
  // Only what lies inside the window: the fused walk draws only triangles inside the viewport.
  for (int k = 0; k < 3; k++) {
    for (int c = 0; c < 2; c++) {
      GLfloat &w = v[k].window[c];
      const GLint size = c ? 64 : width;
      w = w < kBias ? (GLfloat)kBias : (w > kBias + size ? (GLfloat)kBias + size : w);
    }
    v[k].window[2] = 0.2f + 0.3f * (GLfloat)k;
  }
  r.gc->vertices.provokingVertex = &v[1];
  r.gc->procs.renderTriangle(r.gc, &v[0], &v[1], &v[2]);
}

std::vector<MmxWalkState> States() {
  std::vector<MmxWalkState> states;
  for (const PixelLayout *layout : {&kRGB332, &kRGB555, &kRGB565})
    for (bool smooth : {false, true})
      for (bool dither : {false, true}) {
        states.push_back({layout, smooth, dither, GL_ONE, GL_ZERO});
        states.push_back({layout, smooth, dither, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
        states.push_back({layout, smooth, dither, GL_ONE, GL_ONE});
        // Every depth function, with and without depth writes, unblended and blended.
        for (GLenum func = GL_NEVER; func <= GL_ALWAYS; func++)
          for (bool writes : {false, true})
            if (writes || func != GL_ALWAYS)
              states.push_back({layout, smooth, dither, smooth != writes ? GLenum(GL_ONE) : GLenum(GL_SRC_ALPHA),
                                smooth != writes ? GLenum(GL_ZERO) : GLenum(GL_ONE_MINUS_SRC_ALPHA), func, writes});
      }
  // Every factor pair, flat and smooth, once per layout.
  const GLenum srcs[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                         GL_SRC_ALPHA_SATURATE};
  const GLenum dsts[] = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                         GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
  for (const PixelLayout *layout : {&kRGB332, &kRGB555, &kRGB565})
    for (GLenum s : srcs)
      for (GLenum d : dsts)
        if (!(s == GL_ONE && (d == GL_ZERO || d == GL_ONE)) &&
            !(s == GL_SRC_ALPHA && d == GL_ONE_MINUS_SRC_ALPHA))
          states.push_back({layout, (s + d) % 2 == 0, false, s, d});
  return states;
}

walkmodel::Shape ModelShape(MmxRaster &r, const MmxWalkState &s) {
  walkmodel::Shape m{};
  OgMmxSpanShape mmx;
  m.mmx = __glOgMmxSpanShape(r.gc, &mmx) != GL_FALSE;
  m.x87 = !s.blend();  // the fused x87 loop takes small unblended triangles
  m.smooth = s.smooth, m.dither = s.dither, m.blend = s.blend();
  m.alpha = m.blend && mmx.alpha;
  m.src = s.src, m.dst = s.dst;
  m.depth = s.func != 0, m.depthWrites = s.writes, m.colorWrites = true;
  m.func = s.func;
  m.depthBytes = 2;
  const BufferObject &b = r.front();
  m.bytes = b.bytesPerPixel;
  m.max[0] = b.redMax, m.max[1] = b.greenMax, m.max[2] = b.blueMax;
  m.shift[0] = b.redShift, m.shift[1] = b.greenShift, m.shift[2] = b.blueShift;
  return m;
}

// Colour and depth bytes of the raster (the colour block with its guards, the depth surface).
struct Bytes {
  std::vector<GLubyte> colour, depth;
};
Bytes Snapshot(MmxRaster &r) {
  const DrawableSurface &z = r.set.surfaces[SURFACE_DEPTH];
  return {r.block, std::vector<GLubyte>(z.base, z.base + (size_t)z.pitch * 64)};
}

// Draws triangle t and returns the buffers the model gives for it (from the buffers before it);
// `caught` says whether the walk ran.
Bytes DrawAndModel(MmxRaster &r, const walkmodel::Shape &shape, const std::array<GLfloat, 10> &t,
                   bool *caught, bool *byMmx, GLint width = 64) {
  Bytes want = Snapshot(r);
  walkmodel::gCaught = 0;
  Draw(r, t, width);
  *caught = walkmodel::gCaught == 1;
  *byMmx = false;
  if (!*caught) return Snapshot(r);
  DrawableSurface &z = r.set.surfaces[SURFACE_DEPTH];
  walkmodel::Model m{shape, walkmodel::gCaughtRecord, r.block.data(), want.colour.data(), z.base,
                     want.depth.data()};
  *byMmx = m.ByMmx();
  m.Draw();
  return want;
}

// Where a depth test runs, half the pixels first get the depth words that the triangle brings
// (as a GL_ALWAYS pass would write them), so that the functions meet equal depths.
void EqualDepths(MmxRaster &r, const walkmodel::Shape &shape, const std::array<GLfloat, 10> &t) {
  walkmodel::Shape always = shape;
  always.func = GL_ALWAYS;
  always.depthWrites = true;
  always.colorWrites = false;
  bool caught, byMmx;
  const Bytes before = Snapshot(r);
  Bytes z = DrawAndModel(r, always, t, &caught, &byMmx);
  r.block = before.colour;
  DrawableSurface &s = r.set.surfaces[SURFACE_DEPTH];
  for (GLint y = 0; y < 64; y++)
    for (GLint x = 0; x < 64; x++) {
      const size_t at = (size_t)y * s.pitch + 2 * x;
      const GLubyte *from = (x + y) % 2 ? &before.depth[at] : &z.depth[at];
      memcpy(s.base + at, from, 2);
    }
}

// Differences between the raster and the wanted bytes, the first few reported.
int Compare(MmxRaster &r, const Bytes &want, const char *what) {
  const Bytes got = Snapshot(r);
  int wrong = 0;
  for (int b = 0; b < 2; b++) {
    const std::vector<GLubyte> &g = b ? got.depth : got.colour, &w = b ? want.depth : want.colour;
    for (size_t i = 0; i < g.size(); i++)
      if (g[i] != w[i] && wrong++ < 3)
        ADD_FAILURE() << what << (b ? " depth" : " colour") << " byte " << i << ": walk "
                      << (int)g[i] << ", model " << (int)w[i];
  }
  return wrong;
}

TEST(MmxWalk, SameBuffersAsItsLaneModel) {
  if (!__glOgMmxAvailable()) GTEST_SKIP() << "the MMX walk needs MMX";
  const auto tris = TranslucentTriangles();
  for (const MmxWalkState &s : States()) {
    // Rows on the 4-pixel grid; rows one pixel past it and 5 pixels longer than the window.
    for (GLint skew : {0, 1}) {
      SCOPED_TRACE(s.Name() + (skew ? " skewed rows" : ""));
      MmxRaster mmx(*s.layout, skew, 5 * skew);
      Apply(mmx, s, false);
      ASSERT_EQ(__glPickSpanStageProcs(mmx.gc), 1);
      OgMmxSpanShape shape;
      ASSERT_TRUE(__glOgMmxSpanShape(mmx.gc, &shape));
      ASSERT_EQ(mmx.gc->procs.spanWalk, __glOgGenSpanWalk(mmx.gc, 0)) << "not the fused walk";
      walkmodel::CatchRecords(mmx.gc);
      const walkmodel::Shape model = ModelShape(mmx, s);
      int wrong = 0, changed = 0, byMmx = 0, byX87 = 0;
      for (size_t n = 0; n < tris.size(); n++) {
        mmx.reset();
        if (s.func) EqualDepths(mmx, model, tris[n]);
        const Bytes before = Snapshot(mmx);
        bool caught, mmxDrew;
        const Bytes want = DrawAndModel(mmx, model, tris[n], &caught, &mmxDrew);
        ASSERT_TRUE(caught) << "triangle " << n;
        (mmxDrew ? byMmx : byX87)++;
        wrong += Compare(mmx, want, ("triangle " + std::to_string(n)).c_str());
        for (size_t i = 0; i < want.colour.size(); i++) changed += want.colour[i] != before.colour[i];
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(byMmx, 10);
      // Small unblended triangles take the x87 loop.
      EXPECT_EQ(byX87 > 0, !s.blend());
      // Drawing changes pixels (some factor pairs and depth functions keep them as they are).
      if (!s.func && (!s.blend() || s.src == GL_ONE || s.src == GL_SRC_ALPHA)) {
        EXPECT_GT(changed, 3000);
      }
      EXPECT_EQ(mmx.guardsHit(), 0);
      EXPECT_EQ(mmx.gc->access.accessCount, 0);
    }
  }
}

// Ramps: triangles 8 rows tall whose middle row crosses the whole window, in bands down the 64
// rows, with their long edge upright at the left end in the even bands (spans left to right from
// x = 0) and at the right end in the odd ones (spans right to left from the last column); the
// first two have green falling to nothing at the far end (where a step word rounded away from
// zero would take its words below 0 and wrap the channel), the others colours from a fixed seed.
std::vector<std::array<GLfloat, 10>> Ramps(GLint width) {
  std::vector<std::array<GLfloat, 10>> t;
  std::mt19937 rng((unsigned)width);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const GLfloat w = (GLfloat)width - 0.5f;
  for (int band = 0; band < 8; band++) {
    std::array<GLfloat, 10> r;
    const GLfloat y = 8.0f * (GLfloat)band;
    if (band % 2 == 0)
      r = {0.5f, y, w, y + 4.0f, 0.5f, y + 8.0f};
    else
      r = {w, y, 0.5f, y + 4.0f, w, y + 8.0f};
    const GLfloat first[4] = {0.7f, 0.9f, 0.0f, 0.9f};
    for (int k = 0; k < 4; k++) r[6 + k] = band < 2 ? first[k] : unit(rng);
    t.push_back(r);
  }
  return t;
}

// A raster `width` pixels wide whose window is as wide, the state applied and picked.
void RampRaster(MmxRaster &r, const MmxWalkState &s, GLint width) {
  Apply(r, s, false);
  r.gc->transform.clipBox[2] = kBias + width;
  ASSERT_EQ(__glPickSpanStageProcs(r.gc), 1);
}

// The widest span of a supported mode is 1600 pixels: ramps of 509, 1024 and 1600 pixels in
// 3-3-2, 5-5-5 and 5-6-5, smooth, dithered and blended, every one drawn by the MMX walk and every
// pixel its lane model's.
TEST(MmxWalk, RampsUpToTheWidestModeHoldTheLaneModel) {
  if (!__glOgMmxAvailable()) GTEST_SKIP() << "the MMX walk needs MMX";
  for (const PixelLayout *layout : {&kRGB332, &kRGB555, &kRGB565})
    for (const MmxWalkState &s : {MmxWalkState{layout, true, false, GL_ONE, GL_ZERO}, MmxWalkState{layout, true, true, GL_ONE, GL_ZERO},
                           MmxWalkState{layout, true, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}})
      for (GLint width : {509, 1024, 1600}) {
        SCOPED_TRACE(s.Name() + " " + std::to_string(width) + " pixels");
        MmxRaster r(*layout, 0, width - 64);
        RampRaster(r, s, width);
        walkmodel::CatchRecords(r.gc);
        const walkmodel::Shape model = ModelShape(r, s);
        int wrong = 0, band = 0;
        for (const auto &t : Ramps(width)) {
          bool caught, byMmx;
          const Bytes want = DrawAndModel(r, model, t, &caught, &byMmx, width);
          ASSERT_TRUE(caught && byMmx);
          EXPECT_EQ(walkmodel::gCaughtRecord.dir, band++ % 2 ? -1 : 1) << "span direction";
          wrong += Compare(r, want, "ramp");
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(r.guardsHit(width), 0);
      }
}

// The MMX walk's smooth colours against the x87 loop's (the MMX walk kept out of the context) over
// the same ramps, unblended, plain and dithered. A lane's word starts from the high half of the
// line's start value and steps by the high half of the pixel step rounded toward zero, so after j
// steps it lies less than j + 1 word units (2^(bits - 15) of a level for a channel of `bits`) from
// the x87 loop's 16.16 value, and pixel j of a span at most ceil((j + 2) x 2^(bits - 15)) levels
// from the x87 loop's pixel (the line start's rounding takes one unit more); the dither adds the
// same to both.
TEST(MmxWalk, SmoothRampsWithinTheirRoundedStepsOfTheX87Loop) {
  if (!__glOgMmxAvailable()) GTEST_SKIP() << "the MMX walk needs MMX";
  for (const PixelLayout *layout : {&kRGB332, &kRGB555, &kRGB565})
    for (bool dither : {false, true}) {
      const MmxWalkState s = {layout, true, dither, GL_ONE, GL_ZERO};
      SCOPED_TRACE(s.Name());
      const GLint width = 1600;
      MmxRaster mmx(*layout, 0, width - 64), x87(*layout, 0, width - 64);
      x87.gc->contextFlags |= CTX_NO_MMX_SPANS;
      RampRaster(mmx, s, width);
      RampRaster(x87, s, width);
      const Bytes before = Snapshot(x87);
      for (const auto &t : Ramps(width)) {
        Draw(mmx, t, width);
        Draw(x87, t, width);
      }
      EXPECT_EQ(mmx.gc->span.trianglesBy[TRIANGLES_BY_MMX_WALK], 8u);
      EXPECT_EQ(x87.gc->span.trianglesBy[TRIANGLES_BY_X87_WALK], 8u);
      const BufferObject &b = mmx.front();
      const GLint shift[3] = {b.redShift, b.greenShift, b.blueShift}, max[3] = {b.redMax, b.greenMax, b.blueMax};
      int beyond = 0, differ = 0;
      for (GLint y = 0; y < 64; y++)
        for (GLint x = 0; x < width; x++) {
          const GLuint p = mmx.pixel(x, y), q = x87.pixel(x, y);
          differ += p != q;
          // Pixels stepped from the span's start, from x = 0 in the even bands and from the last
          // column in the odd ones, and one more for the line start's rounding (and one for the
          // start's column, which the edge may leave to the next).
          const GLint steps = ((y / 8) % 2 == 0 ? x : width - 1 - x) + 2;
          for (int k = 0; k < 3; k++) {
            const GLint bits = walkmodel::Log2(max[k]) + 1;
            const GLint allowed = (GLint)((((int64_t)steps << bits) + (1 << 15) - 1) >> 15);
            const GLint d = abs((GLint)((p >> shift[k]) & max[k]) - (GLint)((q >> shift[k]) & max[k]));
            if (d > allowed && beyond++ < 3)
              ADD_FAILURE() << "x " << x << " y " << y << " channel " << k << ": MMX walk " << std::hex
                            << p << ", x87 loop " << q << std::dec << ", " << d << " levels apart";
          }
        }
      EXPECT_EQ(beyond, 0);
      // The ramps cover half of the rows' pixels.
      int drawn = 0;
      const Bytes after = Snapshot(x87);
      for (size_t i = 0; i < after.colour.size(); i++) drawn += after.colour[i] != before.colour[i];
      EXPECT_GT(drawn, width * 64 / 2 / 2);
      // The rounding shows: the pictures are not the same.
      EXPECT_GT(differ, 0);
    }
}

// Without blending, triangles of a doubled area up to 50 pixels take the x87 loop, which draws
// 16-bit buffers exactly as the generic walk.
TEST(MmxWalk, SmallTrianglesTakeTheX87Loop) {
  for (const PixelLayout *layout : {&kRGB555, &kRGB565}) {
    SCOPED_TRACE(layout->name);
    const MmxWalkState s = {layout, true, true, GL_ONE, GL_ZERO};
    MmxRaster mmx(*layout, 0, 0), generic(*layout, 0, 0);
    Apply(mmx, s, false);
    Apply(generic, s, true);
    ASSERT_EQ(__glPickSpanStageProcs(mmx.gc), 1);
    ASSERT_EQ(__glPickSpanStageProcs(generic.gc), 1);
    ASSERT_EQ(mmx.gc->procs.spanWalk, __glOgGenSpanWalk(mmx.gc, 0));
    std::vector<std::array<GLfloat, 10>> small;
    for (GLfloat y = 0.5f; y < 60.0f; y += 7.0f)
      for (GLfloat x = 0.25f; x < 60.0f; x += 6.5f)
        small.push_back({x, y, x + 5.0f, y + 0.5f, x + 1.5f, y + 6.0f, 0.9f, 0.3f, 0.55f, 1.0f});
    for (const auto &t : small) {
      Draw(mmx, t);
      Draw(generic, t);
    }
    int diff = 0;
    for (GLint y = 0; y < 64; y++)
      for (GLint x = 0; x < 64; x++) diff += mmx.pixel(x, y) != generic.pixel(x, y);
    EXPECT_EQ(diff, 0);
  }
}

unsigned gTagWord;
int gHookCalls;

// The tag word of the x87 unit as the last-use hook finds it: 0xFFFF when every register is
// empty, as C++ code expects it; MMX state left behind marks every register valid.
void RecordTagWord(GlContext *) {
  GLuint env[7];
  asm volatile("fnstenv %0\n\tfldenv %0" : "=m"(env) : : "memory");
  gTagWord = env[2] & 0xFFFF;
  gHookCalls++;
}

TEST(MmxWalk, EmptiesTheMmxStateBeforeTheLastUseHook) {
  for (const MmxWalkState &s : {MmxWalkState{&kRGB565, true, true, GL_ONE, GL_ZERO},
                         MmxWalkState{&kRGB332, false, false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}) {
    SCOPED_TRACE(s.Name());
    MmxRaster r(*s.layout, 0, 0);
    Apply(r, s, false);
    ASSERT_EQ(__glPickSpanStageProcs(r.gc), 1);
    ASSERT_TRUE(r.gc->procs.fillTriangle);
    r.gc->access.beginAccess = [](GlContext *) -> GLboolean { return GL_TRUE; };
    r.gc->access.endAccess = RecordTagWord;
    gTagWord = 0;
    gHookCalls = 0;
    GlVertex v[3] = {makeVertex(2, 2, 1, 2, 3, 200), makeVertex(60, 10, 3, 2, 1, 100),
                     makeVertex(20, 58, 2, 2, 2, 50)};
    for (GlVertex &vx : v) vx.window[2] = 0.5f;
    r.gc->vertices.provokingVertex = &v[0];
    r.gc->procs.fillTriangle(r.gc, &v[0], &v[1], &v[2]);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gTagWord, 0xFFFFu);
    EXPECT_EQ(r.gc->access.accessCount, 0);
  }
}

#endif

// Outside MMX's reach the shape declines and the fused walk is what it was.
// The MMX walk tests 16-bit depth words that hold the incoming values; other depth buffers, fog
// and wide colour buffers are not its.
TEST(MmxWalk, NotUsedForStatesItDoesNotCover) {
  struct Case {
    const char *name;
    const PixelLayout *layout;
    GLuint mode;
    GLint depthBytes;  // a depth test of this buffer, or none (0)
    bool used;
  } cases[] = {
      {"16-bit depth test", &kRGB565, MODE_RGBA | MODE_DEPTH | MODE_ZBUFFER, 2, true},
      {"16-bit depth test and blending", &kRGB555, MODE_RGBA | MODE_DEPTH | MODE_ZBUFFER | MODE_BLEND, 2, true},
      {"32-bit depth test", &kRGB565, MODE_RGBA | MODE_DEPTH | MODE_ZBUFFER, 4, false},
      {"fog", &kRGB565, MODE_RGBA | MODE_FOG, 0, false},
      {"32-bit buffer", &kXRGB8888, MODE_RGBA | MODE_BLEND, 0, false},
  };
#if defined(__i386__)
  const bool walks = __glOgMmxAvailable() != 0;
#else
  const bool walks = false;  // the walk is entered only by the i386 build's triangle routine
#endif
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    GenRaster r(*c.layout);
    r.gc->polygonState.frontMode = r.gc->polygonState.backMode = GL_FILL;
    r.setMode(c.mode);
    if (c.depthBytes) {
      r.gc->enables.enableFlags |= ENABLE_DEPTH_TEST;
      BufferObject &z = r.gc->buffers.depthBuffer;
      z.bytesPerPixel = c.depthBytes;
      z.depthShift = c.depthBytes == 2 ? 16 : 0;  // the incoming values as they are
    }
    OgMmxSpanShape shape;
    EXPECT_EQ(__glOgMmxSpanShape(r.gc, &shape) != GL_FALSE, c.used && walks);
    if (c.used && walks) {
      EXPECT_TRUE(shape.depth);
      EXPECT_EQ(shape.depthFunc, r.gc->depthState.func);
    }
  }
}

}  // namespace
