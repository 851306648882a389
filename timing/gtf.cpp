// Timings by VESA's Generalized Timing Formula, in the integer form the chip's tables were made
// with: unsigned 32-bit arithmetic, truncating divisions, periods in nanoseconds. The blanking
// duty cycle uses GTF's default constants (C' = 30 %, M' = 300 %/kHz).
#include "timing.h"

#define GTF_MAX_KHZ 255u
#define GTF_MIN_KHZ 30u

struct GtfShape {
  uint32_t vTotal, vFrontPorch;
  uint32_t hTotal, hDisplay, hFrontPorch, hSync;
};

// Vertical total and porch from the line period P (ns).
static void gtf_vertical(uint32_t lines, uint32_t refresh, uint32_t period, GtfShape *shape) {
  uint32_t syncAndBackPorch = 5500005u / (10u * period);
  uint32_t total = lines + syncAndBackPorch + 1;
  uint32_t target = 1000000000u / (refresh * period);
  shape->vTotal = total;
  shape->vFrontPorch = 1;
  if (total < target) {
    shape->vTotal = target;
    shape->vFrontPorch = (target - total) / 2 + 1;
  }
}

// Horizontal blanking from the line period F (ns).
static void gtf_horizontal(uint32_t width, uint32_t period, GtfShape *shape) {
  uint32_t duty = 3000u - (period * 300u + 5000u) / 10000u;   // hundredths of a percent
  uint32_t blank = 8u * ((width * duty + 4u) / (8u * (10000u - duty)));
  shape->hDisplay = 8u * ((width + 4u) / 8u);
  shape->hTotal = shape->hDisplay + blank;
  shape->hSync = 8u * ((8u * shape->hTotal + 400u) / 800u);
  shape->hFrontPorch = 8u * ((blank - shape->hSync) / 16u);
}

// GTF's line period for a given pixel clock: the positive root of
// P = ((C' - 100) + sqrt((100 - C')^2 + 0.4 M' width / clock in MHz)) / 2M' (us), in nanoseconds
// and without floating point (kernel-mode code leaves the x87 alone).
static uint32_t gtf_period_for_clock(uint32_t width, uint32_t clock) {
  // The radicand in millionths, so that its root comes out in thousandths.
  uint64_t radicand = 4900000000ull + 120ull * width * 1000000000000ull / clock;
  uint64_t root = radicand, next = (root + 1) / 2;
  while (next < root) {
    root = next;
    next = (root + radicand / root) / 2;
  }
  return root > 70000u ? (uint32_t)((root - 70000u) * 1000u / 600u) : 1u;
}

void TimComputeGtf(TimingContext *context, TimingRecord *record, uint32_t width, uint32_t height, uint32_t refresh,
                   bool doubleScan) {
  (void)context;
  if (width % 8 != 0 || refresh == 0) {
    return;
  }
  record->flags = doubleScan ? TIMING_DOUBLE_SCAN : 0;
  uint32_t lines = doubleScan ? height * 2 : height;

  uint32_t period = (1000000u / refresh * 1000u - 550000u) / (lines + 1);
  if (1000000u / period > GTF_MAX_KHZ) {
    period = (127u + 1000000u) / GTF_MAX_KHZ;
  } else if (1000000u / period < GTF_MIN_KHZ) {
    period = 33333u;
  }
  GtfShape shape;
  gtf_vertical(lines, refresh, period, &shape);

  uint32_t frame = shape.vTotal * refresh;
  uint32_t line = (frame / 2u + 1000000000u) / frame;
  if (1000000u / line > GTF_MAX_KHZ) {
    line = (127u + 1000000u) / GTF_MAX_KHZ;
  }
  gtf_horizontal(width, line, &shape);

  uint32_t target = 1000u * ((shape.hTotal * 1000000u + line / 2u) / line);
  uint32_t achieved = TimNearestClock(target);
  uint32_t miss = achieved > target ? achieved - target : target - achieved;
  if (miss > 1000000u) {
    // The PLL cannot come near the ideal clock: lay the timing out again around the clock it
    // can make.
    period = gtf_period_for_clock(width, achieved);
    gtf_vertical(lines, refresh, period, &shape);
    gtf_horizontal(width, period, &shape);
  }

  uint32_t khz = achieved / 1000u;
  uint32_t totalNs = shape.hTotal * 1000000u;
  uint32_t pixelPeriod = (totalNs + khz / 2u) / khz;
  record->hTotal = shape.hTotal & 0xFFFF;
  record->hDisplay = shape.hDisplay & 0xFFFF;
  record->hFrontPorch = shape.hFrontPorch & 0xFFFF;
  record->hSync = shape.hSync & 0xFFFF;
  record->vTotal = shape.vTotal & 0xFFFF;
  record->vDisplay = lines & 0xFFFF;
  record->vFrontPorch = shape.vFrontPorch & 0xFFFF;
  record->vSync = 3;
  record->pixelClock = 1000u * ((totalNs + pixelPeriod / 2u) / pixelPeriod);
}
