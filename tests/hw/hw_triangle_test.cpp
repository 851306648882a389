// The triangle writers and clears, read back from the push buffer they write.
#include <cmath>
#include <cstring>

#include "hw/hw_vertex_packet.h"
#include "hw_fixture.h"

namespace {

struct HwWriters : HwRecord {
  GlVertex v[300] = {};

  void SetUp() override {
    HwRecord::SetUp();
    gc->limits.windowBiasX = gc->limits.windowBiasY = 6144;
    gc->limits.windowBiasXf = gc->limits.windowBiasYf = 6144.0f;
    for (GlVertex &p : v) {
      p.invW = 1.0f;
      p.texture[0][3] = 1.0f;
      p.edgeFlag = 1;
      p.color = p.frontColor;
      p.frontColor[0] = 255.0f, p.frontColor[1] = 128.0f, p.frontColor[2] = 0.5f, p.frontColor[3] = 1.5f;
    }
    gc->vertices.provokingVertex = &v[2];
  }
  void At(int i, GLfloat x, GLfloat y, GLfloat s = 0.0f, GLfloat t = 0.0f) {
    v[i].window[0] = x + 6144.0f;
    v[i].window[1] = y + 6144.0f;
    v[i].texture[0][0] = s;
    v[i].texture[0][1] = t;
  }
  // Word k of vertex packet i of the lone triangle after a state load.
  GLuint Packet(int i, int k) const { return half[9 + 1 + 8 * i + k]; }
};

}  // namespace

TEST_F(HwWriters, ZeroAreaAndCulledTrianglesWriteNothing) {
  const GlTriangleProc writers[] = {__glHwTriangle, __glHwTriangleTex, __glHwTriangleGeneral};
  for (GlTriangleProc writer : writers) {
    At(0, 0, 0), At(1, 4, 4), At(2, 8, 8);  // on one line
    gc->picked.cullFaceIndex = CULL_NONE;
    writer(gc, &v[0], &v[1], &v[2]);
    At(2, 0, 8);  // F = (0 - 0)(4 - 0) - (4 - 0)(8 - 0) < 0: the back face
    gc->picked.cullFaceIndex = CULL_BACK_FACES;
    writer(gc, &v[0], &v[1], &v[2]);
    EXPECT_EQ(Written(), 0u);
    EXPECT_EQ(state->pending, 0);
  }
}

TEST_F(HwWriters, UntexturedTriangleSendsStateAndThreePackets) {
  At(0, 0, 0), At(1, 10, 0), At(2, 0, 10);
  v[1].window[2] = 0.25f;
  __glHwTriangle(gc, &v[0], &v[1], &v[2]);
  ASSERT_EQ(Written(), 34u);
  EXPECT_EQ(half[0], 0x42000u);
  EXPECT_EQ(half[9], 0x603000u);
  const GLuint controls[3] = {0, 1, 0x102};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Packet(i, 0), controls[i]);
    EXPECT_EQ(Packet(i, 1), 0x02FF8000u);  // halves to even: alpha 1.5 -> 2, blue 0.5 -> 0
    EXPECT_EQ(FloatOfWord(Packet(i, 5)), 1.0f);
    EXPECT_EQ(FloatOfWord(Packet(i, 6)), 0.0f);
  }
  EXPECT_EQ(FloatOfWord(Packet(1, 2)), 10.0f);
  EXPECT_EQ(FloatOfWord(Packet(2, 3)), 10.0f);
  EXPECT_EQ(FloatOfWord(Packet(1, 4)), 0.25f);
  EXPECT_EQ(state->pending, 1);
  EXPECT_EQ(state->stateKind, HW_STATE_TRIANGLE);
  // The chip holds the state now: the next triangle is one run.
  __glHwTriangle(gc, &v[0], &v[1], &v[2]);
  EXPECT_EQ(Written(), 34u + 25u);
}

