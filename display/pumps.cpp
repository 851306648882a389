// Host data into the image-from-CPU object: image rows in the largest bursts that fit, rows of a
// source combined with a brush, and byte runs; and 1-bit rows into the two-colour expansion. Rows are read with memcpy, so a source need not be dword-aligned, and nothing past a
// row's last byte is read.
#include <string.h>

#include "fifo.h"

static uint32_t dword_at(const uint8_t *p, uint32_t bytes) {
  uint32_t v = 0;
  memcpy(&v, p, bytes < 4 ? bytes : 4);
  return v;
}

// One burst of dwords from method 0x400, after waiting for `wait` bytes.
static const uint8_t *burst(DisplayPdev *pdev, const uint8_t *p, uint32_t dwords, uint32_t wait) {
  FifoWait(pdev, wait);
  for (uint32_t i = 0; i < dwords; i++, p += 4) {
    FifoMethod1(pdev, 0, 0x400 + 4 * i, dword_at(p, 4));
  }
  return p;
}

void PumpImageData(DisplayPdev *pdev, const uint8_t *source, uint32_t bytesPerRow, uint32_t rows,
                   LONG strideDwords) {
  static const uint32_t kBursts[] = {31, 16, 8, 4};
  for (uint32_t row = 0; row < rows; row++) {
    const uint8_t *p = source + (intptr_t)row * strideDwords * 4;
    uint32_t n = bytesPerRow;
    for (uint32_t dwords : kBursts) {
      while (n >= 4 * dwords) {
        p = burst(pdev, p, dwords, 4 * dwords);
        n -= 4 * dwords;
      }
    }
    if (n >= 4) {
      p = burst(pdev, p, n / 4, 12);
      n &= 3;
    }
    if (n) {
      FifoWait(pdev, 4);
      FifoMethod1(pdev, 0, 0x400, dword_at(p, n));
    }
  }
}

void PumpRowBursts(DisplayPdev *pdev, const uint8_t *row, uint32_t bytes) {
  static const uint32_t kBursts[] = {16, 4, 1};
  for (uint32_t dwords : kBursts) {
    while (bytes >= 4 * dwords) {
      row = burst(pdev, row, dwords, 4 * dwords);
      bytes -= 4 * dwords;
    }
  }
  if (bytes) {
    FifoWait(pdev, 4);
    FifoMethod1(pdev, 0, 0x400, dword_at(row, bytes));
  }
}

void PumpMonoRow(DisplayPdev *pdev, const uint8_t *row, uint32_t dwords) {
  static const uint32_t kBursts[] = {16, 8, 4, 1};
  for (uint32_t size : kBursts) {
    while (dwords >= size) {
      FifoWait(pdev, 4 * size);
      for (uint32_t i = 0; i < size; i++, row += 4) {
        FifoMethod1(pdev, 2, 0x1400 + 4 * i, dword_at(row, 4));
      }
      dwords -= size;
    }
  }
}

void PumpBytes(DisplayPdev *pdev, const uint8_t *bytes, uint32_t count) {
  uint32_t dwords = (count + 3) / 4, left = count;
  for (uint32_t size : {16u, 4u, 1u}) {
    while (dwords >= size) {
      FifoWait(pdev, 4 * size);
      for (uint32_t i = 0; i < size; i++, bytes += 4, left -= left < 4 ? left : 4) {
        FifoMethod1(pdev, 0, 0x400 + 4 * i, dword_at(bytes, left));
      }
      dwords -= size;
    }
  }
}
