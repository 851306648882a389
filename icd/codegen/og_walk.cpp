// The generic span walk: generated per rendering state, it walks the scan lines of the triangle
// that a triangle routine left in the SpanRecord on the stack, and hands every group of up to 32
// pixels to the context's first span stage with a coverage mask. It keeps everything in the
// record, so the stages see the same values as under the fixed rasterizer.
//
// Entered by a jump with ESP at the record; leaves by jumping through the context's return word
// with EAX = 1, after closing the frame-buffer access that the triangle routine opened.
#include <stddef.h>

#include "codegen/og_emit.h"
#include "codegen/og_gen.h"
#include "codegen/og_mmx_span.h"
#include "codegen/og_walk.h"
#include "frame/context.h"
#include "raster/span_depth.h"
#include "raster/spanrec.h"

namespace {

// The walk's own words below the record.
enum : GLint { PIXELS_LEFT = 0, LINES_LEFT = 8, DITHER_COLUMN = 12, PATTERN_ROW = 16, PATTERN = 24 };

// The fused form's flat fill: flat colour without depth test, of 1, 2 or 4 bytes a pixel (with
// dither only below 4, where the pattern of four pixels fits one 64-bit store).
bool FlatFill(const OgPixelLoopShape *f) {
  return f && !f->smooth && !f->depthActive && f->colorWrites &&
         (f->dither ? f->pixelBytes <= 2 : f->pixelBytes != 3);
}

// Locals below the record: pixels left, (sub-span), lines left, dither column, and for the
// dithered flat fill the pattern row pointer and the 4 x 4 pattern.
GLint WalkLocals(const OgWalkShape &s, const OgPixelLoopShape *f) {
  if (FlatFill(f) && f->dither) return PATTERN + 16 * f->pixelBytes;
  return s.dither ? 16 : 12;
}

// A record field as the walk addresses it: [esp + locals + field].
struct Walk {
  OgEmitter e;
  GLint locals;
  OgNode *rec(size_t field) { return e.at(OG_ESP, locals + (GLint)field); }
  // [esp + locals + field + 4 * ebx]: the member of a pair that the edge's carry chose.
  OgNode *pair(size_t field) { return e.at(OG_ESP, OG_EBX, 4, locals + (GLint)field); }
  OgNode *local(GLint offset) { return e.at(OG_ESP, offset); }
};

// The interpolated groups the walk keeps up to date: current value, line start, per-pixel step,
// 32-pixel step, the two line steps (always in this relative order in the record). The float
// groups of perspective texturing have a 16-pixel step in front of their line steps.
void ForEachGroup(const OgWalkShape &s, void (*fn)(Walk &, size_t, bool), Walk &w) {
  fn(w, offsetof(SpanRecord, colorAddr), false);
  if (s.stencil) fn(w, offsetof(SpanRecord, stencilAddr), false);
  if (s.depth) {
    fn(w, offsetof(SpanRecord, depthAddr), false);
    fn(w, offsetof(SpanRecord, z), false);
  }
  if (s.smooth) {
    fn(w, offsetof(SpanRecord, red), false);
    if (s.rgba) {
      fn(w, offsetof(SpanRecord, green), false);
      fn(w, offsetof(SpanRecord, blue), false);
      if (s.alpha) fn(w, offsetof(SpanRecord, alpha), false);
    }
  }
  if (s.fog) fn(w, offsetof(SpanRecord, fog), false);
  if (s.tex.on && !s.tex.floats) {
    fn(w, offsetof(SpanRecord, s), false);
    fn(w, offsetof(SpanRecord, t), false);
  }
  if (s.tex.floats) {
    fn(w, offsetof(SpanRecord, sw), true);
    fn(w, offsetof(SpanRecord, tw), true);
    fn(w, offsetof(SpanRecord, qw), true);
    if (s.tex.lod) fn(w, offsetof(SpanRecord, lod), true);
  }
}

// dst += src as floats, rounded as the fixed rasterizer's float fields are.
void AddFloat(Walk &w, OgNode *dst, OgNode *src) {
  GlContext *gc = w.e.gc;
  w.e.put(__glOgFld(gc, dst));
  w.e.put(__glOgFadd(gc, src));
  w.e.put(__glOgFstp(gc, dst));
}

void StartSpan(Walk &w, size_t c, bool) { w.e.move(w.rec(c), w.rec(c + 4)); }
void StepChunk(Walk &w, size_t c, bool isFloat) {
  if (isFloat)
    AddFloat(w, w.rec(c), w.rec(c + 12));
  else
    w.e.addTo(w.rec(c), w.rec(c + 12));
}
void StepLine(Walk &w, size_t c, bool isFloat) {
  if (isFloat)
    AddFloat(w, w.rec(c + 4), w.pair(c + 20));
  else
    w.e.addTo(w.rec(c + 4), w.pair(c + 16));
}

// One edge step: err += errStep; the carry (bit 31) picks the step of the pair; bit 31 cleared.
// Leaves the carry in EBX.
void EdgeStep(Walk &w, size_t err, size_t errStep, size_t x, size_t xStep) {
  GlContext *gc = w.e.gc;
  OgNode *eax = OgR32(OG_EAX), *ebx = OgR32(OG_EBX);
  w.e.put(__glOgMov(gc, eax, w.rec(err)));
  w.e.put(__glOgAdd(gc, eax, w.rec(errStep)));
  w.e.put(__glOgMov(gc, ebx, eax));
  w.e.put(__glOgShr(gc, ebx, w.e.imm(31)));
  w.e.put(__glOgAnd(gc, eax, w.e.imm(0x7FFFFFFF)));
  w.e.put(__glOgMov(gc, w.rec(err), eax));
  w.e.addTo(w.rec(x), w.pair(xStep));
}

// D: both edges step (also after an empty span) with the line starts of every group; then the
// next line of the segment, if any.
void EmitEdges(Walk &w, const OgWalkShape &s, OgNode *edges, OgNode *line) {
  GlContext *gc = w.e.gc;
  OgEmitter &e = w.e;
  OgNode *eax = OgR32(OG_EAX);
  e.bind(edges);
  EdgeStep(w, offsetof(SpanRecord, errLong), offsetof(SpanRecord, errLongStep),
           offsetof(SpanRecord, xLong), offsetof(SpanRecord, xLongStep));
  ForEachGroup(s, StepLine, w);
  EdgeStep(w, offsetof(SpanRecord, errShort), offsetof(SpanRecord, errShortStep),
           offsetof(SpanRecord, xShort), offsetof(SpanRecord, xShortStep));
  e.put(__glOgInc(gc, w.rec(offsetof(SpanRecord, y))));
  e.put(__glOgMov(gc, eax, w.local(LINES_LEFT)));
  e.put(__glOgDec(gc, eax));
  e.put(__glOgJne(gc, line));
}

// C: the lower segment, with the lower short edge, unless the triangle is done; E: the exit,
// which first empties the MMX state (emms) when the walk used MMX registers: the last-use hook is
// C++ and may compute on the x87 stack.
void EmitSegments(Walk &w, OgNode *segmentEnd, OgNode *lineLoop, OgNode *done, bool emms = false) {
  GlContext *gc = w.e.gc;
  OgEmitter &e = w.e;
  OgNode *eax = OgR32(OG_EAX), *esp = OgR32(OG_ESP);
  e.bind(segmentEnd);
  e.put(__glOgMov(gc, eax, w.rec(offsetof(SpanRecord, yBottom))));
  e.put(__glOgCmp(gc, eax, w.rec(offsetof(SpanRecord, yMiddle))));
  e.put(__glOgJe(gc, done));
  e.move(w.rec(offsetof(SpanRecord, yTop)), w.rec(offsetof(SpanRecord, yMiddle)));
  e.put(__glOgMov(gc, eax, w.rec(offsetof(SpanRecord, yBottom))));
  e.put(__glOgMov(gc, w.rec(offsetof(SpanRecord, yMiddle)), eax));
  e.move(w.rec(offsetof(SpanRecord, xShort)), w.rec(offsetof(SpanRecord, xShortLower)));
  e.move(w.rec(offsetof(SpanRecord, xShortStep)), w.rec(offsetof(SpanRecord, xShortLowerStep)));
  e.move(w.rec(offsetof(SpanRecord, xShortStep) + 4),
         w.rec(offsetof(SpanRecord, xShortLowerStep) + 4));
  e.move(w.rec(offsetof(SpanRecord, errShort)), w.rec(offsetof(SpanRecord, errShortLower)));
  e.move(w.rec(offsetof(SpanRecord, errShortStep)),
         w.rec(offsetof(SpanRecord, errShortLowerStep)));
  e.put(__glOgJmp(gc, lineLoop));

  // E: close the access the triangle routine opened, then return through the return word.
  e.bind(done);
  e.put(__glOgAdd(gc, esp, e.imm(w.locals)));
  if (emms) e.put(__glOgEmms(gc));
  __glOgEmitAccessEnd(&e);
  e.put(__glOgMov(gc, eax, e.imm(1)));
  e.put(__glOgJmpIndirect(gc, e.abs(&gc->ogState.returnWord)));
}

// A: the lines of the current segment (none: on to segmentEnd); B: one line, its count kept.
void EmitLineStart(Walk &w, OgNode *lineLoop, OgNode *line, OgNode *segmentEnd) {
  GlContext *gc = w.e.gc;
  OgEmitter &e = w.e;
  OgNode *eax = OgR32(OG_EAX), *ecx = OgR32(OG_ECX);
  e.bind(lineLoop);
  e.put(__glOgMov(gc, eax, w.rec(offsetof(SpanRecord, yMiddle))));
  e.put(__glOgMov(gc, ecx, w.rec(offsetof(SpanRecord, yTop))));
  e.put(__glOgMov(gc, w.rec(offsetof(SpanRecord, y)), ecx));
  e.put(__glOgSub(gc, eax, ecx));
  e.put(__glOgJle(gc, segmentEnd));
  e.bind(line);
  e.put(__glOgMov(gc, w.local(LINES_LEFT), eax));
}

// The line's span: EAX = its first x, EBX = its length; an empty one goes on to edges.
void EmitSpanLength(Walk &w, OgNode *edges) {
  GlContext *gc = w.e.gc;
  OgEmitter &e = w.e;
  OgNode *eax = OgR32(OG_EAX), *ebx = OgR32(OG_EBX);
  e.put(__glOgMov(gc, eax, w.rec(offsetof(SpanRecord, xLong))));
  e.put(__glOgMov(gc, ebx, w.rec(offsetof(SpanRecord, xShort))));
  e.put(__glOgSub(gc, ebx, eax));
  e.put(__glOgJle(gc, edges));
}

// fused: the pixel loop that the fused form inlines; null for the generic form.
void EmitWalk(Walk &w, const OgWalkShape &s, const OgPixelLoopShape *fused) {
  GlContext *gc = w.e.gc;
  OgEmitter &e = w.e;
  OgNode *eax = OgR32(OG_EAX), *ebx = OgR32(OG_EBX), *ecx = OgR32(OG_ECX), *edx = OgR32(OG_EDX),
         *esp = OgR32(OG_ESP);
  OgNode *lineLoop = e.label(), *line = e.label(), *segmentEnd = e.label(), *done = e.label(),
         *chunk = e.label(), *edges = e.label(), *full = e.label();

  e.put(__glOgSub(gc, esp, e.imm(w.locals)));
  const bool flatFill = FlatFill(fused), pattern = flatFill && fused->dither;
  if (pattern) __glOgEmitDitherPattern(&e, w.locals, PATTERN, *fused);

  EmitLineStart(w, lineLoop, line, segmentEnd);
  if (pattern)
    __glOgEmitPatternRow(&e, w.locals, PATTERN, PATTERN_ROW, fused->pixelBytes);
  else if (fused && fused->dither)
    __glOgEmitDitherOffset(&e, w.locals, w.rec(offsetof(SpanRecord, xLong)));
  EmitSpanLength(w, edges);
  if (fused) {
    const OgPixelLoopShape &f = *fused;
    if (flatFill)
      __glOgGenFlatFillLoop(&e, w.locals, f.pixelBytes, pattern ? PATTERN_ROW : -1);
    else
      __glOgGenPixelLoop(&e, w.locals, PIXELS_LEFT, DITHER_COLUMN, f);
    EmitEdges(w, s, edges, line);
    EmitSegments(w, segmentEnd, lineLoop, done);
    return;
  }
  e.put(__glOgMov(gc, w.local(PIXELS_LEFT), ebx));
  e.put(__glOgMov(gc, w.rec(offsetof(SpanRecord, x)), eax));
  ForEachGroup(s, StartSpan, w);

  // F: one group of up to 32 pixels.
  e.bind(chunk);
  if (s.dither) __glOgEmitDitherOffset(&e, w.locals, w.rec(offsetof(SpanRecord, x)));
  e.put(__glOgMov(gc, ebx, w.local(PIXELS_LEFT)));
  e.put(__glOgMov(gc, ecx, e.imm(-1)));
  e.put(__glOgCmp(gc, ebx, e.imm(32)));
  e.put(__glOgJge(gc, full));
  e.put(__glOgMov(gc, ecx, __glOgMem(gc, e.imm((GLint)(uintptr_t)__glSpanMaskTable), nullptr,
                                     ebx, 4)));
  e.bind(full);
  e.put(__glOgLea(gc, edx, w.rec(0)));
  e.put(__glOgCall(gc, e.abs(&gc->procs.spanStages[SPAN_FIRST])));
  e.put(__glOgMov(gc, ebx, w.local(PIXELS_LEFT)));
  e.put(__glOgSub(gc, ebx, e.imm(32)));
  e.put(__glOgJle(gc, edges));
  e.put(__glOgMov(gc, w.local(PIXELS_LEFT), ebx));
  e.put(__glOgAdd(gc, w.rec(offsetof(SpanRecord, x)), e.imm(32)));
  ForEachGroup(s, StepChunk, w);
  e.put(__glOgJmp(gc, chunk));

  EmitEdges(w, s, edges, line);
  EmitSegments(w, segmentEnd, lineLoop, done);
}

}  // namespace

