// The vertex-batch generator: one x86/x87 routine per array, transform and clip state that fetches
// a run of array elements into the vertex buffer (converting every array type as the fetch
// procedures do), culls by the vertex normal, transforms by the combined matrix, sets the view
// volume's and the user planes' clip codes and projects the vertices inside, with the results of
// the C batch routine it stands in for. Simple lighting (one to three infinite lights, one-sided,
// no normalisation) is done in the routine from the object normal and the lights' object-space
// vectors, in both forms; other lighting states are left to the vertex pipeline, which completes
// colours from the fetched normals. Routines live in a 40-entry cache over the record code areas.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "codegen/og_emit.h"
#include "codegen/og_varray.h"
#include "frame/context.h"
#include "vertex/fetch.h"
#include "vertex/light.h"
#include "vertex/light_calc.h"
#include "vertex/matrix.h"
#include "vertex/pipeline.h"
#include "vertex/shine_table.h"
#include "win32/win32.h"

namespace {

enum : GLuint { PIPE_CLIP_2D = 0x20000, PIPE_LIT = 0x40000, PIPE_EYE_SHIFT = 20 };

// The most lights the routine lights itself: more would not fit the code area.
enum : GLint { PIPE_MAX_LIGHTS = 3 };

// Scratch words of the routine: the element pointers it walks.
enum : GLint { S_POSITION = 0, S_TEXCOORD = 4, S_CONVERT = 8, S_NORMAL = 12, S_COLOR = 16 };
// And the lighting terms: n.L, the specular power and its table index, the index sums.
enum : GLint { S_NL = 20, S_POWER = 24, S_INDEX = 28, S_DIFFUSE = 32, S_SPECULAR = 36 };
// A 64-bit integer for unsigned conversions, and the float a sign is taken from (cull and clip
// plane distances).
enum : GLint { S_WIDE = 40, S_DOT = 48 };

GlMatrixStackEntry *ModelView(GlContext *gc) { return gc->transform.modelviewStack.top; }

// How an attribute is filled: not at all, from the current value, or converted from its array.
enum Source { NONE, CURRENT, ARRAY };

struct PipePlan {
  GLint coords;
  GLint kind;  // the combined matrix's type: which products the transform forms
  bool clip2D;  // two coordinates under a matrix that keeps w = 1 and z inside: x and y tests
  bool wIsOne;  // at most three coordinates under a matrix whose last row is 0 0 0 1: w is 1
  Source texture, color, normal;
  bool rgba;
  bool buffered;  // the vertex cache's form: no fetch, and vertices with codes are left alone
  bool lit;       // the routine computes the front colour
  bool cull;      // vertices facing away from the cull position are culled by their normal
  GLint eyeKind;  // under user clip planes the modelview's type, for eye coordinates; else -1
};

bool Convertible(const GlArrayState &s) {
  return (s.type == GL_SHORT || s.type == GL_INT || s.type == GL_FLOAT || s.type == GL_DOUBLE) &&
         s.size >= 1 && s.size <= 4;
}

// The array procedure the vertex pipeline picked for a matrix and coordinate count, as the matrix
// type whose products the routine forms; -1 for a procedure it does not know.
GLint XformKind(GlXformProc proc, GLint coords) {
  static const GlXformProc kXforms[5][3] = {
      {__glXform2General, __glXform3General, __glXform4General},
      {__glXform2Affine, __glXform3Affine, __glXform4Affine},
      {__glXform2_2D, __glXform3_2D, __glXform4_2D},
      {__glXform2Scale, __glXform3Scale, __glXform4Scale},
      {__glXform2Identity, __glXform3Identity, __glXform4Identity},
  };
  for (GLint k = 0; k < 5; k++)
    if (proc == kXforms[k][coords - 2]) return k;
  return -1;
}

bool UserClipCheck(GlClipCheckProc c) {
  return c == __glClipCheckUser || c == __glClipCheckUser2 || c == __glClipCheckUser3;
}

// The modelview's products for eye coordinates under user clip planes (-1 without planes).
GLint EyeKind(GlContext *gc, GLint coords) {
  if (!UserClipCheck(gc->arrays.clipCheckProc)) return -1;
  const GlMatrix *mv = &ModelView(gc)->matrix;
  return XformKind(coords == 2 ? mv->xform2 : coords == 3 ? mv->xform3 : mv->xform4, coords);
}

// Normals and colours of every type the fetch procedures take; indexes of theirs.
bool UnitConvertible(const GlArrayState &s) {
  return (s.type >= GL_BYTE && s.type <= GL_FLOAT) || s.type == GL_DOUBLE;
}
bool IndexConvertible(const GlArrayState &s) {
  return s.type == GL_UNSIGNED_BYTE || s.type == GL_SHORT || s.type == GL_INT || s.type == GL_FLOAT ||
         s.type == GL_DOUBLE;
}

// What the routine must do for the state, or false where it keeps the C routine.
bool Plan(GlContext *gc, GLint coords, GLuint flags, PipePlan *p) {
  const GlArrayBlock *a = &gc->arrays;
  p->buffered = (flags & OG_PIPE_BUFFERED) != 0;
  const GlClipCheckProc check = a->clipCheckProc;
  if (check != __glClipCheckProject && check != __glClipCheckProject2D && !UserClipCheck(check)) return false;
  const GlMatrix *m = &ModelView(gc)->combined;
  if (a->xformProc != m->xform2 && a->xformProc != m->xform3 && a->xformProc != m->xform4) return false;
  // The buffered form transforms vertices that are already in the buffer, with the procedures
  // the arrays picked, as the C routine does.
  if (p->buffered) coords = a->xformProc == m->xform2 ? 2 : a->xformProc == m->xform3 ? 3 : 4;
  else if (a->needCode < 0 || (a->arrayFlags & ARRAYS_SLOW_NO_VERTEX) ||
           coords != a->vertexArray.size || !Convertible(a->vertexArray) ||
           a->activeFetch[FETCH_VERTEX] != a->vertexArray.fetchProc)
    return false;
  p->kind = XformKind(a->xformProc, coords);
  if (p->kind < 0) return false;
  p->coords = coords;
  p->clip2D = check == __glClipCheckProject2D;
  p->wIsOne = p->kind != MATRIX_GENERAL && coords <= 3;
  p->eyeKind = EyeKind(gc, coords);
  if (UserClipCheck(check) && p->eyeKind < 0) return false;
  p->cull = (a->arrayFlags & ARRAYS_CULL_VERTEX) != 0;
  p->rgba = (gc->span.rasterMode & MODE_RGBA) != 0;
  p->texture = p->color = p->normal = NONE;
  p->lit = (__glOgArrayNeedsLighting(gc) & 1) != 0;
  const bool ready = gc->ogState.scratch && gc->ogState.records[0];
  // Culling reads the normal, which the buffered vertices carry and the arrays fetch.
  if (p->buffered) return ready;
  if (a->needCode & 1) {
    GlArrayFetchProc f = a->activeFetch[FETCH_NORMAL];
    if (f == __glFetchCurrentNormal) p->normal = CURRENT;
    else if (f == a->normalArray.fetchProc && UnitConvertible(a->normalArray)) p->normal = ARRAY;
    else return false;
  } else if (p->cull) {
    return false;
  }
  if (a->needCode & 4) {
    GlArrayFetchProc f = a->activeFetch[FETCH_TEXCOORD];
    if (f == __glFetchCurrentTexCoord) p->texture = CURRENT;
    else if (f == a->texCoordArray.fetchProc && Convertible(a->texCoordArray)) p->texture = ARRAY;
    else return false;
  }
  if (a->needCode & 2) {
    GlArrayFetchProc f = a->activeFetch[p->rgba ? FETCH_COLOR : FETCH_INDEX];
    const GlArrayState &s = p->rgba ? a->colorArray : a->indexArray;
    if (f == (p->rgba ? __glFetchCurrentColor : __glFetchCurrentIndex)) p->color = CURRENT;
    else if (f == s.fetchProc && (p->rgba ? UnitConvertible(s) && s.size >= 3 : IndexConvertible(s)))
      p->color = ARRAY;
    else return false;
  }
  return ready;
}

struct Pipe {
  OgEmitter e;
  GlContext *gc;
  PipePlan plan;
  // The transform being emitted: matrix elements, its type and the vertex field it writes.
  const GLfloat *mat;
  GLint kind;
  GLint out;
  OgNode *r(GLint n) { return OgR32(n); }
  void op(OgNode *n) { e.put(n); }
  OgNode *scratch(GLint off) {
    return e.abs(gc->ogState.scratch + off);
  }
  OgNode *v(GLint off) { return e.at(OG_EDI, off); }
};

GLint TypeBytes(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_DOUBLE: return 8;
    default: return 4;
  }
}