// The chip reads textures at the pixel's corner: every textured writer moves the mapping by half a
// pixel across and down, for any 1/w and q.
TEST_F(HwWriters, TexelCentreShiftMovesEveryMappingHalfAPixel) {
  Texturing();  // nearest filtering: centre 0.5, no bias
  At(0, 0, 0, 0.0f, 0.0f), At(1, 10, 0, 1.0f, 0.0f), At(2, 0, 10, 0.0f, 1.0f);
  const struct {
    const char *what;
    GLfloat invW, q1;  // 1/w of every vertex, q of the second
    GLfloat s[3], t[3], rhw[3];
  } cases[] = {
      // Half of one pixel step in x and one in y of s and t: 0.05 each.
      {"affine", 1.0f, 1.0f, {0.05f, 1.05f, 0.05f}, {0.05f, 0.05f, 1.05f}, {1, 1, 1}},
      {"1/w of 1/2 throughout, still affine on the screen", 0.5f, 1.0f, {0.05f, 1.05f, 0.05f}, {0.05f, 0.05f, 1.05f},
       {0.5f, 0.5f, 0.5f}},
      // s rhw (0, 1, 0), t rhw (0, 0, 1) and rhw (1, 2, 1) each gain 0.05.
      {"projective: q of 2 at the second vertex", 1.0f, 2.0f, {0.05f / 1.05f, 1.05f / 2.05f, 0.05f / 1.05f},
       {0.05f / 1.05f, 0.05f / 2.05f, 1.0f}, {1.05f, 2.05f, 1.05f}},
  };
  const GlTriangleProc writers[] = {__glHwTriangleTex, __glHwTriangleGeneral};
  for (GlTriangleProc writer : writers) {
    for (const auto &c : cases) {
      for (int i = 0; i < 3; i++) v[i].invW = c.invW;
      v[1].texture[0][3] = c.q1;
      state->writeOffset = 0;
      state->stateKind = HW_STATE_NONE;
      writer(gc, &v[0], &v[1], &v[2]);
      // The general writer sends each packet in a run of its own.
      const GLuint stride = writer == __glHwTriangleGeneral ? 9 : 8;
      for (int i = 0; i < 3; i++) {
        const GLuint *p = &half[9 + 1 + stride * i];
        EXPECT_FLOAT_EQ(FloatOfWord(p[6]), c.s[i]) << c.what << ", vertex " << i;
        EXPECT_FLOAT_EQ(FloatOfWord(p[7]), c.t[i]) << c.what << ", vertex " << i;
        EXPECT_FLOAT_EQ(FloatOfWord(p[5]), c.rhw[i]) << c.what << ", vertex " << i;
      }
    }
  }
}

TEST_F(HwWriters, RepeatedCoordinatesMoveNearTheOrigin) {
  Texturing();
  At(0, 0, 0, -3.2f, 0.5f), At(1, 10, 0, -1.5f, 0.25f), At(2, 0, 10, -2.0f, 1.75f);
  // The texel-centre shift adds 0.145 to s and 0.05 to t: s from -3.055, moved by 4.
  __glHwTriangleTex(gc, &v[0], &v[1], &v[2]);
  EXPECT_FLOAT_EQ(FloatOfWord(Packet(0, 6)), 0.945f);
  EXPECT_FLOAT_EQ(FloatOfWord(Packet(1, 6)), 2.645f);
  EXPECT_FLOAT_EQ(FloatOfWord(Packet(2, 6)), 2.145f);
  EXPECT_FLOAT_EQ(FloatOfWord(Packet(1, 7)), 0.3f);  // smallest t in [0, 1): left alone
  state->writeOffset = 0;
  tex.wrapS = GL_CLAMP;
  state->triStateDirty = 1;
  __glHwTriangleTex(gc, &v[0], &v[1], &v[2]);
  EXPECT_FLOAT_EQ(FloatOfWord(Packet(0, 6)), -3.055f);
}

