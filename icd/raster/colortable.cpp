// Colour tables of texture objects: the extension entry points of the dispatch slots 345 to 350,
// their argument checks, and the loads through the pixel conversion paths.
#include "raster/colortable.h"

#include <string.h>

#include "frame/glapi.h"
#include "frame/pick.h"
#include "frame/state_util.h"
#include "frame/validate.h"
#include "pixel/pixel_format.h"
#include "pixel/span_chain.h"

namespace {

// Loads, copies and queries the palette kept in the texture object bound to the current texture
// unit. An entry point first refuses calls inside glBegin, validates the context and checks the
// arguments; the load then goes through a procedure slot of the context, which display lists reach
// without a second check. A load rewrites the table's description, grows its block against a saved
// copy of the old description, and only then points a pixel conversion at the block. Proxy targets
// stop after the description, so the parameter queries can report on them although no entries are
// stored.
typedef void (*LoadTableProc)(GlContext *, GLenum, GLenum, GLint, GLenum, GLenum, const void *, GLubyte);
// Call sites cast the context's procedure slots to these signatures, so the compiler cannot notice
// a mismatch: a parameter changed in an installed procedure must be changed here too.
typedef void (*LoadSubTableProc)(GlContext *, GLenum, GLint, GLint, GLenum, GLenum, const void *, GLubyte);
typedef void (*ConvertProc)(GlContext *, PixelSpanInfo *, GLubyte);
typedef void (*ReadToTextureProc)(GlContext *, TextureObject *, PixelSpanInfo *);

// The base format of an internal format, or 0 when tables do not take it.
GLenum baseFormatOf(GLenum internalFormat) {
  // The unsized names are scattered values and need their own cases; the sized ones follow as
  // ranges of consecutive enum values.
  switch (internalFormat) {
    case GL_ALPHA: return GL_ALPHA;
    case GL_RGB:
    case GL_R3_G3_B2: return GL_RGB;
    case GL_RGBA: return GL_RGBA;
    case GL_LUMINANCE: return GL_LUMINANCE;
    case GL_LUMINANCE_ALPHA: return GL_LUMINANCE_ALPHA;
    default: break;
  }
  if (internalFormat >= GL_ALPHA4 && internalFormat <= GL_ALPHA16) return GL_ALPHA;
  if (internalFormat >= GL_LUMINANCE4 && internalFormat <= GL_LUMINANCE16) return GL_LUMINANCE;
  if (internalFormat >= GL_LUMINANCE4_ALPHA4 && internalFormat <= GL_LUMINANCE16_ALPHA16) return GL_LUMINANCE_ALPHA;
  if (internalFormat >= GL_INTENSITY && internalFormat <= GL_INTENSITY16) return GL_INTENSITY;
  // The range begins at GL_RGB4 (0x804F), so GL_RGB2_EXT (0x804E), which lies between the
  // intensity and RGB ranges, falls through to 0.
  if (internalFormat >= GL_RGB4 && internalFormat <= GL_RGB16) return GL_RGB;
  if (internalFormat >= GL_RGBA2 && internalFormat <= GL_RGBA16) return GL_RGBA;
  return 0;
}

// Alpha, luminance and intensity share the default of 1. An unknown base gives 1 as well, so the
// result can be used as a divisor.
GLint componentsOf(GLenum baseFormat) {
  switch (baseFormat) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
  }
}

bool isTableTarget(GLenum target) {
  return target == GL_TEXTURE_1D || target == GL_TEXTURE_2D || target == GL_PROXY_TEXTURE_1D ||
         target == GL_PROXY_TEXTURE_2D;
}

bool isProxy(GLenum target) { return target == GL_PROXY_TEXTURE_1D || target == GL_PROXY_TEXTURE_2D; }

