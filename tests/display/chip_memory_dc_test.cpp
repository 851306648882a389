// A memory DC's context on the booted board: its bitmap lies in system memory, which the chip's
// channel cannot reach, so its clear and its drawing stay in software and land in the bitmap.
#include "chip_fixture.h"
#include "dib16.h"

namespace {

class ChipMemoryDC : public ChipBoard {};

TEST_F(ChipMemoryDC, AClearOfAMemoryDCsContextLandsInItsBitmapNotOnTheChip) {
  OpenOnBoard();
  HDC dc = CreateCompatibleDC(nullptr);
  void *p = nullptr;
  HBITMAP bitmap = KvTestDib16(dc, 40, 30, false, &p);
  HGDIOBJ initial = SelectObject(dc, bitmap);
  ASSERT_TRUE(SetPixelFormat(dc, KVGL_SINGLE_BUFFERED, nullptr));
  HGLRC rc = wglCreateContext(dc);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  glDisable(GL_DITHER);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  const uint16_t *bits = (const uint16_t *)p;
  EXPECT_EQ(std::count(bits, bits + 40 * 30, (uint16_t)0x03E0), 40 * 30);
  EXPECT_EQ(KvxErrorCount(), 0u) << "the clear was handed to the chip";
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_TRUE(wglDeleteContext(rc));
  SelectObject(dc, initial);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
