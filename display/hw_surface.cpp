// Pointing the destination-surface object at a surface, skipping the writes when the engine
// already holds the same offset and pitch.
#include "fifo.h"

void SetDestSurface(DisplayPdev *pdev, uint32_t offset, uint32_t pitch) {
  if (offset == pdev->destOffset && pitch == pdev->destPitch) {
    return;
  }
  FifoWait(pdev, 16);
  if (pdev->subch7Object != 0xA00F2) {
    FifoBind(pdev, 7, 0xA00F2);
    pdev->subch7Object = 0xA00F2;
  }
  FifoMethod1(pdev, 7, 0x30C, offset);
  FifoMethod1(pdev, 7, 0x308, pitch);
  // The bind, when there was none, is within the 16 bytes reckoned for every call.
  pdev->fifoFree = pdev->fifoFree >= 8 ? (uint16_t)(pdev->fifoFree - 8) : 0;
  pdev->destOffset = offset;
  pdev->destPitch = pitch;
}

// The source surface object shares subchannel 5 with the pattern, which goes back in at once.
void SetSourceSurface(DisplayPdev *pdev, uint32_t offset, uint32_t pitch) {
  if (offset == pdev->sourceOffset && pitch == pdev->sourcePitch) {
    return;
  }
  FifoWait(pdev, 16);
  FifoBind(pdev, 5, 0xA00F4);
  FifoMethod1(pdev, 5, 0x30C, offset);
  FifoMethod1(pdev, 5, 0x308, pitch);
  FifoBind(pdev, 5, 0xA0005);
  pdev->sourceOffset = offset;
  pdev->sourcePitch = pitch;
}

void ClipReset(DisplayPdev *pdev) {
  if (!pdev->clipDirty) {
    return;
  }
  FifoWait(pdev, 8);
  FifoMethod1(pdev, 6, 0x300, 0);
  FifoMethod1(pdev, 6, 0x304, pdev->memoryLines << 16 | 0x7FFF);
  pdev->clipDirty = 0;
}
