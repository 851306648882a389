// Helpers that the aliased and antialiased render-line procedures share.
#pragma once

#include "frame/gltypes.h"

struct GlVertex;

// What scaling a segment's vertices into buffer units changed, to be put back on every exit.
struct LineSaved {
  GLfloat za, zb;
  GLfloat *color[2];  // a's colour, and b's when it is another array (else null)
  GLfloat values[2][4];
};

void __glScaleLineVertices(GlContext *gc, GlVertex *a, GlVertex *b, LineSaved *saved);
void __glRestoreLineVertices(GlVertex *a, GlVertex *b, const LineSaved *saved);

// A window depth in the depth buffer's fragment units, half a stored step added, as a line's
// vertices are scaled.
GLfloat __glLineDepthScaled(const GlContext *gc, GLfloat z);
// The depth the walk gives a line's first pixel (before it is held to the range) and its step per
// pixel, from the scaled depths of its ends and the set-up's majorDelta and offset: the software
// line's, for the chip's lines to store the same. The step is unwrapped (it passes 2^31 fragment
// units where the depth changes by more than half the range a pixel); the interior walk adds its
// low 32 bits, the end holds and the chip's sums take it whole.
void __glLineDepthWalk(const GlContext *gc, GLfloat za, GLfloat zb, bool truncatedZStep, long long *first,
                       long long *step);

// Span z, colour, texture and fog with their per-step deltas, from the set-up's majorDelta and
// offset; resets the stipple at the first segment of a primitive. `truncatedZStep` starts z with
// the truncated step (antialiased lines) instead of the exact one.
void __glSetupLineAttributes(GlContext *gc, GlVertex *a, GlVertex *b, bool truncatedZStep);

// Runs the line span runner over `length` pixels from the current walk inside the drawable access
// bracket. False when the first-use hook refused the drawable.
GLboolean __glRunLineSpans(GlContext *gc, GLint length);
