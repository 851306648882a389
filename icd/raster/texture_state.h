// Texture state of a context: per-unit coordinate generation, bindings and environments, and the
// texture objects with their mipmap levels.
#pragma once

#include "frame/gltypes.h"

struct TextureObject;
struct TextureLevel;
struct TexelFormat;
struct NameSpace;
struct PixelSpanInfo;
struct HwTexMemory;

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

// Makes a texture object (name 0 for a default object) with one reference; null when out of memory.
typedef TextureObject *(*TextureConstructor)(GlContext *gc, GLuint name, GLint targetIndex);

// The hook record that the hardware layer's texture hooks attach a context to.
struct TextureHookRecord {
  GLint attachCount;
  void (*detach)(GlContext *gc);
  void (*reset)(GlContext *gc);
};

struct GlTextureUnits {
  TextureObject *bound[TEXTURE_UNITS][TEXTURE_TARGETS];
  TextureObject *defaults[TEXTURE_TARGETS];
  GLint activeUnit;
  TextureObject *textureInUse;  // unit 0's texture that the texture picker chose, or null
  NameSpace *textureNames;      // texture objects by name; possibly shared with other contexts
  TextureConstructor construct;  // installed by the hardware layer's texture hooks
  TextureHookRecord *hookRecord;
};

// The sampling procedures of a texture object. Their shapes are set by the sampling code.
typedef void (*TextureSampleProc)(void);

// Reads the texel at (row, column) of a level into texel[0..3] (red, green, blue, alpha), writing
// only the components its format carries. The third argument is not read.
typedef void (*TexelFetchProc)(TextureLevel *level, TextureObject *tex, void *unused, GLint row,
                               GLint column, GLubyte texel[4]);

// The palette of colour-index levels.
struct ColorTable {
  GLenum target;
  GLubyte *data;  // width entries of components bytes
  GLenum internalFormat;
  GLenum type;
  GLint width;
  GLint redSize, greenSize, blueSize, alphaSize, luminanceSize, intensitySize;
  GLenum baseFormat;
  GLint components;
};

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
  ColorTable colorTable;
  GLenum pickedBaseFormat;
  void *(*allocLevel)(GlContext *gc, TextureObject *tex, GLint level, GLenum internalFormat,
                      GLint width, GLint height, GLint depth, GLint border, GLint dimension);
  void (*freeLevel)(GlContext *gc, TextureObject *tex, GLint level);
  void (*storeImage)(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
  void (*copyFromFramebuffer)(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
  TextureSampleProc textureProc, envProc, magProc, minProc, linearProc, nearestProc;
  const TexelFormat *lastTexelFormat;
  GLubyte changed;
  GLubyte complete;
  GLint targetIndex;
  GLint pickHookArg;
  GLint imageStored;
  HwTexMemory *hwMemory;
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
  GLenum requestedFormat;  // 1 in an empty level
  GLenum baseFormat;
  GLint formatIndex;
  const TexelFormat *texelFormat;
  GLint redSize, greenSize, blueSize, alphaSize, luminanceSize, intensitySize;
  TexelFetchProc fetch;
};

// The bound object of a unit and target (GL_TEXTURE_1D, GL_TEXTURE_2D or their proxies), else null.
TextureObject *__glLookupBoundTexture(GlContext *gc, GLint unit, GLenum target);
// The bound object's parameter block (wrapS .. borderColor) of GL_TEXTURE_1D or GL_TEXTURE_2D.
GLenum *__glLookupTextureParams(GlContext *gc, GLint unit, GLenum target);
// The unit's binding record (its name and priority words) of GL_TEXTURE_1D or GL_TEXTURE_2D.
TextureBindingRecord *__glLookupTextureTargetState(GlContext *gc, GLint unit, GLenum target);
// Binds name (0: the default object) to a unit and target index, creating the object on first use.
void __glBindTextureToUnit(GlContext *gc, GLint unit, GLint targetIndex, GLuint name);
// Mipmap completeness and the environment's format check; cached in the object.
GLboolean __glIsTextureComplete(GlContext *gc, TextureObject *tex, GLint unit);
GLboolean __glTexLevelsHaveStorage(GlContext *gc, TextureObject *tex);
// Drops one reference; the last one destroys the object.
void __glReleaseTexture(GlContext *gc, void *tex);
void __glFreeTexObjectLevels(GlContext *gc, TextureObject *tex);
// Frees a level's texel storage and frame-buffer copy and empties it.
void __glFreeTexLevelStorage(GlContext *gc, TextureObject *tex, GLint level);
// The pick hook of an object without storage of its own: nothing to do.
GLint __glTexLevelNoStorage(GlContext *gc, TextureObject *tex, GLint arg);
// The fetch of an empty level: leaves the texel as it is.
void __glFetchTexelNone(TextureLevel *level, TextureObject *tex, void *unused, GLint row,
                        GLint column, GLubyte texel[4]);
// The common part of every constructor: the object with its levels, defaults and hooks, or null.
TextureObject *__glNewTextureObject(GlContext *gc, GLuint name, GLint targetIndex);
// The context's hook record lets go of the context.
void __glDropCounterHook(GlContext *gc);
void __glNopHook(GlContext *gc);
GLfloat __glClampf(GLfloat x, GLfloat low, GLfloat high);

// Creates the per-unit records and sets the target count and maxTextureSize; false when an
// allocation failed (what was allocated stays recorded for __glFreeTextureState).
GLboolean __glInitTextureState(GlContext *gc);
// Texture environment, coordinate generation and binding defaults.
void __glDefaultTextureState(GlContext *gc);
void __glFreeTextureState(GlContext *gc);
// gc adopts other's texture name space.
void __glShareTextureNameSpace(GlContext *gc, GlContext *other);
