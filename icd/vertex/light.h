// Light and material records. The glLight and glMaterial setters write LightSource and Material;
// the derived records keep what does not depend on the vertex (products, scene colour, tables)
// current for the lighting procedures.
#pragma once

#include "frame/gltypes.h"

struct SpecLUT;

// Light colours are stored multiplied by the colour scales, so that a light-times-material product
// is already in the colour buffer's range.
struct LightSource {
  GLfloat ambient[4];
  GLfloat diffuse[4];
  GLfloat specular[4];
  GLfloat position[4];       // as passed
  GLfloat eyePosition[4];    // position times the modelview matrix current at the glLight call
  GLfloat spotDirection[4];  // the setter's working copy, in eye space after the call
  GLfloat spotExponent;      // 0 to 128
  GLfloat spotCutoff;        // 0 to 90, or exactly 180 (no spot)
  GLfloat constantAttenuation;
  GLfloat linearAttenuation;
  GLfloat quadraticAttenuation;
};

// Ambient, diffuse and specular unscaled; emission scaled.
struct Material {
  GLfloat ambient[4];
  GLfloat diffuse[4];
  GLfloat specular[4];
  GLfloat emission[4];
  GLfloat shininess;  // 0 to 128
  GLfloat ambientIndex;
  GLfloat specularIndex;
  GLfloat diffuseIndex;
  GLfloat indexOffset;
  GLfloat indexShift;
};

// Change mask reported by the material setters.
enum : GLuint {
  MATERIAL_AMBIENT = 0x01,
  MATERIAL_DIFFUSE = 0x02,
  MATERIAL_SPECULAR = 0x04,
  MATERIAL_EMISSION = 0x08,
  MATERIAL_SHININESS = 0x10,
  MATERIAL_INDEXES = 0x20,
};

struct LightDerived {
  GLfloat products[6][3];  // front ambient, diffuse, specular; back ambient, diffuse, specular
  LightSource *source;
  GLfloat constantAttenuation;
  GLfloat linearAttenuation;
  GLfloat quadraticAttenuation;
  GLfloat spotExponentKey;
  GLfloat eyePosition[4];
  GLfloat spotDirection[3];  // unit spot direction in eye space, written by glLight
  GLfloat cosCutoff;
  GLfloat invConstantAttenuation;
  GLboolean isSpot;
  GLfloat halfVector[4];
  GLfloat lightDirection[4];
  GLfloat objHalfVector[4];
  GLfloat objLightDirection[4];
  GLfloat ciSpecular;
  GLfloat ciDiffuse;
  LightDerived *next;
  const GLfloat *spotTable;
  GLfloat spotThreshold;
  GLfloat spotScale;
  SpecLUT *spotLUT;
  GLboolean needsGeneral;
};

struct MaterialDerived {
  GLfloat sceneColor[4];  // fourth component stays 0
  GLfloat shininessKey;   // -1 after reset
  const GLfloat *specTable;
  GLfloat specThreshold;
  GLfloat specScale;
  SpecLUT *specLUT;
  GLfloat litAlpha;
  GLfloat diffuseIndexDelta;
  GLfloat specularIndexDelta;
};

struct ColorMaterialTarget {
  Material *material;  // both null for GL_FRONT_AND_BACK
  MaterialDerived *derived;
};

// The per-light derived records and the lighting caches of a context. The LightSource array itself
// hangs off the lighting state (frame/state.h), which the attribute stack saves.
struct GlLightRecords {
  LightDerived *lightDerived;  // maxLights records, allocated at context creation
  LightDerived *lightList;     // enabled lights in ascending order, linked through next
  MaterialDerived frontDerived;
  MaterialDerived backDerived;
  GLfloat baseColor[4];
  void *specLUTCache;
  ColorMaterialTarget colorMaterialTarget;
};

// Brings the derived material records up to date after glMaterial or colour material changed the
// faces' materials (change masks of the MATERIAL_* bits per face).
void __glValidateMaterials(GlContext *gc, GLuint frontChanges, GLuint backChanges);
