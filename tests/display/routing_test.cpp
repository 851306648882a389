// DrvBitBlt and DrvCopyBits on the booted board: which primitive (or the engine) each call reaches,
// seen through a spy function table that records every primitive and forwards it, and the pixels
// against the reference rasterizer under trivial, rectangle and complex clips; directional
// enumeration of overlapping screen copies; the re-caching of evicted device bitmaps; and the
// hardware semaphore's bracket.
#include "display_fixture.h"
#include "kvx/engine.h"
#include "pixel_compare.h"

namespace {

// ---- The spy table ----

struct SpyCall {
  std::string name;
  // Number of rectangles passed to the primitive; primitives that take a single target rectangle
  // are noted with 1 and waits with 0.
  ULONG count;
  // Stays 0 for primitives whose spy passes no colour to Note, so a 0 here is meaningful only for
  // FillSolid, BltMonoToScreen and BltSourcePatternToScreen.
  ULONG colour;
};
std::vector<SpyCall> g_calls;
// A copy of the driver's own table, taken by InstallSpies; each spy forwards through it, so it has
// to be filled before a spy can run.
DisplayFunctions g_real;
// Counts primitives entered while any semaphore was held. It grows over the whole run, so a test
// that reads it sets it to 0 first.
ULONG g_semaphoreHeldInPrimitive = 0;

void Note(const char *name, ULONG count, ULONG colour = 0) {
  g_calls.push_back({name, count, colour});
  // Adds 0 or 1 for each call. Waits are left out, so the total speaks of drawing primitives
  // alone.
  g_semaphoreHeldInPrimitive += std::string(name) != "WaitIdle" && GdiSemaphoresHeld() != 0;
}

void SpyFillSolid(DisplayPdev *p, ULONG n, const RECTL *r, ULONG rop4, ULONG colour, const POINTL *o) {
  Note("FillSolid", n, colour);
  g_real.fillSolid(p, n, r, rop4, colour, o);
}
void SpyFillPattern(DisplayPdev *p, ULONG n, const RECTL *r, ULONG rop4, const DisplayBrush *b, const POINTL *o) {
  Note("FillPattern", n);
  g_real.fillPattern(p, n, r, rop4, b, o);
}
void SpyMono(DisplayPdev *p, ULONG n, const RECTL *r, ULONG rop4, SURFOBJ *s, const POINTL *sp, const RECTL *t,
             XLATEOBJ *x, ULONG c) {
  Note("BltMonoToScreen", n, c);
  g_real.bltMonoToScreen(p, n, r, rop4, s, sp, t, x, c);
}
void SpyTranslated(DisplayPdev *p, ULONG n, const RECTL *r, ULONG rop4, SURFOBJ *s, const POINTL *sp, const RECTL *t,
                   XLATEOBJ *x, ULONG c) {
  Note("BltTranslatedToScreen", n);
  g_real.bltTranslatedToScreen(p, n, r, rop4, s, sp, t, x, c);
}
void SpyNative(DisplayPdev *p, ULONG n, const RECTL *r, ULONG rop4, SURFOBJ *s, const POINTL *sp, const RECTL *t,
               XLATEOBJ *x, ULONG c) {
  Note("BltNativeToScreen", n);
  g_real.bltNativeToScreen(p, n, r, rop4, s, sp, t, x, c);
}
void SpyScreen(DisplayPdev *p, ULONG n, const RECTL *r, ULONG rop4, const POINTL *sp, const RECTL *t) {
  Note("BltScreenToScreen", n);
  g_real.bltScreenToScreen(p, n, r, rop4, sp, t);
}
void SpyCopyNative(DisplayPdev *p, SURFOBJ *s, const POINTL *sp, const RECTL *t) {
  Note("CopyNativeToScreen", 1);
  g_real.copyNativeToScreen(p, s, sp, t);
}
void SpySourcePattern(DisplayPdev *p, SURFOBJ *s, const POINTL *sp, const RECTL *t, ULONG rop3, const ULONG *c) {
  // Records the first colour behind the pointer, so the driver has to pass a valid one on each
  // call.
  Note("BltSourcePatternToScreen", 1, *c);
  g_real.bltSourcePatternToScreen(p, s, sp, t, rop3, c);
}
void SpyWaitIdle(DisplayPdev *p) {
  Note("WaitIdle", 0);
  g_real.waitIdle(p);
}

// Copies the table by value before overwriting its entries. Run it once per booted pdev: a second
// run on the same table would store the spies in g_real, and each would then forward to itself
// without end.
void InstallSpies(DisplayPdev *pdev) {
  g_real = pdev->functions;
  DisplayFunctions &f = pdev->functions;
  f.fillSolid = SpyFillSolid;
  f.fillPattern = SpyFillPattern;
  f.bltMonoToScreen = SpyMono;
  f.bltTranslatedToScreen = SpyTranslated;
  f.bltNativeToScreen = SpyNative;
  f.bltScreenToScreen = SpyScreen;
  f.copyNativeToScreen = SpyCopyNative;
  f.bltSourcePatternToScreen = SpySourcePattern;
  f.waitIdle = SpyWaitIdle;
}

// The primitives called, without the waits.
std::vector<std::string> Primitives() {
  // Waits are dropped because a call the engine draws may wait for the chip first. An empty result
  // therefore means that the chip drew nothing, not that the driver left it alone; tests that need
  // the latter look at g_calls itself.
  std::vector<std::string> names;
  for (const SpyCall &c : g_calls) {
    if (c.name != "WaitIdle") names.push_back(c.name);
  }
  return names;
}
bool Waited() {
  for (const SpyCall &c : g_calls) {
    if (c.name == "WaitIdle") return true;
  }
  return false;
}

// ---- Surfaces of each class ----

enum SurfaceClass { kNone, kScreen, kDfbVideo, kDfbDib, kEngine };
const char *kClassNames[] = {"none", "screen", "dfb-video", "dfb-dib", "engine"};
// Size of the bitmaps made here, and also the part of the screen, from its top left corner, that
// is filled, cloned and compared. Pixels drawn beyond it on the screen go unnoticed, so test
// rectangles should stay inside.
const LONG kW = 96, kH = 64;

typedef BOOL(APIENTRY *BitBltProc)(SURFOBJ *, SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *, POINTL *,
                                   BRUSHOBJ *, POINTL *, ROP4);
typedef BOOL(APIENTRY *CopyBitsProc)(SURFOBJ *, SURFOBJ *, CLIPOBJ *, XLATEOBJ *, RECTL *, POINTL *);
typedef HBITMAP(APIENTRY *CreateProc)(DHPDEV, SIZEL, ULONG);
typedef VOID(APIENTRY *DeleteProc)(DHSURF);

struct Pixels {
  uint8_t *bits;
  // Bytes from one row to the next, signed as in a SURFOBJ's lDelta.
  LONG stride;
  // Bytes per pixel, or 0 for the 1 and 4 bit formats, whose pixels share a byte.
  uint32_t bytes;
};

uint32_t BytesOf(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 0;   // bits, handled by row length
    case BMF_4BPP: return 0;
    case BMF_8BPP: return 1;
    case BMF_16BPP: return 2;
    case BMF_24BPP: return 3;
    default: return 4;
  }
}
// Bytes of a row that hold pixels, without padding: 96 pixels take 12 bytes at 1 bpp, 48 at 4 bpp
// and 288 at 24 bpp. A surface's real stride may be larger, so stepping from row to row goes by
// Pixels::stride instead.
uint32_t RowBytes(ULONG format, LONG width) {
  return format == BMF_1BPP ? (uint32_t)(width + 7) / 8 : format == BMF_4BPP ? (uint32_t)(width + 1) / 2
                                                                             : (uint32_t)width * BytesOf(format);
}

