// The two stretch paths of the DirectDraw blit engines. DdStretchFromCpu pushes source rows into
// the stretched-image object, which replicates each pixel over a destination block; it serves every
// depth and every colour-keyed stretch. DdStretchFromMemory lets the scaled-image objects fetch the
// source themselves and convert packed YUV to the screen's RGB on the way. Sources the chip cannot
// read in place go through the staging buffer's two 16 KB halves: the processor or the engine fills
// one half while the chip reads the other.
#include <string.h>

#include "direct_draw.h"
#include "fifo.h"

#define STAGING_HALF 0x4000u

namespace {

struct Stretch {
  DD_BLTDATA *request;
  DD_SURFACE_GLOBAL *source;
  uint32_t srcW, srcH, dstW, dstH;
  uint32_t rows;       // source rows the surface has from rSrc.top, at most srcH
  bool mirror;
  bool system;         // read by the processor at fpVidMem rather than through the frame buffer
  bool texture;
};

DWORD refuse(DD_BLTDATA *request, HRESULT r) {
  request->ddRVal = r;
  return DDHAL_DRIVER_HANDLED;
}

// The request's sizes; false when one is not positive or a corner lies left of or above its surface.
bool measure(DD_BLTDATA *request, Stretch *st) {
  const RECTL &s = request->rSrc, &d = request->rDest;
  int64_t sw = (int64_t)s.right - s.left, sh = (int64_t)s.bottom - s.top;
  int64_t dw = (int64_t)d.right - d.left, dh = (int64_t)d.bottom - d.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || s.left < 0 || s.top < 0 || d.left < 0 || d.top < 0) {
    return false;
  }
  DD_SURFACE_LOCAL *local = request->lpDDSrcSurface;
  st->request = request;
  st->source = local->lpGbl;
  st->srcW = (uint32_t)sw;
  st->srcH = (uint32_t)sh;
  st->dstW = (uint32_t)dw;
  st->dstH = (uint32_t)dh;
  uint32_t height = st->source->wHeight;
  uint32_t below = (uint32_t)s.top < height ? height - (uint32_t)s.top : 0;
  st->rows = st->srcH < below ? st->srcH : below;
  st->mirror = (request->dwFlags & DDBLT_DDFX) && (request->bltFX.dwDDFX & DDBLTFX_MIRRORUPDOWN);
  st->system = (local->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) != 0;
  st->texture = (local->ddsCaps.dwCaps & DDSCAPS_TEXTURE) != 0;
  return true;
}

uint32_t rop_code(const DD_BLTDATA *request) {
  return request->dwFlags & DDBLT_ROP ? (request->bltFX.dwROP >> 16) & 0xFF : 0xCC;
}

// The source as the processor reads it.
const uint8_t *source_bytes(const DisplayPdev *pdev, const Stretch &st) {
  return st.system ? (const uint8_t *)st.source->fpVidMem : pdev->frameBuffer + st.source->fpVidMem;
}

// The source row read as the n-th, counting upward from the last with vertical mirroring.
uint32_t source_row(const Stretch &st, uint32_t n) {
  return (uint32_t)st.request->rSrc.top + (st.mirror ? st.rows - 1 - n : n);
}

void set_destination(DisplayPdev *pdev, const DD_BLTDATA *request) {
  DD_SURFACE_GLOBAL *d = request->lpDDDestSurface->lpGbl;
  SetDestSurface(pdev, (uint32_t)d->fpVidMem, (uint32_t)d->lPitch);
}

// A notifier is armed only once the transfer before it has notified; after a time-out the call
// ends without arming it, so nothing is left for the next wait to inherit.
bool arm_notifier(DisplayPdev *pdev, DisplayNotifier *n) {
  if (!WaitNotifier(pdev, n)) {
    return false;
  }
  *NotifierStatus(n) = 0x00FF;
  return true;
}

uint32_t clip_point(const RECTL &d) { return (uint32_t)d.top << 16 | ((uint32_t)d.left & 0xFFFF); }

// ---- From the processor ----

// Destination pixels per source pixel in 12.20. A ratio with a fraction is made a little larger so
// that the replicated blocks reach the destination's far edge; the clip cuts off what spills over.
uint32_t cpu_factor(uint32_t destination, uint32_t source) {
  uint64_t q = ((uint64_t)destination << 20) / source;
  uint64_t e = (q & 0xFFFFF) ? (q >> 20) + 1 : 0;
  return (uint32_t)((((uint64_t)destination + e) << 20) / source);
}

