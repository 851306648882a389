// Executors of the catalogue rows whose compile procedure and executor are written by hand.
#pragma once

#include "frame/dlist.h"

#define LIST_SPECIAL(op, Name) const GLubyte *__glExec##Name(const GLubyte *data);
#include "frame/dlist_ops.inc"

// The argument check of glMaterial (face, pname, shininess range); GL_NO_ERROR when it passes.
GLenum __glCheckMaterialArgs(GLenum face, GLenum pname, GLfloat first);
