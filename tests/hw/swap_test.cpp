// The buffer swap of a double-buffered window on the board at 640x480x16: the blits the swap sends
// through the context's push buffer for each kind of page, the copies by processor that take their
// place for a lost context or a swap from a thread whose context is not the window's, and the copy
// swap of a back buffer in memory. The contexts here never brought the chip up; a push buffer in
// test memory and an escape handler that answers the kick-offs stand in for the channel.
#include <string.h>

#include <thread>
#include <vector>

#include "board_fixture.h"
#include "escapes.h"
#include "gdi/driver_calls.h"
#include "hw/hw_blit.h"
#include "hw/hw_state.h"
#include "win32/gdi32.h"

namespace {

const GLuint kHalfWords = 0x4000;
const GLuint kHalfDma[2] = {0, 0x100000};

struct Blit {
  GLuint source, destination, size;
  bool operator==(const Blit &o) const {
    return source == o.source && destination == o.destination && size == o.size;
  }
};

GLuint Pair(GLint low, GLint high) { return ((GLuint)low & 0xFFFF) | (GLuint)high << 16; }

// The words each kick-off sent, read from the half the request names.
struct KickLog {
  std::vector<GLuint> halves[2];
  std::vector<std::vector<GLuint>> sent;
} g_kicks;

int AnswerKickoffs(HDC, int escape, int inBytes, const void *in, int outBytes, void *out) {
  if (escape != ESCAPE_KICKOFF || inBytes < (int)sizeof(KickoffRequest) || outBytes < (int)sizeof(KickoffRequest))
    return 0;
  KickoffRequest request;
  memcpy(&request, in, sizeof request);
  const std::vector<GLuint> &half = g_kicks.halves[request.start == kHalfDma[1] ? 1 : 0];
  const GLuint first = request.start == kHalfDma[1] ? 0 : request.start / 4;
  g_kicks.sent.emplace_back(half.begin() + first, half.begin() + first + (request.end - request.start) / 4);
  KickoffRequest answer = request;
  answer.context = 1;
  answer.channel = request.modeCounter;  // the mode counter the context holds: no mode change
  memcpy(out, &answer, sizeof answer);
  return 1;
}

std::vector<Blit> BlitsIn(const std::vector<GLuint> &words) {
  std::vector<Blit> blits;
  for (size_t i = 0; i + 5 < words.size(); i++)
    if (words[i] == 0x4E000 && words[i + 1] == 0x1011 && words[i + 2] == 0xCE300)
      blits.push_back({words[i + 3], words[i + 4], words[i + 5]});
  return blits;
}

struct Swaps : BoardWindows {
  std::vector<HwContext *> alive;

  void SetUp() override {
    BoardWindows::SetUp();
    g_kicks = KickLog();
    for (std::vector<GLuint> &half : g_kicks.halves) half.assign(kHalfWords + 64, 0xDEADBEEF);
  }
  void TearDown() override {
    GdiConnectEscapes(&board.driver);
    for (HwContext *hc : alive) {
      HwChannelState *s = &hc->hw;
      s->halfCpu = s->halfCpuBase[0] = s->halfCpuBase[1] = nullptr;
      s->halfWords = s->writeOffset = 0;
      s->lost = 1;
    }
    alive.clear();
    BoardWindows::TearDown();
  }

  // A double-buffered window with a context current in this thread; its back buffer holds a
  // pattern and the screen is cleared.
  WglDrawable *Open(int x, int y, int width, int height, ULONG_PTR *id = nullptr) {
    WglDrawable *d = BoardWindows::Open(x, y, width, height, id);
    if (!d) return nullptr;
    DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
    for (int row = 0; row < back->height; row++)
      for (int col = 0; col < back->width; col++) ((GLushort *)(back->base + row * back->pitch))[col] = BackPixel(col, row);
    memset(__wglDDraw.frameBase, 0, 480 * 1280);
    return d;
  }
  static GLushort BackPixel(int x, int y) { return (GLushort)(1 + x + 64 * y); }
  static GLushort Screen(int x, int y) { return ((const GLushort *)(__wglDDraw.frameBase + y * 1280))[x]; }

