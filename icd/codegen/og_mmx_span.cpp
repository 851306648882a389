// The MMX span walk: the scan lines and edges of the fused walk, with every span drawn in groups
// of four pixels that lie 4-pixel (8- or 4-byte) aligned in memory. A span is turned into memory
// order first, so that one code path serves both span directions: its lowest pixel, the lane of
// that pixel in its aligned group, and the colour lanes of that group follow from the span's
// start, its length and the triangle's direction. The groups at the ends store only the lanes
// inside the span; every load reads an aligned group that holds at least one pixel of the span,
// so no access reaches past the span's own aligned groups.
//
// Colour travels in 16-bit words: the record's 16.16 values are shifted in place once per
// triangle so that the high word carries the component with full range at 2^15 (alpha with 1.0
// at 0x4000). A span's lanes start from the high word of its line-start value, and step by the
// high word of the pixel step rounded toward zero (so no lane overshoots the span's colour
// range, and the rounding never adds up over lines); pixels thus differ from the scalar walk's
// by at most the steps' dropped fractions.
//
// Under a depth test each group is tested first: its z lanes are the record's 32-bit values
// (formed as the scalar walk steps them, so the stored words are the same) and stay in MM4 for
// the whole span. The stored words are read at the group's own place in the depth buffer, whose
// rows are padded to four pixels: where its lanes are those of the colour group (the buffers'
// rows share the four-pixel grid) a first or last group is merged in place as one aligned group;
// otherwise the words of its lanes are copied to the stack and back, so that nothing outside the
// span is read or written there.
#include "codegen/og_mmx_span.h"

#include <stddef.h>
#include <stdint.h>

#include "codegen/og_emit.h"
#include "codegen/og_gen.h"
#include "codegen/og_mmx.h"
#include "codegen/og_mmx_depth.h"
#include "codegen/og_mmx_group.h"
#include "codegen/og_state.h"
#include "codegen/og_walk.h"
#include "frame/context.h"
#include "raster/buffer.h"
#include "raster/span_depth.h"
#include "raster/spanrec.h"
#include "raster/texture_image.h"

namespace {

// What the walk keeps per triangle and per span: words below the record on the stack (the data
// block in front of the code shares a page with it, and writes there would count as changes of
// the code). Values that a group reads as 8-byte words are written as 8-byte words.
struct alignas(8) MmxSpanLocals {
  GLint walk[4];         // the walk's own words: lines left at 8
  // Smooth colour: colour words.
  GLshort step1[4][4];   // pixel steps in the spans' direction: red, green, blue, alpha
  GLshort step4[4][4];   // four-pixel steps in memory order
  GLshort laneMul[4];    // (0, 1, 2, 3) times the direction
  // Flat colour: its words (blending, dither) and the span's pixel.
  GLshort flat[4][4];    // flat red, green, blue and alpha words
  GLshort flatPixel[4];  // the flat pixel of the span, dithered for its row and phase
  GLshort alpha[4];       // smooth colour's alpha lanes, which blending reads
  GLshort unpacked[4];    // blending: an 8-bit destination group as words
  GLshort alphaBytes[4];  // blending: the alpha bytes beside a colour factor
  GLint zLanes[2];        // blending under a depth test: the z lanes while a colour factor has MM4
  GLshort rowDither[3][4];  // blending under a depth test: the row's dither on the bytes' scale,
                            // high bytes set
  GLint dirMask;  // 0 for left-to-right spans, -1 for right-to-left ones
  // Depth: the memory-order pixel and four-pixel steps of z (twice each), and where the depth
  // group of a first or last group is off the colour group's grid, its stored words.
  GLint zStep[2], zStep4[2];
  GLushort zGroup[4];
  GLuint laneBytes;  // the lane mask bytes of a first or last group
  GLint pixels;      // the span's pixels after its first group
};

// The walk's constants, written at generation into the data bytes in front of its code.
struct alignas(8) MmxSpanConstants {
  GLshort dither[16][3][4];  // [4 x (y & 3) + phase of lane 0][component], per lane
  GLushort blendDither[16][3][4];  // the same on the blend's bytes' scale, high bytes set
  GLint firstMask[4];        // lanes from the start lane on, by start lane
  GLint lastMask[4];         // lanes below the end lane, by end lane (0: all)
  GLuint laneBytes[16];      // lane bits as mask bytes, 0xFF per lane
};

enum : GLint { LOCALS = (GLint)sizeof(MmxSpanLocals) };
static_assert(offsetof(MmxSpanLocals, step1) == 16, "the walk's words come first");

const GLint kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

const size_t kColorFields[4] = {offsetof(SpanRecord, red), offsetof(SpanRecord, green),
                                offsetof(SpanRecord, blue), offsetof(SpanRecord, alpha)};

struct MmxWalk {
  OgEmitter e;
  const OgMmxSpanShape &s;
  MmxSpanConstants *k;
  GLint bytes, groupBytes, bytesLog2;
  GLint shift[4];  // left shift of each component's 16.16 value into a colour word
  OgNode *storeLanes;
  OgNode *someLanes[2];  // the depth test's per-lane stores: first or last group, full group
  GLint bias;    // bytes pushed since the walk's own frame (a subroutine's return address)
  bool indexed;  // the full-group loop: group EBX of the colour (EDI) and depth (EBP) addresses

