// Every scene of the table rendered by this driver through opengl32, in each display format the
// emulated display offers, directly and replayed from a display list, and compared with the same
// scene rendered once by Mesa's off-screen renderer (run as a separate program). Colours are
// compared in the levels of the format's channels. A failure names the scene, the pixels that
// differ and the picture written side by side.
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

// A display format and window pixel format to draw the scenes in.
struct DisplayFormat {
  const char *name;    // as the marks of formatDiffers name it
  const char *suffix;  // of the test names
  int screenBits;
  BOOL green6;
  int pixelFormat;
  int channelBits[3];
  bool lists;  // the display-list replays run here too (they do not depend on the format)
};

const int kLevelBits[3] = {8, 8, 8};

const DisplayFormat kFormats[] = {
    {"3-3-2", "rgb332", 8, FALSE, KVGL_SINGLE_BUFFERED, {3, 3, 2}, false},
    {"5-5-5", "single", 16, FALSE, KVGL_SINGLE_BUFFERED, {5, 5, 5}, true},
    {"5-5-5", "double", 16, FALSE, KVGL_DOUBLE_BUFFERED, {5, 5, 5}, true},
    {"5-6-5", "rgb565", 16, TRUE, KVGL_SINGLE_BUFFERED, {5, 6, 5}, false},
    {"8-8-8", "rgb888", 32, FALSE, KVGL_SINGLE_BUFFERED, {8, 8, 8}, false},
    {"8-8-8", "rgb888_double", 32, FALSE, KVGL_DOUBLE_BUFFERED, {8, 8, 8}, false},
    // Index i is read back as (i, i, i): the grey the scene gives alongside it.
    {"index", "index", 8, FALSE, KVGL_INDEX_SINGLE_BUFFERED, {8, 8, 8}, false},
};

bool renderHere(const Scene &scene, const DisplayFormat &format, bool list, Rendering *out) {
  if (!KvglSetDisplayFormat(format.screenBits, format.green6)) return false;
  KvglWindow window;
  bool made = KvglCreateWindow(0, 0, kSceneSize, kSceneSize, format.pixelFormat, &window);
  BOOL read = FALSE;
  if (made) {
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
    out->rgb.resize((size_t)kSceneSize * kSceneSize * 3);
    const bool back = format.pixelFormat == KVGL_DOUBLE_BUFFERED || format.pixelFormat == KVGL_INDEX_DOUBLE_BUFFERED;
    read = KvglReadPixelsRGB(&window, back ? KVGL_BACK : KVGL_FRONT, out->rgb.data(), (size_t)kSceneSize * kSceneSize);
    KvglDestroyWindow(&window);
  }
  KvglSetDisplayFormat(16, FALSE);
  return made && read;
}

struct Case {
  const Scene *scene;
  const DisplayFormat *format;
  bool list;
};

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Scene *s = kReferenceScenes; s->name; s++)
    for (const DisplayFormat &f : kFormats) {
      const bool index = f.pixelFormat == KVGL_INDEX_SINGLE_BUFFERED;
      if (index && !s->index) continue;
      cases.push_back({s, &f, false});
      if (s->list && f.lists) cases.push_back({s, &f, true});
    }
  return cases;
}

std::string caseName(const Case &c) {
  std::string name = c.scene->name;
  for (char &ch : name)
    if (ch == '-') ch = '_';
  name += std::string("_") + c.format->suffix;
  if (c.list) name += "_list";
  return name;
}

// Names the case in test listings (instead of the record's bytes).
void PrintTo(const Case &c, std::ostream *os) { *os << caseName(c); }

class MesaReference : public testing::TestWithParam<Case> {};

