// Calls made the way applications make them: through the tables, the thunks and glFinish, with
// the calling convention checked at the machine level.
#include <gtest/gtest.h>

#include <thread>

#include "frame/context.h"
#include "frame/glapi.h"

extern "C" {
// Calls fn with a return address of finishProbeReturn.
void finishProbe(void (*fn)(void));
// Declared as a char array so that the name is the label's address and adding an offset counts
// bytes.
extern char finishProbeReturn[];
#if defined(__i386__)
// Pushes bytes of arguments, calls fn and returns how far the stack pointer ended up from where
// it was before the arguments were pushed (0 when fn popped exactly bytes); *result gets eax.
int stubStackDelta(void *fn, unsigned bytes, unsigned *result);
#endif
}

#if defined(__i386__)
// finishProbe pushes the label's address and jumps, so fn sees exactly finishProbeReturn as its
// return address; the call/pop pair finds that address without an absolute relocation.
// stubStackDelta keeps the old stack pointer in esi, which fn must preserve, so the stack is
// restored even when fn pops the wrong amount. If 12 bytes are pushed and fn pops 8, the result is
// -4. Presetting eax to -1 exposes a stub that never writes its return value.
asm(".text\n"
    ".globl finishProbe\n"
    "finishProbe:\n"
    "  movl 4(%esp), %eax\n"
    "  call 1f\n"
    "1: popl %ecx\n"
    "  leal (finishProbeReturn - 1b)(%ecx), %ecx\n"
    "  pushl %ecx\n"
    "  jmp *%eax\n"
    ".globl finishProbeReturn\n"
    "finishProbeReturn:\n"
    "  ret\n"
    ".globl stubStackDelta\n"
    "stubStackDelta:\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%esp), %edx\n"
    "  movl 16(%esp), %ecx\n"
    "  movl %esp, %esi\n"
    "  subl %ecx, %esp\n"
    "  movl $-1, %eax\n"
    "  call *%edx\n"
    "  movl %eax, %edi\n"
    "  movl %esp, %eax\n"
    "  subl %esi, %eax\n"
    "  movl %esi, %esp\n"
    "  movl 20(%esp), %ecx\n"
    "  movl %edi, (%ecx)\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  ret\n");
#else
// On entry rsp is 8 off a 16-byte boundary. Taking 8 and pushing the return address leaves it 8
// off again, as after an ordinary call, so fn finds the alignment the ABI promises. The label
// undoes the first 8.
asm(".text\n"
    ".globl finishProbe\n"
    "finishProbe:\n"
    "  subq $8, %rsp\n"
    "  leaq finishProbeReturn(%rip), %rax\n"
    "  pushq %rax\n"
    "  jmp *%rdi\n"
    ".globl finishProbeReturn\n"
    "finishProbeReturn:\n"
    "  addq $8, %rsp\n"
    "  ret\n");
#endif