void __glOgEmitWalkLines(OgEmitter *e, GLint locals, OgNode *lineLoop, OgNode *line,
                         OgNode *segmentEnd, OgNode *edges) {
  Walk w{*e, locals};
  EmitLineStart(w, lineLoop, line, segmentEnd);
  EmitSpanLength(w, edges);
  e->out = w.e.out;
}

void __glOgEmitWalkEdges(OgEmitter *e, GLint locals, const OgWalkShape &s, OgNode *edges,
                         OgNode *line) {
  Walk w{*e, locals};
  EmitEdges(w, s, edges, line);
  e->out = w.e.out;
}

void __glOgEmitWalkSegments(OgEmitter *e, GLint locals, OgNode *segmentEnd, OgNode *lineLoop,
                            OgNode *done, GLboolean emms) {
  Walk w{*e, locals};
  EmitSegments(w, segmentEnd, lineLoop, done, emms != GL_FALSE);
  e->out = w.e.out;
}

void __glOgEmitAccessEnd(OgEmitter *e) {
  GlContext *gc = e->gc;
  OgNode *eax = OgR32(OG_EAX), *esp = OgR32(OG_ESP);
  OgNode *open = e->label();
  e->put(__glOgDec(gc, e->abs(&gc->access.accessCount)));
  e->put(__glOgJne(gc, open));
  e->put(__glOgMov(gc, eax, e->abs(&gc->access.endAccess)));
  e->put(__glOgTest(gc, eax, eax));
  e->put(__glOgJe(gc, open));
  e->put(__glOgPush(gc, e->imm((GLint)(uintptr_t)gc)));
  e->put(__glOgCall(gc, eax));
  e->put(__glOgAdd(gc, esp, e->imm(4)));
  e->bind(open);
}

