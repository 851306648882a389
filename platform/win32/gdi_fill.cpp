// gdi32 brushes (stock and solid) and the fills OpenGL's buffers use: FillRect and FillRgn on a
// memory DC paint its selected bitmap. A window DC's pixels belong to the display driver, so fills
// there succeed without a picture to change.
#include <mutex>
#include <vector>

#include "win32/gdi_slots.h"
#include "win32/window_internal.h"

namespace {

constexpr uintptr_t kBrushBias = 0x28000000;

struct Brush {
  bool stock;
  bool hollow;
  COLORREF color;
};

std::mutex gLock;
std::vector<Brush> gBrushes;
// Above the region handles.
KvGdiSlots gSlots = {{kBrushBias, 0x08000000}, {}, {}, {}, {}};

Brush *FindLocked(HGDIOBJ handle) { return KvGdiSlotObject(&gSlots, &gBrushes, handle); }

HGDIOBJ AddLocked(const Brush &brush) { return KvGdiSlotAdd(&gSlots, &gBrushes, brush); }

// The stock brushes take the first six slots, in the order of their indices, and are never given
// back: their handles are the bias plus the index.
void StockLocked() {
  if (!gBrushes.empty())
    return;
  static const COLORREF colors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
  for (int i = WHITE_BRUSH; i <= NULL_BRUSH; i++) {
    size_t at;
    if (KvGdiSlotAdd(&gSlots, &gBrushes, Brush{true, i == NULL_BRUSH, colors[i]}, &at))
      KvGdiSlotMakePublic(&gSlots, at);
  }
}

DWORD Scale(BYTE component, DWORD mask) {
  if (!mask)
    return 0;
  int shift = __builtin_ctz(mask);
  DWORD top = mask >> shift;
  return ((component * top + 127) / 255) << shift;
}

// The pixel value of a colour in a bitmap of the given layout. Bitmaps of 1, 4 and 8 bits carry no
// palette here: 1 and 4 bits take black or white by brightness, 8 bits the 3-3-2 value (0 for
// black, 255 for white, as the system palette's ends).
DWORD PixelOf(const KvDCSurface &s, COLORREF color) {
  BYTE r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  bool bright = r * 299 + g * 587 + b * 114 >= 128 * 1000;
  switch (s.bitsPerPixel) {
    case 1: return bright ? 1 : 0;
    case 4: return bright ? 15 : 0;
    case 8: return (DWORD)((r >> 5) << 5 | (g >> 5) << 2 | (b >> 6));
    case 24: return (DWORD)r << 16 | (DWORD)g << 8 | b;
    default: return Scale(r, s.bitfields[0]) | Scale(g, s.bitfields[1]) | Scale(b, s.bitfields[2]);
  }
}

void PutPixel(const KvDCSurface &s, LONG x, LONG y, DWORD value) {
  BYTE *row = s.bits + (size_t)(s.bottomUp ? s.height - 1 - y : y) * s.pitch;
  switch (s.bitsPerPixel) {
    case 1: {
      BYTE bit = (BYTE)(0x80 >> (x & 7));
      row[x >> 3] = (BYTE)(value ? row[x >> 3] | bit : row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      BYTE shift = (x & 1) ? 0 : 4;
      row[x >> 1] = (BYTE)((row[x >> 1] & ~(0xF << shift)) | (value << shift));
      break;
    }
    case 8: row[x] = (BYTE)value; break;
    case 16: ((WORD *)row)[x] = (WORD)value; break;
    case 24:
      row[x * 3] = (BYTE)value;
      row[x * 3 + 1] = (BYTE)(value >> 8);
      row[x * 3 + 2] = (BYTE)(value >> 16);
      break;
    default: ((DWORD *)row)[x] = value; break;
  }
}

void PaintRect(const KvDCSurface &s, RECT r, DWORD value) {
  r.left = r.left < 0 ? 0 : r.left;
  r.top = r.top < 0 ? 0 : r.top;
  r.right = r.right > s.width ? s.width : r.right;
  r.bottom = r.bottom > s.height ? s.height : r.bottom;
  for (LONG y = r.top; y < r.bottom; y++)
    for (LONG x = r.left; x < r.right; x++)
      PutPixel(s, x, y, value);
}

// Paints the rectangles with the brush: FALSE for an unknown DC or brush.
BOOL Fill(HDC hdc, const std::vector<RECT> &rects, HBRUSH brush) {
  Brush b;
  {
    std::lock_guard<std::mutex> g(gLock);
    Brush *found = FindLocked((HGDIOBJ)brush);
    if (!found) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    b = *found;
  }
  KvDCSurface s;
  if (!KvGdiDCSurface(hdc, &s)) {
    // GetObjectType answers 0 with ERROR_INVALID_HANDLE for a DC that is not the caller's.
    DWORD type = GetObjectType((HGDIOBJ)hdc);
    return type == OBJ_DC;
  }
  if (!b.hollow) {
    DWORD value = PixelOf(s, b.color);
    for (const RECT &r : rects)
      PaintRect(s, r, value);
  }
  return TRUE;
}

}  // namespace

DWORD KvGdiBrushType(HGDIOBJ object) {
  std::lock_guard<std::mutex> g(gLock);
  return FindLocked(object) ? OBJ_BRUSH : 0;
}

BOOL KvGdiBrushDelete(HGDIOBJ object) {
  std::lock_guard<std::mutex> g(gLock);
  Brush *b = FindLocked(object);
  if (!b)
    return FALSE;
  // Deleting a stock object is allowed and changes nothing.
  if (!b->stock)
    KvGdiSlotGive(&gSlots, (size_t)(b - gBrushes.data()));
  return TRUE;
}

void KvGdiBrushEndProcess(DWORD process) {
  std::lock_guard<std::mutex> g(gLock);
  for (size_t i : KvGdiSlotsOf(&gSlots, process))
    KvGdiSlotGive(&gSlots, i);
}

DWORD KvGdiBrushSlots(void) {
  std::lock_guard<std::mutex> g(gLock);
  return (DWORD)gBrushes.size();
}

HGDIOBJ WINAPI GetStockObject(int index) {
  std::lock_guard<std::mutex> g(gLock);
  StockLocked();
  if (index < WHITE_BRUSH || index > NULL_BRUSH)
    return nullptr;
  return (HGDIOBJ)(kBrushBias + index);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> g(gLock);
  StockLocked();
  return (HBRUSH)AddLocked(Brush{false, false, color & 0xFFFFFF});
}

int WINAPI FillRect(HDC hdc, const RECT *rect, HBRUSH brush) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Fill(hdc, {*rect}, brush);
}

BOOL WINAPI FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  std::vector<RECT> rects;
  if (!KvGdiRegionRects(region, &rects)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return Fill(hdc, rects, brush);
}
