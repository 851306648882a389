// Every scene of the table drawn on the board as well: the board booted at 640x480x16, a
// single-buffered window of the scene's size at the screen's corner with a context whose chip
// channel is up, the picture read from the scan-out through the DAC. The board's picture must agree
// with Mesa's by the scene's rules, as the software cases do, and with the software picture of the
// same scene by the same rules. The software pictures are drawn first, on the emulated display
// without the board; one boot then serves every scene. The channel's requests carry 32-bit
// addresses: i386 build only.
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

namespace {

// Where the chip parts from software by design, with the pixels (beyond the scene's rules) each
// explains against Mesa. The test fails when the count changes, so a mark cannot outlive or hide
// more than its reason.
struct BoardMark {
  const char *scene;
  const char *why;
  int pixels;
};
const BoardMark kBoardMarks[] = {
    {"texture-mipmap", "texture memory keeps levels down to 4 x 4: where GL takes the 2 x 2 or 1 x 1 level the chip "
                       "shows the 4 x 4 one", 4096},
    {"texture-filters", "filtered texels read 0.3 pixel on by the texel-centre shift of 0.8: along the linear quad's "
                        "edges, where GL_REPEAT blends the first and the last texels, the weights move", 45},
    {"texture-bilinear-modulate", "GL_CLAMP's filtered edge taking the edge texels, the chip having no border colour: "
                                  "the clamped checker's outer half texel shows the edge texel alone; and two texel "
                                  "centres take a little of a neighbour, filtered texels being read 0.3 pixel on by "
                                  "the texel-centre shift of 0.8", 576},
    {"smooth-polygon-texture", "texels read at the pixel's corner with no texel-centre shift for a perspective "
                               "triangle: beside the left edge, where s is 0, the corner lies outside and GL_REPEAT "
                               "gives the far column's texel", 16},
    {"fog-per-pixel", "the chip fogs by each vertex's factor, interpolated, whatever the fog hint: GL_EXP2 taken "
                      "per pixel is two levels away in a few pixels", 2},
    {nullptr, nullptr, 0},
};

const BoardMark *boardMark(const char *scene) {
  for (const BoardMark *m = kBoardMarks; m->scene; m++)
    if (strcmp(m->scene, scene) == 0) return m;
  return nullptr;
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
  EXPECT_EQ(KvxErrorCount(), 0u) << (KvxErrorCount() ? KvxErrorAt(0) : "");
  GdiBoardShutdown(&boot);

  for (size_t i = 0; i < scenes.size(); i++) {
    const Scene &scene = *scenes[i];
    SCOPED_TRACE(scene.name);
    EXPECT_TRUE(onChip[i]) << "the chip's channel was not up";
    const Picture boardPicture = pictureFrom555Rgb(board[i]), mesaPicture = pictureFrom555Rgb(mesa[i]);
    const Comparison withMesa = comparePictures(boardPicture, mesaPicture, scene.rules);
    const Comparison withSoftware = comparePictures(boardPicture, pictureFrom555Rgb(software[i]), scene.rules);
    if (scene.rules.feedbackVertex)
      for (std::vector<float> *values : {&board[i].values, &mesa[i].values})
        EXPECT_TRUE(canonicalFeedback(values, scene.rules.feedbackVertex)) << "a feedback buffer does not parse";
    std::string valueWhy;
    // Colours read back as numbers are one 5-bit level apart at most, as in the software cases.
    const float valueTolerance =
        scene.rules.colourValues && scene.rules.valueTolerance < 1.0f / 31.0f ? 1.0f / 31.0f : scene.rules.valueTolerance;
    const bool valuesAgree = compareValues(board[i].values, mesa[i].values, valueTolerance, &valueWhy);
    printf("board %-20s vs Mesa %5d (%4d at edges)  vs software %5d (%4d at edges)\n", scene.name,
           withMesa.unexplained, withMesa.atEdges, withSoftware.unexplained, withSoftware.atEdges);
    const BoardMark *mark = boardMark(scene.name);
    if (mark) {
      EXPECT_EQ(withMesa.unexplained, mark->pixels) << "the mark (\"" << mark->why << "\") explains "
                                                    << mark->pixels << " pixels";
      continue;
    }
    // A scene marked for the software path differs on the board too, for the same reason (the
    // board keeps textures in the same 16-bit forms); the board may draw it differently again.
    if (scene.differs || formatDiffers(scene, "5-5-5")) continue;
    EXPECT_EQ(board[i].error, mesa[i].error) << "GL error on the board, from Mesa";
    EXPECT_TRUE(valuesAgree) << valueWhy;
    EXPECT_EQ(withSoftware.unexplained, 0) << "pixels differ from the software picture";
    if (withMesa.unexplained != 0) {
      char cwd[512];
      const std::string path = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/reference-board-" + scene.name + ".png";
      std::string error;
      const bool written = writeDifferencePicture(path.c_str(), boardPicture, mesaPicture, withMesa, &error);
      ADD_FAILURE() << withMesa.unexplained << " pixels differ from Mesa (" << withMesa.atEdges
                    << " more only at edges); " << (written ? "board | Mesa | differences in " + path : error);
    }
  }
}

}  // namespace
