// The pixel loops that the fused span walk inlines instead of calling the span stages: a flat
// fill that stores four pixels per step, and a general loop with depth test, smooth colour and
// dither. Both keep the walk's record up to date exactly as far as the walk's edge stepping needs.
#include <stddef.h>

#include "codegen/og_walk.h"
#include "frame/context.h"
#include "raster/spanrec.h"

namespace {

// Builds operands for generated code that keeps the span record in its stack frame. Both `rec` and
// `local` are ESP-relative, so a push between two uses shifts what they address until ESP is
// restored.
struct Loop {
  OgEmitter &e;
  GLint base;
  GlContext *gc() { return e.gc; }
  OgNode *rec(size_t field) { return e.at(OG_ESP, base + (GLint)field); }
  OgNode *local(GLint offset) { return e.at(OG_ESP, offset); }
};

OgNode *R(GLint n) { return OgR32(n); }

// A pixel of `bytes` bytes from EDX to `at` (1, 2 or 4 bytes).
void StorePixelAt(OgEmitter &e, OgNode *at, GLint bytes) {
  GlContext *gc = e.gc;
  if (bytes == 2) e.put(__glOgOpsize(gc));
  e.put(__glOgMov(gc, at, bytes == 1 ? OgR8(OG_EDX) : R(OG_EDX)));
}

// A pixel of `bytes` bytes from EDX to [EDI] (three bytes as a word and a byte).
void StorePixel(OgEmitter &e, GLint bytes) {
  GlContext *gc = e.gc;
  OgNode *at = __glOgMemBase(gc, nullptr, R(OG_EDI));
  switch (bytes) {
    case 1: e.put(__glOgMov(gc, at, OgR8(OG_EDX))); break;
    case 2:
      e.put(__glOgOpsize(gc));
      e.put(__glOgMov(gc, at, R(OG_EDX)));
      break;
    case 3:
      e.put(__glOgOpsize(gc));
      e.put(__glOgMov(gc, at, R(OG_EDX)));
      // The third byte comes from bits 16 to 23, which destroys EDX, so code that needs the pixel
      // again has to reload it. No fourth byte is written, which leaves the neighbouring pixel
      // intact.
      e.put(__glOgShr(gc, R(OG_EDX), e.imm(16)));
      e.put(__glOgMov(gc, e.at(OG_EDI, 2), OgR8(OG_EDX)));
      break;
    default: e.put(__glOgMov(gc, at, R(OG_EDX))); break;
  }
}

// The jump taken by a failing pixel after cmp new, old (unsigned), per function minus GL_NEVER.
void DepthFailJump(OgEmitter &e, GLint func, OgNode *fail) {
  GlContext *gc = e.gc;
  // Each jump is the negation of its function: case 1 (GL_LESS) passes when new < old, so it fails
  // on "above or equal". Case 0 jumps without looking at the flags.
  switch (func) {
    case 0: e.put(__glOgJmp(gc, fail)); break;
    case 1: e.put(__glOgJae(gc, fail)); break;
    case 2: e.put(__glOgJne(gc, fail)); break;
    case 3: e.put(__glOgJa(gc, fail)); break;
    case 4: e.put(__glOgJbe(gc, fail)); break;
    case 5: e.put(__glOgJe(gc, fail)); break;
    case 6: e.put(__glOgJb(gc, fail)); break;
    default: break;  // GL_ALWAYS
  }
}

// A 16.16 channel in `reg` to its field of the pixel: shifted to its position and masked.
void PlaceChannel(OgEmitter &e, OgNode *reg, GLint shift, GLint max) {
  GlContext *gc = e.gc;
  // The integer part of a 16.16 value starts at bit 16, hence the shift by the difference. With
  // shift 11 and max 31, the value 31.0 (0x1F0000) goes right by 5 to 0xF800; the mask drops
  // fraction bits left below the field.
  if (shift < 16) e.put(__glOgShr(gc, reg, e.imm(16 - shift)));
  if (shift > 16) e.put(__glOgShl(gc, reg, e.imm(shift - 16)));
  e.put(__glOgAnd(gc, reg, e.imm((GLint)((GLuint)max << shift))));
}

// Advances the running colour, which stays in EAX, EBX and ECX from pixel to pixel; a colour index
// uses EAX alone. EDX is left untouched.
void StepColour(Loop &l, const OgPixelLoopShape &s) {
  GlContext *gc = l.gc();
  l.e.put(__glOgAdd(gc, R(OG_EAX), l.rec(offsetof(SpanRecord, redDx))));
  if (!s.rgba) return;
  l.e.put(__glOgAdd(gc, R(OG_EBX), l.rec(offsetof(SpanRecord, greenDx))));
  l.e.put(__glOgAdd(gc, R(OG_ECX), l.rec(offsetof(SpanRecord, blueDx))));
}

// The passing path advances the column while it fetches its dither entry, so a failed pixel needs
// this separate step; without it the pattern would slip against the pixel positions. EBP is
// scratch.
void StepDitherColumn(Loop &l, GLint ditherColumn) {
  GlContext *gc = l.gc();
  l.e.put(__glOgMov(gc, R(OG_EBP), l.local(ditherColumn)));
  l.e.put(__glOgInc(gc, R(OG_EBP)));
  l.e.put(__glOgAnd(gc, R(OG_EBP), l.e.imm(3)));
  l.e.put(__glOgMov(gc, l.local(ditherColumn), R(OG_EBP)));
}

}  // namespace

