// Pixel store, transfer and map defaults and the pixel maps' storage.
#include <string.h>

#include "frame/context.h"

void __glPxInitState(GlContext *gc) {
  GlPixelState *px = &gc->pixel;
  GlPixelTransferState *t = &px->transfer;
  memset(t, 0, sizeof(*t));
  t->redScale = t->greenScale = t->blueScale = t->alphaScale = t->depthScale = 1.0f;
  t->zoomX = t->zoomY = 1.0f;

  // Every map starts with one entry of value 0.
  for (PixelMap &map : px->pixelMaps) {
    if (map.table) gc->imports.free(gc, map.table);
    map.table = gc->imports.calloc(gc, 1, sizeof(GLuint));
    map.size = map.table ? 1 : 0;
  }

  const PixelStoreModes defaults = {GL_FALSE, GL_FALSE, 0, 0, 0, 4};
  px->packModes = defaults;
  px->unpackModes = defaults;
  px->readBuffer = px->readBufferRequested = gc->visual.doubleBuffered ? GL_BACK : GL_FRONT;
}

void __glPxFreeMaps(GlContext *gc) {
  for (PixelMap &map : gc->pixel.pixelMaps) {
    if (map.table) gc->imports.free(gc, map.table);
    map.table = nullptr;
    map.size = 0;
  }
}