bool formatAndTypeValid(GLenum format, GLenum type) {
  // GL_RED to GL_LUMINANCE_ALPHA are consecutive values; colour index, stencil and depth lie just
  // below GL_RED and are refused.
  bool formatOk = (format >= GL_RED && format <= GL_LUMINANCE_ALPHA) || format == GL_ABGR_EXT ||
                  format == GL_BGR_EXT || format == GL_BGRA_EXT;
  // GL_BYTE to GL_FLOAT covers the plain component types. GL_BITMAP and the packed pixel types
  // have values outside it.
  return formatOk && type >= GL_BYTE && type <= GL_FLOAT;
}

// The result points into the texture object itself, so writing through it changes the live table.
// Null means that the lookup found no object for the target.
ColorTable *boundTable(GlContext *gc, GLenum target) {
  TextureObject *tex = __glLookupBoundTexture(gc, (GLint)gc->current.currentTexUnit, target);
  return tex ? &tex->colorTable : nullptr;
}

TextureObject *boundObject(GlContext *gc, GLenum target) {
  return __glLookupBoundTexture(gc, (GLint)gc->current.currentTexUnit, target);
}

// Makes room for the entries the record now describes. On failure the record goes back to
// `saved` and GL_OUT_OF_MEMORY is recorded: a table never describes more entries than it holds.
bool growTable(GlContext *gc, ColorTable *table, const ColorTable &saved) {
  // The sizes are counted in components, not entries: going from 256 GL_RGB entries (768) to 256
  // GL_RGBA entries (1024) needs a larger block although the width is the same.
  GLint oldEntries = saved.components * saved.width;
  GLint entries = table->components * table->width;
  // A smaller or equal table keeps the block it has, so shrinking cannot fail.
  if (entries <= oldEntries) return true;
  size_t bytes = (size_t)__glPxBytesPerElement(table->type) * (size_t)entries;
  // A failed realloc leaves the old block valid, which is why the saved record, old data pointer
  // included, can simply be put back.
  void *grown = gc->imports.realloc(gc, table->data, bytes ? bytes : 1);
  if (!grown) {
    *table = saved;
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  table->data = (GLubyte *)grown;
  return true;
}

// The data block, the base format and the component count stay. With width 0 the old size counts
// as 0, so the next load that stores entries reallocates the kept block.
void emptyTable(ColorTable *table) {
  table->internalFormat = 0;
  table->type = 0;
  table->width = 0;
  table->redSize = table->greenSize = table->blueSize = 0;
  table->alphaSize = table->luminanceSize = table->intensitySize = 0;
}

}  // namespace

void __glSetupColorTable(ColorTable *table, GLenum target, GLenum internalFormat, GLint width) {
  table->target = target;
  table->width = width;
  table->internalFormat = internalFormat;
  // Entries are stored as unsigned bytes whatever precision the internal format names: GL_RGBA4
  // also gets four components with sizes of 8.
  table->type = GL_UNSIGNED_BYTE;
  GLenum base = baseFormatOf(internalFormat);
  table->baseFormat = base;
  table->components = componentsOf(base);
  const bool rgb = base == GL_RGB || base == GL_RGBA;
  table->redSize = table->greenSize = table->blueSize = rgb ? 8 : 0;
  table->alphaSize = (base == GL_ALPHA || base == GL_RGBA || base == GL_LUMINANCE_ALPHA) ? 8 : 0;
  table->luminanceSize = (base == GL_LUMINANCE || base == GL_LUMINANCE_ALPHA) ? 8 : 0;
  table->intensitySize = base == GL_INTENSITY ? 8 : 0;
}

// Call this after the table has grown, since it copies the data pointer and a realloc may move the
// block.
void __glSetupColorTableDest(ColorTable *table, PixelSpanInfo *info) {
  PixelImageDesc &d = info->dst;
  d.pixels = table->data;
  d.format = table->baseFormat;
  d.type = table->type;
  // Aligning to the element size keeps padding out of the single row, so the entries lie back to
  // back.
  d.alignment = __glPxBytesPerElement(table->type);
  d.rowLength = table->width;
  d.skipPixels = d.skipRows = 0;
  d.swapBytes = 0;
  d.lsbFirst = 1;
  info->baseFormat = table->baseFormat;
}

