// Vertex arrays against immediate mode: the same primitives reach the render and clip procedures
// for every mode across chunk boundaries, the specialised batch routines fill what the general one
// fills, locking, cull-vertex, and the errors of the array commands.
#include "array_fixture.h"

namespace {

using namespace arraytest;

TEST_F(ArrayFixture, DrawsMatchImmediateModeInEveryModeAcrossChunks) {
  std::vector<GLfloat> xy;
  for (int i = 0; i < 80; i++) xy.push_back(i / 100.0f), xy.push_back(Y(i));
  glVertexPointer(2, GL_FLOAT, 0, xy.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  const int counts[] = {1, 2, 3, 4, 5, 35, 36, 37, 72, 73};
  for (bool lineMode : {false, true}) {
    // GL_LINE polygon mode takes the general batch routine, which fetches edge flags too.
    gc->polygonState.frontMode = gc->polygonState.backMode = lineMode ? GL_LINE : GL_FILL;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    for (GLenum mode = GL_POINTS; mode <= GL_POLYGON; mode++) {
      for (int count : counts) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode << " count " << count << " line " << lineMode);
        const int first = 3;
        glBegin(mode);
        for (int i = first; i < first + count; i++) glVertex2f(i / 100.0f, Y(i));
        glEnd();
        std::vector<std::string> want = Take(lineMode);

        glDrawArrays(mode, first, count);
        EXPECT_EQ(Take(lineMode), want) << "glDrawArrays";

        std::vector<GLushort> idx;
        for (int i = first; i < first + count; i++) idx.push_back((GLushort)i);
        glDrawElements(mode, count, GL_UNSIGNED_SHORT, idx.data());
        EXPECT_EQ(Take(lineMode), want) << "glDrawElements";

        glBegin(mode);
        for (int i = first; i < first + count; i++) glArrayElement(i);
        glEnd();
        EXPECT_EQ(Take(lineMode), want) << "glArrayElement";
        EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
      }
    }
  }
}

TEST_F(ArrayFixture, LockedDrawsInsideAndOutsideTheRange) {
  std::vector<GLfloat> xyz;
  for (int i = 0; i < 60; i++) xyz.push_back(i / 100.0f), xyz.push_back(Y(i)), xyz.push_back(0);
  // The last lock below spans 1000 elements, and a locked range is fetched whole.
  xyz.resize(1000 * 3, 0.0f);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 60);
  std::vector<std::string> unlockedStrip = Take(false);
  glDrawArrays(GL_POINTS, 25, 30);
  std::vector<std::string> unlockedPoints = Take(false);

  glLockArraysEXT(0, 40);
  glDrawArrays(GL_POINTS, 5, 10);
  std::vector<std::string> want;
  for (int i = 5; i < 15; i++)
    if (Y(i) < 1) want.push_back("point " + std::to_string(i));
  EXPECT_EQ(Take(false), want);
  EXPECT_TRUE(gc->arrays.arrayFlags & ARRAYS_LOCK_BUFFERED);
  // Reaching past the locked range fetches as if unlocked; the buffered range is refilled later.
  glDrawArrays(GL_POINTS, 25, 30);
  EXPECT_EQ(Take(false), unlockedPoints);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 60);
  EXPECT_EQ(Take(false), unlockedStrip);
  glDrawArrays(GL_POINTS, 5, 10);
  EXPECT_EQ(Take(false), want);

  glLockArraysEXT(0, 1);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  glUnlockArraysEXT();
  glUnlockArraysEXT();
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);

  // A range whose byte count would wrap is never buffered, and still draws.
  glLockArraysEXT(0, 0x7FFFFFFF);
  glDrawArrays(GL_POINTS, 5, 10);
  EXPECT_FALSE(gc->arrays.arrayFlags & ARRAYS_LOCK_BUFFERED);
  EXPECT_EQ(Take(false), want);
  glUnlockArraysEXT();

  glLockArraysEXT(0, 1000);
  glDrawArrays(GL_POINTS, 5, 10);
  // 1000 vertices rounded up to whole 4096-byte steps, plus 32 bytes (163840 + 32 in the product).
  const GLuint bytes = 1000u * (GLuint)sizeof(GlVertex);
  EXPECT_EQ(gc->arrays.bufferCapacity, (bytes + 4095u) / 4096u * 4096u + 32u);
  EXPECT_EQ(Take(false), want);
}