class RoutingTest : public DisplayTest {
protected:
  // Differs from BootWithDma only in the word for IOCTL_KORA_DMA_BUF, 0 here and 1 there. The
  // words are set before booting, and the spies go in last because the pdev whose table they
  // replace comes from BootAt.
  void Boot(uint32_t bpp) {
    Log().words = {{IOCTL_KORA_TEX_MEM, 0}, {IOCTL_KORA_DMA_BUF, 0}};
    BootAt(GdiDevmode(640, 480, bpp, 60));
    InstallSpies(Pdev());
  }
  void BootWithDma(uint32_t bpp) {
    Log().words = {{IOCTL_KORA_TEX_MEM, 0}, {IOCTL_KORA_DMA_BUF, 1}};
    BootAt(GdiDevmode(640, 480, bpp, 60));
    InstallSpies(Pdev());
  }
  // The entries are stored under a general function type; the step through void (*)(void) keeps
  // compilers from warning about a cast between unrelated function types.
  BitBltProc Blt() { return (BitBltProc)(void (*)(void))board_.driver.entries[INDEX_DrvBitBlt]; }
  CopyBitsProc Copy() { return (CopyBitsProc)(void (*)(void))board_.driver.entries[INDEX_DrvCopyBits]; }

  // Makes a surface of the class and records it for Release, so callers free nothing themselves.
  // engineFormat counts only for kEngine, where 0 selects the screen's format.
  SURFOBJ *Make(SurfaceClass c, ULONG engineFormat = 0) {
    DisplayPdev *pdev = Pdev();
    switch (c) {
      case kNone: return nullptr;
      case kScreen: {
        // Each call takes one more lock on the same screen surface and adds one more entry to
        // locked_, so Release unlocks it as often as it was locked.
        SURFOBJ *so = EngLockSurface(board_.driver.surface);
        locked_.push_back(so);
        return so;
      }
      case kDfbVideo:
      case kDfbDib: {
        CreateProc create = (CreateProc)(void (*)(void))board_.driver.entries[INDEX_DrvCreateDeviceBitmap];
        HBITMAP hbm = create(board_.driver.pdev, SIZEL{kW, kH}, pdev->bitmapFormat);
        EXPECT_NE(hbm, nullptr);
        dfbs_.push_back(hbm);
        // The handle from the driver is itself used as the SURFOBJ pointer. No lock is taken, so
        // the bitmap goes into dfbs_ alone and not into locked_.
        SURFOBJ *so = (SURFOBJ *)hbm;
        if (c == kDfbDib) {
          // d->data is an OffscreenNode while the bitmap is in video memory and a SURFOBJ once
          // MoveDfbToDib has evicted it, so this cast holds only before the move.
          DeviceSurface *d = (DeviceSurface *)so->dhsurf;
          EXPECT_TRUE(MoveDfbToDib(pdev, (OffscreenNode *)d->data));
        }
        return so;
      }
      case kEngine: {
        HSURF h = (HSURF)EngCreateBitmap(SIZEL{kW, kH}, 0, engineFormat ? engineFormat : pdev->bitmapFormat,
                                         BMF_TOPDOWN, nullptr);
        SURFOBJ *so = EngLockSurface(h);
        locked_.push_back(so);
        engine_.push_back(h);
        return so;
      }
    }
    return nullptr;
  }
  // Unlocks before deleting, since an engine bitmap stands in both locked_ and engine_. For a
  // device bitmap the driver's part goes first: its dhsurf is read out of the surface that
  // EngDeleteSurface then removes. Clearing the lists lets a test call Make again without freeing
  // anything twice.
  void Release() {
    DeleteProc del = (DeleteProc)(void (*)(void))board_.driver.entries[INDEX_DrvDeleteDeviceBitmap];
    for (SURFOBJ *so : locked_) EngUnlockSurface(so);
    for (HSURF h : engine_) EngDeleteSurface(h);
    for (HBITMAP h : dfbs_) {
      del(((SURFOBJ *)h)->dhsurf);
      EngDeleteSurface((HSURF)h);
    }
    locked_.clear();
    engine_.clear();
    dfbs_.clear();
  }

