// Rows of the cross-process table for gdi32 and the screen DCs of user32: B names A's DC, bitmap,
// DIB section, region or brush; the call fails as for a handle that names nothing
// (ERROR_INVALID_HANDLE), and A's object is as it was and still A's to use. Below the rows: a
// process's GDI objects go when it ends, stock objects are every process's, and the kernel can
// tell whose bits an address lies in.
#include "cross_process.h"

#include <string.h>

#include <vector>

#include "dib16.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

namespace {

const int kSide = 64;
const RECT kRegionBox = {1, 2, 30, 40};

// A 64x64 16-bit DIB section of the current process, its bits filled with seed-based words.
HBITMAP MakeDib(WORD seed, WORD **bits) {
  void *memory = nullptr;
  HBITMAP bitmap = KvTestDib16(nullptr, kSide, kSide, false, &memory);
  EXPECT_NE(bitmap, nullptr);
  *bits = (WORD *)memory;
  for (int i = 0; bitmap && i < kSide * kSide; i++)
    (*bits)[i] = (WORD)(seed + i * 7);
  return bitmap;
}

// One process's objects: a memory DC with a DIB section selected, another DIB section not
// selected, the screen DC, a region and a brush.
struct Objects {
  HDC memory, screen;
  HBITMAP selected, loose;
  WORD *selectedBits, *looseBits;
  std::vector<WORD> selectedWas, looseWas;   // the bits as made
  HRGN region;
  HBRUSH brush;
};

Objects Make(KvProcess *process, WORD seed) {
  Objects o = {};
  AsProcess(process, [&] {
    o.selected = MakeDib(seed, &o.selectedBits);
    o.loose = MakeDib((WORD)(seed + 1), &o.looseBits);
    o.memory = CreateCompatibleDC(nullptr);
    EXPECT_NE(SelectObject(o.memory, o.selected), nullptr);
    o.screen = GetDC(nullptr);
    o.region = CreateRectRgnIndirect(&kRegionBox);
    o.brush = CreateSolidBrush(0x563412);   // red 0x12, green 0x34, blue 0x56
  });
  o.selectedWas.assign(o.selectedBits, o.selectedBits + kSide * kSide);
  o.looseWas.assign(o.looseBits, o.looseBits + kSide * kSide);
  return o;
}

// Every one of A's objects is as A made it, and A can still use each.
void ExpectAsMade(const CrossProcessPair &p, const Objects &a) {
  EXPECT_EQ(memcmp(a.selectedBits, a.selectedWas.data(), kSide * kSide * 2), 0) << "A's selected bits";
  EXPECT_EQ(memcmp(a.looseBits, a.looseWas.data(), kSide * kSide * 2), 0) << "A's other bits";
  AsProcess(p.a, [&] {
    EXPECT_EQ(GetObjectType(a.memory), (DWORD)OBJ_MEMDC);
    EXPECT_EQ(GetCurrentObject(a.memory, OBJ_BITMAP), (HGDIOBJ)a.selected);
    EXPECT_EQ(GetObjectType(a.screen), (DWORD)OBJ_DC);
    DIBSECTION ds = {};
    EXPECT_EQ(GetObjectA(a.loose, sizeof ds, &ds), (int)sizeof ds);
    EXPECT_EQ(ds.dsBm.bmBits, (void *)a.looseBits);
    RECT box = {};
    EXPECT_EQ(GetRgnBox(a.region, &box), SIMPLEREGION);
    EXPECT_EQ(memcmp(&box, &kRegionBox, sizeof box), 0);
    EXPECT_EQ(GetObjectType(a.brush), (DWORD)OBJ_BRUSH);
    // A's fill through its DC lands in A's bitmap, in A's brush's colour: 0x12, 0x34, 0x56 at
    // five bits each (5-5-5).
    RECT one = {0, 0, 1, 1};
    EXPECT_TRUE(FillRect(a.memory, &one, a.brush));
    EXPECT_EQ(a.selectedBits[0], (WORD)(2 << 10 | 6 << 5 | 10));
  });
  a.selectedBits[0] = a.selectedWas[0];
}

// B's call was refused as for a handle that names nothing.
void ExpectRefused(bool failed) { ::ExpectRefused(failed, ERROR_INVALID_HANDLE, "B's gdi32 call"); }

// A row: A's objects and B's; B makes its call; then A's are checked.
template <typename Step>
void Row(const CrossProcessPair &p, Step step) {
  Objects a = Make(p.a, 0x1000), b = Make(p.b, 0x2000);
  std::vector<WORD> bSelected(b.selectedBits, b.selectedBits + kSide * kSide);
  AsProcess(p.b, [&] {
    SetLastError(0);
    step(a, b);
  });
  ExpectAsMade(p, a);
  EXPECT_EQ(memcmp(b.selectedBits, bSelected.data(), kSide * kSide * 2), 0) << "A's drawing reached B's bitmap";
}

// What the escape handler saw: the DCs it was called with.
std::vector<HDC> gEscapes;
int RecordEscape(HDC hdc, int, int, const void *, int, void *) {
  gEscapes.push_back(hdc);
  return 1;
}

std::vector<const BYTE *> gBlits;
BOOL RecordBlit(HWND, const RECT *, const KvBlitSource *source, POINT) {
  gBlits.push_back(source->bits);
  return TRUE;
}

// A's window hooks: the older and the newer of its thread's chain, each counting the calls it takes.
int gOlderHookCalls = 0, gNewerHookCalls = 0;

LRESULT CALLBACK OlderHook(int, WPARAM, LPARAM) {
  gOlderHookCalls++;
  return 0;
}

LRESULT CALLBACK NewerHook(int, WPARAM, LPARAM) {
  gNewerHookCalls++;
  return 0;
}

// A hooks its thread's sent messages with two hooks; step runs as B with the newer one's handle,
// then A's chain is checked whole and A unhooks both.
void HookRow(const CrossProcessPair &p, const std::function<void(HHOOK newer)> &step) {
  HHOOK older = nullptr, newer = nullptr;
  HWND hwnd = nullptr;
  AsProcess(p.a, [&] {
    older = SetWindowsHookExA(WH_CALLWNDPROC, OlderHook, nullptr, GetCurrentThreadId());
    newer = SetWindowsHookExA(WH_CALLWNDPROC, NewerHook, nullptr, GetCurrentThreadId());
    hwnd = CreateWindowExA(0, "c", "a", 0, 0, 0, kSide, kSide, nullptr, nullptr, nullptr, nullptr);
  });
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  gOlderHookCalls = gNewerHookCalls = 0;
  AsProcess(p.b, [&] { step(newer); });
  EXPECT_EQ(gOlderHookCalls + gNewerHookCalls, 0) << "B's call ran A's hooks";
  AsProcess(p.a, [&] {
    SendMessageA(hwnd, WM_SIZE, 0, 0);
    EXPECT_EQ(gNewerHookCalls, 1) << "A's hook stays in A's chain";
    EXPECT_EQ(CallNextHookEx(newer, HC_ACTION, 0, 0), 0);
    EXPECT_EQ(gOlderHookCalls, 1) << "A passes the call down its own chain";
    EXPECT_TRUE(UnhookWindowsHookEx(newer));
    EXPECT_TRUE(UnhookWindowsHookEx(older));
    DestroyWindow(hwnd);
  });
}

}  // namespace

