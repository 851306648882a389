// The pixel clock's PLL: reference 14.31818 MHz, f = N x ref / (M x 2^P).
#include <initializer_list>

#include "timing.h"

// Finds the M, N and P whose clock lies nearest a wanted one, and either reports that clock or
// writes the dividers to the chip. The search refuses anything outside 4 to 300 MHz; rounding to a
// makeable clock clamps into that range first, while programming leaves the register alone.
#define CLOCK_MIN 4000000u
#define CLOCK_MAX 300000000u

int TimPllSearch(uint32_t *frequency, uint32_t *m, uint32_t *n, uint32_t *p) {
  uint32_t f = *frequency;
  if (f < CLOCK_MIN || f > CLOCK_MAX) {
    return 1;
  }
  uint32_t post = f < 11250000 ? 4 : f < 22500000 ? 3 : f < 45000000 ? 2 : f < 90000000 ? 1 : 0;
  uint32_t d = 1u << post;
  // f x 10 passes 2^32 above 429 MHz only; the range check keeps it in 32 bits.
  uint32_t base = f * 10u / 143181u * d;
  uint32_t bestM = 0, bestN = 0, bestF = 0, bestError = UINT32_MAX;
  for (uint32_t mm = 10; mm <= 50; mm++) {
    // For 25.175 MHz, post is 2 and base is 1758 x 4 = 7032, so M = 10 tries N = 70 and 71, one on
    // each side of the wanted clock.
    uint32_t nn = (base * mm / 1000u) & 0xFF;
    for (uint32_t candidate : {nn, (nn + 1) & 0xFF}) {
      uint32_t fn = candidate * 1431818u / (d * mm) * 10u;
      uint32_t error = fn > f ? fn - f : f - fn;
      if (error < bestError) {
        bestError = error;
        bestM = mm;
        bestN = candidate;
        bestF = fn;
      }
    }
  }
  *m = bestM;
  *n = bestN;
  *p = post;
  *frequency = bestF;
  return 0;
}

uint32_t TimNearestClock(uint32_t frequency) {
  uint32_t f = frequency < CLOCK_MIN ? CLOCK_MIN : frequency > CLOCK_MAX ? CLOCK_MAX : frequency;
  uint32_t m, n, p;
  TimPllSearch(&f, &m, &n, &p);
  return f;
}

void TimProgramClock(uint32_t frequency) {
  uint32_t m, n, p;
  if (TimPllSearch(&frequency, &m, &n, &p) == 0) {
    TimWriteReg32(CHIP_VIDEO_PLL, p << 16 | n << 8 | m);
  }
}
