// Full-group counting and the small lane helpers of the MMX walk.
#include "codegen/og_mmx_group.h"

#include "codegen/og_emit.h"
#include "raster/texture_image.h"

GLubyte *__glOgEmitGroupCount(GlContext *gc, GLubyte *out, const OgGroupCountState *st) {
  OgEmitter e{gc, out};
  OgNode *ebx = OgR32(OG_EBX), *groups = st->scratch;
  // The full pixel count goes to memory because EBX is reused below; its low two bits still tell
  // the caller how many pixels follow the full groups.
  if (st->savedCount) e.put(__glOgMov(gc, st->savedCount, ebx));
  e.put(__glOgMov(gc, groups, ebx));
  e.put(__glOgXor(gc, ebx, ebx));
  // This shift must come last: its zero flag feeds the left-to-right branch below.
  e.put(__glOgShr(gc, groups, e.imm(2)));
  // Moves an address by groups x bytes: forward left to right, back right to left.
  auto move = [&](OgNode *addr, GLint bytes) {
    if (!addr) return;
    e.put(__glOgMov(gc, ebx, groups));
    e.put(__glOgShl(gc, ebx, e.imm(__glFloorLog2(bytes))));
    e.put(st->rightToLeft ? __glOgSub(gc, addr, ebx) : __glOgAdd(gc, addr, ebx));
  };
  if (st->rightToLeft) {
    move(st->colorAddr, st->colorGroupBytes);
    move(st->depthAddr, st->depthGroupBytes);
    e.put(__glOgMov(gc, ebx, groups));
    e.put(__glOgTest(gc, ebx, ebx));
    e.put(__glOgJe(gc, st->lastGroup));
    return e.out;
  }
  // Branches before the moves, whose shifts and adds would overwrite the flags.
  e.put(__glOgJe(gc, st->lastGroup));
  move(st->colorAddr, st->colorGroupBytes);
  move(st->depthAddr, st->depthGroupBytes);
  e.put(__glOgXor(gc, ebx, ebx));
  // With 11 pixels and 8-byte groups, the address moves up 16 and EBX becomes -2, so address + EBX
  // x 8 is the first group again.
  e.put(__glOgSub(gc, ebx, groups));
  return e.out;
}

GLubyte *__glOgEmitRoundBias(GlContext *gc, GLubyte *out, OgNode *reg, OgNode *tmp, GLint s) {
  OgEmitter e{gc, out};
  e.put(__glOgMovq(gc, tmp, reg));
  e.put(__glOgPsrad(gc, tmp, e.imm(31)));
  // The sign mask becomes 2^s - 1 in negative lanes and 0 elsewhere; for s = 16, -0x18000 + 0xFFFF
  // shifts to -1, not -2.
  e.put(__glOgPsrld(gc, tmp, e.imm(32 - s)));
  e.put(__glOgPaddd(gc, reg, tmp));
  return e.out;
}

GLubyte *__glOgEmitShiftSlots(GlContext *gc, GLubyte *out, OgNode *const slots[4], OgNode *mmxReg,
                              GLint count) {
  OgEmitter e{gc, out};
  for (GLint i = 0; i < 4; i++) {
    e.put(__glOgMovd(gc, mmxReg, slots[i]));
    e.put(__glOgPslld(gc, mmxReg, e.imm(count)));
    e.put(__glOgMovd(gc, slots[i], mmxReg));
  }
  return e.out;
}
