// gdi32 regions, brushes and fills, InvalidateRect's record and wsprintfA, as OpenGL's buffer
// code uses them: clip rectangles through ExtCreateRegion, CombineRgn and GetRegionData, and a
// 1-bit mask painted with FillRect and FillRgn.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "win32/win32.h"

namespace {

// Reads a region in two calls: a null buffer yields the size needed, then the second call fills a
// buffer of that size. The size is a 32-byte header plus 16 bytes for each rectangle, so two
// rectangles take 64.
std::vector<RECT> Rects(HRGN region) {
  DWORD need = GetRegionData(region, 0, nullptr);
  std::vector<BYTE> data(need);
  EXPECT_EQ(GetRegionData(region, need, (LPRGNDATA)data.data()), need);
  const RGNDATA *r = (const RGNDATA *)data.data();
  EXPECT_EQ(r->rdh.dwSize, 32u);
  EXPECT_EQ(r->rdh.iType, (DWORD)RDH_RECTANGLES);
  EXPECT_EQ(r->rdh.nRgnSize, r->rdh.nCount * 16);
  std::vector<RECT> rects(r->rdh.nCount);
  memcpy(rects.data(), r->Buffer, rects.size() * sizeof(RECT));
  return rects;
}

// Order matters: the same rectangles listed differently do not match, which lets the tests check
// banding too. Comparing bytes works because RECT is four LONGs with no padding.
bool Same(const std::vector<RECT> &a, const std::vector<RECT> &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (memcmp(&a[i], &b[i], sizeof(RECT)) != 0)
      return false;
  return true;
}

// Passes the rectangles on as given, unsorted, overlapping or empty, and leaves the header's
// bounds zero, so ordering and bounds are left to ExtCreateRegion. The caller deletes the region.
HRGN FromRects(const std::vector<RECT> &rects) {
  std::vector<BYTE> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  RGNDATA *r = (RGNDATA *)data.data();
  r->rdh.dwSize = sizeof(RGNDATAHEADER);
  r->rdh.iType = RDH_RECTANGLES;
  r->rdh.nCount = (DWORD)rects.size();
  r->rdh.nRgnSize = (DWORD)(rects.size() * sizeof(RECT));
  memcpy(r->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, (DWORD)data.size(), r);
}

}  // namespace

TEST(Regions, CombineModes) {
  // Two overlapping squares: a = (0,0)-(10,10), b = (5,5)-(15,15).
  struct Case {
    int mode;
    int complexity;
    // Expected in bands, top to bottom and then left to right. RGN_OR is cut at y = 5 and y = 10
    // because the horizontal extent changes there: 0-10, then 0-15, then 5-15.
    std::vector<RECT> rects;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
      {RGN_OR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
      {RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      {RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}},
  };
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(15, 15, 5, 5);   // corners in any order
  for (const Case &c : cases) {
    // CombineRgn needs an existing destination region, whose old contents it replaces.
    HRGN d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.complexity) << c.mode;
    EXPECT_TRUE(Same(Rects(d), c.rects)) << c.mode;
    EXPECT_TRUE(DeleteObject(d));
  }
  // Disjoint AND is empty; the destination may be a source.
  HRGN far = CreateRectRgn(100, 100, 110, 110);
  EXPECT_EQ(CombineRgn(far, far, a, RGN_AND), NULLREGION);
  // An empty region still has its header, with no rectangles after it.
  EXPECT_EQ(GetRegionData(far, 0, nullptr), 32u);
  // The modes run from 1 to 5, so 9 names none.
  EXPECT_EQ(CombineRgn(far, a, b, 9), RGN_ERROR);
  EXPECT_EQ(GetObjectType(a), (DWORD)OBJ_REGION);
  EXPECT_TRUE(DeleteObject(a) && DeleteObject(b) && DeleteObject(far));
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_EQ(CombineRgn(far, a, b, RGN_OR), RGN_ERROR);
}

