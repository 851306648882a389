// The request of the miniport's registry read and write device controls: a value under the
// miniport's service key, named in at most 63 wide characters and a terminating zero.
#pragma once

#include <stdint.h>
#include <string.h>

#define REGISTRY_REQUEST_NAME_CHARS 64

struct RegistryRequest {
  uint16_t valueName[REGISTRY_REQUEST_NAME_CHARS];
  uint32_t length;   // bytes of the value
  uint32_t data;     // write only: the value's bytes, a kernel address of the sender
};

static_assert(sizeof(RegistryRequest) == 136, "published layout");

// Names the value in 16-bit characters; a name that does not fit is refused.
static inline bool FillRegistryRequest(RegistryRequest *request, const char *name, uint32_t length) {
  memset(request, 0, sizeof(*request));
  size_t n = strlen(name);
  if (n >= REGISTRY_REQUEST_NAME_CHARS) {
    return false;
  }
  for (size_t i = 0; i < n; i++) {
    request->valueName[i] = (uint8_t)name[i];
  }
  request->length = length;
  return true;
}
