// kora-board desktop [--mode WIDTHxHEIGHTxBPP] [--cursor X,Y] [--gl] OUT.png: boots the board with the display driver,
// draws a desktop the way the engine would for applications (every call through the engine's
// dispatch to the driver's hooked entries or the engine's own routines): a brushed background,
// windows with frames, title bars and client areas painted by DrvPaint, frame lines stroked,
// titles and menus drawn as text (the menus over opaque rectangles), monochrome and colour
// icons blitted from host bitmaps, a device bitmap drawn offscreen and copied out as a source,
// and a window moved by a screen-to-screen copy; at 8 bpp the palette is loaded and with --cursor
// the pointer shown, as the engine would. With --gl an OpenGL window (a 16-bit mode only: opengl32
// finds the client driver on no other) stands behind the other windows at the right, drawn through
// opengl32 and the client driver and swapped to its visible part. The chip's scan-out is written
// as a PNG.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "board_desktop_gl.h"
#include "board_pointer.h"
#include "board_set.h"
#include "display.h"
#include "gdi/display_driver.h"
#include "gdi/gdi_system.h"
#include "kvx/engine.h"
#include "png_file.h"
#include "win32/win32.h"

typedef HBITMAP(APIENTRY *CreateDeviceBitmapProc)(DHPDEV, SIZEL, ULONG);
typedef VOID(APIENTRY *DeleteDeviceBitmapProc)(DHSURF);

#define MIX_COPYPEN 0x0D0D

static const char *g_output;
static int g_result;
static bool g_cursor;   // --cursor X,Y: the pointer shown with its hot spot there
static bool g_gl;       // --gl: an OpenGL window behind the others
static LONG g_cursorX, g_cursorY;

// A colour in the screen's format: at 8 bpp the index of the driver's default palette (red in
// bits 0-2, green 3-5, blue 6-7), 5-5-5 at 16, 8-8-8 at 32.
static ULONG colour_of(const DisplayPdev *pdev, ULONG rgb) {
  ULONG r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  switch (pdev->bitsPerPixel) {
    case 8: return (r >> 5) | (g >> 5) << 3 | (b >> 6) << 6;
    case 16: return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    default: return rgb;
  }
}

// A rectangle painted with a brush through a rectangle clip, as DrvPaint gets it.
static void paint(SURFOBJ *so, BRUSHOBJ *brush, RECTL rect, POINTL origin = {0, 0}) {
  CLIPOBJ *clip = EngCreateClip();
  GdiSetClipRects(clip, &rect, 1);
  GdiPaint(so, clip, brush, &origin, MIX_COPYPEN);
  EngDeleteClip(clip);
}

static void paint_solid(SURFOBJ *so, const DisplayPdev *pdev, ULONG rgb, RECTL rect) {
  BRUSHOBJ *brush = GdiCreateBrush(colour_of(pdev, rgb), nullptr, nullptr, 0, so);
  paint(so, brush, rect);
  GdiDeleteBrush(brush);
}

// Text in the built-in font with its baseline at (x, y), over an opaque rectangle of its own
// background when `opaque` is set, clipped to `clip`.
static void text(SURFOBJ *so, const DisplayPdev *pdev, const char *s, LONG x, LONG y, ULONG fore, ULONG back,
                 bool opaque, RECTL clipRect) {
  STROBJ *str = GdiCreateString(s, x, y, FALSE, 0);
  BRUSHOBJ *foreBrush = GdiCreateBrush(colour_of(pdev, fore), nullptr, nullptr, 0, so);
  BRUSHOBJ *backBrush = GdiCreateBrush(colour_of(pdev, back), nullptr, nullptr, 0, so);
  CLIPOBJ *clip = EngCreateClip();
  GdiSetClipRects(clip, &clipRect, 1);
  RECTL background = {str->rclBkGround.left - 2, str->rclBkGround.top - 2, str->rclBkGround.right + 2,
                      str->rclBkGround.bottom + 2};
  GdiTextOut(so, str, nullptr, clip, nullptr, opaque ? &background : nullptr, foreBrush, backBrush, nullptr,
             MIX_COPYPEN);
  EngDeleteClip(clip);
  GdiDeleteBrush(foreBrush);
  GdiDeleteBrush(backBrush);
  GdiDeleteString(str);
}

