// opengl32 on the board finds the client driver as the system does: the display driver names it
// through OPENGL_GETINFO (only at 16 bits per pixel) and the registry's OpenGL driver entry of that
// name gives the file it loads. Each test is its own process, so opengl32 starts unloaded.
#include "display_fixture.h"
#include "opengl32/front.h"
#include "win32/kernel32.h"
#include "win32/user32.h"
#include "administrator.h"

static const char kOpenGLDrivers[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\OpenGLDrivers";

// Connecting the display driver's escapes writes the entry, as the display's installation does.
class IcdDiscoveryTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (GetModuleHandleA("Vnxoglnt.dll")) {
      GTEST_SKIP() << "opengl32 has loaded its client driver already in this process; run the test alone";
    }
  }
  void Boot(ULONG bitsPerPixel) {
    KvUserSetScreenSize(640, 480);
    BootAt(GdiDevmode(640, 480, bitsPerPixel, 60));
    GdiConnectEscapes(&board_.driver);
  }
  void TearDown() override {
    if (window_) {
      DestroyWindow(window_);
    }
    GdiConnectEscapes(nullptr);
    DisplayTest::TearDown();
  }
  // A context on a fresh window's DC, or null; the DC's pixel format is the display's first.
  HGLRC Context() {
    window_ = CreateWindowExA(0, "c", "w", WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window_);
    PIXELFORMATDESCRIPTOR pfd = {};
    if (DescribePixelFormat(dc, 1, sizeof(pfd), &pfd)) {
      SetPixelFormat(dc, 1, &pfd);
    }
    return wglCreateContext(dc);
  }
  HWND window_ = nullptr;
};

TEST_F(IcdDiscoveryTest, EightBitsPerPixelNamesNoDriver) {
  Boot(8);
  EXPECT_EQ(Context(), nullptr);
  EXPECT_EQ(GetModuleHandleA("Vnxoglnt.dll"), nullptr) << "nothing loaded";
}

TEST_F(IcdDiscoveryTest, ANameWithoutARegistryEntryLoadsNothing) {
  Boot(16);
  AsAdministrator([] {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kOpenGLDrivers, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, "KORA128"), ERROR_SUCCESS);
    RegCloseKey(key);
  });
  EXPECT_EQ(Context(), nullptr);
  EXPECT_EQ(GetModuleHandleA("Vnxoglnt.dll"), nullptr);
}

TEST_F(IcdDiscoveryTest, TheEntryOfTheAnsweredNameIsLoaded) {
  Boot(16);
  HGLRC rc = Context();
  EXPECT_NE(rc, nullptr);
  EXPECT_NE(GetModuleHandleA("Vnxoglnt.dll"), nullptr);
  if (rc) {
    EXPECT_TRUE(wglDeleteContext(rc));
  }
}
