// Catalogue rows recorded by hand: list calls, clip plane, evaluator maps, pixel maps, texture
// priorities and glEnable/glDisable. Every count that sizes recorded data is checked and the size
// computed in 64 bits, so no application count can make a short op.
#include "frame/dlist_handwritten.h"

#include "frame/dlist_ops.h"
#include "frame/namespace.h"
#include "frame/state.h"
#include "vertex/evaluator.h"

// --- glCallList, glCallLists --------------------------------------------------------------------

extern "C" void APIENTRY __gllc_CallList(GLuint list) {
  __GL_SETUP();
  // Name 0 can never be a list, as glNewList refuses it too. The error becomes an op of its own,
  // so it is raised each time the list runs and not just once while compiling.
  if (list == 0) {
    __glListRecordInvalidValue(gc);
    return;
  }
  __glListRecordArgs<false>(LIST_OP_CallList, __glExecCallList, list);
}

const GLubyte *__glExecCallList(const GLubyte *data) {
  GLuint name;
  memcpy(&name, data, 4);
  __glCallListNested(name);
  // The step must cover exactly what was recorded, rounded to whole slots: the 4 bytes of the name
  // advance 4 on i386 and 8 on a 64-bit host. A wrong step would make the run loop take data for
  // an executor address.
  return __glListNext(data, 4);
}

extern "C" void APIENTRY __gllc_CallLists(GLsizei n, GLenum type, const GLvoid *lists) {
  __GL_SETUP();
  // This has to come before the cast to uint64_t below, which would turn a negative n into a huge
  // count. It also means that a negative n with a bad type records GL_INVALID_VALUE.
  if (n < 0) {
    __glListRecordInvalidValue(gc);
    return;
  }
  GLuint size = __glCallListsElementSize(type);
  if (!size) {
    __glListRecordInvalidEnum(gc);
    return;
  }
  // In 32 bits, 0x40000000 names of 4 bytes would wrap to 0 and give an 8-byte op. Here the
  // product is 0x100000000, which __glListNewOp refuses with GL_OUT_OF_MEMORY.
  uint64_t names = (uint64_t)n * size;
  ListOp *op = __glListNewOp(gc, LIST_OP_CallLists, 8 + names, GL_FALSE);
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  memcpy(data, &n, 4);
  memcpy(data + 4, &type, 4);
  // With n 0 the pointer is not touched, so it may be null. The op is still recorded, holding just
  // n and type.
  if (names) memcpy(data + 8, lists, (size_t)names);
  __glListAppendOp(gc, op, __glExecCallLists);
}

const GLubyte *__glExecCallLists(const GLubyte *data) {
  GLsizei n;
  GLenum type;
  memcpy(&n, data, 4);
  memcpy(&type, data + 4, 4);
  __glCallListsBatched(n, type, data + 8);
  // The length is not stored; it is worked out again from n and type. The product cannot wrap,
  // because an op whose size exceeds 32 bits was never recorded.
  return __glListNext(data, 8 + (GLuint)n * __glCallListsElementSize(type));
}

// --- glPolygonStipple: the stipple as unpacked at record time, 128 bytes -------------------------

extern "C" void APIENTRY __gllc_PolygonStipple(const GLubyte *mask) {
  __GL_SETUP();
  ListOp *op = __glListNewOp(gc, LIST_OP_PolygonStipple, POLYGON_STIPPLE_BYTES, GL_FALSE);
  if (!op) return;
  // The mask is read now, since the application may change its memory or its unpack modes before
  // the list runs.
  __glUnpackStipple(gc, mask, __glListOpData(op));
  __glListAppendOp(gc, op, __glExecPolygonStipple);
}

const GLubyte *__glExecPolygonStipple(const GLubyte *data) {
  __GL_SETUP();
  // Applies the stored bytes directly. Going through glPolygonStipple would unpack them a second
  // time, under whatever pixel-store modes are current at playback.
  __glApplyPolygonStipple(gc, data);
  return __glListNext(data, POLYGON_STIPPLE_BYTES);
}

// --- glClipPlane: the four doubles first (aligned), then the plane -------------------------------

extern "C" void APIENTRY __gllc_ClipPlane(GLenum plane, const GLdouble *equation) {
  __GL_SETUP();
  // 32 bytes of equation and 4 of plane, filled up to 40 to keep the size a multiple of 8. The
  // align8 flag is what allows the executor to pass its data pointer on as GLdouble without
  // copying.
  ListOp *op = __glListNewOp(gc, LIST_OP_ClipPlane, 40, GL_TRUE);
  if (!op) return;
  memcpy(__glListOpData(op), equation, 32);
  memcpy(__glListOpData(op) + 32, &plane, 4);
  __glListAppendOp(gc, op, __glExecClipPlane);
}

