// Element tables and the address set-up of client images and texel storage.
#include <stdint.h>

#include "frame/context.h"
#include "pixel/pixel_format.h"

// Turns a pixel format, a type and the pixel-store modes into the address of an image's first row
// and the step to the next. The two switches give elements per pixel and bytes per element, and
// initAddress multiplies them with row length, skips and size. Unpack and pack share that
// arithmetic, one filling src and the other dst.
GLint __glPxElementsPerGroup(GLenum format, GLenum type) {
  if (__glPxIsPackedType(type)) return 1;
  switch (format) {
    case PX_FORMAT_LUM_ALPHA_STORAGE:
    case GL_LUMINANCE_ALPHA:
      return 2;
    case GL_RGB:
    case GL_BGR_EXT:
      return 3;
    case GL_RGBA:
    case GL_ABGR_EXT:
    case GL_BGRA_EXT:
      return 4;
    default:
      return 1;
  }
}

GLint __glPxBytesPerElement(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_BITMAP:
    case GL_UNSIGNED_BYTE_3_3_2_EXT:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_SHORT_4_4_4_4_EXT:
    case GL_UNSIGNED_SHORT_5_5_5_1_EXT:
    case PX_STORAGE_565:
    case PX_STORAGE_X555:
    case PX_STORAGE_1555:
    case PX_STORAGE_4444:
    case PX_STORAGE_A4:
      return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_UNSIGNED_INT_8_8_8_8_EXT:
    case GL_UNSIGNED_INT_10_10_10_2_EXT:
      return 4;
    default:
      return 0;
  }
}

// All sizes in 64 bits: width x components x bytes x rows overflows 32 bits long before the
// image stops being plausible.
static GLboolean initAddress(PixelSpanInfo *info, PixelImageDesc *d) {
  const GLint e = __glPxBytesPerElement(d->type);
  const GLint g = __glPxElementsPerGroup(d->format, d->type);
  const bool bitmap = d->type == GL_BITMAP;
  // One-byte elements have no byte order, so the request is dropped and cannot clear `aligned`
  // below.
  d->swapBytes = d->swapBytes && e > 1;

  const int64_t groupSize = (int64_t)e * g;
  // rowLength is used as it stands, so a 0 meaning "same as the width" must be replaced
  // beforehand.
  int64_t stride = bitmap ? ((int64_t)d->rowLength + 7) / 8 : groupSize * d->rowLength;
  const int64_t alignment = d->alignment > 0 ? d->alignment : 1;
  // Rounds up to the alignment: five GL_RGB byte pixels take 15 bytes, which alignment 4 makes 16.
  stride = (stride + alignment - 1) / alignment * alignment;
  const int64_t skip = bitmap ? d->skipPixels / 8 : groupSize * d->skipPixels;
  const int64_t rowBytes = bitmap ? ((int64_t)d->skipPixels % 8 + info->width + 7) / 8 : groupSize * info->width;
  const int64_t rows = info->height > 0 ? info->height : 0;
  const int64_t extent = stride * ((int64_t)d->skipRows + rows) + skip + rowBytes;
  // Seen as unsigned, a negative extent is refused too.
  if (stride > INT32_MAX || (uint64_t)extent > (uint64_t)PTRDIFF_MAX) return GL_FALSE;

  d->groupSize = (GLint)groupSize;
  d->rowStride = (GLint)stride;
  // Concerns bit position and byte order; the client pointer's own alignment is not examined.
  d->aligned = !((bitmap && d->skipPixels % 8 != 0) || d->swapBytes);
  // With 13 pixels skipped, `skip` covers one byte and 5 bits remain here.
  d->bitOffset = bitmap ? d->skipPixels % 8 : 0;
  d->rowAddress = (const void *)((uintptr_t)d->pixels + (uintptr_t)(stride * d->skipRows + skip));
  d->elementsPerGroup = g;
  d->elementSize = e;
  info->clampToUnit = 1;
  info->scaleToBuffer = 1;
  return GL_TRUE;
}

GLboolean __glPxInitUnpackAddress(GlContext *, PixelSpanInfo *info) { return initAddress(info, &info->src); }
GLboolean __glPxInitPackAddress(GlContext *, PixelSpanInfo *info) { return initAddress(info, &info->dst); }