namespace {

TEST(NoContextStubs, EveryStubPopsItsArgumentsAndReturnsZero) {
#if !defined(KORA_I386)
  GTEST_SKIP() << "argument popping is the i386 stdcall convention";
#else
  for (unsigned slot = 0; slot < DISPATCH_SLOTS; slot++) {
    unsigned result = 0xFFFFFFFFu;
    // A delta of 4 would mean that the stub popped one word too many, and -4 one too few.
    int delta = stubStackDelta(reinterpret_cast<void *>(__glNoContextTable.slots[slot]), __glSlotArgBytes[slot], &result);
    EXPECT_EQ(delta, 0) << __glSlotNames[slot] << " pops " << __glSlotArgBytes[slot] << " bytes";
    EXPECT_EQ(result, 0u) << __glSlotNames[slot];
  }
#endif
}

TEST(NoContextStubs, GlCallsThroughTheTableDoNothing) {
  // Through the typed pointers, as opengl32 calls them: the stack stays balanced and the
  // value-returning entry points answer 0.
  const DispatchTable *t = &__glNoContextTable;
  // With 56 bytes of arguments on i386 (four doubles and six words) this is the largest frame
  // among these calls.
  __GL_CALL(t, Map2d)(GL_MAP2_VERTEX_3, 0.0, 1.0, 3, 2, 0.0, 1.0, 6, 2, nullptr);
  __GL_CALL(t, Frustum)(-1, 1, -1, 1, 1, 10);
  __GL_CALL(t, Bitmap)(1, 1, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(__GL_CALL(t, GetError)(), 0u);
  EXPECT_EQ(__GL_CALL(t, GenLists)(3), 0u);
  EXPECT_EQ(__GL_CALL(t, RenderMode)(GL_SELECT), 0);
  EXPECT_EQ(__GL_CALL(t, GetString)(GL_VENDOR), nullptr);
  EXPECT_EQ(__GL_CALL(t, IsEnabled)(GL_FOG), 0);
}

// Recorders put in the live tables of two contexts.
struct Seen {
  GlContext *gc;
  GLenum target;
  GLdouble s, t, r, q;
  GLsizei width;
  GLfloat xmove;
  const GLubyte *bitmap;
  int calls;
};
// One record per thread, so the recorders need no lock. Each new thread starts with calls at 0.
thread_local Seen tSeen;

void APIENTRY RecordMultiTexCoord4d(GLenum target, GLdouble s, GLdouble t, GLdouble r, GLdouble q) {
  tSeen.gc = __glGetCurrentContext();
  tSeen.target = target;
  tSeen.s = s;
  tSeen.t = t;
  tSeen.r = r;
  tSeen.q = q;
  tSeen.calls++;
}
void APIENTRY RecordBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                           const GLubyte *bitmap) {
  tSeen.gc = __glGetCurrentContext();
  tSeen.width = width;
  tSeen.xmove = xmove;
  tSeen.bitmap = bitmap;
  tSeen.calls++;
}

TEST(DispatchThunks, ForwardArgumentsThroughEachThreadsOwnContext_Threads) {
  static GlContext contexts[2];
  for (GlContext &gc : contexts) {
    // Filling the table with the do-nothing stubs first keeps each slot callable; only the two
    // under test are replaced.
    memcpy(&gc.dispatch, &__glNoContextTable, sizeof(DispatchTable));
    gc.dispatch.slots[GL_SLOT_MultiTexCoord4dSGIS] = reinterpret_cast<GlDispatchProc>(RecordMultiTexCoord4d);
    gc.dispatch.slots[GL_SLOT_Bitmap] = reinterpret_cast<GlDispatchProc>(RecordBitmap);
  }
  bool ok[2] = {false, false};
  auto run = [&](int i) {
    GlContext *gc = &contexts[i];
    __glSetContextSlot(gc);
    static const GLubyte bits[2][4] = {};
    for (int n = 0; n < 1000; n++) {
      // Thread 0 uses 0 to 999 and thread 1 uses 10000 to 10999, so a value that crossed over
      // can't match. These numbers and their quarters are exact in floating point, so the checks
      // below can use plain equality.
      GLdouble base = i * 10000.0 + n;
      __glDispatchMultiTexCoord4dSGIS(GL_TEXTURE0_SGIS + i, base, base + 0.25, base + 0.5, -base);
      __glDispatchBitmap(n + i, 8, 0.5f, 1.5f, (GLfloat)base, 2.0f, bits[i]);
      // A mismatch returns with ok[i] still false, and the main thread reports it after both
      // joins.
      if (tSeen.gc != gc || tSeen.target != (GLenum)(GL_TEXTURE0_SGIS + i) || tSeen.s != base ||
          tSeen.t != base + 0.25 || tSeen.r != base + 0.5 || tSeen.q != -base || tSeen.width != n + i ||
          tSeen.xmove != (GLfloat)base || tSeen.bitmap != bits[i])
        return;
    }
    // Two calls in each of 1000 rounds; a thunk that ran its target twice would pass the
    // comparisons but fail this count.
    ok[i] = tSeen.calls == 2000;
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}

int gFinishes;
void CountFinish(GlContext *) { gFinishes++; }

TEST(GlFinish, SwapsOnlyWhenCalledFromNearWglSwapBuffers) {
  static GlContext gc;
  gc.procs.finish = CountFinish;
  __glSetContextSlot(&gc);
  // The distance is tested in both directions and its limit is inclusive: at 100 bytes
  // procs.finish is still held back, and at 101 it runs.
  struct {
    long offset;  // of the recorded wglSwapBuffers entry from the return address
    bool finishes;
  } cases[] = {{0, false}, {100, false}, {-100, false}, {101, true}, {-101, true}, {4096, true}};
  for (const auto &c : cases) {
    gFinishes = 0;
    gc.beginMode = BEGIN_MODE_OUTSIDE;
    gc.error = GL_NO_ERROR;
    // finishProbe fixes the return address, so the distance glFinish measures is exactly c.offset.
    gc.wglSwapBuffersAddress = finishProbeReturn + c.offset;
    finishProbe(reinterpret_cast<void (*)(void)>(&glFinish));
    EXPECT_EQ(gFinishes, c.finishes ? 1 : 0) << c.offset;
    EXPECT_EQ(gc.error, (GLenum)GL_NO_ERROR);
  }
  __glSetContextSlot(nullptr);
}

TEST(GlFinish, InsideBeginOnlyRecordsInvalidOperation) {
  static GlContext gc;
  gc.procs.finish = CountFinish;
  // Both hooks share the counter, so one check covers either command.
  gc.procs.flush = CountFinish;
  __glSetContextSlot(&gc);
  for (void (*command)(void) : {reinterpret_cast<void (*)(void)>(&glFinish), reinterpret_cast<void (*)(void)>(&glFlush)}) {
    gFinishes = 0;
    gc.beginMode = BEGIN_MODE_INSIDE;
    gc.error = GL_NO_ERROR;
    // Distance 0 is the case in which glFinish would otherwise hold back procs.finish. The begin
    // check must still come first and record the error.
    gc.wglSwapBuffersAddress = finishProbeReturn;
    finishProbe(command);
    EXPECT_EQ(gFinishes, 0);
    EXPECT_EQ(gc.error, (GLenum)GL_INVALID_OPERATION);
  }
  __glSetContextSlot(nullptr);
}

}  // namespace
