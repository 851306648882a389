// Fetch procedures and their tables. Integer components map as the matching glNormal*v and
// glColor*v do, through the context's conversion constants, so that an array element and the
// equivalent immediate call give the same vertex.
#include "vertex/fetch.h"

#include <string.h>

#include <type_traits>

#include "frame/glapi.h"
#include "frame/state.h"
#include "vertex/vertex.h"

namespace {

// Component i of an element: arrays may use any stride, so elements need not be aligned.
template <typename T>
inline T At(const void *element, int i) {
  // The index is scaled by the component size, so component 2 of a GLshort element is read from
  // bytes 4 and 5. Copying into a local avoids dereferencing a misaligned T pointer.
  T v;
  memcpy(&v, (const GLubyte *)element + sizeof(T) * (size_t)i, sizeof v);
  return v;
}

// Signed integers map [min, max] onto [-1, 1] by (2c + 1) / (2^n - 1); unsigned ones onto [0, 1].
inline GLfloat Norm(GlContext *gc, GLubyte c) { return gc->ubyteToFloat[c]; }
// The byte is promoted to int before doubling, so 2c + 1 cannot overflow: -128 gives -255 and 127
// gives 255, the two ends of the range. Zero gives 1, so it maps slightly above 0.0.
inline GLfloat Norm(GlContext *gc, GLbyte c) { return (GLfloat)(2 * c + 1) * gc->constants.ubyteInvScale; }
inline GLfloat Norm(GlContext *gc, GLushort c) { return (GLfloat)c * gc->constants.ushortInvScale; }
// Promotion to int also keeps this exact: -32768 gives -65535 and 32767 gives 65535, hence the
// unsigned short's scale.
inline GLfloat Norm(GlContext *gc, GLshort c) {
  return (GLfloat)(2 * c + 1) * gc->constants.ushortInvScale;
}
// A float holds 24 significant bits, so large values are rounded before the scaling.
inline GLfloat Norm(GlContext *gc, GLuint c) { return (GLfloat)c * gc->constants.uintInvScale; }
inline GLfloat Norm(GlContext *gc, GLint c) {
  // 2c + 1 overflows 32 bits: form it in floating point.
  return (GLfloat)(2.0 * (GLdouble)c + 1.0) * gc->constants.uintInvScale;
}
// Floating-point components pass through unscaled and unclamped; any range limit is left to the
// caller.
inline GLfloat Norm(GlContext *, GLfloat c) { return c; }
inline GLfloat Norm(GlContext *, GLdouble c) { return (GLfloat)c; }

// Coordinates are converted by value and not normalized. Components beyond Size are never read
// from client memory but take the defaults z = 0 and w = 1, so a two-component GLshort element (3,
// 4) becomes (3, 4, 0, 1).
template <typename T, int Size>
void FetchVertex(GlContext *, const void *element, GlVertex *v) {
  v->obj[0] = (GLfloat)At<T>(element, 0);
  v->obj[1] = (GLfloat)At<T>(element, 1);
  v->obj[2] = Size >= 3 ? (GLfloat)At<T>(element, 2) : 0.0f;
  v->obj[3] = Size == 4 ? (GLfloat)At<T>(element, 3) : 1.0f;
}

// Size is not used in the body; the parameter gives normals the same template shape as the other
// attributes, which Put requires. Three components are read, so an instance is valid only for
// elements that have three.
template <typename T, int Size>
void FetchNormal(GlContext *gc, const void *element, GlVertex *v) {
  v->normal[0] = Norm(gc, At<T>(element, 0));
  v->normal[1] = Norm(gc, At<T>(element, 1));
  v->normal[2] = Norm(gc, At<T>(element, 2));
}

template <typename T, int Size>
void FetchColor(GlContext *gc, const void *element, GlVertex *v) {
  // Float colours need no conversion, so the client element goes straight to the clamp-and-scale
  // routine, which is told by Size whether an alpha is present.
  if constexpr (std::is_same_v<T, GLfloat> && Size >= 3) {
    __glClampAndScaleFloatColor(gc, v->frontColor, element, Size);
  } else {
    // Other types, GLdouble included, become floats first. A three-component colour gets alpha 1.0
    // here, before scaling, so that it is scaled like a supplied alpha.
    GLfloat c[4] = {Norm(gc, At<T>(element, 0)), Norm(gc, At<T>(element, 1)),
                    Norm(gc, At<T>(element, 2)), Size == 4 ? Norm(gc, At<T>(element, 3)) : 1.0f};
    __glClampAndScaleColor(gc, v->frontColor, c);
  }
}

// A colour index shares the storage of the RGBA colour: it goes into the first component as a
// plain number, without normalization, and the other three keep their old contents.
template <typename T, int Size>
void FetchIndex(GlContext *, const void *element, GlVertex *v) {
  v->frontColor[0] = (GLfloat)At<T>(element, 0);
}

// Fills the first texture coordinate set. Missing components default to 0, 0 and 1, so a
// one-component element (5) becomes (5, 0, 0, 1).
template <typename T, int Size>
void FetchTexCoord(GlContext *, const void *element, GlVertex *v) {
  GLfloat *t = v->texture[0];
  t[0] = (GLfloat)At<T>(element, 0);
  t[1] = Size >= 2 ? (GLfloat)At<T>(element, 1) : 0.0f;
  t[2] = Size >= 3 ? (GLfloat)At<T>(element, 2) : 0.0f;
  t[3] = Size == 4 ? (GLfloat)At<T>(element, 3) : 1.0f;
}

// Five places per type leave room for sizes 0 to 4, with place 0 unused. GL_FLOAT is 6 above
// GL_BYTE, so three floats land at 33; GL_DOUBLE is 10 above, so four doubles land at 54, the last
// of the 55 entries. This must agree with __glArrayTableIndex in the header.
constexpr GLint Index(GLenum type, GLint size) { return 5 * (GLint)(type - GL_BYTE) + size; }

// The dispatch entries take differently typed pointers; the cast brings them to the one signature
// the table stores.
#define ELEM(name) ((GlArrayElementProc)(void *)__glDispatch##name)

// Fills one (type, size) entry of a table.
template <template <typename, int> class F, typename T, int Size>
constexpr void Put(GlArrayProcTable &t, GLenum type, GlArrayElementProc e) {
  // Both halves use the same index, so a combination has either both procedures or neither.
  t.element[Index(type, Size)] = e;
  t.fetch[Index(type, Size)] = F<T, Size>::run;
}

}  // namespace

