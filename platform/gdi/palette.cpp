// Engine palettes: indexed (a copy of the caller's colours) or bit-fields (three masks).
#include "gdi/gdi_system.h"
#include "win32/failure.h"

#include <set>
#include <vector>

struct Palette {
  ULONG mode;
  std::vector<ULONG> colors;
  FLONG masks[3];
};

static std::set<Palette *> g_palettes;

ENGAPI HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG *pulColors, FLONG flRed, FLONG flGreen,
                                          FLONG flBlue) {
  if (iMode != PAL_INDEXED && iMode != PAL_BITFIELDS) {
    return nullptr;
  }
  if (iMode == PAL_INDEXED && (cColors == 0 || cColors > 256 || !pulColors)) {
    return nullptr;
  }
  Palette *p = new Palette{iMode, {}, {flRed, flGreen, flBlue}};
  if (iMode == PAL_INDEXED) {
    p->colors.assign(pulColors, pulColors + cColors);
  }
  g_palettes.insert(p);
  return (HPALETTE)p;
}

ENGAPI BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  Palette *p = (Palette *)hpal;
  if (!g_palettes.erase(p)) {
    PlatformFailure("EngDeletePalette: %p is not a live palette", (void *)hpal);
    return FALSE;
  }
  delete p;
  return TRUE;
}

ENGAPI bool GdiPaletteInfo(HPALETTE hpal, GdiPaletteFacts *facts) {
  Palette *p = (Palette *)hpal;
  if (!g_palettes.count(p)) {
    return false;
  }
  facts->mode = p->mode;
  facts->count = (ULONG)p->colors.size();
  for (ULONG i = 0; i < facts->count && i < 256; i++) {
    facts->colors[i] = p->colors[i];
  }
  facts->red = p->masks[0];
  facts->green = p->masks[1];
  facts->blue = p->masks[2];
  return true;
}

ENGAPI ULONG GdiLivePalettes(void) { return (ULONG)g_palettes.size(); }
