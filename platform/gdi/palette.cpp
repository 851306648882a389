// Engine palettes: indexed (a copy of the caller's colours) or bit-fields (three masks), and the
// PALOBJ through which a driver reads one.
#include "gdi/gdi_system.h"
#include "win32/failure.h"

#include <set>
#include <vector>

// Keeps engine palettes as heap records whose address serves as both the HPALETTE and the PALOBJ
// pointer. Creation enters the record in g_palettes; queries, colour reads and deletion look the
// pointer up there first, so one that is not in the set is refused without being dereferenced.
// Deleting a palette therefore ends both pointers at once.
struct Palette {
  PALOBJ object;   // first: the PALOBJ handed out is the palette's address
  ULONG mode;
  // Stays empty for PAL_BITFIELDS, so such a palette reports a count of 0 and yields no colours.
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
  Palette *p = new Palette{{0}, iMode, {}, {flRed, flGreen, flBlue}};
  if (iMode == PAL_INDEXED) {
    p->colors.assign(pulColors, pulColors + cColors);
  }
  g_palettes.insert(p);
  return (HPALETTE)p;
}

ENGAPI BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  Palette *p = (Palette *)hpal;
  // erase returns how many entries it removed, so one call both checks the handle and unregisters
  // it before the delete.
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

ENGAPI PALOBJ *GdiPaletteObject(HPALETTE hpal) {
  Palette *p = (Palette *)hpal;
  return g_palettes.count(p) ? &p->object : nullptr;
}

ENGAPI ULONG APIENTRY PALOBJ_cGetColors(PALOBJ *ppalo, ULONG iStart, ULONG cColors, ULONG *pulColors) {
  Palette *p = (Palette *)ppalo;
  if (!g_palettes.count(p)) {
    PlatformFailure("PALOBJ_cGetColors: %p is not a live palette", (void *)ppalo);
    return 0;
  }
  ULONG size = (ULONG)p->colors.size();
  if (iStart >= size || !pulColors) {
    return 0;
  }
  // Comparing with size - iStart avoids the wrap that iStart + cColors could suffer; with size
  // 256, iStart 250 and cColors 10, n is 6.
  ULONG n = cColors < size - iStart ? cColors : size - iStart;
  for (ULONG i = 0; i < n; i++) {
    pulColors[i] = p->colors[iStart + i];
  }
  return n;
}