// An integer in EAX onto the FPU stack.
void FildEax(Pipe &p) {
  p.op(__glOgMov(p.gc, p.scratch(S_CONVERT), p.r(OG_EAX)));
  p.op(__glOgFild(p.gc, p.scratch(S_CONVERT)));
}

// The FPU's top rounded to a float, as a store into a float variable rounds it.
void RoundToFloat(Pipe &p) {
  p.op(__glOgFstp(p.gc, p.scratch(S_CONVERT)));
  p.op(__glOgFld(p.gc, p.scratch(S_CONVERT)));
}

// Element components at EDX converted to floats at [EDI + dst]; missing ones up to `total` as
// (0, 0, 0, 1) from fromMissing on.
void Convert(Pipe &p, const GlArrayState &s, GLint dst, GLint fromMissing, GLint total = 4) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  const GLint bytes = TypeBytes(s.type);
  for (GLint k = 0; k < s.size; k++) {
    OgNode *src = e.at(OG_EDX, k * bytes);
    switch (s.type) {
      case GL_UNSIGNED_BYTE:
        p.op(__glOgInstr(gc, OG_MOVZXB, p.r(OG_EAX), src));
        FildEax(p);
        break;
      case GL_SHORT:
        p.op(__glOgMovsxw(gc, p.r(OG_EAX), src));
        FildEax(p);
        break;
      case GL_INT: p.op(__glOgFild(gc, src)); break;
      case GL_FLOAT: p.op(__glOgFld(gc, src)); break;
      default: p.op(__glOgFld64(gc, src)); break;
    }
    p.op(__glOgFstp(gc, p.v(dst + 4 * k)));
  }
  for (GLint k = s.size > fromMissing ? s.size : fromMissing; k < total; k++)
    p.op(__glOgMov(gc, p.v(dst + 4 * k), e.imm(k == 3 ? 0x3F800000 : 0)));
}

// Normal or colour component k of the element at EDX onto the FPU stack as the fetch procedures
// map it: signed integers (2c + 1) / (2^n - 1), unsigned ones c / (2^n - 1), through the
// context's conversion constants, rounded to a float; floats as they are.
void LoadUnit(Pipe &p, const GlArrayState &s, GLint k) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX);
  OgNode *src = e.at(OG_EDX, k * TypeBytes(s.type));
  const GlConstants *c = &gc->constants;
  auto twicePlusOne = [&]() {
    p.op(__glOgAdd(gc, eax, eax));
    p.op(__glOgInc(gc, eax));
    FildEax(p);
  };
  switch (s.type) {
    case GL_BYTE:
      p.op(__glOgMovsxb(gc, eax, src));
      twicePlusOne();
      p.op(__glOgFmul(gc, e.abs(&c->ubyteInvScale)));
      break;
    case GL_UNSIGNED_BYTE:
      // The context's table, as the fetch procedures read it.
      p.op(__glOgInstr(gc, OG_MOVZXB, eax, src));
      p.op(__glOgShl(gc, eax, e.imm(2)));
      p.op(__glOgFld(gc, e.at(OG_EAX, (GLint)(uintptr_t)gc->ubyteToFloat)));
      return;
    case GL_SHORT:
      p.op(__glOgMovsxw(gc, eax, src));
      twicePlusOne();
      p.op(__glOgFmul(gc, e.abs(&c->ushortInvScale)));
      break;
    case GL_UNSIGNED_SHORT:
      p.op(__glOgMovzxw(gc, eax, src));
      FildEax(p);
      p.op(__glOgFmul(gc, e.abs(&c->ushortInvScale)));
      break;
    case GL_INT:
      // 2c + 1 overflows 32 bits: it is formed, exactly, on the FPU and rounded to a float.
      p.op(__glOgFild(gc, src));
      p.op(__glOgFmul(gc, __glOgFloatConst(gc, 2.0)));
      p.op(__glOgFadd(gc, __glOgFloatConst(gc, 1.0)));
      RoundToFloat(p);
      p.op(__glOgFmul(gc, e.abs(&c->uintInvScale)));
      break;
    case GL_UNSIGNED_INT:
      p.op(__glOgMov(gc, eax, src));
      p.op(__glOgMov(gc, p.scratch(S_WIDE), eax));
      p.op(__glOgMov(gc, p.scratch(S_WIDE + 4), e.imm(0)));
      p.op(__glOgFild64(gc, p.scratch(S_WIDE)));
      p.op(__glOgFmul(gc, e.abs(&c->uintInvScale)));
      break;
    case GL_FLOAT:
      p.op(__glOgFld(gc, src));
      return;
    default:
      p.op(__glOgFld64(gc, src));
      break;
  }
  RoundToFloat(p);
}

