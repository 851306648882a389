// The scaling image objects. Both draw through their output's stages like the other 2D
// operations (ROP, pattern, clip stage) and keep to their own clip rectangle (point y high, x low;
// size height high, width low).
//
// Stretched image from CPU (class 0x36): 0x300 the pixels' format, 0x304 input size (rows high,
// pixels low), 0x308 and 0x30C the horizontal and vertical factors (12.20, destination pixels per
// source pixel), 0x310 clip point, 0x314 clip size, 0x318 destination origin (12.4, y high, x
// low), which starts an image. Data words at 0x400 to 0x43C carry the pixels, low bytes first, each
// row starting in a new word. Source pixel (i, j) is replicated onto the destination pixels whose
// corner lies in [origin + i x factor, origin + (i + 1) x factor) across and the same down.
//
// Scaled image from memory (class 0x37): 0x300 input format (0x1000000 RGB 5:5:5, 1 RGB x8:8:8,
// 0x20000 "YUY2", 0x20001 "UYVY"), 0x304 input DMA context, 0x308 clip point, 0x30C clip size,
// 0x310 output point, 0x314 output size, 0x318 and 0x31C the horizontal and vertical steps (12.20,
// source pixels per destination pixel; a negative vertical step reads upward from the input
// offset's row, rows counted away from it), 0x400 input size
// (rows high, pixels low), 0x404 input pitch, 0x408 input offset, 0x40C input point (12.4, v high,
// u low), which runs the transfer. Output pixel (x, y) takes the input pixel at point + (x, y) x
// steps, nearest below, held at the input's last column and row; YUV converts to RGB on the way.
// The transfer completes an operation (its notifier, when asked for, is written).
#include <algorithm>

#include "kvx/kvx_state.h"

#define SCALE_FORMAT 0x300
#define STRETCH_INPUT_SIZE 0x304
#define STRETCH_FACTOR_X 0x308
#define STRETCH_FACTOR_Y 0x30C
#define STRETCH_CLIP_POINT 0x310
#define STRETCH_CLIP_SIZE 0x314
#define STRETCH_ORIGIN 0x318
#define STRETCH_DATA 0x400
#define STRETCH_DATA_LAST 0x43C
#define SCALED_CONTEXT 0x304
#define SCALED_CLIP_POINT 0x308
#define SCALED_CLIP_SIZE 0x30C
#define SCALED_OUT_POINT 0x310
#define SCALED_OUT_SIZE 0x314
#define SCALED_STEP_X 0x318
#define SCALED_STEP_Y 0x31C
#define SCALED_IN_SIZE 0x400
#define SCALED_IN_PITCH 0x404
#define SCALED_IN_OFFSET 0x408
#define SCALED_IN_POINT 0x40C
#define FORMAT_RGB16 0x1000000
#define FORMAT_RGB32 0x1
#define FORMAT_YUY2 0x20000
#define FORMAT_UYVY 0x20001

static LONG low16(ULONG word) { return (int16_t)(word & 0xFFFF); }
static LONG high16(ULONG word) { return (int16_t)(word >> 16); }

// The first whole pixel at or after a 12.20 position.
static LONG ceil20(int64_t position) { return (LONG)((position + (1 << 20) - 1) >> 20); }

struct Box {
  LONG left, top, right, bottom;
};

static Box box_of(ULONG point, ULONG size) {
  LONG x = low16(point), y = high16(point);
  return {x, y, x + (LONG)(size & 0xFFFF), y + (LONG)(size >> 16)};
}

static Box intersect(Box a, const Box &b) {
  a.left = std::max(a.left, b.left);
  a.top = std::max(a.top, b.top);
  a.right = std::min(a.right, b.right);
  a.bottom = std::min(a.bottom, b.bottom);
  return a;
}

static ULONG constant_source(void *data, LONG, LONG) { return *(const ULONG *)data; }

static void stretch_start(KvxObject *object) {
  object->streamed = 0;
  if (!KvxResolveLocked(object->handle, &object->stream)) {
    object->stream.surface = 0;
  }
  g_engine.clock++;
}

