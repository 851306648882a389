// The caller's floating-point modes do not reach the pixels: a small scene of each of bench_gl's
// textured workloads (bench/gl/workloads.h), of smooth triangles, lines and points, drawn through
// opengl32 immediately and from arrays, and of rectangles and pixels drawn and read back, into the
// front and the back buffer at 16 and 32 bits per pixel, while the calling thread has loaded x87
// round-up, chop or 24-bit precision (and on the x86-64 build the same roundings in MXCSR), is
// the scene the thread draws under NT's modes, pixel for pixel; and the thread has its own modes
// back after its calls.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../../bench/gl/workloads.h"
#include "../caller_modes.h"
#include "opengl32/front.h"
#include "win32/x87.h"

namespace {

constexpr int kSide = 64;

struct Scene {
  const char *name;
  GLenum primitive;
  Submit submit;
  bool textured;
  GLenum minFilter;
  View view;
  GLenum wrap;
  GLenum perspectiveHint;
  bool depth;
};

const Scene kScenes[] = {
    {"tex-arrays", GL_TRIANGLES, ARRAYS, true, GL_LINEAR_MIPMAP_LINEAR, ORTHO, GL_REPEAT, GL_DONT_CARE, true},
    {"tex-immediate", GL_TRIANGLES, IMMEDIATE, true, GL_LINEAR_MIPMAP_LINEAR, ORTHO, GL_REPEAT, GL_DONT_CARE, true},
    {"tex-nearest", GL_TRIANGLES, ARRAYS, true, GL_NEAREST, ORTHO, GL_REPEAT, GL_DONT_CARE, true},
    {"tex-bilinear", GL_TRIANGLES, IMMEDIATE, true, GL_LINEAR, ORTHO, GL_REPEAT, GL_DONT_CARE, true},
    {"persp-nearest", GL_TRIANGLES, ARRAYS, true, GL_NEAREST, PERSPECTIVE, GL_REPEAT, GL_DONT_CARE, false},
    {"persp-bilinear", GL_TRIANGLES, IMMEDIATE, true, GL_LINEAR, PERSPECTIVE, GL_REPEAT, GL_DONT_CARE, false},
    {"persp-trilinear", GL_TRIANGLES, ARRAYS, true, GL_LINEAR_MIPMAP_LINEAR, PERSPECTIVE, GL_REPEAT, GL_DONT_CARE, false},
    {"projq-nearest", GL_TRIANGLES, ARRAYS, true, GL_NEAREST, PROJECTIVE_Q, GL_REPEAT, GL_DONT_CARE, false},
    {"projq-bilinear", GL_TRIANGLES, ARRAYS, true, GL_LINEAR, PROJECTIVE_Q, GL_REPEAT, GL_DONT_CARE, false},
    {"projq-trilinear", GL_TRIANGLES, IMMEDIATE, true, GL_LINEAR_MIPMAP_LINEAR, PROJECTIVE_Q, GL_REPEAT, GL_DONT_CARE, false},
    {"clamp-nearest", GL_TRIANGLES, ARRAYS, true, GL_NEAREST, ORTHO, GL_CLAMP, GL_DONT_CARE, true},
    {"clamp-bilinear", GL_TRIANGLES, ARRAYS, true, GL_LINEAR, ORTHO, GL_CLAMP, GL_DONT_CARE, true},
    {"clamp-trilinear", GL_TRIANGLES, IMMEDIATE, true, GL_LINEAR_MIPMAP_LINEAR, ORTHO, GL_CLAMP, GL_DONT_CARE, true},
    {"fastest-nearest", GL_TRIANGLES, ARRAYS, true, GL_NEAREST, ORTHO, GL_REPEAT, GL_FASTEST, true},
    {"fastest-clamp-bilinear", GL_TRIANGLES, IMMEDIATE, true, GL_LINEAR, ORTHO, GL_CLAMP, GL_FASTEST, true},
    {"smooth-arrays", GL_TRIANGLES, ARRAYS, false, 0, ORTHO, 0, GL_DONT_CARE, true},
    {"smooth-immediate", GL_TRIANGLES, IMMEDIATE, false, 0, ORTHO, 0, GL_DONT_CARE, true},
    {"lines-arrays", GL_LINES, ARRAYS, false, 0, ORTHO, 0, GL_DONT_CARE, true},
    {"lines-immediate", GL_LINE_STRIP, IMMEDIATE, true, GL_LINEAR, ORTHO, GL_REPEAT, GL_DONT_CARE, false},
    {"points-arrays", GL_POINTS, ARRAYS, true, GL_NEAREST, ORTHO, GL_REPEAT, GL_DONT_CARE, true},
    {"points-immediate", GL_POINTS, IMMEDIATE, false, 0, ORTHO, 0, GL_DONT_CARE, false},
    // Rectangles, a raster position, pixels drawn from floats through a scale and a zoom, and read
    // back as floats.
    {"pixels", GL_BITMAP, IMMEDIATE, false, 0, ORTHO, 0, GL_DONT_CARE, true},
};

// Vertices of the scene in the layout of glInterleavedArrays(GL_T2F_C3F_V3F): a few large
// triangles (or their corners as line ends and points) at sub-pixel positions, colours and
// texture coordinates off every grid; in perspective each corner at an eye depth of its own.
std::vector<Vertex> MakeVertices(const Scene &s) {
  std::mt19937 rng(1996);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int count = s.primitive == GL_TRIANGLES ? 18 : 60;
  std::vector<Vertex> v;
  for (int i = 0; i < count; i++) {
    const float x = 2.0f + 60.0f * unit(rng), y = 2.0f + 60.0f * unit(rng);
    const float d = s.view == PERSPECTIVE ? 1.5f + 3.0f * unit(rng) : 1.0f;
    const float z = -0.9f + 1.8f * (float)i / (float)count;
    v.push_back({{unit(rng) * 0.7f, unit(rng) * 0.7f},
                 {unit(rng), unit(rng), unit(rng)},
                 {s.view == PERSPECTIVE ? x * d : x, s.view == PERSPECTIVE ? y * d : y,
                  s.view == PERSPECTIVE ? -d : z}});
  }
  return v;
}

// The scene's state (the bench's texture and filters) and one frame of it, every call made under
// the given modes; then its pixels as 8-bit channels, rows from the top.
std::vector<uint8_t> Draw(const Scene &s, int format, int bitsPerPixel, const CallerModes &modes) {
  EXPECT_TRUE(KvglSetDisplayFormat(bitsPerPixel, FALSE));
  KvglWindow win;
  EXPECT_TRUE(KvglCreateWindow(0, 0, kSide, kSide, format, &win));
  const std::vector<Vertex> v = MakeVertices(s);

  const WORD x87 = X87GetControlWord();
  const DWORD mxcsr = MxcsrGet();
  X87SetControlWord(modes.x87);
  MxcsrSet(modes.mxcsr);
  if (s.textured) LoadTexture(kKora, s.minFilter, s.wrap);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, s.perspectiveHint);
  glViewport(0, 0, kSide, kSide);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (s.view == PERSPECTIVE)
    glFrustum(0, kSide, 0, kSide, 1, 10);
  else
    glOrtho(0, kSide, 0, kSide, -1, 1);
  const GLfloat projective[16] = {1, 0, 0, 0.75f, 0, 1, 0, 0.75f, 0, 0, 1, 0, 0, 0, 0, 1};
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  if (s.view == PROJECTIVE_Q) glLoadMatrixf(projective);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glShadeModel(GL_SMOOTH);
  s.depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glClearColor(0.31f, 0.17f, 0.43f, 0);
  glClearDepth(0.93);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  std::vector<GLfloat> readBack;
  if (s.primitive == GL_BITMAP) {
    std::vector<GLfloat> image;
    for (const Vertex &p : v) image.insert(image.end(), p.color, p.color + 3);
    glColor3d(0.4142, 0.7071, 0.1732);
    glRectd(3.37, 5.71, 41.13, 29.93);
    glColor4f(0.9f, 0.1f, 0.6f, 1);
    glRectf(20.5f, 21.25f, 60.75f, 47.125f);
    glRasterPos2d(7.43, 33.61);
    glPixelTransferf(GL_RED_SCALE, 0.77f);
    glPixelTransferf(GL_GREEN_BIAS, 0.0913f);
    glPixelZoom(2.7f, 3.3f);
    glDrawPixels(10, (GLsizei)v.size() / 10, GL_RGB, GL_FLOAT, image.data());
    glFinish();
    readBack.resize(16 * 16 * 3);
    glReadPixels(24, 24, 16, 16, GL_RGB, GL_FLOAT, readBack.data());
  } else if (s.submit == ARRAYS) {
    glInterleavedArrays(GL_T2F_C3F_V3F, 0, v.data());
    if (!s.textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawArrays(s.primitive, 0, (GLsizei)v.size());
  } else {
    glBegin(s.primitive);
    for (const Vertex &p : v) {
      if (s.textured) glTexCoord2fv(p.tex);
      glColor3fv(p.color);
      glVertex3fv(p.pos);
    }
    glEnd();
  }
  glFinish();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(X87GetControlWord(), modes.x87) << "the caller's x87 control word after its calls";
  EXPECT_EQ(MxcsrGet() & ~0x3Fu, modes.mxcsr) << "the caller's MXCSR modes after its calls";
  X87SetControlWord(x87);
  MxcsrSet(mxcsr);

  std::vector<uint8_t> rgb((size_t)kSide * kSide * 3);
  EXPECT_TRUE(KvglReadPixelsRGB(&win, format == KVGL_DOUBLE_BUFFERED ? KVGL_BACK : KVGL_FRONT, rgb.data(),
                                (size_t)kSide * kSide));
  KvglDestroyWindow(&win);
  // The floats read back follow the pixels, compared as bits.
  const uint8_t *bytes = (const uint8_t *)readBack.data();
  rgb.insert(rgb.end(), bytes, bytes + readBack.size() * sizeof(GLfloat));
  return rgb;
}

TEST(GlCallerRounding, EveryCallersModesDrawTheScenesNtsModesDraw) {
  int differing = 0;
  for (const Scene &s : kScenes)
    for (int format : {KVGL_SINGLE_BUFFERED, KVGL_DOUBLE_BUFFERED})
      for (int bits : {16, 32}) {
        SCOPED_TRACE(testing::Message() << s.name << (format == KVGL_DOUBLE_BUFFERED ? ", back" : ", front")
                                        << " buffer, " << bits << " bits");
        const std::vector<uint8_t> nt = Draw(s, format, bits, kNtModes);
        const uint8_t clear[3] = {nt[0], nt[1], nt[2]};
        int drawn = 0;
        for (size_t i = 0; i < nt.size(); i += 3) drawn += nt[i] != clear[0] || nt[i + 1] != clear[1] || nt[i + 2] != clear[2];
        EXPECT_GT(drawn, s.primitive == GL_POINTS || s.primitive == GL_LINES || s.primitive == GL_LINE_STRIP ? 40 : kSide * kSide / 8) << "the scene draws";
        for (const CallerModes &m : kCallerModes) {
          const std::vector<uint8_t> caller = Draw(s, format, bits, m);
          int differ = 0;
          for (size_t i = 0; i < nt.size(); i += 3)
            differ += nt[i] != caller[i] || nt[i + 1] != caller[i + 1] || nt[i + 2] != caller[i + 2];
          EXPECT_EQ(differ, 0) << "pixels differ under " << m.name;
          differing += differ != 0;
        }
      }
  KvglSetDisplayFormat(16, FALSE);
  EXPECT_EQ(differing, 0) << "scenes that differ";
}

}  // namespace