// Class wrappers so one Put serves every attribute.
template <typename T, int S> struct VertexF { static constexpr GlArrayFetchProc run = FetchVertex<T, S>; };
template <typename T, int S> struct NormalF { static constexpr GlArrayFetchProc run = FetchNormal<T, S>; };
template <typename T, int S> struct ColorF { static constexpr GlArrayFetchProc run = FetchColor<T, S>; };
template <typename T, int S> struct IndexF { static constexpr GlArrayFetchProc run = FetchIndex<T, S>; };
template <typename T, int S> struct TexF { static constexpr GlArrayFetchProc run = FetchTexCoord<T, S>; };

// The packable fetchers are the float instances under their own names.
void __glFetchVertex3f(GlContext *gc, const void *e, GlVertex *v) { FetchVertex<GLfloat, 3>(gc, e, v); }
void __glFetchNormal3f(GlContext *gc, const void *e, GlVertex *v) { FetchNormal<GLfloat, 3>(gc, e, v); }
void __glFetchColor3f(GlContext *gc, const void *e, GlVertex *v) { FetchColor<GLfloat, 3>(gc, e, v); }
void __glFetchIndexf(GlContext *gc, const void *e, GlVertex *v) { FetchIndex<GLfloat, 1>(gc, e, v); }
void __glFetchTexCoord2f(GlContext *gc, const void *e, GlVertex *v) { FetchTexCoord<GLfloat, 2>(gc, e, v); }
// The flag byte is copied as it is, without reducing nonzero values to 1.
void __glFetchEdgeFlag(GlContext *, const void *e, GlVertex *v) { v->edgeFlag = *(const GLubyte *)e; }

