// Feedback: in GL_FEEDBACK render mode the point, line and triangle procedures and the pixel
// commands end here instead of in the rasterizer, and write what they would have drawn into the
// application's float buffer as tokens and vertices.
#include "vertex/feedback.h"

#include <initializer_list>

#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "raster/triangle.h"
#include "vertex/matrix.h"
#include "vertex/vertex.h"

namespace {

// Feedback tokens travel as floats holding their enum values.
inline GLfloat token(GLenum t) { return (GLfloat)t; }

// The values a feedback vertex of each type carries besides x and y.
struct FeedbackLayout {
  bool z, w, color, texture;
};

FeedbackLayout layoutOf(GLenum type) {
  switch (type) {
    case GL_2D: return {false, false, false, false};
    case GL_3D: return {true, false, false, false};
    case GL_3D_COLOR: return {true, false, true, false};
    case GL_3D_COLOR_TEXTURE: return {true, false, true, true};
    default: return {true, true, true, true};  // GL_4D_COLOR_TEXTURE
  }
}

inline void complete(GlContext *gc, GlVertex *v, GLuint needs) {
  if (needs & ~v->flags) gc->procs.completeVertex[(v->flags & VTX_SIZE_MASK) >> VTX_SIZE_SHIFT](gc, v, needs);
}

inline GLfloat *colorOf(GlVertex *v, GLuint set) { return set ? v->backColor : v->frontColor; }

// Line and line-reset tokens: the first segment since the stipple was last restarted resets it,
// as the rasterizer's line would.
void writeSegment(GlContext *gc, GlVertex *a, GlVertex *b) {
  GlVertexBuffer &vb = gc->vertices;
  if (!vb.lineStippleStarted) {
    vb.lineStippleStarted = 1;
    __glFeedbackWrite(gc, token(GL_LINE_RESET_TOKEN));
  } else {
    __glFeedbackWrite(gc, token(GL_LINE_TOKEN));
  }
  __glFeedbackVertex(gc, a);
  __glFeedbackVertex(gc, b);
}

void writeRasterPos(GlContext *gc, GLenum t, GlVertex *rasterPos) {
  __glFeedbackWrite(gc, token(t));
  __glFeedbackVertex(gc, rasterPos);
}

}  // namespace

void __glFeedbackWrite(GlContext *gc, GLfloat value) {
  GlNameStack &fb = gc->nameStack;
  if (fb.feedbackOverflow) return;
  // Counted rather than compared with an end pointer, so that no size can make the end wrap.
  if (fb.feedbackCurrent - fb.feedbackBuffer >= fb.feedbackSize) {
    fb.feedbackOverflow = 1;
    return;
  }
  *fb.feedbackCurrent++ = value;
}

void __glFeedbackVertex(GlContext *gc, GlVertex *v) {
  const FeedbackLayout layout = layoutOf(gc->nameStack.feedbackType);
  __glFeedbackWrite(gc, __glWindowToDrawableX(gc, v->window[0]));
  __glFeedbackWrite(gc, __glWindowToDrawableY(gc, v->window[1]));
  if (layout.z) __glFeedbackWrite(gc, __glWindowToDepth(gc, v->window[2]));
  if (layout.w) __glFeedbackWrite(gc, v->clip[3]);
  if (layout.color) {
    const GLfloat *c = v->color;
    if (gc->visual.rgbaMode) {
      const GlLimits &l = gc->limits;
      __glFeedbackWrite(gc, c[0] * l.invRedScale);
      __glFeedbackWrite(gc, c[1] * l.invGreenScale);
      __glFeedbackWrite(gc, c[2] * l.invBlueScale);
      __glFeedbackWrite(gc, c[3] * l.invAlphaScale);
    } else {
      __glFeedbackWrite(gc, c[0]);
    }
  }
  if (layout.texture) {
    complete(gc, v, gc->vertices.vertexNeeds | VTX_TEXTURE);
    for (int i = 0; i < 4; i++) __glFeedbackWrite(gc, v->texture[0][i]);
  }
}

bool __glFeedbackWantsTexture(const GlContext *gc) {
  if (gc->renderMode != GL_FEEDBACK) return false;
  const GLenum type = gc->nameStack.feedbackType;
  return type == GL_3D_COLOR_TEXTURE || type == GL_4D_COLOR_TEXTURE;
}

void __glFeedbackPoint(GlContext *gc, GlVertex *v) {
  __glFeedbackWrite(gc, token(GL_POINT_TOKEN));
  __glFeedbackVertex(gc, v);
}

