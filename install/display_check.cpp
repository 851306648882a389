// Whether the screen is run by this package's display driver: only it answers the board escape.
#include "escapes.h"
#include "install.h"

INSTALL_EXPORT DWORD WINAPI DisplayDriverCheck(void) {
  HDC screen = GetDC(nullptr);
  if (!screen) {
    return 0;
  }
  DWORD escape = ESCAPE_BOARD;
  int answer = ExtEscape(screen, QUERYESCSUPPORT, sizeof(escape), (LPCSTR)&escape, 0, nullptr);
  ReleaseDC(nullptr, screen);
  return answer != 0 ? 1 : 0;
}