const CrossProcessRow kGdiRows[] = {
    {"CreateCompatibleDC", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(CreateCompatibleDC(a.memory) == nullptr); });
     }},
    {"CreateDIBSection", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         BITMAPINFO info = {};
         info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSide, kSide, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
         void *bits = &info;
         ExpectRefused(CreateDIBSection(a.memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0) == nullptr);
         EXPECT_EQ(bits, nullptr);
       });
     }},
    {"DeleteDC", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(!DeleteDC(a.memory)); });
     }},
    {"DeleteDC", "ScreenDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(!DeleteDC(a.screen)); });
     }},
    {"SelectObject", "ADCBBitmap",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) { ExpectRefused(SelectObject(a.memory, b.loose) == nullptr); });
     }},
    {"SelectObject", "BDCABitmap",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) {
         ExpectRefused(SelectObject(b.memory, a.loose) == nullptr);
         EXPECT_EQ(GetCurrentObject(b.memory, OBJ_BITMAP), (HGDIOBJ)b.selected);
       });
     }},
    {"DeleteObject", "DIBSection",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         ExpectRefused(!DeleteObject(a.loose));
         WORD *bits = nullptr;
         HBITMAP next = MakeDib(0x3000, &bits);
         EXPECT_NE(bits, a.looseBits) << "B's next DIB section got A's bits";
         DeleteObject(next);
       });
     }},
    {"DeleteObject", "Region",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(!DeleteObject(a.region)); });
     }},
    {"DeleteObject", "Brush",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(!DeleteObject(a.brush)); });
     }},
    {"GetObjectType", "Objects",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         const HGDIOBJ objects[] = {a.memory, a.screen, a.loose, a.region, a.brush};
         for (HGDIOBJ o : objects) {
           SetLastError(0);
           ExpectRefused(GetObjectType(o) == 0);
         }
       });
     }},
    {"GetCurrentObject", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         ExpectRefused(GetCurrentObject(a.memory, OBJ_BITMAP) == nullptr);
       });
     }},
    {"GetObjectA", "DIBSection",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         DIBSECTION ds = {};
         ExpectRefused(GetObjectA(a.loose, sizeof ds, &ds) == 0);
         EXPECT_EQ(ds.dsBm.bmBits, nullptr) << "B learnt where A's bits lie";
       });
     }},
    {"GetDeviceCaps", "ScreenDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(GetDeviceCaps(a.screen, BITSPIXEL) == 0); });
     }},
    {"GetPixelFormat", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) { ExpectRefused(GetPixelFormat(a.memory) == 0); });
     }},
    {"SetPixelFormat", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [&](const Objects &a, const Objects &) {
         ExpectRefused(!SetPixelFormat(a.memory, 1, nullptr));
         // A's DC has no format yet: A may still give it its own.
         AsProcess(p.a, [&] {
           EXPECT_EQ(GetPixelFormat(a.memory), 0);
           EXPECT_TRUE(SetPixelFormat(a.memory, 2, nullptr));
         });
       });
     }},
    {"DescribePixelFormat", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         PIXELFORMATDESCRIPTOR pfd = {};
         ExpectRefused(DescribePixelFormat(a.memory, 1, sizeof pfd, &pfd) == 0);
       });
     }},
    {"ChoosePixelFormat", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         PIXELFORMATDESCRIPTOR pfd = {};
         pfd.iPixelType = PFD_TYPE_RGBA;
         ExpectRefused(ChoosePixelFormat(a.memory, &pfd) == 0);
       });
     }},
    {"ExtEscape", "ScreenDC",
     [](const CrossProcessPair &p) {
       gEscapes.clear();
       KvGdiSetEscapeHandler(RecordEscape);
       HDC aScreen = nullptr;
       Row(p, [&](const Objects &a, const Objects &) {
         aScreen = a.screen;
         ExpectRefused(ExtEscape(a.screen, 0x7001, 0, nullptr, 0, nullptr) == 0);
         EXPECT_TRUE(gEscapes.empty()) << "B's escape reached the display driver on A's DC";
         AsProcess(p.a, [&] { EXPECT_EQ(ExtEscape(a.screen, 0x7001, 0, nullptr, 0, nullptr), 1); });
       });
       KvGdiSetEscapeHandler(nullptr);
       EXPECT_EQ(gEscapes, std::vector<HDC>{aScreen});
     }},
    {"BitBlt", "SourceDC",
     [](const CrossProcessPair &p) {
       gBlits.clear();
       KvGdiSetWindowBlitHandler(RecordBlit);
       AsProcess(p.b, [&] {
         HWND hwnd = CreateWindowExA(0, "c", "b", 0, 0, 0, kSide, kSide, nullptr, nullptr, nullptr, nullptr);
         HDC window = GetDC(hwnd);
         Row(p, [&](const Objects &a, const Objects &) {
           ExpectRefused(!BitBlt(window, 0, 0, kSide, kSide, a.memory, 0, 0, SRCCOPY));
         });
         ReleaseDC(hwnd, window);
         DestroyWindow(hwnd);
       });
       KvGdiSetWindowBlitHandler(nullptr);
       EXPECT_TRUE(gBlits.empty()) << "A's bits were copied to B's window";
     }},
    {"BitBlt", "DestinationDC",
     [](const CrossProcessPair &p) {
       gBlits.clear();
       KvGdiSetWindowBlitHandler(RecordBlit);
       HWND hwnd = nullptr;
       HDC window = nullptr;
       AsProcess(p.a, [&] {
         hwnd = CreateWindowExA(0, "c", "a", 0, 0, 0, kSide, kSide, nullptr, nullptr, nullptr, nullptr);
         window = GetDC(hwnd);
       });
       Row(p, [&](const Objects &, const Objects &b) {
         ExpectRefused(!BitBlt(window, 0, 0, kSide, kSide, b.memory, 0, 0, SRCCOPY));
       });
       AsProcess(p.a, [&] {
         EXPECT_EQ(WindowFromDC(window), hwnd);
         ReleaseDC(hwnd, window);
         DestroyWindow(hwnd);
       });
       KvGdiSetWindowBlitHandler(nullptr);
       EXPECT_TRUE(gBlits.empty()) << "B drew into A's window DC";
     }},
    {"CombineRgn", "Destination",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) {
         ExpectRefused(CombineRgn(a.region, b.region, nullptr, RGN_COPY) == RGN_ERROR);
       });
     }},
    {"CombineRgn", "Source",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) {
         HRGN empty = CreateRectRgn(0, 0, 0, 0);
         ExpectRefused(CombineRgn(empty, b.region, a.region, RGN_OR) == RGN_ERROR);
         RECT box = {};
         EXPECT_EQ(GetRgnBox(empty, &box), NULLREGION) << "B's region took A's rectangles";
         DeleteObject(empty);
       });
     }},
    {"GetRgnBox", "Region",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         RECT box = {};
         ExpectRefused(GetRgnBox(a.region, &box) == RGN_ERROR);
         EXPECT_TRUE(IsRectEmpty(&box));
       });
     }},
    {"GetRegionData", "Region",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &) {
         std::vector<BYTE> data(256, 0xEE);
         ExpectRefused(GetRegionData(a.region, (DWORD)data.size(), (LPRGNDATA)data.data()) == 0);
         EXPECT_EQ(data, std::vector<BYTE>(256, 0xEE));
       });
     }},
    {"FillRect", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) {
         RECT all = {0, 0, kSide, kSide};
         ExpectRefused(!FillRect(a.memory, &all, b.brush));
       });
     }},
    {"FillRect", "Brush",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) {
         RECT all = {0, 0, kSide, kSide};
         ExpectRefused(!FillRect(b.memory, &all, a.brush));
       });
     }},
    {"FillRgn", "MemoryDC",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) { ExpectRefused(!FillRgn(a.memory, b.region, b.brush)); });
     }},
    {"FillRgn", "Region",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) { ExpectRefused(!FillRgn(b.memory, a.region, b.brush)); });
     }},
    {"FillRgn", "Brush",
     [](const CrossProcessPair &p) {
       Row(p, [](const Objects &a, const Objects &b) { ExpectRefused(!FillRgn(b.memory, b.region, a.brush)); });
     }},
    // A's screen DC carries its kick-off escapes: B cannot release it from under A.
    {"ReleaseDC", "ScreenDC",
     [](const CrossProcessPair &p) {
       gEscapes.clear();
       KvGdiSetEscapeHandler(RecordEscape);
       Row(p, [&](const Objects &a, const Objects &) {
         ExpectRefused(ReleaseDC(nullptr, a.screen) == 0);
         AsProcess(p.a, [&] { EXPECT_EQ(ExtEscape(a.screen, 0x7001, 0, nullptr, 0, nullptr), 1); });
       });
       KvGdiSetEscapeHandler(nullptr);
       EXPECT_EQ(gEscapes.size(), 1u);
     }},
    {"WindowFromDC", "WindowDC",
     [](const CrossProcessPair &p) {
       HWND hwnd = nullptr;
       HDC window = nullptr;
       AsProcess(p.a, [&] {
         hwnd = CreateWindowExA(0, "c", "a", 0, 0, 0, kSide, kSide, nullptr, nullptr, nullptr, nullptr);
         window = GetDC(hwnd);
       });
       AsProcess(p.b, [&] {
         SetLastError(0);
         ExpectRefused(WindowFromDC(window) == nullptr);
       });
       AsProcess(p.a, [&] {
         EXPECT_EQ(WindowFromDC(window), hwnd);
         EXPECT_EQ(ReleaseDC(hwnd, window), 1);
         DestroyWindow(hwnd);
       });
     }},
    // Only the process that made a window destroys it: B's call leaves A's window, its child and
    // A's DC on it, and A still destroys them.
    {"DestroyWindow", "Window",
     [](const CrossProcessPair &p) {
       HWND hwnd = nullptr, child = nullptr;
       HDC window = nullptr;
       AsProcess(p.a, [&] {
         hwnd = CreateWindowExA(0, "c", "a", 0, 0, 0, kSide, kSide, nullptr, nullptr, nullptr, nullptr);
         child = CreateWindowExA(0, "c", "a", 0, 0, 0, 8, 8, hwnd, nullptr, nullptr, nullptr);
         window = GetDC(hwnd);
       });
       AsProcess(p.b, [&] {
         SetLastError(0);
         ::ExpectRefused(!DestroyWindow(hwnd), ERROR_ACCESS_DENIED, "DestroyWindow");
         DWORD creator = 0;
         EXPECT_NE(GetWindowThreadProcessId(hwnd, &creator), 0u);
         EXPECT_EQ(creator, KvProcessId(p.a)) << "the window names its creator, not the caller";
       });
       EXPECT_TRUE(IsWindow(hwnd));
       EXPECT_TRUE(IsWindow(child));
       AsProcess(p.a, [&] {
         EXPECT_EQ(WindowFromDC(window), hwnd);
         EXPECT_EQ(ReleaseDC(hwnd, window), 1);
         EXPECT_TRUE(DestroyWindow(hwnd));
       });
       EXPECT_FALSE(IsWindow(child)) << "the child went with its parent";
     }},
    // A hook is its setter's process's: B neither removes A's hook nor passes a call down A's chain.
    {"UnhookWindowsHookEx", "Hook",
     [](const CrossProcessPair &p) {
       HookRow(p, [](HHOOK newer) {
         SetLastError(0);
         ::ExpectRefused(!UnhookWindowsHookEx(newer), ERROR_ACCESS_DENIED, "UnhookWindowsHookEx");
       });
     }},
    {"CallNextHookEx", "Hook",
     [](const CrossProcessPair &p) {
       HookRow(p, [](HHOOK newer) {
         SetLastError(0);
         ::ExpectRefused(CallNextHookEx(newer, HC_ACTION, 0, 0) == 0, ERROR_ACCESS_DENIED, "CallNextHookEx");
       });
     }},
};
const size_t kGdiRowCount = sizeof kGdiRows / sizeof *kGdiRows;

