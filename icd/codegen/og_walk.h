// What the generated span walk and the triangle routine that jumps into it share.
#pragma once

#include "codegen/og_emit.h"
#include "frame/gltypes.h"

// The walk's code starts this far into its cache entry's area (data in front of it).
enum : GLint { OG_WALK_CODE_OFFSET = 2000 };

// The texture records of a textured state: 16.16 s and t (__glSpanTexPlanes), or the float s/w,
// t/w and 1/w records (perspective, or filters that differ; w = 1 without perspective correction),
// with the level of detail when the filters differ.
struct OgTexShape {
  bool on, floats, lod;
  bool perspective;  // the floats are taken times 1/w
  bool clamped;      // planes with a clamped axis: a corner past their reach goes to the C set-up
};
OgTexShape __glOgTexShape(GlContext *gc);

// Which record groups the walk keeps up to date, from the context's raster mode.
struct OgWalkShape {
  bool rgba, smooth, depth, stencil, fog, dither;
  // Smooth RGBA's alpha group: the stage chain may read it; of the fused forms only a blend that
  // reads alpha does, so a fused walk clears it where its pixels take none.
  bool alpha;
  OgTexShape tex;
};
OgWalkShape __glOgWalkShape(GlContext *gc);

// Closes a triangle's frame-buffer access: count down, and the last-use hook (when the context
// has one at run time) once the count is back to 0. Changes EAX, ECX and EDX.
void __glOgEmitAccessEnd(OgEmitter *e);

// The pieces every walk is made of (locals: the size of the walk's words below the record, lines
// left at [esp + 8]): the start of a segment's lines and of a line, with EAX = the span's first
// x and EBX = its length after it (an empty span goes to edges); the line stepping; the segment
// switch with the exit, emms before the exit's hook call for walks that use MMX registers.
void __glOgEmitWalkLines(OgEmitter *e, GLint locals, OgNode *lineLoop, OgNode *line,
                         OgNode *segmentEnd, OgNode *edges);
void __glOgEmitWalkEdges(OgEmitter *e, GLint locals, const OgWalkShape &s, OgNode *edges,
                         OgNode *line);
void __glOgEmitWalkSegments(OgEmitter *e, GLint locals, OgNode *segmentEnd, OgNode *lineLoop,
                            OgNode *done, GLboolean emms);

// What the fused walk's inline pixel loop does per pixel.
struct OgPixelLoopShape {
  bool rgba, smooth, dither;
  bool depthActive, depthWrites, depth16, colorWrites;
  GLint depthFunc;  // GL_NEVER .. GL_ALWAYS minus GL_NEVER
  GLint pixelBytes;
  GLint shift[3], max[3];  // red, green, blue: bit position and largest value
};

// The fused walk's loops: entered with EAX = the span's left x and EBX = its length (at least 1),
// record field f at [esp + slotBase + f]; they fall through at their end.
// Flat colour without depth test or dither: the packed pixel from the red line-start field,
// stored four pixels at a time once the address allows it.
// With dithering (rowPointer >= 0) the pixels come from the pattern row that the local word
// rowPointer addresses, by the column that their address gives.
void __glOgGenFlatFillLoop(OgEmitter *e, GLint slotBase, GLint pixelBytes, GLint rowPointer);
// The 4 x 4 dithered flat-colour pixels into the locals at [esp + pattern], row after row; and
// per line the pointer to the row of y = [y] into the local word rowPointer.
void __glOgEmitDitherPattern(OgEmitter *e, GLint slotBase, GLint pattern,
                             const OgPixelLoopShape &shape);
void __glOgEmitPatternRow(OgEmitter *e, GLint slotBase, GLint pattern, GLint rowPointer,
                          GLint pixelBytes);
// Everything else the fused walk covers: depth test and writes, flat or smooth colour, dither.
void __glOgGenPixelLoop(OgEmitter *e, GLint slotBase, GLint pixelsLeft, GLint ditherColumn,
                        const OgPixelLoopShape &shape);
// The dither cursor of a span at x = [x] and y = [y] from the record's dither table, as the
// fixed rasterizer computes it.
void __glOgEmitDitherOffset(OgEmitter *e, GLint slotBase, OgNode *x);