  // Where a surface's pixels are now.
  Pixels Of(SURFOBJ *so) {
    // Ask again after each drawing call rather than keeping the result: eviction and re-caching
    // change both the kind and what data points to, and an older Pixels would still name the
    // former memory. A surface without a dhsurf is the engine's and describes its own bits.
    DeviceSurface *d = (DeviceSurface *)so->dhsurf;
    if (d && d->kind == DFB_IN_VIDEO_MEMORY) {
      OffscreenNode *n = (OffscreenNode *)d->data;
      return {(uint8_t *)n->address, (LONG)n->pitch, Pdev()->bytesPerPixel};
    }
    SURFOBJ *bits = d ? (SURFOBJ *)d->data : so;
    return {(uint8_t *)bits->pvScan0, bits->lDelta, BytesOf(bits->iBitmapFormat)};
  }
  // Surfaces with a dhsurf are the driver's and share the pdev's format wherever their pixels are;
  // only the engine's own bitmaps are asked for theirs.
  ULONG FormatOf(SURFOBJ *so) { return so->dhsurf ? Pdev()->bitmapFormat : so->iBitmapFormat; }

  // Fills the kW x kH area straight through memory, so no primitive is recorded. The same seed
  // gives the same bytes for the same format and depth. Bits that the screen's format does not use
  // are cleared, which keeps them from mattering in raster operations and comparisons.
  void Noise(SURFOBJ *so, uint32_t seed) {
    Pixels p = Of(so);
    ULONG format = FormatOf(so);
    uint32_t used = Pdev()->bitsPerPixel == 16 ? 0x7FFF : 0xFFFFFFFF;
    for (LONG y = 0; y < kH; y++) {
      uint8_t *row = p.bits + (intptr_t)y * p.stride;
      for (uint32_t i = 0; i < RowBytes(format, kW); i++) {
        // A linear congruential step whose bits 16 to 23 become the byte, as the lowest bits of
        // such a generator repeat quickly. Seed 7 becomes 3429651764, which gives 0x6C as the
        // first byte.
        seed = seed * 1103515245u + 12345u;
        row[i] = (uint8_t)(seed >> 16);
      }
      if (format == Pdev()->bitmapFormat && p.bytes == 2) {
        // The odd byte is the high half of a little-endian pixel; the mask is 0x7F at 16 bpp,
        // which clears bit 15 and leaves the 15 bits in use.
        for (LONG x = 0; x < kW; x++) row[2 * x + 1] &= (uint8_t)(used >> 8);
      }
      if (format == Pdev()->bitmapFormat && p.bytes == 4) {
        for (LONG x = 0; x < kW; x++) row[4 * x + 3] = 0;
      }
    }
  }

  // A copy of a surface's kW x kH pixels as an engine surface of the same format.
  struct Clone {
    std::vector<uint8_t> bits;
    // Points into the vector's buffer. Moving a Clone keeps that buffer and the pointers with it,
    // but a copied Clone would still point into the original's bits.
    SURFOBJ so;
  };
  Clone CloneOf(SURFOBJ *so) {
    Clone c;
    Pixels p = Of(so);
    ULONG format = FormatOf(so);
    uint32_t row = RowBytes(format, kW);
    // Rows are packed without padding, so the clone's lDelta is the row length itself and may
    // differ from the source's stride.
    c.bits.resize((size_t)row * kH);
    for (LONG y = 0; y < kH; y++) memcpy(&c.bits[(size_t)y * row], p.bits + (intptr_t)y * p.stride, row);
    // Zeroing leaves dhsurf null, so the engine treats the clone as plain memory and draws on it
    // without the driver. That is what makes it usable as the reference.
    c.so = {};
    c.so.sizlBitmap = {kW, kH};
    c.so.pvBits = c.so.pvScan0 = c.bits.data();
    c.so.lDelta = (LONG)row;
    c.so.iBitmapFormat = format;
    return c;
  }
  // Compares the surface, wherever its pixels are by now, with a clone taken earlier and drawn on
  // by the engine. Both views use the surface's bytes per pixel, so the two must share a format of
  // at least 8 bpp.
  uint32_t Differences(SURFOBJ *so, Clone &want, const std::string &name) {
    Pixels p = Of(so);
    // Bits that carry colour: bit 15 at 16 bpp and the top byte at 32 bpp are ignored, so a
    // primitive may leave anything there.
    uint32_t used = Pdev()->bitsPerPixel == 8 ? 0xFF : Pdev()->bitsPerPixel == 16 ? 0x7FFF : 0xFFFFFF;
    PixelView a = {want.bits.data(), (uint32_t)want.so.lDelta, p.bytes, (uint32_t)kW, (uint32_t)kH, used};
    PixelView b = {p.bits, (uint32_t)p.stride, p.bytes, (uint32_t)kW, (uint32_t)kH, used};
    return ComparePixels(a, b, name);
  }

