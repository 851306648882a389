// Colour translation objects as the engine hands them to drivers: trivial, or a table of
// destination colours indexed by the source's.
#include "gdi/winddi.h"

ENGAPI ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ *pxlo, ULONG iColor) {
  if (!pxlo || (pxlo->flXlate & XO_TRIVIAL) || !(pxlo->flXlate & XO_TABLE)) {
    return iColor;
  }
  return iColor < pxlo->cEntries && pxlo->pulXlate ? pxlo->pulXlate[iColor] : 0;
}
