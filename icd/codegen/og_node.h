// Instruction and operand nodes of the code generator. A generator describes each instruction as a
// node built from operand nodes and hands it to the encoder at once; nodes come from the
// context's arena, which every generation resets, so none outlives the routine it describes.
#pragma once

#include <stdint.h>

#include "frame/gltypes.h"

enum : GLint {
  OG_KIND_IMM = 0,
  OG_KIND_REG8 = 1,
  OG_KIND_REG32 = 3,
  OG_KIND_ST = 4,
  OG_KIND_MMX = 5,
  OG_KIND_MEM = 6,
  OG_KIND_INSTR = 7,
  OG_KIND_LABEL = 8,  // also the fix-up records chained on a label
};

// Five words; which names apply depends on the kind.
struct OgNode {
  GLint kind;
  union {
    GLint value;     // immediate
    GLint number;    // registers: the hardware number
    GLint opcode;    // instruction
    GLint nearFlag;  // label: forward jumps take the 32-bit form
    GLint width;     // fix-up: 1 = 32-bit field, 0 = 8-bit field
    OgNode *disp;    // memory: an immediate node or null
  };
  union {
    GLint scale;        // memory: 1, 2, 4 or 8
    OgNode *first;      // instruction: destination or only operand
    OgNode *fixups;     // label: the most recent pending fix-up
    OgNode *nextFixup;  // fix-up
  };
  union {
    OgNode *base;    // memory: 32-bit register node or null
    OgNode *second;  // instruction: source
    GLubyte *bound;  // label: output address, null while unbound
    GLubyte *patch;  // fix-up: where the displacement field lies
  };
  union {
    OgNode *index;  // memory: 32-bit register node or null
    OgNode *link;   // instruction: next of a scheduled block
  };
};
#if defined(__i386__)
static_assert(sizeof(OgNode) == 20, "an instruction node is five 32-bit words");
#endif

enum : GLint {
  OG_MOV = 0, OG_MOVSXB, OG_MOVZXB, OG_MOVSXW, OG_MOVZXW, OG_LEA, OG_PUSH, OG_POP, OG_INC, OG_DEC,
  OG_JA = 10, OG_JAE, OG_JB, OG_JBE, OG_JGE, OG_JL, OG_JLE, OG_JG, OG_JE, OG_JNE, OG_JO, OG_JNO,
  OG_JS, OG_JNS,
  OG_CALL = 24, OG_JMP, OG_JMP_INDIRECT, OG_RET, OG_RET_N,
  OG_CMP = 29, OG_ADD, OG_ADC, OG_IMUL, OG_IDIV, OG_SUB, OG_SBB, OG_AND, OG_OR, OG_XOR, OG_ROL,
  OG_SHL, OG_SHR, OG_SAR, OG_TEST,
  OG_INT3 = 44, OG_FWAIT, OG_OPSIZE, OG_REP, OG_MOVSD, OG_NOP,
  OG_FLD = 50, OG_FILD, OG_FILD64, OG_FXCH, OG_FST, OG_FSTP, OG_FSTP64, OG_FISTP, OG_FIST,
  OG_FISTP64, OG_FMUL, OG_FMULP, OG_FADD, OG_FADDP, OG_FSUB, OG_FDIVR, OG_FDIV, OG_FLDPI, OG_FABS,
  OG_FLDCW, OG_FNSTCW, OG_FSUBP, OG_FSUBRP, OG_FLD64, OG_FADD64, OG_FCHS, OG_RDTSC,
  OG_EMMS = 77, OG_MOVD, OG_MOVQ, OG_PACKSSDW, OG_PACKSSWB, OG_PACKUSWB, OG_PSLLD, OG_PSLLQ,
  OG_PSLLW, OG_PSRAD, OG_UNASSIGNED, OG_PSRAW, OG_PSRLD, OG_PSRLQ, OG_PSRLW, OG_PUNPCKHBW,
  OG_PUNPCKHDQ, OG_PUNPCKHWD, OG_PUNPCKLBW, OG_PUNPCKLDQ, OG_PUNPCKLWD, OG_PADDB, OG_PADDD,
  OG_PADDSB, OG_PADDSW, OG_PADDUSB, OG_PADDUSW, OG_PADDW, OG_PAND, OG_PANDN, OG_PCMPEQB,
  OG_PCMPEQD, OG_PCMPEQW, OG_PCMPGTB, OG_PCMPGTW, OG_PCMPGTD, OG_PMADDWD, OG_PMULHW, OG_PMULLW,
  OG_PSUBB, OG_PSUBW, OG_PSUBD, OG_PSUBSB, OG_PSUBSW, OG_PSUBUSB, OG_PSUBUSW, OG_POR, OG_PXOR,
  OG_SCHED_OPEN = 125, OG_SCHED_CLOSE = 126,
};

enum : GLint { OG_ARENA_NODES = 8000 };

// The process-wide register nodes: EAX..EDI, AL..BH, ST0..ST7, MM0..MM7 in hardware order.
extern OgNode __glOgRegisterTable[32];
enum : GLint { OG_EAX, OG_ECX, OG_EDX, OG_EBX, OG_ESP, OG_EBP, OG_ESI, OG_EDI };
inline OgNode *OgR32(GLint n) { return &__glOgRegisterTable[n]; }
inline OgNode *OgR8(GLint n) { return &__glOgRegisterTable[8 + n]; }  // AL CL DL BL AH CH DH BH
inline OgNode *OgSt(GLint i) { return &__glOgRegisterTable[16 + i]; }
inline OgNode *OgMm(GLint i) { return &__glOgRegisterTable[24 + i]; }

// The arena. A generation that takes more than OG_ARENA_NODES nodes fails (the emitter's error
// flag) and keeps receiving one spare node, so builders never see null.
OgNode *__glOgNewNode(GlContext *gc, GLint kind);
void __glOgResetArena(GlContext *gc);
OgNode *__glOgImm(GlContext *gc, GLint value);
OgNode *__glOgMem(GlContext *gc, OgNode *disp, OgNode *base, OgNode *index, GLint scale);
OgNode *__glOgMemBase(GlContext *gc, OgNode *disp, OgNode *base);
OgNode *__glOgNewLabel(GlContext *gc);
OgNode *__glOgNewLabelShort(GlContext *gc);
OgNode *__glOgInstr(GlContext *gc, GLint opcode, OgNode *first, OgNode *second);

// Per-opcode builders: the first operand is the destination.
#define OG_BUILDER0(name, op) OgNode *name(GlContext *gc);
#define OG_BUILDER1(name, op) OgNode *name(GlContext *gc, OgNode *operand);
#define OG_BUILDER2(name, op) OgNode *name(GlContext *gc, OgNode *dst, OgNode *src);
#include "codegen/og_builders.def"
#undef OG_BUILDER0
#undef OG_BUILDER1
#undef OG_BUILDER2
