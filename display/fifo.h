// The command FIFO's writing protocol and the graph builder's record of what it made, shared by
// the object-graph code of both variants.
#pragma once

#include <initializer_list>
#include <utility>

#include "display.h"

typedef std::pair<uint32_t, uint32_t> FifoMethod;   // (method offset, value)

// Binds an object (or a class number's class object) to a subchannel; counts 4 bytes.
void FifoBind(DisplayPdev *pdev, uint32_t subchannel, uint32_t handle);
void FifoMethod1(DisplayPdev *pdev, uint32_t subchannel, uint32_t method, uint32_t value);
// Binds an object and writes its methods, waiting for the whole run first.
void FifoSet(DisplayPdev *pdev, uint32_t subchannel, uint32_t handle, std::initializer_list<FifoMethod> methods);
// Creates objects of one class through its class object, recording them for a failed build.
void FifoCreate(DisplayPdev *pdev, uint32_t objectClass, std::initializer_list<uint32_t> handles,
                uint32_t subchannel = 1);
void FifoCreate(DisplayPdev *pdev, uint32_t objectClass, uint32_t handle, uint32_t subchannel = 1);
void FifoDestroy(DisplayPdev *pdev, uint32_t objectClass, uint32_t handle, uint32_t subchannel = 1);
// The current free count, read once.
uint16_t FifoFreeCount(DisplayPdev *pdev);
// The same count read through one subchannel's register.
uint16_t SubchannelFreeCount(DisplayPdev *pdev, uint32_t subchannel);

// A DMA context over driver memory; recorded when made. False when the request failed.
bool GraphContext(DisplayPdev *pdev, uint32_t handle, uint32_t contextClass, const void *base, uint32_t limit);
bool GraphFree(DisplayPdev *pdev, uint32_t handle);
// Takes back, newest first, every object and context the build made, then forgets them.
void GraphUndo(DisplayPdev *pdev);
// Starts a build: the contexts whose free was refused freed again, nothing recorded, the free
// count to be read again.
void GraphBegin(DisplayPdev *pdev);
// Ends a build that succeeded: the free count read now, the record no longer needed.
BOOL GraphEnd(DisplayPdev *pdev);
// The build's failure: what it made is taken back so the next mode set starts clean.
BOOL GraphFail(DisplayPdev *pdev);

// A notifier's status word (bytes 14 and 15), which the chip changes when it notifies.
static inline volatile uint16_t *NotifierStatus(DisplayNotifier *n) { return (volatile uint16_t *)&n->bytes[14]; }

// A destination point and a rectangle's size as the drawing objects take them.
static inline uint32_t DrawPoint(const DisplayPdev *pdev, LONG x, LONG y) {
  return (uint32_t)(y + pdev->yOffset) << 16 | ((uint32_t)(x + pdev->xOffset) & 0xFFFF);
}
static inline uint32_t DrawSize(LONG width, LONG height) { return (uint32_t)height << 16 | (uint32_t)width; }
