// The generated vertex-batch routine against the C batch routines: the same vertex records over a
// table of array types, sizes, strides, matrices and texture coordinate sources; the states it
// leaves to the C routines; counts of zero; the cache key's array formats and the cache's
// eviction, which never takes a routine that a slot holds.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <set>

#include "og_array_fixture.h"
#include "vertex/light.h"
#include "vertex/light_calc.h"
#include "vertex/light_pick.h"
#include "vertex/pipeline.h"
#include "vertex/shine_table.h"

namespace {

using namespace arraytest;

struct PipeGen : ogtest::OgArrayFixture {
  void SetUp() override {
    OgArrayFixture::SetUp();
    // A perspective projection: the generator covers the general and affine transforms.
    glMatrixMode(GL_PROJECTION);
    glFrustum(-1, 1, -1, 1, 1, 10);
    glMatrixMode(GL_MODELVIEW);
  }
  void Validate() {
    ValidateAll(gc);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
  }
};

// Positions as bytes of the given type, `pad` bytes after each element.
std::vector<GLubyte> Elements(GLenum type, GLint size, GLint pad, const std::vector<double> &values) {
  std::vector<GLubyte> out;
  for (size_t i = 0; i < values.size(); i += 4) {
    for (GLint k = 0; k < size; k++) {
      double d = values[i + k];
      GLubyte b[8];
      size_t n = 0;
      switch (type) {
        case GL_SHORT: { GLshort s = (GLshort)d; memcpy(b, &s, n = 2); break; }
        case GL_INT: { GLint s = (GLint)d; memcpy(b, &s, n = 4); break; }
        case GL_FLOAT: { GLfloat s = (GLfloat)d; memcpy(b, &s, n = 4); break; }
        default: memcpy(b, &d, n = 8); break;
      }
      out.insert(out.end(), b, b + n);
    }
    out.insert(out.end(), (size_t)pad, 0xAB);
  }
  return out;
}

TEST_F(PipeGen, KeyNamesTheArrayFormats) {
  std::vector<GLubyte> data(64 * 16);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 16, data.data());
  Validate();
  GLubyte *floats = __glOgBuildArrayPipe(gc, 3, 0);
  ASSERT_NE(floats, nullptr);
  glVertexPointer(3, GL_INT, 16, data.data());
  Validate();
  GLubyte *ints = __glOgBuildArrayPipe(gc, 3, 0);
  ASSERT_NE(ints, nullptr);
  EXPECT_NE(ints, floats);
  glVertexPointer(3, GL_FLOAT, 16, data.data());
  Validate();
  EXPECT_EQ(__glOgBuildArrayPipe(gc, 3, 0), floats);
}

TEST_F(PipeGen, NewStatesNeverEvictAnInstalledRoutine) {
  std::vector<GLubyte> data(64 * 1024);
  glEnableClientState(GL_VERTEX_ARRAY);
  auto build = [&](GLint stride) {
    glVertexPointer(3, GL_FLOAT, stride, data.data());
    Validate();
    return __glOgBuildArrayPipe(gc, 3, 0);
  };
  // Misses take random victims: 200 new states pass over every entry many times.
  GLubyte *first = build(12), *second = build(16);
  ASSERT_NE(first, second);
  std::set<GLubyte *> areas;
  glVertexPointer(3, GL_FLOAT, 12, data.data());
  Validate();
  gc->vertexCache.batch3 = (GlArrayBatchProc)(void *)first;
  gc->arrays.generatedBatch = (GlArrayBatchProc)(void *)second;
  gc->arrays.batchProc = (GlArrayBatchProc)(void *)second;
  for (GLint k = 0; k < 200; k++) {
    GLubyte *code = build(400 + 4 * k);
    ASSERT_NE(code, nullptr);
    EXPECT_NE(code, first);
    EXPECT_NE(code, second);
    areas.insert(code);
  }
  EXPECT_EQ(areas.size(), (size_t)OG_RECORD_COUNT - 2);
  EXPECT_EQ(build(12), first);
  EXPECT_EQ(build(16), second);
  gc->vertexCache.batch3 = nullptr;
  gc->arrays.generatedBatch = gc->arrays.batchProc = nullptr;
}

// States the generator leaves to the C routines: it answers null, and the picker the C routine.
TEST_F(PipeGen, LeavesUncoveredStatesToTheCRoutines) {
  std::vector<GLubyte> data(64 * 16);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, data.data());
  struct Row {
    const char *name;
    void (*set)(GlContext *gc);
  } rows[] = {
      {"line mode", [](GlContext *gc) { gc->polygonState.frontMode = GL_LINE; }},
      {"feedback", [](GlContext *gc) { gc->renderMode = GL_FEEDBACK; }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    r.set(gc);
    Validate();
    EXPECT_EQ(__glOgBuildArrayPipe(gc, 3, 0), nullptr);
    gc->polygonState.frontMode = GL_FILL;
    gc->renderMode = GL_RENDER;
  }
  Validate();
  EXPECT_NE(__glOgBuildArrayPipe(gc, 3, 0), nullptr);
}

