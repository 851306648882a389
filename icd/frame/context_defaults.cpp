// A context's strings, conversion constants and GL defaults, and the rescaling of its colour
// state once the colour buffer's ranges are known.
#include <string.h>

#include <initializer_list>

#include "frame/context_hooks.h"

static const char kExtensions[] =
    "GL_EXT_abgr GL_EXT_bgra GL_EXT_compiled_vertex_array GL_EXT_cull_vertex GL_EXT_packed_pixels "
    "GL_EXT_point_parameters GL_EXT_vertex_array GL_SGI_compiled_vertex_array GL_SGI_cull_vertex "
    "GL_WIN_swap_hint WGL_Kelvra_gamma_control ";

// The smallest power of two that still changes bias when added to it in single precision. Every
// sum is stored to a float so that extended x87 precision cannot make it smaller.
static GLfloat SubpixelEpsilon(GLfloat bias) {
  GLfloat epsilon = 1.0f;
  for (GLfloat e = 1.0f;; e *= 0.5f) {
    volatile GLfloat sum = bias + e;
    if (sum == bias) break;
    epsilon = e;
  }
  return epsilon;
}

static void SetStrings(GlContext *gc) {
  GlConstants *c = &gc->constants;
  c->vendorString = "QEL";
  c->rendererString = __glOgMmxSpanUsable(gc) ? "Generic/MMX" : "Generic";
  c->versionString = "1.1.0 QEL";
  c->extensionsString = kExtensions;
}

static void SetConstants(GlContext *gc) {
  GlConstants *c = &gc->constants;
  c->ubyteScale = 255.0f;
  c->ubyteInvScale = 1.0f / 255.0f;
  c->ushortScale = 65535.0f;
  c->ushortInvScale = 1.0f / 65535.0f;
  // Just below 2^32, so that a scaled 1.0 still fits an unsigned word; its reciprocal is a little
  // above 1/4294967295.
  c->uintScale = 4294964992.0f;
  c->uintInvScale = 1.0f / 4294964992.0f;

  GlLimits *l = &gc->limits;
  BufferObject *front = &gc->buffers.frontBuffer;
  if (l->alphaTableSize == 0) l->alphaTableSize = 256;
  l->alphaTableScale = (GLfloat)(l->alphaTableSize - 1) / front->alphaScale;
  front->redInvScale = 1.0f / front->redScale;
  front->greenInvScale = 1.0f / front->greenScale;
  front->blueInvScale = 1.0f / front->blueScale;
  front->alphaInvScale = 1.0f / front->alphaScale;
  l->invRedScale = 1.0f / l->redScale;
  l->invBlueScale = 1.0f / l->blueScale;
  l->invGreenScale = 1.0f / l->greenScale;
  l->invAlphaScale = 1.0f / l->alphaScale;
  // One division each, rounded once to float: a product with the reciprocal above takes that
  // reciprocal rounded to float or, where the compiler keeps it in an x87 register, unrounded, and
  // the i386 and x86-64 builds chose differently (31/255 one unit apart in the last place, a level
  // apart in some pixels' colour).
  l->redRatio = front->redScale / l->redScale;
  l->blueRatio = front->blueScale / l->blueScale;
  l->greenRatio = front->greenScale / l->greenScale;
  l->alphaRatio = front->alphaScale / l->alphaScale;
  if (gc->visual.colorIndexMode) {
    // An index is no colour: the rasterizers' colour-to-buffer factor must leave it as it is
    // (the colour scales of 255 over the index buffer's scale of 1 would divide it by 255).
    l->redRatio = l->greenRatio = l->blueRatio = l->alphaRatio = 1.0f;
  }
  l->invDepthScale = 1.0f / l->depthScale;
  l->depthMaxScaled = (GLfloat)gc->buffers.depthBuffer.depthScale * l->invDepthScale;

  for (int i = 0; i < 256; i++) gc->ubyteToFloat[i] = (GLfloat)i * c->ubyteInvScale;

  l->subpixelEpsilon = SubpixelEpsilon(l->windowBiasXf);
  l->halfMinusEpsilon = 0.5f - l->subpixelEpsilon;
}