  std::vector<SURFOBJ *> locked_;
  std::vector<HSURF> engine_;
  std::vector<HBITMAP> dfbs_;
};

// The unrealisable kind is a 16 x 16 pattern, where kPatternBrush is 8 x 8.
enum BrushKind { kNoBrush, kSolidBrush, kPatternBrush, kUnrealisableBrush };
enum XlateKind { kNoXlate, kTrivialXlate, kTableXlate };

struct RouteCase {
  const char *name;
  SurfaceClass source, target;
  ULONG sourceFormat;   // for engine sources; 0: the screen's
  ROP4 rop4;
  XlateKind xlate;
  BrushKind brush;
  // The expectation at 16 bpp also serves 32 bpp. "engine" means that no spy but the wait may be
  // called.
  const char *expect8, *expect16;   // the primitive at 8 and 16/32 bpp, or "engine"
};

// A rop4 holds the operation for mask bits of 1 in its low byte and for 0 in its high byte; equal
// bytes need no mask. 0xAAF0 paints the brush where the mask is 1 and keeps the target elsewhere,
// so the mask matters in that row alone. The 4-bit source is the one row whose route changes with
// the depth.
const RouteCase kRoutes[] = {
    {"solid fill", kNone, kScreen, 0, 0xF0F0, kNoXlate, kSolidBrush, "FillSolid", "FillSolid"},
    {"pattern fill", kNone, kScreen, 0, 0xF0F0, kNoXlate, kPatternBrush, "FillPattern", "FillPattern"},
    {"unrealisable brush", kNone, kScreen, 0, 0x5A5A, kNoXlate, kUnrealisableBrush, "engine", "engine"},
    {"dstinvert", kNone, kScreen, 0, 0x5555, kNoXlate, kNoBrush, "FillSolid", "FillSolid"},
    {"fill of a device bitmap", kNone, kDfbVideo, 0, 0x5A5A, kNoXlate, kSolidBrush, "FillSolid", "FillSolid"},
    {"fill of an evicted bitmap", kNone, kDfbDib, 0, 0xF0F0, kNoXlate, kSolidBrush, "engine", "engine"},
    {"mask rop", kNone, kScreen, 0, 0xAAF0, kNoXlate, kSolidBrush, "engine", "engine"},
    {"screen copy", kScreen, kScreen, 0, 0xCCCC, kNoXlate, kNoBrush, "BltScreenToScreen", "BltScreenToScreen"},
    {"screen copy trivially translated", kScreen, kScreen, 0, 0xCCCC, kTrivialXlate, kNoBrush, "BltScreenToScreen",
     "BltScreenToScreen"},
    {"screen copy through a table", kScreen, kScreen, 0, 0xCCCC, kTableXlate, kNoBrush, "engine", "engine"},
    {"device bitmap to screen", kDfbVideo, kScreen, 0, 0x6666, kNoXlate, kNoBrush, "BltScreenToScreen",
     "BltScreenToScreen"},
    {"screen to device bitmap", kScreen, kDfbVideo, 0, 0x8888, kNoXlate, kNoBrush, "BltScreenToScreen",
     "BltScreenToScreen"},
    {"screen source with a brush", kScreen, kScreen, 0, 0xB8B8, kNoXlate, kSolidBrush, "engine", "engine"},
    {"mono source", kEngine, kScreen, BMF_1BPP, 0xCCCC, kTableXlate, kNoBrush, "BltMonoToScreen", "BltMonoToScreen"},
    {"mono source with a solid brush", kEngine, kScreen, BMF_1BPP, 0xB8B8, kTableXlate, kSolidBrush,
     "BltMonoToScreen", "BltMonoToScreen"},
    {"mono source with a pattern brush", kEngine, kScreen, BMF_1BPP, 0xB8B8, kTableXlate, kPatternBrush, "engine",
     "engine"},
    {"native source", kEngine, kScreen, 0, 0x6666, kNoXlate, kNoBrush, "BltNativeToScreen", "BltNativeToScreen"},
    {"native source through a table", kEngine, kScreen, 0, 0xCCCC, kTableXlate, kNoBrush, "engine", "engine"},
    {"native source with a solid brush", kEngine, kScreen, 0, 0xB8B8, kTrivialXlate, kSolidBrush,
     "BltSourcePatternToScreen", "BltSourcePatternToScreen"},
    {"native source with a pattern brush", kEngine, kScreen, 0, 0xB8B8, kNoXlate, kPatternBrush, "engine", "engine"},
    {"4-bit source", kEngine, kScreen, BMF_4BPP, 0xCCCC, kTableXlate, kNoBrush, "BltTranslatedToScreen", "engine"},
    {"24-bit source", kEngine, kScreen, BMF_24BPP, 0xCCCC, kTableXlate, kNoBrush, "engine", "engine"},
    {"evicted bitmap as source", kDfbDib, kScreen, 0, 0xCCCC, kNoXlate, kNoBrush, "BltNativeToScreen",
     "BltNativeToScreen"},
    {"screen to an engine bitmap", kScreen, kEngine, 0, 0xCCCC, kNoXlate, kNoBrush, "engine", "engine"},
    {"device bitmap to an engine bitmap", kDfbVideo, kEngine, 0, 0x6666, kNoXlate, kNoBrush, "engine", "engine"},
    {"screen to an evicted bitmap", kScreen, kDfbDib, 0, 0xCCCC, kNoXlate, kNoBrush, "engine", "engine"},
    {"between evicted bitmaps", kDfbDib, kDfbDib, 0, 0xCCCC, kNoXlate, kNoBrush, "engine", "engine"},
};

