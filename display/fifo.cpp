// The command FIFO: 8 subchannel areas of 0x2000 bytes (bind at 0, free count at 0x10, methods
// from 0x100). Every run of writes first waits until the free count covers it; fifoFree keeps
// the last count read less what was written since.
#include "fifo.h"

#include "nt/ntddk.h"

// Writes commands to the chip and keeps a record of the objects and contexts a graph build makes,
// so that a failed build can be taken back. Register writes pass through put, which charges 4
// bytes to fifoFree; FifoWait refills that count from the chip when it is too low for the next
// run. A build runs from GraphBegin through the create calls to GraphEnd, or to GraphFail, which
// unwinds the record.
static volatile uint8_t *subchannel_area(DisplayPdev *pdev, uint32_t subchannel) {
  return (volatile uint8_t *)pdev->fifo + subchannel * 0x2000;
}

// Doesn't wait itself: the caller must have reserved the bytes with FifoWait. The count stops at 0
// because a wrapped 16-bit value, such as 65534 from 2 less 4, would let later waits pass without
// room.
static void put(DisplayPdev *pdev, uint32_t subchannel, uint32_t offset, uint32_t value) {
  WRITE_REGISTER_ULONG((volatile ULONG *)(subchannel_area(pdev, subchannel) + offset), value);
  pdev->fifoFree = pdev->fifoFree >= 4 ? (uint16_t)(pdev->fifoFree - 4) : 0;
}

uint16_t SubchannelFreeCount(DisplayPdev *pdev, uint32_t subchannel) {
  return READ_REGISTER_USHORT((volatile USHORT *)(subchannel_area(pdev, subchannel) + 0x10));
}

uint16_t FifoFreeCount(DisplayPdev *pdev) { return SubchannelFreeCount(pdev, 0); }

// The register is read only when the remembered count is too small: with 20 left, a wait for 12
// returns at once. The loop has no other exit, so a run must not be longer than the free count can
// reach.
void FifoWait(DisplayPdev *pdev, uint32_t bytes) {
  while (pdev->fifoFree < bytes) {
    pdev->fifoFree = FifoFreeCount(pdev);
  }
}

void FifoBind(DisplayPdev *pdev, uint32_t subchannel, uint32_t handle) { put(pdev, subchannel, 0, handle); }

void FifoMethod1(DisplayPdev *pdev, uint32_t subchannel, uint32_t method, uint32_t value) {
  put(pdev, subchannel, method, value);
}

void FifoSet(DisplayPdev *pdev, uint32_t subchannel, uint32_t handle, std::initializer_list<FifoMethod> methods) {
  // One dword for the bind and one for each method: three methods wait for 16 bytes.
  FifoWait(pdev, 4 + 4 * (uint32_t)methods.size());
  FifoBind(pdev, subchannel, handle);
  for (const FifoMethod &m : methods) {
    put(pdev, subchannel, m.first, m.second);
  }
}

void FifoCreate(DisplayPdev *pdev, uint32_t objectClass, std::initializer_list<uint32_t> handles, uint32_t subchannel) {
  FifoWait(pdev, 4 + 4 * (uint32_t)handles.size());
  // Binding the class number selects the class object, and each handle then written to 0x300
  // creates one object.
  FifoBind(pdev, subchannel, objectClass);
  GraphRecord *g = &pdev->graph;
  for (uint32_t handle : handles) {
    put(pdev, subchannel, 0x300, handle);
    // Only creations between GraphBegin and GraphEnd are recorded; those outside a build are left
    // to their callers to destroy.
    if (g->recording && g->objectCount < GRAPH_MAX_OBJECTS) {
      g->objects[g->objectCount++] = {handle, objectClass, subchannel};
    }
  }
}

void FifoCreate(DisplayPdev *pdev, uint32_t objectClass, uint32_t handle, uint32_t subchannel) {
  FifoCreate(pdev, objectClass, {handle}, subchannel);
}

void FifoDestroy(DisplayPdev *pdev, uint32_t objectClass, uint32_t handle, uint32_t subchannel) {
  FifoWait(pdev, 8);
  FifoBind(pdev, subchannel, objectClass);
  put(pdev, subchannel, 0x304, handle);
}

bool GraphContext(DisplayPdev *pdev, uint32_t handle, uint32_t contextClass, const void *base, uint32_t limit) {
  // The request carries 32-bit addresses: driver memory and the frame-buffer view lie below 4 GB.
  if (RmRelayAllocContextDma(pdev->hDriver, handle, contextClass, (uint32_t)(uintptr_t)base, limit, 0) != 0) {
    return false;
  }
  GraphRecord *g = &pdev->graph;
  if (g->recording && g->contextCount < GRAPH_MAX_CONTEXTS) {
    g->contexts[g->contextCount++] = handle;
  }
  return true;
}

bool GraphFree(DisplayPdev *pdev, uint32_t handle) {
  if (RmRelayFree(pdev->hDriver, handle) == 0) {
    return true;
  }
  // The refused handle is kept in heldContexts, which GraphBegin sends again before the next
  // build.
  HeldAdd(&g_display.heldContexts, handle, true);
  return false;
}

void GraphBegin(DisplayPdev *pdev) {
  // A context still held from a refused free would make the build's request for its handle fail.
  HeldSendAgain(&g_display.heldContexts, pdev->hDriver, RmRelayFree);
  // A count of 0 makes the first FifoWait read the register instead of relying on an old value.
  pdev->fifoFree = 0;
  pdev->graph.objectCount = pdev->graph.contextCount = 0;
  pdev->graph.built = 0;
  pdev->graph.recording = 1;
}

BOOL GraphEnd(DisplayPdev *pdev) {
  pdev->graph.recording = 0;
  pdev->graph.built = 1;
  pdev->fifoFree = FifoFreeCount(pdev);
  return TRUE;
}

void GraphUndo(DisplayPdev *pdev) {
  GraphRecord *g = &pdev->graph;
  // The counts double as the stack tops: both loops step down before reading and end at 0, so a
  // second undo finds nothing to destroy.
  g->recording = 0;
  pdev->fifoFree = 0;
  while (g->objectCount) {
    const GraphObject &o = g->objects[--g->objectCount];
    FifoDestroy(pdev, o.objectClass, o.handle, o.subchannel);
  }
  while (g->contextCount) {
    GraphFree(pdev, g->contexts[--g->contextCount]);
  }
  pdev->fifoFree = FifoFreeCount(pdev);
}

BOOL GraphFail(DisplayPdev *pdev) {
  GraphUndo(pdev);
  if (pdev->ddStagingBuffer) {
    EngFreeMem(pdev->ddStagingBuffer);
    // Cleared so that a later failure doesn't free the same buffer twice.
    pdev->ddStagingBuffer = nullptr;
  }
  return FALSE;
}
