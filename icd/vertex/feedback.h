// Feedback and selection: the state of the GL_FEEDBACK and GL_SELECT render modes, kept in the
// context as one group, and the procedures that stand in for the rasterizer in those modes.
#pragma once

#include "frame/gltypes.h"

struct GlContext;
struct GlVertex;

// Feedback buffer, selection buffer, name stack and the open hit record. The name stack is
// maxNameStackDepth words allocated with the context; the two client buffers belong to the
// application and are only written below their given sizes.
struct GlNameStack {
  GLubyte feedbackOverflow;  // a feedback value did not fit; leaving the mode returns -1
  GLfloat *feedbackBuffer;
  GLfloat *feedbackCurrent;  // next free place
  GLint feedbackSize;        // in floats
  GLenum feedbackType;       // GL_2D .. GL_4D_COLOR_TEXTURE
  GLubyte hitPending;        // a hit record is open: further hits only update its depths
  GLuint *nameStackBase;
  GLuint *nameStackTop;      // one past the top name; nameStackBase when empty
  GLubyte selectOverflow;    // a selection word did not fit; leaving the mode returns -1
  GLuint *selectBuffer;
  GLuint *selectCurrent;     // next free word
  GLint selectSize;          // in words
  GLint hitCount;            // hit records begun since GL_SELECT was entered
  GLuint *hitDepths;         // minimum-depth word of the open record; the maximum follows it
};

// Feedback writers. Points, lines and triangles arrive clipped and projected; the pixel commands
// pass the raster position.
void __glFeedbackWrite(GlContext *gc, GLfloat value);
void __glFeedbackVertex(GlContext *gc, GlVertex *v);
void __glFeedbackPoint(GlContext *gc, GlVertex *v);
void __glFeedbackLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glFeedbackTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
void __glFeedbackBitmap(GlContext *gc, GlVertex *rasterPos);
void __glFeedbackDrawPixels(GlContext *gc, GlVertex *rasterPos);
void __glFeedbackCopyPixels(GlContext *gc, GlVertex *rasterPos);

// True while GL_FEEDBACK lists texture coordinates: every vertex then needs them, also one that a
// clipper makes, whatever the texture enables say.
bool __glFeedbackWantsTexture(const GlContext *gc);

// Selection: a hit at a window z opens a record or widens the open one's depth range.
void __glSelectHit(GlContext *gc, GLfloat windowZ);
void __glSelectPoint(GlContext *gc, GlVertex *v);
void __glSelectLine(GlContext *gc, GlVertex *a, GlVertex *b);
void __glSelectTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c);
