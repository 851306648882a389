// Registry values under the miniport's service key, through the miniport's registry device
// controls.
#include <string.h>

#include "display.h"
#include "registry_request.h"

bool DisplayRegistryRead(DisplayPdev *pdev, const char *name, void *buffer, uint32_t length) {
  RegistryRequest request;
  if (!FillRegistryRequest(&request, name, length)) {
    return false;
  }
  return DisplayIoctl(pdev->hDriver, IOCTL_KORA_REGISTRY_READ, &request, sizeof(request), buffer, length, nullptr);
}

bool DisplayRegistryWrite(DisplayPdev *pdev, const char *name, const void *data, uint32_t length) {
  RegistryRequest request;
  if (!FillRegistryRequest(&request, name, length) || length == 0) {
    return false;
  }
  // The request carries the data's address in a 32-bit word and the miniport answers over an
  // output as long as the value: both are one engine block below 4 GB.
  void *copy = EngAllocMem(FL_ZERO_MEMORY, length, DISPLAY_POOL_TAG);
  if (!copy) {
    return false;
  }
  memcpy(copy, data, length);
  request.data = (uint32_t)(uintptr_t)copy;
  bool ok = DisplayIoctl(pdev->hDriver, IOCTL_KORA_REGISTRY_WRITE, &request, sizeof(request), copy, length, nullptr);
  EngFreeMem(copy);
  return ok;
}