// A lock that grows the vertex buffer moves it: the provoking vertex that the last primitive left
// behind must not point into the freed block (flat shading and the recording procedures read it).
TEST_F(ArrayFixture, GrowingTheBufferMovesTheProvokingVertexWithIt) {
  std::vector<GLfloat> xyz(1000 * 3, 0.0f);
  for (int i = 0; i < 6; i++) xyz[3 * i] = i / 100.0f, xyz[3 * i + 1] = Y(i);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(Take(false), std::vector<std::string>{"tri 0 1 2 p2"});
  GlVertex *old = gc->arrays.bufferMemory;
  ASSERT_EQ(gc->vertices.provokingVertex, old + 2);

  glLockArraysEXT(0, 1000);
  glDrawArrays(GL_POINTS, 3, 1);
  EXPECT_EQ(Take(false), std::vector<std::string>{"point 3"});
  GlVertex *block = gc->arrays.bufferMemory;
  ASSERT_NE(block, old);
  EXPECT_EQ(gc->vertices.provokingVertex, block + 2);
}

// Without a vertex buffer (context creation could not have one) a draw reports
// GL_OUT_OF_MEMORY and draws nothing; the next validation asks for the buffer again.
TEST_F(ArrayFixture, AContextWithoutAVertexBufferDrawsOnceItHasOne) {
  GLfloat xy[] = {0.01f, 0.1f, 0.02f, 0.1f, 0.03f, 0.1f};
  __glFreeVertexArrays(gc);
  auto calloc = gc->imports.calloc;
  gc->imports.alloc = NoAlloc;
  gc->imports.calloc = [](GlContext *, size_t, size_t) -> void * { return nullptr; };
  __glInitVertexArrays(gc);
  ASSERT_EQ(gc->arrays.bufferMemory, nullptr);
  __glInitVertexCache(gc);
  EXPECT_EQ(gc->vertexCache.enabled, 0);
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_POINTS, 0, 3);
  EXPECT_EQ(TakeError(), (GLenum)GL_OUT_OF_MEMORY);
  EXPECT_TRUE(calls.empty());

  gc->imports.alloc = nullptr;
  gc->imports.calloc = calloc;
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glDrawArrays(GL_POINTS, 0, 3);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(Take(false), (std::vector<std::string>{"point 1", "point 2", "point 3"}));
}

// The environment switches keep the C++ batch routine and the plain strip handler.
TEST_F(ArrayFixture, SwitchesKeepTheUngeneratedProcedures) {
  GLfloat xy[8] = {};
  glVertexPointer(2, GL_FLOAT, 0, xy);
  glEnableClientState(GL_VERTEX_ARRAY);
  GLubyte savedVarray = __glDisableOgVarray, savedStrip = __glDisableOgDrawVertexes;
  for (bool off : {false, true}) {
    SCOPED_TRACE(off ? "switches set" : "switches clear");
    setenv("__GL_DISABLE_OG_VARRAY", off ? "1" : "0", 1);
    setenv("__GL_DISABLE_OG_DRAWVERTEXES", off ? "1" : "0", 1);
    __glInitVertexArrays(gc);
    unsetenv("__GL_DISABLE_OG_VARRAY");
    unsetenv("__GL_DISABLE_OG_DRAWVERTEXES");
    EXPECT_EQ(gc->arrays.primHandlers[GL_TRIANGLE_STRIP],
              off ? __glDrawArraysTriStrip : __glDrawArraysTriStripGenerated);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    __glValidateIfNeeded(gc);
    EXPECT_EQ(gc->arrays.batchProc == __glArrayBatchGenerated, !off);
    EXPECT_EQ(gc->arrays.primHandlers[GL_TRIANGLE_STRIP] == __glDrawArraysTriStrip, off);
  }
  __glDisableOgVarray = savedVarray;
  __glDisableOgDrawVertexes = savedStrip;
}

