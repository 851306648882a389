// glMaterial in display lists: the record-time argument check, and the merge of each run of
// consecutive glMaterialfv/glMaterialiv ops into one op that sets all their values at once.
//
// Merged op data: face blocks, ended by a zero word. A block is the face (GL_FRONT or GL_BACK), the
// change mask, then for each mask bit in order: ambient, diffuse, specular, emission (4 floats
// each, emission unscaled), shininess (1 float and the reference to its SpecLUT), colour indexes
// (3 floats: ambient, specular, diffuse, the order of the Material record).
#include <stddef.h>

#include "frame/dlist_ops.h"
#include "frame/enables.h"
#include "frame/dlist_handwritten.h"
#include "frame/refcount.h"
#include "vertex/light.h"
#include "vertex/shine_table.h"

namespace {

struct FaceAccumulator {
  GLuint mask;
  GLfloat ambient[4], diffuse[4], specular[4], emission[4];
  GLfloat shininess;
  GLfloat ambientIndex, diffuseIndex, specularIndex;
  SpecLUT *lut;
};

void mergeParam(FaceAccumulator *a, GLenum pname, const GLfloat *v) {
  switch (pname) {
    case GL_AMBIENT:
      memcpy(a->ambient, v, 16);
      a->mask |= MATERIAL_AMBIENT;
      break;
    case GL_DIFFUSE:
      memcpy(a->diffuse, v, 16);
      a->mask |= MATERIAL_DIFFUSE;
      break;
    case GL_AMBIENT_AND_DIFFUSE:
      memcpy(a->ambient, v, 16);
      memcpy(a->diffuse, v, 16);
      a->mask |= MATERIAL_AMBIENT | MATERIAL_DIFFUSE;
      break;
    case GL_SPECULAR:
      memcpy(a->specular, v, 16);
      a->mask |= MATERIAL_SPECULAR;
      break;
    case GL_EMISSION:
      memcpy(a->emission, v, 16);
      a->mask |= MATERIAL_EMISSION;
      break;
    case GL_SHININESS:
      a->shininess = v[0];
      a->mask |= MATERIAL_SHININESS;
      break;
    case GL_COLOR_INDEXES:
      a->ambientIndex = v[0];
      a->diffuseIndex = v[1];
      a->specularIndex = v[2];
      a->mask |= MATERIAL_INDEXES;
      break;
    default:
      break;
  }
}

GLuint blockBytes(const FaceAccumulator &a) {
  if (!a.mask) return 0;
  GLuint n = 8;
  for (GLuint bit : {MATERIAL_AMBIENT, MATERIAL_DIFFUSE, MATERIAL_SPECULAR, MATERIAL_EMISSION})
    if (a.mask & bit) n += 16;
  if (a.mask & MATERIAL_SHININESS) n += 4 + (GLuint)sizeof(SpecLUT *);
  if (a.mask & MATERIAL_INDEXES) n += 12;
  return n;
}

GLubyte *putBlock(GLubyte *at, GLenum face, const FaceAccumulator &a) {
  if (!a.mask) return at;
  memcpy(at, &face, 4);
  memcpy(at + 4, &a.mask, 4);
  at += 8;
  const GLfloat *colors[4] = {a.ambient, a.diffuse, a.specular, a.emission};
  for (int i = 0; i < 4; i++) {
    if (!(a.mask & (1u << i))) continue;
    memcpy(at, colors[i], 16);
    at += 16;
  }
  if (a.mask & MATERIAL_SHININESS) {
    memcpy(at, &a.shininess, 4);
    memcpy(at + 4, &a.lut, sizeof(SpecLUT *));
    at += 4 + sizeof(SpecLUT *);
  }
  if (a.mask & MATERIAL_INDEXES) {
    GLfloat idx[3] = {a.ambientIndex, a.specularIndex, a.diffuseIndex};
    memcpy(at, idx, 12);
    at += 12;
  }
  return at;
}

// The values of one recorded glMaterialfv or glMaterialiv as floats, as glMaterialiv converts
// them: colours by the signed-integer mapping, shininess and indexes plainly.
void opValues(GlContext *gc, const ListOp *op, GLenum *face, GLenum *pname, GLfloat *out) {
  const GLubyte *data = __glListOpData(const_cast<ListOp *>(op));
  memcpy(face, data, 4);
  memcpy(pname, data + 4, 4);
  GLint n = __glMaterialParamCount(*pname);
  for (GLint i = 0; i < n && i < 4; i++) {
    if (op->opcode == LIST_OP_Materialfv) {
      memcpy(&out[i], data + 8 + 4 * i, 4);
      continue;
    }
    GLint v;
    memcpy(&v, data + 8 + 4 * i, 4);
    bool color = *pname != GL_SHININESS && *pname != GL_COLOR_INDEXES;
    out[i] = color ? (GLfloat)((2.0 * (GLdouble)v + 1.0) * (GLdouble)gc->constants.uintInvScale) : (GLfloat)v;
  }
}

bool isMaterialOp(const ListOp *op) {
  return op && (op->opcode == LIST_OP_Materialfv || op->opcode == LIST_OP_Materialiv);
}

}  // namespace