// 65 x 43 pixels. With the source point (11, 3) the source covers columns 11 to 75 and rows 3 to
// 45, inside the 96 x 64 area. When the screen is its own source the two overlap, moved 6 left and
// 4 down, so a copy in the wrong order shows in the pixels.
const RECTL kTarget = {5, 7, 70, 50};
const POINTL kSourcePoint = {11, 3};
// Indexed together with kClipNames. The rectangle lies inside kTarget. The complex clip leaves
// gaps, such as rows 20 to 24, that have to stay untouched, and its last rectangle reaches past
// kTarget on three sides, so the driver must also cut it to columns 5 to 69 and rows 46 to 49.
const std::vector<RECTL> kClips[] = {
    {},
    {{10, 10, 60, 40}},
    {{6, 8, 30, 20}, {40, 8, 66, 20}, {10, 25, 50, 45}, {0, 46, 96, 64}},
};
const char *kClipNames[] = {"trivial", "rectangle", "complex"};

// For each depth, route and clip, the engine draws the call on clones and the driver draws it on
// the real surfaces with the same arguments; then the primitives called and the pixels are
// checked. A right route with wrong pixels fails, and so does the reverse.
TEST_F(RoutingTest, EveryRouteReachesItsPrimitiveAndDrawsTheReferencePixels) {
  static const uint8_t kMono[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x37};
  for (uint32_t bpp : {8u, 16u, 32u}) {
    Boot(bpp);
    DisplayPdev *pdev = Pdev();
    ULONG table[256];
    // Spreads the index over all three colour bytes and cuts the result to the depth. Entry 77
    // (0x4D) is 0x6D7D8D at 32 bpp, 0x7D8D at 16 bpp and, after the next line, 0x8D at 8 bpp.
    for (ULONG i = 0; i < 256; i++) table[i] = (i * 0x010101u + 0x00203040u) & (bpp == 16 ? 0x7FFF : 0xFFFFFF);
    if (bpp == 8) for (ULONG &t : table) t &= 0xFF;
    // The first field, iUniq, differs between the translations used here, because drivers may
    // recognise a translation they have seen by it.
    XLATEOBJ trivial = {1, XO_TRIVIAL, 0, 0, 0, nullptr}, mapped = {2, XO_TABLE, 0, 0, 256, table};
    for (const RouteCase &c : kRoutes) {
      for (size_t k = 0; k < 3; k++) {
        std::string name = std::string(c.name) + "-" + kClipNames[k] + "-" + std::to_string(bpp);
        SCOPED_TRACE(name);
        SURFOBJ *target = Make(c.target);
        // A screen to screen route uses one surface for both roles; two Make calls would give the
        // same screen, but the pointers would then not be certain to compare equal below.
        SURFOBJ *source = c.source == kScreen && c.target == kScreen ? target : Make(c.source, c.sourceFormat);
        Noise(target, 7);
        // A different seed from the target's, so that pixels copied from the wrong surface do not
        // match by chance. A shared surface keeps its first filling.
        if (source && source != target) Noise(source, 13);
        Clone wantTarget = CloneOf(target);
        Clone wantSource = source && source != target ? CloneOf(source) : Clone();
        // Mirrors the sharing of the real surfaces: when the source is the target, the reference
        // also reads from the clone it is drawing on, so overlap has the same effect in both.
        SURFOBJ *refSource = !source ? nullptr : source == target ? &wantTarget.so : &wantSource.so;
        // Mask and pattern surfaces of the engine's.
        std::vector<uint8_t> maskBits(RowBytes(BMF_1BPP, kW) * kH);
        // Starts 0x05, 0x66 and goes on unevenly. The mask is passed on every route, so one whose
        // rop4 needs no mask also shows that the driver ignores it.
        for (size_t i = 0; i < maskBits.size(); i++) maskBits[i] = (uint8_t)(i * 97 + 5);
        SURFOBJ mask = {};
        mask.sizlBitmap = {kW, kH};
        mask.pvScan0 = mask.pvBits = maskBits.data();
        mask.lDelta = (LONG)RowBytes(BMF_1BPP, kW);
        mask.iBitmapFormat = BMF_1BPP;
        std::vector<uint8_t> patternBits(16 * 4, 0);
        // Each row repeats its byte and rows repeat after eight, so the 16 x 16 brush paints the
        // same picture as the 8 x 8 one. Its size is thus the only thing that sends it to the
        // engine.
        for (int r = 0; r < 16; r++) patternBits[r * 4] = patternBits[r * 4 + 1] = kMono[r & 7];
        SURFOBJ pattern = {};
        LONG side = c.brush == kUnrealisableBrush ? 16 : 8;
        pattern.sizlBitmap = {side, side};
        pattern.pvScan0 = pattern.pvBits = patternBits.data();
        pattern.lDelta = 4;
        pattern.iBitmapFormat = BMF_1BPP;
        ULONG brushColours[2] = {table[3], table[200]};
        XLATEOBJ brushXlate = {3, XO_TABLE, 0, 0, 2, brushColours};
        BRUSHOBJ *brush = c.brush == kNoBrush ? nullptr
                          : c.brush == kSolidBrush
                              ? GdiCreateBrush(table[77], nullptr, nullptr, 0, target)
                              : GdiCreateBrush(0, &pattern, &brushXlate, 0, target);
        XLATEOBJ *pxlo = c.xlate == kNoXlate ? nullptr : c.xlate == kTrivialXlate ? &trivial : &mapped;
        CLIPOBJ *clip = EngCreateClip();
        GdiSetClipRects(clip, kClips[k].data(), (ULONG)kClips[k].size());
        RECTL rect = kTarget;
        POINTL point = kSourcePoint, maskPoint = {2, 1}, origin = {3, 1};
        // The reference comes first, on clones taken after the noise, so it starts from the same
        // pixels as the driver's call. Routes without a source pass a null source point to both.
        ASSERT_TRUE(EngBitBlt(&wantTarget.so, refSource, &mask, clip, pxlo, &rect, source ? &point : nullptr,
                              &maskPoint, brush, &origin, c.rop4));
        // Cleared this late so that calls made while preparing the surfaces, such as an eviction,
        // are not taken for the route's.
        g_calls.clear();
        ASSERT_TRUE(Blt()(target, source, &mask, clip, pxlo, &rect, source ? &point : nullptr, &maskPoint, brush,
                          &origin, c.rop4));
        std::string expect = bpp == 8 ? c.expect8 : c.expect16;
        std::vector<std::string> called = Primitives();
        if (expect == "engine") {
          EXPECT_TRUE(called.empty()) << called[0];
        } else {
          ASSERT_FALSE(called.empty());
          // A complex clip may lead to several calls, and each has to be the expected primitive; a
          // mix of two routes fails.
          for (const std::string &p : called) EXPECT_EQ(p, expect);
        }
        EXPECT_EQ(Differences(target, wantTarget, name), 0u);
        EngDeleteClip(clip);
        GdiDeleteBrush(brush);
        // Within the loop, so that locks and video memory do not pile up over the cases and turn a
        // later device bitmap away.
        Release();
      }
    }
    EXPECT_EQ(KvxErrorCount(), 0u);
    // Each depth gets a board booted anew, so InstallSpies finds the driver's own functions in the
    // table again.
    GdiBoardShutdown(&board_);
  }
}

