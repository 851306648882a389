// The request block of the timing library's TV-out controls (command 0x1002 of VEMTAB2), which
// the display driver's board escape passes through. The position controls answer in a block of
// the same layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct TvControlRequest {
  uint16_t reserved0[2];
  uint16_t operation;   // 0 query, 1 set, 2 get, 4 range, 17 test, 33 store, 34 read, 66 default
  uint16_t reserved6;
  int32_t value;        // x for the position controls
  int32_t value2;       // y for the position controls
};

static_assert(offsetof(TvControlRequest, operation) == 4 && offsetof(TvControlRequest, value) == 8 &&
                  offsetof(TvControlRequest, value2) == 12 && sizeof(TvControlRequest) == 16,
              "published layout");
