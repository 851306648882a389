#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include "vertex_fixture.h"

// "tri 3 1 2 e111 p3": kind, vertex ids in argument order, their edge flags, provoking vertex.
static std::string Format(const RenderCall &c) {
  std::ostringstream s;
  s << c.kind;
  for (int id : c.ids) s << " " << id;
  if (c.kind == "tri" || c.kind == "cliptri" || c.kind == "polygon") {
    s << " e";
    for (int e : c.edges) s << e;
  }
  if (c.kind == "tri" || c.kind == "cliptri") s << " p" << c.provoking;
  return s.str();
}

// Vertex id i is entered at x = i / 100; ids from 50 up lie above the top plane (y = 2).
static void Vertex(int id) { glVertex2f(id / 100.0f, id >= 50 ? 2.0f : 0.0f); }

struct PrimCase {
  const char *name;
  GLenum mode;
  std::vector<int> vertices;
  std::vector<int> edgeOff;  // ids entered with the current edge flag off
  std::vector<std::string> want;
};

TEST_F(VertexFixture, TenModesEmitTheirPrimitives) {
  const PrimCase cases[] = {
      {"points", GL_POINTS, {1, 2, 51, 3}, {}, {"point 1", "point 2", "point 3"}},
      {"lines, odd vertex dropped", GL_LINES, {1, 2, 3, 4, 5}, {},
       {"clipline 1 2", "clipline 3 4"}},
      {"line strip", GL_LINE_STRIP, {1, 2, 3}, {}, {"line 1 2", "line 2 3"}},
      {"line strip through outside", GL_LINE_STRIP, {1, 51, 3}, {},
       {"clipline 1 51", "clipline 51 3"}},
      {"line strip of one", GL_LINE_STRIP, {1}, {}, {}},
      {"line loop of one", GL_LINE_LOOP, {1}, {}, {}},
      {"line loop of two", GL_LINE_LOOP, {1, 2}, {}, {"clipline 1 2", "clipline 2 1"}},
      {"line loop", GL_LINE_LOOP, {1, 2, 3, 4}, {},
       {"clipline 1 2", "line 2 3", "line 3 4", "clipline 4 1"}},
      {"triangles, seventh dropped", GL_TRIANGLES, {1, 2, 3, 4, 5, 6, 7}, {},
       {"tri 1 2 3 e111 p3", "tri 4 5 6 e111 p6"}},
      {"triangles, edge off", GL_TRIANGLES, {1, 2, 3}, {2}, {"tri 1 2 3 e101 p3"}},
      {"triangles of two", GL_TRIANGLES, {1, 2}, {}, {}},
      {"triangle strip", GL_TRIANGLE_STRIP, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5},
       {"tri 1 2 3 e111 p3", "tri 3 2 4 e111 p4", "tri 3 4 5 e111 p5"}},
      {"triangle fan", GL_TRIANGLE_FAN, {1, 2, 3, 4, 5}, {3},
       {"tri 1 2 3 e111 p3", "tri 1 3 4 e111 p4", "tri 1 4 5 e111 p5"}},
      {"quads, partial quad dropped", GL_QUADS, {1, 2, 3, 4, 5, 6, 7}, {},
       {"tri 1 2 4 e101 p4", "tri 2 3 4 e110 p4"}},
      {"quads, edge off", GL_QUADS, {1, 2, 3, 4}, {3},
       {"tri 1 2 4 e101 p4", "tri 2 3 4 e100 p4"}},
      {"quad strip", GL_QUAD_STRIP, {1, 2, 3, 4, 5, 6, 7}, {1, 2},
       {"tri 1 2 3 e101 p4", "tri 3 2 4 e011 p4", "tri 3 4 5 e101 p6", "tri 5 4 6 e011 p6"}},
      {"quad strip of three", GL_QUAD_STRIP, {1, 2, 3}, {}, {}},
      {"polygon", GL_POLYGON, {1, 2, 3, 4, 5}, {3}, {"polygon 1 2 3 4 5 e11011"}},
      {"polygon of two", GL_POLYGON, {1, 2}, {}, {}},
      {"triangle straddling a plane", GL_TRIANGLES, {1, 2, 51}, {}, {"cliptri 1 2 51 e111 p51"}},
      {"triangle outside one plane", GL_TRIANGLES, {51, 52, 53}, {}, {}},
      {"strip triangle straddling", GL_TRIANGLE_STRIP, {1, 2, 53, 4}, {},
       {"cliptri 1 2 53 e111 p53", "cliptri 53 2 4 e111 p4"}},
      {"quad outside one plane", GL_QUADS, {51, 52, 53, 54}, {}, {}},
      // Cut vertices carry no id (0); the pentagon left of the plane is drawn as a fan.
      {"quad straddling goes to the clipper whole", GL_QUADS, {1, 2, 53, 4}, {},
       {"tri 1 2 0 e110 p4", "tri 1 0 0 e010 p4", "tri 1 0 4 e011 p4"}},
  };
  for (const PrimCase &c : cases) {
    calls.clear();
    glBegin(c.mode);
    for (int id : c.vertices) {
      bool off = std::find(c.edgeOff.begin(), c.edgeOff.end(), id) != c.edgeOff.end();
      glEdgeFlag(off ? GL_FALSE : GL_TRUE);
      Vertex(id);
    }
    glEnd();
    glEdgeFlag(GL_TRUE);
    EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR) << c.name;
    std::vector<std::string> got;
    for (const RenderCall &r : calls) got.push_back(Format(r));
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(gc->procs.primVertex, __glNopVertex) << c.name;
    EXPECT_EQ(gc->procs.endPrim, __glEndPrimitive) << c.name;
  }
}