// A rectangle outlined by a closed path of four segments, and a line under the menu.
static void frame_lines(SURFOBJ *so, const DisplayPdev *pdev, RECTL r, ULONG rgb) {
  LINEATTRS solid = {};
  BRUSHOBJ *pen = GdiCreateBrush(colour_of(pdev, rgb), nullptr, nullptr, 0, so);
  PATHOBJ *path = GdiCreatePath(0);
  POINTFIX box[4] = {{r.left << 4, r.top << 4}, {(r.right - 1) << 4, r.top << 4},
                     {(r.right - 1) << 4, (r.bottom - 1) << 4}, {r.left << 4, (r.bottom - 1) << 4}};
  GdiAddSubpath(path, box, 4, TRUE);
  GdiStrokePath(so, path, nullptr, nullptr, pen, nullptr, &solid, MIX_COPYPEN);
  GdiDeletePath(path);
  RECTL bounds = {r.left, r.top + 37, r.right, r.top + 38};
  GdiLineTo(so, nullptr, pen, r.left + 3, r.top + 37, r.right - 3, r.top + 37, &bounds, MIX_COPYPEN);
  GdiDeleteBrush(pen);
}

// A window: a dark frame with a light edge line, a title bar with its title, a menu line and a
// light client area.
static void draw_window(SURFOBJ *so, const DisplayPdev *pdev, RECTL r, ULONG title, const char *name) {
  paint_solid(so, pdev, 0x202020, r);
  paint_solid(so, pdev, title, {r.left + 3, r.top + 3, r.right - 3, r.top + 21});
  paint_solid(so, pdev, 0xF0F0E8, {r.left + 3, r.top + 23, r.right - 3, r.bottom - 3});
  frame_lines(so, pdev, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 0xA0A0A0);
  RECTL bar = {r.left + 3, r.top + 3, r.right - 3, r.top + 21};
  text(so, pdev, name, r.left + 8, r.top + 16, 0xFFFFFF, title, false, bar);
  RECTL menu = {r.left + 3, r.top + 23, r.right - 3, r.top + 37};
  text(so, pdev, "FILE  EDIT  VIEW  HELP", r.left + 8, r.top + 34, 0x000000, 0xD0D0D0, true, menu);
}

// Host bitmaps of the engine's: a 32x32 monochrome icon and a 32x32 colour icon in the screen's
// format.
struct HostBitmap {
  HSURF handle;
  SURFOBJ *so;
};

static HostBitmap host_bitmap(ULONG format) {
  HostBitmap b;
  b.handle = (HSURF)EngCreateBitmap(SIZEL{32, 32}, 0, format, BMF_TOPDOWN, nullptr);
  b.so = b.handle ? EngLockSurface(b.handle) : nullptr;
  return b;
}

static void free_bitmap(HostBitmap &b) {
  if (b.so) EngUnlockSurface(b.so);
  if (b.handle) EngDeleteSurface(b.handle);
}

static void put_pixel(SURFOBJ *so, LONG x, LONG y, ULONG bytes, ULONG value) {
  uint8_t *p = (uint8_t *)so->pvScan0 + (intptr_t)y * so->lDelta + x * (LONG)bytes;
  memcpy(p, &value, bytes);
}

static void draw_icons(SURFOBJ *screen, const DisplayPdev *pdev, LONG x, LONG y) {
  // A monochrome icon: a ring, drawn in two colours through a translation table.
  HostBitmap mono = host_bitmap(BMF_1BPP);
  HostBitmap colour = host_bitmap(pdev->bitmapFormat);
  if (!mono.so || !colour.so) {
    free_bitmap(mono);
    free_bitmap(colour);
    return;
  }
  for (LONG j = 0; j < 32; j++) {
    for (LONG i = 0; i < 32; i++) {
      LONG dx = i - 16, dy = j - 16, d = dx * dx + dy * dy;
      if (d < 225 && d > 64) ((uint8_t *)mono.so->pvScan0)[j * mono.so->lDelta + i / 8] |= (uint8_t)(0x80 >> (i % 8));
      ULONG rgb = (ULONG)(i * 8) << 16 | (ULONG)(j * 8) << 8 | (ULONG)((i + j) * 4);
      put_pixel(colour.so, i, j, pdev->bytesPerPixel, colour_of(pdev, d < 200 ? rgb : 0x3060A0));
    }
  }
  ULONG monoColours[2] = {colour_of(pdev, 0x3060A0), colour_of(pdev, 0xFFD020)};
  XLATEOBJ xlate = {1, XO_TABLE, 0, 0, 2, monoColours};
  POINTL origin = {0, 0};
  for (int k = 0; k < 4; k++) {
    RECTL at = {x, y + 48 * k, x + 32, y + 48 * k + 32};
    if (k % 2 == 0) {
      GdiBitBlt(screen, mono.so, nullptr, nullptr, &xlate, &at, &origin, nullptr, nullptr, nullptr, 0xCCCC);
    } else {
      GdiBitBlt(screen, colour.so, nullptr, nullptr, nullptr, &at, &origin, nullptr, nullptr, nullptr, 0xCCCC);
    }
  }
  free_bitmap(mono);
  free_bitmap(colour);
}

