// The vertex cache against immediate mode: the same primitives reach the render and clip
// procedures in every mode across the 36-vertex batches, the line stipple runs on across batches,
// vertices given outside glBegin/glEnd are not stored, errors, a refused frame-buffer access, the
// switches and the attribute copies the picker chooses.
#include <cstdlib>
#include <functional>

#include "array_fixture.h"
#include "vertex/pipeline.h"

namespace {

using namespace arraytest;

struct CacheFixture : ArrayFixture {
  void SetUp() override {
    ArrayFixture::SetUp();
    __glInitVertexCache(gc);
    Cache(true);
  }
  void TearDown() override {
    __glFreeVertexCache(gc);
    ArrayFixture::TearDown();
  }
  // The picker reads `enabled` at the next validation.
  void Cache(bool on) {
    gc->vertexCache.enabled = on;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  }
  // glBegin and glEnd as an application reaches them: through the dispatch table.
  void Begin(GLenum mode) { __GL_CALL(&gc->dispatch, Begin)(mode); }
  void End() { __GL_CALL(&gc->dispatch, End)(); }
};

// The three vertex forms in turn: a batch's vertices may have different coordinate counts.
void Vertex(int i) {
  GLfloat x = i / 100.0f, y = Y(i);
  switch (i % 3) {
    case 0: glVertex2f(x, y); break;
    case 1: glVertex3f(x, y, 0.0f); break;
    default: glVertex4f(x, y, 0.0f, 1.0f); break;
  }
}

TEST_F(CacheFixture, PrimitivesMatchImmediateModeAcrossBatches) {
  std::vector<GLfloat> xy;
  for (int i = 0; i < 110; i++) xy.push_back(i / 100.0f), xy.push_back(Y(i));
  glVertexPointer(2, GL_FLOAT, 0, xy.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  const int counts[] = {1, 2, 3, 4, 5, 35, 36, 37, 38, 40, 72, 73, 100};
  for (bool lineMode : {false, true}) {
    gc->polygonState.frontMode = gc->polygonState.backMode = lineMode ? GL_LINE : GL_FILL;
    for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; mode++) {
      for (int count : counts) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " count " << count << " line " << lineMode);
        // Ids stay below 100: x = id / 100 stays inside the right plane.
        const int first = count < 100 ? 3 : 0;
        // Edge flags change along the primitive, also between a batch's last vertex and the next.
        auto edge = [](int i) { glEdgeFlag(i % 4 != 2); };
        Cache(false);
        Begin(mode);
        for (int i = first; i < first + count; i++) edge(i), glVertex2f(i / 100.0f, Y(i));
        End();
        std::vector<std::string> want = Take(lineMode);

        Cache(true);
        Begin(mode);
        for (int i = first; i < first + count; i++) edge(i), Vertex(i);
        End();
        EXPECT_EQ(Take(lineMode), want) << "glVertex";

        Begin(mode);
        for (int i = first; i < first + count; i++) edge(i), glArrayElement(i);
        End();
        EXPECT_EQ(Take(lineMode), want) << "glArrayElement";
        EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
        EXPECT_EQ(gc->vertexCache.count, 0);
      }
    }
  }
  glEdgeFlag(GL_TRUE);
}

// One stipple pattern along a strip or loop, however many batches or chunks draw it.
struct Stipple {
  static int restarts, segments;
  static void Line(GlContext *gc, GlVertex *, GlVertex *) {
    if (!gc->vertices.lineStippleStarted) restarts++;
    gc->vertices.lineStippleStarted = 1;
    segments++;
  }
};
int Stipple::restarts, Stipple::segments;

TEST_F(CacheFixture, LineStippleRunsOnAcrossBatchesAndChunks) {
  std::vector<GLfloat> xy;
  for (int i = 0; i < 100; i++) xy.push_back(i / 100.0f), xy.push_back(0.1f * (GLfloat)(i % 5));
  glVertexPointer(2, GL_FLOAT, 0, xy.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  gc->procs.renderLine = Stipple::Line;
  struct Case {
    bool cached;
    GLenum mode;
    int count, segments;
  } cases[] = {{true, GL_LINE_STRIP, 80, 79}, {true, GL_LINE_LOOP, 40, 40}, {true, GL_LINE_LOOP, 80, 80},
               {false, GL_LINE_STRIP, 50, 49}, {false, GL_LINE_LOOP, 50, 50}};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.cached ? "cached " : "array ") << c.mode << " " << c.count);
    Stipple::restarts = Stipple::segments = 0;
    if (c.cached) {
      Begin(c.mode);
      for (int i = 0; i < c.count; i++) glVertex2f(xy[2 * i], xy[2 * i + 1]);
      End();
    } else {
      glDrawArrays(c.mode, 0, c.count);
    }
    EXPECT_EQ(Stipple::segments, c.segments);
    EXPECT_EQ(Stipple::restarts, 1);
  }
}