// Cull-vertex, user clip planes, integer normal and colour arrays and index arrays are generated,
// each state under its own key.
TEST_F(PipeGen, CoversCullingPlanesAndEveryArrayType) {
  std::vector<GLubyte> data(64 * 32);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, data.data());
  Validate();
  GLubyte *plain = __glOgBuildArrayPipe(gc, 3, 0);
  ASSERT_NE(plain, nullptr);
  struct Row {
    const char *name;
    void (*set)(GlContext *gc, void *data);
  } rows[] = {
      {"cull vertex", [](GlContext *gc, void *) { gc->enables.enableFlags |= ENABLE_CULL_VERTEX; }},
      {"clip plane", [](GlContext *gc, void *) { gc->enables.clipPlaneEnables = 1; }},
      {"short normals",
       [](GlContext *gc, void *d) {
         gc->enables.enableFlags |= ENABLE_LIGHTING;
         glNormalPointer(GL_SHORT, 0, d);
         glEnableClientState(GL_NORMAL_ARRAY);
       }},
      {"byte colours",
       [](GlContext *, void *d) {
         glColorPointer(4, GL_UNSIGNED_BYTE, 0, d);
         glEnableClientState(GL_COLOR_ARRAY);
       }},
      {"int colours",
       [](GlContext *, void *d) {
         glColorPointer(4, GL_INT, 0, d);
         glEnableClientState(GL_COLOR_ARRAY);
       }},
  };
  std::set<GLubyte *> routines = {plain};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    r.set(gc, data.data());
    Validate();
    GLubyte *code = __glOgBuildArrayPipe(gc, 3, 0);
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(routines.insert(code).second) << "shares another state's routine";
    gc->enables.enableFlags &= ~(ENABLE_LIGHTING | ENABLE_CULL_VERTEX);
    gc->enables.clipPlaneEnables = 0;
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
  }
  // Index arrays in colour-index mode.
  glIndexPointer(GL_SHORT, 0, data.data());
  glEnableClientState(GL_INDEX_ARRAY);
  gc->visual.rgbaMode = GL_FALSE;
  Validate();
  gc->span.rasterMode &= ~MODE_RGBA;
  __glValidateArrays(gc);
  EXPECT_NE(__glOgBuildArrayPipe(gc, 3, 0), nullptr);
  gc->visual.rgbaMode = GL_TRUE;
  gc->span.rasterMode |= MODE_RGBA;
}

// A context with lighting records, written as the lighting setters and validation leave them.
struct PipeLit : PipeGen {
  LightSource sources[8] = {};
  LightDerived derived[8] = {};
  void SetUp() override {
    PipeGen::SetUp();
    gc->limits.maxLights = 8;
    gc->limits.redScale = gc->limits.greenScale = gc->limits.blueScale = gc->limits.alphaScale = 255.0f;
    gc->procs.normalize = __glNormalize;
    gc->lightingState.lightSources = sources;
    gc->lights.lightDerived = derived;
    gc->lights.frontDerived.shininessKey = gc->lights.backDerived.shininessKey = -1.0f;
    gc->imports.realloc = [](GlContext *, void *p, size_t bytes) { return realloc(p, bytes); };
    gc->imports.free = [](GlContext *, void *p) { free(p); };
    __glInitSpecLUTCache(gc);
  }
  void TearDown() override {
    __glReleaseLightingTables(gc);
    __glFreeSpecLUTCache(gc);
    PipeGen::TearDown();
  }
  // `count` lights along fixed directions (w = 0: infinite), or at points for w = 1; colours
  // times `scale` (the colour scale in RGBA, 1 for indexes).
  void Lights(int count, GLfloat w = 0.0f, GLfloat scale = 255.0f) {
    static const GLfloat dirs[3][3] = {{0.3f, 0.5f, 1.0f}, {-1.0f, 0.2f, 0.4f}, {0.1f, -0.7f, 0.6f}};
    static const GLfloat colours[3][3] = {{0.8f, 0.6f, 0.4f}, {0.2f, 0.9f, 0.3f}, {0.5f, 0.1f, 0.7f}};
    for (int i = 0; i < count; i++) {
      LightSource &l = sources[i];
      for (int k = 0; k < 3; k++) {
        l.diffuse[k] = scale * colours[i % 3][k];
        l.specular[k] = scale * colours[(i + 1) % 3][k];
        l.ambient[k] = scale * 0.1f;
        l.position[k] = l.eyePosition[k] = dirs[i % 3][k];
      }
      l.diffuse[3] = l.specular[3] = l.ambient[3] = scale;
      l.position[3] = l.eyePosition[3] = w;
      l.spotCutoff = 180.0f, l.constantAttenuation = 1.0f;
    }
    GlLightingState &ls = gc->lightingState;
    for (int k = 0; k < 4; k++) ls.lightModel.lightModelAmbient[k] = 0.2f * 255.0f;
    for (Material *m : {&ls.frontMaterial, &ls.backMaterial}) {
      const GLfloat ambient[4] = {0.2f, 0.2f, 0.3f, 1}, diffuse[4] = {0.8f, 0.7f, 0.6f, 0.75f},
                    specular[4] = {0.9f, 0.8f, 0.7f, 1};
      memcpy(m->ambient, ambient, 16), memcpy(m->diffuse, diffuse, 16), memcpy(m->specular, specular, 16);
      m->shininess = 12.0f;
      m->ambientIndex = 10, m->diffuseIndex = 100, m->specularIndex = 200;
    }
    gc->enables.lightEnables = (1u << count) - 1;
    gc->enables.enableFlags |= ENABLE_LIGHTING;
    gc->dirtyMask = DIRTY_LIGHTING;
    __glValidateLighting(gc);
    gc->dirtyMask = 0;
  }
};

