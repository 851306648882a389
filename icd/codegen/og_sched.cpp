// The pairing scheduler: a block of instructions collected between the bracket opcodes is placed
// into issue slots (2k: U pipe, 2k+1: V pipe of cycle k) so that independent instructions pair,
// then encoded in slot order. The block belongs to the generating context.
#include "codegen/og_encode.h"
#include "frame/context.h"

// The flags take a bit of their own in the register masks, so a conditional jump depends on its
// compare through the same test as any register use.
enum : GLuint { OG_FLAGS_BIT = 1u << 16 };
enum : GLint { OG_SCHED_SLOTS = 1000 };

void __glOgSchedAppend(GlContext *gc, OgNode *instr) {
  GlOgState *og = &gc->ogState;
  instr->link = nullptr;
  if (og->schedLast) og->schedLast->link = instr;
  else og->schedFirst = instr;
  og->schedLast = instr;
}

// This and the other range tests rely on the order of the opcode enumeration; an opcode inserted
// inside a range joins that class.
GLboolean __glOgIsMmxOp(const OgNode *n) { return n && n->opcode >= OG_MOVD && n->opcode <= OG_PXOR; }
GLboolean __glOgIsMmxShiftUnit(const OgNode *n) {
  return n && n->opcode >= OG_PSLLD && n->opcode <= OG_PUNPCKLWD;
}
GLboolean __glOgIsBinaryOp(const OgNode *n) {
  return n && (__glOgIsMmxOp(n) || (n->first && n->second));
}
static GLboolean IsJcc(const OgNode *n) { return n->opcode >= OG_JA && n->opcode <= OG_JNS; }

GLuint __glOgRegMask(const OgNode *n) {
  if (!n) return 0;
  if (n->kind == OG_KIND_REG32) return 1u << n->number;
  // Byte registers map to the register that contains them: DL (2) and DH (6) both give the bit of
  // EDX.
  if (n->kind == OG_KIND_REG8) return 1u << (n->number & 3);
  if (n->kind == OG_KIND_MMX) return 1u << (n->number + 3);
  return 0;
}

GLuint __glOgAddrRegs(const OgNode *n) {
  if (!__glOgIsMem(n)) return 0;
  return __glOgRegMask(n->base) | __glOgRegMask(n->index);
}

GLuint __glOgRegsRead(const OgNode *n) {
  if (!n) return 0;
  GLint op = n->opcode;
  // Address registers count as read even when the memory operand is the destination.
  GLuint addr = __glOgAddrRegs(n->first) | __glOgAddrRegs(n->second);
  if (op == OG_MOV || op == OG_MOVD || op == OG_MOVQ) return addr | __glOgRegMask(n->second);
  if (op == OG_PUSH) return addr | __glOgRegMask(n->first);
  if (__glOgIsBinaryOp(n)) return addr | __glOgRegMask(n->first) | __glOgRegMask(n->second);
  if (IsJcc(n)) return OG_FLAGS_BIT;
  return 0;
}

GLuint __glOgRegsWritten(const OgNode *n) {
  if (!n) return 0;
  GLint op = n->opcode;
  if (op == OG_MOV || op == OG_POP || op == OG_MOVD || op == OG_MOVQ) return __glOgRegMask(n->first);
  // Tested before the two-operand case, which would report the first operand as written although a
  // compare only sets flags.
  if (op == OG_CMP || op == OG_TEST) return OG_FLAGS_BIT;
  if (__glOgIsBinaryOp(n)) return __glOgRegMask(n->first);
  return 0;
}

GLboolean __glOgDependsOn(const OgNode *a, const OgNode *b) {
  return (__glOgRegsRead(a) & __glOgRegsWritten(b)) != 0;
}
// Leaves the flags out, so that a compare and the jump that uses it may share a cycle.
GLboolean __glOgReadsResultOf(const OgNode *a, const OgNode *b) {
  return (__glOgRegsRead(a) & __glOgRegsWritten(b) & ~OG_FLAGS_BIT) != 0;
}
GLboolean __glOgIndependent(const OgNode *a, const OgNode *b) {
  if (!a || !b) return GL_TRUE;
  return !__glOgDependsOn(a, b) && !__glOgDependsOn(b, a);
}

