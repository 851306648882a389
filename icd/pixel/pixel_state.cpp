// Pixel store, transfer and map defaults, the identity scale tables and the pixel state's storage.
#include <string.h>

#include "frame/context.h"
#include "frame/state_util.h"

// Sets up, rebuilds and frees the pixel state of a context. Memory comes from gc->imports, and a
// null pointer marks a table that is absent, so building and freeing can be repeated.
// __glPxInitState fills in the defaults through __glPxResetMap and __glPxBuildScaleTables, and
// __glPxFreeMaps releases what they and the other pixel paths left in the state.
void __glPxResetMap(GlContext *gc, GLenum map) {
  if (map < GL_PIXEL_MAP_I_TO_I || map > GL_PIXEL_MAP_A_TO_A) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  PixelMap &m = gc->pixel.pixelMaps[map - GL_PIXEL_MAP_I_TO_I];
  if (m.table) gc->imports.free(gc, m.table);
  // The integer 0 and the float 0.0 have the same bits, so one zero-filled entry serves every map.
  m.table = gc->imports.calloc(gc, 1, sizeof(GLuint));
  m.size = m.table ? 1 : 0;
}

// The map reset frees any table it finds, so the pointers in pixelMaps and the cache must be null
// or live even at the first call. The visual and the front buffer's scales must be set too, as the
// defaults and scale tables are derived from them.
void __glPxInitState(GlContext *gc) {
  GlPixelState *px = &gc->pixel;
  GlPixelTransferState *t = &px->transfer;
  memset(t, 0, sizeof(*t));
  t->redScale = t->greenScale = t->blueScale = t->alphaScale = t->depthScale = 1.0f;
  t->zoomX = t->zoomY = 1.0f;

  for (GLenum map = GL_PIXEL_MAP_I_TO_I; map <= GL_PIXEL_MAP_A_TO_A; map++) __glPxResetMap(gc, map);

  const PixelStoreModes defaults = {GL_FALSE, GL_FALSE, 0, 0, 0, 4};
  px->packModes = defaults;
  px->unpackModes = defaults;
  px->readBuffer = px->readBufferRequested = gc->visual.doubleBuffered ? GL_BACK : GL_FRONT;
  __glPxBuildScaleTables(gc);
}

// The pointer is taken by reference so that its null is stored back and a second free is skipped.
static void freeTable(GlContext *gc, GLfloat *&table) {
  if (table) gc->imports.free(gc, table);
  table = nullptr;
}

static void freeScaleTables(GlContext *gc) {
  PixelTransferCache &c = gc->pixel.pixelCache;
  for (GLfloat *&table : c.scaleTables) freeTable(gc, table);
  freeTable(gc, c.indexMaskTable);
}

GLboolean __glPxBuildScaleTables(GlContext *gc) {
  PixelTransferCache &c = gc->pixel.pixelCache;
  GLfloat **tables[5] = {&c.scaleTables[0], &c.scaleTables[1], &c.scaleTables[2], &c.scaleTables[3],
                         &c.indexMaskTable};
  for (GLfloat **table : tables) {
    // Tables from an earlier call are kept and refilled.
    if (!*table) *table = (GLfloat *)gc->imports.calloc(gc, 256, sizeof(GLfloat));
    if (!*table) {
      // A half-built set would send some components through a null table: none at all.
      freeScaleTables(gc);
      c.rgbaTablesValid = 0;
      // OpenGL keeps the first error until it is queried, so an earlier one is not overwritten.
      if (gc->error == GL_NO_ERROR) gc->error = GL_OUT_OF_MEMORY;
      return GL_FALSE;
    }
  }
  const BufferObject &front = gc->buffers.frontBuffer;
  const GLfloat scales[4] = {front.redScale, front.greenScale, front.blueScale, front.alphaScale};
  const GLuint indexMask = __glFullIndexMask(gc);
  for (GLint k = 0; k < 4; k++) {
    // Byte i becomes i/255 of the buffer's scale: with a redScale of 31, entry 255 is about 31.
    const GLfloat s = __glToSingle(scales[k] * (1.0f / 255.0f));
    for (GLint i = 0; i < 256; i++) c.scaleTables[k][i] = __glToSingle(s * (GLfloat)i);
  }
  // With a mask of 15, entry 18 holds 2.
  for (GLint i = 0; i < 256; i++) c.indexMaskTable[i] = (GLfloat)((GLuint)i & indexMask);
  c.rgbaTablesValid = 0;
  return GL_TRUE;
}

void __glPxFreeMaps(GlContext *gc) {
  for (PixelMap &map : gc->pixel.pixelMaps) {
    if (map.table) gc->imports.free(gc, map.table);
    map.table = nullptr;
    map.size = 0;
  }
  PixelTransferCache &c = gc->pixel.pixelCache;
  freeScaleTables(gc);
  // Slot 0 speaks for its set of four: when it is null the other three are not looked at.
  if (c.rgbaTables[0]) {
    for (GLfloat *&table : c.rgbaTables) freeTable(gc, table);
  }
  if (c.indexToRgbaTables[0]) {
    for (GLfloat *&table : c.indexToRgbaTables) freeTable(gc, table);
  }
  freeTable(gc, c.indexTable);
  // The current-table pointers are borrowed, so they are cleared without being freed.
  c.curIndexTable = nullptr;
  for (GLfloat *&table : c.curRgbaTables) table = nullptr;
  c.rgbaTablesValid = c.indexTableValid = c.indexToRgbaValid = 0;
}