// A long polygon is drawn in pieces that share the first vertex; exactly its outer edges keep
// their flags, each once.
TEST_F(VertexFixture, LongPolygonShowsEachOuterEdgeOnce) {
  glBegin(GL_POLYGON);
  for (int id = 1; id <= 40; id++) Vertex(id);
  glEnd();
  ASSERT_EQ(calls.size(), 3u);
  std::set<std::pair<int, int>> edges;
  int shown = 0;
  for (const RenderCall &piece : calls) {
    ASSERT_EQ(piece.kind, "polygon");
    EXPECT_EQ(piece.ids[0], 1);
    size_t n = piece.ids.size();
    for (size_t i = 0; i < n; i++)
      if (piece.edges[i]) {
        shown++;
        edges.insert({piece.ids[i], piece.ids[(i + 1) % n]});
      }
  }
  EXPECT_EQ(shown, 40);
  for (int id = 1; id < 40; id++) EXPECT_TRUE(edges.count({id, id + 1})) << id;
  EXPECT_TRUE(edges.count({40, 1}));
  EXPECT_EQ(calls[0].ids.size(), 15u);
  EXPECT_EQ(calls[1].ids[1], 15);  // the next piece starts at the previous piece's last vertex
}

// Strips, fans and loops recycle a few records whatever their length; points use only the first.
TEST_F(VertexFixture, LongPrimitivesRecycleRecords) {
  struct {
    GLenum mode;
    int count;
    long records;
    size_t calls;
  } cases[] = {
      {GL_POINTS, 10000, 1, 10000},         {GL_LINE_STRIP, 100, 2, 99},
      {GL_LINE_LOOP, 100, 3, 100},          {GL_TRIANGLE_STRIP, 100, 3, 98},
      {GL_TRIANGLE_FAN, 100, 3, 98},        {GL_QUAD_STRIP, 100, 4, 2 * 49},
  };
  for (auto &c : cases) {
    calls.clear();
    glBegin(c.mode);
    long highest = 0;
    for (int i = 0; i < c.count; i++) {
      Vertex(1 + i % 40);
      highest = std::max(highest, (long)(gc->vertices.vertexNext - gc->vertices.vertexBuffer));
    }
    glEnd();
    EXPECT_LT(highest, c.records) << c.mode;
    EXPECT_EQ(calls.size(), c.calls) << c.mode;
  }
}

TEST_F(VertexFixture, BeginEndErrors) {
  glBegin(GL_POLYGON + 1);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_ENUM);
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_OUTSIDE);

  glEnd();
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);

  // glBegin inside: an error, and the open primitive goes on.
  glBegin(GL_TRIANGLES);
  Vertex(1);
  glBegin(GL_POINTS);
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  Vertex(2);
  Vertex(3);
  glEnd();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Format(calls[0]), "tri 1 2 3 e111 p3");

  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  glEnd();
  EXPECT_EQ(TakeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);
}

// A state change inside glBegin/glEnd that marked dirty bits is validated before the next
// primitive; glBegin with pending state validates and re-enters through the live table.
static int replacedBegins;
static GLenum replacedMode;
static void APIENTRY ReplacedBegin(GLenum mode) { replacedBegins++, replacedMode = mode; }
static void InstallReplacedBegin(GlContext *gc) {
  VertexFixture::validations++;
  gc->dispatch.slots[GL_SLOT_Begin] = (GlDispatchProc)ReplacedBegin;
  gc->dirtyMask = 0;
}

TEST_F(VertexFixture, BeginValidatesPendingStateAndReenters) {
  glBegin(GL_LINES);
  gc->dirtyMask |= DIRTY_LIGHTING;  // as a material change inside the primitive would
  glEnd();
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_NEEDS_VALIDATION);

  gc->procs.validate = InstallReplacedBegin;
  validations = replacedBegins = 0;
  glBegin(GL_QUADS);
  EXPECT_EQ(validations, 1);
  EXPECT_EQ(replacedBegins, 1);
  EXPECT_EQ(replacedMode, (GLenum)GL_QUADS);
  EXPECT_EQ(gc->beginMode, (GLuint)BEGIN_MODE_OUTSIDE);
}

static std::vector<int> *completed;
static void RecordCompletion(GlContext *, GLint, GlVertex *v) { completed->push_back(VertexId(v)); }

// The finish procedure of each running primitive completes exactly the vertices it still holds.
TEST_F(VertexFixture, FinishCompletesHeldVertices) {
  std::vector<int> done;
  completed = &done;
  gc->procs.calcColor = RecordCompletion;
  gc->vertices.frontNeeds = gc->vertices.backNeeds = VTX_FRONT_COLOR;
  gc->vertices.finishNeeds = VTX_FRONT_COLOR;
  Validate(gc);
  struct {
    GLenum mode;
    int count;
    std::vector<int> want;
  } cases[] = {
      {GL_POINTS, 2, {}},
      {GL_LINES, 1, {1}},
      {GL_LINE_STRIP, 3, {3}},  // the strip's first vertex was completed on entry
      {GL_TRIANGLES, 2, {1, 2}},
      {GL_TRIANGLE_STRIP, 3, {3, 2}},
      {GL_TRIANGLE_FAN, 4, {1, 4}},
      {GL_QUAD_STRIP, 3, {3, 2, 1}},
      {GL_QUAD_STRIP, 4, {4, 3}},
      {GL_POLYGON, 3, {1, 2, 3}},
  };
  for (auto &c : cases) {
    glBegin(c.mode);
    for (int id = 1; id <= c.count; id++) Vertex(id);
    done.clear();
    gc->procs.finishVertices(gc);
    EXPECT_EQ(done, c.want) << c.mode << " with " << c.count;
    done.clear();
    gc->procs.finishVertices(gc);  // nothing is completed twice
    EXPECT_TRUE(done.empty());
    glEnd();
  }
}