// Checks only whether `b` needs a result of `a`; PlaceV tests the opposite direction itself for V
// slots.
GLboolean __glOgCanPair(const OgNode *a, const OgNode *b) {
  if (!a || !b) return GL_TRUE;
  if (__glOgIsMmxShiftUnit(a) && __glOgIsMmxShiftUnit(b)) return GL_FALSE;
  if (__glOgRegsWritten(a) & __glOgRegsWritten(b)) return GL_FALSE;
  return !__glOgReadsResultOf(b, a);
}

GLboolean __glOgCanPairV(const OgNode *a) {
  if (IsJcc(a)) return GL_TRUE;
  switch (a->opcode) {
    case OG_CMP: case OG_ROL: case OG_SHL: case OG_SHR: case OG_SAR: case OG_MOVD: return GL_FALSE;
    default: break;
  }
  if (!__glOgIsBinaryOp(a)) return GL_FALSE;
  return !(__glOgIsMmxOp(a) && __glOgIsMmxReg(a->first) && __glOgIsMem(a->second));
}

// The slot for a V-capable instruction: the lowest candidate of the downward scan.
static GLint PlaceV(OgNode **slot, GLint count, OgNode *a) {
  GLint pos = -1;
  // The scan starts in a cycle that is still empty, so a position is always found. It moves down
  // until it would pass an instruction that is not independent. With only slot 0 used, an
  // unrelated move lands in slot 1 and pairs, while one that reads the result of slot 0 lands in
  // slot 2.
  for (GLint i = (count + 1) | 1; i >= 0; i--) {
    if (!__glOgIndependent(a, slot[i + 1])) break;
    if (__glOgCanPair(a, slot[i ^ 1]) && !slot[i] &&
        ((i & 1) == 0 || !__glOgReadsResultOf(a, slot[i - 1]))) {
      pos = i;
    }
  }
  // An MMX instruction gives up the U slot if the V slot beside it is free, leaving U for an
  // instruction that can go nowhere else.
  if (__glOgIsMmxOp(a) && (pos & 1) == 0 && !slot[pos + 1]) pos++;
  return pos;
}

static GLint PlaceU(OgNode **slot, GLint count, OgNode *a) {
  GLint pos = -1;
  GLboolean moveOut = (a->opcode == OG_MOVD || a->opcode == OG_MOVQ) &&
                      (__glOgIsReg32(a->first) || __glOgIsMem(a->first));
  // Only even slots are tried, and a step down passes a whole cycle, so both of its slots are
  // checked.
  for (GLint n = (count + 4) & ~1; n >= 0; n -= 2) {
    if (!__glOgIndependent(a, slot[n + 1]) || !__glOgIndependent(a, slot[n + 2])) break;
    if (slot[n] || !__glOgCanPair(a, slot[n + 1])) continue;
    // Slots n - 2 and n - 1 form the previous cycle: a move out of an MMX register is kept from
    // directly following the instruction that produces its value.
    if (moveOut && n >= 2 && (__glOgDependsOn(a, slot[n - 1]) || __glOgDependsOn(a, slot[n - 2])))
      continue;
    pos = n;
  }
  return pos;
}

GLubyte *__glOgSchedFlush(GlContext *gc, GLubyte *out) {
  GlOgState *og = &gc->ogState;
  OgNode *first = og->schedFirst;
  // The list is detached first, so the next block starts empty even when this one fails.
  og->schedFirst = og->schedLast = nullptr;
  if (!first || og->emitFailed) return out;
  OgNode **slot = (OgNode **)gc->imports.calloc(gc, OG_SCHED_SLOTS, sizeof(OgNode *));
  if (!slot) {
    og->emitFailed = 1;
    return out;
  }
  GLint count = 0;
  for (OgNode *a = first; a; a = a->link) {
    // The scans look up to six slots above the highest used one.
    if (count + 6 > OG_SCHED_SLOTS) {
      og->emitFailed = 1;
      break;
    }
    GLint pos = __glOgCanPairV(a) ? PlaceV(slot, count, a) : PlaceU(slot, count, a);
    slot[pos] = a;
    if (pos + 1 > count) count = pos + 1;
  }
  for (GLint i = 0; i < count && !og->emitFailed; i++) {
    // Empty slots emit nothing; the slot numbers only decide the order of the code.
    if (slot[i]) out = __glOgEncode(gc, out, slot[i]);
  }
  gc->imports.free(gc, slot);
  return out;
}
