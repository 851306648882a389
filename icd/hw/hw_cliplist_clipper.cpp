// The drawable's clip list from a DirectDraw clipper, for the copy swap: the visible rectangles
// of the client area into the clip rectangles and the mask, and those of the drawable's area,
// client-relative, as its clip region data.
#include "hw/hw_ddraw.h"
#include "hw/hw_surface.h"

#include <string.h>

// The clipper's rectangles within `limit` (screen coordinates) in a block of the drawable's
// allocator, or none; failures are reported with the two texts given.
static RGNDATA *ReadClipList(WglDrawable *d, LPDIRECTDRAWCLIPPER clipper, RECT *limit, const char *sizeText,
                             const char *dataText) {
  DWORD bytes = 0;
  HRESULT e = IDirectDrawClipper_GetClipList(clipper, limit, nullptr, &bytes);
  if (e != DD_OK) {
    __wglReportDDError(sizeText, e);
    return nullptr;
  }
  if (bytes < sizeof(RGNDATAHEADER))
    return nullptr;
  RGNDATA *data = (RGNDATA *)d->priv.procs.calloc(1, bytes);
  if (!data)
    return nullptr;
  e = IDirectDrawClipper_GetClipList(clipper, limit, data, &bytes);
  if (e != DD_OK) {
    __wglReportDDError(dataText, e);
    data->rdh.nCount = 0;
  }
  return data;
}

void __wglUpdateClipList(WglDrawable *d, LPDIRECTDRAWCLIPPER clipper) {
  WglHwProcs &procs = d->priv.procs;
  RECT client = d->windowRect;
  RGNDATA *visible = ReadClipList(d, clipper, &client, "DDraw: UpdateClipList: GetClipList (1)",
                                  "DDraw: UpdateClipList: GetClipList (2)");
  __wglSetClipRects(d, visible);
  procs.free(visible);

  RECT area = {d->originX, d->originY, d->originX + d->width, d->originY + d->height};
  RGNDATA *data = ReadClipList(d, clipper, &area, "DDraw: UpdateClipList: GetClipList (3)",
                               "DDraw: UpdateClipList: GetClipList (4)");
  if (data && data->rdh.nCount) {
    __wglMakeRectsRelative((RECT *)data->Buffer, data->rdh.nCount, d->originX, d->originY);
  } else {
    // No rectangles: the whole area.
    procs.free(data);
    data = (RGNDATA *)procs.calloc(1, sizeof(RGNDATAHEADER) + sizeof(RECT));
    if (data) {
      data->rdh.dwSize = sizeof(RGNDATAHEADER);
      data->rdh.iType = RDH_RECTANGLES;
      data->rdh.nCount = 1;
      data->rdh.nRgnSize = sizeof(RECT);
      RECT whole = {0, 0, d->width, d->height};
      memcpy(data->Buffer, &whole, sizeof whole);
    }
  }
  procs.free(d->clipData);
  d->clipData = data;
}