TEST_F(ArrayFixture, CommandErrors) {
  GLfloat p[16] = {};
  struct Case {
    const char *name;
    void (*call)(const GLfloat *);
    GLenum error;
  } cases[] = {
      {"vertex size 1", [](const GLfloat *q) { glVertexPointer(1, GL_FLOAT, 0, q); }, GL_INVALID_VALUE},
      {"vertex ubyte", [](const GLfloat *q) { glVertexPointer(3, GL_UNSIGNED_BYTE, 0, q); }, GL_INVALID_ENUM},
      {"negative stride", [](const GLfloat *q) { glColorPointer(3, GL_FLOAT, -4, q); }, GL_INVALID_VALUE},
      {"normal ushort", [](const GLfloat *q) { glNormalPointer(GL_UNSIGNED_SHORT, 0, q); }, GL_INVALID_ENUM},
      {"colour size 2", [](const GLfloat *q) { glColorPointer(2, GL_FLOAT, 0, q); }, GL_INVALID_VALUE},
      {"EXT count", [](const GLfloat *q) { glVertexPointerEXT(3, GL_FLOAT, 0, -1, q); }, GL_INVALID_VALUE},
      {"bad interleaved", [](const GLfloat *q) { glInterleavedArrays(GL_FLOAT, 0, q); }, GL_INVALID_ENUM},
      {"elements of floats", [](const GLfloat *q) { glDrawElements(GL_POINTS, 1, GL_FLOAT, q); }, GL_INVALID_ENUM},
      {"draw mode", [](const GLfloat *) { glDrawArrays(10, 0, 1); }, GL_INVALID_ENUM},
      {"draw first", [](const GLfloat *) { glDrawArrays(GL_POINTS, -1, 1); }, GL_INVALID_VALUE},
      {"lock first", [](const GLfloat *) { glLockArraysEXT(-1, 1); }, GL_INVALID_VALUE},
  };
  for (const Case &c : cases) {
    c.call(p);
    EXPECT_EQ(TakeError(), c.error) << c.name;
  }
  glVertexPointerEXT(3, GL_FLOAT, 0, 7, p);
  EXPECT_EQ(gc->arrays.vertexArray.count, 7);
  glDrawElements(GL_POINTS, 0, GL_UNSIGNED_BYTE, p);
  EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);

  // The widened index list cannot be had: nothing is drawn and the failure is reported.
  glEnableClientState(GL_VERTEX_ARRAY);
  gc->imports.alloc = NoAlloc;
  GLubyte idx[2] = {0, 1};
  glDrawElements(GL_POINTS, 2, GL_UNSIGNED_BYTE, idx);
  EXPECT_EQ(TakeError(), (GLenum)GL_OUT_OF_MEMORY);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ArrayFixture, InterleavedFormatsSetStridesAndPickPackedRoutines) {
  GLfloat data[64] = {};
  glEnableClientState(GL_EDGE_FLAG_ARRAY);
  glEnableClientState(GL_INDEX_ARRAY);
  glInterleavedArrays(GL_C4UB_V3F, 0, data);
  EXPECT_EQ(gc->arrays.vertexArray.stride, 16);
  EXPECT_EQ(gc->arrays.colorArray.stride, 16);
  EXPECT_EQ(gc->arrays.enabledArrays, (GLuint)(ARRAY_VERTEX | ARRAY_COLOR));

  GLubyte saved = __glDisableOgVarray;
  __glDisableOgVarray = 1;
  gc->enables.enableFlags |= ENABLE_LIGHTING;
  glInterleavedArrays(GL_N3F_V3F, 0, data);
  glDrawArrays(GL_POINTS, 0, 1);
  EXPECT_EQ((void *)gc->arrays.batchProc, (void *)__glArrayBatchTable[16 + 1]);  // VN packed
  glNormalPointer(GL_FLOAT, 12, data);
  glDrawArrays(GL_POINTS, 0, 1);
  EXPECT_EQ((void *)gc->arrays.batchProc, (void *)__glArrayBatchTable[1]);  // VN
  __glDisableOgVarray = saved;
}