TEST_F(RoutingTest, CallsOfNoSurfaceOfTheDeviceGoToTheEngineWithoutTouchingIt) {
  Boot(16);
  SURFOBJ *a = Make(kEngine), *b = Make(kEngine);
  Noise(a, 1);
  Noise(b, 2);
  Clone want = CloneOf(b);
  RECTL rect = kTarget;
  POINTL point = kSourcePoint;
  // One reference serves both calls below: they make the same plain copy from an unchanged source,
  // so the second leaves the pixels as they are.
  EngCopyBits(&want.so, a, nullptr, nullptr, &rect, &point);
  g_calls.clear();
  EXPECT_TRUE(Blt()(b, a, nullptr, nullptr, nullptr, &rect, &point, nullptr, nullptr, nullptr, 0xCCCC));
  EXPECT_TRUE(Copy()(b, a, nullptr, nullptr, &rect, &point));
  EXPECT_TRUE(g_calls.empty()) << "not even a wait";
  EXPECT_EQ(Differences(b, want, "neither-device"), 0u);
  Release();
}

TEST_F(RoutingTest, RectangleClipsThatMissDrawNothingAndRopsWithoutColourFillSolid) {
  Boot(16);
  SURFOBJ *screen = Make(kScreen);
  CLIPOBJ *clip = EngCreateClip();
  // kTarget ends at column 70 and row 50, so the clip's bounds and the target have nothing in
  // common. The driver has to return TRUE without a primitive or a wait.
  RECTL away = {200, 200, 210, 210};
  GdiSetClipRects(clip, &away, 1);
  RECTL rect = kTarget;
  BRUSHOBJ *brush = GdiCreateBrush(0x1234, nullptr, nullptr, 0, screen);
  g_calls.clear();
  EXPECT_TRUE(Blt()(screen, nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr, brush, nullptr, 0xF0F0));
  EXPECT_TRUE(g_calls.empty());
  // Black, white and invert need neither brush nor source, so the null brush must not be read; the
  // recorded colour of 0 shows that none was.
  for (ROP4 rop : {0x0000u, 0xFFFFu, 0x5555u}) {
    g_calls.clear();
    EXPECT_TRUE(Blt()(screen, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, nullptr, nullptr, rop));
    ASSERT_EQ(Primitives(), std::vector<std::string>{"FillSolid"}) << rop;
    EXPECT_EQ(g_calls[0].colour, 0u) << "no brush colour";
  }
  EngDeleteClip(clip);
  GdiDeleteBrush(brush);
  Release();
}