// The normal element at EDX into the vertex's normal.
void ConvertNormal(Pipe &p, const GlArrayState &s) {
  const GLint normal = (GLint)offsetof(GlVertex, normal);
  for (GLint k = 0; k < 3; k++) {
    if (s.type == GL_FLOAT) {
      p.e.move(p.v(normal + 4 * k), p.e.at(OG_EDX, 4 * k));
      continue;
    }
    LoadUnit(p, s, k);
    p.op(__glOgFstp(p.gc, p.v(normal + 4 * k)));
  }
}

void Copy4(Pipe &p, const void *src, GLint dst, GLint words) {
  for (GLint k = 0; k < words; k++) {
    p.op(__glOgMov(p.gc, p.r(OG_EAX), p.e.abs((const GLubyte *)src + 4 * k)));
    p.op(__glOgMov(p.gc, p.v(dst + 4 * k), p.r(OG_EAX)));
  }
}

// The float bits in EAX limited to [0, scale] as signed integers, into dst: what the C routines'
// clamp gives for every value but a not-a-number.
void LimitToScale(Pipe &p, OgNode *dst, const GLfloat *scale) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX);
  OgNode *zero = e.label(), *high = e.label(), *done = e.label();
  p.op(__glOgCmp(gc, eax, e.imm(0)));
  p.op(__glOgJle(gc, zero));
  p.op(__glOgCmp(gc, eax, e.abs(scale)));
  p.op(__glOgJg(gc, high));
  p.op(__glOgJmp(gc, done));
  e.bind(zero);
  p.op(__glOgMov(gc, eax, e.imm(0)));
  p.op(__glOgJmp(gc, done));
  e.bind(high);
  p.op(__glOgMov(gc, eax, e.abs(scale)));
  e.bind(done);
  p.op(__glOgMov(gc, dst, eax));
}

// The colour element at EDX times the colour scales, limited to [0, scale] by the float bits as
// signed integers, into the vertex's front colour; three components get alpha 1.
void ScaleColor(Pipe &p, const GlArrayState &s) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX);
  const GLfloat *scales[4] = {&gc->limits.redScale, &gc->limits.greenScale, &gc->limits.blueScale,
                              &gc->limits.alphaScale};
  const GLint front = (GLint)offsetof(GlVertex, frontColor);
  for (GLint k = 0; k < 4; k++) {
    if (k < s.size) LoadUnit(p, s, k);
    else p.op(__glOgFld(gc, __glOgFloatConst(gc, 1.0)));
    p.op(__glOgFmul(gc, e.abs(scales[k])));
    p.op(__glOgFstp(gc, p.scratch(S_CONVERT)));
    p.op(__glOgMov(gc, eax, p.scratch(S_CONVERT)));
    LimitToScale(p, p.v(front + 4 * k), scales[k]);
  }
}

// n . vec on the FPU stack, n the vertex's object normal.
void NormalDot(Pipe &p, const GLfloat *vec) {
  GlContext *gc = p.gc;
  const GLint n = (GLint)offsetof(GlVertex, normal);
  for (GLint k = 0; k < 3; k++) {
    p.op(__glOgFld(gc, p.v(n + 4 * k)));
    p.op(__glOgFmul(gc, p.e.abs(vec + k)));
    if (k) p.op(__glOgFaddp(gc, OgSt(1)));
  }
}

// The light's diffuse term: n.L into S_NL, to `skip` when it is not positive (-0 included).
void DiffuseTerm(Pipe &p, const LightDerived *d, OgNode *skip) {
  GlContext *gc = p.gc;
  NormalDot(p, d->objLightDirection);
  p.op(__glOgFstp(gc, p.scratch(S_NL)));
  p.op(__glOgMov(gc, p.r(OG_EAX), p.scratch(S_NL)));
  p.op(__glOgCmp(gc, p.r(OG_EAX), p.e.imm(0)));
  p.op(__glOgJle(gc, skip));
}

// The face's specular power for the light's half vector into S_POWER, to `skip` when n.H lies
// below the table's threshold. The index rounds d * scale, as the C lookup's truncation of
// d * scale + 0.5 does; indexes past the table take its last entry (1).
void SpecularTerm(Pipe &p, const LightDerived *d, OgNode *skip) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  const MaterialDerived *md = &gc->lights.frontDerived;
  OgNode *eax = p.r(OG_EAX), *inTable = e.label();
  NormalDot(p, d->objHalfVector);
  p.op(__glOgFsub(gc, e.abs(&md->specThreshold)));
  p.op(__glOgFstp(gc, p.scratch(S_POWER)));
  p.op(__glOgMov(gc, eax, p.scratch(S_POWER)));
  // Negative values other than -0 lie above 0x80000000 as unsigned words.
  p.op(__glOgCmp(gc, eax, e.imm((GLint)0x80000000u)));
  p.op(__glOgJa(gc, skip));
  p.op(__glOgFld(gc, p.scratch(S_POWER)));
  p.op(__glOgFmul(gc, e.abs(&md->specScale)));
  p.op(__glOgFistp(gc, p.scratch(S_INDEX)));
  p.op(__glOgMov(gc, eax, p.scratch(S_INDEX)));
  p.op(__glOgCmp(gc, eax, e.imm(SPECLUT_SIZE - 1)));
  p.op(__glOgJbe(gc, inTable));
  p.op(__glOgMov(gc, eax, e.imm(SPECLUT_SIZE - 1)));
  e.bind(inTable);
  p.op(__glOgShl(gc, eax, e.imm(2)));
  p.op(__glOgMov(gc, eax, e.at(OG_EAX, (GLint)(uintptr_t)md->specTable)));
  p.op(__glOgMov(gc, p.scratch(S_POWER), eax));
}

// dst += product * [term], in single precision as the C lighting accumulates.
void Accumulate(Pipe &p, OgNode *dst, const GLfloat *product, GLint term) {
  GlContext *gc = p.gc;
  p.op(__glOgFld(gc, p.e.abs(product)));
  p.op(__glOgFmul(gc, p.scratch(term)));
  p.op(__glOgFadd(gc, dst));
  p.op(__glOgFstp(gc, dst));
}

