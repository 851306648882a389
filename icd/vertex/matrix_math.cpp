// Matrix arithmetic: copy, identity, product and its type, inverse transpose, transpose, the point
// transforms chosen by matrix type, and the numeric helpers (normalise, fast 1/sqrt, floor log2).
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "vertex/vertex_util.h"
#include "vertex/matrix.h"

void __glCopyMatrix(GlMatrix *dst, const GlMatrix *src) {
  memcpy(dst->m, src->m, sizeof(dst->m));
  dst->type = src->type;
}

void __glMakeIdentity(GlMatrix *m) {
  memset(m->m, 0, sizeof(m->m));
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
  m->type = MATRIX_IDENTITY;
}

// dst = b x a in column-vector terms (a applied first). b is copied first so that dst may be b.
void __glMultMatrix(GlMatrix *dst, const GlMatrix *a, const GlMatrix *b) {
  GLfloat bm[16];
  memcpy(bm, b->m, sizeof(bm));
  for (int i = 0; i < 4; i++) {
    GLfloat a0 = a->m[4 * i], a1 = a->m[4 * i + 1], a2 = a->m[4 * i + 2], a3 = a->m[4 * i + 3];
    for (int j = 0; j < 4; j++)
      dst->m[4 * i + j] = a0 * bm[j] + a1 * bm[4 + j] + a2 * bm[8 + j] + a3 * bm[12 + j];
  }
}

// The type of b x a, with a applied first. The rules only ever weaken a promise, so the result is
// true whenever both inputs' types are.
void __glMatrixProductType(GlMatrix *dst, const GlMatrix *a, const GlMatrix *b) {
  GLint ta = a->type, tb = b->type;
  switch (ta) {
    case MATRIX_GENERAL:
      dst->type = MATRIX_GENERAL;
      break;
    case MATRIX_AFFINE:
      dst->type = tb == MATRIX_GENERAL ? MATRIX_GENERAL : MATRIX_AFFINE;
      break;
    case MATRIX_2D:
    case MATRIX_SCALE_TRANSLATE:
      dst->type = ta < tb ? ta : tb;
      break;
    default:
      dst->type = tb;
      break;
  }
}

void __glTransposeMatrix(GlMatrix *dst, const GlMatrix *src) {
  GLfloat t[16];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) t[4 * r + c] = src->m[4 * c + r];
  memcpy(dst->m, t, sizeof(t));
}

// Singular or not-a-number determinants leave dst's values as they were.
static bool UsableDeterminant(GLfloat det) { return det == det && det != 0.0f; }

// Affine (and narrower) matrices: invert the 3x3 block by cofactors; the translation becomes the
// bottom row of the transposed inverse.
static void InvertAffine(GlMatrix *dst, const GlMatrix *src) {
  const GLfloat *m = src->m;
  // a[r][c] = element at row r, column c
  GLfloat a00 = m[0], a01 = m[4], a02 = m[8];
  GLfloat a10 = m[1], a11 = m[5], a12 = m[9];
  GLfloat a20 = m[2], a21 = m[6], a22 = m[10];
  GLfloat c00 = a11 * a22 - a12 * a21;
  GLfloat c01 = a12 * a20 - a10 * a22;
  GLfloat c02 = a10 * a21 - a11 * a20;
  GLfloat det = a00 * c00 + a01 * c01 + a02 * c02;
  if (!UsableDeterminant(det)) return;
  GLfloat inv = 1.0f / det;
  // i[r][c] of the inverse = cofactor[c][r] / det
  GLfloat i00 = c00 * inv, i10 = c01 * inv, i20 = c02 * inv;
  GLfloat i01 = (a02 * a21 - a01 * a22) * inv;
  GLfloat i11 = (a00 * a22 - a02 * a20) * inv;
  GLfloat i21 = (a01 * a20 - a00 * a21) * inv;
  GLfloat i02 = (a01 * a12 - a02 * a11) * inv;
  GLfloat i12 = (a02 * a10 - a00 * a12) * inv;
  GLfloat i22 = (a00 * a11 - a01 * a10) * inv;
  GLfloat tx = m[12], ty = m[13], tz = m[14];
  GLfloat *d = dst->m;
  // Transposed: element (r, c) of dst = inverse (c, r), stored at 4c + r.
  d[0] = i00, d[4] = i10, d[8] = i20;
  d[1] = i01, d[5] = i11, d[9] = i21;
  d[2] = i02, d[6] = i12, d[10] = i22;
  d[3] = -(i00 * tx + i01 * ty + i02 * tz);
  d[7] = -(i10 * tx + i11 * ty + i12 * tz);
  d[11] = -(i20 * tx + i21 * ty + i22 * tz);
  d[12] = d[13] = d[14] = 0.0f;
  d[15] = 1.0f;
}