// The routine lights only infinite, one-sided lighting without normalisation, fog or colour
// material, for one to three lights; every other lit state leaves the colour to the pipeline, and
// a routine made for one state is not handed out for the other.
TEST_F(PipeLit, LightsOnlySimpleLightingStates) {
  std::vector<GLfloat> xyz(64 * 3);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  struct Row {
    const char *name;
    int lights;
    GLfloat w;
    GLuint enables, rasterMode;
    bool lit;
  } rows[] = {
      {"one light", 1, 0, 0, 0, true},
      {"three lights", 3, 0, 0, 0, true},
      {"four lights", 4, 0, 0, 0, false},
      {"positional light", 1, 1, 0, 0, false},
      {"two-sided", 1, 0, 0, MODE_TWOSIDED, false},
      {"fog", 1, 0, ENABLE_FOG, 0, false},
      {"normalize", 1, 0, ENABLE_NORMALIZE, 0, false},
      {"colour material", 1, 0, ENABLE_COLOR_MATERIAL, 0, false},
  };
  GLubyte *litCode = nullptr;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Lights(r.lights, r.w);
    gc->enables.enableFlags |= r.enables;
    Validate();
    gc->span.rasterMode |= r.rasterMode;
    EXPECT_EQ((__glOgArrayNeedsLighting(gc) & 1) != 0, r.lit);
    GLubyte *code = __glOgBuildArrayPipe(gc, 3, 0);
    ASSERT_NE(code, nullptr);
    if (r.lit && !litCode) litCode = code;
    if (!r.lit) EXPECT_NE(code, litCode);
    gc->enables.enableFlags &= ~r.enables;
    gc->span.rasterMode &= ~r.rasterMode;
  }
  // A modelview whose inverse is general: object-space light vectors would not serve.
  Lights(1);
  const GLfloat m[16] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  glMultMatrixf(m);
  Validate();
  EXPECT_EQ(__glOgArrayNeedsLighting(gc) & 1, 0u);
  glLoadIdentity();
  // Without lighting the need word passes unchanged.
  gc->enables.enableFlags &= ~ENABLE_LIGHTING;
  Validate();
  EXPECT_EQ(__glOgArrayNeedsLighting(gc), (GLuint)gc->arrays.needCode);
}

// The largest states (every array of its widest type, culling, all six user planes, four
// coordinates under general matrices; lit with three lights) fit the code area.
TEST_F(PipeLit, TheLargestRoutinesFitTheirArea) {
  std::vector<GLubyte> data(64 * 64);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(4, GL_DOUBLE, 0, data.data());
  glNormalPointer(GL_INT, 0, data.data());
  glEnableClientState(GL_NORMAL_ARRAY);
  glColorPointer(4, GL_UNSIGNED_INT, 0, data.data());
  glEnableClientState(GL_COLOR_ARRAY);
  glTexCoordPointer(4, GL_DOUBLE, 0, data.data());
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  gc->picked.enabledUnits = 1;
  glRotatef(30, 1, 2, 3);
  gc->enables.enableFlags |= ENABLE_CULL_VERTEX;
  gc->enables.clipPlaneEnables = 0x3F;
  for (bool lit : {false, true}) {
    SCOPED_TRACE(lit);
    if (lit) Lights(3);
    Validate();
    ASSERT_EQ((__glOgArrayNeedsLighting(gc) & 1) != 0, lit);
    ASSERT_EQ(gc->transform.modelviewStack.top->combined.type, MATRIX_GENERAL);
    EXPECT_NE(__glOgBuildArrayPipe(gc, 4, (GLuint)gc->arrays.needCode & 6), nullptr);
    EXPECT_NE(__glOgBuildArrayPipe(gc, 4, OG_PIPE_BUFFERED), nullptr);
  }
  gc->enables.enableFlags &= ~ENABLE_CULL_VERTEX;
  gc->enables.clipPlaneEnables = 0;
  gc->picked.enabledUnits = 0;
}

#if defined(__i386__)

typedef std::vector<GlVertex> Slots;