// One data word: the pixels it carries, each replicated over its share of the destination.
static void stretch_data(KvxObject *object, ULONG word) {
  ULONG bytes, used, opaque;
  ULONG format = KvxMethodValue(object, SCALE_FORMAT);
  if (!object->stream.surface) {
    KvxEngineError("stretched image data to 0x%X with no image started", (unsigned)object->handle);
    return;
  }
  if (!KvxFormatOf(format, &bytes, &used, &opaque)) {
    KvxEngineError("stretched image 0x%X: unknown format 0x%X", (unsigned)object->handle, (unsigned)format);
    return;
  }
  KvxRenderContext &context = object->stream;
  const KvxObject *rop = context.rop ? KvxFindObject(context.rop) : nullptr;
  context.ropValue = rop ? KvxMethodValue(rop, 0x300) : 0xCC;
  ULONG in = KvxMethodValue(object, STRETCH_INPUT_SIZE);
  ULONG width = in & 0xFFFF, rows = in >> 16, perWord = 4 / bytes;
  ULONG wordsPerRow = (width + perWord - 1) / perWord;
  ULONG k = object->streamed++;
  if (wordsPerRow == 0 || k >= wordsPerRow * rows) {
    KvxEngineError("stretched image 0x%X: more data than its input size", (unsigned)object->handle);
    return;
  }
  ULONG row = k / wordsPerRow, first = (k % wordsPerRow) * perWord;
  ULONG origin = KvxMethodValue(object, STRETCH_ORIGIN);
  int64_t fx = KvxMethodValue(object, STRETCH_FACTOR_X), fy = KvxMethodValue(object, STRETCH_FACTOR_Y);
  int64_t ox = (int64_t)low16(origin) << 16, oy = (int64_t)high16(origin) << 16;
  Box clip = box_of(KvxMethodValue(object, STRETCH_CLIP_POINT), KvxMethodValue(object, STRETCH_CLIP_SIZE));
  LONG top = ceil20(oy + (int64_t)row * fy), bottom = ceil20(oy + (int64_t)(row + 1) * fy);
  for (ULONG i = 0; i < perWord && first + i < width; i++) {
    ULONG col = first + i;
    ULONG pixel = bytes == 4 ? word : (word >> (8 * bytes * i)) & ((1u << (8 * bytes)) - 1);
    Box b = intersect({ceil20(ox + (int64_t)col * fx), top, ceil20(ox + (int64_t)(col + 1) * fx), bottom}, clip);
    KvxDrawRect(context, b.left, b.top, b.right, b.bottom, constant_source, nullptr, &pixel, "stretched image");
  }
}

struct ScaledRead {
  ULONG context, format, offset, pitch, width, height;
  LONG outLeft, outTop;
  int64_t u0, v0, stepX, stepY;
  ULONG targetBytes;
};

static ULONG expand5(ULONG c) { return c << 3 | c >> 2; }

static bool is_yuv(const ScaledRead *r) { return r->format == FORMAT_YUY2 || r->format == FORMAT_UYVY; }
// Bytes read for one input pixel: a YUV pixel's whole pair.
static ULONG read_bytes(const ScaledRead *r) { return is_yuv(r) ? 4 : r->format == FORMAT_RGB32 ? 4 : 2; }

// The input column and row output pixel (x, y) takes.
static void input_point(const ScaledRead *r, LONG x, LONG y, int64_t *u, int64_t *v) {
  *u = std::clamp<int64_t>((r->u0 + (int64_t)(x - r->outLeft) * r->stepX) >> 20, 0, (int64_t)r->width - 1);
  // Reading upward counts whole rows away from the first one, as reading downward does.
  int64_t position = r->v0 + (int64_t)(y - r->outTop) * r->stepY;
  int64_t row = position >= 0 ? position >> 20 : -(-position >> 20);
  *v = r->stepY < 0 ? std::clamp<int64_t>(row, -((int64_t)r->height - 1), 0)
                    : std::clamp<int64_t>(row, 0, (int64_t)r->height - 1);
}

// Where input pixel (u, v) lies in the input context; rows read upward lie below the input
// offset, so a row before the context's start gives a negative offset.
static int64_t input_offset(const ScaledRead *r, int64_t u, int64_t v) {
  return (int64_t)r->offset + v * (int64_t)r->pitch + (is_yuv(r) ? (u / 2) * 4 : u * (int64_t)read_bytes(r));
}

// The input the drawn rectangle reads, checked whole before a pixel is written. Columns and rows
// move one way only across the rectangle, so its corners read the extreme ones, and the offset
// grows with both: the first byte of the least corner and the last of the greatest bound every
// read, and the context is one range.
static bool scaled_input_reached(void *data, LONG left, LONG top, LONG right, LONG bottom) {
  const ScaledRead *r = (const ScaledRead *)data;
  int64_t u0, v0, u1, v1;
  input_point(r, left, top, &u0, &v0);
  input_point(r, right - 1, bottom - 1, &u1, &v1);
  int64_t first = input_offset(r, std::min(u0, u1), std::min(v0, v1));
  int64_t end = input_offset(r, std::max(u0, u1), std::max(v0, v1)) + read_bytes(r);
  if (first < 0) {
    KvxEngineError("scaled image input: a row before the start of DMA context 0x%X", (unsigned)r->context);
    return false;
  }
  return KvxDmaAddress(r->context, (uint64_t)first, (uint64_t)(end - first), "scaled image input") != nullptr;
}

