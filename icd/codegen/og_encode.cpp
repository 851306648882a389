// The encoder: integer, x87 and MMX forms of every opcode, written in one pass. Each instruction
// is staged in a small buffer and copied to the output only when it fits before the emitter's
// end; jumps compute their displacements from the real address all the same.
#include "codegen/og_encode.h"

#include <string.h>

#include "frame/context.h"

// The longest form built below is opcode, ModRM, SIB, 32-bit displacement and 32-bit immediate, 11
// bytes, so one instruction fits the staging buffer. A new form must stay within this size,
// because nothing checks the buffer while it is being filled.
enum : GLint { OG_MAX_INSTR_BYTES = 16 };

// These kind tests accept null and answer false for it, so the encoders can probe an absent
// operand without checking it first.
GLboolean __glOgIsReg32(const OgNode *n) { return n && n->kind == OG_KIND_REG32; }
GLboolean __glOgIsReg8(const OgNode *n) { return n && n->kind == OG_KIND_REG8; }
GLboolean __glOgIsGpr(const OgNode *n) { return __glOgIsReg32(n) || __glOgIsReg8(n); }
GLboolean __glOgIsMmxReg(const OgNode *n) { return n && n->kind == OG_KIND_MMX; }
GLboolean __glOgIsImm(const OgNode *n) { return n && n->kind == OG_KIND_IMM; }
// The range a sign-extended byte immediate can hold, both ends included.
GLboolean __glOgIsImm8(const OgNode *n) {
  return __glOgIsImm(n) && n->value >= -128 && n->value <= 127;
}
GLboolean __glOgIsMem(const OgNode *n) { return n && n->kind == OG_KIND_MEM; }

// Turns a scale of 1, 2, 4 or 8 into the SIB field 0 to 3. A value in between rounds up, and one
// above 8 gives 3.
static GLint ScaleCode(GLint scale) {
  GLint s = 0;
  while (s < 3 && (1 << s) < scale) s++;
  return s;
}

// Both ends are exclusive, so -128 takes the four-byte displacement, which addresses the same
// place in a longer form.
static GLboolean ByteDisp(GLint d) { return d > -128 && d < 128; }

// Writes the ModRM byte and whatever SIB and displacement bytes the operand needs. The reg
// argument fills the middle field, either a register number or an opcode's group digit. An operand
// that is neither a general register nor memory adds nothing, so callers check the kind before
// they write an opcode.
GLubyte *__glOgEncodeModRM(GLubyte *out, GLint reg, OgNode *op) {
  if (__glOgIsGpr(op)) {
    *out++ = (GLubyte)(0xC0 | reg << 3 | op->number);
    return out;
  }
  if (!__glOgIsMem(op)) return out;
  OgNode *disp = op->disp, *base = op->base, *index = op->index;
  GLint d = disp ? disp->value : 0;
  // With mod 0, r/m 5 means a bare 32-bit address rather than EBP.
  if (!base && !index) {
    *out++ = (GLubyte)(reg << 3 | 5);
    return OgPut32(out, d);
  }
  // ESP and EBP can't use this short form: r/m 4 announces a SIB byte and r/m 5 an absolute
  // address. The test is for a missing displacement node, not a zero value, so a node holding 0
  // takes the next branch and costs a displacement byte.
  if (base && !index && !disp && base->number != OG_ESP && base->number != OG_EBP) {
    *out++ = (GLubyte)(reg << 3 | base->number);
    return out;
  }
  if (base && !index && disp && base->number != OG_ESP) {
    if (ByteDisp(d)) {
      *out++ = (GLubyte)(0x40 | reg << 3 | base->number);
      *out++ = (GLubyte)d;
      return out;
    }
    *out++ = (GLubyte)(0x80 | reg << 3 | base->number);
    return OgPut32(out, d);
  }
  GLint s = ScaleCode(op->scale);
  // SIB base 5 under mod 0 means no base, and that form has a 32-bit displacement even when the
  // value is small.
  if (!base) {
    *out++ = (GLubyte)(reg << 3 | 4);
    *out++ = (GLubyte)(s << 6 | index->number << 3 | 5);
    return OgPut32(out, d);
  }
  // Index 4 stands for no index, which is how a plain ESP base is written; for the same reason ESP
  // can't serve as an index. An EBP base gets a displacement even when it is zero, since mod 0
  // would drop the base. For example, lea esi, [esi + ebp*4] has scale code 2 and no displacement,
  // giving 8D 34 AE.
  GLint i = index ? index->number : 4;
  GLboolean withDisp = d != 0 || base->number == OG_EBP;
  GLint mod = !withDisp ? 0 : ByteDisp(d) ? 0x40 : 0x80;
  *out++ = (GLubyte)(reg << 3 | 4 | mod);
  *out++ = (GLubyte)(s << 6 | i << 3 | base->number);
  if (mod == 0x40) *out++ = (GLubyte)d;
  if (mod == 0x80) out = OgPut32(out, d);
  return out;
}

