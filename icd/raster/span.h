// The span-array pipeline's records: the producers (fill walkers, antialiased fill, line
// procedures) write one span at a time into SpanState and call the context's span runner, which
// walks the stage arrays that the span picker built.
#pragma once

#include "frame/gltypes.h"
#include "frame/procs.h"

struct TextureObject;
struct TextureLevel;
struct TexelRun;

enum : GLint {
  SPAN_MAX_LENGTH = 2048,  // no span or line run is longer; the producers enforce it
  SPAN_MASK_WORDS = SPAN_MAX_LENGTH / 32,
  SPAN_MAX_STAGES = 15,
};

// The paths that fill a triangle, as counted in GlSpanState::trianglesBy.
enum : GLint {
  TRIANGLES_BY_GENERATED = 0,  // the generated triangle set-up
  TRIANGLES_BY_MMX_WALK,       // the MMX span walk
  TRIANGLES_BY_X87_WALK,       // the fused walk's x87 pixel loop
  TRIANGLES_BY_STAGE_WALK,     // the generated walk that hands groups to the span stages
  TRIANGLES_BY_FIXED,          // the fixed rasterizer (set-up and walk)
  TRIANGLES_BY_GENERAL,        // the span-array path
  TRIANGLES_BY_COUNT,
};

// A span stage: in the plain array, true when it wrote the mask words or set killed; in the
// masked array, true when no pixel is left alive.
typedef GLboolean (*GlSpanProc)(GlContext *gc);

// The reader of a run of texels (raster/span_texel_run.h).
typedef GLint (*TexelRunProc)(const TexelRun &run, GLuint mask, GLint count, GLint s, GLint t, GLint ds,
                              GLint dt, GLfloat lod, GLfloat lodStep, GLuint *out);
// The reader of texels at points of their own (raster/span_texel_run.h): count of them, each at
// s[k], t[k] (16.16 normalised), into out.
typedef void (*TexelPointsProc)(const TexelRun &run, GLint count, const GLint *s, const GLint *t, GLuint *out);
// The reader of texels at points of their own that chooses each point's levels from its rho
// squared lod[k], as the MinMag and Mipmap run readers choose a pixel's: returns count, or -1 where
// a level is not one the runs read (then nothing of it counts).
typedef GLint (*TexelLodPointsProc)(const TexelRun &run, GLint count, const GLint *s, const GLint *t,
                                    const GLfloat *lod, GLuint *out);

// The textured span stages' readers for the texture in use, chosen by the fast span-stage picker
// once per validation rather than by the stages at every group. The stages take them only while
// what they were chosen for still holds (the texture, the samplers in the slots, its wrap modes,
// level 0 and its border colour), else choose again.
struct TexelRunChoice {
  const TextureObject *tex;
  SpanStage minSampler, magSampler;
  GLenum wrapS, wrapT;
  const TextureLevel *level0;
  GLfloat borderColor[4];  // the texture's, converted once into borderBytes
  GLuint borderBytes;      // texel_decode.h's borderBytes of it
  GLint minKind, magKind;  // the samplers' kinds (raster/span_sampler.h)
  TexelRunProc read[3];    // by TexelRunLod; null where the state is not one the runs read
  TexelPointsProc points;  // level 0's points (read[RUN_NO_LOD]'s texels at points of their own)
  TexelLodPointsProc lodPoints[2];  // read[RUN_MIN_MAG]'s and read[RUN_MIPMAP]'s, likewise
};

struct GlSpanState {
  GLuint rasterMode;   // RasterModeFlags (frame/validate.h), written by validation
  GLuint stipple[32];  // polygon stipple converted to one word per row, bit 31 = column 0

  // Edge walkers of the fill procedures.
  GLint leftStepSmall, leftStepBig, leftFracStep, leftX, leftFrac;
  GLint rightStepSmall, rightStepBig, rightFracStep, rightX, rightFrac;

  GLint spanX, spanY;  // biased window coordinates of the first pixel
  GLuint spanZ;        // depth units
  GLfloat spanColor[4];  // buffer units
  GLfloat spanTex[4];    // s, t, q, rho^2 * q
  GLfloat spanFog;
  GLint spanLength;  // at most SPAN_MAX_LENGTH