TEST(Regions, ExtCreateRegionBandsOverlapsAndChecksItsData) {
  // Overlapping, unsorted, one empty: the result is banded and the bounds cover it.
  HRGN r = FromRects({{20, 0, 30, 10}, {0, 0, 10, 10}, {5, 0, 12, 10}, {40, 40, 40, 50}});
  ASSERT_NE(r, nullptr);
  // 0-10 and 5-12 share the same rows and merge into 0-12, while the gap from 12 to 20 keeps the
  // other apart. The zero-width rectangle at x = 40 disappears.
  EXPECT_TRUE(Same(Rects(r), {{0, 0, 12, 10}, {20, 0, 30, 10}}));
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  // 30 and 10, not 40 and 50: the empty rectangle must not stretch the bounds.
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 10);
  // A buffer one rectangle short is refused; the size query still answers.
  std::vector<BYTE> small(32 + 16);
  // 48 bytes where 64 are needed: the call returns 0.
  EXPECT_EQ(GetRegionData(r, (DWORD)small.size(), (LPRGNDATA)small.data()), 0u);
  EXPECT_EQ(GetRegionData(r, 0, nullptr), 64u);

  // A header claiming more rectangles than the bytes given, or another type, is refused.
  std::vector<BYTE> data(32 + 16);
  RGNDATA *bad = (RGNDATA *)data.data();
  // Two rectangles need 32 bytes after the header, but only 16 are there.
  bad->rdh = {32, RDH_RECTANGLES, 2, 32, {0, 0, 0, 0}};
  EXPECT_EQ(ExtCreateRegion(nullptr, (DWORD)data.size(), bad), nullptr);
  bad->rdh = {32, 2, 1, 16, {0, 0, 0, 0}};
  EXPECT_EQ(ExtCreateRegion(nullptr, (DWORD)data.size(), bad), nullptr);
  // A header with no rectangles is valid and gives an empty region, not a null handle.
  bad->rdh = {32, RDH_RECTANGLES, 0, 0, {0, 0, 0, 0}};
  HRGN empty = ExtCreateRegion(nullptr, 32, bad);
  EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION);
  DeleteObject(r);
  DeleteObject(empty);
}

