// What the pickers decided, kept in the context: the triangle set-up words that the render
// procedures read, the textures that take part in rasterization, and for every slot the pickers
// fill the identity of the procedure chosen. The identity is the decision; the slot holds the
// procedure that the identity maps to (pick_procs.cpp), which is the procedure itself once it is
// built and until then the nearest one that is.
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

// Every procedure a picker of validation can choose.
enum PickedProc : GLushort {
  PICKED_NONE = 0,  // the slot is null

  // Point and line vertex procedures.
  PICKED_POINT_VERTEX,
  PICKED_POINT_VERTEX_VALIDATE,  // completes the vertex first
  PICKED_LINE_STRIP_VERTEX,
  PICKED_LINE_STRIP_VERTEX_VALIDATE,
  PICKED_LINES_SECOND_VERTEX,

  // Points.
  PICKED_FEEDBACK_POINT,
  PICKED_SELECT_POINT,
  PICKED_ANTIALIASED_POINT,
  PICKED_ANTIALIASED_CI_POINT,
  PICKED_ALIASED_POINT,
  PICKED_ALIASED_TEXTURED_POINT,
  PICKED_WIDE_POINT,
  PICKED_FOGGED_POINT,
  PICKED_ATTENUATED_ANTIALIASED_POINT_SIZE,
  PICKED_CLAMP_ANTIALIASED_POINT_SIZE,
  PICKED_ATTENUATED_POINT_SIZE,
  PICKED_CLAMP_POINT_SIZE,

  // Lines.
  PICKED_FEEDBACK_LINE,
  PICKED_SELECT_LINE,
  PICKED_ANTIALIASED_LINE,
  PICKED_ALIASED_LINE,
  PICKED_LINE_STIPPLE_SPAN,
  PICKED_CLIP_LINE_SPAN,
  PICKED_CLIP_LINE_STIPPLED_SPAN,
  PICKED_STENCIL_TEST_LINE_SPAN,
  PICKED_STENCIL_TEST_LINE_STIPPLED_SPAN,
  PICKED_DEPTH_TEST_STENCIL_LINE_SPAN,
  PICKED_DEPTH_TEST_STENCIL_LINE_STIPPLED_SPAN,
  PICKED_STENCIL_PASS_LINE_SPAN,
  PICKED_STENCIL_PASS_LINE_STIPPLED_SPAN,
  PICKED_DEPTH_TEST_LINE_SPAN,
  PICKED_DEPTH_TEST_LINE_STIPPLED_SPAN,
  PICKED_ANTIALIAS_LINE_SPAN,
  PICKED_ANTIALIAS_LINE_STIPPLED_SPAN,
  PICKED_STORE_LINE_CI8,
  PICKED_STORE_LINE_CI8_STIPPLED,
  PICKED_STORE_LINE_CI8_FLAT,
  PICKED_STORE_LINE_CI8_FLAT_STIPPLED,
  PICKED_STORE_LINE_CI8_DITHER,
  PICKED_STORE_LINE_CI8_DITHER_STIPPLED,
  PICKED_STORE_LINE_CI8_DITHER_FLAT,
  PICKED_STORE_LINE_CI8_DITHER_FLAT_STIPPLED,
  PICKED_STORE_LINE_16,
  PICKED_STORE_LINE_16_STIPPLED,
  PICKED_STORE_LINE_16_FLAT,
  PICKED_STORE_LINE_16_FLAT_STIPPLED,
  PICKED_STORE_LINE_16_DITHER,
  PICKED_STORE_LINE_16_DITHER_STIPPLED,
  PICKED_STORE_LINE_SPAN,
  PICKED_STORE_LINE_STIPPLED_SPAN,
  PICKED_PROCESS_WIDE_LINE_SPAN,
  PICKED_PROCESS_WIDE_LINE_STIPPLED_SPAN,
  PICKED_STORE_LINE_SPAN_TWO_BUFFERS,
  PICKED_STORE_LINE_STIPPLED_SPAN_TWO_BUFFERS,
  PICKED_PROCESS_LINE_SPAN,
  PICKED_PROCESS_LINE_SPAN_FAST,

