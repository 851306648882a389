#include <gtest/gtest.h>

#include <string>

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

// Every entry point of vertex entry, current attributes, primitives and the transform state is
// defined: none of their immediate-table slots still holds the do-nothing placeholder.
TEST(VertexRecord, VertexEntryPointsAreDefined) {
  const char *const prefixes[] = {
      "glVertex",       "glColor3",    "glColor4",       "glIndexd",    "glIndexf",
      "glIndexi",       "glIndexs",    "glIndexub",      "glNormal3",   "glTexCoord",
      "glMultiTexCoord", "glEdgeFlag", "glSelectTexture", "glBegin",    "glEnd",
      "glMatrixMode",   "glLoadIdentity", "glLoadMatrix", "glMultMatrix", "glPushMatrix",
      "glPopMatrix",    "glRotate",    "glScale",        "glTranslate", "glFrustum",
      "glOrtho",        "glViewport",  "glDepthRange",   "glScissor",   "glClipPlane",
  };
  int checked = 0;
  for (unsigned slot = 0; slot < DISPATCH_SLOTS; slot++) {
    std::string name = __glSlotNames[slot];
    if (name.find("Pointer") != std::string::npos || name == "glEndList") continue;
    for (const char *p : prefixes) {
      if (name.rfind(p, 0) != 0) continue;
      EXPECT_FALSE(__glIsPlaceholderSlot(slot)) << name;
      checked++;
      break;
    }
  }
  EXPECT_EQ(checked, 166);
}
