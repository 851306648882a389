// The enables group: one bit per capability. glPushAttrib always saves the whole group; glPopAttrib
// copies back only the bits that belong to the groups it restores.
#pragma once

#include "frame/gltypes.h"

enum : GLuint {
  ENABLE_ALPHA_TEST = 0x1,
  ENABLE_BLEND = 0x2,
  ENABLE_INDEX_LOGIC_OP = 0x4,
  ENABLE_DITHER = 0x8,
  ENABLE_DEPTH_TEST = 0x10,
  ENABLE_FOG = 0x20,
  ENABLE_LIGHTING = 0x40,
  ENABLE_COLOR_MATERIAL = 0x80,
  ENABLE_LINE_STIPPLE = 0x100,
  ENABLE_LINE_SMOOTH = 0x200,
  ENABLE_POINT_SMOOTH = 0x400,
  ENABLE_POLYGON_SMOOTH = 0x800,
  ENABLE_CULL_FACE = 0x1000,
  ENABLE_POLYGON_STIPPLE = 0x2000,
  ENABLE_SCISSOR_TEST = 0x4000,
  ENABLE_STENCIL_TEST = 0x8000,
  ENABLE_NORMALIZE = 0x10000,
  ENABLE_AUTO_NORMAL = 0x20000,
  ENABLE_POLYGON_OFFSET_POINT = 0x40000,
  ENABLE_POLYGON_OFFSET_LINE = 0x80000,
  ENABLE_POLYGON_OFFSET_FILL = 0x100000,
  ENABLE_COLOR_LOGIC_OP = 0x200000,
  ENABLE_CULL_VERTEX = 0x1000000,
};

// Bits of a unitEnables word.
enum : GLuint {
  UNIT_TEXTURE_1D = 0x1,
  UNIT_TEXTURE_2D = 0x2,
  UNIT_TEXGEN_S = 0x4,
  UNIT_TEXGEN_T = 0x8,
  UNIT_TEXGEN_R = 0x10,
  UNIT_TEXGEN_Q = 0x20,
};

// Words of unitEnables; equals the textureUnits limit.
enum : GLuint { ENABLE_UNIT_WORDS = 2 };

struct GlEnables {
  GLuint enableFlags;
  GLuint unitEnables[ENABLE_UNIT_WORDS];  // texture bits by currentTexUnit, texgen by coordinate set
  GLuint lightEnables;                    // bit i: GL_LIGHTi
  GLuint clipPlaneEnables;                // bit i: GL_CLIP_PLANEi
  GLushort map1Enables;                   // bit i: GL_MAP1_COLOR_4 + i
  GLushort map2Enables;                   // bit i: GL_MAP2_COLOR_4 + i
};

// The fields of an array capability in the vertex-array group's enabledFormatMask (0 if none).
GLuint __glArrayFormatField(GLenum array);

// What glIsEnabled answers for cap, without recording an error: false when cap is not a capability
// (value untouched). The state queries answer every capability through it.
GLboolean __glQueryCapability(GlContext *gc, GLenum cap, GLboolean *value);
