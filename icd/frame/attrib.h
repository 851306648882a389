// The server and client attribute stacks. An entry is allocated zero-filled the first time its depth
// is reached and reused afterwards; the copies a push allocates (lights, clip planes, texture
// environments) belong to the entry until the matching pop frees them.
#pragma once

#include "frame/gltypes.h"
#include "frame/state.h"
#include "frame/enables.h"
#include "pixel/pixel_state.h"
#include "vertex/current.h"
#include "vertex/varray.h"
#include "vertex/matrix.h"
#include "vertex/evaluator.h"
#include "raster/texture_state.h"

// What GL_TEXTURE_BIT saves of one texture unit.
struct AttribTextureUnit {
  TexGenCoordState texGen[4];
  TextureBindingRecord bindings[TEXTURE_TARGETS];  // parameters refreshed from the bound objects
  TextureEnvironment *env;                          // copy of textureEnvsPerUnit records
};

// The saved copy of every group glPushAttrib may save, one field per group, so that one restore
// routine can take its groups either from an entry or from another context.
struct AttribStackEntry {
  GLbitfield mask;
  GlCurrentState current;
  GlPointState pointState;
  GlLineState lineState;
  GlPolygonState polygonState;
  GLubyte polygonStipple[POLYGON_STIPPLE_BYTES];
  GlPixelTransferState pixelTransfer;
  GLenum readBuffer;
  GLenum readBufferRequested;
  GlLightingState lightingState;
  GlFogState fogState;
  GlDepthState depthState;
  GlAccumState accumState;
  GlStencilState stencilState;
  GlColorBufferState colorBufferState;
  GlHintState hintState;
  GlEnables enables;
  GLint viewport[4];
  GLdouble depthNear;
  GLdouble depthFar;
  GlViewportXform viewportXform;
  GLenum matrixMode;
  GLint scissorBox[4];
  GLuint listBase;
  EvalGrid evalGrid;
  AttribTextureUnit texture[TEXTURE_UNITS];
  // Allocated at push time, freed by the matching pop (with texture[].env).
  LightSource *lights;
  GLfloat *clipPlanes;
};

struct ClientAttribStackEntry {
  GLbitfield mask;
  PixelStoreModes packModes;
  PixelStoreModes unpackModes;
  GlArrayBlock arrays;  // the vertex-array block as pushed
};

struct GlAttribStacks {
  AttribStackEntry **attribStack;  // maxAttribStackDepth slots, zero-filled at creation
  AttribStackEntry **attribStackTop;  // next free slot
  ClientAttribStackEntry **clientAttribStack;
  ClientAttribStackEntry **clientAttribStackTop;
};

// Frees the server stack's entries and the copies they still hold (context destruction).
void __glFreeAttribStack(GlContext *gc);
// Frees the client stack's entries.
void __glFreeClientAttribStack(GlContext *gc);
// The copyContext export: restores the groups of mask into dst from src's live groups.
void __glCopyContextAttribs(GlContext *dst, GlContext *src, GLuint mask);