// A vertex given outside glBegin/glEnd is not stored: it neither shows up in a later primitive
// nor overwrites the first slot of a buffered locked range.
TEST_F(CacheFixture, VerticesOutsideBeginEndAreNotStored) {
  std::vector<GLfloat> xyz;
  for (int i = 0; i < 40; i++) xyz.push_back(i / 100.0f), xyz.push_back(0.1f), xyz.push_back(0);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glLockArraysEXT(0, 40);
  glDrawArrays(GL_POINTS, 0, 3);
  const std::vector<std::string> want = {"point 0", "point 1", "point 2"};
  ASSERT_EQ(Take(false), want);
  ASSERT_TRUE(gc->arrays.arrayFlags & ARRAYS_LOCK_BUFFERED);

  glVertex3f(0.5f, 0.1f, 0.0f);
  glDrawArrays(GL_POINTS, 0, 3);
  EXPECT_EQ(Take(false), want);
  Begin(GL_POINTS);
  glVertex2f(0.07f, 0.1f);
  End();
  EXPECT_EQ(Take(false), std::vector<std::string>{"point 7"});
  // The cached primitive used the buffer: the locked range is fetched again.
  glDrawArrays(GL_POINTS, 0, 3);
  EXPECT_EQ(Take(false), want);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(CacheFixture, BeginEndErrorsChangeNothing) {
  struct Case {
    const char *name;
    std::function<void(CacheFixture *)> call;
    GLenum error;
  } cases[] = {
      {"end outside", [](CacheFixture *f) { f->End(); }, GL_INVALID_OPERATION},
      {"bad mode", [](CacheFixture *f) { f->Begin(GL_POLYGON + 1); }, GL_INVALID_ENUM},
      {"nested", [](CacheFixture *f) {
         f->Begin(GL_POINTS);
         glVertex2f(0.01f, 0.1f);
         f->Begin(GL_LINES);
         glVertex2f(0.02f, 0.1f);
         f->End();
       }, GL_INVALID_OPERATION},
  };
  Begin(GL_POINTS);
  End();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.call(this);
    EXPECT_EQ(TakeError(), c.error);
    EXPECT_EQ(gc->beginMode, (GLint)BEGIN_MODE_OUTSIDE);
    calls.clear();
    Begin(GL_TRIANGLES);
    for (int i = 0; i < 3; i++) glVertex2f(i / 100.0f, 0.1f);
    End();
    EXPECT_EQ(Take(false), std::vector<std::string>{"tri 0 1 2 p2"});
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  }
}

struct Access {
  static bool grant;
  static int begins, ends;
  static GLboolean Begin(GlContext *) {
    begins++;
    return grant;
  }
  static void End(GlContext *) { ends++; }
};
bool Access::grant;
int Access::begins, Access::ends;

TEST_F(CacheFixture, ABatchWithoutFrameBufferAccessIsDropped) {
  gc->access.beginAccess = Access::Begin;
  gc->access.endAccess = Access::End;
  Access::begins = Access::ends = 0;
  Access::grant = false;
  Begin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 40; i++) glVertex2f(i / 100.0f, 0.1f * (GLfloat)(i % 2));
  End();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Access::begins, 2);  // one full batch, one at glEnd
  EXPECT_EQ(Access::ends, 0);
  EXPECT_EQ(gc->vertexCache.count, 0);

  Access::begins = 0;
  Access::grant = true;
  Begin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 40; i++) glVertex2f(i / 100.0f, 0.1f * (GLfloat)(i % 2));
  End();
  EXPECT_EQ(calls.size(), 38u);
  EXPECT_EQ(Access::begins, 2);
  EXPECT_EQ(Access::ends, 2);
  EXPECT_EQ(gc->access.accessCount, 0);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
}