// General matrices: full cofactor inverse from 2x2 minors, stored transposed.
static void InvertGeneral(GlMatrix *dst, const GlMatrix *src) {
  const GLfloat *m = src->m;
  // Element (r, c) is m[4c + r]; name them by row and column.
#define E(r, c) m[4 * (c) + (r)]
  GLfloat s0 = E(0, 0) * E(1, 1) - E(1, 0) * E(0, 1);
  GLfloat s1 = E(0, 0) * E(1, 2) - E(1, 0) * E(0, 2);
  GLfloat s2 = E(0, 0) * E(1, 3) - E(1, 0) * E(0, 3);
  GLfloat s3 = E(0, 1) * E(1, 2) - E(1, 1) * E(0, 2);
  GLfloat s4 = E(0, 1) * E(1, 3) - E(1, 1) * E(0, 3);
  GLfloat s5 = E(0, 2) * E(1, 3) - E(1, 2) * E(0, 3);
  GLfloat c5 = E(2, 2) * E(3, 3) - E(3, 2) * E(2, 3);
  GLfloat c4 = E(2, 1) * E(3, 3) - E(3, 1) * E(2, 3);
  GLfloat c3 = E(2, 1) * E(3, 2) - E(3, 1) * E(2, 2);
  GLfloat c2 = E(2, 0) * E(3, 3) - E(3, 0) * E(2, 3);
  GLfloat c1 = E(2, 0) * E(3, 2) - E(3, 0) * E(2, 2);
  GLfloat c0 = E(2, 0) * E(3, 1) - E(3, 0) * E(2, 1);
  GLfloat det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (!UsableDeterminant(det)) return;
  GLfloat k = 1.0f / det;
  GLfloat inv[4][4];  // inv[r][c]
  inv[0][0] = (E(1, 1) * c5 - E(1, 2) * c4 + E(1, 3) * c3) * k;
  inv[0][1] = (-E(0, 1) * c5 + E(0, 2) * c4 - E(0, 3) * c3) * k;
  inv[0][2] = (E(3, 1) * s5 - E(3, 2) * s4 + E(3, 3) * s3) * k;
  inv[0][3] = (-E(2, 1) * s5 + E(2, 2) * s4 - E(2, 3) * s3) * k;
  inv[1][0] = (-E(1, 0) * c5 + E(1, 2) * c2 - E(1, 3) * c1) * k;
  inv[1][1] = (E(0, 0) * c5 - E(0, 2) * c2 + E(0, 3) * c1) * k;
  inv[1][2] = (-E(3, 0) * s5 + E(3, 2) * s2 - E(3, 3) * s1) * k;
  inv[1][3] = (E(2, 0) * s5 - E(2, 2) * s2 + E(2, 3) * s1) * k;
  inv[2][0] = (E(1, 0) * c4 - E(1, 1) * c2 + E(1, 3) * c0) * k;
  inv[2][1] = (-E(0, 0) * c4 + E(0, 1) * c2 - E(0, 3) * c0) * k;
  inv[2][2] = (E(3, 0) * s4 - E(3, 1) * s2 + E(3, 3) * s0) * k;
  inv[2][3] = (-E(2, 0) * s4 + E(2, 1) * s2 - E(2, 3) * s0) * k;
  inv[3][0] = (-E(1, 0) * c3 + E(1, 1) * c1 - E(1, 2) * c0) * k;
  inv[3][1] = (E(0, 0) * c3 - E(0, 1) * c1 + E(0, 2) * c0) * k;
  inv[3][2] = (-E(3, 0) * s3 + E(3, 1) * s1 - E(3, 2) * s0) * k;
  inv[3][3] = (E(2, 0) * s3 - E(2, 1) * s1 + E(2, 2) * s0) * k;
#undef E
  // dst (r, c) = inv (c, r), stored at 4c + r, i.e. dst->m[4c + r] = inv[c][r].
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++) dst->m[4 * c + r] = inv[c][r];
}

