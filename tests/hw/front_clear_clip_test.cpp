// A clear of a window's front buffer on the board at 640x480x16 while the window's visible part
// changes: the clear covers what the clip list says at its own lock, which may bring a shorter
// list than the one the context validated with.
#include "board_fixture.h"
#include "frame/glapi.h"

namespace {

const RECT kWindow = {0, 0, 64, 64};
const RECT kCover = {20, 20, 40, 40};  // in front of the window's middle: four visible rectangles

struct FrontClears : BoardWindows {
  static GLushort ScreenAt(int x, int y) {
    return ((const GLushort *)(__wglDDraw.frameBase + (size_t)y * 1280))[x] & 0x7FFF;
  }
};

// The window is uncovered between two clears: the second clear's lock loads the one rectangle
// that remains, and the clear covers the whole window from it, and nothing beside it.
TEST_F(FrontClears, AClearAfterTheWindowWasUncoveredCoversItFromTheNewList) {
  const struct Case {
    const char *name;
    GLboolean blue;     // the blue channel written
    GLushort expected;  // a red clear over the blue one
  } cases[] = {{"all channels written", GL_TRUE, 0x7C00}, {"blue kept", GL_FALSE, 0x7C1F}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HDC hdc = GetDC(Window(kWindow.left, kWindow.top, 64, 64));
    HWND cover = Window(kCover.left, kCover.top, kCover.right - kCover.left, kCover.bottom - kCover.top);
    ASSERT_TRUE(SetPixelFormat(hdc, 1, nullptr));
    ULONG_PTR id = DrvCreateContext(hdc);
    contexts.push_back(id);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    glDisable(GL_DITHER);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    const GLushort beside = ScreenAt(kWindow.right, 10);

    // Uncovered: the page now holds one rectangle, which the clear's lock loads.
    ASSERT_TRUE(DestroyWindow(cover));
    glColorMask(GL_TRUE, GL_TRUE, c.blue, GL_TRUE);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    int wrong = 0;
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) {
        const bool covered = x >= kCover.left && x < kCover.right && y >= kCover.top && y < kCover.bottom;
        if (covered && !c.blue) continue;  // what the cover left there is kept in blue
        const GLushort got = ScreenAt(x, y);
        if (got != c.expected && wrong++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": 0x" << std::hex << got;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ScreenAt(kWindow.right, 10), beside);
    TearDown();
    SetUp();
  }
}

}  // namespace