  // The current group's colour pixels and stored depth words.
  OgNode *group() {
    return indexed ? e.at(OG_EDI, OG_EBX, groupBytes, 0)
                   : __glOgMemBase(e.gc, nullptr, OgR32(OG_EDI));
  }
  OgNode *depthGroup() { return indexed ? e.at(OG_EBP, OG_EBX, 8, 0) : e.at(OG_EBP, 0); }

  OgNode *rec(size_t field) { return e.at(OG_ESP, bias + LOCALS + (GLint)field); }
  OgNode *local(size_t offset) { return e.at(OG_ESP, bias + (GLint)offset); }
  // [constant + index x scale]
  OgNode *constAt(const void *p, GLint index, GLint scale) {
    return __glOgMem(e.gc, e.imm((GLint)(uintptr_t)p), nullptr, OgR32(index), scale);
  }
  GLint components() const { return s.alpha ? 4 : 3; }
  // Without a depth test MM4 is free for the blend, unless a colour factor takes it: it holds the
  // alpha lanes of smooth colour, which then step without a trip through memory, or else the
  // products' add. Under a depth test it holds the z lanes, which wait on the stack only while
  // such a factor has it.
  bool mm4FreeForBlend() const {
    return s.blend && !s.depth && !__glOgMmxBlendUsesMm4(s.srcFactor, s.dstFactor);
  }
  bool alphaInMm4() const { return mm4FreeForBlend() && s.smooth && s.alpha; }
  bool holdsBias() const { return mm4FreeForBlend() && !alphaInMm4(); }
  bool savesZLanes() const { return s.blend && s.depth && __glOgMmxBlendUsesMm4(s.srcFactor, s.dstFactor); }
};

OgNode *R(GLint n) { return OgR32(n); }

// Broadcasts the low word of reg to its four words.
void Broadcast(OgEmitter &e, OgNode *reg) {
  e.put(__glOgPunpcklwd(e.gc, reg, reg));
  e.put(__glOgPunpckldq(e.gc, reg, reg));
}

void WriteConstants(MmxWalk &w) {
  MmxSpanConstants *k = w.k;
  *k = MmxSpanConstants{};
  const GLint maxima[3] = {w.s.format.redMax, w.s.format.greenMax, w.s.format.blueMax};
  for (GLint row = 0; row < 4; row++)
    for (GLint phase = 0; phase < 4; phase++)
      for (GLint c = 0; c < 3; c++)
        for (GLint j = 0; j < 4; j++)
          k->dither[4 * row + phase][c][j] =
              (GLshort)((kBayer[row][(phase + j) & 3] * 0x1000) >> (__glFloorLog2(maxima[c]) + 2));
  // The blend adds the row's dither on its bytes' scale, with the high byte that its saturating
  // add takes.
  for (GLint i = 0; i < 16; i++)
    for (GLint c = 0; c < 3; c++)
      for (GLint j = 0; j < 4; j++) k->blendDither[i][c][j] = (GLushort)(0xFF00 | k->dither[i][c][j] >> 7);
  for (GLint i = 0; i < 4; i++) {
    k->firstMask[i] = 0xF & (0xF << i);
    k->lastMask[i] = i ? (1 << i) - 1 : 0xF;
  }
  for (GLuint bits = 0; bits < 16; bits++)
    for (GLuint lane = 0; lane < 4; lane++)
      if (bits & 1 << lane) k->laneBytes[bits] |= 0xFFu << 8 * lane;
}

// Once per triangle: the direction, the z steps, the colour words and their steps, the flat
// pixel.
void EmitTriangleSetup(MmxWalk &w) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *mm0 = OgMm(0), *mm5 = OgMm(5), *mm6 = OgMm(6),
         *mm7 = OgMm(7);
  e.put(__glOgMov(gc, eax, w.rec(offsetof(SpanRecord, dir))));
  e.put(__glOgSar(gc, eax, e.imm(31)));
  e.put(__glOgMov(gc, w.local(offsetof(MmxSpanLocals, dirMask)), eax));
  if (w.s.depth) {
    // z's steps in memory order (the pixel step times the direction), formed in a register.
    e.put(__glOgMov(gc, ecx, w.rec(offsetof(SpanRecord, zDx))));
    e.put(__glOgXor(gc, ecx, eax));
    e.put(__glOgSub(gc, ecx, eax));
    e.put(__glOgMovd(gc, mm0, ecx));
    e.put(__glOgPunpckldq(gc, mm0, mm0));
    e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, zStep)), mm0));
    e.put(__glOgPslld(gc, mm0, e.imm(2)));
    e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, zStep4)), mm0));
  }
  if (w.s.smooth) {
    e.put(__glOgMovd(gc, mm6, w.rec(offsetof(SpanRecord, dir))));
    Broadcast(e, mm6);
    e.put(__glOgMovq(gc, mm7, mm6));
    e.put(__glOgPmullw(gc, mm7, __glOgQwordConst(gc, 0, 1, 2, 3)));
    e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, laneMul)), mm7));
    e.put(__glOgPsllw(gc, mm6, e.imm(2)));
    for (GLint k = 0; k < w.components(); k++) {
      const size_t c = kColorFields[k];
      OgNode *const slots[4] = {w.rec(c + 4), w.rec(c + 8), w.rec(c + 16), w.rec(c + 20)};
      e.out = __glOgEmitShiftSlots(gc, e.out, slots, mm0, w.shift[k]);
      // The pixel step's high word, rounded toward zero so that no lane overshoots the span's
      // true colour range.
      e.put(__glOgMovd(gc, mm0, w.rec(c + 8)));
      e.out = __glOgEmitRoundBias(gc, e.out, mm0, mm5, 16);
      e.put(__glOgPsrad(gc, mm0, e.imm(16)));
      Broadcast(e, mm0);
      e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, step1) + 8 * k), mm0));
      e.put(__glOgPmullw(gc, mm0, mm6));
      e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, step4) + 8 * k), mm0));
    }
    return;
  }
  if (w.s.blend || w.s.dither) {
    for (GLint k = 0; k < w.components(); k++) {
      e.put(__glOgMovd(gc, mm0, w.rec(kColorFields[k])));
      e.put(__glOgPslld(gc, mm0, e.imm(w.shift[k])));
      e.put(__glOgPsrld(gc, mm0, e.imm(16)));
      Broadcast(e, mm0);
      e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, flat) + 8 * k), mm0));
    }
  }
  if (!w.s.blend && !w.s.dither) {
    // The triangle routine packed the pixel already.
    e.put(__glOgMovd(gc, mm0, w.rec(offsetof(SpanRecord, redRow))));
    Broadcast(e, mm0);
    e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, flatPixel)), mm0));
  }
}

