// Opcode numbers of the display-list catalogue and the data layouts shared by a command's compile
// procedure and its executor, so that the bytes recorded and the bytes read back always agree.
#pragma once

#include <string.h>

#include <type_traits>
#include <utility>

#include "frame/context.h"
#include "frame/dlist.h"
#include "frame/glapi.h"

// LIST_OP_<Name> for every opcode of the catalogue (scalar rows carry their scalar's name).
enum ListOpcode : GLuint {
#define LIST_ATTR(op, Scalar, params, args, Vector, T, N) LIST_OP_##Scalar = op,
#define LIST_RECT(op, Scalar, params, args, Vector, T) LIST_OP_##Scalar = op,
#define LIST_MTEX(op, Scalar, params, args, Vector, T, N) LIST_OP_##Scalar = op,
#define LIST_ARGS(op, Name, params, args) LIST_OP_##Name = op,
#define LIST_PACKED(op, Name, params, args) LIST_OP_##Name = op,
#define LIST_ARRAY(op, Name, T, N) LIST_OP_##Name = op,
#define LIST_PNAME(op, Name, T, prefix, Count, Check) LIST_OP_##Name = op,
#define LIST_PNAME_SCALAR(op, Name, params, args, Vector) LIST_OP_##Name = op,
#define LIST_SPECIAL(op, Name) LIST_OP_##Name = op,
#include "frame/dlist_ops.inc"
};

// Parameter counts of the pname commands; -1 for a pname the list code does not know. The
// integer and double forms use twins that forward, so a compile procedure and its executor
// always size the values with the same procedure.
GLint __glFogParamCount(GLenum pname);
GLint __glLightParamCount(GLenum pname);
GLint __glLightModelParamCount(GLenum pname);
GLint __glMaterialParamCount(GLenum pname);
GLint __glTexParameterCount(GLenum pname);
GLint __glTexEnvParamCount(GLenum pname);
GLint __glTexGenParamCount(GLenum pname);
GLint __glPointParameterCount(GLenum pname);
GLint __glFogParamCountI(GLenum pname);
GLint __glLightParamCountI(GLenum pname);
GLint __glLightModelParamCountI(GLenum pname);
GLint __glMaterialParamCountI(GLenum pname);
GLint __glTexParameterCountI(GLenum pname);
GLint __glTexEnvParamCountI(GLenum pname);
GLint __glTexGenParamCountI(GLenum pname);
GLint __glTexGenParamCountD(GLenum pname);

// The live (dispatch) entry of a command, typed: playback goes through the same entry points as
// the application's own calls, including those that validation replaced.
#define __GL_LIVE(gc, Name) ((decltype(&gl##Name))(gc)->dispatch.slots[GL_SLOT_##Name])
// The immediate entry while a list is compiled (executingTable), for commands that act at once.
#define __GL_EXECUTING(gc, Name) ((decltype(&gl##Name))(gc)->executingTable->slots[GL_SLOT_##Name])

void __glLiveBegin(GlContext *gc, GLenum mode);
const GLubyte *__glExecMaterialSet(const GLubyte *data);
void __glListFreeMaterialSet(GlContext *gc, void *data);

// Data layout of an argument list. Doubles come first (8 bytes each) so that they stay aligned;
// the other arguments follow, one 32-bit word each, or at their own size when packed. Data that
// holds doubles is a whole number of 8-byte units and asks for 8-byte alignment.
template <bool Packed, class... A> struct ListLayout {
  static constexpr GLuint count = sizeof...(A);
  static constexpr bool isDouble[count + 1] = {std::is_same_v<A, GLdouble>..., false};
  static constexpr GLuint width[count + 1] = {
      (std::is_same_v<A, GLdouble> ? 8u : Packed ? (GLuint)sizeof(A) : 4u)..., 0u};

  static constexpr GLuint doubleBytes() {
    GLuint n = 0;
    for (GLuint i = 0; i < count; i++) n += isDouble[i] ? 8 : 0;
    return n;
  }
  static constexpr GLuint offset(GLuint i) {
    GLuint off = isDouble[i] ? 0 : doubleBytes();
    for (GLuint j = 0; j < i; j++)
      if (isDouble[j] == isDouble[i]) off += width[j];
    return off;
  }
  static constexpr bool align8 = doubleBytes() != 0;
  static constexpr GLuint bytes() {
    GLuint end = 0;
    for (GLuint i = 0; i < count; i++) end += width[i];
    GLuint unit = align8 ? 8 : 4;
    return (end + unit - 1) / unit * unit;
  }

  template <size_t... I> static void storeAt(GLubyte *data, std::index_sequence<I...>, A... a) {
    (memcpy(data + offset(I), &a, sizeof(A)), ...);
  }
  static void store(GLubyte *data, A... a) {
    memset(data, 0, bytes());
    storeAt(data, std::index_sequence_for<A...>{}, a...);
  }
  template <class T> static T load(const GLubyte *at) {
    T v;
    memcpy(&v, at, sizeof(T));
    return v;
  }
  template <class P, size_t... I> static void callAt(P proc, const GLubyte *data, std::index_sequence<I...>) {
    proc(load<A>(data + offset(I))...);
  }
  // Calls proc with the stored arguments; returns the address after the data.
  template <class P> static const GLubyte *call(P proc, const GLubyte *data) {
    callAt(proc, data, std::index_sequence_for<A...>{});
    return __glListNext(data, bytes());
  }
};

// Records one op with the given opcode and layout, and appends it (running it at once in
// GL_COMPILE_AND_EXECUTE mode).
template <bool Packed, class... A> void __glListRecordArgs(GLuint opcode, GlListExec exec, A... a) {
  __GL_SETUP();
  typedef ListLayout<Packed, A...> L;
  ListOp *op = __glListAllocOp(gc, L::bytes());
  if (!op) return;
  op->opcode = (GLushort)opcode;
  op->align8 = L::align8;
  L::store(__glListOpData(op), a...);
  __glListAppendOp(gc, op, exec);
}

// Records an op of `bytes` data bytes; fills nothing. Returns the data, or null when the op could
// not be allocated (GL_OUT_OF_MEMORY has been set then).
ListOp *__glListNewOp(GlContext *gc, GLuint opcode, uint64_t bytes, GLboolean align8);