OgTexShape __glOgTexShape(GlContext *gc) {
  const GLuint mode = gc->span.rasterMode;
  OgTexShape t = {};
  if (!(mode & MODE_TEXTURE)) return t;
  const TextureObject *tex = gc->textureUnits.textureInUse;
  const bool sameFilters = tex && tex->minFilter == tex->magFilter;
  t.on = true;
  t.floats = !__glSpanTexPlanes(mode, tex);
  t.perspective = (mode & MODE_TEX_PERSPECTIVE) != 0;
  t.lod = tex && !sameFilters;
  t.clamped = !t.floats && __glSpanTexClamped(tex);
  return t;
}

OgWalkShape __glOgWalkShape(GlContext *gc) {
  const GLuint mode = gc->span.rasterMode;
  OgWalkShape s;
  s.rgba = (mode & MODE_RGBA) != 0;
  s.smooth = (mode & MODE_SMOOTH) != 0;
  s.depth = (mode & MODE_DEPTH) != 0;
  s.stencil = (mode & MODE_STENCIL) != 0;
  s.fog = (mode & MODE_FOG) != 0;
  s.dither = (mode & MODE_DITHER) != 0;
  s.alpha = s.rgba && s.smooth;
  s.tex = __glOgTexShape(gc);
  return s;
}