// Picks the form from the operand kinds: immediate first, then register source, then register
// destination with a memory source. Byte registers use the opcode one below the 32-bit one. Memory
// to memory has no encoding and yields no bytes, which is why OgEmitter goes through EAX for it.
GLubyte *__glOgEncodeAluGroup(GLubyte *out, GLint immOpcode, GLint regFromRm, GLint rmFromReg,
                              GLint group, OgNode *dst, OgNode *src) {
  if (__glOgIsImm(src)) {
    // Only compare, group 7, uses the sign-extended byte immediate: cmp eax, 0 becomes 83 F8 00.
    // The other groups spend four immediate bytes even on small values, so add eax, 1 takes six
    // bytes in all.
    if (group == 7 && __glOgIsImm8(src) && !__glOgIsReg8(dst)) {
      *out++ = 0x83;
      out = __glOgEncodeModRM(out, group, dst);
      *out++ = (GLubyte)src->value;
      return out;
    }
    if (__glOgIsReg8(dst)) {
      *out++ = (GLubyte)(immOpcode - 1);
      out = __glOgEncodeModRM(out, group, dst);
      *out++ = (GLubyte)src->value;
      return out;
    }
    *out++ = (GLubyte)immOpcode;
    out = __glOgEncodeModRM(out, group, dst);
    return OgPut32(out, src->value);
  }
  if (__glOgIsGpr(src)) {
    *out++ = (GLubyte)(rmFromReg - (__glOgIsReg8(src) ? 1 : 0));
    return __glOgEncodeModRM(out, src->number, dst);
  }
  if (__glOgIsGpr(dst)) {
    *out++ = (GLubyte)(regFromRm - (__glOgIsReg8(dst) ? 1 : 0));
    return __glOgEncodeModRM(out, dst->number, src);
  }
  return out;
}

// A zero opcode marks a form the instruction lacks; asking for it writes nothing. The ST(i) form
// adds the stack index to the second byte, so a base of C0 with st(2) ends in C2.
GLubyte *__glOgEncodeX87(GLubyte *out, GLint regOpcode, GLint regBase, GLint memOpcode,
                         GLint memGroup, OgNode *op) {
  if (op && op->kind == OG_KIND_ST && regOpcode) {
    *out++ = (GLubyte)regOpcode;
    *out++ = (GLubyte)(regBase + op->number);
  } else if (__glOgIsMem(op) && memOpcode) {
    *out++ = (GLubyte)memOpcode;
    out = __glOgEncodeModRM(out, memGroup, op);
  }
  return out;
}

GLubyte *__glOgEncodeMmx(GLubyte *out, GLint second, OgNode *dst, OgNode *src) {
  if (!__glOgIsMmxReg(dst)) return out;
  if (__glOgIsMmxReg(src)) {
    *out++ = 0x0F, *out++ = (GLubyte)second;
    *out++ = (GLubyte)(0xC0 | dst->number << 3 | src->number);
  } else if (__glOgIsMem(src)) {
    *out++ = 0x0F, *out++ = (GLubyte)second;
    out = __glOgEncodeModRM(out, dst->number, src);
  }
  return out;
}

// The immediate form needs a group digit in the reg field, and bits 3 to 5 of the register-form
// opcode happen to hold it. For F2 with immediate form 72, mm1 and count 4, the masked digit is
// 30, giving 0F 72 F1 04.
GLubyte *__glOgEncodeMmxShift(GLubyte *out, GLint regForm, GLint immForm, OgNode *dst,
                              OgNode *src) {
  if (!__glOgIsMmxReg(dst)) return out;
  if (__glOgIsImm(src)) {
    *out++ = 0x0F, *out++ = (GLubyte)immForm;
    *out++ = (GLubyte)(0xC0 | (regForm & 0x38) | dst->number);
    *out++ = (GLubyte)src->value;
  } else {
    return __glOgEncodeMmx(out, regForm, dst, src);
  }
  return out;
}