// Sets the cursor to ditherBase + 4 * (35 * (y & 3) + (x & 3)). For x = 5 and y = 6 that is entry
// 35 * 2 + 1 = 71, at byte 284. The pixel loop adds a column of 0 to 3 to the cursor, so it reads
// as far as entry 6 of a row.
void __glOgEmitDitherOffset(OgEmitter *e, GLint slotBase, OgNode *x) {
  GlContext *gc = e->gc;
  Loop l{*e, slotBase};
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *edx = R(OG_EDX);
  e->put(__glOgMov(gc, eax, x));
  e->put(__glOgAnd(gc, eax, e->imm(3)));
  e->put(__glOgMov(gc, ecx, l.rec(offsetof(SpanRecord, y))));
  e->put(__glOgAnd(gc, ecx, e->imm(3)));
  // ecx = 35 y + x without a multiply.
  e->put(__glOgLea(gc, edx, __glOgMem(gc, nullptr, ecx, ecx, 2)));
  e->put(__glOgShl(gc, ecx, e->imm(5)));
  e->put(__glOgAdd(gc, ecx, edx));
  e->put(__glOgAdd(gc, ecx, eax));
  e->put(__glOgShl(gc, ecx, e->imm(2)));
  e->put(__glOgAdd(gc, ecx, l.rec(offsetof(SpanRecord, ditherBase))));
  e->put(__glOgMov(gc, l.rec(offsetof(SpanRecord, ditherCursor)), ecx));
}

// Computes sixteen finished pixels from the flat colour and stores them in the frame at `pattern`,
// 16 * pixelBytes bytes in all, so that the fill loop only has to copy them. EAX and EDX are
// overwritten.
void __glOgEmitDitherPattern(OgEmitter *e, GLint slotBase, GLint pattern,
                             const OgPixelLoopShape &s) {
  GlContext *gc = e->gc;
  Loop l{*e, slotBase};
  static const GLint kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const size_t fields[3] = {offsetof(SpanRecord, red), offsetof(SpanRecord, green),
                            offsetof(SpanRecord, blue)};
  OgNode *eax = R(OG_EAX), *edx = R(OG_EDX);
  for (GLint r = 0; r < 4; r++)
    for (GLint k = 0; k < 4; k++) {
      e->put(__glOgMov(gc, edx, e->imm(0)));
      for (GLint c = 0; c < (s.rgba ? 3 : 1); c++) {
        e->put(__glOgMov(gc, eax, l.rec(fields[c])));
        // A matrix entry counts sixteenths, as 4096 is 1/16 in 16.16. A channel of 10.5 with entry
        // 8 becomes 11.0 and yields 11; with entry 4 it becomes 10.75 and truncates to 10.
        e->put(__glOgAdd(gc, eax, e->imm(kMatrix[r][k] * 4096)));
        if (s.rgba)
          PlaceChannel(*e, eax, s.shift[c], s.max[c]);
        else
          e->put(__glOgShr(gc, eax, e->imm(16)));
        e->put(__glOgOr(gc, edx, eax));
      }
      StorePixelAt(*e, __glOgMemBase(gc, e->imm(pattern + (4 * r + k) * s.pixelBytes), R(OG_ESP)),
                   s.pixelBytes);
    }
}

