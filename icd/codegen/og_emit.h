// A small emission cursor shared by the generators that write straight-line code: it encodes
// each node at the output position as it is built and names the operand forms they use most.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "codegen/og_encode.h"

struct OgEmitter {
  GlContext *gc;
  GLubyte *out;

  void put(OgNode *n) { out = __glOgEncode(gc, out, n); }
  void bind(OgNode *label) { __glOgBindLabel(gc, label, out); }
  OgNode *imm(GLint v) { return __glOgImm(gc, v); }
  OgNode *label() { return __glOgNewLabel(gc); }
  // [address]: an absolute operand.
  OgNode *abs(const void *address) {
    return __glOgMem(gc, imm((GLint)(uintptr_t)address), nullptr, nullptr, 1);
  }
  // [base + disp] and [base + index * scale + disp].
  OgNode *at(GLint base, GLint disp) { return __glOgMemBase(gc, imm(disp), OgR32(base)); }
  OgNode *at(GLint base, GLint index, GLint scale, GLint disp) {
    return __glOgMem(gc, imm(disp), OgR32(base), OgR32(index), scale);
  }
  // mov dst, src through EAX for two memory operands.
  void move(OgNode *dst, OgNode *src) {
    put(__glOgMov(gc, OgR32(OG_EAX), src));
    put(__glOgMov(gc, dst, OgR32(OG_EAX)));
  }
  // dst += src through EAX.
  void addTo(OgNode *dst, OgNode *src) {
    put(__glOgMov(gc, OgR32(OG_EAX), src));
    put(__glOgAdd(gc, dst, OgR32(OG_EAX)));
  }
};