// Opcodes 80-82 and 92-124: the second opcode byte of each, 0 where the encoder has none.
static const GLubyte kMmxOpcode[] = {
    0x6B, 0x63, 0x67,                                                   // 80-82 packs
    0x68, 0x6A, 0x69, 0x60, 0x62, 0x61,                                 // 92-97 unpacks
    0xFC, 0xFE, 0xEC, 0xED, 0xDC, 0xDD, 0xFD,                           // 98-104 adds
    0xDB, 0xDF, 0x74, 0x76, 0x75, 0x64, 0x65, 0x66,                     // 105-112
    0xF5, 0xE5, 0xD5,                                                   // 113-115 multiplies
    0xF8, 0xF9, 0xFA, 0xE8, 0xE9, 0xD8, 0xD9,                           // 116-122 subtracts
    0xEB, 0xEF,                                                         // 123-124
};

// Opcodes 83-91: register form, immediate form (0 for the unassigned 87).
static const GLubyte kMmxShift[][2] = {
    {0xF2, 0x72}, {0xF3, 0x73}, {0xF1, 0x71}, {0xE2, 0x72}, {0, 0},
    {0xE1, 0x71}, {0xD2, 0x72}, {0xD3, 0x73}, {0xD1, 0x71},
};

// x87 opcodes 50-74: ST(i) opcode and base, memory opcode and group; zeros for absent forms.
struct X87Form {
  GLubyte regOpcode, regBase, memOpcode, memGroup;
};
// Indexed by opcode minus OG_FLD, so the rows must keep the order of the opcode numbers.
static const X87Form kX87[] = {
    {0xD9, 0xC0, 0xD9, 0}, {0, 0, 0xDB, 0},       {0, 0, 0xDF, 5},       {0xD9, 0xC8, 0, 0},
    {0xDD, 0xD0, 0xD9, 2}, {0xDD, 0xD8, 0xD9, 3}, {0xDD, 0xD8, 0xDD, 3}, {0, 0, 0xDB, 3},
    {0, 0, 0xDB, 2},       {0, 0, 0xDF, 7},       {0xD8, 0xC8, 0xD8, 1}, {0xDE, 0xC8, 0, 0},
    {0xD8, 0xC0, 0xD8, 0}, {0xDE, 0xC0, 0, 0},    {0xD8, 0xE0, 0xD8, 4}, {0xD8, 0xF8, 0xD8, 7},
    {0xD8, 0xF0, 0xD8, 6}, {0, 0, 0, 0},          {0, 0, 0, 0},          {0, 0, 0xD9, 5},
    {0, 0, 0xD9, 7},       {0xDE, 0xE8, 0, 0},    {0xDE, 0xE0, 0, 0},    {0xD9, 0xC0, 0xDD, 0},
    {0xD8, 0xC0, 0xDC, 0},
};

// The integer group: immediate opcode is 0x81 for all; r/m,reg and reg,r/m opcodes and group.
static GLubyte *EncodeAlu(GLubyte *out, GLint opcode, OgNode *dst, OgNode *src) {
  static const struct {
    GLint opcode;
    GLubyte rmReg, regRm, group;
  } kAlu[] = {{OG_ADD, 0x01, 0x03, 0}, {OG_OR, 0x09, 0x0B, 1},  {OG_ADC, 0x11, 0x13, 2},
              {OG_SBB, 0x19, 0x1B, 3}, {OG_AND, 0x21, 0x23, 4}, {OG_SUB, 0x29, 0x2B, 5},
              {OG_XOR, 0x31, 0x33, 6}, {OG_CMP, 0x39, 0x3B, 7}};
  // An opcode outside the table yields no bytes. EncodeInteger sends its unmatched opcodes here,
  // so this is also where an unknown integer opcode ends.
  for (const auto &a : kAlu) {
    if (a.opcode == opcode) return __glOgEncodeAluGroup(out, 0x81, a.regRm, a.rmReg, a.group, dst, src);
  }
  return out;
}