  // Span stages shared by the general span arrays and the line arrays.
  PICKED_SPAN_NOP,  // does nothing: the runner when nothing may be drawn, the no-colour store
  PICKED_CLIP_SPAN,
  PICKED_STIPPLE_SPAN,
  PICKED_STIPPLE_STIPPLED_SPAN,
  PICKED_ALPHA_TEST_SPAN,
  PICKED_ALPHA_TEST_STIPPLED_SPAN,
  PICKED_STENCIL_TEST_SPAN,
  PICKED_STENCIL_TEST_STIPPLED_SPAN,
  PICKED_DEPTH_TEST_SPAN,
  PICKED_DEPTH_TEST_STIPPLED_SPAN,
  PICKED_DEPTH_TEST_OFFSET_SPAN,
  PICKED_DEPTH_TEST_OFFSET_STIPPLED_SPAN,
  PICKED_DEPTH_TEST_STENCIL_SPAN,
  PICKED_DEPTH_TEST_STENCIL_STIPPLED_SPAN,
  PICKED_DEPTH_TEST_OFFSET_STENCIL_SPAN,
  PICKED_DEPTH_TEST_OFFSET_STENCIL_STIPPLED_SPAN,
  PICKED_STENCIL_PASS_SPAN,
  PICKED_STENCIL_PASS_STIPPLED_SPAN,
  PICKED_SHADE_RGBA_SPAN,
  PICKED_FLAT_RGBA_SPAN,
  PICKED_SHADE_CI_SPAN,
  PICKED_FLAT_CI_SPAN,
  PICKED_TEXTURE_SPAN,
  PICKED_TEXTURE_STIPPLED_SPAN,
  PICKED_FOG_SPAN,
  PICKED_FOG_SPAN_MASKED,
  PICKED_FOG_SPAN_PER_PIXEL,
  PICKED_FOG_SPAN_PER_PIXEL_MASKED,
  PICKED_DRAW_BUFFER_STORE_SPAN,          // the draw buffer object's own store
  PICKED_DRAW_BUFFER_STORE_MASKED_SPAN,
  PICKED_PROCESS_SPAN,
  PICKED_PROCESS_SPAN_TWO_BUFFERS,

  // Triangles.
  PICKED_NOP_TRIANGLE,
  PICKED_FEEDBACK_TRIANGLE,
  PICKED_SELECT_TRIANGLE,
  PICKED_FAST_PATH_TRIANGLE,  // the span-stage picker installed the triangle slots itself
  PICKED_RENDER_TRIANGLE,
  PICKED_RENDER_TRIANGLE_FILL_FLAT,
  PICKED_RENDER_TRIANGLE_FILL_SMOOTH,
  PICKED_FILL_TRIANGLE,
  PICKED_FILL_ANTIALIASED_TRIANGLE,

  // Texture coordinates and texturing.
  PICKED_TEXGEN_EYE_LINEAR,
  PICKED_TEXGEN_OBJECT_LINEAR,
  PICKED_TEXGEN_SPHERE_MAP,
  PICKED_TEXGEN_COPY,
  PICKED_TEXGEN_GENERAL,

  // Texturing (the sampling chain of unit 0's texture object).
  PICKED_TEX_MAG_ONLY,  // sample: magnification only
  PICKED_TEX_BY_LAMBDA,
  PICKED_TEX_BY_RHO,
  PICKED_LINE_RHO,
  PICKED_POLYGON_RHO,
  PICKED_LINE_RHO_ZERO,
  PICKED_POLYGON_RHO_ZERO,
  PICKED_TEX_ENV_KEPT,  // no procedure for the combination: the object keeps its previous one
  PICKED_TEX_ENV_DECAL_NOP,
  PICKED_TEX_ENV_DECAL_RGB,
  PICKED_TEX_ENV_DECAL_RGBA,
  PICKED_TEX_ENV_ADD_CI,
  PICKED_TEX_ENV_MODULATE_CI,
  PICKED_TEX_ENV_REPLACE_CI,
  // By base format in the order ALPHA, RGB, RGBA, LUMINANCE, LUMINANCE_ALPHA, INTENSITY.
  PICKED_TEX_ENV_MODULATE_ALPHA,
  PICKED_TEX_ENV_MODULATE_RGB,
  PICKED_TEX_ENV_MODULATE_RGBA,
  PICKED_TEX_ENV_MODULATE_LUMINANCE,
  PICKED_TEX_ENV_MODULATE_LUMINANCE_ALPHA,
  PICKED_TEX_ENV_MODULATE_INTENSITY,
  PICKED_TEX_ENV_REPLACE_ALPHA,
  PICKED_TEX_ENV_REPLACE_RGB,
  PICKED_TEX_ENV_REPLACE_RGBA,
  PICKED_TEX_ENV_REPLACE_LUMINANCE,
  PICKED_TEX_ENV_REPLACE_LUMINANCE_ALPHA,
  PICKED_TEX_ENV_REPLACE_INTENSITY,
  PICKED_TEX_ENV_BLEND_ALPHA,
  PICKED_TEX_ENV_BLEND_RGB,
  PICKED_TEX_ENV_BLEND_RGBA,
  PICKED_TEX_ENV_BLEND_LUMINANCE,
  PICKED_TEX_ENV_BLEND_LUMINANCE_ALPHA,
  PICKED_TEX_ENV_BLEND_INTENSITY,
  // Samplers, 1D then 2D each.
  PICKED_TEX_NEAREST_1D,
  PICKED_TEX_NEAREST_2D,
  PICKED_TEX_LINEAR_1D,
  PICKED_TEX_LINEAR_2D,
  PICKED_TEX_NEAREST_MIPMAP_NEAREST_1D,
  PICKED_TEX_NEAREST_MIPMAP_NEAREST_2D,
  PICKED_TEX_LINEAR_MIPMAP_NEAREST_1D,
  PICKED_TEX_LINEAR_MIPMAP_NEAREST_2D,
  PICKED_TEX_NEAREST_MIPMAP_LINEAR_1D,
  PICKED_TEX_NEAREST_MIPMAP_LINEAR_2D,
  PICKED_TEX_LINEAR_MIPMAP_LINEAR_1D,
  PICKED_TEX_LINEAR_MIPMAP_LINEAR_2D,