// Recentring takes the packets of a point, a line end pair or a triangle: floor of the smallest s
// off each. A count outside 1 to 3 moves nothing, the packets past the third included.
TEST_F(HwWriters, RecentringTakesOneToThreePackets) {
  const struct {
    GLint n;
    GLfloat s[4];
  } cases[] = {
      {1, {0.8f, -1.5f, -2.0f, -7.5f}},
      {2, {0.8f, 2.5f, -2.0f, -7.5f}},
      {3, {0.8f, 2.5f, 2.0f, -7.5f}},
      {0, {-3.2f, -1.5f, -2.0f, -7.5f}},
      {4, {-3.2f, -1.5f, -2.0f, -7.5f}},
      {-1, {-3.2f, -1.5f, -2.0f, -7.5f}},
  };
  for (const auto &c : cases) {
    HwPacketAttribs a[4] = {};
    const GLfloat s[4] = {-3.2f, -1.5f, -2.0f, -7.5f};
    for (int i = 0; i < 4; i++) a[i].s = s[i], a[i].t = 0.5f;
    __glHwRecentreRepeated(&tex, a, c.n);
    for (int i = 0; i < 4; i++) {
      EXPECT_FLOAT_EQ(a[i].s, c.s[i]) << c.n << " packets, packet " << i;
      EXPECT_EQ(a[i].t, 0.5f) << c.n << " packets, packet " << i;
    }
  }
}

TEST_F(HwWriters, TwoPassBlendSendsFortyWordsEndingWithTheControlWord) {
  Blend(GL_ONE, GL_SRC_ALPHA);
  At(0, 0, 0), At(1, 10, 0), At(2, 0, 10);
  __glHwTriangleGeneral(gc, &v[0], &v[1], &v[2]);
  ASSERT_EQ(Written(), 9u + 40u);
  const GLuint control = state->triState[HW_STATE_CONTROL];
  const GLuint *w = &half[9];
  EXPECT_EQ(w[0], 0x203000u);
  EXPECT_EQ(w[9], 0x203040u);
  EXPECT_EQ(w[18], 0x203080u);
  EXPECT_EQ(w[19], 0x102u);
  EXPECT_EQ(w[27], 0x42314u);
  EXPECT_EQ(w[28], (control & 0x0FFFF2FFu) | 0x10000000u);
  EXPECT_EQ(w[29], 0x2030C0u);
  EXPECT_EQ(w[30], 0x102u);
  EXPECT_EQ(w[38], 0x42314u);
  EXPECT_EQ(w[39], control);
  EXPECT_EQ(state->pending, 1);
}

