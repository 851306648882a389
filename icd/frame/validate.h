// Lazy state validation: setters only store values and mark what changed; the next command that
// draws or reads derived state validates once, recomputing RasterModeFlags, the vertex need masks
// and the alpha-test table and running the pickers that the dirty bits select.
#pragma once

#include "frame/gltypes.h"
#include "frame/pick.h"

// beginMode: where the context stands in the glBegin/glEnd protocol.
enum : GLuint {
  BEGIN_MODE_OUTSIDE = 0,           // outside glBegin/glEnd, derived state valid
  BEGIN_MODE_INSIDE = 1,            // between glBegin and glEnd
  BEGIN_MODE_NEEDS_VALIDATION = 2,  // state changed: validate before the next dependent command
};

// dirtyMask: ORed in by the setters, cleared by validation.
enum : GLuint {
  DIRTY_GENERAL = 0x001,
  DIRTY_LINE = 0x002,
  DIRTY_POLYGON = 0x004,
  DIRTY_POINT = 0x008,
  DIRTY_PIXEL = 0x010,
  DIRTY_LIGHTING = 0x020,
  DIRTY_STIPPLE = 0x040,  // only as part of DIRTY_ALL; glPolygonStipple converts at once
  DIRTY_DEPTH = 0x080,
  DIRTY_SCISSOR = 0x100,
  DIRTY_ARRAYS = 0x200,
  DIRTY_TEXTURE = 0x400,  // validation turns it into DIRTY_GENERAL
  DIRTY_ALL = 0x7FF,
};

// The dirty bits that select each group of pickers.
enum : GLuint {
  DIRTY_PICK_TRIANGLES = DIRTY_GENERAL | DIRTY_POLYGON | DIRTY_LIGHTING | DIRTY_DEPTH,  // 0xA5
  DIRTY_PICK_POINTS = DIRTY_GENERAL | DIRTY_POINT | DIRTY_LIGHTING | DIRTY_DEPTH,       // 0xA9
  DIRTY_PICK_LINES = DIRTY_GENERAL | DIRTY_LINE | DIRTY_LIGHTING | DIRTY_DEPTH,         // 0xA3
  DIRTY_PICK_PIXELS = DIRTY_GENERAL | DIRTY_PIXEL | DIRTY_LIGHTING,                     // 0x31
  // Array validation also reads the polygon modes (which routine fetches edge flags) and the
  // culled face (the cull-vertex codes); glPolygonMode and glCullFace mark DIRTY_POLYGON.
  DIRTY_PICK_ARRAYS = DIRTY_GENERAL | DIRTY_POLYGON | DIRTY_LIGHTING | DIRTY_ARRAYS,    // 0x225
};

// derivedDirtyMask: tables derived from single setters; the defaults set every bit.
enum : GLuint {
  DERIVED_ALPHA = 0x1,         // glAlphaFunc: the alpha-test table
  DERIVED_STENCIL_FUNC = 0x2,  // glStencilFunc, glStencilMask: the stencil tables
  DERIVED_STENCIL_OP = 0x4,    // glStencilOp
  DERIVED_ALL = 0xFFFFFFFFu,
};