// Rows per staging chunk: the table by pitch, halved until the chunk's rows fit one half.
uint32_t chunk_rows(uint32_t bpp, uint32_t pitch, uint32_t rowBytes) {
  uint32_t k = bpp == 8    ? (pitch <= 800 ? 16 : 8)
               : bpp == 16 ? (pitch <= 800 ? 16 : pitch <= 1600 ? 8 : 4)
                           : (pitch <= 1600 ? 8 : pitch <= 3200 ? 4 : 2);
  while (k > 1 && k * rowBytes > STAGING_HALF) {
    k /= 2;
  }
  return k;
}

// One row of the stretched image's data: bursts of 16 dwords, then 8, then singles.
void send_row(DisplayPdev *pdev, const uint8_t *row, uint32_t bytes) {
  uint32_t dwords = bytes / 4;
  uint32_t i = 0;
  for (uint32_t burst : {16u, 8u}) {
    for (; dwords - i >= burst; i += burst) {
      FifoWait(pdev, 4 * burst);
      for (uint32_t j = 0; j < burst; j++) {
        uint32_t v;
        memcpy(&v, row + 4 * (i + j), 4);
        FifoMethod1(pdev, 7, 0x400 + 4 * j, v);
      }
    }
  }
  if (i < dwords) {
    FifoWait(pdev, 32);
  }
  for (; i < dwords; i++) {
    uint32_t v;
    memcpy(&v, row + 4 * i, 4);
    FifoMethod1(pdev, 7, 0x400, v);
  }
}

void image_header(DisplayPdev *pdev, const DD_BLTDATA *request, uint32_t inputRows, uint32_t rowPixels,
                  uint32_t hf, uint32_t vf, uint32_t y1616) {
  FifoWait(pdev, 24);
  FifoMethod1(pdev, 7, 0x304, inputRows << 16 | rowPixels);
  FifoMethod1(pdev, 7, 0x308, hf);
  FifoMethod1(pdev, 7, 0x30C, vf);
  // The origin in 12.4: y from the running 16.16 destination line, x from the rectangle.
  FifoMethod1(pdev, 7, 0x318, (y1616 >> 12) << 16 | (((uint32_t)request->rDest.left * 16) & 0xFFFF));
}

// The engine copies chunk c (k source rows, fewer at the end) into half c & 1, rows packed at the
// row length so that a wide source cannot run past its half.
bool stage_chunk(DisplayPdev *pdev, const Stretch &st, uint32_t c, uint32_t k, uint32_t rowBytes) {
  uint32_t first = c * k, lines = st.rows - first < k ? st.rows - first : k;
  uint32_t pitch = (uint32_t)st.source->lPitch;
  uint32_t left = (uint32_t)st.request->rSrc.left * pdev->bytesPerPixel;
  if (!arm_notifier(pdev, &pdev->ddStagingNotifier)) {
    return false;
  }
  FifoWait(pdev, 36);
  // Mirrored, the chunk is the k rows above the last one taken, and the rows are sent bottom up.
  uint32_t top = st.mirror ? source_row(st, first + lines - 1) : source_row(st, first);
  DdCopyLines(pdev, 0x80021020, {(uint32_t)st.source->fpVidMem + top * pitch + left, (c & 1) * STAGING_HALF, pitch,
                                 rowBytes, rowBytes, lines, 0x101});
  return true;
}

}  // namespace