void Compare(const GlVertex &got, const GlVertex &want, bool texture, bool normal, bool colour) {
  EXPECT_EQ(0, memcmp(got.obj, want.obj, sizeof want.obj));
  EXPECT_EQ(0, memcmp(got.clip, want.clip, sizeof want.clip))
      << got.clip[0] << " " << got.clip[1] << " " << got.clip[2] << " " << got.clip[3] << " want "
      << want.clip[0] << " " << want.clip[1] << " " << want.clip[2] << " " << want.clip[3];
  EXPECT_EQ(got.flags, want.flags);
  EXPECT_EQ(0, memcmp(&got.invW, &want.invW, 4));
  if (!(want.flags & CLIP_ALL_CULLED)) {
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(got.window[k], want.window[k], 1e-6 * (1 + fabs(want.window[k]))) << "window " << k;
  }
  if (texture) EXPECT_EQ(0, memcmp(got.texture[0], want.texture[0], 16));
  if (normal) EXPECT_EQ(0, memcmp(got.normal, want.normal, 12));
  if (colour) EXPECT_EQ(0, memcmp(got.frontColor, want.frontColor, 16));
}

TEST_F(PipeGen, MatchesTheCBatchRoutines) {
  // Four values per element; positions inside and outside every plane, w = 1, w = 0 and w < 0
  // for four coordinates.
  std::vector<double> values;
  const double xs[] = {0, 3, -7, 12, 1, -2, 25, -30, 2, 9, 0, -1};
  for (int i = 0; i < 12; i++)
    values.insert(values.end(), {xs[i], xs[(i + 5) % 12], -(double)(i % 4) - 2, i % 5 == 0 ? 0.0 : i % 3 == 0 ? 1.0 : (i % 2 ? -3.0 : 4.0)});
  std::vector<double> tex;
  for (int i = 0; i < 12; i++) tex.insert(tex.end(), {i * 0.5, -i * 0.25, 2.0, 3.0});
  std::vector<GLubyte> texBytes = Elements(GL_FLOAT, 2, 4, tex);
  std::vector<double> normals;
  for (int i = 0; i < 12; i++) normals.insert(normals.end(), {0.125 * i, -1.0 / (i + 1), 1.0 + i, 0});
  std::vector<GLubyte> normalFloats = Elements(GL_FLOAT, 3, 0, normals);
  std::vector<GLubyte> normalDoubles = Elements(GL_DOUBLE, 3, 8, normals);
  gc->current.currentNormal[0] = 0.5f, gc->current.currentNormal[2] = -0.25f;
  // Colours below 0, inside and above 1: limited to [0, scale].
  std::vector<double> colours;
  for (int i = 0; i < 12; i++) colours.insert(colours.end(), {0.1 * i - 0.3, 1.5 - 0.125 * i, 0.5, i % 3 - 0.5});
  std::vector<GLubyte> colourFloats = Elements(GL_FLOAT, 4, 0, colours);
  std::vector<GLubyte> colourDoubles = Elements(GL_DOUBLE, 3, 16, colours);
  gc->limits.redScale = 255.0f, gc->limits.greenScale = 31.0f;
  gc->limits.blueScale = 63.0f, gc->limits.alphaScale = 1.0f;
  gc->current.scaledColor[0] = 17.0f, gc->current.scaledColor[1] = 0.5f;
  gc->current.scaledColor[2] = 3.0f, gc->current.scaledColor[3] = 1.0f;
  gc->current.currentTexCoord[0][0] = 0.75f, gc->current.currentTexCoord[0][3] = 2.0f;
  const GLenum types[] = {GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE};
  glEnableClientState(GL_VERTEX_ARRAY);
  int twoDimensional = 0;  // batches that took the two-coordinate clip check
  // Combined matrices of every type: affine, general, 2D, scale-and-translate, identity.
  for (int matrix = 0; matrix < 5; matrix++) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (matrix == 1) glFrustum(-1, 1, -1, 1, 1, 10);
    else if (matrix < 4) glOrtho(-10, 10, -10, 10, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (matrix < 2) glRotatef(30, 1, 2, 3);
    if (matrix == 2) glRotatef(30, 0, 0, 1);
    ASSERT_EQ(gc->transform.modelviewStack.top->combined.type, (GLint)(matrix == 0 ? 1 : matrix == 1 ? 0 : matrix));
    for (GLenum type : types) {
      for (GLint size = 2; size <= 4; size++) {
        for (GLint pad : {0, 6}) {
          for (int texture : {0, 1, 2}) {  // none, current, array
           // Unlit: the current colour, float or double colours; lit: the current normal, float
           // or double normals.
           for (int row = 0; row < 6; row++) {
            const int colour = row < 3 ? row : 0;
            const int normal = row < 3 ? 0 : row - 2;
            SCOPED_TRACE(::testing::Message() << "type " << type << " size " << size << " pad " << pad
                                              << " texture " << texture << " colour " << colour << " normal " << normal
                                              << " matrix " << matrix);
            // Lighting needs normals (and no colour fetch: the pipeline lights).
            if (colour) {
              glColorPointer(colour == 1 ? 4 : 3, colour == 1 ? GL_FLOAT : GL_DOUBLE, colour == 1 ? 0 : 40,
                             colour == 1 ? colourFloats.data() : colourDoubles.data());
              glEnableClientState(GL_COLOR_ARRAY);
            } else {
              glDisableClientState(GL_COLOR_ARRAY);
            }
            if (normal) gc->enables.enableFlags |= ENABLE_LIGHTING;
            else gc->enables.enableFlags &= ~ENABLE_LIGHTING;
            if (normal >= 2) {
              glNormalPointer(normal == 2 ? GL_FLOAT : GL_DOUBLE, normal == 2 ? 0 : 32,
                              normal == 2 ? normalFloats.data() : normalDoubles.data());
              glEnableClientState(GL_NORMAL_ARRAY);
            } else {
              glDisableClientState(GL_NORMAL_ARRAY);
            }
            std::vector<GLubyte> bytes = Elements(type, size, pad, values);
            GLint stride = pad ? (GLint)(bytes.size() / 12) : 0;
            glVertexPointer(size, type, stride, bytes.data());
            gc->picked.enabledUnits = texture ? 1 : 0;
            if (texture == 2) {
              glTexCoordPointer(2, GL_FLOAT, 12, texBytes.data());
              glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            } else {
              glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
            Validate();
            GlArrayBlock *a = &gc->arrays;
            GlArrayBatchProc c = __glChooseArrayBatch(gc);
            GlArrayBatchProc g = __glOgGenArrayPipe(gc, size, (GLuint)a->needCode & 6);
            ASSERT_NE(g, c) << "not generated";
            if (a->clipCheckProc == __glClipCheckProject2D) twoDimensional++;
            const GLint slot = 1, first = 2, count = 10;
            Slots want(count), got(count);
            memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 12);
            c(gc, slot, first, count);
            memcpy(want.data(), a->vertexBase + slot, sizeof(GlVertex) * count);
            memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 12);
            g(gc, slot, first, count);
            memcpy(got.data(), a->vertexBase + slot, sizeof(GlVertex) * count);
            for (int i = 0; i < count; i++) {
              SCOPED_TRACE(i);
              Compare(got[i], want[i], texture != 0, normal != 0, normal == 0);
            }
            // A count of zero writes nothing.
            GLubyte before[sizeof(GlVertex)];
            memcpy(before, a->vertexBase, sizeof before);
            g(gc, 0, 0, 0);
            EXPECT_EQ(0, memcmp(before, a->vertexBase, sizeof before));
           }
          }
        }
      }
    }
  }
  EXPECT_GT(twoDimensional, 0);
}

