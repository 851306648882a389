// Texture copies from the frame buffer through opengl32: every context made there locks its
// drawable for a read, so a copy made while a state change waits for validation must still copy.
// Each entry point runs after each kind of state change, and the level is read back exactly.
#include <gtest/gtest.h>

#include <vector>

#include "opengl32/front.h"
#include "window64.h"

namespace {

enum Entry { COPY_1D, COPY_2D, COPY_SUB_1D, COPY_SUB_2D };

const char *EntryName(Entry e) {
  switch (e) {
    case COPY_1D: return "glCopyTexImage1D";
    case COPY_2D: return "glCopyTexImage2D";
    case COPY_SUB_1D: return "glCopyTexSubImage1D";
    default: return "glCopyTexSubImage2D";
  }
}

GLenum TargetOf(Entry e) { return e == COPY_1D || e == COPY_SUB_1D ? GL_TEXTURE_1D : GL_TEXTURE_2D; }

struct Change {
  const char *name;
  void (*apply)(GLenum target);
};

const Change kChanges[] = {
    {"nothing", [](GLenum) {}},
    {"glBindTexture", [](GLenum target) { glBindTexture(target, 7); }},
    // The level defined again without texels (the sub-image forms then copy into it).
    {"glTexImage(NULL)",
     [](GLenum target) {
       if (target == GL_TEXTURE_1D)
         glTexImage1D(target, 0, GL_RGB, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
       else
         glTexImage2D(target, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
     }},
    {"glTexEnvi", [](GLenum) { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); }},
    {"glEnable(GL_BLEND)", [](GLenum) { glEnable(GL_BLEND); }},
    {"glShadeModel", [](GLenum) { glShadeModel(GL_FLAT); }},
    {"glTexParameteri", [](GLenum target) { glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST); }},
    {"glDepthFunc", [](GLenum) { glDepthFunc(GL_GREATER); }},
};

// A red 16 x 16 square at the window's bottom left, everything else black.
void DrawRedSquare() {
  glColor3f(1, 0, 0);
  glRecti(0, 0, 16, 16);
}

// The level as RGBA bytes: width x height texels.
std::vector<GLubyte> ReadLevel(GLenum target, int width, int height) {
  std::vector<GLubyte> texels((size_t)width * height * 4, 0x55);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

// Copies the window's 8 x 8 (or 8 x 1) bottom-left corner into the bound texture's level 0
// through the entry point; the sub-image forms define the level first (without texels) and copy
// into it at offset 0. The state change comes between the definition and the copy.
void Copy(Entry e, const Change &change) {
  const GLenum target = TargetOf(e);
  glBindTexture(target, 7);
  if (e == COPY_SUB_1D) glTexImage1D(target, 0, GL_RGB, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  if (e == COPY_SUB_2D) glTexImage2D(target, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  DrawRedSquare();
  change.apply(target);
  switch (e) {
    case COPY_1D: glCopyTexImage1D(target, 0, GL_RGB, 0, 0, 8, 0); break;
    case COPY_2D: glCopyTexImage2D(target, 0, GL_RGB, 0, 0, 8, 8, 0); break;
    case COPY_SUB_1D: glCopyTexSubImage1D(target, 0, 0, 0, 0, 8); break;
    case COPY_SUB_2D: glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, 8, 8); break;
  }
}

TEST(TextureCopy, EveryEntryPointCopiesAfterEveryStateChange) {
  for (Entry e : {COPY_1D, COPY_2D, COPY_SUB_1D, COPY_SUB_2D}) {
    for (const Change &change : kChanges) {
      SCOPED_TRACE(std::string(EntryName(e)) + " after " + change.name);
      Window win;
      Copy(e, change);
      EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
      const int height = TargetOf(e) == GL_TEXTURE_1D ? 1 : 8;
      const std::vector<GLubyte> texels = ReadLevel(TargetOf(e), 8, height);
      int red = 0;
      for (size_t i = 0; i < texels.size(); i += 4)
        red += texels[i] == 255 && texels[i + 1] == 0 && texels[i + 2] == 0 && texels[i + 3] == 255;
      EXPECT_EQ(red, 8 * height) << "first texel " << (int)texels[0] << "," << (int)texels[1] << ","
                                 << (int)texels[2] << "," << (int)texels[3];
    }
  }
}

// A copy that reaches past the window's corner keeps the texels whose source lies outside; the
// part inside is copied, with the state change waiting.
TEST(TextureCopy, SubImageCopiesOnlyThePartInsideTheWindow) {
  Window win;
  GLubyte blue[8 * 8 * 3];
  for (int i = 0; i < 8 * 8; i++) blue[3 * i] = 0, blue[3 * i + 1] = 0, blue[3 * i + 2] = 255;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, 3);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, blue);
  DrawRedSquare();
  glEnable(GL_BLEND);
  // Source x from -4: texel columns 0..3 lie outside the window.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, -4, 0, 8, 8);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  const std::vector<GLubyte> texels = ReadLevel(GL_TEXTURE_2D, 8, 8);
  for (int x = 0; x < 8; x++) {
    SCOPED_TRACE(x);
    const GLubyte *t = &texels[(size_t)(3 * 8 + x) * 4];
    EXPECT_EQ(t[0], x < 4 ? 0 : 255);
    EXPECT_EQ(t[2], x < 4 ? 255 : 0);
  }
}

}  // namespace
