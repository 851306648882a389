// Current attributes and the raster position: one block, so that glPushAttrib(GL_CURRENT_BIT)
// saves and restores it by assignment.
#pragma once

#include "frame/gltypes.h"
#include "vertex/vertex.h"

enum : GLuint {
  CURRENT_TEX_COORD_SETS = 4,  // glMultiTexCoord*SGIS may address all four, whatever the limit
};

struct GlCurrentState {
  GLubyte currentEdgeFlag;
  GLfloat currentColor[4];  // as converted from the call, not clamped
  GLfloat currentIndex;
  GLfloat scaledColor[4];  // clamped and multiplied by the colour scales (applyColor)
  GLfloat currentNormal[3];
  GLfloat currentTexCoord[CURRENT_TEX_COORD_SETS][4];
  GLuint currentTexCoordSet;  // the set glTexCoord writes
  GLuint currentTexUnit;      // the unit glSelectTextureSGIS chose

  GlVertex rasterPos;        // its color points at its own frontColor
  GLubyte rasterPosValid;
};