void __glFeedbackLine(GlContext *gc, GlVertex *a, GlVertex *b) {
  // A flat line has the colour of its second (provoking) vertex at both ends.
  GLfloat *saved = a->color;
  if (!(gc->span.rasterMode & MODE_SMOOTH_COLOR)) a->color = b->color;
  writeSegment(gc, a, b);
  a->color = saved;
}

void __glFeedbackTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) {
  // The face comes from the signed window area as the rasterizer's triangle computes it, each
  // step rounded to single precision; a zero area of either sign counts as positive.
  GLfloat dxAC = __glToSingle(a->window[0] - c->window[0]);
  GLfloat dyBC = __glToSingle(b->window[1] - c->window[1]);
  GLfloat dyAC = __glToSingle(a->window[1] - c->window[1]);
  GLfloat dxBC = __glToSingle(b->window[0] - c->window[0]);
  GLfloat area = __glToSingle(__glToSingle(dxAC * dyBC) - __glToSingle(dyAC * dxBC));
  const GlPicked &picked = gc->picked;
  const GLubyte face = area >= 0.0f ? picked.faceOfPositive : picked.faceOfNegative;
  if (face == picked.cullFaceIndex) return;

  GlVertexBuffer &vb = gc->vertices;
  const RasterModeFlags mode = gc->span.rasterMode;
  const bool twoSided = (mode & MODE_TWOSIDED) != 0;
  const GLuint set = twoSided ? face : 0;
  const GLuint faceNeeds = (twoSided && face) ? vb.backNeeds : vb.frontNeeds;
  GlVertex *pv = vb.provokingVertex;
  if (mode & MODE_SMOOTH_COLOR) {
    for (GlVertex *v : {a, b, c}) {
      v->color = colorOf(v, set);
      complete(gc, v, vb.vertexNeeds | faceNeeds);
    }
  } else {
    pv->color = colorOf(pv, set);
    complete(gc, pv, faceNeeds & (VTX_FRONT_COLOR | VTX_BACK_COLOR | VTX_EYE_NORMAL | VTX_EYE));
    for (GlVertex *v : {a, b, c}) complete(gc, v, vb.vertexNeeds);
    a->color = b->color = c->color = pv->color;
  }

  switch (face ? picked.backPolygonMode : picked.frontPolygonMode) {
    case POLYGON_MODE_POINT:
      for (GlVertex *v : {a, b, c}) {
        if (v->edgeFlag) __glFeedbackPoint(gc, v);
      }
      break;
    case POLYGON_MODE_LINE:
      if (a->edgeFlag) writeSegment(gc, a, b);
      if (b->edgeFlag) writeSegment(gc, b, c);
      if (c->edgeFlag) writeSegment(gc, c, a);
      break;
    default:
      __glFeedbackWrite(gc, token(GL_POLYGON_TOKEN));
      __glFeedbackWrite(gc, 3.0f);
      __glFeedbackVertex(gc, a);
      __glFeedbackVertex(gc, b);
      __glFeedbackVertex(gc, c);
      break;
  }

  a->color = a->frontColor;
  b->color = b->frontColor;
  c->color = c->frontColor;
  pv->color = pv->frontColor;
}

void __glFeedbackBitmap(GlContext *gc, GlVertex *rasterPos) {
  writeRasterPos(gc, GL_BITMAP_TOKEN, rasterPos);
}

void __glFeedbackDrawPixels(GlContext *gc, GlVertex *rasterPos) {
  writeRasterPos(gc, GL_DRAW_PIXEL_TOKEN, rasterPos);
}

void __glFeedbackCopyPixels(GlContext *gc, GlVertex *rasterPos) {
  writeRasterPos(gc, GL_COPY_PIXEL_TOKEN, rasterPos);
}

extern "C" void APIENTRY glFeedbackBuffer(GLsizei size, GLenum type, GLfloat *buffer) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (size < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (gc->renderMode == GL_FEEDBACK) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GlNameStack &fb = gc->nameStack;
  fb.feedbackBuffer = fb.feedbackCurrent = buffer;
  fb.feedbackSize = size;
  fb.feedbackOverflow = 0;
  fb.feedbackType = type;
}

extern "C" void APIENTRY glPassThrough(GLfloat t) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (gc->renderMode != GL_FEEDBACK) return;
  __glFeedbackWrite(gc, token(GL_PASS_THROUGH_TOKEN));
  __glFeedbackWrite(gc, t);
}
