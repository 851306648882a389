// The array tests' context: the vertex fixture with the array state set up and validated as a
// software context does it, and the canonical form in which the array path's render calls are
// compared with immediate mode's.
#pragma once

#include <algorithm>
#include <sstream>

#include "vertex/fetch.h"
#include "vertex_fixture.h"

namespace arraytest {

// Vertex id i sits at x = i / 100; every seventh lies above the top plane.
inline GLfloat Y(int id) { return id % 7 == 5 ? 2.0f : 0.1f * (GLfloat)(id % 5); }

// Calls in a form both paths share (whether the clip procedure or the render procedure took a
// primitive is not compared: immediate mode gives every polygon to the clipper): triangles
// rotated to start at their smallest id (the winding is kept), segments as an unordered pair, a
// polygon given whole to the clip procedure as the fan of triangles the array path draws.
inline std::vector<std::string> Canon(const std::vector<RenderCall> &calls, bool edges) {
  std::vector<std::string> out;
  auto tri = [&](const char *kind, std::vector<int> ids, std::vector<int> e, int prov) {
    size_t r = std::min_element(ids.begin(), ids.end()) - ids.begin();
    std::rotate(ids.begin(), ids.begin() + r, ids.end());
    std::rotate(e.begin(), e.begin() + r, e.end());
    std::ostringstream s;
    s << kind << " " << ids[0] << " " << ids[1] << " " << ids[2] << " p" << prov;
    if (edges) s << " e" << e[0] << e[1] << e[2];
    out.push_back(s.str());
  };
  for (const RenderCall &c : calls) {
    if (c.kind == "tri" || c.kind == "cliptri") {
      tri("tri", c.ids, c.edges, c.provoking);
    } else if (c.kind == "line" || c.kind == "clipline") {
      std::ostringstream s;
      s << "seg " << std::min(c.ids[0], c.ids[1]) << " " << std::max(c.ids[0], c.ids[1]);
      out.push_back(s.str());
    } else if (c.kind == "polygon") {
      size_t n = c.ids.size();
      for (size_t i = 2; i < n; i++)
        tri("tri", {c.ids[0], c.ids[i - 1], c.ids[i]},
            {i == 2 ? c.edges[0] : 0, c.edges[i - 1], i == n - 1 ? c.edges[i] : 0}, c.ids[0]);
    } else {
      out.push_back(c.kind + " " + std::to_string(c.ids[0]));
    }
  }
  return out;
}

struct ArrayFixture : VertexFixture {
  static void *NoAlloc(GlContext *, size_t) { return nullptr; }
  static void ValidateAll(GlContext *gc) {
    Validate(gc);
    __glValidateArrays(gc);
  }
  void SetUp() override {
    VertexFixture::SetUp();
    gc->imports.realloc = nullptr;
    gc->procs.validate = ValidateAll;
    gc->polygonState.frontMode = gc->polygonState.backMode = GL_FILL;
    __glInitVertexArrays(gc);
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  }
  void TearDown() override {
    __glFreeVertexArrays(gc);
    VertexFixture::TearDown();
  }
  std::vector<std::string> Take(bool edges) {
    std::vector<std::string> c = Canon(calls, edges);
    calls.clear();
    return c;
  }
};

}  // namespace arraytest
