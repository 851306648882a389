// gdi32 regions: each handle holds a rectangle list in banded form (see region_algebra.h).
#include <mutex>
#include <string.h>
#include <vector>

#include "win32/gdi_slots.h"
#include "win32/region_algebra.h"
#include "win32/window_internal.h"

namespace {

// Holds one region's rectangles. An empty list is a valid region and not a free slot.
struct Region {
  std::vector<RECT> rects;
};

// Guards the table and its slots. A Region pointer leads into gRegions, so it must not be used
// after the lock is released: adding a region may move the vector's elements.
std::mutex gLock;
std::vector<Region> gRegions;
// Above gdi32's DC and bitmap handles, below the brushes' (0x28000000).
KvGdiSlots gSlots = {{0x20000000, 0x08000000}, {}, {}, {}, {}};

Region *FindLocked(HGDIOBJ handle) { return KvGdiSlotObject(&gSlots, &gRegions, handle); }

HRGN AddRegion(std::vector<RECT> rects) {
  std::lock_guard<std::mutex> g(gLock);
  return (HRGN)KvGdiSlotAdd(&gSlots, &gRegions, Region{std::move(rects)});
}

// The answer depends on the number of rectangles alone: none gives NULLREGION, one SIMPLEREGION,
// two or more COMPLEXREGION.
int Complexity(const std::vector<RECT> &rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

DWORD KvGdiRegionType(HGDIOBJ object) {
  std::lock_guard<std::mutex> g(gLock);
  return FindLocked(object) ? OBJ_REGION : 0;
}

// The slot's element stays in gRegions after the handle is given back, so the rectangle memory is
// released here. The slot index comes from the pointer's distance to the start of the table.
static void DropLocked(Region *r) {
  r->rects.clear();
  r->rects.shrink_to_fit();
  KvGdiSlotGive(&gSlots, (size_t)(r - gRegions.data()));
}

BOOL KvGdiRegionDelete(HGDIOBJ object) {
  std::lock_guard<std::mutex> g(gLock);
  Region *r = FindLocked(object);
  if (!r)
    return FALSE;
  DropLocked(r);
  return TRUE;
}

void KvGdiRegionEndProcess(DWORD process) {
  std::lock_guard<std::mutex> g(gLock);
  for (size_t i : KvGdiSlotsOf(&gSlots, process))
    DropLocked(&gRegions[i]);
}

DWORD KvGdiRegionSlots(void) {
  std::lock_guard<std::mutex> g(gLock);
  return (DWORD)gRegions.size();
}

// Hands out a copy, so FillRgn can paint after the lock is released. The last error is left to the
// caller.
BOOL KvGdiRegionRects(HRGN region, std::vector<RECT> *rects) {
  std::lock_guard<std::mutex> g(gLock);
  Region *r = FindLocked(region);
  if (!r)
    return FALSE;
  *rects = r->rects;
  return TRUE;
}

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom) {
  // GDI orders the corners itself.
  RECT r = {left < right ? left : right, top < bottom ? top : bottom, left < right ? right : left,
            top < bottom ? bottom : top};
  return AddRegion(RegionNormalize({r}));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT *rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// The header's size is checked before its fields are read, and dwSize against bytes before the
// subtraction. Dividing the remaining space avoids a product that could wrap: with 64 bytes and a
// 32-byte header, at most 32 / 16 = 2 rectangles pass.
HRGN WINAPI ExtCreateRegion(const void *transform, DWORD bytes, const RGNDATA *data) {
  // Only the untransformed form is kept: no caller here passes a transform.
  if (transform || !data || bytes < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
      data->rdh.iType != RDH_RECTANGLES || data->rdh.dwSize > bytes ||
      data->rdh.nCount > (bytes - data->rdh.dwSize) / sizeof(RECT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty region has no rectangles, and an empty vector's data may be null.
  std::vector<RECT> rects(data->rdh.nCount);
  if (!rects.empty())
    memcpy(rects.data(), (const BYTE *)data + data->rdh.dwSize, rects.size() * sizeof(RECT));
  return AddRegion(RegionNormalize(rects));
}

int WINAPI CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  std::lock_guard<std::mutex> g(gLock);
  Region *d = FindLocked(destination), *a = FindLocked(source1);
  // RGN_COPY takes source1 alone, so source2 may be null or stale in that mode.
  Region *b = mode == RGN_COPY ? a : FindLocked(source2);
  if (!d || !a || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  if (mode < RGN_AND || mode > RGN_COPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return RGN_ERROR;
  }
  static const RegionOp ops[] = {RegionAnd, RegionOr, RegionXor, RegionDiff};
  // The result is built apart from the operands because the destination may also be a source. The
  // mode check above keeps the index in range: RGN_DIFF (4) picks entry 3.
  std::vector<RECT> result = mode == RGN_COPY ? a->rects : RegionCombine(a->rects, b->rects, ops[mode - RGN_AND]);
  d->rects = std::move(result);
  return Complexity(d->rects);
}

int WINAPI GetRgnBox(HRGN region, LPRECT rect) {
  std::lock_guard<std::mutex> g(gLock);
  Region *r = FindLocked(region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return RGN_ERROR;
  }
  if (!rect)
    return RGN_ERROR;
  *rect = RegionBounds(r->rects);
  return Complexity(r->rects);
}

// With null data it returns the size needed, for example 32 + 3 * 16 = 80 bytes for three
// rectangles. A buffer that is too small is left untouched.
DWORD WINAPI GetRegionData(HRGN region, DWORD bytes, LPRGNDATA data) {
  std::lock_guard<std::mutex> g(gLock);
  Region *r = FindLocked(region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  DWORD rectBytes = (DWORD)(r->rects.size() * sizeof(RECT));
  DWORD need = (DWORD)sizeof(RGNDATAHEADER) + rectBytes;
  if (!data)
    return need;
  if (bytes < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = (DWORD)r->rects.size();
  // Counts the rectangles only, without the header.
  data->rdh.nRgnSize = rectBytes;
  data->rdh.rcBound = RegionBounds(r->rects);
  if (rectBytes)
    memcpy(data->Buffer, r->rects.data(), rectBytes);
  // Success returns the caller's buffer size, not the bytes written: a 100-byte buffer for an
  // 80-byte region gives 100.
  return bytes;
}
