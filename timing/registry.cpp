// Registry values under the miniport's service key, reached through the miniport's registry
// device controls, and the value names and decimal texts the library keeps there.
#include <string.h>

#include <initializer_list>

#include "miniport_ioctls.h"
#include "registry_request.h"
#include "timing.h"

bool TimReadRegistry(TimingContext *context, const char *name, void *buffer, uint32_t length) {
  RegistryRequest request;
  if (!FillRegistryRequest(&request, name, length)) {
    return false;
  }
  DWORD returned = 0;
  return EngDeviceIoControl(context->miniport, IOCTL_KORA_REGISTRY_READ, &request, sizeof(request), buffer, length,
                            &returned) == 0;
}

bool TimWriteRegistry(TimingContext *context, const char *name, const void *data, uint32_t length) {
  RegistryRequest request;
  if (!FillRegistryRequest(&request, name, length) || length == 0) {
    return false;
  }
  // The request carries the data's address in a 32-bit word, and the miniport's answer comes back
  // over the output buffer: the value travels in an engine block of its own.
  void *copy = EngAllocMem(FL_ZERO_MEMORY, length, TIMING_POOL_TAG);
  if (!copy) {
    return false;
  }
  memcpy(copy, data, length);
  request.data = (uint32_t)(ULONG_PTR)copy;
  DWORD returned = 0;
  bool ok = EngDeviceIoControl(context->miniport, IOCTL_KORA_REGISTRY_WRITE, &request, sizeof(request), copy, length,
                               &returned) == 0;
  EngFreeMem(copy);
  return ok;
}

uint32_t TimReadRegistryDword(TimingContext *context, const char *name, uint32_t fallback) {
  uint32_t value = 0;
  return TimReadRegistry(context, name, &value, sizeof(value)) ? value : fallback;
}

void TimWriteRegistryDword(TimingContext *context, const char *name, uint32_t value) {
  TimWriteRegistry(context, name, &value, sizeof(value));
}

// At most 79 bytes are asked for, so the text always ends inside the buffer, whatever is stored.
bool TimReadRegistryText(TimingContext *context, const char *name, char text[TIMING_TEXT_BYTES]) {
  memset(text, 0, TIMING_TEXT_BYTES);
  bool ok = TimReadRegistry(context, name, text, TIMING_TEXT_BYTES - 1);
  text[TIMING_TEXT_BYTES - 1] = 0;
  if (!ok) {
    text[0] = 0;
  }
  return ok;
}

void TimWriteRegistryText(TimingContext *context, const char *name, const char *text) {
  TimWriteRegistry(context, name, text, (uint32_t)strlen(text) + 1);
}

static size_t format_unsigned(uint32_t value, char out[11]) {
  char digits[10];
  size_t n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  for (size_t i = 0; i < n; i++) {
    out[i] = digits[n - 1 - i];
  }
  out[n] = 0;
  return n;
}

void TimFormatNumber(int32_t value, char out[12]) {
  if (value < 0) {
    out[0] = '-';
    format_unsigned(0u - (uint32_t)value, out + 1);
  } else {
    format_unsigned((uint32_t)value, out);
  }
}

// Appends to a bounded name; false once it no longer fits.
static bool append(char *out, size_t capacity, size_t *used, const char *text) {
  size_t n = strlen(text);
  if (*used + n + 1 > capacity) {
    return false;
  }
  memcpy(out + *used, text, n + 1);
  *used += n;
  return true;
}

bool TimBuildValueName(char *out, size_t capacity, const char *prefix, uint32_t a, uint32_t b, uint32_t c,
                       uint32_t d) {
  if (capacity == 0) {
    return false;
  }
  out[0] = 0;
  size_t used = 0;
  char number[11];
  bool ok = append(out, capacity, &used, prefix);
  if (a && b) {
    format_unsigned(a, number);
    ok = ok && append(out, capacity, &used, number) && append(out, capacity, &used, "x");
    format_unsigned(b, number);
    ok = ok && append(out, capacity, &used, number);
  }
  for (uint32_t part : {c, d}) {
    if (part) {
      format_unsigned(part, number);
      ok = ok && append(out, capacity, &used, "x") && append(out, capacity, &used, number);
    }
  }
  if (!ok) {
    out[0] = 0;
  }
  return ok;
}

int32_t TimParseDecimal(const char *text) {
  while (*text == ' ') {
    text++;
  }
  bool negative = false;
  if (*text == '-') {
    negative = true;
    text++;
  }
  if (*text == '+') {
    text++;
  }
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10 + (uint32_t)(*text - '0');
    text++;
  }
  return (int32_t)(negative ? 0u - value : value);
}