// The colour stage of one group at EDI, pixels left in MM0.
OgMmxColorState ColorState(MmxWalk &w, bool advance) {
  OgMmxColorState c{};
  c.smooth = w.s.smooth;
  c.blend = w.s.blend;
  c.advance = advance;
  c.advanceAlpha = w.s.alpha;
  c.flatPixel = w.local(offsetof(MmxSpanLocals, flatPixel));
  for (GLint k = 0; k < 4; k++) c.step[k] = w.local(offsetof(MmxSpanLocals, step4) + 8 * k);
  OgMmxBlendState &b = c.blendState;
  b.srcFactor = w.s.srcFactor;
  b.dstFactor = w.s.dstFactor;
  b.format = w.s.format;
  b.store = w.group();
  // Smooth colour blends its lanes (the stage reads them in their registers) and its alpha
  // lanes; flat colour its words.
  for (GLint k = 0; k < 4; k++) b.ops.src[k] = w.local(offsetof(MmxSpanLocals, flat) + 8 * (size_t)k);
  if (w.s.smooth) b.ops.src[3] = w.alphaInMm4() ? OgMm(4) : w.local(offsetof(MmxSpanLocals, alpha));
  for (GLint k = 0; k < 3; k++)
    b.ops.dither[k] = !w.s.dither ? nullptr
                      : w.s.depth ? w.local(offsetof(MmxSpanLocals, rowDither) + 8 * k)
                                  : w.e.at(OG_EBP, 8 * k);
  b.ops.unpacked = w.local(offsetof(MmxSpanLocals, unpacked));
  b.ops.alphaBytes = w.local(offsetof(MmxSpanLocals, alphaBytes));
  b.ops.roundBias = w.holdsBias() ? OgMm(4) : nullptr;
  return c;
}

void EmitColor(MmxWalk &w, bool advance) {
  const OgMmxColorState c = ColorState(w, advance);
  OgNode *zLanes = w.savesZLanes() ? w.local(offsetof(MmxSpanLocals, zLanes)) : nullptr;
  if (zLanes) w.e.put(__glOgMovq(w.e.gc, zLanes, OgMm(4)));
  w.e.out = __glOgGenMmxTexel(w.e.gc, w.e.out, &c);
  if (zLanes) w.e.put(__glOgMovq(w.e.gc, OgMm(4), zLanes));
}

