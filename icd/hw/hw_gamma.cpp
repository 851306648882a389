// The gamma-ramp extension entry points: three 256-byte ramps to and from the display driver's
// 1536-byte GammaRamp block.
#include "hw/hw_context.h"
#include "escapes.h"

// Carries each ramp byte in the high half of a 16-bit entry, so 0x80 goes to the driver as 0x8000
// and comes back as 0x80. Both calls use ExtEscape on the screen DC and return 0 for a null ramp
// or a missing DC. Setting returns the escape's own result, which can be negative, while getting
// returns just 0 or 1.
extern "C" int WINAPI wglSetDeviceGammaRampKelvra(const GLubyte *first, const GLubyte *second, const GLubyte *third) {
  if (!first || !second || !third)
    return 0;
  HDC screen = GetDC(nullptr);
  if (!screen)
    return 0;
  GammaRamp ramp;
  for (int i = 0; i < 256; i++) {
    ramp.red[i] = (unsigned short)(first[i] << 8);
    ramp.green[i] = (unsigned short)(second[i] << 8);
    ramp.blue[i] = (unsigned short)(third[i] << 8);
  }
  DWORD answer = 0;
  int result = ExtEscape(screen, ESCAPE_SET_GAMMA_RAMP, sizeof ramp, (LPCSTR)&ramp, sizeof answer, (LPSTR)&answer);
  ReleaseDC(nullptr, screen);
  return result;
}

extern "C" int WINAPI wglGetDeviceGammaRampKelvra(GLubyte *first, GLubyte *second, GLubyte *third) {
  if (!first || !second || !third)
    return 0;
  HDC screen = GetDC(nullptr);
  if (!screen)
    return 0;
  GammaRamp ramp;
  DWORD request = 0;
  int result = ExtEscape(screen, ESCAPE_GET_GAMMA_RAMP, sizeof request, (LPCSTR)&request, sizeof ramp, (LPSTR)&ramp);
  // The caller's arrays are written only after a positive answer; otherwise they keep their
  // contents.
  if (result <= 0) {
    ReleaseDC(nullptr, screen);
    return 0;
  }
  for (int i = 0; i < 256; i++) {
    first[i] = (GLubyte)(ramp.red[i] >> 8);
    second[i] = (GLubyte)(ramp.green[i] >> 8);
    third[i] = (GLubyte)(ramp.blue[i] >> 8);
  }
  ReleaseDC(nullptr, screen);
  return 1;
}