TEST_P(MesaReference, AgreesWithinTheSceneRules) {
  const Case &c = GetParam();
  const Scene &scene = *c.scene;
  const DisplayFormat &format = *c.format;
  if (access(KORA_MESA_REFERENCE, X_OK) != 0)
    GTEST_SKIP() << "Mesa's reference renderer is built by the host configuration and is missing ("
                 << KORA_MESA_REFERENCE << "): build the host configuration first";
  Rendering mesa, ours;
  std::string why;
  ASSERT_TRUE(renderWithMesa(scene, &mesa, &why)) << why;
  ASSERT_TRUE(renderHere(scene, format, c.list, &ours)) << "no window or no read-back";

  Picture ourPicture = pictureFromRgb8(kSceneSize, kSceneSize, ours.rgb.data(), format.channelBits);
  Picture mesaPicture = pictureFromRgb8(kSceneSize, kSceneSize, mesa.rgb.data(), format.channelBits);
  Comparison comparison = comparePictures(ourPicture, mesaPicture, scene.rules);
  bool parsed = true;
  if (scene.rules.feedbackVertex)
    for (std::vector<float> *values : {&ours.values, &mesa.values})
      parsed = canonicalFeedback(values, scene.rules.feedbackVertex) && parsed;
  EXPECT_TRUE(parsed) << "a feedback buffer does not parse";
  std::string valueWhy;
  const bool valuesAgree =
      compareValues(ours.values, mesa.values, valueTolerances(scene.rules, format.channelBits), &valueWhy);
  const std::string name = caseName(c);
  EXPECT_EQ(ours.error, mesa.error) << name << ": GL error here, from Mesa";
  EXPECT_TRUE(valuesAgree) << name << ": " << valueWhy;
  // A marked case differs in exactly the pixels its mark counts: a mark can neither outlive its
  // reason nor hide more than it.
  const FormatMark *mark = formatMark(scene, format.name);
  const char *reason = c.list && !scene.differs ? scene.listDiffers : scene.differs;
  if (!reason && mark) reason = mark->why;
  if (reason && !mark)
    ADD_FAILURE() << name << " is marked (\"" << reason << "\") without the count of pixels it explains";
  const int expected = mark ? mark->pixels : 0;
  if (comparison.unexplained != expected) {
    char cwd[512];
    std::string path = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/reference-" + name + ".png";
    std::string error;
    bool written = writeDifferencePicture(path.c_str(), ourPicture, mesaPicture, comparison, &error);
    std::string shift;
    if (comparison.shiftX || comparison.shiftY)
      shift = "the whole picture lies one pixel over (" + std::to_string(comparison.shiftX) + ", " +
              std::to_string(comparison.shiftY) + "); ";
    ADD_FAILURE() << name << ": " << comparison.unexplained << " pixels differ from Mesa ("
                  << comparison.atEdges << " more only at edges)"
                  << (mark ? std::string(", where its mark (\"") + reason + "\") counts " + std::to_string(expected)
                           : std::string())
                  << "; " << shift << (written ? "this driver | Mesa | differences in " + path : error);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, MesaReference, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case> &info) { return caseName(info.param); });

// The comparison itself, on 8 x 8 pictures: a vertical edge at column 4 and a blue mark down
// column 1 in "ours"; the other picture moves or breaks them.
struct RuleCase {
  const char *what;
  int edgeColumn;  // where the other picture's edge lies
  int bump;        // added to the other picture's left-side red channel
  int lineRow;     // a one-pixel line in ours only, or -1
  int markColumn;  // where the other picture's mark lies
  SceneRules rules;
  int atEdges, unexplained;
};

Picture stripes(int edgeColumn, int bump, int lineRow, int markColumn) {
  Picture p = {8, 8, std::vector<uint8_t>(8 * 8 * 3), {5, 5, 5}};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      uint8_t *px = &p.rgb[(y * 8 + x) * 3];
      px[0] = (uint8_t)(x < edgeColumn ? 20 + bump : 4);
      px[1] = (uint8_t)(y == lineRow ? 31 : 10);
      px[2] = (uint8_t)(x == markColumn ? 31 : 7);
    }
  return p;
}

TEST(MesaReferenceRules, ExplainOnlyEdgesAndPrecision) {
  const RuleCase cases[] = {
      {"same picture", 4, 0, -1, 1, {1, 1, 0, nullptr}, 0, 0},
      {"one step of precision", 4, 1, -1, 1, {1, 1, 0, nullptr}, 0, 0},
      {"two steps", 4, 2, -1, 1, {1, 1, 0, nullptr}, 0, 32},
      {"two steps allowed", 4, 2, -1, 1, {2, 1, 0, nullptr}, 0, 0},
      {"edge one pixel over", 5, 0, -1, 1, {1, 1, 0, nullptr}, 8, 0},
      {"edge two pixels over", 6, 0, -1, 1, {1, 1, 0, nullptr}, 0, 16},
      {"edge one pixel over, no edge rule", 5, 0, -1, 1, {1, 0, 0, nullptr}, 0, 8},
      {"a line missing", 4, 0, 3, 1, {1, 1, 0, nullptr}, 0, 8},
      // Every pixel lies within its neighbours' colours, but the edge and the mark moved
      // together: a shift of the whole picture, which no edge rule explains.
      {"the whole picture one pixel over", 5, 0, -1, 2, {1, 1, 0, nullptr}, 0, 24},
  };
  for (const RuleCase &rc : cases) {
    Picture ours = stripes(4, 0, rc.lineRow, 1), other = stripes(rc.edgeColumn, rc.bump, -1, rc.markColumn);
    Comparison c = comparePictures(ours, other, rc.rules);
    EXPECT_EQ(c.atEdges, rc.atEdges) << rc.what;
    EXPECT_EQ(c.unexplained, rc.unexplained) << rc.what;
  }
}

