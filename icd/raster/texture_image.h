// Texture images: the argument checks of the image commands, the storage-format choice and level
// allocation, the pixel-transfer sides that describe a level, and the level's copy in the draw
// buffer's pixel format that the fast textured spans read.
#pragma once

#include "raster/texel_format.h"

struct PixelSpanInfo;

// Internal format to storage format for levels with a border (software formats), or null for a
// format that is not a texture format; *baseFormat receives the base format.
const TexelFormat *__glLookupTexFormat(GLenum internalFormat, GLenum *baseFormat);

// Argument checks; each records the first error it finds and answers null.
TextureObject *__glCheckTexImageArgs(GlContext *gc, GLenum target, GLint level, GLenum internalFormat,
                                     GLint border, GLenum format, GLenum type, GLint dimension);
GLboolean __glCheckTexSize(GlContext *gc, GLint size, GLint border);
TextureObject *__glCheckTexImage1D(GlContext *gc, GLenum target, GLint level, GLenum internalFormat, GLint width,
                                   GLint border, GLenum format, GLenum type);
TextureObject *__glCheckTexImage2D(GlContext *gc, GLenum target, GLint level, GLenum internalFormat, GLint width,
                                   GLint height, GLint border, GLenum format, GLenum type);
TextureObject *__glCheckCopyTexImageArgs(GlContext *gc, GLenum target, GLint level, GLenum internalFormat,
                                         GLint x, GLint y, GLint width, GLint height, GLint border,
                                         GLint dimension);
TextureObject *__glCheckTexSubImageArgs(GlContext *gc, GLenum target, GLint level, GLenum format, GLenum type,
                                        GLint dimension);
GLboolean __glCheckTexSubRange(GlContext *gc, const TextureLevel *level, GLint offset, GLint size,
                               GLint levelSize);
TextureObject *__glCheckTexSubImage1D(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint width,
                                      GLenum format, GLenum type);
TextureObject *__glCheckTexSubImage2D(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint width, GLint height, GLenum format, GLenum type);
TextureObject *__glCheckCopyTexSubImage(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                        GLint width, GLint height, GLint dimension);
// The pixel-type test shared by the image commands and glGetTexImage (packed types need a
// format of their component count).
GLboolean __glCheckTexImageType(GLenum format, GLenum type);
// The same test without recording: GL_NO_ERROR or the error it would record; and the formats a
// texture image may come in.
GLenum __glTexImageTypeError(GLenum format, GLenum type);
bool __glIsTexImageFormat(GLenum format);

// Transfer sides: client memory as source or destination, a level as destination or source.
void __glSetupTexImageSource(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLint depth,
                             GLenum format, GLenum type, const void *pixels, GLubyte packed);
void __glSetupTexLevelDest(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
void __glSetupTexSubLevelDest(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level,
                              GLint xoffset, GLint yoffset, GLint zoffset);
void __glSetupTexLevelSource(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
void __glSetupTexImageDest(GlContext *gc, PixelSpanInfo *info, GLint width, GLint height, GLint depth,
                           GLenum format, GLenum type, void *pixels);

// Pixel state changed since the last validation: the transfer flags must be current before a
// chain is picked, so the image commands validate first.
void __glValidateTexPixelState(GlContext *gc);

// Stores through the context's convert and read-to-texture procedures.
void __glStoreTexImage(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);
void __glStoreTexFromFramebuffer(GlContext *gc, PixelSpanInfo *info, TextureObject *tex, GLint level);

// The allocation procedure of proxy objects: sizes and format only, never storage.
void *__glAllocProxyTexLevel(GlContext *gc, TextureObject *tex, GLint level, GLenum internalFormat, GLint width,
                             GLint height, GLint depth, GLint border, GLint dimension);
// Fills every field of a level from its format and sizes (border included); no storage change.
void __glFillTexLevel(TextureLevel *l, const TexelFormat *format, GLenum baseFormat, GLenum internalFormat,
                      GLint width, GLint height, GLint depth, GLint border);
// floor(log2(v)) for v >= 1, 0 below.
GLint __glFloorLog2(GLint v);

// The level's texels in the draw buffer's pixel format (fbCopy).
void __glConvertLevelToFramebufferFormat(GlContext *gc, TextureLevel *level, GLint x, GLint y, GLint width,
                                         GLint height);
void __glMakeFramebufferFormatTexture(GlContext *gc);

// The display-list executors' forms: the image is already unpacked.
void __glTexImage1DFromList(GlContext *gc, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLint border, GLenum format, GLenum type, const GLvoid *pixels);
void __glTexImage2DFromList(GlContext *gc, GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid *pixels);
void __glTexSubImage1DFromList(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLsizei width,
                               GLenum format, GLenum type, const GLvoid *pixels);
void __glTexSubImage2DFromList(GlContext *gc, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                               GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels);
