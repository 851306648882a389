#pragma once

#include "frame/gltypes.h"

struct GlListState {
  GLuint listName;  // name of the list being compiled; 0 when no list is open
  GLuint listBase;  // GL_LIST_BIT state: added to every name of glCallLists
};