// Environment settings for the lifetime of one check.
struct Env {
  const char *name;
  Env(const char *n, const char *value) : name(n) { setenv(n, value, 1); }
  ~Env() { unsetenv(name); }
};

TEST_F(CacheFixture, SwitchesAndTheChosenProcedures) {
  {
    Env off("__GL_VCACHE", "0");
    __glInitVertexCache(gc);
    EXPECT_EQ(gc->vertexCache.enabled, 0);
  }
  {
    Env on("__GL_VCACHE", "257");  // the low byte of the value
    __glInitVertexCache(gc);
    EXPECT_EQ(gc->vertexCache.enabled, 1);
  }
  GLubyte saved = __glDisableOgVcache;
  {
    Env generated("__GL_DISABLE_OG_VCACHE", "1");
    __glInitVertexCache(gc);
  }
  EXPECT_EQ(__glDisableOgVcache, 1);
  __glPickVertexCacheProcs(gc);
  EXPECT_EQ(gc->vertexCache.batch3, __glProcessBufferedVertices);
  __glDisableOgVcache = 0;
  __glPickVertexCacheProcs(gc);
  EXPECT_EQ(gc->vertexCache.batch2, __glVcBatchGenerated2);
  EXPECT_EQ(gc->vertexCache.batch3, __glVcBatchGenerated3);
  EXPECT_EQ(gc->vertexCache.batch4, __glVcBatchGenerated4);
  EXPECT_EQ(gc->procs.finishVertices, __glVcApplyCurrentAttrs);
  EXPECT_EQ(gc->dispatch.slots[GL_SLOT_Vertex3fv], (GlDispatchProc)__glVcVertex3fv);
  __glDisableOgVcache = saved;

  struct Case {
    const char *name;
    GLuint enables;
    GLuint units;
    bool sphere, rgba;
    GLenum renderMode;
    GlVcCopyAttrsProc want;
  } cases[] = {
      {"colour", 0, 0, false, true, GL_RENDER, __glVcCopyAttrsC},
      {"index", 0, 0, false, false, GL_RENDER, __glVcCopyAttrsI},
      {"lit", ENABLE_LIGHTING, 0, false, true, GL_RENDER, __glVcCopyAttrsN},
      {"cull vertex", ENABLE_CULL_VERTEX, 0, false, true, GL_RENDER, __glVcCopyAttrsNC},
      {"textured", 0, 1, false, true, GL_RENDER, __glVcCopyAttrsCT},
      {"lit textured", ENABLE_LIGHTING, 1, false, true, GL_RENDER, __glVcCopyAttrsNT},
      {"sphere map", 0, 1, true, true, GL_RENDER, __glVcCopyAttrsNCT},
      {"feedback", 0, 0, false, true, GL_FEEDBACK, __glVcCopyAttrsNCT},
      {"feedback index", 0, 0, false, false, GL_FEEDBACK, __glVcCopyAttrsNIT},
  };
  for (const Case &c : cases) {
    gc->enables.enableFlags = c.enables;
    gc->picked.enabledUnits = c.units;
    gc->enables.unitEnables[0] = c.sphere ? (GLuint)UNIT_TEXGEN_S : 0u;
    gc->texture.units[0].texGen[0].mode = GL_SPHERE_MAP;
    gc->span.rasterMode = c.rgba ? (GLuint)MODE_RGBA : 0u;
    gc->renderMode = c.renderMode;
    __glPickVertexCacheProcs(gc);
    EXPECT_EQ(gc->vertexCache.copyAttrs, c.want) << c.name;
    if (c.renderMode != GL_RENDER) { EXPECT_EQ(gc->vertexCache.batch4, __glProcessBufferedVertices) << c.name; }
  }
  gc->renderMode = GL_RENDER;

  // Turned off, the next validation puts the ordinary entries back.
  __glTurnVertexCacheOff(gc);
  EXPECT_EQ(gc->beginMode, (GLint)BEGIN_MODE_NEEDS_VALIDATION);
  __glValidateIfNeeded(gc);
  EXPECT_EQ(gc->dispatch.slots[GL_SLOT_Begin], (GlDispatchProc)glBegin);
  EXPECT_EQ(gc->dispatch.slots[GL_SLOT_Vertex3fv], (GlDispatchProc)glVertex3fv);
}

}  // namespace
