// The display-list catalogue expanded: executors, compile procedures (__gllc_<Name>, which replace
// the placeholders of the list-compile table) and __glListExecTable, all from dlist_ops.inc.
#include "frame/dlist_ops.h"

#include "frame/dlist_handwritten.h"

namespace {

// Applied to a parenthesised argument list from the catalogue, it gives a comma and the arguments,
// or nothing for an empty list. So (x, y) continues a call as ", x, y", while () leaves no stray
// comma after the executor.
#define LIST_TAIL(...) __VA_OPT__(, ) __VA_ARGS__

// Takes the parameter types out of a function type. The catalogue writes parameters as a
// parenthesised list with names, and putting void in front of it makes a type this specialisation
// can match: (GLenum a, GLint b) yields ListLayout<Packed, GLenum, GLint>.
template <bool Packed, class F> struct LayoutFor;
template <bool Packed, class... A> struct LayoutFor<Packed, void(A...)> {
  typedef ListLayout<Packed, A...> type;
};

// Bytes of n values of T, padded to a word (to 8 bytes for doubles).
template <class T> constexpr GLuint valueBytes(GLuint n) {
  // Rounds up to whole units: three GLshort are 6 bytes and take 8, three GLubyte take 4, and
  // three GLdouble stay at 24. Recording and replay both use this size, so a change here moves
  // both together.
  GLuint unit = std::is_same_v<T, GLdouble> ? 8 : 4;
  return ((GLuint)sizeof(T) * n + unit - 1) / unit * unit;
}

// Passed as the last argument of __glListNewOp. Executors read the values in place through a T
// pointer, so ops holding doubles have to be told apart when they are allocated.
template <class T> constexpr GLboolean isDouble() { return std::is_same_v<T, GLdouble> ? GL_TRUE : GL_FALSE; }

// glMultiTexCoordSGIS: float, integer and short forms keep the target first; the double forms
// keep their values first (aligned) and the target after them.
template <class T, GLuint N> struct MultiTexLayout {
  // For three shorts the target is at 0, the values at 4 and the size is 4 + 8 = 12. For two
  // doubles the values are at 0, the target at 16 and the size is 24, whose last 4 bytes are
  // padding that keeps the size a multiple of 8.
  static constexpr bool d = std::is_same_v<T, GLdouble>;
  static constexpr GLuint values = d ? 0 : 4;
  static constexpr GLuint target = d ? 8 * N : 0;
  static constexpr GLuint bytes = d ? 8 * N + 8 : 4 + valueBytes<T>(N);
};

// Copies the caller's array while recording, so the caller may change it afterwards. If no op can
// be had, the command is left out of the list. Only sizeof(T) * n bytes are written; padding added
// by valueBytes keeps whatever it held.
template <class T> void recordValues(GLuint opcode, GlListExec exec, const T *v, GLuint n) {
  __GL_SETUP();
  ListOp *op = __glListNewOp(gc, opcode, valueBytes<T>(n), isDouble<T>());
  if (!op) return;
  memcpy(__glListOpData(op), v, sizeof(T) * n);
  __glListAppendOp(gc, op, exec);
}

// The two corners come from separate arrays but are stored back to back, because the executor
// finds the second one at element 2 of the data.
template <class T> void recordRect(GLuint opcode, GlListExec exec, const T *v1, const T *v2) {
  __GL_SETUP();
  ListOp *op = __glListNewOp(gc, opcode, valueBytes<T>(4), isDouble<T>());
  if (!op) return;
  memcpy(__glListOpData(op), v1, 2 * sizeof(T));
  memcpy(__glListOpData(op) + 2 * sizeof(T), v2, 2 * sizeof(T));
  __glListAppendOp(gc, op, exec);
}

// Places target and values by MultiTexLayout<T, N>, the same type the executor reads with, so the
// order can differ between double and other forms without either side testing for it.
template <class T, GLuint N> void recordMultiTex(GLuint opcode, GlListExec exec, GLenum target, const T *v) {
  __GL_SETUP();
  typedef MultiTexLayout<T, N> L;
  ListOp *op = __glListNewOp(gc, opcode, L::bytes, isDouble<T>());
  if (!op) return;
  memcpy(__glListOpData(op) + L::values, v, sizeof(T) * N);
  memcpy(__glListOpData(op) + L::target, &target, 4);
  __glListAppendOp(gc, op, exec);
}

// A pname command: [prefix word,] pname, count(pname) values. Unknown pnames record the
// GL_INVALID_ENUM op; glMaterial first runs the immediate command's argument check.
template <class T>
void recordPname(GLuint opcode, GlListExec exec, GLint (*count)(GLenum), bool material, GLuint prefix,
                 GLenum word, GLenum pname, const T *params) {
  __GL_SETUP();
  if (material) {
    // The check takes a single float, so only the first value is passed, converted plainly even
    // for integer forms.
    GLenum error = __glCheckMaterialArgs(word, pname, params ? (GLfloat)params[0] : 0.0f);
    if (error != GL_NO_ERROR) {
      __glListRecordError(gc, error);
      return;
    }
  }
  // A negative count marks a pname the command does not know. It must be caught before the size is
  // computed, where the count is cast to unsigned.
  GLint n = count(pname);
  if (n < 0) {
    __glListRecordInvalidEnum(gc);
    return;
  }
  // Without a prefix the pname is at 0 and the values start at 4; with one, the word is at 0, the
  // pname at 4 and the values at 8. The glMaterial merge reads its ops with these same fixed
  // offsets, so the two must change together.
  GLuint head = 4 * (prefix + 1);
  ListOp *op = __glListNewOp(gc, opcode, head + sizeof(T) * (GLuint)n, isDouble<T>());
  if (!op) return;
  GLubyte *data = __glListOpData(op);
  if (prefix) memcpy(data, &word, 4);
  memcpy(data + head - 4, &pname, 4);
  memcpy(data + head, params, sizeof(T) * (GLuint)n);
  // Set only once the op exists, so a refused call or a failed allocation does not mark the list
  // as holding material ops.
  if (material) gc->listState.compile.listContents |= LIST_HAS_MATERIAL;
  __glListAppendOp(gc, op, exec);
}

// Replays a pname op by calling proc with a pointer into the op itself. The number of values is
// not stored: count is asked again with the recorded pname and must answer as it did at compile
// time, or the returned address would miss the next op. Without a prefix, word reads the same 4
// bytes as pname and goes unused.
template <class T>
const GLubyte *execPname(const GLubyte *data, GLint (*count)(GLenum), GLuint prefix, GlDispatchProc proc) {
  GLuint head = 4 * (prefix + 1);
  GLenum word, pname;
  memcpy(&word, data, 4);
  memcpy(&pname, data + head - 4, 4);
  const T *values = (const T *)(data + head);
  if (prefix)
    ((void(APIENTRY *)(GLenum, GLenum, const T *))proc)(word, pname, values);
  else
    ((void(APIENTRY *)(GLenum, const T *))proc)(pname, values);
  return __glListNext(data, head + sizeof(T) * (GLuint)count(pname));
}

// Scalar pname forms record their vector form when the pname takes exactly one value.
template <class T>
void recordScalar(GLint (*count)(GLenum), void(APIENTRY *vector)(GLenum, const T *), GLenum pname, T param) {
  __GL_SETUP();
  // A pname with several values is refused here, because the vector procedure would otherwise read
  // past the single param.
  if (count(pname) != 1) {
    __glListRecordInvalidEnum(gc);
    return;
  }
  // The address of a local parameter is enough, since the vector procedure copies the value into
  // the op before it returns.
  vector(pname, &param);
}
template <class T>
void recordScalar(GLint (*count)(GLenum), void(APIENTRY *vector)(GLenum, GLenum, const T *), GLenum word,
                  GLenum pname, T param) {
  __GL_SETUP();
  // Comes before the vector procedure's own checks, so a glMaterial call with a colour pname,
  // which needs four values, records GL_INVALID_ENUM whatever its face is.
  if (count(pname) != 1) {
    __glListRecordInvalidEnum(gc);
    return;
  }
  vector(word, pname, &param);
}

// Returns the address it was given, so a no-op row consumes no data.
const GLubyte *execNop(const GLubyte *data) { return data; }

}  // namespace

