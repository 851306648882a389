// Texture-coordinate generation for texture unit 0. The texgen picker chooses one of these per
// validation, so the common cases (S and T generated alike, R and Q not) run two dot products or
// one sphere map per vertex and never test a mode. Every procedure ends in the texture matrix, which
// replaces the vertex's first coordinate set; the second set is never touched here.
#include <math.h>

#include "frame/context.h"
#include "vertex/matrix.h"
#include "vertex/texgen.h"

static inline GLfloat Dot4(const GLfloat p[4], const GLfloat v[4]) {
  return p[0] * v[0] + p[1] * v[1] + p[2] * v[2] + p[3] * v[3];
}

// (s, t, r, q) through the top of the texture matrix stack into the vertex's first set. The
// transform reads all of its input before writing, so in and out may be the same array.
static inline void ApplyTextureMatrix(GlContext *gc, GlVertex *v, const GLfloat stq[4]) {
  const GlMatrix *m = &gc->transform.textureStack.top->matrix;
  m->xform4(v->texture[0], stq, m);
}

void __glSphereMapCoords(GlContext *gc, GlVertex *v, GLfloat *s, GLfloat *t) {
  // The eye vector's w plays no part: the reflection is of the direction from the eye.
  GLfloat u[3];
  gc->procs.normalize(u, v->eye);
  const GLfloat *n = v->normal;
  GLfloat d = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
  GLfloat rx = u[0] - 2.0f * d * n[0];
  GLfloat ry = u[1] - 2.0f * d * n[1];
  GLfloat rz = u[2] - 2.0f * d * n[2] + 1.0f;
  GLfloat m = 2.0f * sqrtf(rx * rx + ry * ry + rz * rz);
  // A reflection straight back at the eye has no place on the map; the centre stands in for it.
  if (m == 0.0f) {
    *s = *t = 0.5f;
    return;
  }
  *s = rx / m + 0.5f;
  *t = ry / m + 0.5f;
}

void __glCalcTexGenEyeLinear(GlContext *gc, GlVertex *v) {
  const TexGenCoordState *g = gc->texture.units[0].texGen;
  GLfloat stq[4] = {Dot4(g[0].eyePlane, v->eye), Dot4(g[1].eyePlane, v->eye), v->texture[0][2],
                    v->texture[0][3]};
  ApplyTextureMatrix(gc, v, stq);
}

void __glCalcTexGenObjectLinear(GlContext *gc, GlVertex *v) {
  const TexGenCoordState *g = gc->texture.units[0].texGen;
  GLfloat stq[4] = {Dot4(g[0].objectPlane, v->obj), Dot4(g[1].objectPlane, v->obj),
                    v->texture[0][2], v->texture[0][3]};
  ApplyTextureMatrix(gc, v, stq);
}

void __glCalcTexGenSphereMap(GlContext *gc, GlVertex *v) {
  GLfloat stq[4] = {0.0f, 0.0f, v->texture[0][2], v->texture[0][3]};
  __glSphereMapCoords(gc, v, &stq[0], &stq[1]);
  ApplyTextureMatrix(gc, v, stq);
}

void __glCopyTexCoords(GlContext *gc, GlVertex *v) { ApplyTextureMatrix(gc, v, v->texture[0]); }

// Linear generation of one coordinate by its mode; the sphere map is the caller's.
static inline GLfloat LinearCoord(const TexGenCoordState *g, const GlVertex *v) {
  return g->mode == GL_EYE_LINEAR ? Dot4(g->eyePlane, v->eye) : Dot4(g->objectPlane, v->obj);
}

void __glCalcTexGen(GlContext *gc, GlVertex *v) {
  const TexGenCoordState *g = gc->texture.units[0].texGen;
  const GLuint enables = gc->enables.unitEnables[0];
  static const GLuint bits[4] = {UNIT_TEXGEN_S, UNIT_TEXGEN_T, UNIT_TEXGEN_R, UNIT_TEXGEN_Q};

  GLfloat stq[4];
  GLfloat sphere[2];
  bool sphereDone = false;
  for (int i = 0; i < 4; i++) {
    if (!(enables & bits[i])) {
      stq[i] = v->texture[0][i];
    } else if (g[i].mode == GL_SPHERE_MAP) {
      // glTexGen refuses the sphere map for R and Q, so only S and T come here; they share one
      // computation.
      if (!sphereDone) {
        __glSphereMapCoords(gc, v, &sphere[0], &sphere[1]);
        sphereDone = true;
      }
      stq[i] = sphere[i & 1];
    } else {
      stq[i] = LinearCoord(&g[i], v);
    }
  }
  ApplyTextureMatrix(gc, v, stq);
}