void __glInvertMatrix(GlMatrix *dst, const GlMatrix *src) {
  dst->type = src->type;
  if (src->type == MATRIX_GENERAL)
    InvertGeneral(dst, src);
  else
    InvertAffine(dst, src);
}

// --- Point transforms ---------------------------------------------------------------------------

// One output row of a column-major matrix applied to a point with w = 1 (Row2, Row3) or any w.
static inline GLfloat Row2(const GLfloat *m, int r, GLfloat x, GLfloat y) {
  return m[r] * x + m[4 + r] * y + m[12 + r];
}
static inline GLfloat Row3(const GLfloat *m, int r, GLfloat x, GLfloat y, GLfloat z) {
  return m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}
static inline GLfloat Row4(const GLfloat *m, int r, const GLfloat *in) {
  return m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

void __glXform2General(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  GLfloat x = in[0], y = in[1];  // out may alias in
  for (int r = 0; r < 4; r++) out[r] = Row2(mat->m, r, x, y);
}

void __glXform3General(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  GLfloat x = in[0], y = in[1], z = in[2];
  for (int r = 0; r < 4; r++) out[r] = Row3(mat->m, r, x, y, z);
}

void __glXform4General(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  if (__glFloatBits(in[3]) == FLOAT_ONE_BITS) {
    __glXform3General(out, in, mat);
    return;
  }
  GLfloat v[4] = {in[0], in[1], in[2], in[3]};
  for (int r = 0; r < 4; r++) out[r] = Row4(mat->m, r, v);
}

void __glXform2Affine(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  GLfloat x = in[0], y = in[1];
  for (int r = 0; r < 3; r++) out[r] = Row2(mat->m, r, x, y);
  out[3] = 1.0f;
}

void __glXform3Affine(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  GLfloat x = in[0], y = in[1], z = in[2];
  for (int r = 0; r < 3; r++) out[r] = Row3(mat->m, r, x, y, z);
  out[3] = 1.0f;
}

void __glXform4Affine(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  if (__glFloatBits(in[3]) == FLOAT_ONE_BITS) {
    __glXform3Affine(out, in, mat);
    return;
  }
  GLfloat v[4] = {in[0], in[1], in[2], in[3]};
  for (int r = 0; r < 3; r++) out[r] = Row4(mat->m, r, v);
  out[3] = v[3];
}

void __glXform2_2D(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  const GLfloat *m = mat->m;
  GLfloat x = in[0], y = in[1];
  out[0] = Row2(m, 0, x, y);
  out[1] = Row2(m, 1, x, y);
  out[2] = m[14];
  out[3] = 1.0f;
}

void __glXform3_2D(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  const GLfloat *m = mat->m;
  GLfloat x = in[0], y = in[1], z = in[2];
  out[0] = Row2(m, 0, x, y);
  out[1] = Row2(m, 1, x, y);
  out[2] = m[10] * z + m[14];
  out[3] = 1.0f;
}

void __glXform4_2D(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  if (__glFloatBits(in[3]) == FLOAT_ONE_BITS) {
    __glXform3_2D(out, in, mat);
    return;
  }
  const GLfloat *m = mat->m;
  GLfloat x = in[0], y = in[1], z = in[2], w = in[3];
  out[0] = m[0] * x + m[4] * y + m[12] * w;
  out[1] = m[1] * x + m[5] * y + m[13] * w;
  out[2] = m[10] * z + m[14] * w;
  out[3] = w;
}

void __glXform2Scale(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  const GLfloat *m = mat->m;
  out[0] = m[0] * in[0] + m[12];
  out[1] = m[5] * in[1] + m[13];
  out[2] = m[14];
  out[3] = 1.0f;
}

void __glXform3Scale(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  const GLfloat *m = mat->m;
  out[0] = m[0] * in[0] + m[12];
  out[1] = m[5] * in[1] + m[13];
  out[2] = m[10] * in[2] + m[14];
  out[3] = 1.0f;
}

void __glXform4Scale(GLfloat out[4], const GLfloat *in, const GlMatrix *mat) {
  if (__glFloatBits(in[3]) == FLOAT_ONE_BITS) {
    __glXform3Scale(out, in, mat);
    return;
  }
  const GLfloat *m = mat->m;
  GLfloat w = in[3];
  out[0] = m[0] * in[0] + m[12] * w;
  out[1] = m[5] * in[1] + m[13] * w;
  out[2] = m[10] * in[2] + m[14] * w;
  out[3] = w;
}

void __glXform2Identity(GLfloat out[4], const GLfloat *in, const GlMatrix *) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = 0.0f;
  out[3] = 1.0f;
}