// The four pixels of MM0 into the aligned group at EDI.
void EmitGroupStore(MmxWalk &w) {
  GlContext *gc = w.e.gc;
  OgNode *mm0 = OgMm(0), *at = w.group();
  if (w.bytes == 2) {
    w.e.put(__glOgMovq(gc, at, mm0));
    return;
  }
  w.e.put(__glOgPackuswb(gc, mm0, mm0));
  w.e.put(__glOgMovd(gc, at, mm0));
}

// The subroutine that stores the lanes of MM0 whose bit is set in ESI into the group at EDI;
// keeps every register but MM0.
void EmitStoreLanes(MmxWalk &w) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *eax = R(OG_EAX), *edx = R(OG_EDX), *esi = R(OG_ESI), *mm0 = OgMm(0);
  e.bind(w.storeLanes);
  e.put(__glOgPush(gc, eax));
  e.put(__glOgPush(gc, edx));
  if (w.bytes == 1) e.put(__glOgPackuswb(gc, mm0, mm0));
  e.put(__glOgMovd(gc, eax, mm0));
  if (w.bytes == 2) {
    e.put(__glOgPsrlq(gc, mm0, e.imm(32)));
    e.put(__glOgMovd(gc, edx, mm0));
  }
  for (GLint lane = 0; lane < 4; lane++) {
    OgNode *skip = e.label(), *at = e.at(OG_EDI, lane * w.bytes);
    e.put(__glOgTest(gc, esi, e.imm(1 << lane)));
    e.put(__glOgJe(gc, skip));
    if (w.bytes == 2) {
      e.put(__glOgOpsize(gc));
      e.put(__glOgMov(gc, at, lane < 2 ? eax : edx));
    } else {
      e.put(__glOgMov(gc, at, OgR8(lane & 1 ? 4 : 0)));  // AL, AH
    }
    e.bind(skip);
    // The next lane into the low half: words of EAX and EDX, or bytes pairs of EAX.
    if (w.bytes == 2 && (lane & 1) == 0) e.put(__glOgShr(gc, lane ? edx : eax, e.imm(16)));
    if (w.bytes == 1 && lane == 1) e.put(__glOgShr(gc, eax, e.imm(16)));
  }
  e.put(__glOgPop(gc, edx));
  e.put(__glOgPop(gc, eax));
  e.put(__glOgRet(gc));
}

// The stored depth words of the lanes in ESI between the group at EBP and the stack copy;
// changes ECX.
void EmitCopyDepth(MmxWalk &w, bool toStack) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *ecx = R(OG_ECX);
  for (GLint lane = 0; lane < 4; lane++) {
    OgNode *skip = e.label(), *mem = e.at(OG_EBP, 2 * lane);
    OgNode *copy = w.local(offsetof(MmxSpanLocals, zGroup) + 2 * (size_t)lane);
    e.put(__glOgTest(gc, R(OG_ESI), e.imm(1 << lane)));
    e.put(__glOgJe(gc, skip));
    e.put(__glOgOpsize(gc));
    e.put(__glOgMov(gc, ecx, toStack ? mem : copy));
    e.put(__glOgOpsize(gc));
    e.put(__glOgMov(gc, toStack ? copy : mem, ecx));
    e.bind(skip);
  }
}

// The depth test of the group whose stored words `depth` holds, then its colour and store where
// every lane (of the group's lanes) passed; on to `after`, or falls through when the group is
// finished by the test (stored lane by lane, or not at all). A stack copy of the stored words
// (`copied`) goes back to the buffer after a depth write.
void EmitTestedGroup(MmxWalk &w, OgNode *depth, bool partial, bool advance, bool copied,
                     OgNode *after) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *next = e.label();
  const bool copyBack = copied && w.s.depthWrite;
  const OgMmxColorState color = ColorState(w, advance);
  OgMmxDepthState d{};
  d.func = w.s.depthFunc;
  d.write = w.s.depthWrite;
  d.advance = advance;
  d.depth = depth;
  d.laneMask = partial ? w.local(offsetof(MmxSpanLocals, laneBytes)) : nullptr;
  d.pixelStep = w.local(offsetof(MmxSpanLocals, zStep));
  d.groupStep = w.local(offsetof(MmxSpanLocals, zStep4));
  d.color = &color;
  d.perLaneStore = w.someLanes[partial ? 0 : 1];
  d.next = next;
  e.out = __glOgGenMmxDepthTest(gc, e.out, &d);
  // Every lane passed.
  if (copyBack) EmitCopyDepth(w, false);
  EmitColor(w, advance);
  if (partial)
    e.put(__glOgCall(gc, w.storeLanes));
  else
    EmitGroupStore(w);
  e.put(__glOgJmp(gc, after));
  // Some or no lane passed: stored (by the per-lane subroutine) or skipped already.
  e.bind(next);
  if (copyBack) EmitCopyDepth(w, false);
}