// The tests run in order and the first that fails decides the code. Nothing is recorded here; the
// caller raises the error or, for an oversized proxy, turns it into an empty table.
GLenum __glCheckColorTableArgs(GlContext *gc, GLenum target, GLenum internalFormat, GLint width,
                               GLenum format, GLenum type) {
  (void)gc;
  if (!isTableTarget(target)) return GL_INVALID_ENUM;
  GLenum base = baseFormatOf(internalFormat);
  if (!base) return GL_INVALID_ENUM;
  // Clearing the lowest set bit leaves 0 only for powers of two: 256 & 255 is 0, while 6 & 5 is 4
  // and is refused. Width 0 passes and means an empty table.
  if (width < 0 || (width & (width - 1)) != 0) return GL_INVALID_VALUE;
  GLint elementBytes = __glPxBytesPerElement(type);
  // This must come before the division below, which would otherwise divide by zero.
  if (elementBytes == 0) return GL_INVALID_ENUM;
  // The limit is 32768 bytes measured in the caller's type, not in the stored bytes. GL_RGBA with
  // GL_FLOAT takes 16 bytes an entry, so 2048 entries pass and 4096 do not; with GL_UNSIGNED_BYTE
  // 8192 still pass.
  if (32768 / (elementBytes * componentsOf(base)) < width) return GL_TABLE_TOO_LARGE_EXT;
  if (!formatAndTypeValid(format, type)) return GL_INVALID_ENUM;
  return 0;
}

// The upper end of the range is not tested here, because it depends on the table bound when the
// load runs, which for a display list may differ from the one bound at compile time.
GLenum __glCheckColorSubTableArgs(GlContext *gc, GLenum target, GLint start, GLint count,
                                  GLenum format, GLenum type) {
  (void)gc;
  // Proxies are left out: they hold no entries that could be replaced.
  if (target != GL_TEXTURE_1D && target != GL_TEXTURE_2D) return GL_INVALID_ENUM;
  if (start < 0 || count < 0) return GL_INVALID_VALUE;
  if (!formatAndTypeValid(format, type)) return GL_INVALID_ENUM;
  return 0;
}

void __glLoadColorTable(GlContext *gc, GLenum target, GLenum internalFormat, GLint width,
                        GLenum format, GLenum type, const void *data, GLubyte packed) {
  ColorTable *table = boundTable(gc, target);
  if (!table) return;
  // An oversized proxy request also arrives here with width 0, so a later width query on it
  // returns 0.
  if (width == 0) {
    emptyTable(table);
    return;
  }
  // The copy must be taken before the setup overwrites the record: growTable reads the old size
  // from it and restores it on failure.
  const ColorTable saved = *table;
  __glSetupColorTable(table, target, internalFormat, width);
  if (isProxy(target)) return;
  if (!growTable(gc, table, saved)) return;

  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  __glPxInitTexImageInfo(gc, &info, width, 1, 1, format, type, data, packed);
  __glSetupColorTableDest(table, &info);
  if (!__glPxInitUnpackAddress(gc, &info) || !__glPxInitPackAddress(gc, &info)) return;
  info.scaleToBuffer = 0;  // tables take [0, 1] values
  ((ConvertProc)(GlAnyProc)gc->procs.convertImage)(gc, &info, 0);
}

void __glLoadColorSubTable(GlContext *gc, GLenum target, GLint start, GLint count, GLenum format,
                           GLenum type, const void *data, GLubyte packed) {
  ColorTable *table = boundTable(gc, target);
  if (!table) return;
  // The sum is taken in 64 bits: start 2147483647 with count 1 would overflow a GLint but here
  // gives 2147483648 and is refused. A range ending exactly at the width is accepted.
  if ((int64_t)start + count > table->width) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Tested after the range, so a start beyond the width is an error even with nothing to load.
  if (count == 0) return;
  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  __glPxInitTexImageInfo(gc, &info, count, 1, 1, format, type, data, packed);
  __glSetupColorTableDest(table, &info);
  // The destination setup resets the skip to 0, so this has to follow it. With start 16 the first
  // entry written is number 16, and those before it keep their values.
  info.dst.skipPixels = start;
  if (!__glPxInitUnpackAddress(gc, &info) || !__glPxInitPackAddress(gc, &info)) return;
  info.scaleToBuffer = 0;
  ((ConvertProc)(GlAnyProc)gc->procs.convertImage)(gc, &info, 0);
}