namespace {

// The fused form's pixel work for the current state, or false where it has none: the 8- and
// 16-bit RGBA layouts and one-byte colour indexes, without blending, fog, stencil, stipple, alpha
// test, logic op, offset fill or texture, drawing into one buffer, with colour writes either all
// on or (RGBA under a depth test) all off.
bool FusedShape(GlContext *gc, OgPixelLoopShape *f) {
#if !defined(__i386__)
  // The triangle routine that enters a fused walk is generated only in the i386 build.
  (void)gc, (void)f;
  return false;
#else
  const GLuint mode = gc->span.rasterMode;
  const GLuint unsupported = MODE_TEXTURE | MODE_STIPPLE | MODE_STENCIL | MODE_LOGICOP |
                             MODE_BLEND | MODE_ALPHATEST | MODE_FOG | MODE_OFFSET_FILL;
  const BufferObject *db = gc->drawBuffer;
  const bool rgba = (mode & MODE_RGBA) != 0;
  if ((mode & unsupported) || !db || gc->access.twoBuffers || __glOgTriangleDisabled()) return false;
  if (rgba ? db->bytesPerPixel != 1 && db->bytesPerPixel != 2
           : db->layout != LAYOUT_CI8 || db->bytesPerPixel != 1 || (mode & MODE_MASKED))
    return false;
  *f = {};
  f->rgba = rgba;
  f->smooth = (mode & MODE_SMOOTH) != 0;
  f->dither = (mode & MODE_DITHER) != 0;
  const GlDepthState &ds = gc->depthState;
  f->depthActive = (mode & MODE_DEPTH) && (ds.writeEnable || ds.func != GL_ALWAYS);
  if (f->depthActive) {
    const BufferObject &zb = gc->buffers.depthBuffer;
    if (!__glDepthStoredAsIncoming(&zb) || (zb.bytesPerPixel != 2 && zb.bytesPerPixel != 4))
      return false;
    f->depthWrites = ds.writeEnable != 0;
    f->depth16 = zb.bytesPerPixel == 2;
    f->depthFunc = (GLint)(ds.func - GL_NEVER) & 7;
  }
  f->colorWrites = !(mode & MODE_MASKED);
  if (!f->colorWrites) {
    const GLboolean *wm = gc->colorBufferState.colorWriteMask;
    if (wm[0] || wm[1] || wm[2] || wm[3] || !f->depthActive) return false;
  }
  f->pixelBytes = db->bytesPerPixel;
  const GLint shifts[3] = {db->redShift, db->greenShift, db->blueShift};
  const GLint maxima[3] = {db->redMax, db->greenMax, db->blueMax};
  for (int k = 0; k < 3; k++) f->shift[k] = shifts[k], f->max[k] = maxima[k];
  return true;
#endif
}

}  // namespace

