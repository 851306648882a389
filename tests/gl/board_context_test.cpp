// An application's context as opengl32 shows it: the board's strings also without the chip, a
// release refused while primitives or feedback are open, and the swap that opengl32 asks for with
// a glFinish from inside wglSwapBuffers.
#include <gtest/gtest.h>
#include <stdint.h>

#include "opengl32/front.h"

namespace {

TEST(BoardContext, ReportsTheBoardAlsoWhenItsChipCouldNotBeBroughtUp) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 64, 64, KVGL_DOUBLE_BUFFERED, &w));
  EXPECT_STREQ((const char *)glGetString(GL_VENDOR), "Kelvra Corporation");
  EXPECT_STREQ((const char *)glGetString(GL_RENDERER), "KORA 128/KORA 128QL (PCI)");
  EXPECT_STREQ((const char *)glGetString(GL_VERSION), "1.1.0");
  GLint box[4] = {};
  glGetIntegerv(GL_VIEWPORT, box);
  EXPECT_EQ(box[2], 64);
  EXPECT_EQ(box[3], 64);
  KvglDestroyWindow(&w);
}

TEST(BoardContext, ReleaseIsRefusedInsideBeginEndAndOutsideRenderMode) {
  enum Open { BEGIN, FEEDBACK, SELECT };
  const struct {
    const char *name;
    Open open;
  } cases[] = {{"inside glBegin", BEGIN}, {"feedback mode", FEEDBACK}, {"selection mode", SELECT}};
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 64, 64, KVGL_SINGLE_BUFFERED, &w));
  GLfloat feedback[64];
  GLuint names[16];
  for (const auto &c : cases) {
    if (c.open == BEGIN) {
      glBegin(GL_TRIANGLES);
    } else if (c.open == FEEDBACK) {
      glFeedbackBuffer(64, GL_2D, feedback);
      glRenderMode(GL_FEEDBACK);
    } else {
      glSelectBuffer(16, names);
      glRenderMode(GL_SELECT);
    }
    EXPECT_FALSE(wglMakeCurrent(w.hdc, nullptr)) << c.name;
    EXPECT_EQ(wglGetCurrentContext(), w.hglrc) << c.name;
    if (c.open == BEGIN)
      glEnd();
    else
      glRenderMode(GL_RENDER);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.name;
  }
  EXPECT_TRUE(wglMakeCurrent(w.hdc, nullptr));
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  KvglDestroyWindow(&w);
}

// The driver's table: a count word, then the slots in the order of gl/glfuncs.inc.
struct Table {
  uintptr_t count;
  void *slots[393];
};
enum : unsigned { FINISH_SLOT = 216 };
const void *finishReturn;
void APIENTRY FinishProbe(void) { finishReturn = __builtin_return_address(0); }

// The driver takes a glFinish for a swap when it returns at most 100 bytes from wglSwapBuffers'
// entry; a change to opengl32 that moves the call further would quietly turn swaps into finishes.
TEST(BoardContext, WglSwapBuffersCallsGlFinishNearItsEntry) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, 16, 16, KVGL_DOUBLE_BUFFERED, &w));
  HMODULE opengl32 = LoadLibraryA("opengl32.dll");
  ASSERT_NE(opengl32, nullptr);
  uintptr_t entry = (uintptr_t)GetProcAddress(opengl32, "wglSwapBuffers");
  FreeLibrary(opengl32);
  Table *table = (Table *)KvglCurrentTable();
  ASSERT_NE(table, nullptr);
  void **slots = table->slots;
  void *finish = slots[FINISH_SLOT];
  slots[FINISH_SLOT] = (void *)FinishProbe;
  finishReturn = nullptr;
  EXPECT_TRUE(wglSwapBuffers(w.hdc));
  slots[FINISH_SLOT] = finish;
  ASSERT_NE(finishReturn, nullptr);
  uintptr_t from = (uintptr_t)finishReturn;
  EXPECT_LE(from > entry ? from - entry : entry - from, 100u);
  KvglDestroyWindow(&w);
}

}  // namespace
