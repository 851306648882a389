// The node arena, the operand and label constructors, the register table and the builders.
#include "codegen/og_node.h"
#include "frame/context.h"

// Builds the operand and instruction nodes from an arena in the context's ogState. The
// constructors here all draw from __glOgNewNode, which sets only the kind, so each must fill the
// other words its kind uses. Register operands take no arena space: they come from one static
// table shared by all contexts and must stay unmodified. Resetting the arena recycles its nodes,
// so pointers taken before it go stale.
#define OG_REG(kind, n) {kind, {n}, {0}, {nullptr}, {nullptr}}
// The order must match the accessors' offsets: OgR8(4), which is AH, reads entry 12, kind 1 with
// number 4.
OgNode __glOgRegisterTable[32] = {
    OG_REG(3, 0), OG_REG(3, 1), OG_REG(3, 2), OG_REG(3, 3), OG_REG(3, 4), OG_REG(3, 5),
    OG_REG(3, 6), OG_REG(3, 7), OG_REG(1, 0), OG_REG(1, 1), OG_REG(1, 2), OG_REG(1, 3),
    OG_REG(1, 4), OG_REG(1, 5), OG_REG(1, 6), OG_REG(1, 7), OG_REG(4, 0), OG_REG(4, 1),
    OG_REG(4, 2), OG_REG(4, 3), OG_REG(4, 4), OG_REG(4, 5), OG_REG(4, 6), OG_REG(4, 7),
    OG_REG(5, 0), OG_REG(5, 1), OG_REG(5, 2), OG_REG(5, 3), OG_REG(5, 4), OG_REG(5, 5),
    OG_REG(5, 6), OG_REG(5, 7),
};
#undef OG_REG

OgNode *__glOgNewNode(GlContext *gc, GLint kind) {
  GlOgState *og = &gc->ogState;
  // Entry 8000, past the 8000 ordinary nodes, so the array needs OG_ARENA_NODES + 1 entries.
  OgNode *spare = &og->nodes[OG_ARENA_NODES];
  if (!og->nextNode) og->nextNode = og->nodes;
  OgNode *n = og->nextNode;
  if (n >= spare) {
    // The spare node is shared by everything built after the overflow; the failed generation
    // writes and patches nothing more, so its contents never matter.
    og->emitFailed = 1;
    n = spare;
  } else {
    og->nextNode = n + 1;
  }
  n->kind = kind;
  return n;
}

void __glOgResetArena(GlContext *gc) { gc->ogState.nextNode = gc->ogState.nodes; }

OgNode *__glOgImm(GlContext *gc, GLint value) {
  OgNode *n = __glOgNewNode(gc, OG_KIND_IMM);
  n->value = value;
  return n;
}

OgNode *__glOgMem(GlContext *gc, OgNode *disp, OgNode *base, OgNode *index, GLint scale) {
  OgNode *n = __glOgNewNode(gc, OG_KIND_MEM);
  n->disp = disp;
  n->scale = scale;
  n->base = base;
  n->index = index;
  return n;
}

OgNode *__glOgMemBase(GlContext *gc, OgNode *disp, OgNode *base) {
  return __glOgMem(gc, disp, base, nullptr, 1);
}

static OgNode *NewLabel(GlContext *gc, GLint nearFlag) {
  OgNode *n = __glOgNewNode(gc, OG_KIND_LABEL);
  n->nearFlag = nearFlag;
  n->fixups = nullptr;
  // Null here means unbound; a recycled node could still hold an old pointer.
  n->bound = nullptr;
  return n;
}

OgNode *__glOgNewLabel(GlContext *gc) { return NewLabel(gc, 1); }
OgNode *__glOgNewLabelShort(GlContext *gc) { return NewLabel(gc, 0); }

OgNode *__glOgInstr(GlContext *gc, GLint opcode, OgNode *first, OgNode *second) {
  OgNode *n = __glOgNewNode(gc, OG_KIND_INSTR);
  n->opcode = opcode;
  n->first = first;
  n->second = second;
  n->link = nullptr;
  return n;
}

// The header undefines its declaring versions of these macros, so the same list expands here into
// definitions.
#define OG_BUILDER0(name, op) \
  OgNode *name(GlContext *gc) { return __glOgInstr(gc, op, nullptr, nullptr); }
#define OG_BUILDER1(name, op) \
  OgNode *name(GlContext *gc, OgNode *operand) { return __glOgInstr(gc, op, operand, nullptr); }
#define OG_BUILDER2(name, op) \
  OgNode *name(GlContext *gc, OgNode *dst, OgNode *src) { return __glOgInstr(gc, op, dst, src); }
#include "codegen/og_builders.def"