GlProc __glOgGenSpanWalk(GlContext *gc, GLint form) {
  OgCache *cache = gc->ogState.caches[OG_CACHE_SPAN_WALK];
  if (!cache) return nullptr;
  OgPixelLoopShape fused{};
  OgMmxSpanShape mmx{};
  bool x87 = false, withMmx = false;
  // The generic form: bit 30 for a texture whose filters differ (then the level of detail walks);
  // the raster mode tells the rest of the texture records.
  GLint key2 = __glOgTexShape(gc).lod ? 1 | 1 << 30 : 1;
  if (form == 0) {
    withMmx = __glOgMmxSpanShape(gc, &mmx) != GL_FALSE;
    x87 = FusedShape(gc, &fused);
    if (!withMmx && !x87) return nullptr;
    // Bit 29: the MMX walk is in front of the x87 loop (a context may keep it out).
    key2 = withMmx ? 1 << 29 : 0;
    if (withMmx && mmx.blend)
      key2 |= __glOgBlendFactorCode(mmx.srcFactor) << 4 | __glOgBlendFactorCode(mmx.dstFactor) << 8;
    if (x87 && fused.depthActive) {
      key2 |= fused.depthFunc << 24;
      if (!fused.depth16) key2 |= 1 << 27;
      if (fused.depthWrites) key2 |= 1 << 28;
    } else if (withMmx && mmx.depth) {
      key2 |= (GLint)((mmx.depthFunc - GL_NEVER) & 7) << 24;
      if (mmx.depthWrite) key2 |= 1 << 28;
    }
  }
  const GLint key1 = (GLint)(gc->span.rasterMode & ~(GLuint)(MODE_STIPPLE | MODE_TWOSIDED | MODE_CULL));
  OgSlotMap *map;
  GLubyte *area;
  const GLint hit = __glOgCacheLookup(cache, key1, key2, &map, &area);
  gc->ogState.walkMap = map;
  // Both forms keep every value at its record offset, where the triangle routine stores it.
  map->mode = 1;
  GLubyte *code = area + OG_WALK_CODE_OFFSET;
  if (hit) return (GlProc)code;
  OgWalkShape shape = __glOgWalkShape(gc);
  // The fused x87 loop takes no alpha; the MMX walk in front of it steps its own as it needs.
  if (form == 0) shape.alpha = false;
  __glOgResetArena(gc);
  __glOgEmitBegin(gc, code, (size_t)cache->codeBytes - OG_WALK_CODE_OFFSET);
  GLubyte *out = code;
  if (withMmx) {
    // Small triangles do not repay the MMX walk's set-up: a doubled area of at most 50 pixels
    // (the float's magnitude bits compared as an integer) takes the x87 loop, where there is one.
    OgEmitter e{gc, out};
    OgNode *small = e.label();
    if (x87) {
      e.put(__glOgMov(gc, OgR32(OG_EAX), e.at(OG_ESP, (GLint)offsetof(SpanRecord, area))));
      e.put(__glOgAnd(gc, OgR32(OG_EAX), e.imm(0x7FFFFFFF)));
      e.put(__glOgCmp(gc, OgR32(OG_EAX), __glOgFloatConst(gc, 50.0)));
      e.put(__glOgJle(gc, small));
    }
    e.put(__glOgInc(gc, e.abs(&gc->span.trianglesBy[TRIANGLES_BY_MMX_WALK])));
    e.out = __glOgGenMmxSpan(gc, e.out);
    e.bind(small);
    out = e.out;
    __glOgResetArena(gc);
  }
  // The fused form's x87 loop, when there is one (an MMX walk alone has none).
  const OgPixelLoopShape *loop = form == 0 && x87 ? &fused : nullptr;
  Walk w{{gc, out}, WalkLocals(shape, loop)};
  if (!withMmx || x87) {
    w.e.put(__glOgInc(gc, w.e.abs(&gc->span.trianglesBy[loop ? TRIANGLES_BY_X87_WALK
                                                               : TRIANGLES_BY_STAGE_WALK])));
    EmitWalk(w, shape, loop);
  }
  const GLboolean ok = __glOgEmitOk(gc);
  __glOgCacheSeal(cache, area, ok);
  return ok ? (GlProc)code : nullptr;
}
