/*
 * Checks the static dispatch tables and the slot data that belongs to them, without creating a
 * context or calling through a table. The slot number ties everything together: names, argument
 * byte counts and the three tables are read with the same index, so a shifted entry shows up as a
 * wrong name, byte count or procedure. The placeholder tests expand gl/glfuncs.inc once more to
 * get the addresses that mark commands without an implementation.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "frame/context.h"
#include "frame/dispatch_stubs.h"
#include "frame/glapi.h"

namespace {

// Published positions that opengl32's table relies on.
TEST(DispatchList, SlotsSitAtTheirPublishedPositions) {
  // The byte counts are those of the i386 stack, where a double takes 8 bytes and smaller
  // arguments and pointers take 4. Six doubles make 48 for glFrustum, and an enum with one double
  // makes 12 for glMultiTexCoord1dSGIS.
  struct Case {
    unsigned slot;
    const char *name;
    unsigned bytes;
  } cases[] = {
      {0, "glNewList", 8},       {1, "glEndList", 0},
      {7, "glBegin", 4},         {8, "glBitmap", 28},
      {11, "glColor3d", 24},     {43, "glEnd", 0},
      {128, "glVertex2f", 8},    {203, "glClear", 4},
      {213, "glAccum", 8},       {216, "glFinish", 0},
      {217, "glFlush", 0},       {222, "glMap2d", 56},
      {255, "glCopyPixels", 20}, {256, "glReadPixels", 28},
      {257, "glDrawPixels", 20}, {289, "glFrustum", 48},
      {305, "glViewport", 16},   {334, "glPopClientAttrib", 0},
      {335, "glPushClientAttrib", 4},
      {336, "glArrayElementEXT", 4},
      {345, "glColorSubTableEXT", 24},
      {355, "glAddSwapHintRectWIN", 16},
      {357, "glPointParameterfvEXT", 8},
      {358, "glMultiTexCoord1dSGIS", 12},
      {359, "glMultiTexCoord1dvSGIS", 8},
      {389, "glMultiTexCoord4svSGIS", 8},
      {390, "glMultiTexCoordPointerSGIS", 20},
      {392, "glSelectTextureCoordSetSGIS", 4},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(__glSlotNames[c.slot], c.name) << c.slot;
    EXPECT_EQ(__glSlotArgBytes[c.slot], c.bytes) << c.name;
  }
  EXPECT_EQ(GL_SLOT_Finish, 216u);
  EXPECT_EQ(GL_SLOT_SelectTextureCoordSetSGIS, 392u);
}

TEST(DispatchTables, CountWordAndTrailingZeros) {
  for (const DispatchTable *t : {&__glImmediateTable, &__glListCompileTable, &__glNoContextTable}) {
    // The count covers slots 0 to 335, up to glPushClientAttrib. The extension slots from 336 on
    // are in the table but not in this number.
    EXPECT_EQ(t->count, 336u);
    for (uintptr_t z : t->zero) EXPECT_EQ(z, 0u);
    // A call through the table jumps without a null check, so even a command with no
    // implementation needs some procedure in its slot.
    for (unsigned i = 0; i < DISPATCH_SLOTS; i++) EXPECT_NE(t->slots[i], nullptr) << i;
  }
}

TEST(DispatchTables, ListCompileTableKeepsImmediateCommandsThatActAtOnce) {
  // Queries, client state, list management and glFinish/glFlush run at once while compiling;
  // everything recorded goes to a compile procedure.
  for (unsigned slot : {GL_SLOT_NewList, GL_SLOT_EndList, GL_SLOT_GenLists, GL_SLOT_IsList, GL_SLOT_Finish,
                        GL_SLOT_Flush, GL_SLOT_GetError, GL_SLOT_PixelStorei, GL_SLOT_ReadPixels,
                        GL_SLOT_VertexPointer, GL_SLOT_PushClientAttrib, GL_SLOT_ColorPointerEXT,
                        GL_SLOT_LockArraysEXT, GL_SLOT_AddSwapHintRectWIN})
    EXPECT_EQ(__glListCompileTable.slots[slot], __glImmediateTable.slots[slot]) << __glSlotNames[slot];
  // Recorded commands must hold their own compile procedure; the addresses are compared after a
  // cast to the common slot type.
  EXPECT_EQ(__glListCompileTable.slots[GL_SLOT_Vertex3f], reinterpret_cast<GlDispatchProc>(&__gllc_Vertex3f));
  EXPECT_EQ(__glListCompileTable.slots[GL_SLOT_CallList], reinterpret_cast<GlDispatchProc>(&__gllc_CallList));
  EXPECT_EQ(__glListCompileTable.slots[GL_SLOT_ColorTableEXT],
            reinterpret_cast<GlDispatchProc>(&__gllc_ColorTableEXT));
  EXPECT_EQ(__glImmediateTable.slots[GL_SLOT_Finish], reinterpret_cast<GlDispatchProc>(&glFinish));
}

TEST(DispatchTables, NoContextSlotsTakeTheStubOfTheirByteCount) {
  // There is no stub for 44 or 52 bytes. A new command with such a count finds no match and fails
  // below under its own name.
  struct Stub {
    unsigned bytes;
    void (*proc)(void);
  } stubs[] = {{0, __glNoContextStub0},   {4, __glNoContextStub4},   {8, __glNoContextStub8},
               {12, __glNoContextStub12}, {16, __glNoContextStub16}, {20, __glNoContextStub20},
               {24, __glNoContextStub24}, {28, __glNoContextStub28}, {32, __glNoContextStub32},
               {36, __glNoContextStub36}, {40, __glNoContextStub40}, {48, __glNoContextStub48},
               {56, __glNoContextStub56}};
  for (unsigned i = 0; i < DISPATCH_SLOTS; i++) {
    const Stub *match = nullptr;
    for (const Stub &s : stubs)
      if (s.bytes == __glSlotArgBytes[i]) match = &s;
    // ASSERT rather than EXPECT, because the next line dereferences match.
    ASSERT_NE(match, nullptr) << __glSlotNames[i];
    EXPECT_EQ(__glNoContextTable.slots[i], match->proc) << __glSlotNames[i];
  }
}

extern "C" {
// Expanded twice with different bodies: here each row declares a placeholder, and below each row
// adds its address to an array. The array ignores the slot argument, so its index equals the slot
// number only while the rows stand in slot order without gaps.
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) ret APIENTRY __glPlaceholder_##name params;
#include "gl/glfuncs.inc"
}

// A command that works immediately also works while a list is compiled: either the compile table
// holds its immediate procedure (it acts at once) or a real compile procedure that records it.
TEST(DispatchPlaceholders, NoBuiltCommandIsAPlaceholderInTheCompileTable) {
  static const GlDispatchProc placeholders[DISPATCH_SLOTS] = {
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  reinterpret_cast<GlDispatchProc>(&__glPlaceholder_##name),
#include "gl/glfuncs.inc"
  };
  // Names are collected instead of failing at the first, so one run shows all the commands that
  // still lack a compile procedure.
  std::string missing;
  for (unsigned i = 0; i < DISPATCH_SLOTS; i++)
    if (!__glIsPlaceholderSlot(i) && __glListCompileTable.slots[i] == placeholders[i])
      missing += std::string(" ") + __glSlotNames[i];
  EXPECT_EQ(missing, "");
  // These are checked whatever __glIsPlaceholderSlot says, so marking one of them as a placeholder
  // doesn't hide it.
  for (unsigned slot : {GL_SLOT_DrawArrays, GL_SLOT_DrawArraysEXT, GL_SLOT_DrawElements, GL_SLOT_PolygonStipple,
                        GL_SLOT_Bitmap, GL_SLOT_DrawPixels, GL_SLOT_TexImage1D, GL_SLOT_TexImage2D,
                        GL_SLOT_TexSubImage1D, GL_SLOT_TexSubImage2D, GL_SLOT_ColorTableEXT,
                        GL_SLOT_ColorSubTableEXT})
    EXPECT_NE(__glListCompileTable.slots[slot], placeholders[slot]) << __glSlotNames[slot];
  // glArrayElement acts through the live table, so the same procedure serves both.
  EXPECT_EQ(__glListCompileTable.slots[GL_SLOT_ArrayElement], __glImmediateTable.slots[GL_SLOT_ArrayElement]);
}

// Lists the entry points nobody implements yet; the list shrinks as subsystems land.
TEST(DispatchPlaceholders, ListsSlotsStillWithoutAnEntryPoint) {
  // This is mainly a report: the number is printed and stored as a test property, and it fails
  // only if it reaches the full slot count.
  std::string names;
  unsigned count = 0;
  for (unsigned i = 0; i < DISPATCH_SLOTS; i++)
    if (__glIsPlaceholderSlot(i)) {
      names += std::string(" ") + __glSlotNames[i];
      count++;
    }
  printf("%u of %u dispatch slots are placeholders:%s\n", count, DISPATCH_SLOTS, names.c_str());
  RecordProperty("placeholders", static_cast<int>(count));
  EXPECT_FALSE(__glIsPlaceholderSlot(GL_SLOT_Finish));
  EXPECT_FALSE(__glIsPlaceholderSlot(GL_SLOT_Flush));
  // One past the last slot must answer false.
  EXPECT_FALSE(__glIsPlaceholderSlot(DISPATCH_SLOTS));
  EXPECT_LT(count, DISPATCH_SLOTS);
}

}  // namespace