void __glFetchCurrentNormal(GlContext *gc, const void *, GlVertex *v) {
  const GLfloat *n = gc->current.currentNormal;
  v->normal[0] = n[0], v->normal[1] = n[1], v->normal[2] = n[2];
}
// The current colour is copied without clamping or scaling, so scaledColor must already be in the
// form that FetchColor writes.
void __glFetchCurrentColor(GlContext *gc, const void *, GlVertex *v) {
  for (int i = 0; i < 4; i++) v->frontColor[i] = gc->current.scaledColor[i];
}
void __glFetchCurrentIndex(GlContext *gc, const void *, GlVertex *v) {
  v->frontColor[0] = gc->current.currentIndex;
}
void __glFetchCurrentTexCoord(GlContext *gc, const void *, GlVertex *v) {
  for (int i = 0; i < 4; i++) v->texture[0][i] = gc->current.currentTexCoord[0][i];
}
void __glFetchCurrentEdgeFlag(GlContext *gc, const void *, GlVertex *v) {
  v->edgeFlag = gc->current.currentEdgeFlag;
}

void APIENTRY __glNopElement(const void *) {}

// Value initialization zeroes the table first, so each combination not listed below stays null and
// reads as unsupported. Vertices have no one-component form.
static GlArrayProcTable MakeVertexTable() {
  GlArrayProcTable t = {};
  Put<VertexF, GLshort, 2>(t, GL_SHORT, ELEM(Vertex2sv));
  Put<VertexF, GLshort, 3>(t, GL_SHORT, ELEM(Vertex3sv));
  Put<VertexF, GLshort, 4>(t, GL_SHORT, ELEM(Vertex4sv));
  Put<VertexF, GLint, 2>(t, GL_INT, ELEM(Vertex2iv));
  Put<VertexF, GLint, 3>(t, GL_INT, ELEM(Vertex3iv));
  Put<VertexF, GLint, 4>(t, GL_INT, ELEM(Vertex4iv));
  Put<VertexF, GLfloat, 2>(t, GL_FLOAT, ELEM(Vertex2fv));
  // Written out instead of using Put so that the entry holds the address of the named fetcher. The
  // template instance is a separate function, and a comparison with __glFetchVertex3f would not
  // match it.
  t.element[Index(GL_FLOAT, 3)] = ELEM(Vertex3fv), t.fetch[Index(GL_FLOAT, 3)] = __glFetchVertex3f;
  Put<VertexF, GLfloat, 4>(t, GL_FLOAT, ELEM(Vertex4fv));
  Put<VertexF, GLdouble, 2>(t, GL_DOUBLE, ELEM(Vertex2dv));
  Put<VertexF, GLdouble, 3>(t, GL_DOUBLE, ELEM(Vertex3dv));
  Put<VertexF, GLdouble, 4>(t, GL_DOUBLE, ELEM(Vertex4dv));
  return t;
}

// Normals exist only with three components, and no unsigned type is accepted.
static GlArrayProcTable MakeNormalTable() {
  GlArrayProcTable t = {};
  Put<NormalF, GLbyte, 3>(t, GL_BYTE, ELEM(Normal3bv));
  Put<NormalF, GLshort, 3>(t, GL_SHORT, ELEM(Normal3sv));
  Put<NormalF, GLint, 3>(t, GL_INT, ELEM(Normal3iv));
  t.element[Index(GL_FLOAT, 3)] = ELEM(Normal3fv), t.fetch[Index(GL_FLOAT, 3)] = __glFetchNormal3f;
  Put<NormalF, GLdouble, 3>(t, GL_DOUBLE, ELEM(Normal3dv));
  return t;
}

static GlArrayProcTable MakeColorTable() {
  GlArrayProcTable t = {};
  Put<ColorF, GLbyte, 3>(t, GL_BYTE, ELEM(Color3bv));
  Put<ColorF, GLbyte, 4>(t, GL_BYTE, ELEM(Color4bv));
  Put<ColorF, GLubyte, 3>(t, GL_UNSIGNED_BYTE, ELEM(Color3ubv));
  Put<ColorF, GLubyte, 4>(t, GL_UNSIGNED_BYTE, ELEM(Color4ubv));
  Put<ColorF, GLshort, 3>(t, GL_SHORT, ELEM(Color3sv));
  Put<ColorF, GLshort, 4>(t, GL_SHORT, ELEM(Color4sv));
  Put<ColorF, GLushort, 3>(t, GL_UNSIGNED_SHORT, ELEM(Color3usv));
  Put<ColorF, GLushort, 4>(t, GL_UNSIGNED_SHORT, ELEM(Color4usv));
  Put<ColorF, GLint, 3>(t, GL_INT, ELEM(Color3iv));
  Put<ColorF, GLint, 4>(t, GL_INT, ELEM(Color4iv));
  Put<ColorF, GLuint, 3>(t, GL_UNSIGNED_INT, ELEM(Color3uiv));
  Put<ColorF, GLuint, 4>(t, GL_UNSIGNED_INT, ELEM(Color4uiv));
  // Only the three-float colour has a named fetcher; four floats use the template instance.
  t.element[Index(GL_FLOAT, 3)] = ELEM(Color3fv), t.fetch[Index(GL_FLOAT, 3)] = __glFetchColor3f;
  Put<ColorF, GLfloat, 4>(t, GL_FLOAT, ELEM(Color4fv));
  Put<ColorF, GLdouble, 3>(t, GL_DOUBLE, ELEM(Color3dv));
  Put<ColorF, GLdouble, 4>(t, GL_DOUBLE, ELEM(Color4dv));
  return t;
}

