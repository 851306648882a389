// The board escape's registry sub-code (10): a tool reads or writes a value under the miniport's
// key. The name must fit the miniport's request, the written bytes must lie inside the block,
// and only an administrator may reach values other than this driver's own: the rest (DMA and
// texture-memory sizes among them) take effect at the next boot.
#include <string.h>
#include <strings.h>

#include "display.h"
#include "escapes.h"
#include "nt/ntddk.h"
#include "registry_request.h"

static const char *const kOwnValues[] = {"EnableOpenGL", "Cursor", "LUT"};

static bool caller_is_administrator(void) {
  PACCESS_TOKEN token = PsReferencePrimaryToken(PsGetCurrentProcess());
  bool administrator = SeTokenIsAdmin(token) != FALSE;
  PsDereferencePrimaryToken(token);
  return administrator;
}

static bool may_reach(const char *name) {
  for (const char *own : kOwnValues) {
    if (strcasecmp(name, own) == 0) {
      return true;
    }
  }
  return caller_is_administrator();
}

ULONG BoardRegistry(DisplayPdev *pdev, ULONG size, const uint8_t *block, ULONG outSize, void *out) {
  uint16_t operation;
  memcpy(&operation, block + 4, 2);
  if (operation > 1 || size < BOARD_REGISTRY_MIN_SIZE) {
    return 0;
  }
  // Terminated within its 100 bytes and short enough for the request's 63 characters.
  char name[BOARD_REGISTRY_NAME_BYTES];
  memcpy(name, block + BOARD_REGISTRY_NAME_OFFSET, sizeof(name));
  size_t length = strnlen(name, sizeof(name));
  if (length == sizeof(name) || length + 1 > REGISTRY_REQUEST_NAME_CHARS || !may_reach(name)) {
    return 0;
  }
  uint16_t dataLength;
  memcpy(&dataLength, block + BOARD_REGISTRY_LENGTH_OFFSET, 2);
  if (operation == 0) {
    if (outSize < dataLength) {
      return 0;
    }
    return DisplayRegistryRead(pdev, name, out, dataLength) ? 1 : 0;
  }
  if (BOARD_REGISTRY_DATA_OFFSET + (ULONG)dataLength > size) {
    return 0;
  }
  return DisplayRegistryWrite(pdev, name, block + BOARD_REGISTRY_DATA_OFFSET, dataLength) ? 1 : 0;
}
