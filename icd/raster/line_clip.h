// Line clipping: every segment that primitive assembly builds passes through a clip-line procedure,
// which hands segments inside the view volume straight to the render-line procedure and the others
// to the line clipper.
#pragma once

struct GlContext;
struct GlVertex;

// The clip-line procedures, by shade model. A flat line takes the colour of its second vertex, so
// the first one is not lit.
void __glClipCheckLineSmooth(GlContext *gc, GlVertex *a, GlVertex *b);
void __glClipCheckLineFlat(GlContext *gc, GlVertex *a, GlVertex *b);

// Clips the segment a-b against the enabled user clip planes and the view volume and renders what
// is left. a and b are left as they were, except for completion and their window coordinates.
void __glClipLine(GlContext *gc, GlVertex *a, GlVertex *b);
