// kora-board desktop --gl: the OpenGL window of the desktop. Its buffers live in the display
// driver's DirectDraw surfaces; the scene is drawn into the back buffer and the swap copies the
// window's visible rectangles, which the display driver keeps in the window's page, to the screen.
#include "board_desktop_gl.h"

#include <stdio.h>

#include "gl_current.h"
#include "scenes.h"
#include "win32/user32.h"

static const char kScene[] = "lit-sphere";

bool DesktopGlOpen(LONG x, LONG y, const RECTL *above, int aboveCount, DesktopGl *gl) {
  *gl = DesktopGl{};
  if (aboveCount > (int)(sizeof gl->above / sizeof gl->above[0])) return false;
  if (!KvglCreateWindow((int)x, (int)y, DESKTOP_GL_WIDTH, DESKTOP_GL_HEIGHT, KVGL_DOUBLE_BUFFERED, &gl->window))
    return false;
  gl->open = true;
  // Created later, so in front of it.
  for (int i = 0; i < aboveCount; i++) {
    const RECTL &r = above[i];
    gl->above[i] = CreateWindowExA(0, "kora", "desktop window", WS_VISIBLE, (int)r.left, (int)r.top,
                                   (int)(r.right - r.left), (int)(r.bottom - r.top), nullptr, nullptr, nullptr, nullptr);
    if (!gl->above[i]) {
      DesktopGlClose(gl);
      return false;
    }
    gl->aboveCount++;
  }
  return true;
}

std::string DesktopGlShow(DesktopGl *gl) {
  const Scene *scene = findScene(kScene);
  if (!scene || !gl->open) return "";
  scene->draw(DESKTOP_GL_WIDTH, DESKTOP_GL_HEIGHT);
  const HwContext *hc = ToolCurrentHardware();
  const unsigned chipSwaps = hc ? (unsigned)hc->hw.chipSwaps : 0;
  if (!wglSwapBuffers(gl->window.hdc)) return "";
  const char *swap = ToolSwapMeans(hc, chipSwaps);
  glFinish();
  RECT client;
  int visible = KvUserVisibleRegion(gl->window.hwnd, &client, nullptr, 0);
  char text[512];
  snprintf(text, sizeof text,
           "OpenGL window: %s at (%ld, %ld) - (%ld, %ld), double-buffered, %d visible rectangle%s\n"
           "OpenGL hardware: %s\n"
           "OpenGL swap: %s\n",
           scene->name, (long)client.left, (long)client.top, (long)client.right, (long)client.bottom, visible,
           visible == 1 ? "" : "s",
           !hc ? "unknown" : hc->hw.lost ? "lost (drawn in software)" : hc->hw.ready ? "ready (drawn by the chip)" : "not ready",
           swap);
  return text;
}

void DesktopGlClose(DesktopGl *gl) {
  for (int i = 0; i < gl->aboveCount; i++) DestroyWindow(gl->above[i]);
  if (gl->open) KvglDestroyWindow(&gl->window);
  *gl = DesktopGl{};
}