DWORD DdStretchFromCpu(DisplayPdev *pdev, DD_BLTDATA *request, uint32_t kind) {
  // The stretched image takes the screen's RGB pixels only; packed YUV would come out as colour noise.
  if (kind != DD_SOURCE_RGB && (request->dwFlags & DDBLT_KEYSRCOVERRIDE)) {
    return refuse(request, DDERR_NOCOLORKEYHW);
  }
  Stretch st;
  if (!measure(request, &st)) {
    return refuse(request, DDERR_INVALIDRECT);
  }
  uint32_t bpp = pdev->bitsPerPixel, b = pdev->bytesPerPixel;
  uint32_t rowPixels = bpp == 8 ? (st.srcW + 3) & ~3u : bpp == 16 ? (st.srcW + 1) & ~1u : st.srcW;
  uint32_t rowBytes = rowPixels * b;
  bool staged = !st.system && !st.texture;
  if (staged && (rowBytes > STAGING_HALF || !pdev->ddStagingBuffer)) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  uint32_t hf = cpu_factor(st.dstW, st.srcW), vf = cpu_factor(st.dstH, st.srcH);
  uint64_t ratio = ((uint64_t)st.dstH << 20) / st.srcH;   // destination lines per source row, 12.20
  FifoWait(pdev, 4);
  FifoMethod1(pdev, 4, 0x300, rop_code(request));
  set_destination(pdev, request);
  const RECTL &d = request->rDest;
  uint32_t k = staged ? chunk_rows(bpp, (uint32_t)st.source->lPitch, rowBytes) : st.rows;
  if (staged && st.rows &&
      (!stage_chunk(pdev, st, 0, k, rowBytes) || !WaitNotifier(pdev, &pdev->ddStagingNotifier))) {
    return refuse(request, DDERR_GENERIC);
  }
  FifoWait(pdev, 28);
  BindSubchannel7(pdev, 0x80021400);
  FifoMethod1(pdev, 7, 0x310, clip_point(d));
  FifoMethod1(pdev, 7, 0x314, st.dstH << 16 | (st.dstW & 0xFFFF));
  // Destination lines in 16.16: the running one decides when to stop, the chunk's one places the
  // input image of each staged chunk k rows of output further down.
  uint64_t y = (uint64_t)(uint32_t)d.top << 16, chunkY = y;
  uint64_t bottom = (uint64_t)(uint32_t)d.bottom << 16;
  image_header(pdev, request, staged ? k : st.srcH, rowPixels, hf, vf, (uint32_t)chunkY);
  const uint8_t *base = source_bytes(pdev, st);
  uint32_t left = (uint32_t)request->rSrc.left * b;
  for (uint32_t n = 0; n < st.rows && y < bottom; n++, y += ratio >> 4) {
    const uint8_t *row;
    if (staged) {
      uint32_t c = n / k, within = n % k;
      if (within == 0 && (c + 1) * k < st.rows) {
        // The next chunk is copied while this one is sent; the copy takes subchannel 7 for a moment.
        if (!stage_chunk(pdev, st, c + 1, k, rowBytes)) {
          return refuse(request, DDERR_GENERIC);
        }
        FifoWait(pdev, 4);
        BindSubchannel7(pdev, 0x80021400);
      }
      if (within == 0 && n > 0) {
        // The chunk is in its half (waited for below); a new input image starts there.
        chunkY += (ratio * k) >> 4;
        image_header(pdev, request, k, rowPixels, hf, vf, (uint32_t)chunkY);
      }
      uint32_t lines = st.rows - c * k < k ? st.rows - c * k : k;
      uint32_t slot = st.mirror ? lines - 1 - within : within;
      row = pdev->ddStagingBuffer + (c & 1) * STAGING_HALF + slot * rowBytes;
    } else {
      row = base + (size_t)source_row(st, n) * st.source->lPitch + left;
    }
    send_row(pdev, row, rowBytes);
    if (staged && (n + 1) % k == 0 && !WaitNotifier(pdev, &pdev->ddStagingNotifier)) {
      return refuse(request, DDERR_GENERIC);
    }
  }
  return DDHAL_DRIVER_HANDLED;
}

// ---- From memory ----

namespace {

// Source pixels per destination pixel in 12.20. A shrink or a stretch with a fraction divides by a
// slightly wider destination so that the last destination pixel stays inside the source.
uint32_t memory_step(uint32_t source, uint32_t destination) {
  uint64_t q = ((uint64_t)source << 20) / destination;
  uint64_t e = q == 0x100000 ? 0 : (q >> 20) + 1;
  uint64_t step = ((uint64_t)source << 20) / (destination + e);
  return step > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)step;
}

// Band height: a power of two such that a band and two more rows fit a staging half.
uint32_t band_rows(uint32_t rowBytes) {
  int64_t n = ((int64_t)STAGING_HALF - 2 * (int64_t)rowBytes) / rowBytes;
  return n > 32 ? 32 : n > 16 ? 16 : n > 8 ? 8 : n > 4 ? 4 : 2;
}

// The scaled-image objects: in place (video memory) and from the staging buffer, by source kind.
uint32_t scaler_object(uint32_t kind, bool inPlace) {
  static const uint32_t kObjects[3][2] = {{0x80021500, 0x80021510}, {0x80021520, 0x80021530}, {0x80021540, 0x80021550}};
  return kObjects[kind < 3 ? kind : 0][inPlace ? 1 : 0];
}

