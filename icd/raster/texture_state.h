// Texture state of a context: per-unit coordinate generation, bindings and environments, and the
// texture objects with their mipmap levels. Only what validation reads is here so far; the texture
// subsystem completes the records in the same field order.
#pragma once

#include "frame/gltypes.h"

struct TextureObject;
struct TextureLevel;
struct NameSpace;

// Target indexes of the bindings.
enum : GLint {
  TEXTURE_TARGET_1D = 0,
  TEXTURE_TARGET_2D = 1,
  TEXTURE_TARGET_PROXY_1D = 2,
  TEXTURE_TARGET_PROXY_2D = 3,
  TEXTURE_TARGETS = 4,
  TEXTURE_UNITS = 2,
};

// Generation of one coordinate (S, T, R, Q).
struct TexGenCoordState {
  GLenum mode;  // GL_EYE_LINEAR, GL_OBJECT_LINEAR or GL_SPHERE_MAP
  GLfloat eyePlane[4];
  GLfloat objectPlane[4];
};

// Parameters of the bound object as the attribute stack saves them, then its name and priority.
struct TextureBindingRecord {
  GLenum wrapS, wrapT, minFilter, magFilter;
  GLfloat borderColor[4];
  GLuint name;
  GLfloat priority;
};

struct TextureEnvironment {
  GLenum mode;
  GLfloat color[4];  // colour-buffer units
};

struct TextureUnitState {
  TexGenCoordState texGen[4];  // S, T, R, Q; only unit 0's are used
  TextureBindingRecord bindings[TEXTURE_TARGETS];
  TextureEnvironment *env;  // textureEnvsPerUnit entries
  GLfloat ones[4];
};

struct GlTextureState {
  TextureUnitState units[TEXTURE_UNITS];
};

struct GlTextureUnits {
  TextureObject *bound[TEXTURE_UNITS][TEXTURE_TARGETS];
  TextureObject *defaults[TEXTURE_TARGETS];
  GLint activeUnit;
  TextureObject *textureInUse;  // unit 0's texture that the texture picker chose, or null
  NameSpace *textureNames;      // texture objects by name; possibly shared with other contexts
};

// The sampling procedures of a texture object. Their shapes are set by the sampling code.
typedef void (*TextureSampleProc)(void);

struct TextureObject {
  GLint refcount;
  GlContext *owner;
  GLenum wrapS, wrapT;
  GLenum minFilter, magFilter;
  GLfloat borderColor[4];
  GLuint name;
  GLfloat priority;
  GLint levelCount;
  TextureLevel **levels;
  void (*destroy)(GlContext *gc, TextureObject *tex);
  GLint (*pickHook)(GlContext *gc, TextureObject *tex, GLint arg);
  GLint dimension;  // 1 or 2
  GLint maxLevel;
  GLfloat minMagSwitch;  // rho^2 at or below which a fragment is magnified
  GLenum pickedBaseFormat;
  TextureSampleProc textureProc, envProc, magProc, minProc, linearProc, nearestProc;
  GLubyte changed;
  GLubyte complete;
  GLint targetIndex;
  GLint pickHookArg;
  GLint imageStored;
};

struct TextureLevel {
  void *buffer;
  void *fbCopy;
  GLint width, height, depth;  // including the border
  GLint texelCount;
  GLint width0, height0, depth0;  // without the border
  GLfloat widthF, heightF, depthF;
  GLint log2Width, log2Height, log2Depth;
  GLint border;
  GLenum requestedFormat;
  GLenum baseFormat;
};

// The bound object of a unit and target (GL_TEXTURE_1D, GL_TEXTURE_2D or their proxies), else null.
TextureObject *__glLookupBoundTexture(GlContext *gc, GLint unit, GLenum target);
// Mipmap completeness and the environment's format check; cached in the object.
GLboolean __glIsTextureComplete(GlContext *gc, TextureObject *tex, GLint unit);

// Creates the per-unit records and sets the target count and maxTextureSize; false when an
// allocation failed (what was allocated stays recorded for __glFreeTextureState).
GLboolean __glInitTextureState(GlContext *gc);
// Texture environment, coordinate generation and binding defaults.
void __glDefaultTextureState(GlContext *gc);
void __glFreeTextureState(GlContext *gc);
// gc adopts other's texture name space.
void __glShareTextureNameSpace(GlContext *gc, GlContext *other);
