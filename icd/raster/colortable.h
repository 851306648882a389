// Colour tables: the palette every texture object carries for its colour-index levels, loaded
// from client memory or the frame buffer through the pixel paths into 8-bit components.
#pragma once

#include "raster/texture_state.h"

// Fills the record's description for an internal format (base format, components, sizes); the
// data block is left alone.
void __glSetupColorTable(ColorTable *table, GLenum target, GLenum internalFormat, GLint width);
// The table as the destination side of a pixel conversion.
void __glSetupColorTableDest(ColorTable *table, PixelSpanInfo *info);

// Argument checks shared by the entry points and the list compiler: an error code, 0 when valid.
GLenum __glCheckColorTableArgs(GlContext *gc, GLenum target, GLenum internalFormat, GLint width,
                               GLenum format, GLenum type);
GLenum __glCheckColorSubTableArgs(GlContext *gc, GLenum target, GLint start, GLint count,
                                  GLenum format, GLenum type);

// The context's load procedures; packed is 1 when the data was unpacked into a display list.
void __glLoadColorTable(GlContext *gc, GLenum target, GLenum internalFormat, GLint width,
                        GLenum format, GLenum type, const void *data, GLubyte packed);
void __glLoadColorSubTable(GlContext *gc, GLenum target, GLint start, GLint count, GLenum format,
                           GLenum type, const void *data, GLubyte packed);
// glColorTableEXT and glColorSubTableEXT as a display list runs them: the arguments were checked
// when the list was compiled and the data is packed.
void __glColorTableFromList(GlContext *gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                            GLenum type, const GLvoid *data);
void __glColorSubTableFromList(GlContext *gc, GLenum target, GLsizei start, GLsizei count, GLenum format,
                               GLenum type, const GLvoid *data);

// The parameter queries: the address of the value, or null for an unknown target or pname.
GLint *__glLookupColorTableParam(GlContext *gc, GLenum target, GLenum pname);
void __glGetColorTableParam(GlContext *gc, GLenum target, GLenum pname, GLint *intOut,
                            GLfloat *floatOut);

#if defined(KORA_I386)
static_assert(sizeof(ColorTable) == 52, "ColorTable is thirteen words");
#endif