// The scaled images notify through DMA object 0x80021019, which the graph puts over this record.
DisplayNotifier *scale_notifier(DisplayPdev *pdev) { return &pdev->paletteNotifier; }

// The 12.4 fraction of a 12.20 source position.
uint32_t fraction_12_4(uint64_t position) { return (uint32_t)(position >> 16) & 0xF; }

struct Pass {
  uint32_t firstPixel, pixels;   // source columns
  uint32_t destX, destW;         // destination columns, from rDest.left
};

struct Scale {
  Stretch st;
  uint32_t s;            // bytes per source pixel
  uint32_t hstep, vstep;
  uint32_t stride;       // source rows per row read (line skipping)
  uint32_t readRows;     // rows read after skipping
  uint32_t u;            // the input point's horizontal fraction
};

bool start_transfer(DisplayPdev *pdev, const Scale &sc, const Pass &p, uint32_t destLine, uint32_t lines,
                    uint32_t inputRows, uint32_t inputWidth, uint32_t pitch, uint32_t offset, uint32_t v) {
  const RECTL &d = sc.st.request->rDest;
  if (!arm_notifier(pdev, scale_notifier(pdev))) {
    return false;
  }
  FifoWait(pdev, 28);
  FifoMethod1(pdev, 7, 0x310, ((uint32_t)d.top + destLine) << 16 | (((uint32_t)d.left + p.destX) & 0xFFFF));
  FifoMethod1(pdev, 7, 0x314, lines << 16 | (p.destW & 0xFFFF));
  FifoMethod1(pdev, 7, 0x400, inputRows << 16 | (inputWidth & 0xFFFF));
  FifoMethod1(pdev, 7, 0x404, pitch);
  FifoMethod1(pdev, 7, 0x408, offset);
  FifoMethod1(pdev, 7, 0x104, 0);
  FifoMethod1(pdev, 7, 0x40C, v << 16 | sc.u);
  return true;
}

// One transfer reads the rectangle where it lies; mirrored, upward from the last row.
bool scale_in_place(DisplayPdev *pdev, const Scale &sc, const Pass &p) {
  const Stretch &st = sc.st;
  uint32_t pitch = (uint32_t)st.source->lPitch;
  uint32_t row = st.mirror ? source_row(st, 0) : (uint32_t)st.request->rSrc.top;
  uint32_t offset = (uint32_t)st.source->fpVidMem + row * pitch + ((uint32_t)st.request->rSrc.left + p.firstPixel) * sc.s;
  uint32_t width = st.srcW < 16 ? pitch : p.pixels;
  uint32_t v = fraction_12_4((uint64_t)(uint32_t)st.request->rSrc.top * sc.vstep);
  return start_transfer(pdev, sc, p, 0, st.dstH, sc.readRows, width, pitch * sc.stride, offset, v);
}

// Band by band through the staging halves: the processor copies the rows a band needs (every
// stride-th row; mirrored, going upward) and the chip scales them while the next band is copied.
// Only the position's 4 fraction bits reach the chip, so a band may start up to 1/16 of a row off
// where one transfer would have been: the documented seam.
bool scale_staged(DisplayPdev *pdev, const Scale &sc, const Pass &p, uint32_t band, uint32_t perBand,
                  uint32_t *half) {
  const Stretch &st = sc.st;
  uint32_t rowBytes = (p.pixels * sc.s + 3) & ~3u;
  const uint8_t *base = source_bytes(pdev, st);
  uint32_t column = ((uint32_t)st.request->rSrc.left + p.firstPixel) * sc.s;
  uint64_t position = (uint64_t)(uint32_t)st.request->rSrc.top * sc.vstep & 0xFFFFF;   // 12.20, in rows read
  for (uint32_t line = 0; line < st.dstH;) {
    uint32_t lines = st.dstH - line < perBand ? st.dstH - line : perBand;
    uint32_t first = (uint32_t)(position >> 20);
    if (first >= sc.readRows) {
      first = sc.readRows - 1;
    }
    uint64_t reach = ((position & 0xFFFFF) + (uint64_t)lines * sc.vstep) >> 20;
    uint32_t count = (uint32_t)(reach + 1 < band + 2 ? reach + 1 : band + 2);
    if (count > sc.readRows - first) {
      count = sc.readRows - first;
    }
    uint8_t *into = pdev->ddStagingBuffer + *half * STAGING_HALF;
    for (uint32_t j = 0; j < count; j++) {
      uint32_t row = source_row(st, (first + j) * sc.stride);
      memcpy(into + (size_t)j * rowBytes, base + (size_t)row * st.source->lPitch + column, p.pixels * sc.s);
    }
    if (!start_transfer(pdev, sc, p, line, lines, count, p.pixels, rowBytes, *half * STAGING_HALF,
                        fraction_12_4(position))) {
      return false;
    }
    *half ^= 1;
    position += (uint64_t)lines * sc.vstep;
    line += lines;
  }
  return true;
}

}  // namespace

