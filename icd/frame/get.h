// State queries: the common routine behind glGetBooleanv, glGetIntegerv, glGetFloatv and
// glGetDoublev, and the value conversions that every query shares.
#pragma once

#include "frame/context.h"

// The caller's type.
enum GetResultType : GLuint {
  GET_BOOLEAN,
  GET_INTEGER,
  GET_FLOAT,
  GET_DOUBLE,
};

// How a pname's values are gathered; the kind decides the conversion to the caller's type.
enum GetKind : GLuint {
  KIND_INTEGER,     // enums, counts, sizes
  KIND_FLOAT,
  KIND_BOOLEAN,     // bytes
  KIND_NORMALIZED,  // floats in [0, 1] or [-1, 1]: integers span the whole integer range
  KIND_SCALED_COLOR,  // colours multiplied by the colour scales: unscaled on the way out
};

enum : GLuint { GET_MAX_VALUES = 16 };

struct GetValues {
  GetKind kind;
  GLint count;
  GLint ints[GET_MAX_VALUES];
  GLfloat floats[GET_MAX_VALUES];
  GLubyte bytes[GET_MAX_VALUES];
};

// GL_INVALID_OPERATION inside glBegin/glEnd, GL_INVALID_ENUM for an unknown pname (nothing is
// written then); otherwise the values of pname in the caller's type.
void __glDoGet(GLenum pname, void *params, GetResultType type);
// Gathers pname's values; false for a pname no query knows.
GLboolean __glGatherState(GlContext *gc, GLenum pname, GetValues *values);
// Writes the gathered values in the caller's type.
void __glConvertResult(GlContext *gc, const GetValues *values, void *params, GetResultType type);

// The conversions of single values, shared with the object queries.
// Nearest integer of a float: half-way values round away from zero.
GLint __glFloatToNearestInt(GLfloat v);
// A normalized value over the whole integer range: truncate(floor(v x uintScale x 0.5)).
GLint __glNormalizedToInt(GlContext *gc, GLfloat v);
// A float is true unless it is +0.0 or -0.0.
static inline GLboolean __glFloatToBoolean(GLfloat v) {
  GLuint u;
  __builtin_memcpy(&u, &v, sizeof u);
  return (u & 0x7FFFFFFFu) ? GL_TRUE : GL_FALSE;
}