// The front colour of an RGBA vertex under infinite lights: the scene colour plus, per light, its
// ambient product, and when n.L is positive its specular and diffuse products.
void LightRGB(Pipe &p) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  const MaterialDerived *md = &gc->lights.frontDerived;
  const GLint front = (GLint)offsetof(GlVertex, frontColor);
  for (GLint k = 0; k < 3; k++) e.move(p.v(front + 4 * k), e.abs(&md->sceneColor[k]));
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) {
    OgNode *next = e.label(), *diffuse = e.label();
    for (GLint k = 0; k < 3; k++) {
      p.op(__glOgFld(gc, p.v(front + 4 * k)));
      p.op(__glOgFadd(gc, e.abs(&d->products[LIGHT_FRONT_AMBIENT][k])));
      p.op(__glOgFstp(gc, p.v(front + 4 * k)));
    }
    DiffuseTerm(p, d, next);
    SpecularTerm(p, d, diffuse);
    for (GLint k = 0; k < 3; k++) Accumulate(p, p.v(front + 4 * k), &d->products[LIGHT_FRONT_SPECULAR][k], S_POWER);
    e.bind(diffuse);
    for (GLint k = 0; k < 3; k++) Accumulate(p, p.v(front + 4 * k), &d->products[LIGHT_FRONT_DIFFUSE][k], S_NL);
    e.bind(next);
  }
  const GLfloat *scales[3] = {&gc->limits.redScale, &gc->limits.greenScale, &gc->limits.blueScale};
  for (GLint k = 0; k < 3; k++) {
    p.op(__glOgMov(gc, p.r(OG_EAX), p.v(front + 4 * k)));
    LimitToScale(p, p.v(front + 4 * k), scales[k]);
  }
  e.move(p.v(front + 12), e.abs(&md->litAlpha));
}

// The index of a colour-index vertex: the lights' weighted diffuse and specular sums blended
// between the material's indexes, full specular (or more) giving the specular index.
void LightIndex(Pipe &p) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  const Material *m = &gc->lightingState.frontMaterial;
  const MaterialDerived *md = &gc->lights.frontDerived;
  const GLint front = (GLint)offsetof(GlVertex, frontColor);
  OgNode *eax = p.r(OG_EAX), *full = e.label(), *done = e.label();
  p.op(__glOgMov(gc, p.scratch(S_DIFFUSE), e.imm(0)));
  p.op(__glOgMov(gc, p.scratch(S_SPECULAR), e.imm(0)));
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) {
    OgNode *next = e.label();
    DiffuseTerm(p, d, next);
    Accumulate(p, p.scratch(S_DIFFUSE), &d->ciDiffuse, S_NL);
    SpecularTerm(p, d, next);
    Accumulate(p, p.scratch(S_SPECULAR), &d->ciSpecular, S_POWER);
    e.bind(next);
  }
  p.op(__glOgMov(gc, eax, p.scratch(S_SPECULAR)));
  p.op(__glOgCmp(gc, eax, e.imm(0x3F800000)));
  p.op(__glOgJge(gc, full));
  p.op(__glOgFld(gc, __glOgFloatConst(gc, 1.0)));
  p.op(__glOgFsub(gc, p.scratch(S_SPECULAR)));
  p.op(__glOgFmul(gc, p.scratch(S_DIFFUSE)));
  p.op(__glOgFmul(gc, e.abs(&md->diffuseIndexDelta)));
  p.op(__glOgFadd(gc, e.abs(&m->ambientIndex)));
  p.op(__glOgFld(gc, p.scratch(S_SPECULAR)));
  p.op(__glOgFmul(gc, e.abs(&md->specularIndexDelta)));
  p.op(__glOgFaddp(gc, OgSt(1)));
  p.op(__glOgFstp(gc, p.v(front)));
  p.op(__glOgMov(gc, eax, p.v(front)));
  p.op(__glOgCmp(gc, eax, e.abs(&m->specularIndex)));
  p.op(__glOgJle(gc, done));
  e.bind(full);
  e.move(p.v(front), e.abs(&m->specularIndex));
  e.bind(done);
}

// A term of a transform row: matrix element m (or none: -1) times input in (obj component 0..3,
// or ONE for none).
enum : GLint { ONE = 4 };
struct Term {
  GLint m, in;
};

// clip[r] = the terms summed left to right, as the C transforms compute them; a lone matrix
// element or input is copied.
void Row(Pipe &p, GLint r, std::initializer_list<Term> terms) {
  GlContext *gc = p.gc;
  const GLfloat *m = p.mat;
  const GLint obj = (GLint)offsetof(GlVertex, obj), clip = p.out;
  const Term &t0 = *terms.begin();
  if (terms.size() == 1 && (t0.m < 0 || t0.in == ONE)) {
    p.op(__glOgMov(gc, p.r(OG_EAX), t0.m < 0 ? p.v(obj + 4 * t0.in) : p.e.abs(&m[t0.m])));
    p.op(__glOgMov(gc, p.v(clip + 4 * r), p.r(OG_EAX)));
    return;
  }
  bool first = true;
  for (const Term &t : terms) {
    p.op(__glOgFld(gc, p.e.abs(&m[t.m])));
    if (t.in != ONE) p.op(__glOgFmul(gc, p.v(obj + 4 * t.in)));
    if (!first) p.op(__glOgFaddp(gc, OgSt(1)));
    first = false;
  }
  p.op(__glOgFstp(gc, p.v(clip + 4 * r)));
}

void Constant(Pipe &p, GLint r, GLint bits) {
  p.op(__glOgMov(p.gc, p.v(p.out + 4 * r), p.e.imm(bits)));
}

// The transform of vertices with (inputs) leading coordinates, w taken as 1 unless withW, for the
// matrix type.
void Product(Pipe &p, GLint inputs, bool withW) {
  const GLint w = withW ? 3 : ONE;
  const GLint oneBits = 0x3F800000;
  switch (p.kind) {
    case MATRIX_GENERAL:
    case MATRIX_AFFINE: {
      const GLint rows = p.kind == MATRIX_GENERAL ? 4 : 3;
      for (GLint r = 0; r < rows; r++) {
        if (inputs == 2) Row(p, r, {{r, 0}, {4 + r, 1}, {12 + r, w}});
        else Row(p, r, {{r, 0}, {4 + r, 1}, {8 + r, 2}, {12 + r, w}});
      }
      break;
    }
    case MATRIX_2D:
      Row(p, 0, {{0, 0}, {4, 1}, {12, w}});
      Row(p, 1, {{1, 0}, {5, 1}, {13, w}});
      if (inputs == 2) Row(p, 2, {{14, ONE}});
      else Row(p, 2, {{10, 2}, {14, w}});
      break;
    case MATRIX_SCALE_TRANSLATE:
      Row(p, 0, {{0, 0}, {12, w}});
      Row(p, 1, {{5, 1}, {13, w}});
      if (inputs == 2) Row(p, 2, {{14, ONE}});
      else Row(p, 2, {{10, 2}, {14, w}});
      break;
    default:
      Row(p, 0, {{-1, 0}});
      Row(p, 1, {{-1, 1}});
      if (inputs == 2) Constant(p, 2, 0);
      else Row(p, 2, {{-1, 2}});
      if (withW) Row(p, 3, {{-1, 3}});
      else Constant(p, 3, oneBits);
      return;
  }
  if (p.kind == MATRIX_GENERAL) return;
  if (withW) Row(p, 3, {{-1, 3}});
  else Constant(p, 3, oneBits);
}