namespace {

// The loads after the argument checks, shared by the entry points and the list executors (whose
// compile procedures checked the arguments when they were recorded).
void loadTable(GlContext *gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format, GLenum type,
               const GLvoid *data, GLubyte packed) {
  ((LoadTableProc)(GlAnyProc)gc->procs.loadColorTable)(gc, target, internalFormat, width, format,
                                                       type, data, packed);
  // The load procedure returns no result, so the state is marked dirty whether or not it changed
  // the table.
  __glMarkDirty(gc, DIRTY_GENERAL | DIRTY_PIXEL);
}

void loadSubTable(GlContext *gc, GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                  const GLvoid *data, GLubyte packed) {
  ((LoadSubTableProc)(GlAnyProc)gc->procs.loadColorSubTable)(gc, target, start, count, format,
                                                             type, data, packed);
  __glMarkDirty(gc, DIRTY_GENERAL | DIRTY_PIXEL);
}

}  // namespace

// A list can be executed between glBegin and glEnd, so that test is repeated at run time although
// the arguments are not checked again.
void __glColorTableFromList(GlContext *gc, GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                            GLenum type, const GLvoid *data) {
  if (__glInsideBegin(gc)) return;
  // Validation comes before the load because the load is called through the context's procedure
  // table.
  __glValidateIfNeeded(gc);
  loadTable(gc, target, internalFormat, width, format, type, data, 1);
}

void __glColorSubTableFromList(GlContext *gc, GLenum target, GLsizei start, GLsizei count, GLenum format,
                               GLenum type, const GLvoid *data) {
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  loadSubTable(gc, target, start, count, format, type, data, 1);
}

extern "C" void APIENTRY glColorTableEXT(GLenum target, GLenum internalFormat, GLsizei width,
                                         GLenum format, GLenum type, const GLvoid *data) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  GLenum code = __glCheckColorTableArgs(gc, target, internalFormat, width, format, type);
  // A proxy answers a request that is too large through its record and not through an error: 4096
  // GL_RGBA entries of GL_FLOAT leave it empty, while a real target gets GL_TABLE_TOO_LARGE_EXT.
  if (code == GL_TABLE_TOO_LARGE_EXT && isProxy(target)) {
    width = 0;
  } else if (code) {
    __glSetError(code);
    return;
  }
  loadTable(gc, target, internalFormat, width, format, type, data, 0);
}

extern "C" void APIENTRY glColorSubTableEXT(GLenum target, GLsizei start, GLsizei count,
                                            GLenum format, GLenum type, const GLvoid *data) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  GLenum code = __glCheckColorSubTableArgs(gc, target, start, count, format, type);
  if (code) {
    __glSetError(code);
    return;
  }
  loadSubTable(gc, target, start, count, format, type, data, 0);
}