const GLubyte *__glExecClipPlane(const GLubyte *data) {
  __GL_SETUP();
  GLenum plane;
  memcpy(&plane, data + 32, 4);
  __GL_LIVE(gc, ClipPlane)(plane, (const GLdouble *)data);
  return __glListNext(data, 40);
}

// --- evaluator maps: stored as packed floats, played back through glMap1f/glMap2f ---------------

template <class T>
static void recordMap1(GLuint opcode, GLenum target, T u1, T u2, GLint stride, GLint order, const T *points) {
  __GL_SETUP();
  // The range test keeps a two-dimensional target out of glMap1, and the other way round in
  // recordMap2. Such a target gets k = 0 and is recorded as GL_INVALID_ENUM.
  GLint k = target >= GL_MAP1_COLOR_4 && target <= GL_MAP1_VERTEX_4 ? __glMapComponents(target) : 0;
  if (k == 0) {
    __glListRecordInvalidEnum(gc);
    return;
  }
  // All of this is checked before points is read: a stride below k would make neighbouring points
  // overlap, and u1 == u2 leaves an empty domain. From here on order and k are positive.
  if (order > gc->limits.maxEvalOrder || stride < k || order < 1 || u1 == u2) {
    __glListRecordInvalidValue(gc);
    return;
  }
  // Four header fields of 4 bytes, then the points. A cubic GL_MAP1_VERTEX_3 has order 4 and k 3,
  // so it takes 16 + 4 * 3 * 4 = 64 bytes.
  ListOp *op = __glListNewOp(gc, opcode, 16 + (uint64_t)order * k * 4, GL_FALSE);
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  GLfloat f1 = (GLfloat)u1, f2 = (GLfloat)u2;
  memcpy(data, &target, 4);
  memcpy(data + 4, &f1, 4);
  memcpy(data + 8, &f2, 4);
  memcpy(data + 12, &order, 4);
  GLfloat *out = (GLfloat *)(data + 16);
  // Packing drops the application's stride. With stride 5 and k 3, point 1 is read from
  // points[5..7] and stored as floats 3..5, so playback must use k as its stride.
  for (GLint i = 0; i < order; i++)
    for (GLint c = 0; c < k; c++) *out++ = (GLfloat)points[(size_t)i * stride + c];
  __glListAppendOp(gc, op, opcode == LIST_OP_Map1d ? __glExecMap1d : __glExecMap1f);
}

template <class T>
static void recordMap2(GLuint opcode, GLenum target, T u1, T u2, GLint ustride, GLint uorder, T v1, T v2,
                       GLint vstride, GLint vorder, const T *points) {
  __GL_SETUP();
  GLint k = target >= GL_MAP2_COLOR_4 && target <= GL_MAP2_VERTEX_4 ? __glMapComponents(target) : 0;
  if (k == 0) {
    __glListRecordInvalidEnum(gc);
    return;
  }
  GLint max = gc->limits.maxEvalOrder;
  if (vorder > max || vstride < k || vorder < 1 || u1 == u2 || ustride < k || uorder > max || uorder < 1 ||
      v1 == v2) {
    __glListRecordInvalidValue(gc);
    return;
  }
  // The cast on uorder carries the whole product into 64 bits. A 4 by 4 patch with k 3 takes 28 +
  // 4 * 4 * 3 * 4 = 220 bytes.
  ListOp *op = __glListNewOp(gc, opcode, 28 + (uint64_t)uorder * vorder * k * 4, GL_FALSE);
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  GLfloat f[4] = {(GLfloat)u1, (GLfloat)u2, (GLfloat)v1, (GLfloat)v2};
  memcpy(data, &target, 4);
  // Each domain is copied as a pair, which gives target at 0, u1 and u2 at 4, uorder at 12, v1 and
  // v2 at 16, vorder at 24 and the points from 28. execMap2 reads the same offsets.
  memcpy(data + 4, &f[0], 8);
  memcpy(data + 12, &uorder, 4);
  memcpy(data + 16, &f[2], 8);
  memcpy(data + 24, &vorder, 4);
  GLfloat *out = (GLfloat *)(data + 28);
  // v runs fastest, so the points of one u row lie together. The u stride that execMap2 passes
  // depends on this order.
  for (GLint i = 0; i < uorder; i++)
    for (GLint j = 0; j < vorder; j++)
      for (GLint c = 0; c < k; c++) *out++ = (GLfloat)points[(size_t)i * ustride + (size_t)j * vstride + c];
  __glListAppendOp(gc, op, opcode == LIST_OP_Map2d ? __glExecMap2d : __glExecMap2f);
}

