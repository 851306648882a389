// Flat-shaded triangles through the entry points of a software context: every covered pixel holds
// the provoking colour, truncated to the buffer's channels, whatever the alpha value and whether
// or not the visual has alpha bits (the 16-bit layouts take the fast span path).
#include "fixture.h"
#include "frame/glapi.h"

using namespace rastertest;

namespace {

#define GL(name) __GL_CALL(&__glGetCurrentContext()->dispatch, name)

// The pixel a colour in [0, 1] leaves in the layout, each channel rounded to its width.
GLuint Packed(const PixelLayout &l, const GLfloat c[4]) {
  const GLuint masks[4] = {l.red, l.green, l.blue, l.alpha};
  GLuint v = 0;
  for (int k = 0; k < 4; k++) {
    if (!masks[k]) continue;
    GLuint shift = (GLuint)__builtin_ctz(masks[k]), max = masks[k] >> shift;
    v |= (GLuint)(c[k] * (GLfloat)max + 0.5f) << shift;
  }
  return v;
}

TEST(FlatTriangle, EveryPixelHoldsTheProvokingColourAtEveryAlpha) {
  const GLfloat colours[][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0.5f}};
  const GLfloat alphas[] = {0.0f, 0.5f, 1.0f};
  for (const PixelLayout *layout : {&kRGB555, &kRGB565, &kARGB8888}) {
    Drawn d(*layout, 64, 64);
    ASSERT_NE(d.gc, nullptr);
    GL(Viewport)(0, 0, 64, 64);
    GL(MatrixMode)(GL_PROJECTION);
    GL(LoadIdentity)();
    GL(Ortho)(0, 64, 0, 64, -1, 1);
    GL(Disable)(GL_DITHER);
    GL(ShadeModel)(GL_FLAT);
    for (const GLfloat *rgb : colours) {
      for (GLfloat alpha : alphas) {
        SCOPED_TRACE(testing::Message() << layout->name << " colour " << rgb[0] << "," << rgb[1]
                                        << "," << rgb[2] << " alpha " << alpha);
        const GLfloat want[4] = {rgb[0], rgb[1], rgb[2], alpha};
        // Cleared to a colour the triangle cannot leave, so that missing pixels show.
        GL(ClearColor)(0.5f, 0.25f, 0.75f, 0.25f);
        GL(Clear)(GL_COLOR_BUFFER_BIT);
        GL(Begin)(GL_TRIANGLES);
        GL(Color4f)(0.3f, 0.6f, 0.9f, 0.7f);  // the earlier vertices' colour does not count
        GL(Vertex2f)(4, 4);
        GL(Vertex2f)(60, 8);
        GL(Color4fv)(want);
        GL(Vertex2f)(20, 60);
        GL(End)();
        GL(Finish)();
        EXPECT_EQ(d.gc->error, (GLenum)GL_NO_ERROR);
        const GLuint expected = Packed(*layout, want);
        const GLuint mask = layout->red | layout->green | layout->blue | layout->alpha;
        int wrong = 0;
        for (GLint y : {10, 20, 30}) {
          for (GLint x : {20, 25, 30}) {
            const GLuint got = d.pixel(x, d.gc->drawable.yInverted ? 63 - y : y) & mask;
            if (got != expected && wrong++ < 3)
              ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " want "
                            << expected;
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

}  // namespace
