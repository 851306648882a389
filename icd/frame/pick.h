// What the pickers decided, kept in the context: the triangle set-up words that the render
// procedures read, the textures that take part in rasterization, and for every slot the pickers
// fill the identity of the procedure chosen. The identity is what the rest of the driver and the
// tests rely on; the slot holds the procedure that the identity maps to in the picker's table.
#pragma once

#include "frame/gltypes.h"

struct TextureObject;

enum : GLint { PICK_TEXTURE_UNITS = 2 };  // the limit textureUnits

enum : GLubyte {
  CULL_FRONT_FACES = 0,
  CULL_BACK_FACES = 1,
  CULL_NONE = 2,
  FACE_FRONT = 0,
  FACE_BACK = 1,
};

struct GlPicked {
  GLubyte cullFaceIndex;     // CULL_*
  GLubyte faceOfNegative;    // FACE_* of a triangle with negative signed window area
  GLubyte faceOfPositive;    // FACE_* of a triangle with positive or zero area
  GLubyte frontPolygonMode;  // polygon mode & 0xF: 0 GL_POINT, 1 GL_LINE, 2 GL_FILL
  GLubyte backPolygonMode;
  GLuint enabledUnits;  // bit u: unit u has an enabled, complete texture
  TextureObject *unitTexture[PICK_TEXTURE_UNITS];
};
