// GlVertex: the record every vertex lives in from glVertex (or an array fetch, an evaluator, the
// raster position) until the primitive built from it is rasterized. Generated code and the hardware
// layer read it at fixed offsets, so field order and widths are an internal interface.
#pragma once

#include <cstddef>

#include "frame/gltypes.h"

struct GlVertex {
  GLfloat obj[4];     // object coordinates as given; z = 0, w = 1 filled in for short forms
  GLfloat normal[4];  // object normal, replaced by the eye normal under VTX_EYE_NORMAL; [3] plane term
  GLfloat clip[4];    // obj times the combined modelview-projection matrix
  GLuint flags;       // completion, size and clip-code bits (below)
  GLfloat *color;     // frontColor or backColor, chosen by the render procedure by facing
  GLfloat window[3];  // projected and viewport-mapped; the centres include the window bias
  GLfloat invW;       // 1 / clip w
  GLfloat eye[4];
  GLfloat texture[2][4];  // coordinate sets 0 and 1: s, t, r, q
  GLubyte edgeFlag;       // the edge that starts at this vertex is a boundary edge
  GLfloat fog;
  GLfloat frontColor[4];  // RGBA, or the index in [0] in colour-index mode
  GLfloat backColor[4];
};

#if defined(KORA_I386)
static_assert(sizeof(GlVertex) == 160, "GlVertex is 160 bytes");
static_assert(offsetof(GlVertex, obj) == 0);
static_assert(offsetof(GlVertex, normal) == 16);
static_assert(offsetof(GlVertex, clip) == 32);
static_assert(offsetof(GlVertex, flags) == 48);
static_assert(offsetof(GlVertex, color) == 52);
static_assert(offsetof(GlVertex, window) == 56);
static_assert(offsetof(GlVertex, invW) == 68);
static_assert(offsetof(GlVertex, eye) == 72);
static_assert(offsetof(GlVertex, texture) == 88);
static_assert(offsetof(GlVertex, edgeFlag) == 120);
static_assert(offsetof(GlVertex, fog) == 124);
static_assert(offsetof(GlVertex, frontColor) == 128);
static_assert(offsetof(GlVertex, backColor) == 144);
#endif

// flags bits. The completion bits double as need masks: a caller passes the bits it needs and the
// completion procedure computes those missing from flags.
enum : GLuint {
  VTX_FRONT_COLOR = 0x1,
  VTX_BACK_COLOR = 0x2,
  VTX_TEXTURE = 0x4,
  VTX_EYE_NORMAL = 0x8,
  VTX_EYE = 0x10,
  VTX_PROJECTED = 0x20,
  VTX_FOG = 0x40,

  VTX_SIZE_2 = 0x400,
  VTX_SIZE_3 = 0x800,
  VTX_SIZE_4 = 0xC00,
  VTX_SIZE_MASK = 0xC00,
  VTX_SIZE_SHIFT = 10,

  CLIP_LEFT = 0x10000,
  CLIP_RIGHT = 0x20000,
  CLIP_BOTTOM = 0x40000,
  CLIP_TOP = 0x80000,
  CLIP_NEAR = 0x100000,
  CLIP_FAR = 0x200000,
  CLIP_USER0 = 0x400000,  // plane i sets CLIP_USER0 << i
  CLIP_FRUSTUM = 0x3F0000,
  CLIP_ALL = 0xFFF0000,

  VTX_CULLED = 0x10000000,
  CLIP_ALL_CULLED = 0x1FFF0000,
};

enum : GLuint {
  VERTEX_BUFFER_RECORDS = 16,
  KEPT_VERTICES = 3,
};

// The open primitive's storage and the need masks that validation computes.
struct GlVertexBuffer {
  GlVertex *vertexNext;                // the record the next glVertex fills
  GlVertex *keptVertex[KEPT_VERTICES];  // earlier vertices of strips, fans, loops, quad strips
  GlVertex vertexBuffer[VERTEX_BUFFER_RECORDS];
  GlVertex *provokingVertex;  // whose colour flat shading takes
  GLuint vertexNeeds;         // bits every vertex needs whatever its facing
  GLuint frontNeeds;          // vertexNeeds plus lighting / colour bits of a front face
  GLuint backNeeds;           // the same for a back face
  GLuint finishNeeds;         // what finishVertices completes before a mid-primitive state change
  GLubyte lineStippleStarted;  // cleared per primitive; the line renderer restarts the stipple
};
