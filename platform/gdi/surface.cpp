// Engine bitmaps and the surfaces a device associates with itself. A surface handle is the
// address of its record; the record starts with the SURFOBJ that EngLockSurface hands out.
#include "gdi/gdi_system.h"
#include "gdi/display_driver.h"
#include "gdi/engine_memory.h"
#include "win32/failure.h"

#include <stddef.h>
#include <string.h>

#include <set>

struct Surface {
  SURFOBJ so;
  FLONG hooks;
  bool ownsBits;
  ULONG locks;
};

static std::set<Surface *> g_surfaces;
static ULONG g_uniq = 0;

static ULONG bits_per_pixel(ULONG format) {
  static const ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};
  return format < sizeof(kBits) / sizeof(kBits[0]) ? kBits[format] : 0;
}

// Bits that lie in an engine block must hold the whole bitmap inside that block: a driver that
// places a bitmap in memory of its own carving would otherwise overrun its neighbour unseen.
static bool fits_its_block(PVOID pvBits, size_t bytes) {
  BYTE *start = nullptr;
  size_t size = 0;
  if (!GdiPoolBlockOf(pvBits, &start, &size)) {
    return true;
  }
  if ((BYTE *)pvBits + bytes > start + size) {
    PlatformFailure("EngCreateBitmap: %zu bytes of bits at %p overrun their engine block of %zu bytes at %p", bytes,
                    pvBits, size, (void *)start);
    return false;
  }
  return true;
}

ENGAPI HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  ULONG bits = bits_per_pixel(iFormat);
  if (!bits || sizl.cx <= 0 || sizl.cy <= 0) {
    return nullptr;
  }
  LONG stride = lWidth;
  if (!pvBits || lWidth == 0) {
    // The engine's own stride: DWORD-aligned lines.
    stride = (LONG)((((ULONG)sizl.cx * bits + 31) / 32) * 4);
  }
  if (stride <= 0 || (pvBits && !fits_its_block(pvBits, (size_t)stride * (size_t)sizl.cy))) {
    return nullptr;
  }
  Surface *s = new Surface();
  s->so.sizlBitmap = sizl;
  s->so.cjBits = (ULONG)stride * (ULONG)sizl.cy;
  s->so.iBitmapFormat = iFormat;
  s->so.iType = STYPE_BITMAP;
  s->so.iUniq = ++g_uniq;
  if (!pvBits) {
    pvBits = EngAllocMem(FL_ZERO_MEMORY, s->so.cjBits, 0x6D746942);   // "Bitm"
    if (!pvBits) {
      delete s;
      return nullptr;
    }
    s->ownsBits = true;
  }
  s->so.pvBits = pvBits;
  bool topDown = (fl & BMF_TOPDOWN) != 0;
  s->so.fjBitmap = topDown ? BMF_TOPDOWN : 0;
  s->so.pvScan0 = topDown ? pvBits : (BYTE *)pvBits + (size_t)stride * (size_t)(sizl.cy - 1);
  s->so.lDelta = topDown ? stride : -stride;
  s->so.hsurf = (HSURF)s;
  g_surfaces.insert(s);
  return (HBITMAP)s;
}

ENGAPI HBITMAP APIENTRY EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (!bits_per_pixel(iFormatCompat) || sizl.cx <= 0 || sizl.cy <= 0) {
    return nullptr;
  }
  Surface *s = new Surface();
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVBITMAP;
  s->so.iUniq = ++g_uniq;
  s->so.hsurf = (HSURF)s;
  g_surfaces.insert(s);
  return (HBITMAP)s;
}

static Surface *live(HSURF hsurf, const char *who) {
  Surface *s = (Surface *)hsurf;
  if (!g_surfaces.count(s)) {
    PlatformFailure("%s: %p is not a live surface", who, (void *)hsurf);
    return nullptr;
  }
  return s;
}

ENGAPI BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface *s = live(hsurf, "EngAssociateSurface");
  if (!s) {
    return FALSE;
  }
  s->so.hdev = hdev;
  GdiDisplayDriver *driver = GdiDriverOfHdev(hdev);
  s->so.dhpdev = driver ? driver->pdev : nullptr;
  s->hooks = flHooks;
  return TRUE;
}

ENGAPI BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  Surface *s = live(hsurf, "EngDeleteSurface");
  if (!s) {
    return FALSE;
  }
  if (s->locks) {
    PlatformFailure("EngDeleteSurface: %p deleted while locked", (void *)hsurf);
  }
  if (s->ownsBits) {
    EngFreeMem(s->so.pvBits);
  }
  g_surfaces.erase(s);
  delete s;
  return TRUE;
}

ENGAPI SURFOBJ *APIENTRY EngLockSurface(HSURF hsurf) {
  Surface *s = live(hsurf, "EngLockSurface");
  if (!s) {
    return nullptr;
  }
  s->locks++;
  return &s->so;
}

ENGAPI VOID APIENTRY EngUnlockSurface(SURFOBJ *pso) {
  if (!pso) {
    return;
  }
  // The object itself leads to its surface: a driver may have rewritten its fields.
  Surface *s = live((HSURF)((BYTE *)pso - offsetof(Surface, so)), "EngUnlockSurface");
  if (s && s->locks) {
    s->locks--;
  }
}

ENGAPI FLONG GdiSurfaceHooks(HSURF hsurf) {
  Surface *s = live(hsurf, "GdiSurfaceHooks");
  return s ? s->hooks : 0;
}

FLONG GdiHooksOf(const SURFOBJ *so) {
  Surface *s = so ? (Surface *)so->hsurf : nullptr;
  return s && g_surfaces.count(s) ? s->hooks : 0;
}

ENGAPI ULONG GdiLiveSurfaces(void) { return (ULONG)g_surfaces.size(); }
