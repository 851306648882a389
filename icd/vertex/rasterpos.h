// The raster position and rectangles: the procedures of the setRasterPos and renderRect slots.
#pragma once

#include "frame/context.h"

void __glSetRasterPos2(GlContext *gc, const GLfloat *v);
void __glSetRasterPos3(GlContext *gc, const GLfloat *v);
void __glSetRasterPos4(GlContext *gc, const GLfloat *v);

// glBegin(GL_QUADS), four glVertex2f and glEnd through the calling thread's live table, so that a
// rectangle takes the path of a user quad (feedback, selection and display-list compilation too).
void __glRectAsQuad(GlContext *gc, GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2);

// Installs the procedures above in a fresh procedure table.
void __glInitRasterPosProcs(GlContext *gc);

// Gate of glRasterPos and glRect: records GL_INVALID_OPERATION and returns null inside
// glBegin/glEnd; otherwise validates pending state and returns the current context.
GlContext *__glRasterCommandContext(void);
