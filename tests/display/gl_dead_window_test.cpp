// An OpenGL window on the board destroyed while its context is current: the engine empties the
// window's visible region before its window object goes, so a context still current there draws
// nowhere on the screen, not into the window made at its place afterwards; its DC names no
// drawable any more, and a make-current on it is refused before anything changes.
#include "gl_screen_fixture.h"

namespace {

class GlDeadWindowTest : public GlScreenTest {};

TEST_F(GlDeadWindowTest, AContextCurrentOnADestroyedWindowDrawsNowhere) {
  OpenScreen();
  constexpr uint16_t kGreen = 0x03E0, kRed = 0x7C00;
  ASSERT_EQ(GlClear(kGreen), kGreen);
  const LONG x = kGlX + kGlSize / 2, y = kGlY + kGlSize / 2;

  ASSERT_TRUE(DestroyWindow(window_.hwnd));
  HWND later = CreateWindowExA(0, "c", "later", WS_VISIBLE, kGlX, kGlY, kGlSize, kGlSize, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(wglGetCurrentContext(), window_.hglrc);
  EXPECT_EQ(GlClear(kRed), kGreen) << "the dead window's context painted the window at its place";
  EXPECT_EQ(Pixel(kGlX, kGlY), kGreen);
  EXPECT_EQ(Pixel(kGlX + kGlSize - 1, kGlY + kGlSize - 1), kGreen);
  glColor3f(1, 0, 0);
  glBegin(GL_TRIANGLES);  // over the whole client area under the default projection
  glVertex2f(-1, -1);
  glVertex2f(3, -1);
  glVertex2f(-1, 3);
  glEnd();
  glFinish();
  EXPECT_EQ(Pixel(x, y), kGreen) << "a triangle reached the screen";

  SetLastError(0);
  EXPECT_FALSE(wglSwapBuffers(window_.hdc));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(wglMakeCurrent(window_.hdc, window_.hglrc));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(wglGetCurrentContext(), window_.hglrc) << "a DC that names nothing changed the current context";
  EXPECT_EQ(Pixel(x, y), kGreen);
  DestroyWindow(later);
}

}  // namespace
