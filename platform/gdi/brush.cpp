// The engine's brush objects: a solid colour, or a pattern surface with its colour translation
// that the device realises on demand through its DrvRealizeBrush into memory the engine hands out.
#include <set>

#include "gdi/display_driver.h"
#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"

// Keeps a registry of engine brushes and has the device realise a pattern when its form is first
// asked for. BRUSHOBJ_pvGetRbrush calls the driver, which is expected to call
// BRUSHOBJ_pvAllocRbrush and fill that memory; success publishes it in pvRbrush, where later calls
// find it. GdiDeleteBrush frees both the memory and the record, but not the pattern, translation
// or target, which must outlive their use by the brush.
struct GdiBrush {
  BRUSHOBJ bo;   // first, so the record and the object share an address
  SURFOBJ *pattern;
  XLATEOBJ *pxlo;
  ULONG hatch;
  SURFOBJ *target;
  void *realized;
  ULONG realizations;
};

static std::set<GdiBrush *> g_brushes;

// Looks the address up without reading through it, so a BRUSHOBJ created elsewhere yields null.
static GdiBrush *brush_of(const BRUSHOBJ *pbo) {
  GdiBrush *b = (GdiBrush *)pbo;
  return pbo && g_brushes.count(b) ? b : nullptr;
}

typedef BOOL(APIENTRY *RealizeBrushProc)(BRUSHOBJ *, SURFOBJ *, SURFOBJ *, SURFOBJ *, XLATEOBJ *, ULONG);

ENGAPI BRUSHOBJ *GdiCreateBrush(ULONG solidColour, SURFOBJ *pattern, XLATEOBJ *pxlo, ULONG iHatch, SURFOBJ *target) {
  GdiBrush *b = new GdiBrush();
  // 0xFFFFFFFF marks a brush without a solid colour, so solidColour is ignored when there is a
  // pattern.
  b->bo.iSolidColor = pattern ? 0xFFFFFFFF : solidColour;
  b->pattern = pattern;
  b->pxlo = pxlo;
  b->hatch = iHatch;
  b->target = target;
  g_brushes.insert(b);
  return &b->bo;
}

ENGAPI void GdiDeleteBrush(BRUSHOBJ *pbo) {
  GdiBrush *b = brush_of(pbo);
  if (!b) {
    return;
  }
  EngFreeMem(b->realized);
  g_brushes.erase(b);
  delete b;
}

ENGAPI ULONG GdiBrushRealizations(BRUSHOBJ *pbo) {
  GdiBrush *b = brush_of(pbo);
  return b ? b->realizations : 0;
}

bool GdiBrushPattern(const BRUSHOBJ *pbo, SURFOBJ **pattern, XLATEOBJ **pxlo) {
  GdiBrush *b = brush_of(pbo);
  if (!b || !b->pattern) {
    return false;
  }
  *pattern = b->pattern;
  *pxlo = b->pxlo;
  return true;
}

ENGAPI PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ *pbo, ULONG cj) {
  GdiBrush *b = brush_of(pbo);
  if (!b) {
    return nullptr;
  }
  EngFreeMem(b->realized);
  b->realized = EngAllocMem(FL_ZERO_MEMORY, cj, 0x68737242);   // "Brsh"
  return b->realized;
}

ENGAPI PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ *pbo) {
  GdiBrush *b = brush_of(pbo);
  if (!b || b->bo.pvRbrush || !b->pattern || !b->target) {
    return pbo ? pbo->pvRbrush : nullptr;
  }
  GdiDisplayDriver *driver = GdiDriverOfHdev(b->target->hdev);
  RealizeBrushProc realize = driver ? (RealizeBrushProc)(void (*)(void))driver->entries[INDEX_DrvRealizeBrush] : nullptr;
  if (!realize) {
    return nullptr;
  }
  b->realizations++;
  // Success also requires that the driver allocated memory; otherwise pvRbrush stays null and the
  // next request tries again.
  if (realize(pbo, b->target, b->pattern, nullptr, b->pxlo, b->hatch) && b->realized) {
    b->bo.pvRbrush = b->realized;
  } else {
    EngFreeMem(b->realized);
    b->realized = nullptr;
  }
  return b->bo.pvRbrush;
}
