// The texels of a run of pixels for the states that textured triangles mostly draw in, read in one
// loop per filter, storage format and pair of wrap modes: every level the run may read is stored
// plain (without border) in a format the choosers pick, its sides powers of two, and the stage
// slots hold the samplers that the picker installs. A repeating axis's texel indexes are masked
// into the level; a clamping axis holds each pixel's coordinate to the texture, and a bilinear
// tap that reaches past its edge takes the border colour, whose texel bytes the picker's choice
// keeps with the texture's state. The level of each pixel is chosen inside the loop and kept
// while it stays the same, and nearest and bilinear texels are decoded in place. Other states are
// read as span_sampler.h reads every state; both give the same texels bit for bit (the same level
// choice, wrap rule of texture_wrap.h, weights and rounded sums).
#pragma once

#include "raster/span_sampler.h"

// A TexelRunProc (raster/span.h) reads the covered pixels of a run of up to 32 (the run's first
// pixel at bit 31 of mask, count pixel positions), s and t 16.16 normalised with their per-pixel
// steps, and for the stages that carry it the level-of-detail value (rho squared) with its step:
// the texels in out, as the samplers in the slots give them; returns their number, or -1 where the
// run meets a level that these loops do not read (then nothing of it counts).

// How the runs of one group are read.
struct TexelRun {
  TextureObject *tex;
  GLint minKind, magKind;  // the samplers' kinds (span_sampler.h)
  TexelRunProc read;       // null: the state is not one of these
  TexelPointsProc points;  // where read is a reader of level 0 alone, else null
  TexelLodPointsProc lodPoints;  // where read chooses each pixel's levels, else null
  GLuint borderBytes;  // the border colour's bytes (texel_decode.h's borderBytes)
};

// The stages' variants by what the runs carry: no level of detail (affine and perspective
// stages), rho squared for the choice between magnification and minification (MinMag), and with
// lambda for the mipmap samplers (Mipmap).
enum TexelRunLod : GLint { RUN_NO_LOD, RUN_MIN_MAG, RUN_MIPMAP };

// The reader of the runs of a group of the texture in use, with samplers of these kinds in the
// slots (the magnification one read only where the runs carry rho squared); null where the state
// is not one of these.
TexelRunProc __glTexelRunProc(const TextureObject *tex, GLint minKind, GLint magKind, GLint lod);

// The choice for `tex` with these samplers in the slots, for each of the three variants.
void __glChooseTexelRuns(TexelRunChoice *choice, const TextureObject *tex, SpanStage minSampler,
                         SpanStage magSampler);

// The twelve textured-span stages (RGBA, RGB, byte texels by affine, perspective, MinMag and
// Mipmap) that read every state as span_sampler.h does, without the run readers: what the
// stages with them are held to.
extern const SpanStage __glTexSpansWithoutRuns[3][4];