// A process's DCs, bitmaps with their bits, regions and brushes go when it ends: the next process
// makes as many in the slots they held, and their bits belong to no one.
TEST(GdiOwnership, AProcesssObjectsGoWhenItEnds) {
  KvProcess *a = KvCreateProcess(0xA02);
  Objects made = Make(a, 0x4000);
  DWORD owner = 0;
  EXPECT_TRUE(KvGdiBitsOwner(made.looseBits + 10, 2, &owner));
  EXPECT_EQ(owner, 0xA02u);
  DWORD slots = KvGdiObjectSlots();
  KvDeleteProcess(a);
  EXPECT_FALSE(KvGdiBitsOwner(made.looseBits + 10, 2, nullptr));
  EXPECT_FALSE(KvGdiBitsOwner(made.selectedBits, 2, nullptr));
  for (int round = 0; round < 3; round++) {
    KvProcess *d = KvCreateProcess(0xD02);
    Make(d, 0x5000);
    KvDeleteProcess(d);
  }
  EXPECT_EQ(KvGdiObjectSlots(), slots);
}

// Stock objects are every process's: each draws with them, and none deletes them for the others.
TEST(GdiOwnership, StockObjectsAreShared) {
  KvProcess *a = KvCreateProcess(0xA03), *b = KvCreateProcess(0xB03);
  Objects inA = Make(a, 0x6000);
  HGDIOBJ black = nullptr;
  AsProcess(a, [&] { black = GetStockObject(BLACK_BRUSH); });
  AsProcess(b, [&] {
    EXPECT_EQ(GetStockObject(BLACK_BRUSH), black);
    EXPECT_TRUE(DeleteObject(black)) << "deleting a stock object succeeds and changes nothing";
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(GetCurrentObject(dc, OBJ_BITMAP)), (DWORD)OBJ_BITMAP) << "the stock bitmap";
    DeleteDC(dc);
  });
  AsProcess(a, [&] {
    RECT one = {0, 0, 1, 1};
    EXPECT_TRUE(FillRect(inA.memory, &one, (HBRUSH)black));
    EXPECT_EQ(inA.selectedBits[0], 0);
  });
  KvDeleteProcess(a);
  KvDeleteProcess(b);
}

// The bits owner names the process whose bitmap holds the address, for any span that touches its
// bits, and no process for the bytes just outside them (the allocator's own, never bits).
TEST(GdiOwnership, BitsOwnerFindsTheProcessOfAnyByte) {
  KvProcess *a = KvCreateProcess(0xA04);
  WORD *bits = nullptr;
  AsProcess(a, [&] { MakeDib(0x7000, &bits); });
  const BYTE *first = (const BYTE *)bits, *last = first + kSide * kSide * 2 - 1;
  const struct {
    const BYTE *address;
    SIZE_T bytes;
    BOOL found;
  } cases[] = {{first, 1, TRUE},  {last, 1, TRUE},      {first - 4, 8, TRUE}, {last, 0x1000, TRUE},
               {first, 0, TRUE},  {first - 1, 1, FALSE}, {last + 1, 1, FALSE}};
  for (const auto &c : cases) {
    DWORD owner = 0;
    EXPECT_EQ(KvGdiBitsOwner(c.address, c.bytes, &owner), c.found) << (c.address - first) << " " << c.bytes;
    EXPECT_EQ(owner, c.found ? 0xA04u : 0u);
  }
  KvDeleteProcess(a);
}