void __glXform3Identity(GLfloat out[4], const GLfloat *in, const GlMatrix *) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = 1.0f;
}

void __glXform4Identity(GLfloat out[4], const GLfloat *in, const GlMatrix *) {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
  out[3] = in[3];
}

void __glPickMatrixXforms(GlContext *, GlMatrix *m) {
  switch (m->type) {
    case MATRIX_GENERAL:
      m->xform2 = __glXform2General, m->xform3 = __glXform3General, m->xform4 = __glXform4General;
      break;
    case MATRIX_AFFINE:
      m->xform2 = __glXform2Affine, m->xform3 = __glXform3Affine, m->xform4 = __glXform4Affine;
      break;
    case MATRIX_2D:
      m->xform2 = __glXform2_2D, m->xform3 = __glXform3_2D, m->xform4 = __glXform4_2D;
      break;
    case MATRIX_SCALE_TRANSLATE:
      m->xform2 = __glXform2Scale, m->xform3 = __glXform3Scale, m->xform4 = __glXform4Scale;
      break;
    default:
      m->xform2 = __glXform2Identity, m->xform3 = __glXform3Identity;
      m->xform4 = __glXform4Identity;
      break;
  }
}

// An inverse transpose transforms normals and planes. For a general matrix the fourth input
// component takes part, so a normal goes through the full 4-component transform.
void __glPickInverseXforms(GlContext *, GlMatrix *m) {
  m->xform4 = __glXform4General;
  switch (m->type) {
    case MATRIX_GENERAL:
      m->xform3 = __glXform4General;
      break;
    case MATRIX_AFFINE:
      m->xform3 = __glXform3Affine;
      break;
    case MATRIX_2D:
      m->xform3 = __glXform3_2D;
      break;
    default:
      m->xform3 = __glXform3Scale;
      break;
  }
}

// --- Numeric helpers ----------------------------------------------------------------------------

void __glNormalize(GLfloat dst[3], const GLfloat src[3]) {
  long double x = src[0], y = src[1], z = src[2];
  long double s = x * x + y * y + z * z;
  if (!(s > 0.0L)) {  // zero, negative or NaN
    dst[0] = dst[1] = dst[2] = 0.0f;
    return;
  }
  GLfloat g = (GLfloat)s;
  if (__glFloatBits(g) == FLOAT_ONE_BITS) {
    dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    return;
  }
  // Two Newton steps of 1/sqrt(g) from the bit-pattern estimate, fused into one expression.
  GLfloat r = __glBitsToFloat(0x5F375A00u - (__glFloatBits(g) >> 1));
  GLfloat l = r * r * g;
  GLfloat t = 3.0f - l;
  GLfloat rr = r * t * (12.0f - l * t * t) * (1.0f / 16.0f);
  dst[0] = src[0] * rr;
  dst[1] = src[1] * rr;
  dst[2] = src[2] * rr;
}

// Top 8 mantissa bits of 1/sqrt(f) for f in [0.5, 2), indexed by the exponent's low bit and the
// top 6 mantissa bits of f. Written once per process and never changed.
static GLubyte rsqrtTable[128];

void __glInitRsqrtTable(void) {
  for (GLuint i = 0; i < 128; i++) {
    GLfloat f = __glBitsToFloat((i | 0x1F80u) << 17);
    volatile GLfloat r = 1.0f / sqrtf(f);
    rsqrtTable[i] = (GLubyte)(((__glFloatBits(r) + 0x2000u) >> 15) & 0xFF);
  }
  // 1/sqrt(1) is exactly 1.0, whose mantissa would read 0.
  rsqrtTable[64] = 0xFF;
}

GLfloat __glFastRsqrt(GLfloat x) {
  GLuint bits = __glFloatBits(x);
  GLuint index = (bits >> 17) & 0x7F;
  GLuint e = ((0x5F000000u - ((bits & 0x7F800000u) >> 1)) & 0xFF800000u) |
             ((GLuint)rsqrtTable[index] << 15);
  GLfloat est = __glBitsToFloat(e);
  return est * (3.0f - x * est * est) * 0.5f;
}

GLint __glFloorLog2(GLuint n) {
  GLint b = 1;
  while (b < 32 && (n >> b) != 0) b++;
  return b - 1;
}
