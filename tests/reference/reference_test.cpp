// Every scene of the table rendered by this driver through opengl32, in each pixel format of the
// emulated display, directly and replayed from a display list, and compared with the same scene
// rendered by Mesa's off-screen renderer (run as a separate program). A failure names the scene,
// the pixels that differ and the picture written side by side.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compare.h"
#include "mesa_picture.h"
#include "opengl32/front.h"
#include "scenes.h"

namespace {

bool renderHere(const Scene &scene, int format, bool list, Rendering *out) {
  KvglWindow window;
  if (!KvglCreateWindow(0, 0, kSceneSize, kSceneSize, format, &window)) return false;
  SceneValues values;
  if (list) {
    glNewList(1, GL_COMPILE);
    scene.draw(&values);
    glEndList();
    glCallList(1);
    glDeleteLists(1, 1);
  } else {
    scene.draw(&values);
  }
  glFinish();
  out->error = glGetError();
  out->values = values.v;
  std::vector<uint16_t> words((size_t)kSceneSize * kSceneSize);
  BOOL read = KvglReadPixels(&window, format == KVGL_DOUBLE_BUFFERED ? KVGL_BACK : KVGL_FRONT, words.data(),
                             words.size());
  KvglDestroyWindow(&window);
  out->picture = pictureFrom555(kSceneSize, kSceneSize, words.data());
  return read;
}

struct Case {
  const Scene *scene;
  int format;
  bool list;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Scene *s = kReferenceScenes; s->name; s++)
    for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED}) {
      cases.push_back({s, format, false});
      if (s->list) cases.push_back({s, format, true});
    }
  return cases;
}

std::string caseName(const Case &c) {
  std::string name = c.scene->name;
  for (char &ch : name)
    if (ch == '-') ch = '_';
  name += c.format == KVGL_SINGLE_BUFFERED ? "_single" : "_double";
  if (c.list) name += "_list";
  return name;
}

// Names the case in test listings (instead of the record's bytes).
void PrintTo(const Case &c, std::ostream *os) { *os << caseName(c); }

class MesaReference : public testing::TestWithParam<Case> {};

TEST_P(MesaReference, AgreesWithinTheSceneRules) {
  const Case &c = GetParam();
  const Scene &scene = *c.scene;
  if (access(KORA_MESA_REFERENCE, X_OK) != 0)
    GTEST_SKIP() << "Mesa's reference renderer is built by the host configuration and is missing ("
                 << KORA_MESA_REFERENCE << "): build the host configuration first";
  Rendering mesa, ours;
  std::string why;
  ASSERT_TRUE(renderWithMesa(scene, &mesa, &why)) << why;
  ASSERT_TRUE(renderHere(scene, c.format, c.list, &ours)) << "no window or no read-back";

  Comparison comparison = comparePictures(ours.picture, mesa.picture, scene.rules);
  std::string valueWhy;
  bool valuesAgree = compareValues(ours.values, mesa.values, scene.rules.valueTolerance, &valueWhy);
  bool agrees = comparison.unexplained == 0 && valuesAgree && ours.error == mesa.error;
  const char *expected = c.list && !scene.differs ? scene.listDiffers : scene.differs;
  std::string name = caseName(c);
  if (expected) {
    if (agrees) FAIL() << name << " agrees with Mesa now; remove its mark (\"" << expected << "\")";
    GTEST_SKIP() << name << " is expected to differ: " << expected << " (" << comparison.unexplained
                 << " pixels differ)";
  }
  EXPECT_EQ(ours.error, mesa.error) << name << ": GL error here, from Mesa";
  EXPECT_TRUE(valuesAgree) << name << ": " << valueWhy;
  if (comparison.unexplained != 0) {
    char cwd[512];
    std::string path = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/reference-" + name + ".png";
    std::string error;
    bool written = writeDifferencePicture(path.c_str(), ours.picture, mesa.picture, comparison, &error);
    ADD_FAILURE() << name << ": " << comparison.unexplained << " pixels differ from Mesa ("
                  << comparison.atEdges << " more only at edges); "
                  << (written ? "this driver | Mesa | differences in " + path : error);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, MesaReference, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case> &info) { return caseName(info.param); });

// The comparison itself, on 8 x 8 pictures: a vertical edge at column 4 in "ours"; the other
// picture moves or breaks it.
struct RuleCase {
  const char *what;
  int edgeColumn;  // where the other picture's edge lies
  int bump;        // added to the other picture's left-side red channel
  int lineRow;     // a one-pixel line in ours only, or -1
  SceneRules rules;
  int atEdges, unexplained;
};

Picture stripes(int edgeColumn, int bump, int lineRow) {
  Picture p = {8, 8, std::vector<uint8_t>(8 * 8 * 3)};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint8_t *px = &p.rgb[(y * 8 + x) * 3];
      px[0] = (uint8_t)(x < edgeColumn ? 20 + bump : 4);
      px[1] = (uint8_t)(y == lineRow ? 31 : 10);
      px[2] = 7;
    }
  return p;
}

TEST(MesaReferenceRules, ExplainOnlyEdgesAndPrecision) {
  const RuleCase cases[] = {
      {"same picture", 4, 0, -1, {1, 1, 0, nullptr}, 0, 0},
      {"one step of precision", 4, 1, -1, {1, 1, 0, nullptr}, 0, 0},
      {"two steps", 4, 2, -1, {1, 1, 0, nullptr}, 0, 32},
      {"two steps allowed", 4, 2, -1, {2, 1, 0, nullptr}, 0, 0},
      {"edge one pixel over", 5, 0, -1, {1, 1, 0, nullptr}, 8, 0},
      {"edge two pixels over", 6, 0, -1, {1, 1, 0, nullptr}, 0, 16},
      {"edge one pixel over, no edge rule", 5, 0, -1, {1, 0, 0, nullptr}, 0, 8},
      {"a line missing", 4, 0, 3, {1, 1, 0, nullptr}, 0, 8},
  };
  for (const RuleCase &rc : cases) {
    Picture ours = stripes(4, 0, rc.lineRow), other = stripes(rc.edgeColumn, rc.bump, -1);
    Comparison c = comparePictures(ours, other, rc.rules);
    EXPECT_EQ(c.atEdges, rc.atEdges) << rc.what;
    EXPECT_EQ(c.unexplained, rc.unexplained) << rc.what;
  }
}

TEST(MesaReferenceRules, ValuesCompareByCountAndTolerance) {
  std::string why;
  EXPECT_TRUE(compareValues({1, 100, 0.5f}, {1, 100.005f, 0.50005f}, 1e-4f, &why)) << why;
  EXPECT_FALSE(compareValues({1, 2}, {1, 2, 3}, 1e-4f, &why));
  EXPECT_FALSE(compareValues({0.5f}, {0.502f}, 1e-4f, &why));
  EXPECT_NE(why.find("value 0"), std::string::npos) << why;
}

}  // namespace