// An edge moved along a steep ramp uncovers a colour one pixel further along it than any pixel of
// the other picture: the neighbourhood's range is widened by one pixel's change, but never by more
// than a step of a 5-bit channel (9 levels of an 8-bit one), so a pixel further off stays a fault.
TEST(MesaReferenceRules, RampWideningStopsAtAFiveBitStep) {
  // Red rises 40 levels a pixel; the other picture's pixel (3, 1) lies beyond its neighbours'
  // range (80 .. 160) by `beyond` levels.
  for (const int beyond : {9, 10}) {
    Picture ours = {7, 3, std::vector<uint8_t>(7 * 3 * 3), {8, 8, 8}};
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 7; x++) ours.rgb[(y * 7 + x) * 3] = (uint8_t)(40 * x);
    Picture other = ours;
    other.rgb[(1 * 7 + 3) * 3] = (uint8_t)(160 + beyond);
    const Comparison c = comparePictures(ours, other, {1, 1, 0, nullptr});
    EXPECT_EQ(c.atEdges, beyond <= 9 ? 1 : 0) << beyond;
    EXPECT_EQ(c.unexplained, beyond <= 9 ? 0 : 1) << beyond;
  }
}

// Colours read back as numbers differ by at most one step of their own channel: in 3-3-2 a
// seventh in red and green, a third only in blue; the numbers after the colours by the scene's
// own tolerance.
TEST(MesaReferenceRules, ColourValuesTakeTheirOwnChannelsStep) {
  const int bits[3] = {3, 3, 2};
  const std::vector<float> tolerances = valueTolerances({1, 1, 0, nullptr, 3}, bits);
  struct Case {
    const char *what;
    std::vector<float> other;
    bool agree;
  };
  // Levels as a read-back gives them: 3/7, 3/7, 1/3 here.
  const std::vector<float> ours = {3 / 7.0f, 3 / 7.0f, 1 / 3.0f, 0.25f};
  const Case cases[] = {
      {"red and green a level off, blue a level", {4 / 7.0f, 2 / 7.0f, 2 / 3.0f, 0.25f}, true},
      {"red two levels off", {5 / 7.0f, 3 / 7.0f, 1 / 3.0f, 0.25f}, false},
      {"green a third off", {3 / 7.0f, 3 / 7.0f + 1 / 3.0f, 1 / 3.0f, 0.25f}, false},
      {"a depth after the colours off", {3 / 7.0f, 3 / 7.0f, 1 / 3.0f, 0.2501f}, false},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_EQ(compareValues(ours, c.other, tolerances, &why), c.agree) << c.what << ": " << why;
  }
}

TEST(MesaReferenceRules, ValuesCompareByCountAndTolerance) {
  std::string why;
  EXPECT_TRUE(compareValues({1, 100, 0.5f}, {1, 100.005f, 0.50005f}, 1e-4f, &why)) << why;
  EXPECT_FALSE(compareValues({1, 2}, {1, 2, 3}, 1e-4f, &why));
  EXPECT_FALSE(compareValues({0.5f}, {0.502f}, 1e-4f, &why));
  EXPECT_NE(why.find("value 0"), std::string::npos) << why;
}

// Feedback compared where GL leaves it open: a quad clipped into two triangles along either
// diagonal, and a line marked as restarting the stipple or not; other vertices or areas differ.
TEST(MesaReferenceRules, FeedbackAgreesAcrossSplitsAndLineTokens) {
  const float T = (float)GL_POLYGON_TOKEN, L = (float)GL_LINE_TOKEN, R = (float)GL_LINE_RESET_TOKEN;
  // Two-value vertices (x, y) of the quad (0,0) (4,0) (4,2) (0,2).
  const std::vector<float> diagonal02 = {18, T, 3, 0, 0, 4, 0, 4, 2, T, 3, 0, 0, 4, 2, 0, 2, R, 1, 1, 3, 1};
  const std::vector<float> diagonal13 = {18, T, 3, 4, 0, 4, 2, 0, 2, T, 3, 4, 0, 0, 2, 0, 0, L, 1, 1, 3, 1};
  const std::vector<float> otherQuad = {18, T, 3, 0, 0, 4, 0, 4, 3, T, 3, 0, 0, 4, 3, 0, 2, L, 1, 1, 3, 1};
  // The same vertices wound the other way.
  const std::vector<float> reversed = {18, T, 3, 0, 0, 4, 2, 4, 0, T, 3, 0, 0, 0, 2, 4, 2, L, 1, 1, 3, 1};
  struct Case {
    const char *what;
    std::vector<float> other;
    bool agree;
  };
  const Case cases[] = {{"other diagonal, line token", diagonal13, true},
                        {"another quad", otherQuad, false},
                        {"wound the other way", reversed, false}};
  for (const Case &c : cases) {
    std::vector<float> a = diagonal02, b = c.other;
    ASSERT_TRUE(canonicalFeedback(&a, 2)) << c.what;
    ASSERT_TRUE(canonicalFeedback(&b, 2)) << c.what;
    std::string why;
    EXPECT_EQ(compareValues(a, b, 1e-4f, &why), c.agree) << c.what << ": " << why;
  }
  std::vector<float> truncated = {5, T, 3, 0, 0, 4};
  EXPECT_FALSE(canonicalFeedback(&truncated, 2));
}

}  // namespace