// The vertex cache's form transforms the vertices already in the buffer and leaves those that
// carry codes alone, as the C routine does.
TEST_F(PipeGen, BufferedFormMatchesTheCRoutine) {
  std::vector<GLfloat> xyz(64 * 3);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  for (int matrix : {0, 1}) {
    SCOPED_TRACE(matrix);
    glLoadIdentity();
    if (matrix) glRotatef(30, 1, 2, 3);
    Validate();
    GlArrayBlock *a = &gc->arrays;
    GlArrayBatchProc g = __glOgGenArrayPipe(gc, 3, OG_PIPE_BUFFERED);
    ASSERT_NE(g, __glProcessBufferedVertices);
    const int count = 12;
    std::vector<GlVertex> in(count + 1), want(count), got(count);
    for (int i = 0; i <= count; i++) {
      GlVertex &v = in[i];
      memset(&v, 0x5A, sizeof v);
      v.obj[0] = (GLfloat)(i % 5) - 2.5f, v.obj[1] = 0.3f * (GLfloat)i - 1.0f;
      v.obj[2] = -1.5f - 0.25f * (GLfloat)i, v.obj[3] = 1.0f;
      v.flags = VTX_SIZE_3 | (i % 4 == 3 ? CLIP_TOP : 0);
    }
    for (int run = 0; run < 2; run++) {
      memcpy(a->vertexBase, in.data(), sizeof(GlVertex) * (count + 1));
      (run ? g : __glProcessBufferedVertices)(gc, 1, 7, count);
      memcpy((run ? got : want).data(), a->vertexBase + 1, sizeof(GlVertex) * count);
      EXPECT_EQ(0, memcmp(a->vertexBase, in.data(), sizeof(GlVertex))) << "slot 0 written";
    }
    for (int i = 0; i < count; i++) {
      SCOPED_TRACE(i);
      if (want[i].flags & CLIP_TOP && in[i + 1].flags & CLIP_TOP)
        EXPECT_EQ(0, memcmp(&got[i], &want[i], sizeof(GlVertex)));
      else
        Compare(got[i], want[i], false, false, false);
    }
  }
}