  // The context's channel made to look up: its words go into the test's halves.
  HwContext *Alive(ULONG_PTR id) {
    HwContext *hc = (HwContext *)__wglFindContextHandle((DWORD)id)->context;
    HwChannelState *s = &hc->hw;
    s->lost = 0;
    s->halfWords = kHalfWords;
    for (int i = 0; i < 2; i++) {
      s->halfCpuBase[i] = g_kicks.halves[i].data();
      s->halfDmaBase[i] = kHalfDma[i];
    }
    s->halfIndex = 0;
    s->halfCpu = s->halfCpuBase[0];
    s->halfDma = s->halfDmaBase[0];
    s->writeOffset = 0;
    s->generation = s->lastGeneration = 0;
    alive.push_back(hc);
    KvGdiSetEscapeHandler(AnswerKickoffs);
    return hc;
  }

  // The window's page as the display driver would leave it.
  static void WritePage(WglDrawable *d, GLuint state, int x, int y, const std::vector<SharedWindowRect> &rects,
                        GLuint count) {
    SharedWindowInfo *page = d->sharedInfo;
    page->state = state;
    page->origin = Pair(y, x);
    page->rectCount = count;
    // Past the 250 the record holds, the page's memory goes on.
    memcpy(page->rects, rects.data(), rects.size() * sizeof(SharedWindowRect));
    page->changeCount = page->changeCount + 1;
  }
  // The screen shows the back buffer inside the rectangles (screen coordinates) and nothing elsewhere.
  static void ExpectScreen(int originX, int originY, const std::vector<RECT> &shown) {
    int wrong = 0;
    for (int y = 0; y < 140; y++)
      for (int x = 0; x < 200; x++) {
        bool inside = false;
        for (const RECT &r : shown) inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        GLushort want = inside ? BackPixel(x - originX, y - originY) : 0;
        if (Screen(x, y) != want && wrong++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << ": 0x" << std::hex << Screen(x, y) << ", not 0x" << want;
      }
  }
};

// A window at (100, 50) split by one in front over (120, 60) to (140, 160): three visible
// rectangles.
const std::vector<RECT> kSplit = {{100, 50, 164, 60}, {100, 60, 120, 114}, {140, 60, 164, 114}};
const std::vector<SharedWindowRect> kSplitPage = {{100, 50, 164, 60}, {100, 60, 120, 114}, {140, 60, 164, 114}};

TEST_F(Swaps, EachPageKindSendsItsBlitsAndOneKickoff) {
  struct Case {
    const char *name;
    int x, y;  // the window
    GLuint state;
    std::vector<SharedWindowRect> rects;
    GLuint rectCount;
    GLboolean result;
    std::vector<Blit> blits;
  };
  std::vector<SharedWindowRect> many(251, SharedWindowRect{0, 0, 1, 1});
  many[250] = {5, 5, 6, 6};  // beyond the 250: not believed
  const Case cases[] = {
      {"maximised", 0, 0, SWI_WHOLE | SWI_FULL_SCREEN, {{0, 0, 640, 480}}, 1, GL_TRUE,
       {{Pair(0, 0), Pair(0, 0), Pair(64, 64)}}},
      {"split in three", 100, 50, SWI_LIST, kSplitPage, 3, GL_TRUE,
       {{Pair(0, 0), Pair(100, 50), Pair(64, 10)},
        {Pair(0, 10), Pair(100, 60), Pair(20, 54)},
        {Pair(40, 10), Pair(140, 60), Pair(24, 54)}}},
      {"off the left edge", -8, 10, SWI_ONE_RECT, {{0, 10, 56, 74}}, 1, GL_TRUE, {{Pair(8, 0), Pair(0, 10), Pair(56, 64)}}},
      {"a count past 250", 0, 0, SWI_LIST, many, 0xFFFFFFFF, GL_TRUE,
       std::vector<Blit>(250, Blit{Pair(0, 0), Pair(0, 0), Pair(1, 1)})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ULONG_PTR id = 0;
    WglDrawable *d = Open(c.x, c.y, 64, 64, &id);
    ASSERT_NE(d, nullptr);
    WritePage(d, c.state, c.x, c.y, c.rects, c.rectCount);
    HwContext *hc = Alive(id);
    // A lost primary fails every front lock: only the full-screen swap, which takes none, goes on.
    if (c.state & SWI_FULL_SCREEN) DdFaultLoseSurface(__wglDDraw.primary);
    g_kicks.sent.clear();
    EXPECT_EQ(d->swap(d), c.result);
    DdFaultsClear();
    ASSERT_EQ(g_kicks.sent.size(), 1u);
    EXPECT_EQ(BlitsIn(g_kicks.sent[0]), c.blits);
    EXPECT_EQ(hc->hw.chipSwaps, 1u) << "the swap went through the chip's blit";
    EXPECT_EQ(hc->hw.writeOffset, 0u);
    EXPECT_EQ(d->priv.fullScreen, (c.state & SWI_FULL_SCREEN) ? 1 : 0);
    EXPECT_EQ(d->originX, c.x);
    EXPECT_EQ(d->originY, c.y);
    TearDown();
    SetUp();
  }
}

// The blit's source is the chip's colour surface: after drawing to the front the swap points it
// at the back buffer for the blits and at the front again for the drawing that follows.
TEST_F(Swaps, AfterDrawingToTheFrontTheBlitsStillReadTheBackBuffer) {
  ULONG_PTR id = 0;
  WglDrawable *d = Open(100, 50, 64, 64, &id);
  ASSERT_NE(d, nullptr);
  WritePage(d, SWI_WHOLE, 100, 50, {{100, 50, 164, 114}}, 1);
  HwContext *hc = Alive(id);
  GlContext *gc = &hc->gc;
  HwChannelState *s = &hc->hw;
  s->frameBufferBase = (uintptr_t)__wglDDraw.frameBase;
  gc->colorBufferState.drawBuffer = GL_FRONT;
  gc->drawBuffer = &gc->buffers.frontBuffer;
  d->priv.deviceBufferMask |= BUFFER_FRONT | BUFFER_BACK;
  const GLuint front = (GLuint)((uintptr_t)gc->buffers.frontBuffer.base - s->frameBufferBase);
  const GLuint back = (GLuint)((uintptr_t)gc->buffers.backBuffer.base - s->frameBufferBase);
  ASSERT_NE(front, back);
  s->surfaceWords[HW_SURFACE_COLOR_OFFSET] = front;
  s->surfaceWords[HW_SURFACE_COLOR_PITCH] = (GLuint)gc->buffers.frontBuffer.strideBytes;
  const GLuint kOffsetHeader = 0x4830C;  // subchannel 4, the colour surface's offset
  EXPECT_TRUE(d->swap(d));
  ASSERT_EQ(g_kicks.sent.size(), 1u);
  const std::vector<GLuint> &sent = g_kicks.sent[0];
  size_t pointed = 0, blit = 0;
  for (size_t i = 0; i + 1 < sent.size(); i++) {
    if (sent[i] == kOffsetHeader && sent[i + 1] == back) pointed = i + 1;
    if (sent[i] == 0x4E000 && sent[i + 1] == 0x1011) blit = i + 1;
  }
  EXPECT_GT(pointed, 0u);
  EXPECT_GT(blit, pointed);
  // Queued behind the kick-off for the next primitives.
  const std::vector<GLuint> &next = g_kicks.halves[s->halfIndex];
  ASSERT_EQ(s->writeOffset, 6u);
  EXPECT_EQ(next[4], kOffsetHeader);
  EXPECT_EQ(next[5], front);
  EXPECT_EQ(s->surfaceWords[HW_SURFACE_COLOR_OFFSET], front);
}

TEST_F(Swaps, PagesWithNothingToShowSendNothing) {
  const struct {
    const char *name;
    GLuint state;
    GLboolean result;
  } cases[] = {{"nothing visible", SWI_EMPTY, GL_FALSE}, {"not written yet", SWI_UNKNOWN, GL_FALSE},
               {"a list without rectangles", SWI_LIST, GL_TRUE}};
  ULONG_PTR id = 0;
  WglDrawable *d = Open(100, 50, 64, 64, &id);
  ASSERT_NE(d, nullptr);
  HwContext *hc = Alive(id);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WritePage(d, c.state, 100, 50, {{100, 50, 164, 114}}, c.state == SWI_LIST ? 0 : 1);
    EXPECT_EQ(d->swap(d), c.result);
    EXPECT_EQ(hc->hw.writeOffset, 0u);
    EXPECT_TRUE(g_kicks.sent.empty());
    EXPECT_EQ(hc->hw.chipSwaps, 0u) << "no blit, no chip swap";
    ExpectScreen(100, 50, {});
  }
}

// The same rectangles by processor: for a lost context, and for swaps from threads whose context
// (none, or one on another window) has no business with this window's push buffer.
TEST_F(Swaps, WithoutTheWindowsLiveContextTheProcessorCopiesTheSameRectangles_Threads) {
  const char *const kinds[] = {"lost", "no context", "another window's context"};
  for (const char *kind : kinds) {
    SCOPED_TRACE(kind);
    ULONG_PTR id = 0, otherId = 0;
    WglDrawable *d = Open(100, 50, 64, 64, &id);
    ASSERT_NE(d, nullptr);
    WritePage(d, SWI_LIST, 100, 50, kSplitPage, 3);
    HDC otherDC = GetDC(Window(300, 300, 16, 16));
    SetPixelFormat(otherDC, 2, nullptr);
    otherId = DrvCreateContext(otherDC);
    contexts.push_back(otherId);
    ASSERT_NE(DrvSetContext(otherDC, otherId, nullptr), nullptr);
    HDC hdc = d->hdc;
    DrvReleaseContext(otherId);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    HwContext *own = Alive(id);
    HwContext *other = Alive(otherId);
    memset(__wglDDraw.frameBase, 0, 480 * 1280);
    // What each push buffer held before the swap (a make-current writes the clip rectangle).
    GLuint ownWords = own->hw.writeOffset, otherWords = other->hw.writeOffset;
    if (kind == kinds[0]) {
      own->hw.lost = 1;
      EXPECT_TRUE(d->swap(d));
    } else {
      // The window's context stays current here; the swap comes through the layer-swap entry
      // from a thread of its own.
      std::thread swapper([&] {
        if (kind == kinds[2]) {
          ASSERT_NE(DrvSetContext(otherDC, otherId, nullptr), nullptr) << "not current anywhere";
          otherWords = other->hw.writeOffset;
        }
        EXPECT_TRUE(DrvSwapLayerBuffers(hdc, 1));
        EXPECT_EQ(other->hw.writeOffset, otherWords);
        if (kind == kinds[2]) DrvReleaseContext(otherId);
        DllMain(nullptr, DLL_THREAD_DETACH, nullptr);
      });
      swapper.join();
    }
    EXPECT_TRUE(g_kicks.sent.empty());
    EXPECT_EQ(own->hw.chipSwaps, 0u) << "copied by the processor";
    EXPECT_EQ(other->hw.chipSwaps, 0u);
    EXPECT_EQ(own->hw.writeOffset, ownWords);
    ExpectScreen(100, 50, kSplit);
    TearDown();
    SetUp();
  }
}

TEST_F(Swaps, ABackBufferInMemoryIsCopiedInsideTheVisibleRectangles) {
  WglDrawable *d = Open(100, 50, 64, 64);
  ASSERT_NE(d, nullptr);
  DrawableSurface *back = &d->priv.surfaces[SURFACE_BACK];
  // A new size needs a new surface, which video memory refuses, and so does the old size after it.
  DdFaultVideoMemoryAt(1);
  ASSERT_EQ(back->update(back, &d->priv, 32, 32, BUFFER_BACK), SURFACE_UPDATE_IN_MEMORY);
  DdFaultVideoMemoryAt(1);
  ASSERT_EQ(back->update(back, &d->priv, 64, 64, BUFFER_BACK), SURFACE_UPDATE_IN_MEMORY);
  DdFaultsClear();
  ASSERT_EQ(d->swap, __wglSwapByCopy);
  WritePage(d, SWI_LIST, 100, 50, kSplitPage, 3);
  for (int row = 0; row < 64; row++)
    for (int col = 0; col < 64; col++) ((GLushort *)(back->base + row * back->pitch))[col] = BackPixel(col, row);
  memset(__wglDDraw.frameBase, 0, 480 * 1280);
  EXPECT_TRUE(d->swap(d));
  ExpectScreen(100, 50, kSplit);
}

TEST(CopyRows, AlignedRowsGoInBlocksAndAnyOtherByBytes) {
  // 37 bytes a row: two blocks and five bytes; offsets 0 and 1 for the aligned and unaligned kind.
  for (int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    std::vector<GLubyte> source(3 * 48 + 8), destination(3 * 48 + 8, 0xEE);
    for (size_t i = 0; i < source.size(); i++) source[i] = (GLubyte)i;
    __glHwCopyRows(destination.data() + shift, 48, source.data() + shift, 48, 37, 3);
    for (int row = 0; row < 3; row++)
      for (int i = 0; i < 48; i++) {
        const size_t at = (size_t)(shift + row * 48 + i);
        EXPECT_EQ(destination[at], i < 37 ? source[at] : 0xEE) << row << "," << i;
      }
  }
}

}  // namespace
