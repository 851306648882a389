// Stencil and colour indices of 16- and 32-bit client types drawn with glDrawPixels and read back:
// every bit below the buffer's 8 survives, also for values past a float's 24-bit significand and
// under the index shift and offset.
#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "opengl32/front.h"

namespace {

constexpr int kSide16 = 16;

struct Destination {
  const char *name;
  int screenBits;
  int format;
  GLenum pixels;  // GL_STENCIL_INDEX or GL_COLOR_INDEX
};

struct Transfer {
  GLint shift, offset;
};

// What GL stores for element e (as its type reads it): shifted (right shifts are arithmetic),
// offset, then masked to the buffer's 8 bits.
GLuint expected(int64_t e, const Transfer &t) {
  const int64_t shifted = t.shift >= 0 ? e * ((int64_t)1 << t.shift) : e >> -t.shift;
  return (GLuint)(shifted + t.offset) & 0xFF;
}

TEST(WideIndex, DrawnIndicesReadBackAsGlMasksThem) {
  const GLuint values[] = {0x21, 0x00FFFF21, 0x01000021, 0x87654321, 0xFFFFFFFF};
  constexpr int n = (int)(sizeof values / sizeof values[0]);
  const Destination destinations[] = {
      {"stencil, 5-5-5 window", 16, KVGL_SINGLE_BUFFERED, GL_STENCIL_INDEX},
      {"colour index, 8-bit window", 8, KVGL_INDEX_SINGLE_BUFFERED, GL_COLOR_INDEX},
  };
  // A shift of -20 brings bits from above the 24th down into the buffer's.
  const Transfer transfers[] = {{0, 0}, {0, 3}, {-4, 0}, {-20, 0}};
  const GLenum types[] = {GL_INT, GL_UNSIGNED_INT, GL_UNSIGNED_SHORT};

  for (const Destination &d : destinations) {
    SCOPED_TRACE(d.name);
    ASSERT_TRUE(KvglSetDisplayFormat(d.screenBits, FALSE));
    KvglWindow w{};
    ASSERT_TRUE(KvglCreateWindow(0, 0, kSide16, kSide16, d.format, &w));
    glViewport(0, 0, kSide16, kSide16);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSide16, 0, kSide16, -1, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    GLint bits = 0;
    glGetIntegerv(d.pixels == GL_STENCIL_INDEX ? GL_STENCIL_BITS : GL_INDEX_BITS, &bits);
    EXPECT_EQ(bits, 8);

    for (const Transfer &t : transfers) {
      for (GLenum type : types) {
        SCOPED_TRACE(testing::Message() << "shift " << t.shift << " offset " << t.offset << " type 0x"
                                        << std::hex << type);
        std::vector<GLuint> u32(values, values + n);
        std::vector<GLushort> u16;
        for (GLuint v : values) u16.push_back((GLushort)v);
        const void *image = type == GL_UNSIGNED_SHORT ? (const void *)u16.data() : (const void *)u32.data();

        glClearStencil(0);
        glClearIndex(0);
        glClear(d.pixels == GL_STENCIL_INDEX ? GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
        glPixelTransferi(GL_INDEX_SHIFT, t.shift);
        glPixelTransferi(GL_INDEX_OFFSET, t.offset);
        glRasterPos2i(0, 0);
        glDrawPixels(n, 1, d.pixels, type, image);
        glPixelTransferi(GL_INDEX_SHIFT, 0);
        glPixelTransferi(GL_INDEX_OFFSET, 0);

        GLuint back[n] = {};
        glReadPixels(0, 0, n, 1, d.pixels, GL_UNSIGNED_INT, back);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        for (int i = 0; i < n; i++) {
          const int64_t e = type == GL_INT            ? (int64_t)(GLint)values[i]
                            : type == GL_UNSIGNED_INT ? (int64_t)values[i]
                                                      : (int64_t)(GLushort)values[i];
          EXPECT_EQ(back[i], expected(e, t)) << "value 0x" << std::hex << values[i];
        }
      }
    }
    KvglDestroyWindow(&w);
  }
  KvglSetDisplayFormat(16, FALSE);
}

}  // namespace