TEST(Fills, MaskPaintedBlackThenWhiteOverTheRegion) {
  // A 1-bit top-down DIB of 64 x 8 as the clip mask: black over the bounds, white over the region.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } info = {};
  info.h = {sizeof(BITMAPINFOHEADER), 64, -8, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  void *bits = nullptr;
  // The colour table stays all zero, so it cannot tell black from white; the test still expects
  // bit 0 for the black brush and bit 1 for the white.
  HBITMAP bitmap = CreateDIBSection(nullptr, (BITMAPINFO *)&info, DIB_PAL_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  // 64 one-bit pixels make 8 bytes a row. The pattern mixes set and clear bits, so a black fill
  // that does nothing shows up.
  memset(bits, 0x5A, 8 * 8);
  RECT bounds = {0, 0, 64, 8};
  EXPECT_TRUE(FillRect(dc, &bounds, (HBRUSH)GetStockObject(BLACK_BRUSH)));
  HRGN visible = FromRects({{4, 1, 12, 3}, {60, 6, 70, 20}});   // the second partly outside
  EXPECT_TRUE(FillRgn(dc, visible, (HBRUSH)GetStockObject(WHITE_BRUSH)));
  const BYTE *row = (const BYTE *)bits;
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 64; x++) {
      // Clipping to 64 x 8 leaves x 60-63 and y 6-7 of the second rectangle.
      bool white = (x >= 4 && x < 12 && y >= 1 && y < 3) || (x >= 60 && y >= 6);
      // The leftmost pixel is the byte's top bit: x = 12 is in byte 1, shifted right by 3.
      EXPECT_EQ((row[y * 8 + x / 8] >> (7 - x % 8)) & 1, white ? 1 : 0) << x << "," << y;
    }
  }
  EXPECT_FALSE(FillRgn(dc, nullptr, (HBRUSH)GetStockObject(WHITE_BRUSH)));
  EXPECT_FALSE(FillRect(dc, &bounds, (HBRUSH)visible));   // a region is no brush
  DeleteObject(visible);
  // The bitmap is still selected into the DC, so the DC goes first.
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST(Fills, SolidBrushInBitfieldsAndBottomUpDibs) {
  // 16-bit 5-6-5 bitfields, bottom-up 4 x 2: row 0 of the DC is the last row in memory.
  struct {
    BITMAPINFOHEADER h;
    // With BI_BITFIELDS the three masks directly follow the 40-byte header.
    DWORD masks[3];
  } info = {{sizeof(BITMAPINFOHEADER), 4, 2, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F}};
  void *bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, (BITMAPINFO *)&info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  // A COLORREF holds red in its low byte; full red becomes 0xF800 under these masks.
  HBRUSH red = CreateSolidBrush(0x0000FF);
  EXPECT_EQ(GetObjectType(red), (DWORD)OBJ_BRUSH);
  RECT top = {1, 0, 3, 1};
  EXPECT_TRUE(FillRect(dc, &top, red));
  const WORD *p = (const WORD *)bits;
  // A row is four WORDs, so p[4] starts the DC's row 0. The right edge is exclusive, so only x = 1
  // and x = 2 are painted.
  EXPECT_EQ(p[4 + 0], 0);
  EXPECT_EQ(p[4 + 1], 0xF800);
  EXPECT_EQ(p[4 + 2], 0xF800);
  EXPECT_EQ(p[1], 0);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_EQ(GetObjectType(red), 0u);
  // Stock brushes survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), (DWORD)OBJ_BRUSH);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST(User32, InvalidateRectIsRecorded) {
  HWND w = CreateWindowExA(0, "c", "t", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  // The record outlives a single window, so it is emptied before counting and again at the end.
  KvUserClearInvalidations();
  RECT part = {1, 2, 3, 4};
  EXPECT_TRUE(InvalidateRect(w, nullptr, FALSE));
  EXPECT_TRUE(InvalidateRect(w, &part, TRUE));
  KvInvalidation seen[4];
  ASSERT_EQ(KvUserInvalidations(seen, 4), 2);
  EXPECT_TRUE(seen[0].whole && !seen[0].erase && seen[0].hwnd == w);
  EXPECT_TRUE(!seen[1].whole && seen[1].erase && seen[1].rect.bottom == 4);
  DestroyWindow(w);
  EXPECT_FALSE(InvalidateRect(w, nullptr, FALSE));
  // The refused call on the destroyed window adds nothing, and a null buffer of size 0 just asks
  // for the count.
  EXPECT_EQ(KvUserInvalidations(nullptr, 0), 2);
  KvUserClearInvalidations();
}

// What wsprintfA wrote, with its returned length checked against the text.
std::string Format(const char *format, ...) {
  char out[WSPRINTF_LIMIT];
  va_list arguments;
  va_start(arguments, format);
  int length = wvsprintfA(out, format, arguments);
  va_end(arguments);
  EXPECT_EQ(length, (int)strlen(out));
  return out;
}

TEST(Wsprintf, FormatsTheWindowsSubset) {
  // Spelled out by element so that the text does not depend on the compiler's wchar_t width.
  static const WCHAR wide[] = {'w', 'i', 'd', 'e', 0};
  char out[WSPRINTF_LIMIT];
  EXPECT_EQ(wsprintfA(out, "WGL: %s: DDERROR = %s\n", "Lock", "DDERR_SURFACEBUSY"), 39);
  EXPECT_STREQ(out, "WGL: Lock: DDERROR = DDERR_SURFACEBUSY\n");
  struct {
    // Filled by Format as the array is built. With %h only the low 16 bits count: 0x18000 becomes
    // 0x8000, which is -32768 signed and 32768 unsigned. The unknown %q prints just its letter.
    std::string got;
    const char *expected;
  } cases[] = {
      {Format("%d|%i|%u|%ld", -12, 34, 0xFFFFFFFFu, -5), "-12|34|4294967295|-5"},
      {Format("%x|%X|%#x|%08lX|%-4d|%4d|%.3d", 0xbeef, 0xbeef, 255, 0x1234, 7, 7, 5),
       "beef|BEEF|0xff|00001234|7   |   7|005"},
      {Format("%c%C%hc|%.2s|%5s|%S|%ls|%hs", 'a', (int)'b', 'c', "xyz", "ab", wide, wide, "n"),
       "abc|xy|   ab|wide|wide|n"},
      {Format("%hd|%hu|100%%|%q", 0x18000, 0x18000, 0), "-32768|32768|100%|q"},
      {Format("%s|%-3s|", (const char *)nullptr, "a"), "(null)|a  |"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(Wsprintf, StopsAtItsBuffer) {
  // Guard bytes after the 1024 that wsprintfA may use must stay untouched.
  std::vector<char> big(2000, 'x'), out(WSPRINTF_LIMIT + 64, '#');
  big.back() = 0;
  // 1999 characters plus "tail" would make 2003; the text is cut to 1023 and a terminator, and the
  // result counts only what was kept.
  EXPECT_EQ(wsprintfA(out.data(), "%s%s", big.data(), "tail"), WSPRINTF_LIMIT - 1);
  EXPECT_EQ(out[WSPRINTF_LIMIT - 1], 0);
  EXPECT_EQ(out[WSPRINTF_LIMIT], '#');
  // Here the padding, not an argument's text, would overrun, so the limit must hold for field
  // widths too.
  EXPECT_EQ(wsprintfA(out.data(), "%2000d", 1), WSPRINTF_LIMIT - 1);
  EXPECT_EQ(out[WSPRINTF_LIMIT], '#');
}