// The object coordinates times the matrix of the given type into the vertex field at `out`, with
// the products of the C transform for the coordinate count.
void Transform(Pipe &p, const GlMatrix *m, GLint kind, GLint out) {
  p.mat = m->m, p.kind = kind, p.out = out;
  // The C transforms take the three-coordinate product for w exactly 1; the four-coordinate one
  // gives the same bits then (m * 1 is m, and the last row or w passes w through).
  Product(p, p.plan.coords, p.plan.coords == 4);
}

// Codes of the coordinate at clip + 4k against -w and w (w's bits in ECX), ORed into EBX: for
// w >= 0 the coordinate is out when |c| > w, on its sign's side; for w < 0 both when |c| < |w|.
void PlaneCodes(Pipe &p, GLint k, GLuint low, GLuint high) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX), *ebx = p.r(OG_EBX), *ecx = p.r(OG_ECX), *edx = p.r(OG_EDX),
         *esi = p.r(OG_ESI);
  OgNode *negW = e.label(), *side = e.label(), *lowSide = e.label(), *next = e.label();
  p.op(__glOgMov(gc, eax, p.v((GLint)offsetof(GlVertex, clip) + 4 * k)));
  p.op(__glOgMov(gc, edx, eax));
  p.op(__glOgAnd(gc, edx, e.imm(0x7FFFFFFF)));
  p.op(__glOgTest(gc, ecx, ecx));
  p.op(__glOgInstr(gc, OG_JS, negW, nullptr));
  p.op(__glOgCmp(gc, edx, ecx));
  p.op(__glOgJbe(gc, next));
  p.op(__glOgJmp(gc, side));
  e.bind(negW);
  p.op(__glOgMov(gc, esi, ecx));
  p.op(__glOgAnd(gc, esi, e.imm(0x7FFFFFFF)));
  p.op(__glOgCmp(gc, edx, esi));
  p.op(__glOgJae(gc, side));
  p.op(__glOgOr(gc, ebx, e.imm((GLint)(low | high))));
  p.op(__glOgJmp(gc, next));
  e.bind(side);
  p.op(__glOgTest(gc, eax, eax));
  p.op(__glOgInstr(gc, OG_JS, lowSide, nullptr));
  p.op(__glOgOr(gc, ebx, e.imm((GLint)high)));
  p.op(__glOgJmp(gc, next));
  e.bind(lowSide);
  p.op(__glOgOr(gc, ebx, e.imm((GLint)low)));
  e.bind(next);
}

// Window coordinates of a vertex inside the volume (clip times scale, times 1/w when divide, plus
// the centre), then the codes in EBX (reached at `outside` for vertices outside) into its flags.
void Project(Pipe &p, OgNode *outside, bool divide) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  const GLint clip = (GLint)offsetof(GlVertex, clip), window = (GLint)offsetof(GlVertex, window);
  const GlViewportXform *vx = &gc->transform.viewportXform;
  const GLfloat *scale[3] = {&vx->xScale, &vx->yScale, &vx->zScale};
  const GLfloat *centre[3] = {&vx->xCenter, &vx->yCenter, &vx->zCenter};
  for (GLint k = 0; k < 3; k++) {
    p.op(__glOgFld(gc, p.v(clip + 4 * k)));
    p.op(__glOgFmul(gc, e.abs(scale[k])));
    if (divide) p.op(__glOgFmul(gc, p.v((GLint)offsetof(GlVertex, invW))));
    p.op(__glOgFadd(gc, e.abs(centre[k])));
    p.op(__glOgFstp(gc, p.v(window + 4 * k)));
  }
  e.bind(outside);
  p.op(__glOgOr(gc, p.v((GLint)offsetof(GlVertex, flags)), OgR32(OG_EBX)));
}

// A plane's code into EBX when the float at S_DOT is not >= 0: below 0 (-0 is not) or not a
// number.
void SignCode(Pipe &p, GLuint code) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX), *inside = e.label();
  p.op(__glOgMov(gc, eax, p.scratch(S_DOT)));
  p.op(__glOgCmp(gc, eax, e.imm(0x7F800000)));
  p.op(__glOgJbe(gc, inside));
  p.op(__glOgCmp(gc, eax, e.imm((GLint)0x80000000u)));
  p.op(__glOgJe(gc, inside));
  p.op(__glOgOr(gc, p.r(OG_EBX), e.imm((GLint)code)));
  e.bind(inside);
}

// The enabled user planes against the eye coordinates, each plane's dot product summed left to
// right as the C check does.
void UserPlaneCodes(Pipe &p) {
  GlContext *gc = p.gc;
  const GLint eye = (GLint)offsetof(GlVertex, eye);
  for (GLint i = 0; i < gc->limits.maxClipPlanes; i++) {
    if (!(gc->enables.clipPlaneEnables & (1u << i))) continue;
    const GLfloat *plane = gc->transform.eyeClipPlanes[i];
    for (GLint k = 0; k < 4; k++) {
      p.op(__glOgFld(gc, p.e.abs(plane + k)));
      p.op(__glOgFmul(gc, p.v(eye + 4 * k)));
      if (k) p.op(__glOgFaddp(gc, OgSt(1)));
    }
    p.op(__glOgFstp(gc, p.scratch(S_DOT)));
    SignCode(p, CLIP_USER0 << i);
  }
}

void ClipAndProject(Pipe &p) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX), *ebx = p.r(OG_EBX), *ecx = p.r(OG_ECX);
  const GLint clip = (GLint)offsetof(GlVertex, clip), invW = (GLint)offsetof(GlVertex, invW);
  OgNode *projectable = e.label(), *outside = e.label();
  if (p.plan.wIsOne) {
    // The transform wrote w = 1: its reciprocal is 1 and the window coordinates need no product.
    p.op(__glOgMov(gc, p.v(invW), e.imm(0x3F800000)));
  } else {
    p.op(__glOgFld(gc, __glOgFloatConst(gc, 1.0)));
    p.op(__glOgFdiv(gc, p.v(clip + 12)));
    p.op(__glOgFstp(gc, p.v(invW)));
  }
  p.op(__glOgMov(gc, ecx, p.v(clip + 12)));
  p.op(__glOgMov(gc, ebx, e.imm(0)));
  PlaneCodes(p, 0, CLIP_LEFT, CLIP_RIGHT);
  PlaneCodes(p, 1, CLIP_BOTTOM, CLIP_TOP);
  PlaneCodes(p, 2, CLIP_NEAR, CLIP_FAR);
  if (p.plan.eyeKind >= 0) UserPlaneCodes(p);
  p.op(__glOgTest(gc, ebx, ebx));
  p.op(__glOgJne(gc, outside));
  if (p.plan.wIsOne) {
    Project(p, outside, false);
    return;
  }
  // A w that is zero, denormal, infinite or not a number cannot be projected: the clipper takes
  // such a vertex.
  p.op(__glOgMov(gc, eax, ecx));
  p.op(__glOgAnd(gc, eax, e.imm(0x7FFFFFFF)));
  p.op(__glOgSub(gc, eax, e.imm(0x00800000)));
  p.op(__glOgCmp(gc, eax, e.imm(0x7F000000)));
  p.op(__glOgJb(gc, projectable));
  p.op(__glOgMov(gc, ebx, e.imm((GLint)CLIP_FRUSTUM)));
  p.op(__glOgJmp(gc, outside));
  e.bind(projectable);
  Project(p, outside, true);
}

