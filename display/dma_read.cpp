// Reading video memory back into the DMA system buffer: the memory-to-memory object copies the
// lines, then writes the notifier in the buffer's first 16 bytes, which is waited for here.
#include "fifo.h"

#define DMA_OBJECT 0x3400000A
#define DMA_FORMAT_BYTES 0x101

BOOL DmaReadOffscreen(DisplayPdev *pdev, uint8_t *destination, uint32_t destinationPitch, const uint8_t *source,
                      uint32_t sourcePitch, uint32_t lineBytes, uint32_t lines) {
  FifoWait(pdev, 36);
  if (pdev->subch7Object != DMA_OBJECT) {
    FifoBind(pdev, 7, DMA_OBJECT);
    pdev->subch7Object = DMA_OBJECT;
  }
  FifoMethod1(pdev, 7, 0x30C, (uint32_t)(source - pdev->frameBuffer));
  FifoMethod1(pdev, 7, 0x310, (uint32_t)(destination - pdev->dmaBuffer - 16));
  FifoMethod1(pdev, 7, 0x314, sourcePitch);
  FifoMethod1(pdev, 7, 0x318, destinationPitch);
  FifoMethod1(pdev, 7, 0x31C, lineBytes);
  FifoMethod1(pdev, 7, 0x320, lines);
  FifoMethod1(pdev, 7, 0x324, DMA_FORMAT_BYTES);
  volatile uint8_t *status = pdev->dmaBuffer + 15;
  *status = 0xFF;
  FifoMethod1(pdev, 7, 0x328, 0);
  return WaitStatusByteCleared(pdev, status);
}