// Indexes have one component, so each entry sits at place 1 of its type: GL_UNSIGNED_BYTE at 5 x 1
// + 1 = 6.
static GlArrayProcTable MakeIndexTable() {
  GlArrayProcTable t = {};
  Put<IndexF, GLubyte, 1>(t, GL_UNSIGNED_BYTE, ELEM(Indexubv));
  Put<IndexF, GLshort, 1>(t, GL_SHORT, ELEM(Indexsv));
  Put<IndexF, GLint, 1>(t, GL_INT, ELEM(Indexiv));
  t.element[Index(GL_FLOAT, 1)] = ELEM(Indexfv), t.fetch[Index(GL_FLOAT, 1)] = __glFetchIndexf;
  Put<IndexF, GLdouble, 1>(t, GL_DOUBLE, ELEM(Indexdv));
  return t;
}

static GlArrayProcTable MakeTexCoordTable() {
  GlArrayProcTable t = {};
  Put<TexF, GLshort, 1>(t, GL_SHORT, ELEM(TexCoord1sv));
  Put<TexF, GLshort, 2>(t, GL_SHORT, ELEM(TexCoord2sv));
  Put<TexF, GLshort, 3>(t, GL_SHORT, ELEM(TexCoord3sv));
  Put<TexF, GLshort, 4>(t, GL_SHORT, ELEM(TexCoord4sv));
  Put<TexF, GLint, 1>(t, GL_INT, ELEM(TexCoord1iv));
  Put<TexF, GLint, 2>(t, GL_INT, ELEM(TexCoord2iv));
  Put<TexF, GLint, 3>(t, GL_INT, ELEM(TexCoord3iv));
  Put<TexF, GLint, 4>(t, GL_INT, ELEM(TexCoord4iv));
  Put<TexF, GLfloat, 1>(t, GL_FLOAT, ELEM(TexCoord1fv));
  // Two floats are the texture coordinate format with a named fetcher.
  t.element[Index(GL_FLOAT, 2)] = ELEM(TexCoord2fv), t.fetch[Index(GL_FLOAT, 2)] = __glFetchTexCoord2f;
  Put<TexF, GLfloat, 3>(t, GL_FLOAT, ELEM(TexCoord3fv));
  Put<TexF, GLfloat, 4>(t, GL_FLOAT, ELEM(TexCoord4fv));
  Put<TexF, GLdouble, 1>(t, GL_DOUBLE, ELEM(TexCoord1dv));
  Put<TexF, GLdouble, 2>(t, GL_DOUBLE, ELEM(TexCoord2dv));
  Put<TexF, GLdouble, 3>(t, GL_DOUBLE, ELEM(TexCoord3dv));
  Put<TexF, GLdouble, 4>(t, GL_DOUBLE, ELEM(TexCoord4dv));
  return t;
}

// The Make functions are not constexpr, so these tables may be filled during static
// initialization; a static initializer in another source file could still see them zeroed.
const GlArrayProcTable __glVertexArrayProcs = MakeVertexTable();
const GlArrayProcTable __glNormalArrayProcs = MakeNormalTable();
const GlArrayProcTable __glColorArrayProcs = MakeColorTable();
const GlArrayProcTable __glIndexArrayProcs = MakeIndexTable();
const GlArrayProcTable __glTexCoordArrayProcs = MakeTexCoordTable();