void __glListMergeMaterials(GlContext *gc, ListCompileRecord *record) {
  ListOp **link = &record->opHead;
  while (*link) {
    ListOp *first = *link;
    if (!isMaterialOp(first)) {
      link = &first->next;
      continue;
    }
    ListOp *last = first;
    while (isMaterialOp(last->next)) last = last->next;

    FaceAccumulator front{}, back{};
    for (ListOp *op = first;; op = op->next) {
      GLenum face, pname;
      GLfloat v[4] = {0, 0, 0, 0};
      opValues(gc, op, &face, &pname, v);
      if (face == GL_FRONT || face == GL_FRONT_AND_BACK) mergeParam(&front, pname, v);
      if (face == GL_BACK || face == GL_FRONT_AND_BACK) mergeParam(&back, pname, v);
      if (op == last) break;
    }
    bool ok = true;
    for (FaceAccumulator *a : {&front, &back}) {
      if (!(a->mask & MATERIAL_SHININESS)) continue;
      a->lut = __glGetSpecLUT(gc, a->shininess);
      if (!a->lut) ok = false;
    }
    GLuint bytes = blockBytes(front) + blockBytes(back) + 4;
    ListOp *merged = ok ? (ListOp *)gc->procs.arenaAlloc(gc->listState.compileArena, (GLuint)sizeof(ListOp) + bytes)
                        : nullptr;
    if (!merged) {
      // The ops stay as recorded; the tables taken for the merged op are given back.
      __glReleaseSpecLUT(gc, front.lut);
      __glReleaseSpecLUT(gc, back.lut);
      return;
    }
    merged->next = last->next;
    merged->freeProc = front.lut || back.lut ? __glListFreeMaterialSet : nullptr;
    merged->size = bytes;
    merged->opcode = LIST_OP_MATERIAL_SET;
    merged->align8 = 0;
    merged->reserved = 0;
    GLubyte *at = putBlock(__glListOpData(merged), GL_FRONT, front);
    at = putBlock(at, GL_BACK, back);
    memset(at, 0, 4);
    if (record->opTail == last) record->opTail = merged;
    *link = merged;
    link = &merged->next;
  }
}

// Calls proc for every face block of a merged op; returns the address after the zero word.
template <class F> static const GLubyte *eachBlock(const GLubyte *at, F proc) {
  for (;;) {
    GLenum face;
    memcpy(&face, at, 4);
    if (face == 0) return at + 4;
    GLuint mask;
    memcpy(&mask, at + 4, 4);
    proc(face, mask, at + 8);
    at += 8;
    at += 16 * __builtin_popcount(mask & 0x0F);
    if (mask & MATERIAL_SHININESS) at += 4 + sizeof(SpecLUT *);
    if (mask & MATERIAL_INDEXES) at += 12;
  }
}

const GLubyte *__glExecMaterialSet(const GLubyte *data) {
  __GL_SETUP();
  if (gc->beginMode == 1 && gc->vertices.finishNeeds) gc->procs.finishVertices(gc);
  GLuint frontMask = 0, backMask = 0;
  const GLfloat scales[4] = {gc->limits.redScale, gc->limits.greenScale, gc->limits.blueScale, gc->limits.alphaScale};
  const GLubyte *end = eachBlock(data, [&](GLenum face, GLuint mask, const GLubyte *at) {
    bool front = face == GL_FRONT;
    Material *m = front ? &gc->lightingState.frontMaterial : &gc->lightingState.backMaterial;
    MaterialDerived *d = front ? &gc->lights.frontDerived : &gc->lights.backDerived;
    (front ? frontMask : backMask) |= mask;
    GLfloat *colors[3] = {m->ambient, m->diffuse, m->specular};
    for (int i = 0; i < 3; i++) {
      if (!(mask & (1u << i))) continue;
      memcpy(colors[i], at, 16);
      at += 16;
    }
    if (mask & MATERIAL_EMISSION) {
      GLfloat e[4];
      memcpy(e, at, 16);
      for (int i = 0; i < 4; i++) m->emission[i] = e[i] * scales[i];
      at += 16;
    }
    if (mask & MATERIAL_SHININESS) {
      SpecLUT *lut;
      memcpy(&m->shininess, at, 4);
      memcpy(&lut, at + 4, sizeof(lut));
      d->shininessKey = m->shininess;
      __glRefAdd(&lut->refCount);
      __glReleaseSpecLUT(gc, d->specLUT);
      d->specLUT = lut;
      d->specTable = lut->values;
      d->specThreshold = lut->threshold;
      d->specScale = lut->scale;
      at += 4 + sizeof(lut);
    }
    if (mask & MATERIAL_INDEXES) {
      memcpy(&m->ambientIndex, at, 4);
      memcpy(&m->specularIndex, at + 4, 4);
      memcpy(&m->diffuseIndex, at + 8, 4);
    }
  });
  if (frontMask || backMask) __glValidateMaterials(gc, frontMask, backMask);
  // As after a direct glMaterial: the current colour takes the tracked property back.
  if ((gc->enables.enableFlags & ENABLE_COLOR_MATERIAL) && gc->procs.applyColor) gc->procs.applyColor(gc);
  return __glListNext(data, (GLuint)(end - data));
}

void __glListFreeMaterialSet(GlContext *gc, void *data) {
  eachBlock((const GLubyte *)data, [&](GLenum, GLuint mask, const GLubyte *at) {
    if (!(mask & MATERIAL_SHININESS)) return;
    SpecLUT *lut;
    memcpy(&lut, at + 16 * __builtin_popcount(mask & 0x0F) + 4, sizeof(lut));
    __glReleaseSpecLUT(gc, lut);
  });
}
