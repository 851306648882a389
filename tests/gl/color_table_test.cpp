// The colour-table commands as an application reaches them through opengl32: they have no name
// that wglGetProcAddress resolves, so they are called through the slots of the thread's current
// table; their effect shows in the table's parameters (colour tables are not read back).
#include <gtest/gtest.h>

#include "window64.h"

namespace {

typedef void(APIENTRY *ColorTableProc)(GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid *);
typedef void(APIENTRY *ColorSubTableProc)(GLenum, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *);
typedef void(APIENTRY *GetColorTableParamProc)(GLenum, GLenum, GLint *);

enum : unsigned { kColorSubTableSlot = 345, kColorTableSlot = 346, kGetColorTableParamSlot = 350 };

// The current table is a count followed by the entries; it is looked up at each call because it
// changes while a list is compiled.
template <class Proc> Proc Slot(unsigned slot) {
  const auto *table = static_cast<const uintptr_t *>(KvglCurrentTable());
  return table ? reinterpret_cast<Proc>(table[1 + slot]) : nullptr;
}
void ColorTable(GLenum target, GLenum internalFormat, GLsizei width, const GLvoid *data) {
  Slot<ColorTableProc>(kColorTableSlot)(target, internalFormat, width, GL_RGB, GL_UNSIGNED_BYTE, data);
}
void ColorSubTable(GLenum target, GLsizei start, GLsizei count, const GLvoid *data) {
  Slot<ColorSubTableProc>(kColorSubTableSlot)(target, start, count, GL_RGB, GL_UNSIGNED_BYTE, data);
}
GLint Param(GLenum target, GLenum pname) {
  GLint v = -1;
  Slot<GetColorTableParamProc>(kGetColorTableParamSlot)(target, pname, &v);
  return v;
}

TEST(GlColorTable, LoadsReplacesAndEmptiesThroughTheSlots) {
  Window win;
  ASSERT_NE(KvglCurrentTable(), nullptr);
  GLubyte ramp[16][3] = {};
  ColorTable(GL_TEXTURE_2D, GL_RGB, 16, ramp);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 16);
  EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_FORMAT_EXT), GL_RGB);

  ColorSubTable(GL_TEXTURE_2D, 12, 4, ramp);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  ColorSubTable(GL_TEXTURE_2D, 13, 4, ramp);  // past the end
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);

  // Width 0 empties the table; nothing fits in it afterwards.
  ColorTable(GL_TEXTURE_2D, GL_RGB, 0, nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(Param(GL_TEXTURE_2D, GL_COLOR_TABLE_WIDTH_EXT), 0);
  ColorSubTable(GL_TEXTURE_2D, 0, 1, ramp);
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);

  // Applications get no colour-index texture images: the tables serve the driver's own levels.
  GLubyte index[16] = {};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 4, 4, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, index);
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_ENUM);
}

TEST(GlColorTable, ListRecordsTheTableAndItsErrorsForTheCall) {
  Window win;
  GLubyte ramp[8][3] = {};
  glNewList(4, GL_COMPILE);
  ColorTable(GL_TEXTURE_1D, GL_RGB, 8, ramp);
  ColorSubTable(GL_TEXTURE_1D, 6, 4, ramp);  // past the end once the table is there
  glEndList();
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  EXPECT_EQ(Param(GL_TEXTURE_1D, GL_COLOR_TABLE_WIDTH_EXT), 0);
  glCallList(4);
  EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_VALUE);
  EXPECT_EQ(Param(GL_TEXTURE_1D, GL_COLOR_TABLE_WIDTH_EXT), 8);
  glDeleteLists(4, 1);
}

}  // namespace