static void SetCurrentDefaults(GlContext *gc) {
  GlCurrentState *cur = &gc->current;
  const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  memcpy(cur->currentColor, white, sizeof(white));
  cur->currentIndex = 1.0f;
  cur->currentEdgeFlag = GL_TRUE;
  cur->currentNormal[0] = cur->currentNormal[1] = 0.0f;
  cur->currentNormal[2] = 1.0f;
  for (GLfloat *tc : cur->currentTexCoord) {
    tc[0] = tc[1] = tc[2] = 0.0f;
    tc[3] = 1.0f;
  }
  cur->currentTexCoordSet = 0;
  cur->currentTexUnit = 0;
  // Colour index: the scaled colour's first component carries the index. RGBA: a copy of the
  // current colour, scaled with the rest of the colour state at the first make-current.
  memset(cur->scaledColor, 0, sizeof(cur->scaledColor));
  if (gc->visual.colorIndexMode)
    cur->scaledColor[0] = cur->currentIndex;
  else
    memcpy(cur->scaledColor, cur->currentColor, sizeof(cur->scaledColor));

  GlVertex *rp = &cur->rasterPos;
  memset(rp, 0, sizeof(*rp));
  rp->obj[3] = rp->clip[3] = rp->eye[3] = 1.0f;
  rp->texture[0][3] = rp->texture[1][3] = 1.0f;
  rp->color = rp->frontColor;
  if (gc->visual.colorIndexMode)
    rp->frontColor[0] = 1.0f;
  else
    memcpy(rp->frontColor, white, sizeof(white));
  rp->window[0] = gc->limits.windowBiasXf + 0.5f;
  rp->window[1] = gc->limits.windowBiasYf + 0.5f;
  if (gc->drawable.yInverted)
    rp->window[1] = (GLfloat)gc->drawable.height - gc->limits.subpixelEpsilon + gc->limits.windowBiasYf + 0.5f;
  rp->invW = 1.0f;
  cur->rasterPosValid = GL_TRUE;
}

void __glSoftResetContext(GlContext *gc) {
  SetStrings(gc);
  SetConstants(gc);

  gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask = DIRTY_ALL;
  gc->derivedDirtyMask = DERIVED_ALL;

  gc->attribStacks.attribStackTop = gc->attribStacks.attribStack;
  gc->attribStacks.clientAttribStackTop = gc->attribStacks.clientAttribStack;
  GlVertexBuffer *vb = &gc->vertices;
  vb->vertexNext = &vb->vertexBuffer[0];
  for (GlVertex &v : vb->vertexBuffer) v.color = v.frontColor;

  SetCurrentDefaults(gc);
  __glSetStateDefaults(gc);
  gc->renderMode = GL_RENDER;
  gc->error = GL_NO_ERROR;
  gc->nameStack.nameStackTop = gc->nameStack.nameStackBase;
  for (MaterialDerived *md : {&gc->lights.frontDerived, &gc->lights.backDerived}) {
    md->shininessKey = -1.0f;
    md->specTable = nullptr;
    md->specLUT = nullptr;
  }

  __GL_HOOK(__glInitEvaluators, gc);
  __glDefaultTextureState(gc);
  __glInitTransformState(gc);
  __glPxInitState(gc);
  __GL_HOOK(__glInitSpecLUTCache, gc);
  __GL_HOOK(__glInitVertexArrays, gc);
  __GL_HOOK(__glInitVertexCache, gc);
}

// Colour-valued state that drawing consumes is kept multiplied by the colour buffer's scales.
void __glRescaleColorState(GlContext *gc) {
  if (gc->visual.rgbaMode) __glScaleColor(gc, gc->current.scaledColor, gc->current.currentColor);
  __glScaleColor(gc, gc->fogState.color, gc->fogState.color);
  __glScaleColor(gc, gc->lightingState.lightModel.lightModelAmbient, gc->lightingState.lightModel.lightModelAmbient);
  __glScaleColor(gc, gc->lightingState.frontMaterial.emission, gc->lightingState.frontMaterial.emission);
  __glScaleColor(gc, gc->lightingState.backMaterial.emission, gc->lightingState.backMaterial.emission);
  for (GLint i = 0; gc->lightingState.lightSources && i < gc->limits.maxLights; i++) {
    LightSource *light = &gc->lightingState.lightSources[i];
    __glScaleColor(gc, light->ambient, light->ambient);
    __glScaleColor(gc, light->diffuse, light->diffuse);
    __glScaleColor(gc, light->specular, light->specular);
  }
}