// The register operand decides between byte and 32-bit moves, as a memory node is not asked for a
// width; an immediate stored to memory is always 32 bits. The order of the tests matters: register
// to register matches the 8B load form first, so mov eax, ecx is 8B C1.
static GLubyte *EncodeMov(GLubyte *out, OgNode *dst, OgNode *src) {
  if (__glOgIsReg32(dst) && __glOgIsImm(src)) {
    *out++ = (GLubyte)(0xB8 + dst->number);
    return OgPut32(out, src->value);
  }
  if (__glOgIsMem(dst) && __glOgIsImm(src)) {
    *out++ = 0xC7;
    out = __glOgEncodeModRM(out, 0, dst);
    return OgPut32(out, src->value);
  }
  if (__glOgIsReg32(dst) && (__glOgIsReg32(src) || __glOgIsMem(src))) {
    *out++ = 0x8B;
    return __glOgEncodeModRM(out, dst->number, src);
  }
  if ((__glOgIsReg32(dst) || __glOgIsMem(dst)) && __glOgIsReg32(src)) {
    *out++ = 0x89;
    return __glOgEncodeModRM(out, src->number, dst);
  }
  if (__glOgIsReg8(dst) && (__glOgIsReg8(src) || __glOgIsMem(src))) {
    *out++ = 0x8A;
    return __glOgEncodeModRM(out, dst->number, src);
  }
  if ((__glOgIsReg8(dst) || __glOgIsMem(dst)) && __glOgIsReg8(src)) {
    *out++ = 0x88;
    return __glOgEncodeModRM(out, src->number, dst);
  }
  return out;
}

// Two-byte opcodes starting with 0F. A negative reg is EncodeInteger's mark for a first operand
// that is not a general register, and it suppresses the whole instruction.
static GLubyte *Op0F(GLubyte *out, GLint second, GLint reg, OgNode *rm) {
  if (!rm || reg < 0) return out;
  *out++ = 0x0F, *out++ = (GLubyte)second;
  return __glOgEncodeModRM(out, reg, rm);
}

// Checks the operand before writing, so an opcode never goes out without its ModRM byte. The reg
// argument is usually the group digit, but OG_TEST passes a real register number.
static GLubyte *Group(GLubyte *out, GLint opcode, GLint reg, OgNode *rm) {
  if (!__glOgIsGpr(rm) && !__glOgIsMem(rm)) return out;
  *out++ = (GLubyte)opcode;
  return __glOgEncodeModRM(out, reg, rm);
}

// Jumps and calls to labels (og_label.cpp).
GLubyte *__glOgEncodeCall(GlContext *gc, GLubyte *out, OgNode *label);

