// Values under the miniport's registry key, read and written through its registry requests.
// The request carries the written bytes as a 32-bit kernel address, so they travel in engine
// memory, which lies below 4 GB.
#include <string.h>

#include "display.h"
#include "registry_request.h"

static bool fill_request(RegistryRequest *request, const char *name, uint32_t length) {
  memset(request, 0, sizeof(*request));
  size_t i = 0;
  for (; name[i]; i++) {
    if (i + 1 >= REGISTRY_REQUEST_NAME_CHARS) {
      return false;
    }
    request->valueName[i] = (unsigned char)name[i];
  }
  request->length = length;
  return true;
}

bool ReadMiniportValue(DisplayPdev *pdev, const char *name, void *out, uint32_t length) {
  RegistryRequest request;
  if (!out || length == 0 || !fill_request(&request, name, length)) {
    return false;
  }
  return DisplayIoctl(pdev->hDriver, IOCTL_KORA_REGISTRY_READ, &request, sizeof(request), out, length, nullptr);
}

bool WriteMiniportValue(DisplayPdev *pdev, const char *name, const void *data, uint32_t length) {
  RegistryRequest request;
  if (!data || length == 0 || !fill_request(&request, name, length)) {
    return false;
  }
  // The miniport answers into an output as long as the value: a scratch block beside the copy.
  uint8_t *copy = (uint8_t *)EngAllocMem(0, length * 2, DISPLAY_POOL_TAG);
  if (!copy) {
    return false;
  }
  memcpy(copy, data, length);
  request.data = (uint32_t)(uintptr_t)copy;
  bool written =
      DisplayIoctl(pdev->hDriver, IOCTL_KORA_REGISTRY_WRITE, &request, sizeof(request), copy + length, length, nullptr);
  EngFreeMem(copy);
  return written;
}