// --- pass 1: counting procedures of the pname rows, for their scalar rows ------------------------

namespace {
// A scalar row knows its vector form only by name; PnameOf_<Vector>::count turns that name into a
// function it can pass on. The separate pass defines all of these before any scalar row is
// expanded.
#define LIST_PNAME(op, Name, T, prefix, Count, Check) \
  struct PnameOf_##Name {                             \
    static GLint count(GLenum pname) { return Count(pname); } \
  };
#include "frame/dlist_ops.inc"
}  // namespace

// Chosen by pasting the row's prefix onto the macro name, so the catalogue must write it as a
// literal 0 or 1.
#define LIST_PARAMS_0(T) (GLenum pname, const T *params)
#define LIST_PARAMS_1(T) (GLenum word, GLenum pname, const T *params)
// Rows without a prefix have no word parameter; they hand recordPname a 0, which it does not
// store.
#define LIST_WORD_0 0
#define LIST_WORD_1 word
// These become the material argument of recordPname.
#define LIST_CHECK_MATERIAL true
#define LIST_NO_CHECK false

// --- pass 2: executors and compile procedures ---------------------------------------------------

#define LIST_ATTR(op, Scalar, params, args, Vector, T, N)                                       \
  static const GLubyte *__glExec##Vector(const GLubyte *data) {                                \
    __GL_SETUP();                                                                              \
    __GL_LIVE(gc, Vector)((const T *)data);                                                    \
    return __glListNext(data, valueBytes<T>(N));                                               \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Scalar params {                                            \
    __glListRecordArgs<true>(op, __glExec##Vector LIST_TAIL args);                             \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Vector(const T *v) { recordValues<T>(op, __glExec##Vector, v, N); }

// Scalar and vector forms share one executor, so the packed scalar arguments must lie exactly as
// recordRect stores the arrays. With shorts, x1, y1, x2 and y2 are at 0, 2, 4 and 6, and the
// executor's "+ 2" elements lands on x2.
#define LIST_RECT(op, Scalar, params, args, Vector, T)                                          \
  static const GLubyte *__glExec##Vector(const GLubyte *data) {                                \
    __GL_SETUP();                                                                              \
    __GL_LIVE(gc, Vector)((const T *)data, (const T *)data + 2);                               \
    return __glListNext(data, valueBytes<T>(4));                                               \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Scalar params {                                            \
    __glListRecordArgs<true>(op, __glExec##Vector LIST_TAIL args);                             \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Vector(const T *v1, const T *v2) {                          \
    recordRect<T>(op, __glExec##Vector, v1, v2);                                               \
  }

// The scalar form goes through __glListRecordArgs<true> and the vector form through
// recordMultiTex, yet one executor reads both, so both must produce the MultiTexLayout offsets.
#define LIST_MTEX(op, Scalar, params, args, Vector, T, N)                                       \
  static const GLubyte *__glExec##Vector(const GLubyte *data) {                                \
    __GL_SETUP();                                                                              \
    typedef MultiTexLayout<T, N> L;                                                            \
    GLenum target;                                                                             \
    memcpy(&target, data + L::target, 4);                                                      \
    __GL_LIVE(gc, Vector)(target, (const T *)(data + L::values));                              \
    return __glListNext(data, L::bytes);                                                       \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Scalar params {                                            \
    __glListRecordArgs<true>(op, __glExec##Vector LIST_TAIL args);                             \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Vector(GLenum target, const T *v) {                         \
    recordMultiTex<T, N>(op, __glExec##Vector, target, v);                                     \
  }

// The same Packed flag must reach the layout that replays and the call that records, which is why
// both are generated from one macro. The layout's call unpacks the arguments, invokes the live
// procedure and returns the address of the next op.
#define LIST_ARGS_KIND(op, Name, params, args, Packed)                                          \
  static const GLubyte *__glExec##Name(const GLubyte *data) {                                  \
    __GL_SETUP();                                                                              \
    return LayoutFor<Packed, void params>::type::call(__GL_LIVE(gc, Name), data);              \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Name params {                                              \
    __glListRecordArgs<Packed>(op, __glExec##Name LIST_TAIL args);                             \
  }
#define LIST_ARGS(op, Name, params, args) LIST_ARGS_KIND(op, Name, params, args, false)
#define LIST_PACKED(op, Name, params, args) LIST_ARGS_KIND(op, Name, params, args, true)

// For commands that have only an array form; the live procedure receives a pointer straight into
// the op.
#define LIST_ARRAY(op, Name, T, N)                                                              \
  static const GLubyte *__glExec##Name(const GLubyte *data) {                                  \
    __GL_SETUP();                                                                              \
    __GL_LIVE(gc, Name)((const T *)data);                                                      \
    return __glListNext(data, valueBytes<T>(N));                                               \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Name(const T *v) { recordValues<T>(op, __glExec##Name, v, N); }

// The slot is read at replay, so the call goes to whatever procedure the context's dispatch holds
// then. It is untyped here; execPname casts it according to prefix and T.
#define LIST_PNAME(op, Name, T, prefix, Count, Check)                                           \
  static const GLubyte *__glExec##Name(const GLubyte *data) {                                  \
    __GL_SETUP();                                                                              \
    return execPname<T>(data, Count, prefix, gc->dispatch.slots[GL_SLOT_##Name]);              \
  }                                                                                            \
  extern "C" void APIENTRY __gllc_##Name LIST_PARAMS_##prefix(T) {                             \
    recordPname<T>(op, __glExec##Name, Count, Check, prefix, LIST_WORD_##prefix, pname, params); \
  }

// Defines no executor and leaves op unused: what gets recorded is the vector form's op, under the
// vector form's opcode.
#define LIST_PNAME_SCALAR(op, Name, params, args, Vector) \
  extern "C" void APIENTRY __gllc_##Name params { recordScalar(PnameOf_##Vector::count, __gllc_##Vector LIST_TAIL args); }

#include "frame/dlist_ops.inc"

// --- pass 3: the executor table -----------------------------------------------------------------

const GlListExec __glListExecTable[LIST_EXEC_OPCODES] = {
#define LIST_ATTR(op, Scalar, params, args, Vector, T, N) __glExec##Vector,
#define LIST_RECT(op, Scalar, params, args, Vector, T) __glExec##Vector,
#define LIST_MTEX(op, Scalar, params, args, Vector, T, N) __glExec##Vector,
#define LIST_ARGS(op, Name, params, args) __glExec##Name,
#define LIST_PACKED(op, Name, params, args) __glExec##Name,
#define LIST_ARRAY(op, Name, T, N) __glExec##Name,
#define LIST_PNAME(op, Name, T, prefix, Count, Check) __glExec##Name,
#define LIST_PNAME_SCALAR(op, Name, params, args, Vector) __glExec##Vector,
#define LIST_SPECIAL(op, Name) __glExec##Name,
#define LIST_NOP(op) execNop,
#define LIST_EMPTY(op) nullptr,
#include "frame/dlist_ops.inc"
};

// The rows must run from 0 to 227 without a gap, or the table above would be shifted.
namespace {
// Expands the catalogue in the same order as the table above, one element per row, so checking
// these numbers checks the table's positions. A new kind of row needs a definition in both places.
constexpr GLuint kRowOpcodes[] = {
#define LIST_ATTR(op, ...) op,
#define LIST_RECT(op, ...) op,
#define LIST_MTEX(op, ...) op,
#define LIST_ARGS(op, ...) op,
#define LIST_PACKED(op, ...) op,
#define LIST_ARRAY(op, ...) op,
#define LIST_PNAME(op, ...) op,
#define LIST_PNAME_SCALAR(op, ...) op,
#define LIST_SPECIAL(op, ...) op,
#define LIST_NOP(op) op,
#define LIST_EMPTY(op) op,
#include "frame/dlist_ops.inc"
};
// Opcodes 0, 1, 3 fail at i = 2, where 3 is found.
constexpr bool rowsInOrder() {
  for (GLuint i = 0; i < sizeof(kRowOpcodes) / sizeof(kRowOpcodes[0]); i++)
    if (kRowOpcodes[i] != i) return false;
  return true;
}
// Needed beside the order check: a catalogue that ended early would still be in order, and the
// rest of the table would be silently filled with nulls.
static_assert(sizeof(kRowOpcodes) / sizeof(kRowOpcodes[0]) == LIST_EXEC_OPCODES, "228 opcodes");
static_assert(rowsInOrder(), "catalogue rows out of opcode order");

// The parameter lists written in the catalogue must be those of the slot list.
#define GL_FUNC(slot, ret, name, params, args, bytes, lc, thunk) \
  struct SlotParams_##name {                                     \
    typedef void type params;                                    \
  };
#include "gl/glfuncs.inc"
// Compares function types, so parameter names do not matter and GLint matches GLsizei, both being
// int, while GLuint in place of GLint stops the build.
#define LIST_SAME(Name, params) \
  static_assert(std::is_same_v<void params, SlotParams_##Name::type>, "parameters of gl" #Name);
// The vector form is held to a single const T pointer. The type says nothing about N, so a wrong
// element count is not caught here.
#define LIST_ATTR(op, Scalar, params, args, Vector, T, N) \
  LIST_SAME(Scalar, params) static_assert(std::is_same_v<void(const T *), SlotParams_##Vector::type>);
#define LIST_RECT(op, Scalar, params, args, Vector, T) \
  LIST_SAME(Scalar, params) static_assert(std::is_same_v<void(const T *, const T *), SlotParams_##Vector::type>);
#define LIST_MTEX(op, Scalar, params, args, Vector, T, N) \
  LIST_SAME(Scalar, params) static_assert(std::is_same_v<void(GLenum, const T *), SlotParams_##Vector::type>);
#define LIST_ARGS(op, Name, params, args) LIST_SAME(Name, params)
#define LIST_PACKED(op, Name, params, args) LIST_SAME(Name, params)
// Only the scalar pname rows are compared. For LIST_PNAME rows, prefix and T have to be kept in
// step with the slot list by hand, since their executor casts the procedure to the signature they
// imply.
#define LIST_PNAME_SCALAR(op, Name, params, args, Vector) LIST_SAME(Name, params)
#include "frame/dlist_ops.inc"
}  // namespace