// Component n of a table of values as bytes of `type`: the ends of the type's range, zero and
// points between; floats and doubles below 0, inside [0, 1] and above it.
void PutComponent(std::vector<GLubyte> &out, GLenum type, int n) {
  static const double t[] = {0, 1, 0.5, 0.25, 0.75, 0.1, 0.9, 0.33, 0.66, 0.01, 0.499, 0.999, 0.0625};
  const double f = t[n % 13];
  auto put = [&](auto v) {
    GLubyte b[sizeof v];
    memcpy(b, &v, sizeof v);
    out.insert(out.end(), b, b + sizeof v);
  };
  auto range = [&](double lo, double hi) { return (long long)(lo + (hi - lo) * f); };
  switch (type) {
    case GL_BYTE: put((GLbyte)range(-128, 127)); break;
    case GL_UNSIGNED_BYTE: put((GLubyte)range(0, 255)); break;
    case GL_SHORT: put((GLshort)range(-32768, 32767)); break;
    case GL_UNSIGNED_SHORT: put((GLushort)range(0, 65535)); break;
    case GL_INT: put((GLint)range(-2147483648.0, 2147483647.0)); break;
    case GL_UNSIGNED_INT: put((GLuint)range(0, 4294967295.0)); break;
    case GL_FLOAT: put((GLfloat)(2 * f - 0.5)); break;
    default: put(2 * f - 0.5); break;
  }
}

// Normals, colours and indexes of every array type, converted bit for bit as the fetch
// procedures convert them: integers mapped through the context's constants, colours scaled and
// limited to [0, scale], three-component colours with alpha 1, indexes as floats.
TEST_F(PipeGen, ConvertsEveryArrayTypeAsTheFetchProcedures) {
  std::vector<GLfloat> xyz;
  for (int i = 0; i < 16; i++) xyz.insert(xyz.end(), {0.1f * (GLfloat)i, -0.05f * (GLfloat)i, -2.0f});
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  gc->limits.redScale = 255.0f, gc->limits.greenScale = 31.0f;
  gc->limits.blueScale = 63.0f, gc->limits.alphaScale = 1.0f;
  enum Kind { COLOUR, NORMAL, INDEX };
  const GLenum all[] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE};
  for (Kind kind : {COLOUR, NORMAL, INDEX}) {
    for (GLenum type : all) {
      if (kind == NORMAL && (type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT)) continue;
      if (kind == INDEX && (type == GL_BYTE || type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT)) continue;
      for (GLint size : {1, 3, 4}) {
        if ((kind == INDEX) != (size == 1) || (kind == NORMAL && size == 4)) continue;
        SCOPED_TRACE(::testing::Message() << "kind " << kind << " type " << type << " size " << size);
        std::vector<GLubyte> bytes;
        for (int n = 0; n < 16 * size; n++) {
          PutComponent(bytes, type, n);
          if (n % size == size - 1) bytes.insert(bytes.end(), 3, 0xCD);  // a stride that is no multiple
        }
        const GLint stride = (GLint)(bytes.size() / 16);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_INDEX_ARRAY);
        gc->enables.enableFlags &= ~ENABLE_LIGHTING;
        if (kind == COLOUR) glColorPointer(size, type, stride, bytes.data()), glEnableClientState(GL_COLOR_ARRAY);
        if (kind == NORMAL) {
          // Lighting needs the normals; the pipeline lights (no simple lighting state here).
          gc->enables.enableFlags |= ENABLE_LIGHTING;
          glNormalPointer(type, stride, bytes.data()), glEnableClientState(GL_NORMAL_ARRAY);
        }
        if (kind == INDEX) glIndexPointer(type, stride, bytes.data()), glEnableClientState(GL_INDEX_ARRAY);
        gc->visual.rgbaMode = kind != INDEX;
        Validate();
        if (kind == INDEX) {
          gc->span.rasterMode &= ~MODE_RGBA;
          __glValidateArrays(gc);
        }
        GlArrayBlock *a = &gc->arrays;
        GlArrayBatchProc c = __glChooseArrayBatch(gc);
        GlArrayBatchProc g = __glOgGenArrayPipe(gc, 3, (GLuint)a->needCode & 6);
        ASSERT_NE(g, c) << "not generated";
        const GLint count = 13;
        Slots want(count), got(count);
        memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 16);
        c(gc, 0, 2, count);
        memcpy(want.data(), a->vertexBase, sizeof(GlVertex) * count);
        memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 16);
        g(gc, 0, 2, count);
        memcpy(got.data(), a->vertexBase, sizeof(GlVertex) * count);
        for (int i = 0; i < count; i++) {
          SCOPED_TRACE(i);
          Compare(got[i], want[i], false, kind == NORMAL, kind == COLOUR);
          if (kind == INDEX) {
            EXPECT_EQ(0, memcmp(got[i].frontColor, want[i].frontColor, 4)) << want[i].frontColor[0];
          }
        }
      }
    }
  }
  gc->visual.rgbaMode = GL_TRUE;
  gc->span.rasterMode |= MODE_RGBA;
}

