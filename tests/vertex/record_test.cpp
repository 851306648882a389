#include <gtest/gtest.h>

#include "frame/context.h"

// The clip-code masks are what primitive assembly's accept and reject tests use; they must cover
// exactly the six frustum planes, the six user planes and the cull bit.
TEST(VertexRecord, ClipMasksCoverEveryPlane) {
  GLuint all = CLIP_LEFT | CLIP_RIGHT | CLIP_BOTTOM | CLIP_TOP | CLIP_NEAR | CLIP_FAR;
  EXPECT_EQ(all, (GLuint)CLIP_FRUSTUM);
  for (int i = 0; i < 6; i++) all |= CLIP_USER0 << i;
  EXPECT_EQ(all, (GLuint)CLIP_ALL);
  EXPECT_EQ(all | VTX_CULLED, (GLuint)CLIP_ALL_CULLED);
  EXPECT_EQ((GLuint)(VTX_SIZE_4 >> VTX_SIZE_SHIFT), 3u);
}

TEST(VertexRecord, VertexBufferHoldsSixteenRecords) {
  GlVertexBuffer vb{};
  EXPECT_EQ(sizeof(vb.vertexBuffer) / sizeof(vb.vertexBuffer[0]), 16u);
#if defined(KORA_I386)
  EXPECT_EQ(sizeof(GlVertex), 160u);
#endif
}
