// Client images copied out at once into a tightly packed buffer: for display lists, which keep
// the image the application passed, and for glBitmap, which draws from its own copy.
#pragma once

#include "frame/gltypes.h"

// Bytes of the packed form of a width x height image (GL_BITMAP rows of whole bytes), or -1 when
// the size does not fit in 31 bits: no allocation could hold it, and a wrapped size would make a
// buffer too short for the copy.
GLint __glImageSize(GLint width, GLint height, GLenum format, GLenum type);

// Copies `images` images of width x height under the context's unpack modes into out, which holds
// __glImageSize bytes per image: rows without gaps, elements in host byte order, bitmaps most
// significant bit first.
void __glUnpackImage(GlContext *gc, GLint width, GLint height, GLint images, GLenum format, GLenum type,
                     const void *pixels, void *out);
void __glUnpackImage2D(GlContext *gc, GLint width, GLint height, GLenum format, GLenum type, const void *pixels,
                       void *out);
