// The shared PCI texture heap's control record. Until textures are placed in the heap only the
// record exists: its base, its size and the window the chip reaches it through.
#include "hw/hw_context.h"
#include "hw/hw_pci_heap.h"

enum : GLuint { HEAP_ALIGN = 128, HEAP_WINDOW_MAX = 0x100000 };

GLuint __glHwInitPciHeap(HwChannelState *state) {
  GlContext *gc = &state->context->gc;
  PciHeapControl *heap = (PciHeapControl *)gc->imports.calloc(gc, 1, sizeof(PciHeapControl));
  if (!heap)
    return 0;
  heap->dataBase = (uintptr_t)state->sectionView->dataArea;
  heap->alignedBase = (heap->dataBase + HEAP_ALIGN - 1) & ~(uintptr_t)(HEAP_ALIGN - 1);
  GLuint lost = (GLuint)(heap->alignedBase - heap->dataBase);
  if (state->maxPciTexHeapSize > lost) {
    // The bytes lost to the alignment come off the heap.
    state->maxPciTexHeapSize -= lost;
    heap->windowLimit = state->maxPciTexHeapSize < HEAP_WINDOW_MAX ? state->maxPciTexHeapSize : HEAP_WINDOW_MAX;
  }
  state->pciHeap = heap;
  return 1;
}

void __glHwFreePciHeap(HwChannelState *state) {
  GlContext *gc = &state->context->gc;
  if (state->pciHeap)
    gc->imports.free(gc, state->pciHeap);
  state->pciHeap = nullptr;
}
