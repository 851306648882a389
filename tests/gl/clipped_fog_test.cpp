// Fog of clipped lines and triangles in software: the vertices that clipping makes carry the fog
// factor and the eye distance alike, so either hint fogs them as GL does.
#include <gtest/gtest.h>

#include <vector>

#include "clipped_fog.h"
#include "opengl32/front.h"

namespace {

TEST(ClippedFog, EveryPixelIsWithinALevelOfGlsFogInSoftware) {
  KvglWindow w;
  ASSERT_TRUE(KvglCreateWindow(0, 0, kClippedFogSize, kClippedFogSize, KVGL_SINGLE_BUFFERED, &w));
  for (const ClippedFogCase &c : ClippedFogCases()) {
    SCOPED_TRACE(ClippedFogName(c));
    DrawClippedFog(c);
    glFinish();
    std::vector<uint16_t> rows((size_t)kClippedFogSize * kClippedFogSize);
    ASSERT_TRUE(KvglReadPixels(&w, KVGL_FRONT, rows.data(), rows.size()));
    int lit = 0;
    EXPECT_EQ(ClippedFogWrong(c, rows, &lit), 0);
    EXPECT_GE(lit, ClippedFogLeast(c));
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  KvglDestroyWindow(&w);
}

}  // namespace