extern "C" void APIENTRY __gllc_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order,
                                      const GLdouble *points) {
  recordMap1(LIST_OP_Map1d, target, u1, u2, stride, order, points);
}
extern "C" void APIENTRY __gllc_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order,
                                      const GLfloat *points) {
  recordMap1(LIST_OP_Map1f, target, u1, u2, stride, order, points);
}
extern "C" void APIENTRY __gllc_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder,
                                      GLdouble v1, GLdouble v2, GLint vstride, GLint vorder,
                                      const GLdouble *points) {
  recordMap2(LIST_OP_Map2d, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}
extern "C" void APIENTRY __gllc_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder,
                                      GLfloat v1, GLfloat v2, GLint vstride, GLint vorder,
                                      const GLfloat *points) {
  recordMap2(LIST_OP_Map2f, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points);
}

// Maps are defined at once through the immediate table (evaluator state may be read while the
// list is still compiling in GL_COMPILE_AND_EXECUTE mode).
static const GLubyte *execMap1(const GLubyte *data) {
  __GL_SETUP();
  GLenum target;
  GLfloat u[2];
  GLint order;
  memcpy(&target, data, 4);
  memcpy(u, data + 4, 8);
  memcpy(&order, data + 12, 4);
  // Recorded ops passed the target check, so k is not 0 here. It serves both as the packed stride
  // and in the length of the op.
  GLint k = __glMapComponents(target);
  __GL_EXECUTING(gc, Map1f)(target, u[0], u[1], k, order, (const GLfloat *)(data + 16));
  return __glListNext(data, 16 + (GLuint)(order * k) * 4);
}
// The doubles were narrowed when recorded, so both opcodes hold the same layout and share one
// executor.
const GLubyte *__glExecMap1d(const GLubyte *data) { return execMap1(data); }
const GLubyte *__glExecMap1f(const GLubyte *data) { return execMap1(data); }

static const GLubyte *execMap2(const GLubyte *data) {
  __GL_SETUP();
  GLenum target;
  GLfloat u[2], v[2];
  GLint uorder, vorder;
  memcpy(&target, data, 4);
  memcpy(u, data + 4, 8);
  memcpy(&uorder, data + 12, 4);
  memcpy(v, data + 16, 8);
  memcpy(&vorder, data + 24, 4);
  GLint k = __glMapComponents(target);
  // In the packed layout neighbouring v points are k floats apart and u rows k * vorder apart: 12
  // floats for vorder 4 and k 3.
  __GL_EXECUTING(gc, Map2f)(target, u[0], u[1], k * vorder, uorder, v[0], v[1], k, vorder,
                            (const GLfloat *)(data + 28));
  return __glListNext(data, 28 + (GLuint)(uorder * vorder * k) * 4);
}
const GLubyte *__glExecMap2d(const GLubyte *data) { return execMap2(data); }
const GLubyte *__glExecMap2f(const GLubyte *data) { return execMap2(data); }

// --- glPixelMap ---------------------------------------------------------------------------------

// A pixel map holds at most this many entries; larger (or negative) sizes are refused before they
// can size an allocation.
enum : GLint { LIST_MAX_PIXEL_MAP = 65536 };

template <class T> static void recordPixelMap(GLuint opcode, GlListExec exec, GLenum map, GLsizei mapsize, const T *values) {
  __GL_SETUP();
  if (mapsize < 0 || mapsize > LIST_MAX_PIXEL_MAP) {
    __glListRecordInvalidValue(gc);
    return;
  }
  // Only the size is checked here; map is stored as given and reaches the live entry point
  // unchecked. The largest op is 8 + 65536 * 4 = 262152 bytes.
  ListOp *op = __glListNewOp(gc, opcode, 8 + (uint64_t)mapsize * sizeof(T), GL_FALSE);
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  memcpy(data, &map, 4);
  memcpy(data + 4, &mapsize, 4);
  if (mapsize) memcpy(data + 8, values, (size_t)mapsize * sizeof(T));
  __glListAppendOp(gc, op, exec);
}

// T must be the type the op was recorded with, as it sets both the pointer type and the step.
// Three GLushort values end at byte 14, which __glListNext rounds up to 16.
template <class T, class P> static const GLubyte *execPixelMap(const GLubyte *data, P proc) {
  GLenum map;
  GLsizei mapsize;
  memcpy(&map, data, 4);
  memcpy(&mapsize, data + 4, 4);
  proc(map, mapsize, (const T *)(data + 8));
  return __glListNext(data, 8 + (GLuint)mapsize * sizeof(T));
}

