// The encoder's bytes for every instruction form it knows, on both builds.
#include "og_fixture.h"

namespace ogtest {
namespace {

// The displacement goes in as an immediate node even when it is 0, and the table shows that this
// matters: M(gc, 0, EBX) expects 8B 43 00 with a zero displacement byte, while M0(gc, EBX) expects
// 8B 03. ESP is the exception, since M(gc, 0, ESP) expects no displacement byte after its SIB
// byte.
OgNode *M(GlContext *gc, GLint disp, OgNode *base) { return __glOgMemBase(gc, I(gc, disp), base); }
// A null displacement lets the encoder leave the field out where x86 allows it. EBP as a base has
// no form without a displacement, so M0(gc, EBP) is still expected to end in a zero byte: 8B 44 25
// 00.
OgNode *M0(GlContext *gc, OgNode *base) { return __glOgMemBase(gc, nullptr, base); }
// Displacement, base and index may each be null. With neither base nor index the address is
// absolute, and with an index alone x86 demands a four-byte displacement: [ecx*4+16] expects 10 00
// 00 00 after its SIB byte, and [ecx*8], given no displacement at all, expects four zero bytes.
OgNode *Mx(GlContext *gc, OgNode *disp, OgNode *base, OgNode *index, GLint scale) {
  return __glOgMem(gc, disp, base, index, scale);
}
// The argument is the x86 register number, which ends up in the ModRM byte. The byte-sized node
// also selects the byte opcode: storing EAX to [edi] expects 89 07, storing AL expects 88 07.
OgNode *AL() { return OgR8(0); }
OgNode *CL() { return OgR8(1); }
OgNode *DL() { return OgR8(2); }

// One row of the table: a single instruction and the exact bytes it must become. The node is
// described by a function and not stored, because nodes live in the context's arena, which exists
// only while a test runs and is reset before each row.
struct Case {
  // Printed when a row fails. It plays no part in the check, so it has to be kept in step with
  // build by hand.
  const char *name;
  // A lambda without captures converts to this plain function pointer, so a row can take nothing
  // from its surroundings but the context passed in.
  OgNode *(*build)(GlContext *gc);
  // An empty list means that the encoder must write nothing, as for operand pairs without an
  // encoding (memory to memory, or PXOR with a general register) and for a shift of a general
  // register by 0.
  Bytes bytes;
};

// Several rows pin the choice between short and long fields, which is not the same for all
// instructions. A displacement takes one byte from -127 to 127, so -128 already takes four. The
// immediate of CMP takes one byte down to -128 and four from 128 up. ADD, IMUL, PUSH and TEST keep
// a four-byte immediate on 32-bit operands even for small values: add eax, 1 is 81 C0 01 00 00 00.
// Shifts differ as well: shl eax, 0 vanishes, but psllw mm0, 0 is written out.
const Case kCases[] = {
    // Addressing forms.
    {"mov eax, imm32", [](GlContext *gc) { return __glOgMov(gc, EAX, I(gc, 0x12345678)); }, {0xB8, 0x78, 0x56, 0x34, 0x12}},
    {"mov [ebx+8], imm", [](GlContext *gc) { return __glOgMov(gc, M(gc, 8, EBX), I(gc, 5)); }, {0xC7, 0x43, 0x08, 5, 0, 0, 0}},
    {"mov eax, [ebx]", [](GlContext *gc) { return __glOgMov(gc, EAX, M0(gc, EBX)); }, {0x8B, 0x03}},
    {"mov eax, [abs]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, I(gc, 0x1000), nullptr, nullptr, 1)); }, {0x8B, 0x05, 0x00, 0x10, 0, 0}},
    {"mov eax, [ebx+127]", [](GlContext *gc) { return __glOgMov(gc, EAX, M(gc, 127, EBX)); }, {0x8B, 0x43, 0x7F}},
    {"mov eax, [ebx-127]", [](GlContext *gc) { return __glOgMov(gc, EAX, M(gc, -127, EBX)); }, {0x8B, 0x43, 0x81}},
    {"mov eax, [ebx+128]", [](GlContext *gc) { return __glOgMov(gc, EAX, M(gc, 128, EBX)); }, {0x8B, 0x83, 0x80, 0, 0, 0}},
    {"mov eax, [ebx-128] long", [](GlContext *gc) { return __glOgMov(gc, EAX, M(gc, -128, EBX)); }, {0x8B, 0x83, 0x80, 0xFF, 0xFF, 0xFF}},
    {"mov eax, [ebx+0]", [](GlContext *gc) { return __glOgMov(gc, EAX, M(gc, 0, EBX)); }, {0x8B, 0x43, 0x00}},
    {"mov ecx, [esp+4]", [](GlContext *gc) { return __glOgMov(gc, ECX, M(gc, 4, ESP)); }, {0x8B, 0x4C, 0x24, 0x04}},
    {"mov ecx, [esp+0]", [](GlContext *gc) { return __glOgMov(gc, ECX, M(gc, 0, ESP)); }, {0x8B, 0x0C, 0x24}},
    {"mov ecx, [esp+0x100]", [](GlContext *gc) { return __glOgMov(gc, ECX, M(gc, 0x100, ESP)); }, {0x8B, 0x8C, 0x24, 0, 1, 0, 0}},
    {"mov [ebp+0], eax", [](GlContext *gc) { return __glOgMov(gc, M(gc, 0, EBP), EAX); }, {0x89, 0x45, 0x00}},
    {"mov eax, [ebp]", [](GlContext *gc) { return __glOgMov(gc, EAX, M0(gc, EBP)); }, {0x8B, 0x44, 0x25, 0x00}},
    {"mov eax, [ebp+ecx*2]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, nullptr, EBP, ECX, 2)); }, {0x8B, 0x44, 0x4D, 0x00}},
    {"mov eax, [ecx*4+16]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, I(gc, 16), nullptr, ECX, 4)); }, {0x8B, 0x04, 0x8D, 16, 0, 0, 0}},
    {"mov eax, [ecx*8]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, nullptr, nullptr, ECX, 8)); }, {0x8B, 0x04, 0xCD, 0, 0, 0, 0}},
    {"mov eax, [ebx+esi*8+0x200]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, I(gc, 0x200), EBX, ESI, 8)); }, {0x8B, 0x84, 0xF3, 0, 2, 0, 0}},
    {"mov eax, [ebx+esi]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, nullptr, EBX, ESI, 1)); }, {0x8B, 0x04, 0x33}},
    {"mov eax, [ebx+esi*2-4]", [](GlContext *gc) { return __glOgMov(gc, EAX, Mx(gc, I(gc, -4), EBX, ESI, 2)); }, {0x8B, 0x44, 0x73, 0xFC}},
    {"mov edx, ecx", [](GlContext *gc) { return __glOgMov(gc, EDX, ECX); }, {0x8B, 0xD1}},
    {"mov [edi], eax", [](GlContext *gc) { return __glOgMov(gc, M0(gc, EDI), EAX); }, {0x89, 0x07}},
    {"mov al, cl", [](GlContext *gc) { return __glOgMov(gc, AL(), CL()); }, {0x8A, 0xC1}},
    {"mov [edi], al", [](GlContext *gc) { return __glOgMov(gc, M0(gc, EDI), AL()); }, {0x88, 0x07}},
    {"mov al, [esi]", [](GlContext *gc) { return __glOgMov(gc, AL(), M0(gc, ESI)); }, {0x8A, 0x06}},
    {"mov [ebx], [ecx] (none)", [](GlContext *gc) { return __glOgMov(gc, M0(gc, EBX), M0(gc, ECX)); }, {}},
    // Other integer forms.
    {"movsx eax, byte [esi]", [](GlContext *gc) { return __glOgMovsxb(gc, EAX, M0(gc, ESI)); }, {0x0F, 0xBE, 0x06}},
    {"movzx eax, byte [esi]", [](GlContext *gc) { return __glOgInstr(gc, OG_MOVZXB, EAX, M0(gc, ESI)); }, {0x0F, 0xB6, 0x06}},
    {"movsx edx, word [eax]", [](GlContext *gc) { return __glOgMovsxw(gc, EDX, M0(gc, EAX)); }, {0x0F, 0xBF, 0x10}},
    {"movzx ecx, word [esi+2]", [](GlContext *gc) { return __glOgMovzxw(gc, ECX, M(gc, 2, ESI)); }, {0x0F, 0xB7, 0x4E, 0x02}},
    {"lea eax, [ebx+ecx*4+8]", [](GlContext *gc) { return __glOgLea(gc, EAX, Mx(gc, I(gc, 8), EBX, ECX, 4)); }, {0x8D, 0x44, 0x8B, 0x08}},
    {"push imm", [](GlContext *gc) { return __glOgPush(gc, I(gc, 1)); }, {0x68, 1, 0, 0, 0}},
    {"push ebp", [](GlContext *gc) { return __glOgPush(gc, EBP); }, {0x55}},
    {"push [esi+4]", [](GlContext *gc) { return __glOgPush(gc, M(gc, 4, ESI)); }, {0xFF, 0x76, 0x04}},
    {"pop edi", [](GlContext *gc) { return __glOgPop(gc, EDI); }, {0x5F}},
    {"pop [eax]", [](GlContext *gc) { return __glOgPop(gc, M0(gc, EAX)); }, {0x8F, 0x00}},
    {"inc ecx", [](GlContext *gc) { return __glOgInc(gc, ECX); }, {0x41}},
    {"dec esi", [](GlContext *gc) { return __glOgDec(gc, ESI); }, {0x4E}},
    {"inc [ebx]", [](GlContext *gc) { return __glOgInc(gc, M0(gc, EBX)); }, {0xFF, 0x03}},
    {"dec [ebx]", [](GlContext *gc) { return __glOgDec(gc, M0(gc, EBX)); }, {0xFF, 0x0B}},
    {"call [eax+8]", [](GlContext *gc) { return __glOgCall(gc, M(gc, 8, EAX)); }, {0xFF, 0x50, 0x08}},
    {"call edx", [](GlContext *gc) { return __glOgCall(gc, EDX); }, {0xFF, 0xD2}},
    {"jmp [ecx]", [](GlContext *gc) { return __glOgJmpIndirect(gc, M0(gc, ECX)); }, {0xFF, 0x21}},
    {"ret", [](GlContext *gc) { return __glOgRet(gc); }, {0xC3}},
    {"ret 8", [](GlContext *gc) { return __glOgInstr(gc, OG_RET_N, I(gc, 8), nullptr); }, {0xC2, 0x08, 0x00}},
    {"cmp eax, 127", [](GlContext *gc) { return __glOgCmp(gc, EAX, I(gc, 127)); }, {0x83, 0xF8, 0x7F}},
    {"cmp eax, -128", [](GlContext *gc) { return __glOgCmp(gc, EAX, I(gc, -128)); }, {0x83, 0xF8, 0x80}},
    {"cmp eax, 128", [](GlContext *gc) { return __glOgCmp(gc, EAX, I(gc, 128)); }, {0x81, 0xF8, 0x80, 0, 0, 0}},
    {"cmp al, 5", [](GlContext *gc) { return __glOgCmp(gc, AL(), I(gc, 5)); }, {0x80, 0xF8, 0x05}},
    {"cmp [esi], 3", [](GlContext *gc) { return __glOgCmp(gc, M0(gc, ESI), I(gc, 3)); }, {0x83, 0x3E, 0x03}},
    {"cmp eax, [ebx]", [](GlContext *gc) { return __glOgCmp(gc, EAX, M0(gc, EBX)); }, {0x3B, 0x03}},
    {"add eax, 1", [](GlContext *gc) { return __glOgAdd(gc, EAX, I(gc, 1)); }, {0x81, 0xC0, 1, 0, 0, 0}},
    {"add esp, 8", [](GlContext *gc) { return __glOgAdd(gc, ESP, I(gc, 8)); }, {0x81, 0xC4, 8, 0, 0, 0}},
    {"add al, 1", [](GlContext *gc) { return __glOgAdd(gc, AL(), I(gc, 1)); }, {0x80, 0xC0, 0x01}},
    {"sub ecx, edx", [](GlContext *gc) { return __glOgSub(gc, ECX, EDX); }, {0x29, 0xD1}},
    {"and eax, [ebx]", [](GlContext *gc) { return __glOgAnd(gc, EAX, M0(gc, EBX)); }, {0x23, 0x03}},
    {"and dl, [ebx]", [](GlContext *gc) { return __glOgAnd(gc, DL(), M0(gc, EBX)); }, {0x22, 0x13}},
    {"or [ebx], al", [](GlContext *gc) { return __glOgOr(gc, M0(gc, EBX), AL()); }, {0x08, 0x03}},
    {"xor eax, eax", [](GlContext *gc) { return __glOgXor(gc, EAX, EAX); }, {0x31, 0xC0}},
    {"sbb edx, ecx", [](GlContext *gc) { return __glOgSbb(gc, EDX, ECX); }, {0x19, 0xCA}},
    {"adc edx, ecx", [](GlContext *gc) { return __glOgInstr(gc, OG_ADC, EDX, ECX); }, {0x11, 0xCA}},
    {"add [ebx], [ecx] (none)", [](GlContext *gc) { return __glOgAdd(gc, M0(gc, EBX), M0(gc, ECX)); }, {}},
    {"imul eax, ecx", [](GlContext *gc) { return __glOgImul(gc, EAX, ECX); }, {0x0F, 0xAF, 0xC1}},
    {"imul edx, 10", [](GlContext *gc) { return __glOgImul(gc, EDX, I(gc, 10)); }, {0x69, 0xD2, 10, 0, 0, 0}},
    {"idiv ecx", [](GlContext *gc) { return __glOgInstr(gc, OG_IDIV, ECX, nullptr); }, {0xF7, 0xF9}},
    {"shl eax, 0", [](GlContext *gc) { return __glOgShl(gc, EAX, I(gc, 0)); }, {}},
    {"shl eax, 3", [](GlContext *gc) { return __glOgShl(gc, EAX, I(gc, 3)); }, {0xC1, 0xE0, 0x03}},
    {"shr ecx, 1", [](GlContext *gc) { return __glOgShr(gc, ECX, I(gc, 1)); }, {0xC1, 0xE9, 0x01}},
    {"sar edx, 31", [](GlContext *gc) { return __glOgSar(gc, EDX, I(gc, 31)); }, {0xC1, 0xFA, 0x1F}},
    {"rol ebx, 8", [](GlContext *gc) { return __glOgRol(gc, EBX, I(gc, 8)); }, {0xC1, 0xC3, 0x08}},
    {"shl [eax], 1 (none)", [](GlContext *gc) { return __glOgShl(gc, M0(gc, EAX), I(gc, 1)); }, {}},
    {"test edi, 7", [](GlContext *gc) { return __glOgTest(gc, EDI, I(gc, 7)); }, {0xF7, 0xC7, 7, 0, 0, 0}},
    {"test al, 1", [](GlContext *gc) { return __glOgTest(gc, AL(), I(gc, 1)); }, {0xF6, 0xC0, 0x01}},
    {"test eax, ecx", [](GlContext *gc) { return __glOgTest(gc, EAX, ECX); }, {0x85, 0xC8}},
    {"test cl, dl", [](GlContext *gc) { return __glOgTest(gc, CL(), DL()); }, {0x84, 0xD1}},
    {"int3", [](GlContext *gc) { return __glOgInstr(gc, OG_INT3, nullptr, nullptr); }, {0xCC}},
    {"fwait", [](GlContext *gc) { return __glOgInstr(gc, OG_FWAIT, nullptr, nullptr); }, {0x9B}},
    {"operand size", [](GlContext *gc) { return __glOgOpsize(gc); }, {0x66}},
    {"rep", [](GlContext *gc) { return __glOgRep(gc); }, {0xF3}},
    {"movsd", [](GlContext *gc) { return __glOgMovsd(gc); }, {0xA5}},
    {"nop", [](GlContext *gc) { return __glOgInstr(gc, OG_NOP, nullptr, nullptr); }, {0x90}},
    // x87.
    {"fld [eax]", [](GlContext *gc) { return __glOgFld(gc, M0(gc, EAX)); }, {0xD9, 0x00}},
    {"fld st3", [](GlContext *gc) { return __glOgFld(gc, OgSt(3)); }, {0xD9, 0xC3}},
    {"fild [esp+4]", [](GlContext *gc) { return __glOgFild(gc, M(gc, 4, ESP)); }, {0xDB, 0x44, 0x24, 0x04}},
    {"fild st1 (none)", [](GlContext *gc) { return __glOgFild(gc, OgSt(1)); }, {}},
    {"fild64 [eax]", [](GlContext *gc) { return __glOgFild64(gc, M0(gc, EAX)); }, {0xDF, 0x28}},
    {"fxch st1", [](GlContext *gc) { return __glOgFxch(gc, OgSt(1)); }, {0xD9, 0xC9}},
    {"fst st2", [](GlContext *gc) { return __glOgFst(gc, OgSt(2)); }, {0xDD, 0xD2}},
    {"fst [eax]", [](GlContext *gc) { return __glOgFst(gc, M0(gc, EAX)); }, {0xD9, 0x10}},
    {"fstp st1", [](GlContext *gc) { return __glOgFstp(gc, OgSt(1)); }, {0xDD, 0xD9}},
    {"fstp [eax]", [](GlContext *gc) { return __glOgFstp(gc, M0(gc, EAX)); }, {0xD9, 0x18}},
    {"fstp64 [eax]", [](GlContext *gc) { return __glOgFstp64(gc, M0(gc, EAX)); }, {0xDD, 0x18}},
    {"fistp [eax]", [](GlContext *gc) { return __glOgFistp(gc, M0(gc, EAX)); }, {0xDB, 0x18}},
    {"fist [eax]", [](GlContext *gc) { return __glOgFist(gc, M0(gc, EAX)); }, {0xDB, 0x10}},
    {"fistp64 [eax]", [](GlContext *gc) { return __glOgFistp64(gc, M0(gc, EAX)); }, {0xDF, 0x38}},
    {"fmul st2", [](GlContext *gc) { return __glOgFmul(gc, OgSt(2)); }, {0xD8, 0xCA}},
    {"fmul [eax]", [](GlContext *gc) { return __glOgFmul(gc, M0(gc, EAX)); }, {0xD8, 0x08}},
    {"fmulp st1", [](GlContext *gc) { return __glOgFmulp(gc, OgSt(1)); }, {0xDE, 0xC9}},
    {"fadd st1", [](GlContext *gc) { return __glOgFadd(gc, OgSt(1)); }, {0xD8, 0xC1}},
    {"fadd [eax]", [](GlContext *gc) { return __glOgFadd(gc, M0(gc, EAX)); }, {0xD8, 0x00}},
    {"faddp st1", [](GlContext *gc) { return __glOgFaddp(gc, OgSt(1)); }, {0xDE, 0xC1}},
    {"fsub st1", [](GlContext *gc) { return __glOgFsub(gc, OgSt(1)); }, {0xD8, 0xE1}},
    {"fsub [eax]", [](GlContext *gc) { return __glOgFsub(gc, M0(gc, EAX)); }, {0xD8, 0x20}},
    {"fdivr st1", [](GlContext *gc) { return __glOgFdivr(gc, OgSt(1)); }, {0xD8, 0xF9}},
    {"fdivr [eax]", [](GlContext *gc) { return __glOgFdivr(gc, M0(gc, EAX)); }, {0xD8, 0x38}},
    {"fdiv st1", [](GlContext *gc) { return __glOgFdiv(gc, OgSt(1)); }, {0xD8, 0xF1}},
    {"fdiv [eax]", [](GlContext *gc) { return __glOgFdiv(gc, M0(gc, EAX)); }, {0xD8, 0x30}},
    {"fldpi", [](GlContext *gc) { return __glOgInstr(gc, OG_FLDPI, nullptr, nullptr); }, {0xD9, 0xEB}},
    {"fabs", [](GlContext *gc) { return __glOgInstr(gc, OG_FABS, nullptr, nullptr); }, {0xD9, 0xE1}},
    {"fldcw [esp]", [](GlContext *gc) { return __glOgFldcw(gc, M(gc, 0, ESP)); }, {0xD9, 0x2C, 0x24}},
    {"fnstcw [esp]", [](GlContext *gc) { return __glOgFnstcw(gc, M(gc, 0, ESP)); }, {0xD9, 0x3C, 0x24}},
    {"fsubp st1", [](GlContext *gc) { return __glOgFsubp(gc, OgSt(1)); }, {0xDE, 0xE9}},
    {"fsubrp st1", [](GlContext *gc) { return __glOgFsubrp(gc, OgSt(1)); }, {0xDE, 0xE1}},
    {"fld64 [eax]", [](GlContext *gc) { return __glOgFld64(gc, M0(gc, EAX)); }, {0xDD, 0x00}},
    {"fadd64 [eax]", [](GlContext *gc) { return __glOgFadd64(gc, M0(gc, EAX)); }, {0xDC, 0x00}},
    {"fchs", [](GlContext *gc) { return __glOgInstr(gc, OG_FCHS, nullptr, nullptr); }, {0xD9, 0xE0}},
    {"rdtsc", [](GlContext *gc) { return __glOgInstr(gc, OG_RDTSC, nullptr, nullptr); }, {0x0F, 0x31}},
    // MMX.
    {"emms", [](GlContext *gc) { return __glOgEmms(gc); }, {0x0F, 0x77}},
    {"movd mm0, eax", [](GlContext *gc) { return __glOgMovd(gc, OgMm(0), EAX); }, {0x0F, 0x6E, 0xC0}},
    {"movd eax, mm1", [](GlContext *gc) { return __glOgMovd(gc, EAX, OgMm(1)); }, {0x0F, 0x7E, 0xC8}},
    {"movd mm2, [esi]", [](GlContext *gc) { return __glOgMovd(gc, OgMm(2), M0(gc, ESI)); }, {0x0F, 0x6E, 0x16}},
    {"movd [edi], mm3", [](GlContext *gc) { return __glOgMovd(gc, M0(gc, EDI), OgMm(3)); }, {0x0F, 0x7E, 0x1F}},
    {"movq mm0, mm1", [](GlContext *gc) { return __glOgMovq(gc, OgMm(0), OgMm(1)); }, {0x0F, 0x6F, 0xC1}},
    {"movq mm1, [eax+8]", [](GlContext *gc) { return __glOgMovq(gc, OgMm(1), M(gc, 8, EAX)); }, {0x0F, 0x6F, 0x48, 0x08}},
    {"movq [edi], mm0", [](GlContext *gc) { return __glOgMovq(gc, M0(gc, EDI), OgMm(0)); }, {0x0F, 0x7F, 0x07}},
    {"packssdw mm0, mm1", [](GlContext *gc) { return __glOgPackssdw(gc, OgMm(0), OgMm(1)); }, {0x0F, 0x6B, 0xC1}},
    {"packuswb mm0, mm1", [](GlContext *gc) { return __glOgPackuswb(gc, OgMm(0), OgMm(1)); }, {0x0F, 0x67, 0xC1}},
    {"punpckhbw mm0, mm1", [](GlContext *gc) { return __glOgInstr(gc, OG_PUNPCKHBW, OgMm(0), OgMm(1)); }, {0x0F, 0x68, 0xC1}},
    {"punpckldq mm0, mm0", [](GlContext *gc) { return __glOgPunpckldq(gc, OgMm(0), OgMm(0)); }, {0x0F, 0x62, 0xC0}},
    {"paddd mm3, mm4", [](GlContext *gc) { return __glOgPaddd(gc, OgMm(3), OgMm(4)); }, {0x0F, 0xFE, 0xDC}},
    {"pandn mm1, mm2", [](GlContext *gc) { return __glOgPandn(gc, OgMm(1), OgMm(2)); }, {0x0F, 0xDF, 0xCA}},
    {"pcmpgtw mm0, mm1", [](GlContext *gc) { return __glOgPcmpgtw(gc, OgMm(0), OgMm(1)); }, {0x0F, 0x65, 0xC1}},
    {"pcmpgtd mm2, [eax]", [](GlContext *gc) { return __glOgPcmpgtd(gc, OgMm(2), M0(gc, EAX)); }, {0x0F, 0x66, 0x10}},
    {"pmaddwd mm1, mm2", [](GlContext *gc) { return __glOgPmaddwd(gc, OgMm(1), OgMm(2)); }, {0x0F, 0xF5, 0xCA}},
    {"psubusw mm1, mm2", [](GlContext *gc) { return __glOgPsubusw(gc, OgMm(1), OgMm(2)); }, {0x0F, 0xD9, 0xCA}},
    {"paddusw mm5, [eax+16]", [](GlContext *gc) { return __glOgPaddusw(gc, OgMm(5), M(gc, 16, EAX)); }, {0x0F, 0xDD, 0x68, 0x10}},
    {"pxor mm7, mm7", [](GlContext *gc) { return __glOgPxor(gc, OgMm(7), OgMm(7)); }, {0x0F, 0xEF, 0xFF}},
    {"pxor eax, mm1 (none)", [](GlContext *gc) { return __glOgPxor(gc, EAX, OgMm(1)); }, {}},
    {"psllw mm0, 0", [](GlContext *gc) { return __glOgPsllw(gc, OgMm(0), I(gc, 0)); }, {0x0F, 0x71, 0xF0, 0x00}},
    {"psllw mm1, 4", [](GlContext *gc) { return __glOgPsllw(gc, OgMm(1), I(gc, 4)); }, {0x0F, 0x71, 0xF1, 0x04}},
    {"psrad mm2, 3", [](GlContext *gc) { return __glOgPsrad(gc, OgMm(2), I(gc, 3)); }, {0x0F, 0x72, 0xE2, 0x03}},
    {"psrlq mm3, 32", [](GlContext *gc) { return __glOgPsrlq(gc, OgMm(3), I(gc, 32)); }, {0x0F, 0x73, 0xD3, 0x20}},
    {"psllq mm3, 8", [](GlContext *gc) { return __glOgPsllq(gc, OgMm(3), I(gc, 8)); }, {0x0F, 0x73, 0xF3, 0x08}},
    {"psraw mm1, 1", [](GlContext *gc) { return __glOgPsraw(gc, OgMm(1), I(gc, 1)); }, {0x0F, 0x71, 0xE1, 0x01}},
    {"pslld mm0, mm1", [](GlContext *gc) { return __glOgPslld(gc, OgMm(0), OgMm(1)); }, {0x0F, 0xF2, 0xC1}},
    {"psrlw mm0, [eax]", [](GlContext *gc) { return __glOgPsrlw(gc, OgMm(0), M0(gc, EAX)); }, {0x0F, 0xD1, 0x00}},
    {"opcode 87", [](GlContext *gc) { return __glOgInstr(gc, OG_UNASSIGNED, OgMm(0), __glOgImm(gc, 1)); }, {}},
    {"close without a block", [](GlContext *gc) { return __glOgInstr(gc, OG_SCHED_CLOSE, nullptr, nullptr); }, {}},
};

// Each row is built and encoded alone at the start of the area, so a failure in one row does not
// shift the bytes of the next.
TEST_F(Og, EveryFormEncodesToItsBytes) {
  for (const Case &c : kCases) {
    // Without the reset the nodes of all rows would pile up in an arena of fixed size, and running
    // out of nodes fails the generation. It has to come before build, since a reset hands out the
    // first node again.
    __glOgResetArena(gc);
    Begin();
    EXPECT_EQ(One(c.build(gc)), c.bytes) << c.name;
    // The byte after the expected ones must still hold the 0xEE fill. For a row with an empty list
    // this is area[0], so it also proves that a refused form left no stray prefix or opcode
    // behind.
    EXPECT_EQ(area[c.bytes.size()], 0xEE) << c.name << ": wrote past its bytes";
  }
}

// Jumps to labels: a bound label behind the jump, or an unbound one patched when bound.
struct JumpCase {
  // Used only in failure messages. "short" and "long" in it mean a one-byte and a four-byte
  // displacement.
  const char *name;
  GLint distance;  // bytes between the bound label and the jump (backward), or padding (forward)
  // A backward jump is encoded with its target known, so the encoder picks the width itself. The
  // limit is set by the end of the jump: over 126 bytes the two-byte form needs -(126 + 2) = -128,
  // which just fits. Over 127 it would need -129, so the five-byte JMP is used with -(127 + 5) =
  // -132, or 7C FF FF FF, and the six-byte JNE with -133.
  bool backward;
  // For a forward jump the width must be fixed before the distance is known, and the kind of label
  // decides it. A short label gives JNE a one-byte field, while JMP keeps its five-byte form even
  // then. The backward rows leave this false and still get short jumps.
  bool shortLabel;
  // Takes the label as an argument because the test creates a fresh one for every row.
  OgNode *(*build)(GlContext *gc, OgNode *label);
  Bytes bytes;  // the jump with its displacement once everything is bound
};

OgNode *Jmp(GlContext *gc, OgNode *l) { return __glOgJmp(gc, l); }
OgNode *Jne(GlContext *gc, OgNode *l) { return __glOgJne(gc, l); }
// Given a label, __glOgCall encodes the relative form E8 with four bytes. The rows of kCases that
// pass it a register or memory operand expect the indirect FF forms instead.
OgNode *Call(GlContext *gc, OgNode *l) { return __glOgCall(gc, l); }

// The rows sit on both sides of each limit. Displacements count from the end of the jump, so a
// forward row expects its padding unchanged (3 gives 3, 200 gives C8 00 00 00), while a backward
// row adds the jump's own length: a call back over 10 bytes is -(10 + 5) = -15, or F1 FF FF FF.
const JumpCase kJumps[] = {
    {"jmp back 126: short", 126, true, false, Jmp, {0xEB, 0x80}},
    {"jmp back 127: long", 127, true, false, Jmp, {0xE9, 0x7C, 0xFF, 0xFF, 0xFF}},
    {"jne back 126: short", 126, true, false, Jne, {0x75, 0x80}},
    {"jne back 127: long", 127, true, false, Jne, {0x0F, 0x85, 0x7B, 0xFF, 0xFF, 0xFF}},
    {"jne back 0", 0, true, false, Jne, {0x75, 0xFE}},
    {"call back 10", 10, true, false, Call, {0xE8, 0xF1, 0xFF, 0xFF, 0xFF}},
    {"jne forward near", 3, false, false, Jne, {0x0F, 0x85, 3, 0, 0, 0}},
    {"jne forward short", 3, false, true, Jne, {0x75, 3}},
    {"jne forward short 127", 127, false, true, Jne, {0x75, 0x7F}},
    {"jmp forward short label: long", 3, false, true, Jmp, {0xE9, 3, 0, 0, 0}},
    {"call forward", 200, false, false, Call, {0xE8, 200, 0, 0, 0}},
};

// Lays out label, padding and jump in the order the row asks for, then compares only the bytes of
// the jump itself.
TEST_F(Og, JumpsTakeTheirFormAndDisplacement) {
  // Large enough for the longest row, 200 bytes of padding and a five-byte call. It is used in
  // place of the fixture's area, so __glOgEmitBegin is called directly with its address and size.
  static GLubyte big[400];
  for (const JumpCase &c : kJumps) {
    __glOgResetArena(gc);
    memset(big, 0xEE, sizeof big);
    __glOgEmitBegin(gc, big, sizeof big);
    // The label comes after the arena reset in each round, so no binding or pending jump from the
    // row before can carry over.
    OgNode *label = c.shortLabel ? __glOgNewLabelShort(gc) : __glOgNewLabel(gc);
    // One node can be encoded any number of times. The loops below reuse this one, so long padding
    // costs a single arena node, and as NOP is one byte, the loop count is the distance in bytes.
    OgNode *nop = __glOgInstr(gc, OG_NOP, nullptr, nullptr);
    GLubyte *out = big, *jump;
    if (c.backward) {
      // Binding comes before the jump is encoded. Otherwise the encoder would treat the jump as a
      // forward one and could not choose the short form by distance.
      __glOgBindLabel(gc, label, out);
      for (GLint i = 0; i < c.distance; i++) out = Enc(out, nop);
      // Marks where the jump starts, because the comparison below must skip the padding in front
      // of it.
      jump = out;
      out = Enc(out, c.build(gc, label));
    } else {
      jump = out;
      out = Enc(out, c.build(gc, label));
      for (GLint i = 0; i < c.distance; i++) out = Enc(out, nop);
      // Only this call fills in the displacement of the forward jump, going back to bytes already
      // written. The comparison therefore has to wait until after it.
      __glOgBindLabel(gc, label, out);
    }
    // Binding a short label that is out of reach fails the generation, so this also confirms that
    // 127, the largest signed byte, is still accepted.
    EXPECT_TRUE(__glOgEmitOk(gc)) << c.name;
    EXPECT_EQ(Bytes(jump, jump + c.bytes.size()), c.bytes) << c.name;
  }
}

// Several jumps to one label are all patched, whatever their widths.
TEST_F(Og, BindingPatchesEveryPendingJump) {
  // Both labels are bound at the same place, offset 14, so the differences between the patched
  // fields come only from where each jump ends and how wide its field is.
  OgNode *label = __glOgNewLabel(gc), *shortLabel = __glOgNewLabelShort(gc);
  // The jump ends at 6, so binding at 14 must store 14 - 6 = 8.
  GLubyte *out = Enc(area, __glOgJe(gc, label));          // 0: 0F 84 rel32
  // A second pending jump to the same label, ending at 11: its field becomes 14 - 11 = 3. Both
  // fields have to be remembered until the label is bound.
  out = Enc(out, __glOgJmp(gc, label));                    // 6: E9 rel32
  // Ends at 13, so the field at offset 12 becomes 1. Only that one byte may be patched: a
  // four-byte write would run over the RET at 13 and the bytes behind it.
  out = Enc(out, __glOgJne(gc, shortLabel));               // 11: 75 rel8
  out = Enc(out, __glOgRet(gc));                           // 13
  __glOgBindLabel(gc, label, out);                         // 14
  __glOgBindLabel(gc, shortLabel, out);
  // The label is bound by now, so this is a backward jump in short form and needs no patching. It
  // targets its own first byte: 14 - 16 = -2, or FE.
  out = Enc(out, __glOgJmp(gc, label));                    // 14: EB FE
  EXPECT_EQ(Bytes(area, out), (Bytes{0x0F, 0x84, 8, 0, 0, 0, 0xE9, 3, 0, 0, 0, 0x75, 1, 0xC3, 0xEB, 0xFE}));
  EXPECT_TRUE(__glOgEmitOk(gc));
}

// What the emitter refuses: output beyond its end, a short jump that cannot reach, more nodes
// than the arena holds. Each fails the generation and writes nothing outside the area.
TEST_F(Og, OverflowsFailTheGenerationWithoutWritingPastTheArea) {
  // Limits the output to 7 bytes: the first MOV leaves two bytes free, too few for the second.
  Begin(7);
  GLubyte *out = Enc(area, __glOgMov(gc, EAX, __glOgImm(gc, 1)));   // 5 bytes
  // An instruction that does not fit leaves the output pointer where it was.
  EXPECT_EQ(Enc(out, __glOgMov(gc, EBX, __glOgImm(gc, 2))), out);   // 5 more do not fit
  EXPECT_FALSE(__glOgEmitOk(gc));
  // Offsets 5 and 6 still lie within the limit, so this shows that the refused instruction was not
  // written in part.
  EXPECT_EQ(area[5], 0xEE);
  // RET is one byte and would fit at offset 5. It is refused because a failure lasts until the
  // next begin, so a caller may emit a whole sequence and check __glOgEmitOk once at the end.
  EXPECT_EQ(Enc(out, __glOgRet(gc)), out) << "nothing more after a failure";

  // Starting again clears the failure. Without it the jump below would not be written at all.
  Begin();
  OgNode *far = __glOgNewLabelShort(gc);
  out = Enc(area, __glOgJe(gc, far));
  // Puts the label 200 bytes past the end of the jump, more than the 127 a signed byte can hold.
  // This shows only at binding, as the short form was chosen when the jump was encoded.
  for (int i = 0; i < 200; i++) out = Enc(out, __glOgInstr(gc, OG_NOP, nullptr, nullptr));
  __glOgBindLabel(gc, far, out);
  EXPECT_FALSE(__glOgEmitOk(gc));
  // Offset 1 is the displacement byte of the two-byte JE, written as 0 until it is patched. A
  // truncated 200 (C8) here would be a jump to a wrong place.
  EXPECT_EQ(area[1], 0) << "the unreachable field stays unpatched";

  Begin();
  // Empties the arena, which still holds the nodes built above, so that the loop below fills it
  // exactly.
  __glOgResetArena(gc);
  for (int i = 0; i < OG_ARENA_NODES; i++) __glOgImm(gc, i);
  // Using the very last node is not yet an error; only the next request is.
  EXPECT_TRUE(__glOgEmitOk(gc));
  OgNode *spare = __glOgImm(gc, 1);
  // Past the end, requests keep getting the same node instead of moving on through memory. Code
  // that builds nodes can thus run to its end, with the failure reported by __glOgEmitOk.
  EXPECT_EQ(__glOgImm(gc, 2), spare);
  EXPECT_FALSE(__glOgEmitOk(gc));
  __glOgResetArena(gc);
  EXPECT_EQ(__glOgImm(gc, 3), &gc->ogState.nodes[0]) << "a reset starts at the first node again";
}

// Checks the helpers that shift a field from one bit position to another, for a general register
// and for the 16-bit lanes of an MMX register.
TEST_F(Og, ShiftEmittersMoveABitFieldEitherWay) {
  struct {
    // Positions of the field's lowest bit, whose difference gives direction and count: 3 to 8 is a
    // left shift by 5 (SHL, PSLLW), 8 to 3 a right shift by 5 (SHR, PSRLW).
    GLint from, to;
    // Equal positions expect no bytes in either column. For MMX the helper itself must skip the
    // shift, since a PSLLW by 0 passed to the encoder does produce an instruction.
    Bytes gpr, mmx;
  } cases[] = {
      {3, 8, {0xC1, 0xE1, 5}, {0x0F, 0x71, 0xF2, 5}},
      {8, 3, {0xC1, 0xE9, 5}, {0x0F, 0x71, 0xD2, 5}},
      {4, 4, {}, {}},
  };
  for (const auto &c : cases) {
    Begin();
    // The helper returns the new end of the output, so the range from area to it is exactly what
    // was emitted. The bytes are copied and compared at once, which lets the MMX call on the next
    // line start at area again.
    EXPECT_EQ(Bytes(area, __glOgEmitShiftBy(gc, area, ECX, c.from, c.to)), c.gpr) << c.from << "->" << c.to;
    EXPECT_EQ(Bytes(area, __glOgEmitMmxShiftBy(gc, area, OgMm(2), c.from, c.to)), c.mmx) << c.from << "->" << c.to;
  }
}

}  // namespace
}  // namespace ogtest