TEST_F(HwWriters, FanSharesVerticesAndRestartsAfterAGap) {
  GlVertex *list[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
  const struct {
    GLfloat xy[5][2];
    GLuint controls[5];
  } cases[] = {
      {{{0, 0}, {10, 0}, {14, 8}, {6, 14}, {-2, 8}}, {0, 1, 0x12, 0x21, 0x12}},
      // (v0, v2, v3) has no area: v3 starts a new triangle after 0x12 with 1.
      {{{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}, {0, 1, 0x12, 1, 0x12}},
  };
  for (const auto &c : cases) {
    state->writeOffset = 0;
    state->stateKind = HW_STATE_NONE;
    for (int i = 0; i < 5; i++) At(i, c.xy[i][0], c.xy[i][1]);
    __glHwTriangleBatch(gc, list, 5);
    ASSERT_EQ(Written(), 9u + 1u + 40u);
    EXPECT_EQ(half[9], 0xA03000u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(half[10 + 8 * i], c.controls[i]) << i;
  }
  // Nothing visible: nothing written.
  state->writeOffset = 0;
  for (int i = 0; i < 5; i++) At(i, (GLfloat)i, (GLfloat)i);
  __glHwTriangleBatch(gc, list, 5);
  EXPECT_EQ(Written(), 0u);
}

TEST_F(HwWriters, LongPolygonGoesOutInRunsThatContinueTheFan) {
  GlVertex *list[300];
  for (int i = 0; i < 300; i++) {
    const double a = 2.0 * M_PI * i / 300;
    At(i, (GLfloat)(100.0 * cos(a)), (GLfloat)(100.0 * sin(a)));
    list[i] = &v[i];
  }
  __glHwTriangleBatch(gc, list, 300);
  ASSERT_EQ(Written(), 9u + (1 + 8 * 128) * 2 + (1 + 8 * 44));
  const GLuint runs[3][2] = {{9, 128}, {9 + 1025, 128}, {9 + 2050, 44}};
  int k = 0;
  for (const auto &run : runs) {
    EXPECT_EQ(half[run[0]], (8 * run[1]) << 18 | 0x3000u);
    for (GLuint i = 0; i < run[1]; i++, k++) {
      const GLuint expect = k == 0 ? 0 : k == 1 ? 1 : (k % 2 ? 0x21 : 0x12);
      ASSERT_EQ(half[run[0] + 1 + 8 * i], expect) << k;
    }
  }
  const struct {
    GLuint halfWords;
    GLint limit;
  } limits[] = {{0x10000, 128}, {1034, 128}, {1033, 127}, {500, 61}};
  for (const auto &c : limits) {
    state->halfWords = c.halfWords;
    EXPECT_EQ(__glHwBatchRunLimit(state), c.limit) << c.halfWords;
  }
}

namespace {

struct HwClears : HwRecord {
  GLubyte video[0x400] = {};
  void SetUp() override {
    HwRecord::SetUp();
    gc->limits.windowBiasX = gc->limits.windowBiasY = 6144;
    const GLint box[4] = {6144 + 2, 6144 + 3, 6144 + 34, 6144 + 19};
    memcpy(gc->transform.clipBox, box, sizeof box);
    state->frameBufferBase = (uintptr_t)video;
    state->surfaceWords[HW_SURFACE_COLOR_OFFSET] = 0x200;  // the back buffer
    state->surfaceWords[HW_SURFACE_COLOR_PITCH] = 256;
    BufferObject *front = &gc->buffers.frontBuffer;
    front->owner = gc;
    front->base = video + 0x100;
    front->strideBytes = 128;
    gc->buffers.depthBuffer.owner = gc;
    GLfloat color[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    memcpy(gc->colorBufferState.clearColor, color, sizeof color);
    gc->depthState.clear = 0.5;
    // A notify outstanding: the clears leave their words in the half.
    notifier.status = HW_STATUS_OUTSTANDING;
    state->sharedNotifier = &notifier;
  }
  HwNotifier notifier = {};
};

}  // namespace

TEST_F(HwClears, FrontClearRepointsTheSurfaceAndRestoresIt) {
  // 19 words do not fit after 12 in a half of 30: the half goes out first (dropped here, as after
  // a display-mode change) and the clear starts the next one.
  state->lastGeneration = 1;
  state->halfWords = 30;
  state->writeOffset = 12;
  __glHwClearColor(&gc->buffers.frontBuffer);
  const GLuint expect[19] = {0x48000, 0x1008, 0x48308, 128, 0x4830C, 0x100,
                             0x44000, 0x100E, 0x44304, 0xFFFF8000, 0x84400, 2 | 3 << 16, 32 | 16 << 16,
                             0x48000, 0x1008, 0x48308, 256, 0x4830C, 0x200};
  for (int i = 0; i < 19; i++) EXPECT_EQ(half[i], expect[i]) << i;
  EXPECT_EQ(half[19], 0xDEADBEEFu);
  EXPECT_EQ(state->pending, 1);
  EXPECT_EQ(state->stateKind, HW_STATE_NONE);
}

TEST_F(HwClears, ClearOfTheSurfaceInPlaceAndDepthClear) {
  state->surfaceWords[HW_SURFACE_COLOR_OFFSET] = 0x100;
  // Seven words after 12 in a half of 30 fit.
  state->halfWords = 30;
  state->writeOffset = 12;
  __glHwClearColor(&gc->buffers.frontBuffer);
  EXPECT_EQ(half[12], 0x44000u);
  EXPECT_EQ(half[15], 0xFFFF8000u);
  EXPECT_EQ(half[19], 0xDEADBEEFu);

  state->halfWords = 0x10000;
  state->writeOffset = 40;
  __glHwClearDepth(&gc->buffers.depthBuffer);
  const GLuint expect[7] = {0x46000, 0x100F, 0x46304, 32768, 0x86400, 2 | 3 << 16, 32 | 16 << 16};
  for (int i = 0; i < 7; i++) EXPECT_EQ(half[40 + i], expect[i]) << i;
  EXPECT_EQ(state->pending, 1);
}