// One group at EDI (depth at EBP): a first or last one with its lanes in ESI (partial), or a
// full one; the colour and depth lanes move on by four pixels after it when `advance`.
void EmitGroup(MmxWalk &w, bool partial, bool advance) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  if (!w.s.depth) {
    EmitColor(w, advance);
    if (partial)
      e.put(__glOgCall(gc, w.storeLanes));
    else
      EmitGroupStore(w);
    return;
  }
  OgNode *ecx = R(OG_ECX), *ebp = R(OG_EBP), *after = e.label();
  if (!partial) {
    EmitTestedGroup(w, w.depthGroup(), false, advance, false, after);
    e.bind(after);
    return;
  }
  OgNode *inPlace = e.label();
  e.put(__glOgMov(gc, ecx, w.constAt(w.k->laneBytes, OG_ESI, 4)));
  e.put(__glOgMov(gc, w.local(offsetof(MmxSpanLocals, laneBytes)), ecx));
  // On the colour group's grid the depth group is one aligned group of the padded row: merged in
  // place. Off it, the lanes' words go through the stack.
  e.put(__glOgTest(gc, ebp, e.imm(7)));
  e.put(__glOgJe(gc, inPlace));
  EmitCopyDepth(w, true);
  EmitTestedGroup(w, w.local(offsetof(MmxSpanLocals, zGroup)), true, advance, true, after);
  e.put(__glOgJmp(gc, after));
  e.bind(inPlace);
  EmitTestedGroup(w, e.at(OG_EBP, 0), true, advance, false, after);
  e.bind(after);
}

// The depth test's per-lane store: the group's colour, without moving the lanes on, stored in the
// lanes whose mask byte in ECX is set; a full group's at group EBX of EDI. Keeps the depth lanes
// in MM4 and every register but ECX.
void EmitSomeLanes(MmxWalk &w, bool full) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *ecx = R(OG_ECX), *esi = R(OG_ESI), *edi = R(OG_EDI);
  e.bind(w.someLanes[full ? 1 : 0]);
  w.bias = 4;
  if (full) {
    e.put(__glOgPush(gc, edi));
    e.put(__glOgLea(gc, edi, e.at(OG_EDI, OG_EBX, w.groupBytes, 0)));
    w.bias = 8;
  }
  EmitColor(w, false);
  e.put(__glOgPush(gc, esi));
  // One bit per mask byte: bits 0, 9, 18 and 27 folded down to bits 0 to 3.
  e.put(__glOgMov(gc, esi, ecx));
  e.put(__glOgAnd(gc, esi, e.imm(0x08040201)));
  e.put(__glOgMov(gc, ecx, esi));
  e.put(__glOgShr(gc, ecx, e.imm(16)));
  e.put(__glOgOr(gc, esi, ecx));
  e.put(__glOgMov(gc, ecx, esi));
  e.put(__glOgShr(gc, ecx, e.imm(8)));
  e.put(__glOgOr(gc, esi, ecx));
  e.put(__glOgAnd(gc, esi, e.imm(15)));
  e.put(__glOgCall(gc, w.storeLanes));
  e.put(__glOgPop(gc, esi));
  if (full) e.put(__glOgPop(gc, edi));
  e.put(__glOgRet(gc));
  w.bias = 0;
}

// Per span under a depth test, with EAX = the walk index of the first group's lane 0, EBX = the
// span's length, ECX = its start lane and EDX = the direction mask: the z lanes into MM4 (lanes 0
// and 2, formed in registers) and EBP = the depth address of the first group's lane 0. Changes
// ESI and MM5.
void EmitDepthLanes(MmxWalk &w) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *eax = R(OG_EAX), *ecx = R(OG_ECX), *edx = R(OG_EDX), *esi = R(OG_ESI), *ebp = R(OG_EBP);
  OgNode *mm4 = OgMm(4), *mm5 = OgMm(5);
  // z wraps as the scalar walk's adds do: lane 0 = line start + index x pixel step.
  e.put(__glOgMov(gc, esi, w.rec(offsetof(SpanRecord, zDx))));
  e.put(__glOgImul(gc, esi, eax));
  e.put(__glOgAdd(gc, esi, w.rec(offsetof(SpanRecord, zRow))));
  e.put(__glOgMov(gc, ebp, w.local(offsetof(MmxSpanLocals, zStep))));
  e.put(__glOgMovd(gc, mm4, esi));
  e.put(__glOgLea(gc, esi, __glOgMem(gc, nullptr, esi, ebp, 2)));
  e.put(__glOgMovd(gc, mm5, esi));
  e.put(__glOgPunpckldq(gc, mm4, mm5));
  // The lowest pixel's depth word, then back to the group's lane 0.
  e.put(__glOgLea(gc, esi, e.at(OG_EBX, -1)));
  e.put(__glOgAnd(gc, esi, edx));
  e.put(__glOgAdd(gc, esi, ecx));
  e.put(__glOgAdd(gc, esi, esi));
  e.put(__glOgMov(gc, ebp, w.rec(offsetof(SpanRecord, depthRowAddr))));
  e.put(__glOgSub(gc, ebp, esi));
}

