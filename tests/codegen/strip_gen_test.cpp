// The generated triangle-strip routine against the C strip handler: the same render and clip
// calls (vertices, edge flags, provoking vertex, clip codes) across counts, first elements, index
// lists, locked and unlocked arrays and polygon modes, with the caller's registers and stack kept;
// and the constant multiply the routine addresses slots with.
#include <stdint.h>

#include <sstream>

#include "og_array_fixture.h"

namespace {

using namespace arraytest;

using StripGen = ogtest::OgArrayFixture;

TEST_F(StripGen, MultiplyByConstantUsesShiftsAndAdds) {
  GLubyte code[64];
  __glOgEmitBegin(gc, code, sizeof code);
  GLubyte *end = __glOgEmitMulConst(gc, code, OgR32(OG_EDX), OgR32(OG_EAX), 160);
  // mov edx, eax; shl edx, 2; add edx, eax; shl edx, 5
  const std::vector<GLubyte> want = {0x8B, 0xD0, 0xC1, 0xE2, 0x02, 0x01, 0xC2, 0xC1, 0xE2, 0x05};
  EXPECT_EQ(std::vector<GLubyte>(code, end), want);
  EXPECT_TRUE(__glOgEmitOk(gc));
}

// Shading and polygon mode choose the routine; equal states share it (encoding only: also on the
// host).
TEST_F(StripGen, KeyFollowsShadingAndPolygonMode) {
  GLubyte *fill = __glOgBuildTriStrip(gc);
  ASSERT_NE(fill, nullptr);
  gc->polygonState.frontMode = GL_LINE;
  GLubyte *line = __glOgBuildTriStrip(gc);
  EXPECT_NE(line, nullptr);
  EXPECT_NE(line, fill);
  gc->polygonState.frontMode = GL_FILL;
  gc->span.rasterMode |= MODE_SMOOTH | MODE_SMOOTH_COLOR;
  EXPECT_NE(__glOgBuildTriStrip(gc), fill);
  gc->span.rasterMode &= ~(MODE_SMOOTH | MODE_SMOOTH_COLOR);
  EXPECT_EQ(__glOgBuildTriStrip(gc), fill);
}

#if defined(__i386__)

std::vector<std::string> Raw(std::vector<RenderCall> &calls) {
  std::vector<std::string> out;
  for (const RenderCall &c : calls) {
    std::ostringstream s;
    s << c.kind;
    for (size_t i = 0; i < c.ids.size(); i++) s << " " << c.ids[i] << "/" << c.edges[i];
    s << " p" << c.provoking << " c" << std::hex << c.orCodes;
    out.push_back(s.str());
  }
  calls.clear();
  return out;
}


// og_strip_run(code, gc, first, count, list, regs): calls the routine with known callee-saved
// registers and records EBX, ESI, EDI, EBP, ECX and how far ESP moved across the call.
extern "C" void og_strip_run(void *code, GlContext *gc, GLint first, GLint count,
                             const GLuint *list, GLuint *regs);
extern "C" uintptr_t og_strip_esp;
asm(R"(
  .data
  .globl og_strip_esp
og_strip_esp: .long 0
  .text
  .globl og_strip_run
  .type og_strip_run, @function
og_strip_run:
  push %ebp
  push %ebx
  push %esi
  push %edi
  mov 40(%esp), %eax
  push %eax
  push 40(%esp)
  push 40(%esp)
  push 40(%esp)
  push 40(%esp)
  mov 40(%esp), %eax
  mov %esp, og_strip_esp
  mov $0x11111111, %ebx
  mov $0x22222222, %esi
  mov $0x33333333, %edi
  mov $0x44444444, %ebp
  mov $0x55555555, %ecx
  call *%eax
  mov %esp, %edx
  sub og_strip_esp, %edx
  add $16, %esp
  pop %eax
  mov %ebx, 0(%eax)
  mov %esi, 4(%eax)
  mov %edi, 8(%eax)
  mov %ebp, 12(%eax)
  mov %ecx, 16(%eax)
  mov %edx, 20(%eax)
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret
)");

// Elements 40 .. 45 all lie above the top plane: strips over them drop whole triangles.
GLfloat StripY(int i) { return i >= 40 && i < 46 ? 2.0f : Y(i); }

TEST_F(StripGen, MatchesTheCHandler) {
  std::vector<GLfloat> xyz;
  for (int i = 0; i < 160; i++) xyz.insert(xyz.end(), {i / 100.0f, StripY(i), 0.0f});
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  GLubyte saved = __glDisableOgDrawVertexes;
  const int counts[] = {0, 2, 3, 4, 7, 36, 37, 38, 73, 100};
  for (bool line : {false, true}) {
    gc->polygonState.frontMode = gc->polygonState.backMode = line ? GL_LINE : GL_FILL;
    for (bool locked : {false, true}) {
      if (locked) glLockArraysEXT(0, 160);
      for (int first : {0, 5}) {
        for (bool list : {false, true}) {
          for (int count : counts) {
            SCOPED_TRACE(::testing::Message() << "count " << count << " first " << first << " list "
                                              << list << " locked " << locked << " line " << line);
            std::vector<GLuint> idx;
            for (int j = 0; j < count; j++) idx.push_back((GLuint)((first + 7 * j) % 160));
            std::vector<std::string> got[2];
            for (int generated : {0, 1}) {
              __glDisableOgDrawVertexes = generated ? 0 : 1;
              gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
              if (list)
                glDrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, idx.data());
              else
                glDrawArrays(GL_TRIANGLE_STRIP, first, count);
              got[generated] = Raw(calls);
            }
            EXPECT_EQ(got[1], got[0]);
            EXPECT_EQ(TakeError(), (GLenum)GL_NO_ERROR);
            if (count >= 3)
              EXPECT_NE(gc->arrays.primHandlers[GL_TRIANGLE_STRIP], __glDrawArraysTriStrip);
          }
        }
      }
      if (locked) glUnlockArraysEXT();
    }
  }
  __glDisableOgDrawVertexes = saved;
}

TEST_F(StripGen, KeepsRegistersAndStack) {
  std::vector<GLfloat> xyz;
  for (int i = 0; i < 100; i++) xyz.insert(xyz.end(), {i / 100.0f, StripY(i), 0.0f});
  glVertexPointer(3, GL_FLOAT, 0, xyz.data());
  glEnableClientState(GL_VERTEX_ARRAY);
  glDrawArrays(GL_POINTS, 0, 1);  // validates the arrays
  calls.clear();
  GLubyte *code = __glOgBuildTriStrip(gc);
  ASSERT_NE(code, nullptr);
  for (int count : {2, 50}) {
    GLuint regs[6] = {};
    og_strip_run(code, gc, 1, count, nullptr, regs);
    EXPECT_EQ(regs[0], 0x11111111u);
    EXPECT_EQ(regs[1], 0x22222222u);
    EXPECT_EQ(regs[2], 0x33333333u);
    EXPECT_EQ(regs[3], 0x44444444u);
    EXPECT_EQ(regs[4], 0x55555555u);
    EXPECT_EQ(regs[5], 0u) << "ESP moved";
    EXPECT_EQ(calls.size(), count < 3 ? 0u : (size_t)(count - 2 - 4)) << count;
    calls.clear();
  }
}

#endif

}  // namespace
