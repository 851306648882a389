// Jumps and calls to labels: a bound label gives its displacement at once (short when it reaches),
// an unbound one receives a fix-up that binding patches.
#include <stdint.h>

#include "codegen/og_encode.h"
#include "frame/context.h"

// Where the byte at out (in the staging buffer) lands in the code, and displacements between code
// addresses: integers, since the staging buffer and the code are unrelated objects.
static uintptr_t CodeAddress(GlContext *gc, const GLubyte *out) {
  return (uintptr_t)out + gc->ogState.emitShift;
}
static GLint Displacement(const GLubyte *to, uintptr_t from) {
  return (GLint)(GLuint)((uintptr_t)to - from);
}

// Leaves a displacement field of 4 (width 1) or 1 byte at out for the label to patch.
static GLubyte *Pending(GlContext *gc, GLubyte *out, OgNode *label, GLint width) {
  OgNode *fix = __glOgNewNode(gc, OG_KIND_LABEL);
  fix->width = width;
  fix->nextFixup = label->fixups;
  fix->patch = (GLubyte *)CodeAddress(gc, out);
  label->fixups = fix;
  GLint bytes = width ? 4 : 1;
  for (GLint i = 0; i < bytes; i++) out[i] = 0;
  return out + bytes;
}

// A bound label: the short form when the target lies less than 127 bytes from the jump's first
// byte, else the long form of longBytes bytes.
static GLubyte *ToBound(GlContext *gc, GLubyte *out, GLubyte shortOp, const GLubyte *longOp,
                        GLint longOpBytes, OgNode *label) {
  const GLint d = Displacement(label->bound, CodeAddress(gc, out));
  if (d > -127 && d < 127) {
    *out++ = shortOp;
    *out++ = (GLubyte)(d - 2);
    return out;
  }
  for (GLint i = 0; i < longOpBytes; i++) *out++ = longOp[i];
  return OgPut32(out, d - longOpBytes - 4);
}

GLubyte *__glOgEncodeJcc(GlContext *gc, GLubyte *out, GLint shortOpcode, OgNode *label) {
  const GLubyte longOp[2] = {0x0F, (GLubyte)(shortOpcode + 0x10)};
  if (label->bound) return ToBound(gc, out, (GLubyte)shortOpcode, longOp, 2, label);
  if (label->nearFlag) {
    *out++ = longOp[0], *out++ = longOp[1];
    return Pending(gc, out, label, 1);
  }
  *out++ = (GLubyte)shortOpcode;
  return Pending(gc, out, label, 0);
}

GLubyte *__glOgEmitJmp(GlContext *gc, GLubyte *out, OgNode *label) {
  const GLubyte longOp[1] = {0xE9};
  if (label->bound) return ToBound(gc, out, 0xEB, longOp, 1, label);
  *out++ = 0xE9;
  return Pending(gc, out, label, 1);
}

GLubyte *__glOgEncodeCall(GlContext *gc, GLubyte *out, OgNode *label) {
  *out++ = 0xE8;
  if (!label->bound) return Pending(gc, out, label, 1);
  return OgPut32(out, Displacement(label->bound, CodeAddress(gc, out) + 4));
}

GLboolean __glOgPatchFixups(OgNode *fix, GLubyte *address) {
  GLboolean reached = GL_TRUE;
  for (; fix; fix = fix->nextFixup) {
    if (fix->width) {
      OgPut32(fix->patch, Displacement(address, (uintptr_t)fix->patch + 4));
      continue;
    }
    const GLint d = Displacement(address, (uintptr_t)fix->patch + 1);
    if (d < -128 || d > 127) {
      reached = GL_FALSE;
      continue;
    }
    *fix->patch = (GLubyte)d;
  }
  return reached;
}

void __glOgBindLabel(GlContext *gc, OgNode *label, GLubyte *address) {
  GlOgState *og = &gc->ogState;
  label->bound = address;
  // A failed generation may hold fix-ups whose instruction never reached the output.
  if (og->emitFailed) return;
  if (!__glOgPatchFixups(label->fixups, address)) og->emitFailed = 1;
  label->fixups = nullptr;
}