// A small picture drawn into a device bitmap (in video memory while it has room) and copied out
// as a source into the client areas.
static void draw_offscreen(GdiBoard *board, SURFOBJ *screen, const DisplayPdev *pdev, const RECTL *targets,
                           int count) {
  CreateDeviceBitmapProc create =
      (CreateDeviceBitmapProc)(void (*)(void))board->driver.entries[INDEX_DrvCreateDeviceBitmap];
  DeleteDeviceBitmapProc remove =
      (DeleteDeviceBitmapProc)(void (*)(void))board->driver.entries[INDEX_DrvDeleteDeviceBitmap];
  HBITMAP hbm = create(board->driver.pdev, SIZEL{120, 60}, pdev->bitmapFormat);
  if (!hbm) {
    return;
  }
  SURFOBJ *dfb = EngLockSurface((HSURF)hbm);
  paint_solid(dfb, pdev, 0xFFFFFF, {0, 0, 120, 60});
  for (int i = 0; i < 6; i++) {
    paint_solid(dfb, pdev, 0xC04040 + 0x002010 * i, {10 + 17 * i, 50 - 7 * i, 24 + 17 * i, 55});
  }
  POINTL origin = {0, 0};
  for (int i = 0; i < count; i++) {
    RECTL at = targets[i];
    GdiCopyBits(screen, dfb, nullptr, nullptr, &at, &origin);
  }
  EngUnlockSurface(dfb);
  remove(((SURFOBJ *)hbm)->dhsurf);
  EngDeleteSurface((HSURF)hbm);
}

bool BoardWriteScreen(const char *path) {
  std::vector<ULONG> pixels(4096 * 4096);
  ULONG width = 0, height = 0;
  if (!KvxScreen(pixels.data(), (ULONG)pixels.size(), &width, &height)) {
    return false;
  }
  std::vector<uint8_t> rgb((size_t)width * height * 3);
  for (size_t i = 0; i < (size_t)width * height; i++) {
    rgb[3 * i] = (uint8_t)(pixels[i] >> 16);
    rgb[3 * i + 1] = (uint8_t)(pixels[i] >> 8);
    rgb[3 * i + 2] = (uint8_t)pixels[i];
  }
  char error[256];
  if (!writePng(path, (int)width, (int)height, rgb.data(), error, sizeof error)) {
    fprintf(stderr, "kora-board: %s\n", error);
    return false;
  }
  printf("wrote %s: %lu x %lu\n", path, (unsigned long)width, (unsigned long)height);
  return true;
}