static GLubyte *EncodeInteger(GlContext *gc, GLubyte *out, GLint op, OgNode *a, OgNode *b) {
  GLint ra = __glOgIsGpr(a) ? a->number : -1;
  switch (op) {
    case OG_MOV: return EncodeMov(out, a, b);
    case OG_MOVSXB: return Op0F(out, 0xBE, ra, b);
    case OG_MOVZXB: return Op0F(out, 0xB6, ra, b);
    case OG_MOVSXW: return Op0F(out, 0xBF, ra, b);
    case OG_MOVZXW: return Op0F(out, 0xB7, ra, b);
    case OG_LEA:
      if (ra < 0) return out;
      *out++ = 0x8D;
      return __glOgEncodeModRM(out, ra, b);
    case OG_PUSH:
      if (__glOgIsImm(a)) {
        *out++ = 0x68;
        return OgPut32(out, a->value);
      }
      if (__glOgIsReg32(a)) {
        *out++ = (GLubyte)(0x50 + ra);
        return out;
      }
      return Group(out, 0xFF, 6, a);
    case OG_POP:
      if (__glOgIsReg32(a)) {
        *out++ = (GLubyte)(0x58 + ra);
        return out;
      }
      return Group(out, 0x8F, 0, a);
    // The one-byte 40 and 48 forms exist only in 32-bit code; in 64-bit mode these bytes are REX
    // prefixes.
    case OG_INC:
    case OG_DEC:
      if (__glOgIsReg32(a)) {
        *out++ = (GLubyte)((op == OG_INC ? 0x40 : 0x48) + ra);
        return out;
      }
      return Group(out, 0xFF, op == OG_INC ? 0 : 1, a);
    case OG_CALL:
      if (a && a->kind == OG_KIND_LABEL) return __glOgEncodeCall(gc, out, a);
      return Group(out, 0xFF, 2, a);
    case OG_JMP:
      if (a && a->kind == OG_KIND_LABEL) return __glOgEmitJmp(gc, out, a);
      return out;
    case OG_JMP_INDIRECT: return Group(out, 0xFF, 4, a);
    case OG_RET: *out++ = 0xC3; return out;
    case OG_RET_N:
      if (!__glOgIsImm(a)) return out;
      *out++ = 0xC2, *out++ = (GLubyte)a->value, *out++ = (GLubyte)(a->value >> 8);
      return out;
    // With an immediate, the first operand is both source and destination, so imul eax, 10 is
    // written as 69 C0 and the four bytes of 10.
    case OG_IMUL:
      if (ra < 0) return out;
      if (__glOgIsImm(b)) {
        *out++ = 0x69;
        out = __glOgEncodeModRM(out, ra, a);
        return OgPut32(out, b->value);
      }
      return Op0F(out, 0xAF, ra, b);
    case OG_IDIV: return Group(out, 0xF7, 7, a);
    case OG_ROL:
    case OG_SHL:
    case OG_SHR:
    // The group table relies on ROL, SHL, SHR and SAR having consecutive opcode numbers in that
    // order. A zero count emits nothing, which matches the processor, where it changes neither
    // register nor flags. As an example, shr ebp, 16 gives C1 ED 10.
    case OG_SAR: {
      if (!__glOgIsReg32(a) || !__glOgIsImm(b) || b->value <= 0) return out;
      static const GLubyte kGroup[] = {0, 4, 5, 7};
      *out++ = 0xC1;
      *out++ = (GLubyte)(0xC0 | kGroup[op - OG_ROL] << 3 | ra);
      *out++ = (GLubyte)b->value;
      return out;
    }
    case OG_TEST:
      if (__glOgIsImm(b)) {
        if (__glOgIsReg8(a)) {
          out = Group(out, 0xF6, 0, a);
          *out++ = (GLubyte)b->value;
          return out;
        }
        // Group writes nothing for an unsupported operand; comparing with the start keeps a stray
        // immediate from following.
        GLubyte *start = out;
        out = Group(out, 0xF7, 0, a);
        return out == start ? out : OgPut32(out, b->value);
      }
      // Test is symmetric, so the register source can sit in the reg field whether the other
      // operand is a register or memory.
      if (__glOgIsGpr(b)) return Group(out, __glOgIsReg8(b) ? 0x84 : 0x85, b->number, a);
      return out;
    case OG_INT3: *out++ = 0xCC; return out;
    case OG_FWAIT: *out++ = 0x9B; return out;
    // Prefixes are nodes of their own, put just before the instruction they modify, as the depth
    // stage does for 16-bit compares and stores. Under this prefix the processor reads a 32-bit
    // immediate field as 16 bits, so it suits only forms without one.
    case OG_OPSIZE: *out++ = 0x66; return out;
    case OG_REP: *out++ = 0xF3; return out;
    case OG_MOVSD: *out++ = 0xA5; return out;
    case OG_NOP: *out++ = 0x90; return out;
    default: return EncodeAlu(out, op, a, b);
  }
}

static GLubyte *EncodeMmxOp(GLubyte *out, GLint op, OgNode *a, OgNode *b) {
  if (op == OG_EMMS) {
    *out++ = 0x0F, *out++ = 0x77;
    return out;
  }
  // The MMX register goes in the reg field in both directions; the second opcode byte, 6E or 7E,
  // tells loading it from storing it.
  if (op == OG_MOVD) {
    if (__glOgIsMmxReg(a)) return Op0F(out, 0x6E, a->number, b);
    return __glOgIsMmxReg(b) ? Op0F(out, 0x7E, b->number, a) : out;
  }
  if (op == OG_MOVQ) {
    if (__glOgIsMmxReg(a)) return __glOgEncodeMmx(out, 0x6F, a, b);
    return __glOgIsMmxReg(b) && __glOgIsMem(a) ? Op0F(out, 0x7F, b->number, a) : out;
  }
  if (op >= OG_PSLLD && op <= OG_PSRLW) {
    const GLubyte *f = kMmxShift[op - OG_PSLLD];
    return f[0] ? __glOgEncodeMmxShift(out, f[0], f[1], a, b) : out;
  }
  if (op >= OG_PACKSSDW && op <= OG_PACKUSWB) return __glOgEncodeMmx(out, kMmxOpcode[op - OG_PACKSSDW], a, b);
  // The table has no entries for the shifts numbered between the packs and the unpacks, so the
  // unpacks continue at index 3.
  if (op >= OG_PUNPCKHBW && op <= OG_PXOR) return __glOgEncodeMmx(out, kMmxOpcode[3 + op - OG_PUNPCKHBW], a, b);
  return out;
}

