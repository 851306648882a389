// Fixed-function state groups set by the state setters: point, line, polygon and stipple; fog and
// lighting; the fragment groups (depth, accumulation, stencil, colour buffer, hints). Each group is
// a plain record so that the attribute stacks can save and restore it by assignment.
#pragma once

#include "frame/gltypes.h"
#include "vertex/light.h"

struct GlPointState {
  GLfloat requestedSize;  // as passed to glPointSize; what GL_POINT_SIZE answers
  GLfloat snappedSize;    // snapped to the size range and granularity (smooth points)
  GLint integerSize;      // rounded, at least 1 (aliased points)
  GLfloat sizeMin;        // GL_EXT_point_parameters
  GLfloat sizeMax;
  GLfloat fadeThresholdSize;
  GLfloat distanceAttenuation[3];
};

struct GlLineState {
  GLfloat requestedWidth;
  GLfloat snappedWidth;
  GLint integerWidth;
  GLushort stipple;        // pattern, bit 0 first
  GLushort stippleRepeat;  // 1 to 256
};

struct GlPolygonState {
  GLenum frontMode;
  GLenum backMode;
  GLenum cull;       // GL_FRONT, GL_BACK or GL_FRONT_AND_BACK
  GLenum frontFace;  // GL_CW or GL_CCW
  GLfloat offsetFactor;
  GLfloat offsetUnits;
};

enum : GLuint {
  POLYGON_STIPPLE_BYTES = 128,  // 32 rows of 4 bytes, bottom row first, MSB leftmost
  POLYGON_STIPPLE_ROWS = 32,
};

struct GlFogState {
  GLenum mode;
  GLfloat color[4];  // clamped to [0, 1], then multiplied by the colour scales
  GLfloat density;
  GLfloat start;
  GLfloat end;
  GLfloat linearScale;  // 1 / (end - start) under GL_LINEAR, 0 when end == start
  GLfloat index;        // masked to the visual's index bits
  GLfloat fbColor[3];   // colour in the colour buffer's component range
  GLuint spare;
  GLubyte byteColor[3];  // colour as 0..255 bytes
  GLubyte indexByte;
};

struct GlLightModelState {
  GLfloat lightModelAmbient[4];  // multiplied by the colour scales, not clamped
  GLboolean localViewer;
  GLboolean twoSide;
};

struct GlLightingState {
  GLenum colorMaterialFace;
  GLenum colorMaterialParameter;
  GLenum ciColorMaterialFace;       // no command sets these two; saved and restored with the group
  GLenum ciColorMaterialParameter;  // GL_INDEX_OFFSET by default
  GLenum shadeModel;
  GlLightModelState lightModel;
  Material frontMaterial;
  Material backMaterial;
  LightSource *lightSources;  // maxLights records, allocated at context creation
};

struct GlDepthState {
  GLenum func;
  GLboolean writeEnable;  // stored as passed
  GLdouble clear;         // [0, 1]
};

struct GlAccumState {
  GLfloat clear[4];  // [-1, 1]
};

struct GlStencilState {
  GLenum func;
  GLushort clear;
  GLushort reference;
  GLushort valueMask;
  GLushort writeMask;
  GLenum fail;
  GLenum depthFail;
  GLenum depthPass;
};

struct GlColorBufferState {
  GLenum alphaFunc;
  GLfloat alphaRef;  // [0, 1]
  GLenum blendSrc;
  GLenum blendDst;
  GLuint spare[2];
  GLenum logicOp;
  GLfloat clearColor[4];  // [0, 1], not scaled
  GLfloat clearIndex;
  GLuint indexWriteMask;
  GLboolean colorWriteMask[4];  // red, green, blue, alpha as passed
  GLenum drawBuffer;            // resolved against the visual
  GLenum drawBufferRequested;   // as passed; what GL_DRAW_BUFFER answers
};

struct GlHintState {
  GLenum perspectiveCorrection;
  GLenum pointSmooth;
  GLenum lineSmooth;
  GLenum polygonSmooth;
  GLenum fog;
  GLuint spare;
};

// Colour conversions shared by the setters, the queries and lighting. Each writes 4 floats; the
// scales are the context's colour scales (limits.redScale ...).
void __glScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src);
void __glClampAndScaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src);
// The same from an array element of 3 or 4 floats (alpha 1 for 3), read where it lies.
void __glClampAndScaleFloatColor(GlContext *gc, GLfloat *dst, const void *element, GLint size);
void __glClampColor(GlContext *gc, GLfloat *dst, const GLfloat *src);
void __glClampScaledColor(GlContext *gc, GLfloat *dst, const GLfloat *src);
void __glScaleIntColor(GlContext *gc, GLfloat *dst, const GLint *src);
void __glClampAndScaleIntColor(GlContext *gc, GLfloat *dst, const GLint *src);
void __glScaleIntColorClamp(GlContext *gc, GLfloat *dst, const GLint *src);
void __glUnscaleColor(GlContext *gc, GLfloat *dst, const GLfloat *src);
void __glUnscaleColorInt(GlContext *gc, GLint *dst, const GLfloat *src);
void __glClampToScale(GlContext *gc, GLfloat *dst, const GLfloat *src);

// The convertStipple procedure: polygonStipple bytes to the span state's stipple words.
void __glConvertStipple(GlContext *gc);
// The client's 32 x 32 stipple unpacked with the current unpack modes into dst (128 bytes).
void __glUnpackStipple(GlContext *gc, const GLubyte *src, GLubyte *dst);
// Installs unpacked stipple rows as glPolygonStipple does.
void __glApplyPolygonStipple(GlContext *gc, const GLubyte *rows);

// The GL defaults of the groups above, the light and material records and the enables; run by the
// context's defaults after the limits, the conversion constants and the visual are in place.
void __glSetStateDefaults(GlContext *gc);