// Every specialised routine leaves in the slots what the general routine leaves in the fields
// its need code names.
TEST_F(ArrayFixture, SpecialisedBatchesEqualTheGeneralRoutine) {
  GLshort sv[40 * 4];
  GLdouble dv[40 * 4];
  GLfloat fv[40 * 12];
  GLbyte bn[40 * 3];
  GLubyte ub[40 * 4];
  for (int i = 0; i < 160; i++) sv[i] = (GLshort)(i % 9 - 4), dv[i] = (i % 11) * 0.1 - 0.5;
  for (int i = 0; i < 480; i++) fv[i] = (GLfloat)((i * 37) % 23) / 23.0f - 0.4f;
  for (int i = 0; i < 120; i++) bn[i] = (GLbyte)(i * 29 - 100);
  for (int i = 0; i < 160; i++) ub[i] = (GLubyte)(i * 53);
  struct Format {
    const char *name;
    bool packed;  // every array a float slice of one 12-float record
    GLenum vtype;
    GLint vsize;
  } formats[] = {{"packed", true, GL_FLOAT, 3}, {"short", false, GL_SHORT, 2},
                 {"double", false, GL_DOUBLE, 4}, {"float4", false, GL_FLOAT, 4}};
  for (const Format &f : formats) {
    if (f.packed) {
      glVertexPointer(3, GL_FLOAT, 48, fv);
      glNormalPointer(GL_FLOAT, 48, fv + 3);
      glTexCoordPointer(2, GL_FLOAT, 48, fv + 6);
      glColorPointer(3, GL_FLOAT, 48, fv + 8);
      glIndexPointer(GL_FLOAT, 48, fv + 11);
    } else {
      glVertexPointer(f.vsize, f.vtype, 0, f.vtype == GL_SHORT ? (void *)sv : f.vtype == GL_DOUBLE ? (void *)dv : (void *)fv);
      glNormalPointer(GL_BYTE, 0, bn);
      glTexCoordPointer(3, GL_SHORT, 0, sv);
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, ub);
      glIndexPointer(GL_DOUBLE, 0, dv);
    }
    for (GLenum a : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY, GL_INDEX_ARRAY})
      glEnableClientState(a);
    for (bool cull : {false, true}) {
      for (int column = 0; column < 4; column++) {
        for (int need = 0; need < 8; need++) {
          SCOPED_TRACE(::testing::Message() << f.name << " column " << column << " need " << need << " cull " << cull);
          gc->span.rasterMode = column & 1 ? 0u : (GLuint)MODE_RGBA;
          if (cull && !(need & 1)) continue;
          if (column >= 2 && !f.packed) continue;  // packed routines need packable arrays  // the cull test always brings normals
          // State that yields the need code: lighting for a normal alone, cull-vertex for a
          // normal beside a colour, texturing for texture coordinates.
          gc->enables.enableFlags = ((need & 3) == 1) ? (GLuint)ENABLE_LIGHTING : 0u;
          if (cull || (need & 3) == 3) gc->enables.enableFlags |= ENABLE_CULL_VERTEX;
          gc->picked.enabledUnits = (need & 4) ? 1 : 0;
          gc->polygonState.cull = GL_BACK;
          gc->transform.cullPosition[0] = 0.3f, gc->transform.cullPosition[2] = 1.0f;
          __glValidateArrays(gc);
          GlArrayBlock *ab = &gc->arrays;
          if (cull) { ASSERT_TRUE(ab->arrayFlags & ARRAYS_CULL_VERTEX); }
          ab->needCode = need;  // codes 0 and 4 have no state of their own
          GlArrayBatchProc special = __glArrayBatchTable[column * 8 + ab->needCode];
          GlVertex *slots = ab->vertexBase;
          std::memset((void *)slots, 0, 38 * sizeof(GlVertex));
          special(gc, 0, 1, 36);
          std::vector<GlVertex> got(slots, slots + 36);
          std::memset((void *)slots, 0, 38 * sizeof(GlVertex));
          __glArrayBatchAll(gc, 0, 1, 36);
          int n = ab->needCode;
          for (int i = 0; i < 36; i++) {
            const GlVertex &g = got[i], &w = slots[i];
            ASSERT_EQ(g.flags, w.flags) << i;
            ASSERT_EQ(0, std::memcmp(g.obj, w.obj, sizeof g.obj)) << i;
            if (w.flags & CLIP_ALL_CULLED) continue;
            ASSERT_EQ(0, std::memcmp(g.clip, w.clip, sizeof g.clip)) << i;
            if (!(w.flags & CLIP_ALL)) { ASSERT_EQ(0, std::memcmp(g.window, w.window, sizeof g.window)) << i; }
            if (n & 1) { ASSERT_EQ(0, std::memcmp(g.normal, w.normal, 12)) << i; }
            if (n & 2) { ASSERT_EQ(0, std::memcmp(g.frontColor, w.frontColor, column & 1 ? 4 : 16)) << i; }
            if (n & 4) { ASSERT_EQ(0, std::memcmp(g.texture[0], w.texture[0], 16)) << i; }
          }
        }
      }
    }
  }
}

TEST_F(ArrayFixture, CullVertexDropsFacingAwayAndRefetchesForClipping) {
  // Three vertices with normals away from the cull position, then one facing it.
  GLfloat v[] = {0.01f, 0, 0, 0.02f, 0, 0, 0.03f, 0.5f, 0, 0.04f, 0.5f, 0};
  GLfloat n[] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 1};
  glVertexPointer(3, GL_FLOAT, 0, v);
  glNormalPointer(GL_FLOAT, 0, n);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  gc->enables.enableFlags |= ENABLE_CULL_VERTEX;
  gc->polygonState.cull = GL_BACK;
  gc->transform.cullPosition[2] = 1.0f;  // direction +z, at infinity
  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_TRUE(calls.empty());
  glDrawArrays(GL_TRIANGLE_STRIP, 1, 3);  // vertices 2, 3 culled, 4 faces the position
  ASSERT_EQ(Take(false), std::vector<std::string>{"tri 2 3 4 p4"});
  GlVertex *slots = gc->arrays.vertexBase;
  EXPECT_TRUE(slots[0].flags & VTX_PROJECTED);  // fetched again for the clipper
  EXPECT_EQ(slots[0].obj[0], 0.02f);
}

}  // namespace
