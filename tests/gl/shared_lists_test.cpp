// Display lists shared between contexts (wglShareLists): several threads calling the same lists
// while another thread creates and deletes contexts that join them, and a context shared with
// itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gl/window_size.h"
#include "opengl32/front.h"

namespace {

const int kFrames = 2000;

// Lists 1 and 2 draw lit and flat triangles; list 3 calls both, so every frame takes references
// on nested lists and on the power tables that the recorded materials hold.
GLuint compileScene() {
  GLuint base = glGenLists(3);
  glNewList(base, GL_COMPILE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const GLfloat diffuse[4] = {0.8f, 0.3f, 0.2f, 1}, specular[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
  glMaterialf(GL_FRONT, GL_SHININESS, 20);
  glBegin(GL_TRIANGLES);
  glNormal3f(0, 0, 1);
  glVertex2f(-0.9f, -0.9f);
  glVertex2f(0.8f, -0.7f);
  glVertex2f(-0.2f, 0.9f);
  glEnd();
  glDisable(GL_LIGHTING);
  glEndList();
  glNewList(base + 1, GL_COMPILE);
  glMaterialf(GL_FRONT, GL_SHININESS, 5);
  glColor3f(0.1f, 0.9f, 0.4f);
  glBegin(GL_TRIANGLES);
  glVertex2f(0.9f, 0.9f);
  glVertex2f(0.1f, 0.8f);
  glVertex2f(0.6f, -0.3f);
  glEnd();
  glEndList();
  glNewList(base + 2, GL_COMPILE);
  glCallList(base);
  glCallList(base + 1);
  glEndList();
  return base;
}

std::vector<uint16_t> drawFrame(const KvglWindow &w, GLuint scene) {
  glClear(GL_COLOR_BUFFER_BIT);
  glCallList(scene);
  glFinish();
  std::vector<uint16_t> pixels(kSize * kSize);
  EXPECT_TRUE(KvglReadPixels(&w, KVGL_FRONT, pixels.data(), pixels.size()));
  return pixels;
}

}  // namespace

TEST(SharedLists, ThreadsCallingSharedListsDrawAsOneThreadDoes_Threads) {
  KvglWindow a, b;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &b));
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &a));
  GLuint base = compileScene();
  ASSERT_NE(base, 0u);
  const GLuint scene = base + 2;
  const std::vector<uint16_t> reference = drawFrame(a, scene);
  int lit = 0;
  for (uint16_t p : reference) lit += p != 0;
  ASSERT_GT(lit, kSize * kSize / 4);
  ASSERT_TRUE(wglShareLists(a.hglrc, b.hglrc));
  ASSERT_TRUE(wglMakeCurrent(a.hdc, nullptr));
  KvglWindow c;  // the churning thread's window; its own context is not used
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &c));
  ASSERT_TRUE(wglMakeCurrent(c.hdc, nullptr));

  std::atomic<int> running{2};
  std::atomic<int> mismatched[2] = {{0}, {0}};
  auto caller = [&](int which, const KvglWindow *w) {
    if (!wglMakeCurrent(w->hdc, w->hglrc)) {
      mismatched[which] = -1;
    } else {
      for (int f = 0; f < kFrames; f++)
        if (drawFrame(*w, scene) != reference) mismatched[which]++;
      wglMakeCurrent(w->hdc, nullptr);
    }
    running--;
  };
  std::atomic<int> churned{0}, churnFailures{0};
  auto churn = [&] {
    while (running > 0) {
      HGLRC rc = wglCreateContext(c.hdc);
      bool ok = rc && wglShareLists(a.hglrc, rc) && wglMakeCurrent(c.hdc, rc);
      if (ok) {
        ok = glIsList(scene) == GL_TRUE;
        wglMakeCurrent(c.hdc, nullptr);
      }
      if (rc) wglDeleteContext(rc);
      churnFailures += !ok;
      churned++;
    }
  };
  std::thread t0(caller, 0, &a), t1(caller, 1, &b), t2(churn);
  t0.join();
  t1.join();
  t2.join();
  EXPECT_EQ(mismatched[0], 0);
  EXPECT_EQ(mismatched[1], 0);
  EXPECT_GT(churned, 0);
  EXPECT_EQ(churnFailures, 0);

  // The lists outlive the contexts that joined them; the last one frees them.
  ASSERT_TRUE(wglMakeCurrent(b.hdc, b.hglrc));
  KvglDestroyWindow(&a);
  EXPECT_EQ(drawFrame(b, scene), reference);
  KvglDestroyWindow(&b);
  KvglDestroyWindow(&c);
}

TEST(SharedLists, SharingAContextWithItselfKeepsItsLists) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kSize, kSize, KVGL_SINGLE_BUFFERED, &w));
  GLuint scene = compileScene() + 2;
  const std::vector<uint16_t> before = drawFrame(w, scene);
  EXPECT_TRUE(wglShareLists(w.hglrc, w.hglrc));
  EXPECT_TRUE(glIsList(scene));
  EXPECT_EQ(drawFrame(w, scene), before);
  EXPECT_EQ(glGenLists(1), scene + 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  KvglDestroyWindow(&w);
}