DWORD DdStretchFromMemory(DisplayPdev *pdev, DD_BLTDATA *request, uint32_t kind) {
  Scale sc = {};
  if (!measure(request, &sc.st)) {
    return refuse(request, DDERR_INVALIDRECT);
  }
  Stretch &st = sc.st;
  bool inPlace = !st.system && !st.texture;
  if (!inPlace && !pdev->ddStagingBuffer) {
    return DDHAL_DRIVER_NOTHANDLED;
  }
  set_destination(pdev, request);
  FifoWait(pdev, 4);
  FifoMethod1(pdev, 4, 0x300, rop_code(request));
  sc.s = kind != DD_SOURCE_RGB || pdev->bitsPerPixel == 16 ? 2 : 4;
  sc.hstep = memory_step(st.srcW, st.dstW);
  sc.vstep = memory_step(st.srcH, st.dstH);
  bool twoPasses = st.srcW > 1024;
  uint32_t band = band_rows(((twoPasses ? 1024 : st.srcW) * sc.s + 3) & ~3u);
  if (sc.vstep > 0x40000000) {
    return refuse(request, DDERR_INVALIDRECT);
  }
  // The scaler reads at most a band of rows per band of output: a steeper shrink reads every
  // second row (twice the pitch) with half the step, as often as needed.
  sc.stride = 1;
  while (sc.vstep >= band << 20) {
    sc.vstep >>= 1;
    sc.stride *= 2;
  }
  if (sc.vstep < 0x400) {
    return refuse(request, DDERR_INVALIDRECT);
  }
  uint32_t perBand = (uint32_t)(((uint64_t)(0x40000000u / ((sc.vstep + 512) >> 10)) * band) >> 20);
  if (perBand == 0 || sc.hstep > 0x40000000 || sc.hstep < 0x400) {
    return refuse(request, DDERR_INVALIDRECT);
  }
  if (st.rows == 0) {
    return DDHAL_DRIVER_HANDLED;
  }
  sc.readRows = (st.rows - 1) / sc.stride + 1;
  sc.u = fraction_12_4((uint64_t)(uint32_t)request->rSrc.left * sc.hstep);
  // Staged rows are copied in reading order, so the chip always steps downward through a half.
  uint32_t vstepWritten = st.mirror && inPlace ? (uint32_t)-(int32_t)sc.vstep : sc.vstep;
  FifoWait(pdev, 20);
  BindSubchannel7(pdev, scaler_object(kind, inPlace));
  FifoMethod1(pdev, 7, 0x308, clip_point(request->rDest));
  FifoMethod1(pdev, 7, 0x30C, st.dstH << 16 | (st.dstW & 0xFFFF));
  FifoMethod1(pdev, 7, 0x318, sc.hstep);
  FifoMethod1(pdev, 7, 0x31C, vstepWritten);
  // A source wider than the scaler's 1024-pixel line runs as two passes side by side.
  Pass passes[2] = {{0, st.srcW, 0, st.dstW}, {}};
  uint32_t count = 1;
  if (twoPasses) {
    uint32_t firstW = (uint32_t)(((uint64_t)(0x40000000u / (sc.hstep >> 10)) << 10) >> 20);
    firstW = firstW < st.dstW ? firstW : st.dstW;
    passes[0] = {0, 1024, 0, firstW};
    passes[1] = {1024, st.srcW - 1024, firstW, st.dstW - firstW};
    count = firstW < st.dstW ? 2 : 1;
  }
  uint32_t half = 0;
  for (uint32_t i = 0; i < count; i++) {
    bool done = inPlace ? scale_in_place(pdev, sc, passes[i]) : scale_staged(pdev, sc, passes[i], band, perBand, &half);
    if (!done) {
      return refuse(request, DDERR_GENERIC);
    }
  }
  return DDHAL_DRIVER_HANDLED;
}