// One span: EAX = the record's x of its first pixel, EBX = its length (at least 1); falls
// through at its end.
void EmitSpan(MmxWalk &w, OgNode *edges) {
  OgEmitter &e = w.e;
  GlContext *gc = e.gc;
  OgNode *eax = R(OG_EAX), *ebx = R(OG_EBX), *ecx = R(OG_ECX), *edx = R(OG_EDX), *esi = R(OG_ESI),
         *edi = R(OG_EDI);
  OgNode *mm0 = OgMm(0), *mm5 = OgMm(5);

  // Memory order: the lowest pixel is the first one left to right, the last one right to left.
  e.put(__glOgMov(gc, edx, w.local(offsetof(MmxSpanLocals, dirMask))));
  e.put(__glOgLea(gc, ecx, e.at(OG_EBX, -1)));
  e.put(__glOgAnd(gc, ecx, edx));
  // The lowest pixel's window x (the record's x is negated right to left).
  if (w.s.dither) {
    e.put(__glOgAdd(gc, eax, ecx));
    e.put(__glOgXor(gc, eax, edx));
    e.put(__glOgSub(gc, eax, edx));
  }
  e.put(__glOgMov(gc, esi, w.rec(offsetof(SpanRecord, colorRowAddr))));
  if (w.bytesLog2) e.put(__glOgShl(gc, ecx, e.imm(w.bytesLog2)));
  e.put(__glOgSub(gc, esi, ecx));
  e.put(__glOgMov(gc, edi, esi));
  e.put(__glOgAnd(gc, edi, e.imm(-w.groupBytes)));
  e.put(__glOgAnd(gc, esi, e.imm(w.groupBytes - 1)));
  if (w.bytesLog2) e.put(__glOgShr(gc, esi, e.imm(w.bytesLog2)));
  e.put(__glOgMov(gc, ecx, esi));  // the start lane i
  // The dither of the span: the row by y, the lanes by the x of the group's lane 0.
  if (w.s.dither) {
    e.put(__glOgSub(gc, eax, ecx));
    e.put(__glOgAnd(gc, eax, e.imm(3)));
    e.put(__glOgMov(gc, esi, w.rec(offsetof(SpanRecord, y))));
    e.put(__glOgAnd(gc, esi, e.imm(3)));
    e.put(__glOgLea(gc, esi, __glOgMem(gc, nullptr, eax, esi, 4)));
    e.put(__glOgLea(gc, esi, __glOgMem(gc, nullptr, esi, esi, 2)));  // x 3 words of 8 bytes
  }
  auto dither = [&](GLint k) { return w.constAt(w.k->dither[0][k], OG_ESI, 8); };
  if (w.s.smooth || w.s.depth) {
    // Lane k of the first group is pixel k - i in memory order: walk index k - i left to
    // right, n - 1 + i - k right to left; EAX = the index of lane 0.
    e.put(__glOgLea(gc, eax, __glOgMem(gc, e.imm(-1), ebx, ecx, 2)));
    e.put(__glOgAnd(gc, eax, edx));
    e.put(__glOgSub(gc, eax, ecx));
  }
  if (w.s.smooth) {
    // Lane k = the line start's high word + the lane's walk index x the step word (the index in
    // MM6, as MM4 may hold the blend's bias for the triangle or take the alpha lanes).
    OgNode *index = OgMm(6);
    e.put(__glOgMovd(gc, index, eax));
    Broadcast(e, index);
    e.put(__glOgPaddw(gc, index, w.local(offsetof(MmxSpanLocals, laneMul))));
    for (GLint k = 0; k < w.components(); k++) {
      OgNode *lanes = k < 3 ? OgMm(1 + k) : w.alphaInMm4() ? OgMm(4) : mm5;
      // The line start's high word is the low word of the four bytes from its middle on.
      e.put(__glOgMovd(gc, lanes, w.rec(kColorFields[k] + 6)));
      Broadcast(e, lanes);
      e.put(__glOgMovq(gc, mm0, index));
      e.put(__glOgPmullw(gc, mm0, w.local(offsetof(MmxSpanLocals, step1) + 8 * k)));
      e.put(__glOgPaddw(gc, lanes, mm0));
      if (k == 3 && !w.alphaInMm4()) e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, alpha)), lanes));
      // Unblended, the row's dither goes onto the lanes once per span.
      if (k < 3 && w.s.dither && !w.s.blend) e.put(__glOgPaddw(gc, lanes, dither(k)));
    }
  }
  if (w.s.dither && w.s.blend) {
    // The blend reads the row's dither where it lies, through EBP, which only a depth test takes;
    // under one it is copied beside the other locals.
    OgNode *row = w.constAt(w.k->blendDither[0][0], OG_ESI, 8);
    if (!w.s.depth) {
      e.put(__glOgLea(gc, R(OG_EBP), row));
    } else {
      for (GLint k = 0; k < 3; k++) {
        e.put(__glOgMovq(gc, mm0, w.constAt(w.k->blendDither[0][k], OG_ESI, 8)));
        e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, rowDither) + 8 * k), mm0));
      }
    }
  }
  if (w.s.dither && !w.s.blend && !w.s.smooth) {
    for (GLint k = 0; k < 3; k++) {
      e.put(__glOgMovq(gc, OgMm(1 + k), w.local(offsetof(MmxSpanLocals, flat) + 8 * k)));
      e.put(__glOgPaddw(gc, OgMm(1 + k), dither(k)));
    }
    OgMmxColorState pack = ColorState(w, false);
    pack.smooth = GL_TRUE;
    e.out = __glOgGenMmxTexel(gc, e.out, &pack);
    e.put(__glOgMovq(gc, w.local(offsetof(MmxSpanLocals, flatPixel)), mm0));
  }
  if (w.s.depth) EmitDepthLanes(w);

  // Groups: a first one unless the span starts a group and fills it, the full ones, a last one.
  OgNode *full = e.label(), *haveMask = e.label(), *loop = e.label(), *last = e.label();
  e.put(__glOgLea(gc, eax, __glOgMem(gc, nullptr, ecx, ebx, 1)));  // end lane i + n
  e.put(__glOgTest(gc, ecx, ecx));
  OgNode *partial = e.label();
  e.put(__glOgJne(gc, partial));
  e.put(__glOgCmp(gc, ebx, e.imm(4)));
  e.put(__glOgJge(gc, full));
  e.bind(partial);
  e.put(__glOgMov(gc, esi, w.constAt(w.k->firstMask, OG_ECX, 4)));
  e.put(__glOgCmp(gc, eax, e.imm(4)));
  e.put(__glOgJge(gc, haveMask));
  e.put(__glOgAnd(gc, esi, w.constAt(w.k->lastMask, OG_EAX, 4)));
  e.bind(haveMask);
  EmitGroup(w, true, true);
  e.put(__glOgAdd(gc, edi, e.imm(w.groupBytes)));
  if (w.s.depth) e.put(__glOgAdd(gc, R(OG_EBP), e.imm(8)));
  e.put(__glOgLea(gc, ebx, e.at(OG_EAX, -4)));
  e.put(__glOgTest(gc, ebx, ebx));
  e.put(__glOgJle(gc, edges));
  // The full groups: EBX counts up to 0 over the groups behind the moved addresses.
  e.bind(full);
  OgGroupCountState count{};
  count.savedCount = w.local(offsetof(MmxSpanLocals, pixels));
  count.scratch = ecx;
  count.colorAddr = edi;
  count.depthAddr = w.s.depth ? R(OG_EBP) : nullptr;
  count.colorGroupBytes = w.groupBytes;
  count.depthGroupBytes = 8;
  count.lastGroup = last;
  e.out = __glOgEmitGroupCount(gc, e.out, &count);
  e.bind(loop);
  w.indexed = true;
  EmitGroup(w, false, true);
  w.indexed = false;
  e.put(__glOgInc(gc, ebx));
  e.put(__glOgJne(gc, loop));
  e.bind(last);
  e.put(__glOgMov(gc, ebx, w.local(offsetof(MmxSpanLocals, pixels))));
  e.put(__glOgAnd(gc, ebx, e.imm(3)));
  e.put(__glOgJe(gc, edges));
  e.put(__glOgMov(gc, esi, w.constAt(w.k->lastMask, OG_EBX, 4)));
  EmitGroup(w, true, false);
}

}  // namespace