// RasterModeFlags: the context's rasterMode word (span state), a summary of the rasterization
// state that the pickers and the fast paths test instead of the GL state itself. Only validation
// writes it (the span-stage picker narrows the texture bits, the clears save and restore it).
typedef GLuint RasterModeFlags;
enum : GLuint {
  MODE_RGBA = 0x00000001,
  MODE_SMOOTH = 0x00000002,
  MODE_DEPTH = 0x00000004,      // depth test on and the visual has depth bits
  MODE_TEXTURE = 0x00000008,    // unit 0 has an enabled, complete texture
  MODE_STIPPLE = 0x00000010,    // polygon stipple
  MODE_STENCIL = 0x00000020,    // stencil test on and the visual has stencil bits
  MODE_DITHER = 0x00000040,     // dither on and the front buffer has fewer than 3 bytes a pixel
  MODE_LOGICOP = 0x00000080,
  MODE_BLEND = 0x00000100,      // RGBA, blend on and colour logic op off
  MODE_ALPHATEST = 0x00000200,  // RGBA with the alpha test on
  MODE_TWOSIDED = 0x00000400,   // lighting with the two-sided light model
  MODE_MASKED = 0x00000800,     // a colour write mask withholds bits the buffer has
  MODE_FOG = 0x00001000,
  MODE_ZBUFFER = 0x00004000,  // exactly when MODE_DEPTH
  MODE_LINE_STIPPLE = 0x00008000,
  MODE_CULL = 0x00010000,
  MODE_SMOOTH_COLOR = 0x00020000,  // exactly when MODE_SMOOTH
  MODE_OFFSET_POINT = 0x00040000,  // MODE_DEPTH, a nonzero offset, GL_POLYGON_OFFSET_POINT
  MODE_OFFSET_LINE = 0x00080000,
  MODE_OFFSET_FILL = 0x00100000,
  MODE_WINDOW_CLIP = 0x00400000,  // front drawing on a drawable with a per-pixel ownership test
  MODE_TEX_GEN_STAGE = 0x01000000,  // the generated texture stage where it serves; never set
  MODE_TEX_PERSPECTIVE = 0x02000000,
  MODE_MIPMAP = 0x04000000,
};

// The four need masks (vertexNeeds, frontNeeds, backNeeds, finishNeeds) are fields of the vertex
// buffer group (vertex/vertex.h) made of its VTX_* completion bits; validation computes them
// together with RasterModeFlags whenever DIRTY_GENERAL or DIRTY_LIGHTING is set.

// The validate slot of a software context, and the state validation that the hardware layer's
// validation also calls after deciding between hardware and software drawing.
void __glValidateSoftware(GlContext *gc);
void __glValidateState(GlContext *gc);

// Derivations of validation, callable on their own.
RasterModeFlags __glComputeRasterMode(GlContext *gc);
void __glComputeNeedMasks(GlContext *gc);
// Rebuilds the alpha-test table of the front colour buffer; false (with GL_OUT_OF_MEMORY
// recorded) when the table could not be allocated, in which case the buffer keeps no table.
GLboolean __glBuildAlphaTestTable(GlContext *gc);
// True when the alpha test is on but its table could not be allocated: the pickers then draw no
// fragments rather than test against a table that does not exist.
GLboolean __glAlphaTableMissing(GlContext *gc);

// The small pickers kept with validation.
void __glPickMatrixProcs(GlContext *gc);
void __glPickFogProcs(GlContext *gc);
void __glPickLineClipProcs(GlContext *gc);
void __glPickBitmapProcs(GlContext *gc);
GLint __glPickDepthProcs(GlContext *gc);  // returns the depth-procedure index (0..31)

// The primitive, span, texture, buffer and pixel pickers.
void __glPickPointProcs(GlContext *gc);
void __glPickLineProcs(GlContext *gc);
void __glPickTriangleProcs(GlContext *gc);
// The cull byte of the triangle procedures; false when both faces are culled.
GLboolean __glPickCullFace(GlContext *gc);
void __glPickSpanProcs(GlContext *gc);
void __glPickTexGenProcs(GlContext *gc);
void __glComputeEnabledTextures(GlContext *gc);
void __glPickTextureProcs(GlContext *gc);
void __glPickBufferProcs(GlContext *gc);
void __glPickPixelProcs(GlContext *gc);

// The begin-mode gate of commands that draw or read derived state.
//
// Commands that re-enter after validation (glBegin, glBitmap, glClear, glAccum, glDrawPixels,
// glReadPixels, glCopyPixels) start with
//     if (__glValidateForReentry(gc)) { <call own slot of gc->dispatch with the same arguments>; return; }
// so that an entry point that validation replaced in the live table takes over.
// glDrawArrays and glDrawElements call __glValidateIfNeeded and carry on with the fresh procedures.
// Both leave beginMode 1 alone: the command itself reports GL_INVALID_OPERATION there.
GLboolean __glValidateForReentry(GlContext *gc);  // true: validated, the caller must re-enter
void __glValidateIfNeeded(GlContext *gc);
// Before a read of the frame buffer by a command that does not re-enter (the texture and colour-
// table copies): the drawable lock refuses while any state waits for validation, so whatever
// waits is validated first. Leaves beginMode 1 alone.
void __glValidateBeforeRead(GlContext *gc);