static void draw_desktop(GdiBoard *board) {
  const DisplayPdev *pdev = (const DisplayPdev *)board->driver.pdev;
  // The palette at 8 bpp, as the engine loads it, and the pointer when one was asked for.
  if (!BoardLoadPaletteAndPointer(board, g_cursor, g_cursorX, g_cursorY)) {
    fprintf(stderr, "kora-board: the driver refused the palette or the pointer\n");
    return;
  }
  SURFOBJ *screen = EngLockSurface(board->driver.surface);
  LONG w = (LONG)pdev->screenWidth, h = (LONG)pdev->screenHeight;

  // The background: an 8x8 monochrome pattern in two blues, realised by the driver.
  static const uint8_t kWeave[8] = {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11};
  uint8_t weaveRows[8][4] = {};
  for (int i = 0; i < 8; i++) weaveRows[i][0] = kWeave[i];
  SURFOBJ weave = {};
  weave.sizlBitmap = {8, 8};
  weave.pvBits = weave.pvScan0 = weaveRows;
  weave.lDelta = 4;
  weave.iBitmapFormat = BMF_1BPP;
  ULONG blues[2] = {colour_of(pdev, 0x204878), colour_of(pdev, 0x3868A0)};
  XLATEOBJ blueXlate = {1, XO_TABLE, 0, 0, 2, blues};
  BRUSHOBJ *background = GdiCreateBrush(0, &weave, &blueXlate, 0, screen);
  paint(screen, background, {0, 0, w, h});
  GdiDeleteBrush(background);

  // The OpenGL window's frame at the right, painted first: every other window stands in front of
  // it. Its client area, below the frame's menu line, is the OpenGL window.
  RECTL glFrame = {w - DESKTOP_GL_WIDTH - 6, h / 2 - 70, w, h / 2 - 70 + DESKTOP_GL_HEIGHT + 41};
  if (g_gl) draw_window(screen, pdev, glFrame, 0x600060, "OPENGL - LIT SPHERE");

  RECTL windows[3] = {{40, 40, 40 + w / 2, 40 + h / 2},
                      {w / 3, h / 3, w / 3 + w / 2, h / 3 + h / 2},
                      {w / 5, h / 2, w / 5 + w / 3, h / 2 + h / 3}};
  ULONG titles[3] = {0x000080, 0x008040, 0x804000};
  const char *names[3] = {"KORA 128 - DISPLAY", "DEVICE BITMAPS", "COPIES"};
  for (int i = 0; i < 3; i++) draw_window(screen, pdev, windows[i], titles[i], names[i]);
  RECTL pictures[2] = {{windows[1].left + 10, windows[1].top + 42, windows[1].left + 130, windows[1].top + 102},
                       {windows[2].left + 10, windows[2].top + 42, windows[2].left + 130, windows[2].top + 102}};
  draw_offscreen(board, screen, pdev, pictures, 2);
  draw_icons(screen, pdev, w - 56, 24);

  // The last window moves down and to the right over the others.
  RECTL moved = {windows[2].left + 30, windows[2].top + 20, windows[2].right + 30, windows[2].bottom + 20};
  POINTL from = {windows[2].left, windows[2].top};
  GdiCopyBits(screen, screen, nullptr, nullptr, &moved, &from);
  EngUnlockSurface(screen);

  DesktopGl gl = {};
  if (g_gl) {
    // The desktop's windows as the window manager knows them, in front of the OpenGL window; the
    // display driver writes what is left visible of it into its page, and the swap copies only that.
    const RECTL above[3] = {windows[0], windows[1], moved};
    GdiConnectEscapes(&board->driver);
    KvUserSetScreenSize((int)w, (int)h);
    std::string report = DesktopGlOpen(glFrame.left + 3, glFrame.top + 38, above, 3, &gl) ? DesktopGlShow(&gl) : "";
    printf("%s", report.c_str());
    if (report.empty()) {
      fprintf(stderr, "kora-board: the OpenGL window could not be drawn\n");
      DesktopGlClose(&gl);
      GdiConnectEscapes(nullptr);
      return;
    }
  }

  ULONG errors = KvxErrorCount();
  printf("engine errors: %lu\n", (unsigned long)errors);
  for (ULONG i = 0; i < errors; i++) {
    KvxErrorRecord error;
    printf("  %s\n", KvxErrorAt(i, &error) ? error.text : "(no longer kept)");
  }
  g_result = BoardWriteScreen(g_output) && errors == 0 ? 0 : 1;
  if (g_gl) {
    DesktopGlClose(&gl);
    GdiConnectEscapes(nullptr);
  }
}

int BoardDrawDesktop(int argc, char **argv) {
  const char *mode = "800x600x16";
  g_output = nullptr;
  g_cursor = false;
  g_gl = false;
  for (int i = 0; i < argc; i++) {
    if (strcmp(argv[i], "--gl") == 0) {
      g_gl = true;
    } else if (strcmp(argv[i], "--mode") == 0 && i + 1 < argc) {
      mode = argv[++i];
    } else if (strcmp(argv[i], "--cursor") == 0 && i + 1 < argc) {
      long x = 0, y = 0;
      char end = 0;
      if (sscanf(argv[++i], "%ld,%ld%c", &x, &y, &end) != 2) {
        g_output = nullptr;
        break;
      }
      g_cursor = true;
      g_cursorX = (LONG)x;
      g_cursorY = (LONG)y;
    } else if (!g_output) {
      g_output = argv[i];
    } else {
      g_output = nullptr;
      break;
    }
  }
  if (!g_output) {
    fprintf(stderr, "usage: kora-board desktop [--mode WIDTHxHEIGHTxBPP] [--cursor X,Y] [--gl] OUT.png\n");
    return 2;
  }
  unsigned width = 0, height = 0, bpp = 0;
  if (g_gl && sscanf(mode, "%ux%ux%u", &width, &height, &bpp) == 3 && bpp != 16) {
    fprintf(stderr, "kora-board: --gl needs a 16-bit mode: opengl32 finds the client driver only there\n");
    return 2;
  }
  if (g_gl) KvglSetDisplayFormat(16, FALSE);
  g_result = 1;
  int status = BoardAtMode(mode, draw_desktop);
  return status ? status : g_result;
}