  GLfloat colorStepSmall[4], colorStepBig[4];
  GLfloat colorDx[4];
  GLfloat colorDy[4];
  GLint zStepSmall, zStepBig;
  GLint zDxInt;
  GLint zDx32;
  GLfloat zDy, zDx;
  GLfloat texStepSmall[4], texStepBig[4], texDx[4], texDy[4];
  GLfloat fogStepSmall, fogStepBig, fogDy, fogDx;
  GLubyte *depthAddress;
  GLint depthAddressStepBig, depthAddressStepSmall;
  GLubyte *stencilAddress;
  GLint stencilAddressStepBig, stencilAddressStepSmall;
  GLboolean killed;
  BufferObject *spanBuffer;  // the colour buffer that the store writes

  // Polygon-offset fill. The fill walkers' spans carry their offset depth in spanZ less zOffset,
  // an amount in stored steps that the depth test adds back held to the range
  // (__glOffsetDepthWord), as the fast path's depth stage does.
  GLint zOffset;

  // Per-pixel colours and coverage of the current span, kept in the record so that no producer
  // can run without them. spanMask word k covers pixels 32k..32k+31, bit 31 first.
  GLfloat spanColors[SPAN_MAX_LENGTH][4];
  GLuint spanMask[SPAN_MASK_WORDS];
  GLfloat savedColors[SPAN_MAX_LENGTH][4];  // the two-buffer runner's copy

  // The texture environment colour of unit 0 as bytes (red, green, blue, alpha), written by the
  // fast span-stage picker for the GL_BLEND stages.
  GLubyte texEnvColorBytes[4];
  TexelRunChoice texelRuns;

  // Triangles filled, by the set-up and the walk that filled them (TRIANGLES_BY_*): the pickers
  // choose between paths that draw the same pixels, and these counts are what a debugger (or a
  // test) sees of the choice. Nothing in the driver reads them.
  GLuint trianglesBy[TRIANGLES_BY_COUNT];
};

// The general span procedures (span runners and stages).
GLboolean __glProcessSpan(GlContext *gc);
GLboolean __glProcessSpanTwoBuffers(GlContext *gc);
GLboolean __glClipSpan(GlContext *gc);
GLboolean __glStippleSpan(GlContext *gc);
GLboolean __glStippleStippledSpan(GlContext *gc);
GLboolean __glAlphaTestSpan(GlContext *gc);
GLboolean __glAlphaTestStippledSpan(GlContext *gc);
GLboolean __glStencilTestSpan(GlContext *gc);
GLboolean __glStencilTestStippledSpan(GlContext *gc);
GLboolean __glDepthTestSpan(GlContext *gc);
GLboolean __glDepthTestStippledSpan(GlContext *gc);
GLboolean __glDepthTestOffsetSpan(GlContext *gc);
GLboolean __glDepthTestOffsetStippledSpan(GlContext *gc);
GLboolean __glDepthTestStencilSpan(GlContext *gc);
GLboolean __glDepthTestStencilStippledSpan(GlContext *gc);
GLboolean __glDepthTestOffsetStencilSpan(GlContext *gc);
GLboolean __glDepthTestOffsetStencilStippledSpan(GlContext *gc);
GLboolean __glStencilPassSpan(GlContext *gc);
GLboolean __glStencilPassStippledSpan(GlContext *gc);
GLboolean __glShadeRGBASpan(GlContext *gc);
GLboolean __glFlatRGBASpan(GlContext *gc);
GLboolean __glShadeCISpan(GlContext *gc);
GLboolean __glFlatCISpan(GlContext *gc);
GLboolean __glTextureSpan(GlContext *gc);
GLboolean __glTextureStippledSpan(GlContext *gc);
// The same for a line, whose fourth texture coordinate holds rho squared where q is 1: along a
// line rho falls with the square of q, so each pixel's rho squared is that over q to the fourth.
GLboolean __glTextureLineSpan(GlContext *gc);
GLboolean __glTextureLineStippledSpan(GlContext *gc);
GLboolean __glSpanNop(GlContext *gc);  // the runner when nothing may be drawn (depth GL_NEVER)