// The two-coordinate check: w is 1, so only x and y can clip, against w as "not inside" (a
// coordinate that is not a number is outside both of its planes), and no division is needed.
void ClipAndProject2D(Pipe &p) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  OgNode *eax = p.r(OG_EAX), *ebx = p.r(OG_EBX), *ecx = p.r(OG_ECX), *edx = p.r(OG_EDX);
  const GLint clip = (GLint)offsetof(GlVertex, clip);
  OgNode *outside = e.label();
  p.op(__glOgMov(gc, ecx, p.v(clip + 12)));
  p.op(__glOgMov(gc, p.v((GLint)offsetof(GlVertex, invW)), ecx));
  p.op(__glOgMov(gc, ebx, e.imm(0)));
  const GLuint sides[2][2] = {{CLIP_LEFT, CLIP_RIGHT}, {CLIP_BOTTOM, CLIP_TOP}};
  for (GLint k = 0; k < 2; k++) {
    OgNode *next = e.label(), *lowSide = e.label(), *notNumber = e.label();
    p.op(__glOgMov(gc, eax, p.v(clip + 4 * k)));
    p.op(__glOgMov(gc, edx, eax));
    p.op(__glOgAnd(gc, edx, e.imm(0x7FFFFFFF)));
    p.op(__glOgCmp(gc, edx, ecx));
    p.op(__glOgJbe(gc, next));
    p.op(__glOgCmp(gc, edx, e.imm(0x7F800000)));
    p.op(__glOgJa(gc, notNumber));
    p.op(__glOgTest(gc, eax, eax));
    p.op(__glOgInstr(gc, OG_JS, lowSide, nullptr));
    p.op(__glOgOr(gc, ebx, e.imm((GLint)sides[k][1])));
    p.op(__glOgJmp(gc, next));
    e.bind(lowSide);
    p.op(__glOgOr(gc, ebx, e.imm((GLint)sides[k][0])));
    p.op(__glOgJmp(gc, next));
    e.bind(notNumber);
    p.op(__glOgOr(gc, ebx, e.imm((GLint)(sides[k][0] | sides[k][1]))));
    e.bind(next);
  }
  p.op(__glOgTest(gc, ebx, ebx));
  p.op(__glOgJne(gc, outside));
  Project(p, outside, false);
}

// The cull-vertex test: d = n . (c - p) for a cull position at a point, n . c at infinity; the
// cull table's word for the side (front when d > 0) culls the vertex when nonzero. A culled vertex
// gets its code in its flags and nothing else: on to `next`.
void Cull(Pipe &p, OgNode *next) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  const GlArrayBlock *a = &gc->arrays;
  const GLfloat *c = gc->transform.cullPosition;
  const bool local = (a->arrayFlags & ARRAYS_CULL_LOCAL) != 0;
  const GLint n = (GLint)offsetof(GlVertex, normal), obj = (GLint)offsetof(GlVertex, obj),
              flags = (GLint)offsetof(GlVertex, flags);
  OgNode *eax = p.r(OG_EAX), *back = e.label(), *side = e.label(), *keep = e.label();
  for (GLint k = 0; k < 3; k++) {
    p.op(__glOgFld(gc, e.abs(c + k)));
    if (local) p.op(__glOgFsub(gc, p.v(obj + 4 * k)));
    p.op(__glOgFmul(gc, p.v(n + 4 * k)));
    if (k) p.op(__glOgFaddp(gc, OgSt(1)));
  }
  p.op(__glOgFstp(gc, p.scratch(S_DOT)));
  p.op(__glOgMov(gc, eax, p.scratch(S_DOT)));
  // Above zero: positive bits below those of infinity's neighbours (not a number is not).
  p.op(__glOgCmp(gc, eax, e.imm(0)));
  p.op(__glOgJle(gc, back));
  p.op(__glOgCmp(gc, eax, e.imm(0x7F800000)));
  p.op(__glOgJa(gc, back));
  p.op(__glOgMov(gc, eax, e.abs(&a->cullCodeFront)));
  p.op(__glOgJmp(gc, side));
  e.bind(back);
  p.op(__glOgMov(gc, eax, e.abs(&a->cullCodeBack)));
  e.bind(side);
  p.op(__glOgTest(gc, eax, eax));
  p.op(__glOgJe(gc, keep));
  if (p.plan.buffered) {
    p.op(__glOgOr(gc, p.v(flags), eax));
  } else {
    p.op(__glOgOr(gc, eax, e.imm((GLint)a->arraySizeFlag)));
    p.op(__glOgMov(gc, p.v(flags), eax));
  }
  p.op(__glOgJmp(gc, next));
  e.bind(keep);
}