// Culling by the vertex normal (front, back or both faces; a cull position at a point or at
// infinity) and user clip planes (with their eye coordinates) give the C routines' vertices, in
// both forms, for every coordinate count and modelview type.
TEST_F(PipeGen, CullsAndClipsAsTheCRoutines) {
  std::vector<GLfloat> xyzw, normals;
  for (int i = 0; i < 16; i++) {
    xyzw.insert(xyzw.end(), {0.3f * (GLfloat)(i % 7) - 0.9f, 0.25f * (GLfloat)(i % 5) - 0.5f,
                             -1.0f - 0.4f * (GLfloat)(i % 6), i % 4 == 1 ? 2.0f : 1.0f});
    normals.insert(normals.end(), {0.5f * (GLfloat)(i % 3) - 0.5f, (i % 4) < 2 ? 0.7f : -0.6f, 0.3f - 0.2f * (GLfloat)(i % 5)});
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glNormalPointer(GL_FLOAT, 0, normals.data());
  glEnableClientState(GL_NORMAL_ARRAY);
  const GLfloat planes[6][4] = {{1, 0, 0, 0.2f}, {0, 1, 0, 1}, {0, 1, 0, 0.3f}, {0, 0, 1, 1}, {0, 0, -1, 0}, {-1, -1, 0.5f, 1}};
  memcpy(gc->transform.eyeClipPlanes, planes, sizeof planes);
  // The user-plane check completes the eye coordinates.
  gc->vertices.frontNeeds = VTX_EYE;
  const GLenum faces[] = {0, GL_BACK, GL_FRONT, GL_FRONT_AND_BACK};
  int culled = 0, planeClipped = 0;
  for (int modelview = 0; modelview < 3; modelview++) {
    glLoadIdentity();
    if (modelview == 1) glRotatef(25, 1, 2, 3), glTranslatef(0.1f, 0.2f, -0.5f);
    if (modelview == 2) glScalef(1.5f, 0.5f, 2.0f), glTranslatef(0, 0.1f, -1.0f);
    for (GLint size = 2; size <= 4; size++) {
      glVertexPointer(size, GL_FLOAT, 16, xyzw.data());
      for (GLenum face : faces) {
        for (bool local : {false, true}) {
          if (!face && local) continue;
          for (GLuint planeMask : {0u, 1u, 0x25u}) {
            for (bool buffered : {false, true}) {
              SCOPED_TRACE(::testing::Message() << "modelview " << modelview << " size " << size << " face " << face
                                                << " local " << local << " planes " << planeMask << " buffered " << buffered);
              GlTransformState *t = &gc->transform;
              const GLfloat position[4] = {0.5f, -0.25f, 2.0f, local ? 1.0f : 0.0f};
              t->cullObjectPositionSet = GL_TRUE;
              memcpy(t->cullObjectPosition, position, sizeof position);
              memcpy(t->cullPosition, position, sizeof position);
              if (face) gc->enables.enableFlags |= ENABLE_CULL_VERTEX, gc->polygonState.cull = face;
              else gc->enables.enableFlags &= ~ENABLE_CULL_VERTEX;
              gc->enables.clipPlaneEnables = planeMask;
              Validate();
              GlArrayBlock *a = &gc->arrays;
              const GLint count = 14;
              Slots want(count), got(count), in(count);
              GlArrayBatchProc c = buffered ? __glProcessBufferedVertices : __glChooseArrayBatch(gc);
              GlArrayBatchProc g = __glOgGenArrayPipe(gc, size, buffered ? OG_PIPE_BUFFERED : (GLuint)a->needCode & 6);
              ASSERT_NE(g, c) << "not generated";
              // The buffered form's input: the vertices as the C batch routine fetched them, codes
              // cleared, one marked clipped already.
              memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 16);
              if (buffered) {
                __glArrayBatchAll(gc, 0, 1, count);
                for (GLint i = 0; i < count; i++) {
                  GlVertex &v = a->vertexBase[i];
                  v.flags = a->arraySizeFlag | (i == 5 ? (GLuint)CLIP_TOP : 0u);
                  memset(v.clip, 0x5A, sizeof v.clip);
                  if (size < 4) memset(&v.obj[size], 0x5A, 4 * (size_t)(4 - size));
                }
                memcpy(in.data(), a->vertexBase, sizeof(GlVertex) * count);
              }
              c(gc, 0, 1, count);
              memcpy(want.data(), a->vertexBase, sizeof(GlVertex) * count);
              if (buffered) memcpy(a->vertexBase, in.data(), sizeof(GlVertex) * count);
              else memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 16);
              g(gc, 0, 1, count);
              memcpy(got.data(), a->vertexBase, sizeof(GlVertex) * count);
              for (GLint i = 0; i < count; i++) {
                SCOPED_TRACE(i);
                Compare(got[i], want[i], false, true, false);
                if (planeMask && !(want[i].flags & VTX_CULLED)) {
                  EXPECT_EQ(0, memcmp(got[i].eye, want[i].eye, sizeof want[i].eye));
                }
                culled += (want[i].flags & VTX_CULLED) != 0;
                planeClipped += (want[i].flags & (CLIP_ALL & ~CLIP_FRUSTUM)) != 0;
              }
            }
          }
        }
      }
    }
  }
  gc->enables.enableFlags &= ~ENABLE_CULL_VERTEX;
  gc->enables.clipPlaneEnables = 0;
  // The table culls and clips by planes.
  EXPECT_GT(culled, 100);
  EXPECT_GT(planeClipped, 100);
}

