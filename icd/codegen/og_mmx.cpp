// MMX detection (once per process, "__GL_FORCE_MMX" overriding the processor), the per-context
// MMX span test, and the MMX fill routine that the rectangle fills call.
#include "codegen/og_mmx.h"

#include <stdlib.h>
#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <mutex>

#include "codegen/og_encode.h"
#include "frame/context.h"
#include "win32/win32.h"

// CPUID leaf 1, EDX bit 23; the compiler's helper first checks that EFLAGS bit 21 can be toggled
// (no CPUID otherwise, hence no MMX).
static GLboolean CpuHasMmx(void) {
#if defined(__i386__) || defined(__x86_64__)
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return GL_FALSE;
  return (d >> 23) & 1 ? GL_TRUE : GL_FALSE;
#else
  return GL_FALSE;
#endif
}

static std::once_flag g_mmxOnce;
static GLboolean g_mmx;

GLboolean __glOgMmxAvailable(void) {
  std::call_once(g_mmxOnce, [] {
    const char *force = getenv("__GL_FORCE_MMX");
    g_mmx = force ? (atoi(force) != 0 ? GL_TRUE : GL_FALSE) : CpuHasMmx();
  });
  return g_mmx;
}

GLboolean __glOgMmxSpanUsable(GlContext *gc) {
  // The MMX walk has its own depth test, so depth testing does not keep it out.
  return __glOgMmxAvailable() && gc->visual.rgbaMode && !(gc->contextFlags & CTX_NO_MMX_SPANS) &&
         gc->buffers.frontBuffer.bits <= 16;
}

GLubyte *__glOgGenMmxFill(GlContext *gc, GLubyte *out) {
  __glOgResetArena(gc);
  __glOgEmitBegin(gc, out, OG_MMX_FILL_BYTES);
  OgNode *eax = OgR32(OG_EAX), *ecx = OgR32(OG_ECX), *ebx = OgR32(OG_EBX), *edi = OgR32(OG_EDI);
  OgNode *mm0 = OgMm(0), *atEdi = __glOgMemBase(gc, nullptr, edi);
  OgNode *l0 = __glOgNewLabelShort(gc), *l1 = __glOgNewLabelShort(gc);
  OgNode *l2 = __glOgNewLabelShort(gc), *l3 = __glOgNewLabelShort(gc);
  // A destination that is 4 but not 8 bytes aligned gets one single store first.
  out = __glOgEncode(gc, out, __glOgTest(gc, edi, __glOgImm(gc, 7)));
  out = __glOgEncode(gc, out, __glOgJe(gc, l0));
  out = __glOgEncode(gc, out, __glOgMov(gc, atEdi, eax));
  out = __glOgEncode(gc, out, __glOgAdd(gc, edi, __glOgImm(gc, 4)));
  out = __glOgEncode(gc, out, __glOgDec(gc, ecx));
  __glOgBindLabel(gc, l0, out);
  out = __glOgEncode(gc, out, __glOgMov(gc, ebx, ecx));
  out = __glOgEncode(gc, out, __glOgShr(gc, ecx, __glOgImm(gc, 1)));
  out = __glOgEncode(gc, out, __glOgJe(gc, l2));
  out = __glOgEncode(gc, out, __glOgMovd(gc, mm0, eax));
  out = __glOgEncode(gc, out, __glOgPunpckldq(gc, mm0, mm0));
  __glOgBindLabel(gc, l1, out);
  out = __glOgEncode(gc, out, __glOgMovq(gc, atEdi, mm0));
  out = __glOgEncode(gc, out, __glOgAdd(gc, edi, __glOgImm(gc, 8)));
  out = __glOgEncode(gc, out, __glOgDec(gc, ecx));
  out = __glOgEncode(gc, out, __glOgJne(gc, l1));
  __glOgBindLabel(gc, l2, out);
  // A last odd word.
  out = __glOgEncode(gc, out, __glOgTest(gc, ebx, __glOgImm(gc, 1)));
  out = __glOgEncode(gc, out, __glOgJe(gc, l3));
  out = __glOgEncode(gc, out, __glOgMov(gc, atEdi, eax));
  out = __glOgEncode(gc, out, __glOgAdd(gc, edi, __glOgImm(gc, 4)));
  __glOgBindLabel(gc, l3, out);
  return __glOgEncode(gc, out, __glOgRet(gc));
}

static std::once_flag g_fillOnce;
static OgFillRoutine g_fill;

// One page, written read-write and then turned execute-read for good.
static void MakeFill(GlContext *gc) {
  GLubyte *page = __glOgCodeAlloc(OG_MMX_FILL_BYTES, PAGE_READWRITE);
  if (!page) return;
  __glOgGenMmxFill(gc, page);
  if (!__glOgEmitOk(gc)) {
    __glOgCodeFree(page);
    return;
  }
  __glOgCodeProtect(page, OG_MMX_FILL_BYTES, PAGE_EXECUTE_READ);
  g_fill = (OgFillRoutine)(void *)page;
}

OgFillRoutine __glOgMmxFillRoutine(GlContext *gc) {
  if (!__glOgMmxAvailable()) return nullptr;
  std::call_once(g_fillOnce, MakeFill, gc);
  return g_fill;
}

#if defined(__i386__)
GLubyte *__glOgCallFill(OgFillRoutine fill, GLubyte *dst, GLuint value, GLint count) {
  // EBX is saved around the call (it may hold the GOT pointer); EDX, which the routine keeps,
  // carries the address. MM0 overlays the x87 stack, so no x87 value may live across the call.
  asm volatile("push %%ebx\n\tcall *%[fn]\n\tpop %%ebx"
               : "+D"(dst), "+c"(count)
               : "a"(value), [fn] "d"(fill)
               : "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
  return dst;
}

void __glOgEmms(void) { asm volatile("emms" ::: "memory"); }
#endif

GLubyte *__glOgEmitShiftBy(GlContext *gc, GLubyte *out, OgNode *reg, GLint fromBit, GLint toBit) {
  OgNode *in = fromBit < toBit ? __glOgShl(gc, reg, __glOgImm(gc, toBit - fromBit))
                               : __glOgShr(gc, reg, __glOgImm(gc, fromBit - toBit));
  return __glOgEncode(gc, out, in);
}

GLubyte *__glOgEmitMmxShiftBy(GlContext *gc, GLubyte *out, OgNode *mmxReg, GLint fromBit,
                              GLint toBit) {
  if (fromBit == toBit) return out;
  OgNode *in = fromBit < toBit ? __glOgPsllw(gc, mmxReg, __glOgImm(gc, toBit - fromBit))
                               : __glOgPsrlw(gc, mmxReg, __glOgImm(gc, fromBit - toBit));
  return __glOgEncode(gc, out, in);
}