void EmitPipe(Pipe &p) {
  GlContext *gc = p.gc;
  OgEmitter &e = p.e;
  GlArrayBlock *a = &gc->arrays;
  GlMatrixStackEntry *top = ModelView(gc);
  OgNode *eax = p.r(OG_EAX), *ecx = p.r(OG_ECX), *edx = p.r(OG_EDX), *ebx = p.r(OG_EBX),
         *esi = p.r(OG_ESI), *edi = p.r(OG_EDI), *ebp = p.r(OG_EBP), *esp = p.r(OG_ESP);
  OgNode *exit = e.label(), *fresh = e.label(), *loop = e.label();
  // Arguments above the five pushed registers and the return address.
  const GLint aSlot = 28, aFirst = 32, aCount = 36;

  for (OgNode *reg : {esi, edi, ebx, ecx, ebp}) p.op(__glOgPush(gc, reg));
  // A count of 0 (or less) fills nothing; the loop below counts down to zero.
  p.op(__glOgMov(gc, ebp, e.at(OG_ESP, aCount)));
  p.op(__glOgTest(gc, ebp, ebp));
  p.op(__glOgJle(gc, exit));
  p.op(__glOgInstr(gc, OG_MOVZXB, eax, e.abs(&top->inverseStale)));
  p.op(__glOgTest(gc, eax, eax));
  p.op(__glOgJe(gc, fresh));
  p.op(__glOgMov(gc, eax, e.abs(&gc->procs.updateInverse)));
  p.op(__glOgTest(gc, eax, eax));
  p.op(__glOgJe(gc, fresh));
  p.op(__glOgPush(gc, e.imm((GLint)(uintptr_t)top)));
  p.op(__glOgPush(gc, e.imm((GLint)(uintptr_t)gc)));
  p.op(__glOgCall(gc, eax));
  p.op(__glOgAdd(gc, esp, e.imm(8)));
  e.bind(fresh);
  p.op(__glOgMov(gc, eax, e.at(OG_ESP, aSlot)));
  e.out = __glOgEmitMulConst(gc, e.out, edx, eax, (GLuint)sizeof(GlVertex));
  p.op(__glOgMov(gc, edi, e.abs(&a->vertexBase)));
  p.op(__glOgAdd(gc, edi, edx));
  // Element pointers: array pointer + stride * first element.
  auto start = [&](const GlArrayState &s, GLint slot) {
    p.op(__glOgMov(gc, eax, e.at(OG_ESP, aFirst)));
    p.op(__glOgImul(gc, eax, e.imm(s.stride)));
    p.op(__glOgAdd(gc, eax, e.abs(&s.pointer)));
    p.op(__glOgMov(gc, p.scratch(slot), eax));
  };
  if (!p.plan.buffered) start(a->vertexArray, S_POSITION);
  if (p.plan.texture == ARRAY) start(a->texCoordArray, S_TEXCOORD);
  const GlArrayState &colours = p.plan.rgba ? a->colorArray : a->indexArray;
  if (p.plan.color == ARRAY) start(colours, S_COLOR);
  if (p.plan.normal == ARRAY) start(a->normalArray, S_NORMAL);

  OgNode *next = e.label();
  e.bind(loop);
  const GLint flagsAt = (GLint)offsetof(GlVertex, flags);
  // What every vertex that is not culled gets: projected, and eye coordinates under user planes.
  const GLuint done = VTX_PROJECTED | (p.plan.eyeKind >= 0 ? (GLuint)VTX_EYE : 0u);
  const GLint obj = (GLint)offsetof(GlVertex, obj);
  if (p.plan.buffered) {
    if (p.plan.cull) Cull(p, next);
    p.op(__glOgTest(gc, p.v(flagsAt), e.imm((GLint)CLIP_ALL_CULLED)));
    p.op(__glOgJne(gc, next));
    p.op(__glOgOr(gc, p.v(flagsAt), e.imm((GLint)done)));
    // The user-plane checks complete the missing object coordinates before the eye transform.
    if (p.plan.eyeKind >= 0)
      for (GLint k = p.plan.coords; k < 4; k++) p.op(__glOgMov(gc, p.v(obj + 4 * k), e.imm(k == 3 ? 0x3F800000 : 0)));
  } else {
    p.op(__glOgMov(gc, edx, p.scratch(S_POSITION)));
    Convert(p, a->vertexArray, obj, 2);
    p.op(__glOgMov(gc, p.v(flagsAt), e.imm((GLint)(a->arraySizeFlag | done))));
  }
  const GLint normal = (GLint)offsetof(GlVertex, normal);
  if (p.plan.normal == ARRAY) {
    p.op(__glOgMov(gc, edx, p.scratch(S_NORMAL)));
    ConvertNormal(p, a->normalArray);
  } else if (p.plan.normal == CURRENT) {
    Copy4(p, gc->current.currentNormal, normal, 3);
  }
  if (p.plan.cull && !p.plan.buffered) Cull(p, next);
  const GLint tex = (GLint)offsetof(GlVertex, texture);
  if (p.plan.texture == ARRAY) {
    p.op(__glOgMov(gc, edx, p.scratch(S_TEXCOORD)));
    Convert(p, a->texCoordArray, tex, 1);
  } else if (p.plan.texture == CURRENT) {
    Copy4(p, gc->current.currentTexCoord[0], tex, 4);
  }
  if (p.plan.color == ARRAY) {
    p.op(__glOgMov(gc, edx, p.scratch(S_COLOR)));
    if (p.plan.rgba) ScaleColor(p, colours);
    else Convert(p, colours, (GLint)offsetof(GlVertex, frontColor), 1, 1);
  } else if (p.plan.color == CURRENT) {
    const GLint front = (GLint)offsetof(GlVertex, frontColor);
    if (p.plan.rgba) Copy4(p, gc->current.scaledColor, front, 4);
    else Copy4(p, &gc->current.currentIndex, front, 1);
  }
  if (p.plan.lit) {
    if (p.plan.rgba) LightRGB(p);
    else LightIndex(p);
    p.op(__glOgOr(gc, p.v(flagsAt), e.imm((GLint)VTX_FRONT_COLOR)));
  }
  Transform(p, &top->combined, p.plan.kind, (GLint)offsetof(GlVertex, clip));
  if (p.plan.eyeKind >= 0) Transform(p, &top->matrix, p.plan.eyeKind, (GLint)offsetof(GlVertex, eye));
  if (p.plan.clip2D) ClipAndProject2D(p);
  else ClipAndProject(p);
  e.bind(next);
  if (!p.plan.buffered) p.op(__glOgAdd(gc, p.scratch(S_POSITION), e.imm(a->vertexArray.stride)));
  if (p.plan.texture == ARRAY) p.op(__glOgAdd(gc, p.scratch(S_TEXCOORD), e.imm(a->texCoordArray.stride)));
  if (p.plan.normal == ARRAY) p.op(__glOgAdd(gc, p.scratch(S_NORMAL), e.imm(a->normalArray.stride)));
  if (p.plan.color == ARRAY) p.op(__glOgAdd(gc, p.scratch(S_COLOR), e.imm(colours.stride)));
  p.op(__glOgAdd(gc, edi, e.imm((GLint)sizeof(GlVertex))));
  p.op(__glOgDec(gc, ebp));
  p.op(__glOgJne(gc, loop));
  e.bind(exit);
  for (OgNode *reg : {ebp, ecx, ebx, edi, esi}) p.op(__glOgPop(gc, reg));
  p.op(__glOgRet(gc));
}

bool SameKey(const OgArrayEntry *entry, const GLuint *key, GLint bytes) {
  return entry->keyBytes == bytes && memcmp(entry->key, key, (size_t)bytes) == 0;
}

// A routine that a slot holds may be running or about to run: its area is never reused.
bool Installed(GlContext *gc, const GLubyte *code) {
  const GlVertexCache *vc = &gc->vertexCache;
  const GlArrayBlock *a = &gc->arrays;
  for (GlArrayBatchProc p : {vc->batch2, vc->batch3, vc->batch4, a->generatedBatch, a->batchProc})
    if ((const GLubyte *)(void *)p == code) return true;
  return false;
}

bool ClipCheck2D(GlContext *gc) { return gc->arrays.clipCheckProc == __glClipCheckProject2D; }

}  // namespace