GLboolean __glOgMmxSpanShape(GlContext *gc, OgMmxSpanShape *s) {
#if !defined(__i386__)
  // The triangle routine that enters a fused walk is generated only in the i386 build.
  (void)gc, (void)s;
  return GL_FALSE;
#else
  const GLuint mode = gc->span.rasterMode;
  const GLuint unsupported = MODE_TEXTURE | MODE_STIPPLE | MODE_STENCIL | MODE_LOGICOP |
                             MODE_ALPHATEST | MODE_FOG | MODE_OFFSET_FILL | MODE_MASKED;
  const BufferObject *db = gc->drawBuffer;
  if (!__glOgMmxSpanUsable(gc) || (mode & unsupported) || !(mode & MODE_RGBA) || !db ||
      gc->access.twoBuffers || __glOgTriangleDisabled())
    return GL_FALSE;
  const bool layoutOk = db->bytesPerPixel == 1 ? db->layout == LAYOUT_RGB332
                                               : db->layout == LAYOUT_RGB555 ||
                                                     db->layout == LAYOUT_RGB565;
  if (!layoutOk) return GL_FALSE;
  *s = OgMmxSpanShape{};
  s->smooth = (mode & MODE_SMOOTH) != 0;
  s->dither = (mode & MODE_DITHER) != 0;
  s->blend = (mode & MODE_BLEND) != 0;
  if (s->blend) {
    s->srcFactor = gc->colorBufferState.blendSrc;
    s->dstFactor = gc->colorBufferState.blendDst;
    s->alpha = __glOgBlendFactorUsesAlpha(s->srcFactor) || __glOgBlendFactorUsesAlpha(s->dstFactor);
  }
  const GlDepthState &ds = gc->depthState;
  s->depth = (mode & MODE_DEPTH) && (ds.writeEnable || ds.func != GL_ALWAYS);
  if (s->depth) {
    // 16-bit depth words that hold the incoming values as they are; the x87 walk keeps the rest.
    const BufferObject &zb = gc->buffers.depthBuffer;
    if (zb.bytesPerPixel != 2 || !__glDepthStoredAsIncoming(&zb)) return GL_FALSE;
    s->depthWrite = ds.writeEnable != 0;
    s->depthFunc = ds.func;
  }
  OgMmxPixelFormat &f = s->format;
  f.bytesPerPixel = db->bytesPerPixel;
  f.redMax = db->redMax, f.greenMax = db->greenMax, f.blueMax = db->blueMax;
  f.redShift = db->redShift, f.greenShift = db->greenShift, f.blueShift = db->blueShift;
  return GL_TRUE;
#endif
}