// Stores the address of pattern row y & 3. The row size 4 * pixelBytes serves as the index scale,
// which x86 encodes only up to 8, so pixels must be one or two bytes wide.
void __glOgEmitPatternRow(OgEmitter *e, GLint slotBase, GLint pattern, GLint rowPointer,
                          GLint pixelBytes) {
  GlContext *gc = e->gc;
  Loop l{*e, slotBase};
  OgNode *eax = R(OG_EAX);
  e->put(__glOgMov(gc, eax, l.rec(offsetof(SpanRecord, y))));
  e->put(__glOgAnd(gc, eax, e->imm(3)));
  e->put(__glOgLea(gc, eax, __glOgMem(gc, e->imm(pattern), R(OG_ESP), eax, 4 * pixelBytes)));
  e->put(__glOgMov(gc, l.local(rowPointer), eax));
}

// Expects the pixel count in EBX, where zero is allowed, and only reads the span record. Single
// pixels run until EDI is aligned, then come blocks of four, then single pixels again: 11 one-byte
// pixels from an address ending in binary 10 take 2 singles, 2 blocks and 1 single. A negative
// rowPointer means no dither.
void __glOgGenFlatFillLoop(OgEmitter *e, GLint slotBase, GLint p, GLint rowPointer) {
  GlContext *gc = e->gc;
  Loop l{*e, slotBase};
  OgNode *eax = R(OG_EAX), *ebx = R(OG_EBX), *ecx = R(OG_ECX), *edx = R(OG_EDX),
         *edi = R(OG_EDI), *esp = R(OG_ESP);
  const GLint align = p == 1 ? 3 : 7;
  OgNode *block = e->label(), *test = e->label(), *single = e->label(), *one = e->label(),
         *finish = e->label(), *upward = e->label();
  e->put(__glOgMov(gc, ecx, l.rec(offsetof(SpanRecord, colorStep))));
  // The fill value: four one-byte pixels in EDX, or the pixel repeated over 64 bits in ST0.
  const bool dither = rowPointer >= 0;
  if (dither) {
    // The row of the dither pattern: four pixels, loaded as they are stored.
    e->put(__glOgMov(gc, edx, l.local(rowPointer)));
    if (p == 1) e->put(__glOgMov(gc, edx, __glOgMemBase(gc, nullptr, edx)));
    else e->put(__glOgFild64(gc, __glOgMemBase(gc, nullptr, edx)));
  } else {
    e->put(__glOgMov(gc, edx, l.rec(offsetof(SpanRecord, redRow))));
  }
  // Doubling the byte and then the word turns 0xAB into 0xABAB and 0xABABABAB. The OR needs bits
  // 16 to 31 of the loaded pixel to be zero.
  if (p == 1 && !dither) e->put(__glOgMov(gc, OgR8(6), OgR8(OG_EDX)));  // dh = dl
  if (p <= 2 && !dither) {
    e->put(__glOgMov(gc, eax, edx));
    e->put(__glOgShl(gc, eax, e->imm(16)));
    e->put(__glOgOr(gc, edx, eax));
  }
  if (p > 1 && !dither) {
    // Two pushes form the 64-bit operand, and ESP is put back before the next ESP-relative record
    // access. FILD and FISTP carry 64-bit integers exactly, so every bit of the pixels survives.
    e->put(__glOgPush(gc, edx));
    e->put(__glOgPush(gc, edx));
    e->put(__glOgFild64(gc, __glOgMemBase(gc, nullptr, esp)));
    e->put(__glOgAdd(gc, esp, e->imm(8)));
  }
  e->put(__glOgMov(gc, edi, l.rec(offsetof(SpanRecord, colorRowAddr))));
  // A span that runs downwards in memory is filled upwards from its lowest address.
  e->put(__glOgTest(gc, ecx, ecx));
  e->put(__glOgJg(gc, upward));
  // Five two-byte pixels going down from address 1000 start at 1000 - 10 + 2 = 992, which makes
  // 1000 the last one filled.
  e->put(__glOgLea(gc, eax, __glOgMem(gc, nullptr, nullptr, ebx, p)));
  e->put(__glOgSub(gc, edi, eax));
  e->put(__glOgAdd(gc, edi, e->imm(p)));
  e->bind(upward);
  e->put(__glOgJmp(gc, test));

  e->bind(block);
  if (p == 1) {
    e->put(__glOgMov(gc, __glOgMemBase(gc, nullptr, edi), edx));
  } else {
    for (GLint k = 0; k < (p == 4 ? 2 : 1); k++) {
      // FISTP pops what it stores, so a duplicate is stored and the fill value stays in ST0 until
      // `finish`.
      e->put(__glOgFld(gc, OgSt(0)));
      e->put(__glOgFistp64(gc, e->at(OG_EDI, 8 * k)));
    }
  }
  e->put(__glOgAdd(gc, edi, e->imm(4 * p)));
  e->put(__glOgSub(gc, ebx, e->imm(4)));
  e->put(__glOgCmp(gc, ebx, e->imm(4)));
  e->put(__glOgJge(gc, block));

  e->bind(test);
  e->put(__glOgCmp(gc, ebx, e->imm(4)));
  e->put(__glOgJl(gc, single));
  e->put(__glOgTest(gc, edi, e->imm(align)));
  e->put(__glOgJe(gc, block));

  e->bind(single);
  e->put(__glOgTest(gc, ebx, ebx));
  e->put(__glOgJe(gc, finish));
  e->bind(one);
  // The column comes from the address rather than from x, so single pixels continue the pattern of
  // the aligned blocks, which start at entry 0.
  if (dither) {
    // The pattern entry of the pixel's column, from its address.
    e->put(__glOgMov(gc, eax, edi));
    if (p == 2) e->put(__glOgShr(gc, eax, e->imm(1)));
    e->put(__glOgAnd(gc, eax, e->imm(3)));
    e->put(__glOgMov(gc, ecx, l.local(rowPointer)));
    // EDX still holds the fill value for one-byte blocks. The row pointer has to be loaded before
    // this push because its slot is ESP-relative.
    e->put(__glOgPush(gc, edx));
    e->put(__glOgMov(gc, edx, __glOgMem(gc, nullptr, ecx, eax, p)));
    StorePixel(*e, p);
    e->put(__glOgPop(gc, edx));
  } else {
    StorePixel(*e, p);
  }
  if (p == 3) e->put(__glOgMov(gc, edx, l.rec(offsetof(SpanRecord, redRow))));
  e->put(__glOgAdd(gc, edi, e->imm(p)));
  e->put(__glOgDec(gc, ebx));
  e->put(__glOgJe(gc, finish));
  e->put(__glOgTest(gc, edi, e->imm(align)));
  e->put(__glOgJe(gc, test));
  e->put(__glOgJmp(gc, one));

  e->bind(finish);
  if (p > 1) e->put(__glOgFstp(gc, OgSt(0)));
}