GLint __glOgArrayKey(GLuint *key, GlContext *gc, GLuint flags, GLint coords) {
  const GlArrayBlock *a = &gc->arrays;
  const GlMatrixStackEntry *top = ModelView(gc);
  const GlPolygonState *poly = &gc->polygonState;
  const bool rgba = (gc->span.rasterMode & MODE_RGBA) != 0;
  if (ClipCheck2D(gc)) flags |= PIPE_CLIP_2D;
  // Light positions and the lighting procedures are not among the words below: whether the
  // routine lights must be.
  if (__glOgArrayNeedsLighting(gc) & 1) flags |= PIPE_LIT;
  // Under user planes the eye coordinates take the modelview's products, which the stack entry
  // alone does not name.
  const GLint eyeKind = EyeKind(gc, coords);
  if (eyeKind >= 0) flags |= (GLuint)(eyeKind + 1) << PIPE_EYE_SHIFT;
  GLuint lightMask = 0;
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next)
    lightMask |= 1u << (GLuint)(d - gc->lights.lightDerived);
  const GLuint words[OG_ARRAY_KEY_WORDS] = {
      flags,
      a->arrayFlags & (ARRAYS_CULL_VERTEX | ARRAYS_CULL_LOCAL),
      (GLuint)a->vertexArray.stride,
      (GLuint)(uintptr_t)top,
      (GLuint)top->combined.type,
      (GLuint)coords,
      (GLuint)a->needCode,
      lightMask,
      gc->enables.clipPlaneEnables,
      (GLuint)(uintptr_t)a->vertexBase,
      rgba ? 0u : 1u,
      gc->span.rasterMode,
      gc->enables.enableFlags & (ENABLE_LIGHTING | ENABLE_FOG | ENABLE_COLOR_MATERIAL | ENABLE_NORMALIZE),
      (GLuint)(uintptr_t)gc->lights.lightList,
      (GLuint)(uintptr_t)gc->lights.frontDerived.specTable,
      poly->frontMode == GL_FILL && poly->backMode == GL_FILL ? 0u : 1u,
      a->enabledArrays,
      a->arrayFlags,
      (GLuint)a->vertexArray.stride,
      (GLuint)a->normalArray.stride,
      (GLuint)(rgba ? a->colorArray.stride : a->indexArray.stride),
      (GLuint)a->texCoordArray.stride,
      // GL_FLOAT and GL_INT arrays of equal stride need different fetch code.
      a->arrayFormat,
  };
  memcpy(key, words, sizeof words);
  return (GLint)sizeof words;
}

GLuint __glOgArrayNeedsLighting(GlContext *gc) {
  const GlArrayBlock *a = &gc->arrays;
  if (a->needCode < 0) return 0;
  const GLuint need = (GLuint)a->needCode;
  if (!(need & 1)) return need;
  const GLuint en = gc->enables.enableFlags;
  if (!(en & ENABLE_LIGHTING) || (en & (ENABLE_FOG | ENABLE_NORMALIZE | ENABLE_COLOR_MATERIAL)))
    return 0;
  if (gc->span.rasterMode & MODE_TWOSIDED) return 0;
  GlMatrixStackEntry *top = ModelView(gc);
  if (top->inverseStale && gc->procs.updateInverse) gc->procs.updateInverse(gc, top);
  // The routine lights with the object normal: the lights' object-space vectors need an inverse
  // that keeps the last row.
  if (top->inverseStale || top->inverseTranspose.type == MATRIX_GENERAL) return 0;
  // The fast procedures are the ones for infinite lights under an infinite viewer (and, for
  // indexes, without shifts); a face table is needed for the specular lookup.
  const GlColorProc proc = gc->procs.calcColor;
  if (proc != __glCalcRGBLitColorFast && proc != __glCalcCILitColorFast) return 0;
  if (!gc->lights.frontDerived.specTable) return 0;
  GLint lights = 0;
  for (const LightDerived *d = gc->lights.lightList; d; d = d->next) {
    if (d->needsGeneral) return 0;
    lights++;
  }
  return lights >= 1 && lights <= PIPE_MAX_LIGHTS ? need : 0;
}

OgArrayEntry *__glOgArrayCacheLookup(GLboolean *hit, GlContext *gc, GLuint flags, GLint coords,
                                     GLint (*keyBuilder)(GLuint *, GlContext *, GLuint, GLint)) {
  OgArrayCache *cache = &gc->ogState.arrayCache;
  GLuint key[OG_ARRAY_KEY_ROOM / 4];
  const GLint bytes = keyBuilder(key, gc, flags, coords);
  for (GLuint i = 0; i < OG_RECORD_COUNT; i++) cache->entries[i].code = gc->ogState.records[i];
  if (!cache->recent) cache->recent = &cache->entries[0];
  *hit = GL_TRUE;
  if (SameKey(cache->recent, key, bytes)) return cache->recent;
  for (OgArrayEntry &entry : cache->entries) {
    if (SameKey(&entry, key, bytes)) {
      cache->recent = &entry;
      return &entry;
    }
  }
  *hit = GL_FALSE;
  OgArrayEntry *victim;
  do {
    victim = &cache->entries[rand() % (GLint)OG_RECORD_COUNT];
  } while (Installed(gc, victim->code));
  victim->keyBytes = bytes;
  memcpy(victim->key, key, (size_t)bytes);
  cache->recent = victim;
  return victim;
}

GLubyte *__glOgBuildArrayPipe(GlContext *gc, GLint coords, GLuint flags) {
  PipePlan plan;
  if (!Plan(gc, coords, flags, &plan)) return nullptr;
  GLboolean hit;
  OgArrayEntry *entry = __glOgArrayCacheLookup(&hit, gc, flags, coords, __glOgArrayKey);
  if (hit) return entry->code;
  GLubyte *code = entry->code;
  __glOgCodeProtect(code, OG_RECORD_BYTES, PAGE_READWRITE);
  __glOgResetArena(gc);
  __glOgEmitBegin(gc, code, OG_RECORD_BYTES);
  Pipe p{OgEmitter{gc, code}, gc, plan, nullptr, 0, 0};
  EmitPipe(p);
  const GLboolean ok = __glOgEmitOk(gc);
  __glOgCodeProtect(code, OG_RECORD_BYTES, PAGE_EXECUTE_READ);
  // A failed generation leaves no key behind that would hand out its bytes.
  if (!ok) entry->keyBytes = 0;
  return ok ? code : nullptr;
}

GlArrayBatchProc __glOgGenArrayPipe(GlContext *gc, GLint vertexSize, GLuint need) {
  GlArrayBatchProc c = (need & OG_PIPE_BUFFERED) ? __glProcessBufferedVertices : __glChooseArrayBatch(gc);
#if defined(__i386__)
  GLubyte *code = __glOgBuildArrayPipe(gc, vertexSize, need);
  return code ? (GlArrayBatchProc)code : c;
#else
  // Generated routines run only in the i386 build.
  (void)vertexSize;
  return c;
#endif
}