// Encodes one instruction (not a bracket) at out; jumps address out + emitShift.
static GLubyte *EncodeOne(GlContext *gc, GLubyte *out, OgNode *in) {
  GLint op = in->opcode;
  OgNode *a = in->first, *b = in->second;
  // The short opcodes follow the numbering from OG_JA to OG_JNS. A conditional jump whose operand
  // is not a label produces no bytes.
  if (op >= OG_JA && op <= OG_JNS) {
    static const GLubyte kShort[] = {0x77, 0x73, 0x72, 0x76, 0x7D, 0x7C, 0x7E,
                                     0x7F, 0x74, 0x75, 0x70, 0x71, 0x78, 0x79};
    return a && a->kind == OG_KIND_LABEL ? __glOgEncodeJcc(gc, out, kShort[op - OG_JA], a) : out;
  }
  if (op < OG_FLD) return EncodeInteger(gc, out, op, a, b);
  if (op <= OG_FADD64) {
    static const GLubyte kFixed[][2] = {{0xD9, 0xEB}, {0xD9, 0xE1}};  // fldpi, fabs
    if (op == OG_FLDPI || op == OG_FABS) {
      *out++ = kFixed[op - OG_FLDPI][0], *out++ = kFixed[op - OG_FLDPI][1];
      return out;
    }
    const X87Form &f = kX87[op - OG_FLD];
    return __glOgEncodeX87(out, f.regOpcode, f.regBase, f.memOpcode, f.memGroup, a);
  }
  if (op == OG_FCHS || op == OG_RDTSC) {
    *out++ = op == OG_FCHS ? 0xD9 : 0x0F, *out++ = op == OG_FCHS ? 0xE0 : 0x31;
    return out;
  }
  if (op <= OG_PXOR) return EncodeMmxOp(out, op, a, b);
  return out;
}

// Returns the new output position, or out unchanged when nothing was written: for a null or
// non-instruction node, inside a scheduled block, or after a failure. Failure is sticky, so a
// generator can emit its whole routine and ask __glOgEmitOk once at the end.
GLubyte *__glOgEncode(GlContext *gc, GLubyte *out, OgNode *instr) {
  GlOgState *og = &gc->ogState;
  if (!instr || instr->kind != OG_KIND_INSTR) return out;
  GLint op = instr->opcode;
  if (op == OG_SCHED_OPEN) {
    og->schedCollecting = 1;
    return out;
  }
  if (op == OG_SCHED_CLOSE) {
    if (!og->schedCollecting) return out;
    // Cleared before the flush, so that a node encoded during it goes to the output instead of
    // being collected again.
    og->schedCollecting = 0;
    return __glOgSchedFlush(gc, out);
  }
  if (og->schedCollecting) {
    __glOgSchedAppend(gc, instr);
    return out;
  }
  if (og->emitFailed || !og->emitEnd || out < og->emitStart || out > og->emitEnd) {
    og->emitFailed = 1;
    return out;
  }
  GLubyte staged[OG_MAX_INSTR_BYTES];
  // The distance from the staging buffer to the final place, added to a staged address to get the
  // real one. With staged at 1000 and out at 5000, the shift is 4000 and byte 2 counts as 5002.
  // The arithmetic is unsigned, so it also works when out lies below the buffer.
  og->emitShift = (uintptr_t)out - (uintptr_t)staged;
  GLubyte *end = EncodeOne(gc, staged, instr);
  og->emitShift = 0;
  size_t bytes = (size_t)(end - staged);
  // An instruction that exactly fills the remaining space still fits. One that doesn't is dropped
  // whole, so no partial instruction is left at the end of the area.
  if (bytes > (size_t)(og->emitEnd - out)) {
    og->emitFailed = 1;
    return out;
  }
  memcpy(out, staged, bytes);
  return out + bytes;
}

// Must run before the first node of each routine: it sets the writable range and clears the
// failure flag and any scheduled block left from the previous one.
void __glOgEmitBegin(GlContext *gc, GLubyte *out, size_t bytes) {
  GlOgState *og = &gc->ogState;
  og->emitStart = out;
  og->emitEnd = out + bytes;
  og->emitFailed = 0;
  og->schedCollecting = 0;
  og->schedFirst = og->schedLast = nullptr;
}

// A block still open counts as failure, because its collected nodes have not reached the output.
// The depth generator hands this result to __glOgCacheSeal, which empties the cache entry when it
// is false.
GLboolean __glOgEmitOk(GlContext *gc) {
  GlOgState *og = &gc->ogState;
  return !og->emitFailed && !og->schedCollecting ? GL_TRUE : GL_FALSE;
}

// Lets code outside the encoder reject the routine being built; the flag holds until the next
// __glOgEmitBegin.
void __glOgEmitFail(GlContext *gc) { gc->ogState.emitFailed = 1; }
