// The gamma ramp as an application sets it: the client driver's extension entry points, through
// opengl32 and gdi32's escapes, reach the display driver and, above 8 bits per pixel, the DAC.
#include "display_fixture.h"
#include "gdi/driver_calls.h"
#include "kvx/engine.h"
#include "opengl32/front.h"
#include "win32/gdi32.h"

namespace {

// Boots at 640x480 in 16 bits, routes gdi32's escapes to the display driver and fetches the set
// and get entry points by name through wglGetProcAddress. One test sends a ramp down and back,
// then swaps the escape handler to see what a refused call does. The other paints a wedge straight
// into the frame buffer and checks the composed screen under two ramps.
typedef int(WINAPI *SetRampProc)(const GLubyte *, const GLubyte *, const GLubyte *);
typedef int(WINAPI *GetRampProc)(GLubyte *, GLubyte *, GLubyte *);

// File-scope because the escape handler is a plain function with no context argument; the test
// sets both before it installs the handler.
GdiDisplayDriver *g_counted;
int g_escapes;

// Counts the escape and still forwards it to the driver, so a call that does get through behaves
// as usual.
int CountingEscape(HDC, int escape, int inBytes, const void *in, int outBytes, void *out) {
  g_escapes++;
  return (int)GdiEscape(g_counted, (ULONG)escape, (ULONG)inBytes, (void *)in, (ULONG)outBytes, out);
}

class GammaThroughOpenGl : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    BootAt(GdiDevmode(640, 480, 16, 60));
    GdiRouteEscapes(&board_.driver);
    // The window comes before the lookups because wglGetProcAddress answers for the current
    // context.
    ASSERT_TRUE(KvglCreateWindow(0, 0, 64, 64, KVGL_SINGLE_BUFFERED, &window_));
    set_ = (SetRampProc)(void (*)(void))wglGetProcAddress("wglSetDeviceGammaRampKelvra");
    get_ = (GetRampProc)(void (*)(void))wglGetProcAddress("wglGetDeviceGammaRampKelvra");
    ASSERT_NE(set_, nullptr);
    ASSERT_NE(get_, nullptr);
  }
  // The window goes first, while the escapes still reach a driver that is up.
  void TearDown() override {
    KvglDestroyWindow(&window_);
    GdiRouteEscapes(nullptr);
    DisplayTest::TearDown();
  }
  KvglWindow window_ = {};
  SetRampProc set_ = nullptr;
  GetRampProc get_ = nullptr;
};

TEST_F(GammaThroughOpenGl, TheRampRoundTripsAndRefusalsLeaveTheArrays) {
  GLubyte ramp[256], back[3][256];
  for (int i = 0; i < 256; i++) {
    ramp[i] = (GLubyte)i;
  }
  EXPECT_EQ(set_(ramp, ramp, ramp), 1);
  ASSERT_EQ(get_(back[0], back[1], back[2]), 1);
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(memcmp(back[r], ramp, 256), 0) << r;
  }

  g_counted = &board_.driver;
  g_escapes = 0;
  KvGdiSetEscapeHandler(CountingEscape);
  // The null sits in a different place in each call, third for the set and second for the get, so
  // checking the first pointer alone would not pass.
  EXPECT_EQ(set_(ramp, ramp, nullptr), 0);
  EXPECT_EQ(get_(back[0], nullptr, back[2]), 0);
  EXPECT_EQ(g_escapes, 0) << "a null array sends no escape";

  // A display that answers no escape leaves the caller's arrays as they were.
  KvGdiSetEscapeHandler(nullptr);
  // The round trip left ramp values here; one repeated byte makes a write to nearly any entry
  // show.
  memset(back, 0xA5, sizeof(back));
  EXPECT_EQ(get_(back[0], back[1], back[2]), 0);
  for (int r = 0; r < 3; r++) {
    for (int i = 0; i < 256; i++) {
      ASSERT_EQ(back[r][i], 0xA5) << r << " " << i;
    }
  }
}

TEST_F(GammaThroughOpenGl, TheComposedScreenAt16BppShowsTheRamp) {
  // A grey wedge: column c (0 to 31) holds 5-5-5 grey c.
  for (uint32_t y = 0; y < 480; y++) {
    uint16_t *row = (uint16_t *)(Pdev()->frameBuffer + y * Pdev()->screenPitch);
    for (int x = 0; x < 640; x++) {
      uint16_t c = (uint16_t)(x % 32);
      row[x] = (uint16_t)(c << 10 | c << 5 | c);
    }
  }
  GLubyte first[256], second[256], third[256];
  for (int i = 0; i < 256; i++) {
    // Three different ramps, so that swapped channels would show.
    first[i] = (GLubyte)(255 - i);
    second[i] = (GLubyte)(i / 2);
    third[i] = (GLubyte)i;
  }
  ASSERT_EQ(set_(first, second, third), 1);
  std::vector<ULONG> screen(640 * 480);
  ULONG width = 0, height = 0;
  ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
  for (int c = 0; c < 32; c++) {
    // Grey 16 widens to 16 << 3 | 16 >> 2 = 132, and the ramps turn that into 123, 66 and 132, so
    // the pixel wanted is 0x7B4284.
    ULONG v = (ULONG)(c << 3 | c >> 2);   // the 5-bit grey widened
    ULONG want = (255 - v) << 16 | (v / 2) << 8 | v;
    // Column 64 + c holds grey c because 64 is a multiple of 32, and it lies to the right of the
    // 64-pixel-wide window.
    EXPECT_EQ(screen[(size_t)100 * 640 + (size_t)(64 + c)], want) << c;
  }
  // The identity ramp gives the plain wedge back.
  for (int i = 0; i < 256; i++) {
    first[i] = second[i] = third[i] = (GLubyte)i;
  }
  ASSERT_EQ(set_(first, second, third), 1);
  ASSERT_TRUE(KvxScreen(screen.data(), (ULONG)screen.size(), &width, &height));
  EXPECT_EQ(screen[(size_t)100 * 640 + 64 + 31], 0xFFFFFFu);
  EXPECT_EQ(screen[(size_t)100 * 640 + 64 + 16], 0x848484u);
}

}  // namespace