// An input pixel as 0x00RRGGBB, or as it lies when it already has the target's format. The
// rectangle's input was reached whole before the first pixel.
static ULONG scaled_pixel(void *data, LONG x, LONG y) {
  ScaledRead *r = (ScaledRead *)data;
  int64_t u, v;
  input_point(r, x, y, &u, &v);
  bool yuv = is_yuv(r);
  ULONG bytes = read_bytes(r);
  const BYTE *p = KvxDmaAddress(r->context, (uint64_t)input_offset(r, u, v), bytes, "scaled image input");
  if (!p) {
    return 0;
  }
  ULONG rgb;
  if (yuv) {
    bool uyvy = r->format == FORMAT_UYVY;
    ULONG luma = uyvy ? p[1 + 2 * (u & 1)] : p[2 * (u & 1)];
    rgb = KvxYuvToRgb(luma, uyvy ? p[0] : p[1], uyvy ? p[2] : p[3]);
  } else if (bytes == 2) {
    ULONG w = (ULONG)p[0] | (ULONG)p[1] << 8;
    if (r->targetBytes == 2) {
      return w;
    }
    rgb = expand5(w >> 10 & 0x1F) << 16 | expand5(w >> 5 & 0x1F) << 8 | expand5(w & 0x1F);
  } else {
    rgb = (ULONG)p[2] << 16 | (ULONG)p[1] << 8 | p[0];
  }
  if (r->targetBytes == 2) {
    return (rgb >> 19 & 0x1F) << 10 | (rgb >> 11 & 0x1F) << 5 | (rgb >> 3 & 0x1F);
  }
  return rgb;
}

static void scaled_transfer(KvxObject *object) {
  KvxRenderContext context;
  ULONG bytes, used, opaque;
  if (!KvxResolveLocked(object->handle, &context) || !KvxFormatOf(context.surfaceFormat, &bytes, &used, &opaque) ||
      bytes == 1) {
    KvxEngineError("scaled image 0x%X reaches no 16- or 32-bit surface", (unsigned)object->handle);
    return;
  }
  ScaledRead r = {};
  r.format = KvxMethodValue(object, SCALE_FORMAT);
  if (r.format != FORMAT_RGB16 && r.format != FORMAT_RGB32 && r.format != FORMAT_YUY2 && r.format != FORMAT_UYVY) {
    KvxEngineError("scaled image 0x%X: unknown input format 0x%X", (unsigned)object->handle, (unsigned)r.format);
    return;
  }
  ULONG in = KvxMethodValue(object, SCALED_IN_SIZE), point = KvxMethodValue(object, SCALED_IN_POINT);
  r.context = KvxMethodValue(object, SCALED_CONTEXT);
  r.offset = KvxMethodValue(object, SCALED_IN_OFFSET);
  r.pitch = KvxMethodValue(object, SCALED_IN_PITCH);
  r.width = in & 0xFFFF;
  r.height = in >> 16;
  r.u0 = (int64_t)(point & 0xFFFF) << 16;
  r.v0 = (int64_t)(point >> 16) << 16;
  r.stepX = (LONG)KvxMethodValue(object, SCALED_STEP_X);
  r.stepY = (LONG)KvxMethodValue(object, SCALED_STEP_Y);
  r.targetBytes = bytes;
  if (r.width == 0 || r.height == 0) {
    return;
  }
  ULONG outPoint = KvxMethodValue(object, SCALED_OUT_POINT);
  r.outLeft = low16(outPoint);
  r.outTop = high16(outPoint);
  Box b = intersect(box_of(outPoint, KvxMethodValue(object, SCALED_OUT_SIZE)),
                    box_of(KvxMethodValue(object, SCALED_CLIP_POINT), KvxMethodValue(object, SCALED_CLIP_SIZE)));
  KvxDrawRect(context, b.left, b.top, b.right, b.bottom, scaled_pixel, scaled_input_reached, &r, "scaled image");
}

void KvxScaledImageMethod(KvxObject *object, ULONG method) {
  ULONG number = object->info->number;
  if (number == 0x36 && method == STRETCH_ORIGIN) {
    stretch_start(object);
  } else if (number == 0x36 && method >= STRETCH_DATA && method <= STRETCH_DATA_LAST) {
    stretch_data(object, object->methods[method]);
  } else if (number == 0x37 && method == SCALED_IN_POINT) {
    scaled_transfer(object);
    KvxOperationDone(object);
  }
}