// Lit vertices: the routine's colours (or indexes) against the C batch routine followed by the
// pipeline's lighting, for one to three infinite lights, under matrices that make the object and
// eye normals differ, with float normal arrays and the current normal.
TEST_F(PipeLit, LitColoursMatchThePipelineLighting) {
  std::vector<GLfloat> xyz, normals;
  for (int i = 0; i < 16; i++) {
    xyz.insert(xyz.end(), {0.3f * (GLfloat)(i % 5) - 0.6f, 0.2f * (GLfloat)(i % 7) - 0.5f, -2.0f - 0.25f * (GLfloat)i});
    // Normals facing the lights, away from them and between.
    normals.insert(normals.end(), {0.4f * (GLfloat)(i % 4) - 0.6f, (i % 3) ? 0.8f : -0.9f, 0.3f * (GLfloat)(i % 5) - 0.5f});
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glNormalPointer(GL_FLOAT, 0, normals.data());
  gc->current.currentNormal[0] = 0.2f, gc->current.currentNormal[1] = 0.6f, gc->current.currentNormal[2] = 0.7f;
  for (bool rgba : {true, false}) {
    gc->visual.rgbaMode = rgba;
    for (int lights = 1; lights <= 3; lights++) {
      for (int matrix = 0; matrix < 3; matrix++) {
        // The vertex cache's form lights the normals its vertices carry.
        for (int source : {0, 1, 2}) {
          const bool array = source != 1, buffered = source == 2;
          SCOPED_TRACE(::testing::Message() << "rgba " << rgba << " lights " << lights << " matrix " << matrix
                                            << " source " << source);
          glLoadIdentity();
          if (matrix >= 1) glRotatef(40, 1, 2, 3);
          if (matrix == 2) glScalef(2, 0.5f, 1.5f);
          Lights(lights, 0.0f, rgba ? 255.0f : 1.0f);
          if (array) glEnableClientState(GL_NORMAL_ARRAY);
          else glDisableClientState(GL_NORMAL_ARRAY);
          Validate();
          if (!rgba) gc->span.rasterMode &= ~MODE_RGBA;
          __glValidateArrays(gc);
          ASSERT_NE(__glOgArrayNeedsLighting(gc) & 1, 0u);
          GlArrayBlock *a = &gc->arrays;
          GlArrayBatchProc c = buffered ? __glProcessBufferedVertices : __glChooseArrayBatch(gc);
          GlArrayBatchProc g = __glOgGenArrayPipe(gc, 3, buffered ? OG_PIPE_BUFFERED : (GLuint)a->needCode & 6);
          ASSERT_NE(g, c) << "not generated";
          const GLint count = 14;
          Slots want(count), got(count), in(count);
          memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 16);
          if (buffered) {
            __glChooseArrayBatch(gc)(gc, 0, 1, count);
            for (GLint i = 0; i < count; i++) a->vertexBase[i].flags = a->arraySizeFlag;
            memcpy(in.data(), a->vertexBase, sizeof(GlVertex) * count);
          }
          c(gc, 0, 1, count);
          // The pipeline lights from the eye normal.
          for (GLint i = 0; i < count; i++) __glCompleteVertex3(gc, &a->vertexBase[i], VTX_EYE_NORMAL | VTX_FRONT_COLOR);
          memcpy(want.data(), a->vertexBase, sizeof(GlVertex) * count);
          if (buffered) memcpy(a->vertexBase, in.data(), sizeof(GlVertex) * count);
          else memset(a->vertexBase, 0x5A, sizeof(GlVertex) * 16);
          g(gc, 0, 1, count);
          memcpy(got.data(), a->vertexBase, sizeof(GlVertex) * count);
          const GLfloat scales[4] = {gc->limits.redScale, gc->limits.greenScale, gc->limits.blueScale,
                                     gc->limits.alphaScale};
          std::set<GLfloat> distinct;
          for (GLint i = 0; i < count; i++) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(got[i].flags & VTX_FRONT_COLOR);
            EXPECT_EQ(0, memcmp(got[i].clip, want[i].clip, sizeof want[i].clip));
            // The lighting tolerance: a step of the power table and sums in another precision.
            for (int k = 0; k < (rgba ? 4 : 1); k++)
              EXPECT_NEAR(got[i].frontColor[k], want[i].frontColor[k], rgba ? 0.01f * scales[k] : 0.5f)
                  << "component " << k;
            distinct.insert(want[i].frontColor[0]);
          }
          // The normals light the vertices differently: the table covers more than one colour.
          if (array) EXPECT_GT(distinct.size(), 3u);
        }
      }
    }
  }
  gc->visual.rgbaMode = GL_TRUE;
  gc->span.rasterMode |= MODE_RGBA;
}

#endif

}  // namespace