// Expects at least one pixel in EBX: the count is tested only after a pixel, so zero would wrap
// round. Depth and dither work in EDX, ESI, EDI and EBP, which keeps the colour registers alive.
// The line-start fields of the record are not written, so the walk can step them.
void __glOgGenPixelLoop(OgEmitter *e, GLint slotBase, GLint pixelsLeft, GLint ditherColumn,
                        const OgPixelLoopShape &s) {
  GlContext *gc = e->gc;
  Loop l{*e, slotBase};
  OgNode *eax = R(OG_EAX), *ebx = R(OG_EBX), *ecx = R(OG_ECX), *edx = R(OG_EDX),
         *esi = R(OG_ESI), *edi = R(OG_EDI), *ebp = R(OG_EBP);
  const bool computed = s.smooth || s.dither;
  OgNode *loop = e->label(), *fail = e->label(), *end = e->label();
  // Smooth colour indexes without depth test or dither keep address, step and count in registers
  // (flat ones take the flat fill).
  if (!s.rgba && s.smooth && !s.depthActive && !s.dither && s.colorWrites) {
    e->put(__glOgMov(gc, edi, l.rec(offsetof(SpanRecord, colorRowAddr))));
    e->put(__glOgMov(gc, ebp, l.rec(offsetof(SpanRecord, colorStep))));
    e->put(__glOgMov(gc, esi, ebx));
    e->put(__glOgMov(gc, eax, l.rec(offsetof(SpanRecord, redRow))));
    e->bind(loop);
    e->put(__glOgMov(gc, edx, eax));
    e->put(__glOgShr(gc, edx, e->imm(16)));
    StepColour(l, s);
    StorePixel(*e, s.pixelBytes);
    e->put(__glOgAdd(gc, edi, ebp));
    e->put(__glOgDec(gc, esi));
    e->put(__glOgJne(gc, loop));
    return;
  }

  // The count moves to the frame because EBX is needed for green.
  e->put(__glOgMov(gc, l.local(pixelsLeft), ebx));
  e->move(l.rec(offsetof(SpanRecord, colorAddr)), l.rec(offsetof(SpanRecord, colorRowAddr)));
  if (s.depthActive) {
    e->move(l.rec(offsetof(SpanRecord, z)), l.rec(offsetof(SpanRecord, zRow)));
    e->move(l.rec(offsetof(SpanRecord, depthAddr)), l.rec(offsetof(SpanRecord, depthRowAddr)));
  }
  if (s.dither) e->put(__glOgMov(gc, l.local(ditherColumn), e->imm(0)));
  if (computed) {
    // Smooth colour starts at the line's values; flat colour sits in the current fields.
    const size_t at = s.smooth ? 4 : 0;
    // The offset of 4 relies on each channel's line-start field directly following its current
    // field.
    e->put(__glOgMov(gc, eax, l.rec(offsetof(SpanRecord, red) + at)));
    if (s.rgba) {
      e->put(__glOgMov(gc, ebx, l.rec(offsetof(SpanRecord, green) + at)));
      e->put(__glOgMov(gc, ecx, l.rec(offsetof(SpanRecord, blue) + at)));
    }
  }

  e->bind(loop);
  if (s.depthActive) {
    e->put(__glOgMov(gc, ebp, l.rec(offsetof(SpanRecord, depthStep))));
    e->put(__glOgMov(gc, edi, l.rec(offsetof(SpanRecord, depthAddr))));
    e->put(__glOgMov(gc, edx, l.rec(offsetof(SpanRecord, zDx))));
    e->put(__glOgMov(gc, esi, l.rec(offsetof(SpanRecord, z))));
    // Both additions come before the compare because they change the flags. The results are stored
    // for passing and failing pixels alike, so the failure path has no depth fields to step.
    e->put(__glOgAdd(gc, edx, esi));
    e->put(__glOgAdd(gc, ebp, edi));
    // A 16-bit depth buffer is compared with the upper half of z, while the full value goes on in
    // EDX.
    if (s.depth16) e->put(__glOgShr(gc, esi, e->imm(16)));
    if (s.depthFunc != 7 && s.depthFunc != 0) {
      if (s.depth16) e->put(__glOgOpsize(gc));
      e->put(__glOgCmp(gc, esi, __glOgMemBase(gc, nullptr, edi)));
    }
    // The moves leave the flags of the compare for the failure jump.
    e->put(__glOgMov(gc, l.rec(offsetof(SpanRecord, depthAddr)), ebp));
    e->put(__glOgMov(gc, l.rec(offsetof(SpanRecord, z)), edx));
    DepthFailJump(*e, s.depthFunc, fail);
    if (s.depthWrites) {
      if (s.depth16) e->put(__glOgOpsize(gc));
      e->put(__glOgMov(gc, __glOgMemBase(gc, nullptr, edi), esi));
    }
    // Without colour writes the pixel is finished here and shares the stepping of the failure
    // path.
    if (!s.colorWrites) e->put(__glOgJmp(gc, fail));
  }
  if (s.dither) {
    e->put(__glOgMov(gc, esi, l.rec(offsetof(SpanRecord, ditherCursor))));
    e->put(__glOgMov(gc, ebp, l.local(ditherColumn)));
    e->put(__glOgMov(gc, edx, ebp));
    e->put(__glOgInc(gc, ebp));
    e->put(__glOgAnd(gc, ebp, e->imm(3)));
    e->put(__glOgMov(gc, l.local(ditherColumn), ebp));
    e->put(__glOgMov(gc, esi, __glOgMem(gc, nullptr, esi, edx, 4)));
  }
  if (computed) {
    e->put(__glOgMov(gc, edx, eax));
    if (s.rgba) {
      e->put(__glOgMov(gc, ebp, ecx));
      if (s.dither) {
        e->put(__glOgAdd(gc, edx, esi));
        e->put(__glOgAdd(gc, ebp, esi));
        // ESI holds the dither entry, so green is added into it only after red and blue have used
        // it. The running channels stay undithered; otherwise the offsets would pile up along the
        // span.
        e->put(__glOgAdd(gc, esi, ebx));
      } else {
        e->put(__glOgMov(gc, esi, ebx));
      }
      PlaceChannel(*e, edx, s.shift[0], s.max[0]);
      PlaceChannel(*e, esi, s.shift[1], s.max[1]);
      PlaceChannel(*e, ebp, s.shift[2], s.max[2]);
      e->put(__glOgOr(gc, edx, ebp));
      e->put(__glOgOr(gc, edx, esi));
    } else {
      if (s.dither) e->put(__glOgAdd(gc, edx, esi));
      e->put(__glOgShr(gc, edx, e->imm(16)));
    }
  } else {
    // With neither smooth colour nor dither, redRow already holds the finished pixel.
    e->put(__glOgMov(gc, edx, l.rec(offsetof(SpanRecord, redRow))));
  }
  if (s.smooth) StepColour(l, s);
  e->put(__glOgMov(gc, edi, l.rec(offsetof(SpanRecord, colorAddr))));
  e->put(__glOgMov(gc, ebp, l.rec(offsetof(SpanRecord, colorStep))));
  e->put(__glOgAdd(gc, ebp, edi));
  e->put(__glOgMov(gc, l.rec(offsetof(SpanRecord, colorAddr)), ebp));
  if (s.colorWrites) StorePixel(*e, s.pixelBytes);
  e->put(__glOgDec(gc, __glOgMemBase(gc, e->imm(pixelsLeft), R(OG_ESP))));
  e->put(__glOgJne(gc, loop));

  if (s.depthActive) {
    e->put(__glOgJmp(gc, end));
    // A pixel that failed (or writes no colour): everything still advances.
    e->bind(fail);
    if (s.smooth) StepColour(l, s);
    if (s.dither) StepDitherColumn(l, ditherColumn);
    e->put(__glOgMov(gc, ebp, l.rec(offsetof(SpanRecord, colorStep))));
    e->put(__glOgAdd(gc, l.rec(offsetof(SpanRecord, colorAddr)), ebp));
    e->put(__glOgDec(gc, __glOgMemBase(gc, e->imm(pixelsLeft), R(OG_ESP))));
    e->put(__glOgJne(gc, loop));
    e->bind(end);
  }
}