GLubyte *__glOgGenMmxSpan(GlContext *gc, GLubyte *out) {
  OgMmxSpanShape shape;
  if (!__glOgMmxSpanShape(gc, &shape)) {
    __glOgEmitFail(gc);
    return out;
  }
  MmxWalk w{{gc, out}, shape, nullptr, shape.format.bytesPerPixel, 4 * shape.format.bytesPerPixel,
            shape.format.bytesPerPixel == 2 ? 1 : 0, {}, nullptr, {}, 0, false};
  w.k = (MmxSpanConstants *)((uintptr_t)(out - 1993) & ~(uintptr_t)7);
  static_assert(sizeof(MmxSpanConstants) <= 1993 - 64, "the constants fit in front of the code");
  const GLint maxima[3] = {shape.format.redMax, shape.format.greenMax, shape.format.blueMax};
  for (GLint k = 0; k < 3; k++) w.shift[k] = 14 - __glFloorLog2(maxima[k]);
  w.shift[3] = 6;  // alpha in 0..255
  WriteConstants(w);
  w.storeLanes = __glOgNewLabel(gc);
  w.someLanes[0] = __glOgNewLabel(gc);
  w.someLanes[1] = __glOgNewLabel(gc);

  OgEmitter &e = w.e;
  OgNode *esp = R(OG_ESP);
  OgNode *lineLoop = e.label(), *line = e.label(), *segmentEnd = e.label(), *done = e.label(),
         *edges = e.label();
  e.put(__glOgSub(gc, esp, e.imm(LOCALS)));
  EmitTriangleSetup(w);
  if (w.holdsBias()) e.put(__glOgMovq(gc, OgMm(4), __glOgMmxRoundBias(gc)));

  __glOgEmitWalkLines(&e, LOCALS, lineLoop, line, segmentEnd, edges);
  EmitSpan(w, edges);

  __glOgEmitWalkEdges(&e, LOCALS, __glOgWalkShape(gc), edges, line);
  __glOgEmitWalkSegments(&e, LOCALS, segmentEnd, lineLoop, done, GL_TRUE);
  EmitStoreLanes(w);
  if (shape.depth) {
    EmitSomeLanes(w, false);
    EmitSomeLanes(w, true);
  }
  return e.out;
}
