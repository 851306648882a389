// Pixel formats and types: elements per pixel, bytes per element, and the addressing of an image
// row by row under the pixel-store modes.
#pragma once

#include "frame/gltypes.h"
#include "pixel/span_info.h"

GLint __glPxElementsPerGroup(GLenum format, GLenum type);
GLint __glPxBytesPerElement(GLenum type);  // 0 for a type it does not know

// The packed types of the packed-pixels extension and the storage types hold a whole pixel in
// one element.
static inline bool __glPxIsStorageType(GLenum type) { return type <= PX_STORAGE_A4; }
static inline bool __glPxIsPackedType(GLenum type) {
  return __glPxIsStorageType(type) || (type >= GL_UNSIGNED_BYTE_3_3_2_EXT && type <= GL_UNSIGNED_INT_10_10_10_2_EXT);
}

// Elements of one pixel as the client lays it out: one for packed and storage types, whatever
// component count the chain has since recorded in elementsPerGroup.
static inline GLint __glPxClientElements(const PixelImageDesc *d) {
  return __glPxIsPackedType(d->type) ? 1 : d->elementsPerGroup;
}

// The derived fields of src or dst, after the clip has settled the skips: row address, stride,
// group and element sizes, aligned and bitOffset; also sets clampToUnit and scaleToBuffer. False
// when the rows the image spans do not fit in the address space (a stride beyond 32 bits, or an
// extent beyond the largest object): nothing may then be read or written.
GLboolean __glPxInitUnpackAddress(GlContext *gc, PixelSpanInfo *info);
GLboolean __glPxInitPackAddress(GlContext *gc, PixelSpanInfo *info);