  // Clipping, fog, bitmaps, matrices.
  PICKED_CLIP_CHECK_LINE_FLAT,
  PICKED_CLIP_CHECK_LINE_SMOOTH,
  PICKED_CLIP_TRIANGLE,
  PICKED_FOG_FRAGMENT,
  PICKED_FOG_COLOR,
  PICKED_FOG_VERTEX_LINEAR_FACTOR,
  PICKED_FOG_VERTEX_FACTOR,
  PICKED_RENDER_BITMAP,
  PICKED_PUSH_MODELVIEW,
  PICKED_POP_MODELVIEW,
  PICKED_LOAD_IDENTITY_MODELVIEW,
  PICKED_PUSH_PROJECTION,
  PICKED_POP_PROJECTION,
  PICKED_LOAD_IDENTITY_PROJECTION,
  PICKED_PUSH_TEXTURE_MATRIX,
  PICKED_POP_TEXTURE_MATRIX,
  PICKED_LOAD_IDENTITY_TEXTURE_MATRIX,

  // Frame-buffer access.
  PICKED_LOCK_DRAWABLE_BUFFERS,
  PICKED_UNLOCK_DRAWABLE_BUFFERS,
  PICKED_LOCK_RENDER_BUFFERS,
  PICKED_UNLOCK_RENDER_BUFFERS,
  PICKED_LOCK_DRAW_BUFFER,
  PICKED_UNLOCK_DRAW_BUFFER,
  PICKED_LOCK_DRAW_AND_DEPTH_BUFFERS,
  PICKED_UNLOCK_DRAW_AND_DEPTH_BUFFERS,

  // Pixel paths.
  PICKED_PIXEL_TEX_FOG_FRAGMENT,
  PICKED_FRAGMENT_PROC,  // pixelFragment is the context's single-fragment procedure
  PICKED_DRAW_PIXELS,
  PICKED_READ_PIXELS_GENERIC,
  PICKED_COPY_PIXELS_GENERIC,
  PICKED_PX_BITMAP16,
  PICKED_PX_BITMAP8,

  PICKED_PROC_COUNT
};

enum : GLint {
  PICK_SPAN_SLOTS = 15,
  PICK_LINE_SPAN_SLOTS = 16,
};

// The identities behind the slots the pickers filled, in the shape of those slots.
struct GlPickedSpanArrays {
  GLushort plain[PICK_SPAN_SLOTS];
  GLushort masked[PICK_SPAN_SLOTS];
  GLushort run;
};

struct GlPickedLineArrays {
  GLushort plain[PICK_LINE_SPAN_SLOTS];
  GLushort masked[PICK_LINE_SPAN_SLOTS];
  GLushort run;
  GLushort finish, maskedFinish;
  GLushort widthFinish, maskedWidthFinish;
};

struct GlPickedTexture {
  GLushort sample, lineRho, polygonRho, env, nearest, linear, min, mag;
};

struct GlPicked {
  GLubyte cullFaceIndex;     // CULL_*
  GLubyte faceOfNegative;    // FACE_* of a triangle with negative signed window area
  GLubyte faceOfPositive;    // FACE_* of a triangle with positive or zero area
  GLubyte frontPolygonMode;  // polygon mode & 0xF: 0 GL_POINT, 1 GL_LINE, 2 GL_FILL
  GLubyte backPolygonMode;
  GLubyte fastDrawAllowed;   // the pixel paths may write the draw buffer directly
  GLuint enabledUnits;  // bit u: unit u has an enabled, complete texture
  TextureObject *unitTexture[PICK_TEXTURE_UNITS];

  // Identities (PickedProc) of what the slots of the same names hold.
  GLushort pointVertex, renderPoint, renderPointAux, pointSizeProc;
  GLushort lineStripVertex, linesSecondVertex, renderLine;
  GLushort renderTriangle, fillTriangle;
  GLushort calcTexture;
  GLushort clipLine, clipTriangle;
  GLushort fogFragment, fogColor, fogVertex;
  GLushort renderBitmap;
  GLushort pushMatrix, popMatrix, loadIdentity;
  GLushort lockBuffers, unlockBuffers, beginAccess, endAccess;
  GLushort pixelFragment, drawPixels, readPixels, copyPixels;
  GlPickedTexture texture;
  GlPickedSpanArrays span;
  GlPickedLineArrays line;
};

// The procedure behind an identity: the procedure itself when it is built, else the nearest
// built procedure of the same shape (a procedure that does nothing at the end of the chain).
typedef void (*GlAnyProc)(void);
GlAnyProc __glPickedProc(GLushort id);
template <class T>
inline T __glPickedProcAs(GLushort id) {
  return reinterpret_cast<T>(__glPickedProc(id));
}
