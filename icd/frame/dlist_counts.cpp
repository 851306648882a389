// How many values each pname of the vector pname commands takes, as the list code counts them.
#include "frame/dlist_ops.h"

// Switch lookups that turn a parameter name into the number of values its vector command reads,
// with no context state involved. A pname that a function does not list gives -1, which cannot be
// mistaken for a count, so a caller has to test for it before using the result to size or copy
// anything. The integer and double variants forward to the base function of their command, which
// keeps one table per command.
GLint __glFogParamCount(GLenum pname) {
  switch (pname) {
    case GL_FOG_INDEX:
    case GL_FOG_DENSITY:
    case GL_FOG_START:
    case GL_FOG_END:
    case GL_FOG_MODE:
      return 1;
    case GL_FOG_COLOR:
      return 4;
    default:
      return -1;
  }
}

GLint __glLightParamCount(GLenum pname) {
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_POSITION:
      return 4;
    // A direction has only x, y and z, while GL_POSITION above is homogeneous and carries w as a
    // fourth value.
    case GL_SPOT_DIRECTION:
      return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
      return 1;
    default:
      return -1;
  }
}

GLint __glLightModelParamCount(GLenum pname) {
  switch (pname) {
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
    case GL_LIGHT_MODEL_TWO_SIDE:
      return 1;
    case GL_LIGHT_MODEL_AMBIENT:
      return 4;
    default:
      return -1;
  }
}

GLint __glMaterialParamCount(GLenum pname) {
  switch (pname) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_EMISSION:
    // One colour is given and used for both properties, so this is 4 values and not 8.
    case GL_AMBIENT_AND_DIFFUSE:
      return 4;
    case GL_SHININESS:
      return 1;
    // Three indexes: ambient, diffuse and specular.
    case GL_COLOR_INDEXES:
      return 3;
    default:
      return -1;
  }
}

GLint __glTexParameterCount(GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_BORDER_COLOR:
      return 4;
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_PRIORITY:
      return 1;
    default:
      return -1;
  }
}

GLint __glTexEnvParamCount(GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_ENV_MODE:
      return 1;
    case GL_TEXTURE_ENV_COLOR:
      return 4;
    default:
      return -1;
  }
}

GLint __glTexGenParamCount(GLenum pname) {
  switch (pname) {
    case GL_TEXTURE_GEN_MODE:
      return 1;
    case GL_OBJECT_PLANE:
    case GL_EYE_PLANE:
      return 4;
    default:
      return -1;
  }
}

GLint __glPointParameterCount(GLenum pname) {
  switch (pname) {
    case GL_POINT_SIZE_MIN_EXT:
    case GL_POINT_SIZE_MAX_EXT:
    case GL_POINT_FADE_THRESHOLD_SIZE_EXT:
      return 1;
    // The constant, linear and quadratic coefficients of the attenuation formula.
    case GL_DISTANCE_ATTENUATION_EXT:
      return 3;
    default:
      return -1;
  }
}

// The forwarders return values, not bytes, so the element size is left to the caller: GL_EYE_PLANE
// counts 4 in each form, which is 16 bytes of GLint but 32 of GLdouble.
GLint __glFogParamCountI(GLenum pname) { return __glFogParamCount(pname); }
GLint __glLightParamCountI(GLenum pname) { return __glLightParamCount(pname); }
GLint __glLightModelParamCountI(GLenum pname) { return __glLightModelParamCount(pname); }
GLint __glMaterialParamCountI(GLenum pname) { return __glMaterialParamCount(pname); }
GLint __glTexParameterCountI(GLenum pname) { return __glTexParameterCount(pname); }
GLint __glTexEnvParamCountI(GLenum pname) { return __glTexEnvParamCount(pname); }
GLint __glTexGenParamCountI(GLenum pname) { return __glTexGenParamCount(pname); }
GLint __glTexGenParamCountD(GLenum pname) { return __glTexGenParamCount(pname); }
