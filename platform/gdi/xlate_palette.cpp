// The palettes behind a translation object, as XLATEOBJ_cGetPalette gives them to a driver.
#include "gdi/gdi_system.h"

#include <map>
#include <mutex>
#include <utility>

// Keeps a source and a destination palette handle for each translation object in one map, guarded
// by g_lock. GdiSetXlatePalettes stores or removes the pair, and XLATEOBJ_cGetPalette looks it up
// and then reads the palette's colours or masks.
static std::mutex g_lock;
static std::map<XLATEOBJ *, std::pair<HPALETTE, HPALETTE>> g_xlatePalettes;

ENGAPI void GdiSetXlatePalettes(XLATEOBJ *pxlo, HPALETTE source, HPALETTE destination) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Two null handles remove the entry; one null handle is stored and makes a query for that side
  // return 0.
  if (!source && !destination) {
    g_xlatePalettes.erase(pxlo);
  } else {
    g_xlatePalettes[pxlo] = {source, destination};
  }
}

ENGAPI ULONG APIENTRY XLATEOBJ_cGetPalette(XLATEOBJ *pxlo, ULONG iPal, ULONG cPal, ULONG *pPal) {
  HPALETTE palette = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_xlatePalettes.find(pxlo);
    if (found != g_xlatePalettes.end()) {
      // Every selector but XO_SRCPALETTE picks the destination here; unknown ones are refused
      // below.
      palette = iPal == XO_SRCPALETTE ? found->second.first : found->second.second;
    }
  }
  GdiPaletteFacts facts;
  if (!palette || (iPal != XO_SRCPALETTE && iPal != XO_DESTPALETTE && iPal != XO_DESTDCPALETTE) ||
      !GdiPaletteInfo(palette, &facts)) {
    return 0;
  }
  ULONG masks[3] = {facts.red, facts.green, facts.blue};
  bool indexed = facts.mode == PAL_INDEXED;
  const ULONG *entries = indexed ? facts.colors : masks;
  ULONG count = indexed ? facts.count : 3;
  if (!pPal) {
    return count;
  }
  // With 256 colours and cPal 16, 16 are copied and 16 is returned.
  ULONG n = cPal < count ? cPal : count;
  for (ULONG i = 0; i < n; i++) {
    pPal[i] = entries[i];
  }
  return n;
}
