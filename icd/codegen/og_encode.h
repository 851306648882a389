// The machine-code encoder: one instruction node to i386, x87 or MMX bytes at the output pointer,
// in one pass. Forward jumps leave fix-ups on their label, patched when the label is bound.
#pragma once

#include "codegen/og_state.h"

// Writes a 32-bit little-endian value and returns the pointer past it.
inline GLubyte *OgPut32(GLubyte *out, GLint v) {
  for (int i = 0; i < 4; i++) out[i] = (GLubyte)((GLuint)v >> (8 * i));
  return out + 4;
}

// Encodes the node at out and returns the pointer past it. Opcodes 125/126 open and close a
// scheduled block; inside one, nodes are collected and out is returned unchanged.
GLubyte *__glOgEncode(GlContext *gc, GLubyte *out, OgNode *instr);
GLubyte *__glOgEncodeModRM(GLubyte *out, GLint regField, OgNode *operand);
GLubyte *__glOgEncodeAluGroup(GLubyte *out, GLint immediateOpcode, GLint regFromRmOpcode,
                              GLint rmFromRegOpcode, GLint groupCode, OgNode *dst, OgNode *src);
GLubyte *__glOgEncodeJcc(GlContext *gc, GLubyte *out, GLint shortOpcode, OgNode *label);
GLubyte *__glOgEmitJmp(GlContext *gc, GLubyte *out, OgNode *label);
GLubyte *__glOgEncodeX87(GLubyte *out, GLint registerOpcode, GLint registerBase,
                         GLint memoryOpcode, GLint memoryGroupCode, OgNode *operand);
GLubyte *__glOgEncodeMmx(GLubyte *out, GLint secondOpcodeByte, OgNode *dst, OgNode *src);
GLubyte *__glOgEncodeMmxShift(GLubyte *out, GLint registerFormOpcode, GLint immediateFormOpcode,
                              OgNode *dst, OgNode *src);
void __glOgBindLabel(GlContext *gc, OgNode *label, GLubyte *address);
// False when a one-byte field cannot reach the address (its byte is left as it was).
GLboolean __glOgPatchFixups(OgNode *firstFixup, GLubyte *address);

GLboolean __glOgIsReg32(const OgNode *n);
GLboolean __glOgIsReg8(const OgNode *n);
GLboolean __glOgIsGpr(const OgNode *n);
GLboolean __glOgIsMmxReg(const OgNode *n);
GLboolean __glOgIsImm(const OgNode *n);
GLboolean __glOgIsImm8(const OgNode *n);

// The pairing scheduler (called by the encoder).
void __glOgSchedAppend(GlContext *gc, OgNode *instr);
GLubyte *__glOgSchedFlush(GlContext *gc, GLubyte *out);
GLboolean __glOgIsMem(const OgNode *n);
GLboolean __glOgIsMmxOp(const OgNode *instr);
GLboolean __glOgIsMmxShiftUnit(const OgNode *instr);
GLboolean __glOgIsBinaryOp(const OgNode *instr);
GLuint __glOgRegMask(const OgNode *n);
GLuint __glOgAddrRegs(const OgNode *n);
GLuint __glOgRegsRead(const OgNode *instr);
GLuint __glOgRegsWritten(const OgNode *instr);
GLboolean __glOgDependsOn(const OgNode *a, const OgNode *b);
GLboolean __glOgReadsResultOf(const OgNode *a, const OgNode *b);
GLboolean __glOgIndependent(const OgNode *a, const OgNode *b);
GLboolean __glOgCanPair(const OgNode *a, const OgNode *b);
GLboolean __glOgCanPairV(const OgNode *a);
