// The chain of span procedures one pixel-rectangle operation runs per row, the frame-buffer ends
// of that chain, the transfer modifiers, and the rectangle drivers that run it.
#pragma once

#include "pixel/span_info.h"

struct TextureObject;

enum : GLint { PX_FROM_FRAME_BUFFER = 1, PX_FROM_MEMORY = 2 };
enum : GLint { PX_OP_DRAW = 1, PX_OP_READ = 2, PX_OP_COPY = 3, PX_OP_READ_TEXTURE = 4, PX_OP_CONVERT = 5 };

struct SpanChainRequest {
  GLint source;       // PX_FROM_FRAME_BUFFER or PX_FROM_MEMORY
  GLint destination;  // likewise
  GLint operation;    // PX_OP_...
  GLubyte applyTransfer;
  PixelReadProc firstProc;    // out: the frame-buffer reader
  PixelRenderProc finalProc;  // out: the frame-buffer renderer
};

// Appends the chain's modifiers from info->modifierCount on and fills the request's ends.
void __glPxPickSpanChain(GlContext *gc, PixelSpanInfo *info, SpanChainRequest *req);

// Frame-buffer readers: one row at (readX, readY), four floats per colour pixel in colour-buffer
// units, one float per index, depth ([0, 1]) or stencil value. Zoom variants walk the step table.
#define PX_READER(name) void name(GlContext *gc, PixelSpanInfo *info, void *out);
PX_READER(__glPxReadColorSpan)
PX_READER(__glPxReadColorSpanZoom)
PX_READER(__glPxReadIndexSpan)
PX_READER(__glPxReadIndexSpanZoom)
PX_READER(__glPxReadDepthSpan)
PX_READER(__glPxReadDepthSpanZoom)
PX_READER(__glPxReadStencilSpan)
PX_READER(__glPxReadStencilSpanZoom)
// Depth as unsigned ints, the value's top bit moved to bit 31 (a depth buffer of whole bits).
PX_READER(__glPxReadDepthUintSpan)
#undef PX_READER

// Renderers: the destination rows the current source row covers, from startRow on.
#define PX_RENDERER(name) void name(GlContext *gc, PixelSpanInfo *info, const void *in);
PX_RENDERER(__glPxRenderRgbaSpan)
PX_RENDERER(__glPxRenderRgbaSpanZoom)
PX_RENDERER(__glPxRenderIndexSpan)
PX_RENDERER(__glPxRenderIndexSpanZoom)
PX_RENDERER(__glPxRenderDepthSpan)
PX_RENDERER(__glPxRenderDepthSpanZoom)
PX_RENDERER(__glPxRenderStencilSpan)
PX_RENDERER(__glPxRenderStencilSpanZoom)
#undef PX_RENDERER

// Pixel transfer: colour components in GL units in, colour-buffer units out (RGBA order);
// indices, stencil values and depths in place.
#define PX_TRANSFER(name) void name(GlContext *gc, PixelSpanInfo *info, const void *in, void *out);
PX_TRANSFER(__glPxModifyRgba)
PX_TRANSFER(__glPxModifyAbgr)
PX_TRANSFER(__glPxModifyBgra)
PX_TRANSFER(__glPxModifyRgb)
PX_TRANSFER(__glPxModifyBgr)
PX_TRANSFER(__glPxModifyRed)
PX_TRANSFER(__glPxModifyGreen)
PX_TRANSFER(__glPxModifyBlue)
PX_TRANSFER(__glPxModifyAlpha)
PX_TRANSFER(__glPxModifyLuminance)
PX_TRANSFER(__glPxModifyLuminanceAlpha)
PX_TRANSFER(__glPxModifyLumAlphaStorage)
PX_TRANSFER(__glPxModifyIndex)
PX_TRANSFER(__glPxModifyStencil)
PX_TRANSFER(__glPxModifyDepth)
#undef PX_TRANSFER

// The context's image procedures of texture images: conversions between client memory and a
// level (the chain with its transfer when applyTransfer is set), and frame-buffer rows into a level.
struct TextureObject;
void __glPxConvertImage(GlContext *gc, PixelSpanInfo *info, GLubyte applyTransfer);
void __glPxConvertImageToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer);
void __glPxConvertImageFromTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer);
void __glPxReadToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info);

// The pixel-fragment procedure with texturing or fog on (the picker installs the single-fragment
// procedure otherwise).
struct BufferObject;
struct Fragment;
void __glPxTexFogFragment(BufferObject *buf, const Fragment *fragment);

// The rectangle drivers behind glDrawPixels, glReadPixels and glCopyPixels.
void __glPxDrawPixelsGeneric(GlContext *gc, GLint width, GLint height, GLenum format, GLenum type,
                             const void *pixels, GLubyte packed);
void __glPxReadPixelsGeneric(GlContext *gc, GLint x, GLint y, GLint width, GLint height, GLenum format,
                             GLenum type, void *pixels);
void __glPxCopyPixelsGeneric(GlContext *gc, GLint x, GLint y, GLint width, GLint height, GLenum format);

// The context's image procedures for texture images and colour tables. The caller has filled both
// sides of the info and run their address set-ups; a texture object's texel format adds its own
// store or read-back step when it has one. Reading into a texture locks nothing itself.
struct TextureObject;
void __glPxConvertImage(GlContext *gc, PixelSpanInfo *info, GLubyte applyTransfer);
void __glPxConvertImageToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer);
void __glPxConvertImageFromTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer);
void __glPxReadToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info);

// The lookup tables of unsigned-byte draws (allocated once, refilled on each call). False when a
// table could not be allocated: GL_OUT_OF_MEMORY is recorded, the valid flag stays clear and the
// draw takes the general chain.
GLboolean __glPxBuildRgbaModifyTables(GlContext *gc, PixelTransferCache *cache);
GLboolean __glPxBuildIndexModifyTables(GlContext *gc, PixelTransferCache *cache);
GLboolean __glPxBuildIndexToRgbaTables(GlContext *gc, PixelTransferCache *cache);

// Renderers of unconverted client rows: bytes looked up in the current tables, or indices and
// stencil values stored as they are.
#define PX_RENDERER(name) void name(GlContext *gc, PixelSpanInfo *info, const void *in);
PX_RENDERER(__glPxRenderRgbUbyteSpan)
PX_RENDERER(__glPxRenderRgbUbyteSpanZoom)
PX_RENDERER(__glPxRenderRgbaUbyteSpan)
PX_RENDERER(__glPxRenderRgbaUbyteSpanZoom)
PX_RENDERER(__glPxRenderIndexUbyteSpan)
PX_RENDERER(__glPxRenderIndexUbyteSpanZoom)
PX_RENDERER(__glPxRenderIndexUbyteRgbaSpan)
PX_RENDERER(__glPxRenderIndexUbyteRgbaSpanZoom)
PX_RENDERER(__glPxRenderIndexUshortSpan)
PX_RENDERER(__glPxRenderIndexUshortSpanZoom)
PX_RENDERER(__glPxRenderIndexUintSpan)
PX_RENDERER(__glPxRenderIndexUintSpanZoom)
PX_RENDERER(__glPxRenderStencilUbyteSpan)
PX_RENDERER(__glPxRenderStencilUbyteSpanZoom)
PX_RENDERER(__glPxRenderStencilUshortSpan)
PX_RENDERER(__glPxRenderStencilUshortSpanZoom)
PX_RENDERER(__glPxRenderDepthUintSpan)
PX_RENDERER(__glPxRenderDepthUintSpanZoom)
#undef PX_RENDERER