extern "C" void APIENTRY __gllc_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat *values) {
  recordPixelMap(LIST_OP_PixelMapfv, __glExecPixelMapfv, map, mapsize, values);
}
extern "C" void APIENTRY __gllc_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint *values) {
  recordPixelMap(LIST_OP_PixelMapuiv, __glExecPixelMapuiv, map, mapsize, values);
}
extern "C" void APIENTRY __gllc_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort *values) {
  recordPixelMap(LIST_OP_PixelMapusv, __glExecPixelMapusv, map, mapsize, values);
}
const GLubyte *__glExecPixelMapfv(const GLubyte *data) {
  __GL_SETUP();
  return execPixelMap<GLfloat>(data, __GL_LIVE(gc, PixelMapfv));
}
const GLubyte *__glExecPixelMapuiv(const GLubyte *data) {
  __GL_SETUP();
  return execPixelMap<GLuint>(data, __GL_LIVE(gc, PixelMapuiv));
}
const GLubyte *__glExecPixelMapusv(const GLubyte *data) {
  __GL_SETUP();
  return execPixelMap<GLushort>(data, __GL_LIVE(gc, PixelMapusv));
}

// --- glPrioritizeTextures: n, the names, the priorities -----------------------------------------

extern "C" void APIENTRY __gllc_PrioritizeTextures(GLsizei n, const GLuint *textures, const GLclampf *priorities) {
  __GL_SETUP();
  if (n < 0) {
    __glListRecordInvalidValue(gc);
    return;
  }
  // Each texture takes 8 bytes, a name and a priority. For n = 3 the names start at 4, the
  // priorities at 16, and the op is 28 bytes long.
  ListOp *op = __glListNewOp(gc, LIST_OP_PrioritizeTextures, 4 + (uint64_t)n * 8, GL_FALSE);
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  memcpy(data, &n, 4);
  if (n) {
    memcpy(data + 4, textures, (size_t)n * 4);
    memcpy(data + 4 + (size_t)n * 4, priorities, (size_t)n * 4);
  }
  __glListAppendOp(gc, op, __glExecPrioritizeTextures);
}

const GLubyte *__glExecPrioritizeTextures(const GLubyte *data) {
  __GL_SETUP();
  GLsizei n;
  memcpy(&n, data, 4);
  // The start of the priorities follows from n, so this offset must match the one used when
  // recording.
  __GL_LIVE(gc, PrioritizeTextures)(n, (const GLuint *)(data + 4), (const GLclampf *)(data + 4 + (size_t)n * 4));
  return __glListNext(data, 4 + (GLuint)n * 8);
}

// --- glEnable, glDisable: the vertex-array capabilities are client state and act at once ---------

static GLboolean isClientCapability(GLenum cap) {
  switch (cap) {
    case GL_VERTEX_ARRAY:
    case GL_NORMAL_ARRAY:
    case GL_COLOR_ARRAY:
    case GL_INDEX_ARRAY:
    case GL_TEXTURE_COORD_ARRAY:
    case GL_EDGE_FLAG_ARRAY:
      return GL_TRUE;
    default:
      return GL_FALSE;
  }
}

extern "C" void APIENTRY __gllc_Enable(GLenum cap) {
  __GL_SETUP();
  if (isClientCapability(cap)) {
    // Nothing is appended, so running the list later does not repeat the change.
    __GL_EXECUTING(gc, EnableClientState)(cap);
    return;
  }
  // Other capabilities, unknown ones included, are recorded without a check and handed to the live
  // glEnable when the op runs.
  __glListRecordArgs<false>(LIST_OP_Enable, __glExecEnable, cap);
}

extern "C" void APIENTRY __gllc_Disable(GLenum cap) {
  __GL_SETUP();
  if (isClientCapability(cap)) {
    __GL_EXECUTING(gc, DisableClientState)(cap);
    return;
  }
  __glListRecordArgs<false>(LIST_OP_Disable, __glExecDisable, cap);
}

const GLubyte *__glExecEnable(const GLubyte *data) {
  __GL_SETUP();
  GLenum cap;
  memcpy(&cap, data, 4);
  // The entry point is looked up at each run, because validation may have installed other entries
  // since the list was compiled.
  __GL_LIVE(gc, Enable)(cap);
  return __glListNext(data, 4);
}

const GLubyte *__glExecDisable(const GLubyte *data) {
  __GL_SETUP();
  GLenum cap;
  memcpy(&cap, data, 4);
  __GL_LIVE(gc, Disable)(cap);
  return __glListNext(data, 4);
}