TEST_F(RoutingTest, OverlappingScreenCopiesEnumerateAwayFromTheirSource) {
  struct Case {
    POINTL source;
    ULONG direction;
  } cases[] = {{{15, 12}, CD_RIGHTDOWN}, {{2, 12}, CD_LEFTDOWN}, {{15, 3}, CD_RIGHTUP}, {{2, 3}, CD_LEFTUP}};
  Boot(16);
  // Bands of rectangles, handed out two at a time.
  const std::vector<RECTL> bands = {{5, 7, 20, 15}, {25, 7, 69, 15}, {5, 15, 69, 30}, {5, 30, 30, 49}, {35, 30, 69, 49}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.direction);
    SURFOBJ *screen = Make(kScreen);
    Noise(screen, 99);
    Clone want = CloneOf(screen);
    CLIPOBJ *clip = EngCreateClip();
    GdiSetClipRects(clip, bands.data(), (ULONG)bands.size());
    // Small batches make the order between enumerations count too: sorting the rectangles inside
    // one batch would not be enough.
    GdiSetClipBatch(clip, 2);
    RECTL rect = {8, 8, 68, 48};
    POINTL point = c.source;
    ASSERT_TRUE(EngBitBlt(&want.so, &want.so, nullptr, clip, nullptr, &rect, &point, nullptr, nullptr, nullptr, 0xCCCC));
    g_calls.clear();
    // Leaves only this copy's writes in the trace for the row check below.
    KvxTraceClear();
    ASSERT_TRUE(Copy()(screen, screen, clip, nullptr, &rect, &point));
    EXPECT_EQ(GdiClipDirection(clip), c.direction);
    EXPECT_EQ(Primitives().size(), 3u) << "five rectangles in batches of two";
    // The copies' destination rows in the order the chip got them.
    std::vector<LONG> rows;
    KvxTraceEntry e;
    for (ULONG i = 0; KvxTraceAt(i, &e); i++) {
      if (e.object == 0xA0001 && e.method == 0x304) rows.push_back((LONG)(e.value >> 16));
    }
    bool up = c.direction == CD_RIGHTUP || c.direction == CD_LEFTUP;
    // Cut to rect, the bands start at rows 8, 8, 15, 30 and 30. Rectangles of one band share a
    // row, and is_sorted accepts equal neighbours, so their order among themselves is not checked
    // here; the pixels cover that.
    EXPECT_TRUE(up ? std::is_sorted(rows.rbegin(), rows.rend()) : std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(Differences(screen, want, "overlap-" + std::to_string(c.direction)), 0u);
    EngDeleteClip(clip);
    Release();
  }
}

TEST_F(RoutingTest, ComplexClipsGoToThePrimitiveInBatchesOfFifty) {
  Boot(8);
  SURFOBJ *screen = Make(kScreen);
  std::vector<RECTL> many;
  // One-pixel rectangles in two rows of 60, at y 0 and y 2; number 75 is {15, 2, 16, 3}.
  for (LONG i = 0; i < 120; i++) many.push_back({i % 60, i / 60 * 2, i % 60 + 1, i / 60 * 2 + 1});
  CLIPOBJ *clip = EngCreateClip();
  GdiSetClipRects(clip, many.data(), (ULONG)many.size());
  RECTL rect = {0, 0, 96, 64};
  BRUSHOBJ *brush = GdiCreateBrush(0x42, nullptr, nullptr, 0, screen);
  g_calls.clear();
  ASSERT_TRUE(Blt()(screen, nullptr, nullptr, clip, nullptr, &rect, nullptr, nullptr, brush, nullptr, 0xF0F0));
  std::vector<ULONG> counts;
  // Counts from all recorded calls, waits included, so a wait between batches would show up as an
  // extra 0 and fail the comparison.
  for (const SpyCall &c : g_calls) counts.push_back(c.count);
  EXPECT_EQ(counts, (std::vector<ULONG>{50, 50, 20}));
  EngDeleteClip(clip);
  GdiDeleteBrush(brush);
  Release();
}

TEST_F(RoutingTest, AnEvictedSourceReturnsToVideoMemoryAtItsSeventhUse) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  SURFOBJ *screen = Make(kScreen);
  SURFOBJ *dfb = Make(kDfbDib);
  // Stays valid while the bitmap moves; only its kind and data change, which is how the test
  // follows the move.
  DeviceSurface *d = (DeviceSurface *)dfb->dhsurf;
  Noise(dfb, 5);
  Clone contents = CloneOf(dfb);
  RECTL rect = {0, 0, kW, kH};
  POINTL point = {0, 0};
  // One use is one copy from the bitmap to the screen. The primitive tells where the source was at
  // that moment: CopyNativeToScreen reads system memory, BltScreenToScreen video memory.
  auto use = [&]() {
    g_calls.clear();
    EXPECT_TRUE(Copy()(screen, dfb, nullptr, nullptr, &rect, &point));
    return Primitives();
  };
  for (int i = 1; i <= 6; i++) {
    EXPECT_EQ(use(), std::vector<std::string>{"CopyNativeToScreen"}) << "use " << i;
  }
  // The move comes before the drawing of the same call, so the seventh copy already reads from
  // video memory.
  EXPECT_EQ(use(), std::vector<std::string>{"BltScreenToScreen"}) << "the seventh use";
  EXPECT_EQ(d->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
  EXPECT_EQ(Differences(dfb, contents, "recached"), 0u) << "the contents came back";

  // Evicted again, with video memory taken by permanent nodes: the seventh use fails to move it.
  ASSERT_TRUE(MoveDfbToDib(pdev, (OffscreenNode *)d->data));
  // Kept so that they can be given back. They are allocated at the bitmap's own size until that
  // fails, so no room for the bitmap is left, while freeing a single one makes enough.
  std::vector<OffscreenNode *> hogs;
  while (OffscreenNode *n = AllocOffscreenBitmap(pdev, kW, kH, TRUE)) hogs.push_back(n);
  // Goes well past seven uses, to show that a failed move neither breaks the copy nor changes its
  // route.
  for (int i = 1; i <= 20; i++) {
    EXPECT_EQ(use(), std::vector<std::string>{"CopyNativeToScreen"}) << "use " << i << " with memory full";
  }
  FreeOffscreenBitmap(pdev, hogs.back());   // frees video memory: a new stamp
  // The count starts over once memory is freed: the twenty uses before do not make the first one
  // here move the bitmap.
  for (int i = 1; i <= 6; i++) {
    EXPECT_EQ(use(), std::vector<std::string>{"CopyNativeToScreen"}) << "use " << i << " after memory was freed";
  }
  EXPECT_EQ(use(), std::vector<std::string>{"BltScreenToScreen"});
  EXPECT_EQ(Differences(dfb, contents, "recached-again"), 0u);
  // The last node has been freed already; dropping it keeps the loop below from freeing it twice.
  hogs.pop_back();
  for (OffscreenNode *n : hogs) FreeOffscreenBitmap(pdev, n);
  Release();
}

