// Every scene of the table drawn on the board as well: the board booted at 640x480x16, a
// single-buffered window of the scene's size at the screen's corner with a context whose chip
// channel is up, the picture read from the scan-out through the DAC. In every scene the board's
// picture must agree with the software picture of the same scene by the scene's rules, its GL
// error with Mesa's and the numbers it reads back with software's; and, where the software picture
// carries no mark, with Mesa's picture and numbers as the software cases do. The software pictures
// are drawn first, on the emulated display without the board; one boot then serves every scene.
// The channel's requests carry 32-bit addresses: i386 build only.
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "compare.h"
#include "gdi/display_driver.h"
#include "hw/hw_context.h"
#include "kvx/engine.h"
#include "mesa_picture.h"
#include "opengl32/front.h"
#include "rmcore/rmcore.h"
#include "scenes.h"
#include "win32/registry_store.h"
#include "win32/user32.h"
#include "../engine_errors.h"

namespace {

// Where the chip parts from software by design: the pixels of a rectangle (window pixels, rows
// from the top, x0 <= x < x1, y0 <= y < y1) in which the reason shows, and how many of them differ
// beyond the scene's rules from Mesa and from the software picture. The test fails when a count
// changes or a pixel outside every mark of the scene differs, so a mark can neither outlive its
// reason nor hide more than it.
struct BoardMark {
  const char *scene;
  const char *why;
  int x0, y0, x1, y1;
  int fromMesa, fromSoftware;
};
const BoardMark kBoardMarks[] = {
    // The level runs from 0 at the left to 3 at the right of every band; it passes 1 at x = 24.
    {"texture-mipmap", "GL_NEAREST_MIPMAP_NEAREST and GL_LINEAR_MIPMAP_NEAREST drawn trilinear by the texture quality "
                       "value: in their two bands (the lower ones) the chip blends levels 0 and 1 where GL takes the "
                       "nearest",
     0, 32, 24, 64, 494, 494},
    {"texture-mipmap", "texture memory keeps levels down to 4 x 4: right of level 1, where GL takes the 2 x 2 or "
                       "1 x 1 level, the chip shows the 4 x 4 one",
     24, 0, 64, 64, 2176, 2176},
    {"texture-filters", "filtered texels read 0.3 pixel on by the texel-centre shift of 0.8: along the linear quad's "
                        "edges, where GL_REPEAT blends the first and the last texels, the weights move",
     2, 3, 62, 31, 45, 41},
    {"texture-bilinear-modulate", "GL_CLAMP's filtered edge taking the edge texels, the chip having no border colour: "
                                  "the clamped checker's outer half texel shows the edge texel alone; and two texel "
                                  "centres take a little of a neighbour, filtered texels being read 0.3 pixel on by "
                                  "the texel-centre shift of 0.8",
     0, 0, 64, 64, 576, 524},
    {"fog-per-pixel", "the chip fogs by each vertex's factor, interpolated, whatever the fog hint: GL_EXP2 taken "
                      "per pixel is two levels away in a few pixels",
     0, 0, 64, 64, 2, 3},
    {"smooth-polygon-texture", "the chip draws the antialiased triangle aliased, where software also lights the "
                               "pixels along its left edge that it covers in part: two of them, sampled left of "
                               "s = 0, show the repeated texture's far side",
     0, 0, 32, 64, 0, 2},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

// The differing pixels (beyond the rules) of each mark of the scene, in the marks' order, and
// those no mark covers (last).
std::vector<int> differingByMark(const char *scene, const Comparison &comparison) {
  std::vector<const BoardMark *> marks;
  for (const BoardMark *m = kBoardMarks; m->scene; m++)
    if (strcmp(m->scene, scene) == 0) marks.push_back(m);
  std::vector<int> counts(marks.size() + 1);
  for (int y = 0; y < kSceneSize; y++)
    for (int x = 0; x < kSceneSize; x++) {
      if (comparison.verdict[(size_t)y * kSceneSize + x] != kDiffers) continue;
      size_t k = 0;
      while (k < marks.size() && !(x >= marks[k]->x0 && x < marks[k]->x1 && y >= marks[k]->y0 && y < marks[k]->y1)) k++;
      counts[k]++;
    }
  return counts;
}

// Each mark's count as pinned, and none outside the marks; when they are not, the pictures and
// their differences go to reference-board-<scene>-<name>.png.
void expectMarked(const char *scene, const Picture &boardPicture, const Picture &otherPicture,
                  const Comparison &comparison, int BoardMark::*pinned, const char *other, const char *name) {
  const std::vector<int> counts = differingByMark(scene, comparison);
  size_t k = 0;
  bool asPinned = true;
  for (const BoardMark *m = kBoardMarks; m->scene; m++) {
    if (strcmp(m->scene, scene) != 0) continue;
    EXPECT_EQ(counts[k], m->*pinned) << "pixels differ from " << other << " in the mark \"" << m->why << "\"";
    asPinned = asPinned && counts[k] == m->*pinned;
    k++;
  }
  EXPECT_EQ(counts[k], 0) << "pixels outside the board's marks differ from " << other << " ("
                          << comparison.atEdges << " more only at edges)";
  if (asPinned && counts[k] == 0) return;
  char cwd[512];
  const std::string path =
      std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/reference-board-" + scene + "-" + name + ".png";
  std::string error;
  const bool written = writeDifferencePicture(path.c_str(), boardPicture, otherPicture, comparison, &error);
  ADD_FAILURE() << (written ? "board | " + std::string(other) + " | differences in " + path : error);
}

// Draws the scene into a fresh single-buffered window at the screen's corner and finishes; `read`
// takes the picture before the window goes.
template <class Read>
bool drawScene(const Scene &scene, Rendering *out, Read read) {
  KvglWindow window;
  if (!KvglCreateWindow(0, 0, kSceneSize, kSceneSize, KVGL_SINGLE_BUFFERED, &window)) return false;
  SceneValues values;
  scene.draw(&values);
  glFinish();
  out->error = glGetError();
  out->values = values.v;
  bool ok = read(&window);
  KvglDestroyWindow(&window);
  return ok;
}

// The board's screen is 5-5-5: pictures are compared in its levels.
Picture pictureFrom555Rgb(const Rendering &r) {
  static const int kBits[3] = {5, 5, 5};
  return pictureFromRgb8(kSceneSize, kSceneSize, r.rgb.data(), kBits);
}

bool renderInSoftware(const Scene &scene, Rendering *out) {
  return drawScene(scene, out, [&](KvglWindow *window) {
    out->rgb.resize((size_t)kSceneSize * kSceneSize * 3);
    return KvglReadPixelsRGB(window, KVGL_FRONT, out->rgb.data(), (size_t)kSceneSize * kSceneSize) != FALSE;
  });
}

// The current context draws through its chip channel. opengl32 is told of each new live table
// by the table it was copied from: after a display list closes, that is the context's saved table,
// not its live one. Making the context current again hands opengl32 the live table, whose place
// in the context record is known.
bool chipReady() {
  if (!wglMakeCurrent(wglGetCurrentDC(), wglGetCurrentContext())) return false;
  const char *table = (const char *)KvglCurrentTable();
  if (!table) return false;
  const HwContext *hc = (const HwContext *)(table - offsetof(GlContext, dispatch));
  return hc->hw.ready && !hc->hw.lost;
}

bool renderOnBoard(const Scene &scene, Rendering *out, bool *onChip) {
  return drawScene(scene, out, [&](KvglWindow *) {
    *onChip = chipReady();
    std::vector<ULONG> screen(640 * 480);
    ULONG width = 0, height = 0;
    if (!KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height) || width < (ULONG)kSceneSize) return false;
    out->rgb.resize((size_t)kSceneSize * kSceneSize * 3);
    for (int y = 0; y < kSceneSize; y++)
      for (int x = 0; x < kSceneSize; x++)
        for (int k = 0; k < 3; k++)
          out->rgb[((size_t)y * kSceneSize + x) * 3 + k] = (uint8_t)(screen[(size_t)y * width + x] >> (16 - 8 * k));
    return true;
  });
}

TEST(BoardReference, EverySceneAgreesWithMesaAndSoftware) {
  if (sizeof(void *) != 4) GTEST_SKIP() << "the channel's requests carry 32-bit addresses: i386 build only";
  if (access(KORA_MESA_REFERENCE, X_OK) != 0)
    GTEST_SKIP() << "Mesa's reference renderer is built by the host configuration and is missing ("
                 << KORA_MESA_REFERENCE << "): build the host configuration first";
  RegistryStoreClear();
  ASSERT_TRUE(KvglSetDisplayFormat(16, FALSE));
  std::vector<const Scene *> scenes;
  for (const Scene *s = kReferenceScenes; s->name; s++) scenes.push_back(s);
  std::vector<Rendering> mesa(scenes.size()), software(scenes.size()), board(scenes.size());
  for (size_t i = 0; i < scenes.size(); i++) {
    std::string why;
    ASSERT_TRUE(renderWithMesa(*scenes[i], &mesa[i], &why)) << why;
    ASSERT_TRUE(renderInSoftware(*scenes[i], &software[i])) << scenes[i]->name << ": no software picture";
  }

  RmCoreReset(nullptr);
  DEVMODEW mode = GdiDevmode(640, 480, 16, 60);
  GdiBoard boot = {};
  ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &boot), GdiBoardReady);
  KvUserSetScreenSize(640, 480);
  std::vector<bool> onChip(scenes.size());
  for (size_t i = 0; i < scenes.size(); i++) {
    bool chip = false;
    EXPECT_TRUE(renderOnBoard(*scenes[i], &board[i], &chip)) << scenes[i]->name << ": no board picture";
    onChip[i] = chip;
  }
  // Faults in the client driver's push buffers stop its channel without ending the process.
  EXPECT_EQ(KvxErrorCount(), 0u) << EngineError(0);
  GdiBoardShutdown(&boot);

  for (size_t i = 0; i < scenes.size(); i++) {
    const Scene &scene = *scenes[i];
    SCOPED_TRACE(scene.name);
    EXPECT_TRUE(onChip[i]) << "the chip's channel was not up";
    const Picture boardPicture = pictureFrom555Rgb(board[i]), mesaPicture = pictureFrom555Rgb(mesa[i]);
    const Picture softwarePicture = pictureFrom555Rgb(software[i]);
    const Comparison withMesa = comparePictures(boardPicture, mesaPicture, scene.rules);
    const Comparison withSoftware = comparePictures(boardPicture, softwarePicture, scene.rules);
    if (scene.rules.feedbackVertex) {
      for (std::vector<float> *values : {&board[i].values, &mesa[i].values, &software[i].values})
        EXPECT_TRUE(canonicalFeedback(values, scene.rules.feedbackVertex)) << "a feedback buffer does not parse";
    }
    // Colours read back as numbers are one 5-bit level apart at most, as in the software cases.
    const float valueTolerance =
        scene.rules.colourValues && scene.rules.valueTolerance < 1.0f / 31.0f ? 1.0f / 31.0f : scene.rules.valueTolerance;
    printf("board %-20s vs Mesa %5d (%4d at edges)  vs software %5d (%4d at edges)\n", scene.name,
           withMesa.unexplained, withMesa.atEdges, withSoftware.unexplained, withSoftware.atEdges);
    // Every scene: the board draws what software draws, and raises the errors Mesa raises.
    EXPECT_EQ(board[i].error, mesa[i].error) << "GL error on the board, from Mesa";
    std::string valueWhy;
    EXPECT_TRUE(compareValues(board[i].values, software[i].values, valueTolerance, &valueWhy))
        << "from software: " << valueWhy;
    expectMarked(scene.name, boardPicture, softwarePicture, withSoftware, &BoardMark::fromSoftware, "software",
                 "software");
    // A scene marked for the software path differs from Mesa on the board too, for the same reason
    // (the board keeps textures in the same 16-bit forms): there the software picture alone holds.
    if (scene.differs || formatDiffers(scene, "5-5-5")) continue;
    expectMarked(scene.name, boardPicture, mesaPicture, withMesa, &BoardMark::fromMesa, "Mesa", "mesa");
    EXPECT_TRUE(compareValues(board[i].values, mesa[i].values, valueTolerance, &valueWhy)) << "from Mesa: " << valueWhy;
  }
}

}  // namespace