extern "C" void APIENTRY glCopyColorTableEXT(GLenum target, GLenum internalFormat, GLint x,
                                             GLint y, GLsizei width) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateBeforeRead(gc);
  // No client format exists here, so GL_RGBA and GL_FLOAT fill the arguments. They always pass the
  // format test and fix the element at 4 bytes, which limits a GL_RGBA table to 2048 entries and a
  // one-component table to 8192.
  GLenum code = __glCheckColorTableArgs(gc, target, internalFormat, width, GL_RGBA, GL_FLOAT);
  if (code) {
    __glSetError(code);
    return;
  }
  // A copy has to store entries, which a proxy does not do.
  if (isProxy(target)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // The whole object is fetched, not just its table, because the frame-buffer reader takes the
  // texture object.
  TextureObject *tex = boundObject(gc, target);
  if (!tex) return;
  ColorTable *table = &tex->colorTable;
  const ColorTable saved = *table;
  __glSetupColorTable(table, target, internalFormat, width);
  if (!growTable(gc, table, saved)) return;

  PixelSpanInfo info;
  memset(&info, 0, sizeof info);
  // The source is a rectangle one pixel high with its corner at x, y; each pixel along it supplies
  // one entry.
  __glPxInitCopyTexInfo(gc, &info, x, y, width, 1);
  __glSetupColorTableDest(table, &info);
  // The tests depend on their order: the pack address is worked out only once clipping has left
  // something to read.
  if (__glPxClipReadRect(gc, &info) && info.width > 0 && info.height > 0 && __glPxInitPackAddress(gc, &info)) {
    // The frame-buffer reader delivers colour-buffer units; here the flag makes the reduction to
    // the table's components divide them back into [0, 1], as the loads' entries are.
    info.scaleToBuffer = 1;
    ((ReadToTextureProc)(GlAnyProc)gc->procs.readToTexture)(gc, tex, &info);
  }
  __glMarkDirty(gc, DIRTY_PIXEL);
}

extern "C" void APIENTRY glGetColorTableEXT(GLenum target, GLenum format, GLenum type, GLvoid *data) {
  (void)format;
  (void)type;
  (void)data;
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  __glValidateIfNeeded(gc);
  // Tables are not read back: every query is refused, whatever the check finds.
  (void)__glCheckColorTableArgs(gc, target, GL_RGB, 0, format, type);
  __glSetError(GL_INVALID_ENUM);
}

// The pointer leads into the live record, so the value behind it changes with the next load. Proxy
// targets are accepted, which is how an application reads the outcome of a proxy request.
GLint *__glLookupColorTableParam(GlContext *gc, GLenum target, GLenum pname) {
  if (!isTableTarget(target)) return nullptr;
  ColorTable *table = boundTable(gc, target);
  if (!table) return nullptr;
  switch (pname) {
    // The enum is read as a signed integer; the accepted formats are small positive values, so it
    // stays unchanged.
    case GL_COLOR_TABLE_FORMAT_EXT: return (GLint *)&table->internalFormat;
    case GL_COLOR_TABLE_WIDTH_EXT: return &table->width;
    case GL_COLOR_TABLE_RED_SIZE_EXT: return &table->redSize;
    case GL_COLOR_TABLE_GREEN_SIZE_EXT: return &table->greenSize;
    case GL_COLOR_TABLE_BLUE_SIZE_EXT: return &table->blueSize;
    case GL_COLOR_TABLE_ALPHA_SIZE_EXT: return &table->alphaSize;
    case GL_COLOR_TABLE_LUMINANCE_SIZE_EXT: return &table->luminanceSize;
    case GL_COLOR_TABLE_INTENSITY_SIZE_EXT: return &table->intensitySize;
    default: return nullptr;
  }
}

// An unknown target and an unknown pname both end in GL_INVALID_ENUM and leave the outputs
// untouched. The integer and float entry points share this by passing null for the output they do
// not want.
void __glGetColorTableParam(GlContext *gc, GLenum target, GLenum pname, GLint *intOut,
                            GLfloat *floatOut) {
  const GLint *value = __glLookupColorTableParam(gc, target, pname);
  if (!value) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (intOut) *intOut = *value;
  // The conversion is exact: widths reach at most 32768 and the format enums stay below 65536,
  // well within the 24 bits a float holds.
  if (floatOut) *floatOut = (GLfloat)*value;
}

extern "C" void APIENTRY glGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint *params) {
  __GL_SETUP();
  __glGetColorTableParam(gc, target, pname, params, nullptr);
}

extern "C" void APIENTRY glGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat *params) {
  __GL_SETUP();
  __glGetColorTableParam(gc, target, pname, nullptr, params);
}