TEST_F(RoutingTest, DmaReadBackContentsComeBackToVideoMemory) {
  BootWithDma(32);
  DisplayPdev *pdev = Pdev();
  SURFOBJ *screen = Make(kScreen);
  SURFOBJ *dfb = Make(kDfbVideo);
  Noise(dfb, 11);
  Clone contents = CloneOf(dfb);
  // Turning the mode off and on again makes the driver take the bitmap out of video memory by
  // itself, where the other tests call MoveDfbToDib.
  ASSERT_TRUE(GdiAssertMode(&board_.driver, FALSE));
  ASSERT_TRUE(GdiAssertMode(&board_.driver, TRUE));
  DeviceSurface *d = (DeviceSurface *)dfb->dhsurf;
  ASSERT_EQ(d->kind, (uint32_t)DFB_IN_DIB);
  EXPECT_GE((uint8_t *)((SURFOBJ *)d->data)->pvScan0, pdev->dmaBuffer);
  EXPECT_EQ(Differences(dfb, contents, "dma-dib"), 0u);
  RECTL rect = {0, 0, kW, kH};
  POINTL point = {0, 0};
  // Seven uses are what it takes to re-cache an evicted bitmap; the check after the loop is on the
  // last.
  for (int i = 0; i < 7; i++) Copy()(screen, dfb, nullptr, nullptr, &rect, &point);
  EXPECT_EQ(d->kind, (uint32_t)DFB_IN_VIDEO_MEMORY);
  EXPECT_EQ(Differences(dfb, contents, "dma-back"), 0u);
  Release();
  EXPECT_EQ(KvxErrorCount(), 0u);
}

TEST_F(RoutingTest, TheSemaphoreIsTakenOnlyWithAClientAndReleasedBeforeTheEngine) {
  Boot(16);
  DisplayPdev *pdev = Pdev();
  SURFOBJ *screen = Make(kScreen);
  RECTL rect = kTarget;
  POINTL point = kSourcePoint;
  // All zero, since no pixels are compared here: the table only has to make the translation
  // non-trivial, so that the engine draws.
  ULONG table[256] = {};
  XLATEOBJ mapped = {2, XO_TABLE, 0, 0, 256, table};
  std::vector<RECTL> complex = kClips[2];
  CLIPOBJ *clip = EngCreateClip();
  GdiSetClipRects(clip, complex.data(), (ULONG)complex.size());
  for (ULONG attached : {0u, 1u}) {
    SCOPED_TRACE(attached);
    // Set by hand in place of a real client; it is put back to 0 before Release.
    pdev->clientAttach = attached;
    // Both counters run on across passes, so each pass compares with its own starting values.
    ULONG before = GdiSemaphoreAcquisitions(), underLock = GdiEngineBlitsUnderSemaphore();
    g_semaphoreHeldInPrimitive = 0;
    GdiSemaphoreResetDeepest();
    // The chip draws; the engine draws after a wait; a copy under a complex clip nests DrvBitBlt.
    EXPECT_TRUE(Blt()(screen, nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, nullptr, nullptr, 0x5555));
    EXPECT_TRUE(Blt()(screen, screen, nullptr, nullptr, &mapped, &rect, &point, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_TRUE(Copy()(screen, screen, clip, nullptr, &rect, &point));
    EXPECT_TRUE(Copy()(screen, screen, nullptr, &mapped, &rect, &point));
    // Four calls make six acquisitions, because nested work takes the semaphore again. With the
    // depth limit below, this means it is released and retaken rather than held twice.
    EXPECT_EQ(GdiSemaphoreAcquisitions() - before, attached ? 6u : 0u);
    // The two are the invert and the copy under the complex clip, whose three rectangles fit one
    // batch. The two calls with a table end in the engine and reach no primitive.
    EXPECT_EQ(g_semaphoreHeldInPrimitive, attached ? 2u : 0u) << "held while the chip draws";
    EXPECT_EQ(GdiEngineBlitsUnderSemaphore(), underLock) << "never held in the engine";
    EXPECT_LE(GdiSemaphoreDeepest(), 1u) << "released before the nested DrvBitBlt";
    EXPECT_EQ(GdiSemaphoresHeld(), 0u);
  }
  pdev->clientAttach = 0;
  EngDeleteClip(clip);
  Release();
}

}  // namespace
