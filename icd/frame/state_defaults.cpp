// GL initial values of the state groups, the light and material records and the enables. Colours
// are stored unscaled here: the context scales its colour state once, at the first make-current,
// when the colour buffer's ranges are known.
#include "frame/state.h"
#include "frame/state_util.h"

// Gives a new context the initial values that GL specifies. Most groups are first reset to zero as
// a whole, and then only the fields whose default is not zero are stored. The lighting group is
// filled field by field, with one helper for its two materials and another run over each light
// record. Several values come from the context itself, such as the largest point size, the number
// of lights, the index and stencil masks and whether the visual has a back buffer. No dirty bits
// are set here.
static void set4(GLfloat *dst, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
  dst[0] = a;
  dst[1] = b;
  dst[2] = c;
  dst[3] = d;
}

static void defaultMaterial(Material *m) {
  *m = Material{};
  set4(m->ambient, 0.2f, 0.2f, 0.2f, 1.0f);
  set4(m->diffuse, 0.8f, 0.8f, 0.8f, 1.0f);
  set4(m->specular, 0.0f, 0.0f, 0.0f, 1.0f);
  set4(m->emission, 0.0f, 0.0f, 0.0f, 1.0f);
  m->diffuseIndex = 1.0f;
  m->specularIndex = 1.0f;
}

static void defaultLight(LightSource *light, bool first) {
  *light = LightSource{};
  // Light 0 starts white and the others black, so enabling light 1 alone adds nothing until its
  // colours are set.
  GLfloat c = first ? 1.0f : 0.0f;
  set4(light->ambient, 0.0f, 0.0f, 0.0f, 1.0f);
  set4(light->diffuse, c, c, c, 1.0f);
  set4(light->specular, c, c, c, 1.0f);
  // With w = 0 this is a direction, not a point: the light shines from +z. The eye-space copy
  // starts with the same value.
  set4(light->position, 0.0f, 0.0f, 1.0f, 0.0f);
  set4(light->eyePosition, 0.0f, 0.0f, 1.0f, 0.0f);
  set4(light->spotDirection, 0.0f, 0.0f, -1.0f, 1.0f);
  // 180 is GL's special cutoff for a light without a cone.
  light->spotCutoff = 180.0f;
  light->constantAttenuation = 1.0f;
}

void __glSetStateDefaults(GlContext *gc) {
  GlPointState &point = gc->pointState;
  point = GlPointState{};
  point.requestedSize = 1.0f;
  point.snappedSize = 1.0f;
  point.integerSize = 1;
  point.sizeMax = gc->limits.pointSizeMax;
  point.fadeThresholdSize = 1.0f;
  // The other two coefficients stay 0, so a point's size does not change with distance.
  point.distanceAttenuation[0] = 1.0f;

  GlLineState &line = gc->lineState;
  line = GlLineState{};
  line.requestedWidth = 1.0f;
  line.snappedWidth = 1.0f;
  line.integerWidth = 1;
  line.stipple = 0xFFFF;
  line.stippleRepeat = 1;

  gc->polygonState = GlPolygonState{GL_FILL, GL_FILL, GL_BACK, GL_CCW, 0.0f, 0.0f};
  memset(gc->polygonStipple, 0xFF, sizeof gc->polygonStipple);
  // Must follow the fill above, because the stipple words are converted from these bytes.
  __glConvertStipple(gc);

  GlFogState &fog = gc->fogState;
  fog = GlFogState{};
  fog.mode = GL_EXP;
  fog.density = 1.0f;
  fog.end = 1.0f;
  // Agrees with the range just set: 1 / (1 - 0) = 1.
  fog.linearScale = 1.0f;

  // This group is not reset as a whole: that would clear lightSources and lose the records
  // allocated at context creation.
  GlLightingState &ls = gc->lightingState;
  ls.colorMaterialFace = GL_FRONT_AND_BACK;
  ls.colorMaterialParameter = GL_AMBIENT_AND_DIFFUSE;
  ls.ciColorMaterialFace = GL_FRONT_AND_BACK;
  ls.ciColorMaterialParameter = GL_INDEX_OFFSET;
  ls.shadeModel = GL_SMOOTH;
  ls.lightModel = GlLightModelState{};
  set4(ls.lightModel.lightModelAmbient, 0.2f, 0.2f, 0.2f, 1.0f);
  defaultMaterial(&ls.frontMaterial);
  defaultMaterial(&ls.backMaterial);
  if (ls.lightSources) {
    for (GLint i = 0; i < gc->limits.maxLights; i++) defaultLight(&ls.lightSources[i], i == 0);
  }

  gc->depthState = GlDepthState{GL_LESS, GL_TRUE, 1.0};
  gc->accumState = GlAccumState{};

  GLushort stencilMask = (GLushort)__glStencilValueMask(gc);
  gc->stencilState = GlStencilState{GL_ALWAYS, 0, 0, stencilMask, stencilMask, GL_KEEP, GL_KEEP, GL_KEEP};

  GlColorBufferState &cb = gc->colorBufferState;
  cb = GlColorBufferState{};
  cb.alphaFunc = GL_ALWAYS;
  cb.blendSrc = GL_ONE;
  cb.blendDst = GL_ZERO;
  cb.logicOp = GL_COPY;
  cb.indexWriteMask = __glFullIndexMask(gc);
  cb.colorWriteMask[0] = cb.colorWriteMask[1] = cb.colorWriteMask[2] = cb.colorWriteMask[3] = GL_TRUE;
  // A single-buffered visual has no back buffer, so drawing starts in the front one.
  cb.drawBuffer = gc->visual.doubleBuffered ? GL_BACK : GL_FRONT;
  cb.drawBufferRequested = cb.drawBuffer;

  gc->hintState = GlHintState{GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0};

  gc->enables = GlEnables{};
  // GL starts with dithering on; the other flags stay clear from the reset.
  gc->enables.enableFlags = ENABLE_DITHER;
}
