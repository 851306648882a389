// Software fog: the span stages and per-vertex factors (declared with the pickers that install
// them), and the fog of single fragments and of vertex colours.
#pragma once

#include "frame/pick_procs.h"

struct Fragment;

void __glFogFragment(GlContext *gc, Fragment *frag, GLfloat distance);
void __glFogColor(GlContext *gc, GLfloat out[4], const GLfloat in[4], GLfloat factor);
