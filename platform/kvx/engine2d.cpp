// The 2D operations render objects start: the solid rectangle (on its size method), the image
// blit (on its size method), the image from CPU (its size in starts an image, the data words
// from 0x400 carry its pixels, rows padded to the size in, drawn up to the size out) and the
// glyph object's two-colour expansion (its point starts an image of 1-bit pixels, data words from
// 0x1400, rows padded to the size in, drawn up to the size out and inside its own clip rectangle
// in the colours of 0 and 1 bits). Each pixel is the ROP3 of pattern, source and destination as GDI
// defines it (result bit = rop bit P<<2 | S<<1 | D), clipped to the clip object's rectangle and
// written with the format's unused bits cleared; a source pixel equal to the colour-key stage's key
// is not drawn.
#include <algorithm>

#include "kvx/kvx_state.h"

#define RECT_COLOUR 0x304
#define RECT_POINT 0x400
#define RECT_SIZE 0x404
#define BLIT_SOURCE 0x300
#define BLIT_POINT 0x304
#define BLIT_SIZE 0x308
#define IMAGE_POINT 0x304
#define IMAGE_SIZE_OUT 0x308
#define IMAGE_SIZE_IN 0x30C
#define IMAGE_DATA 0x400
#define IMAGE_DATA_LAST 0x5FC
#define EXPAND_CLIP_TOP_LEFT 0x13E4
#define EXPAND_CLIP_BOTTOM_RIGHT 0x13E8
#define EXPAND_COLOUR0 0x13EC
#define EXPAND_COLOUR1 0x13F0
#define EXPAND_SIZE_IN 0x13F4
#define EXPAND_SIZE_OUT 0x13F8
#define EXPAND_POINT 0x13FC
#define EXPAND_DATA 0x1400
#define EXPAND_DATA_LAST 0x17FC
#define TEXT_RECT_COLOUR 0x3FC
#define TEXT_RECT_POINT 0x400
#define TEXT_RECT_SIZE 0x404
#define GLYPH_CLIP_TOP_LEFT 0xFE8
#define GLYPH_CLIP_BOTTOM_RIGHT 0xFEC
#define GLYPH_COLOUR 0xFF0
#define GLYPH_SIZE_IN 0xFF4
#define GLYPH_SIZE_OUT 0xFF8
#define GLYPH_POINT 0xFFC
#define GLYPH_DATA 0x1000

struct PixelFormat {
  ULONG bytes;
  ULONG used;     // bits a stored pixel keeps
  ULONG opaque;   // bits a colour must hold to be drawn
};

static bool format_of(ULONG format, PixelFormat *f) {
  switch (format) {
    case 0x1010000: *f = {1, 0xFF, 0xFF00}; return true;
    case 0x1000000: *f = {2, 0x7FFF, 0x8000}; return true;
    case 0x1: *f = {4, 0xFFFFFF, 0xFF000000}; return true;
    case 0x1010001: *f = {2, 0xFFFF, 0}; return true;   // 16-bit depth: every value is drawn
    default: return false;
  }
}

static ULONG method_value(const KvxObject *object, ULONG method) {
  if (!object) {
    return 0;
  }
  auto at = object->methods.find(method);
  return at == object->methods.end() ? 0 : at->second;
}

static ULONG method_of(ULONG handle, ULONG method) { return method_value(KvxFindObject(handle), method); }

static ULONG rop3(ULONG rop, ULONG p, ULONG s, ULONG d) {
  ULONG out = 0;
  for (int bit = 0; bit < 32; bit++) {
    ULONG index = ((p >> bit) & 1) << 2 | ((s >> bit) & 1) << 1 | ((d >> bit) & 1);
    out |= ((rop >> index) & 1) << bit;
  }
  return out;
}

static bool uses_pattern(ULONG rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }
static bool uses_source(ULONG rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }

// The colour-key stage's key (its key object's 0x304): source pixels equal to it in the stored
// bits are not drawn. A key without the format's opaque bits (0 in particular) keys nothing.
static bool source_key(const KvxRenderContext &context, const PixelFormat &format, ULONG *key) {
  ULONG value = context.key ? method_of(context.key, 0x304) : 0;
  *key = value & format.used;
  return format.opaque && (value & format.opaque) != 0;
}

// The pattern object's pixel at a destination position: 8 x 8 bits, rows 0-3 in 0x318 and 4-7 in
// 0x31C (row 0 in the low byte, so each byte lane of a word is a row), bit 7 the leftmost pixel,
// aligned to the destination's x & 7 and y & 7; 1 bits take colour 1 (0x314), 0 bits colour 0
// (0x310). Shape 0 is monochrome. Shape 1 is the byte-lane pattern: its pixels whose colour lacks
// the format's opaque bits are not written at all (at 8 bpp a word like 0x11111111 with colour 0
// of 0 writes one byte in four). Without a pattern object the pattern is 0.
static bool pattern_pixel(ULONG pattern, ULONG opaque, LONG x, LONG y, ULONG *colour) {
  const KvxObject *object = KvxFindObject(pattern);
  if (!object) {
    *colour = 0;
    return true;
  }
  ULONG row = (ULONG)y & 7;
  ULONG word = method_value(object, row < 4 ? 0x318 : 0x31C);
  ULONG bits = (word >> (8 * (row & 3))) & 0xFF;
  *colour = method_value(object, (bits >> (7 - ((ULONG)x & 7))) & 1 ? 0x314 : 0x310);
  return method_value(object, 0x308) != 1 || (*colour & opaque) != 0;
}

struct Rect {
  LONG left, top, right, bottom;
};

static LONG low16(ULONG word) { return (int16_t)(word & 0xFFFF); }
static LONG high16(ULONG word) { return (int16_t)(word >> 16); }

// The destination rectangle of a point and a size, cut to the clip object's rectangle.
static Rect clipped(const KvxRenderContext &context, ULONG point, ULONG size) {
  Rect r = {low16(point), high16(point), low16(point) + (LONG)(size & 0xFFFF), high16(point) + (LONG)(size >> 16)};
  if (context.clip) {
    ULONG clipPoint = method_of(context.clip, 0x300), clipSize = method_of(context.clip, 0x304);
    LONG cx = low16(clipPoint), cy = high16(clipPoint);
    r.left = std::max(r.left, cx);
    r.top = std::max(r.top, cy);
    r.right = std::min(r.right, cx + (LONG)(clipSize & 0xFFFF));
    r.bottom = std::min(r.bottom, cy + (LONG)(clipSize >> 16));
  }
  r.left = std::max(r.left, (LONG)0);
  r.top = std::max(r.top, (LONG)0);
  return r;
}

struct Surface {
  ULONG context, offset, pitch;
  PixelFormat format;
};

static bool surface_of(ULONG handle, ULONG format, ULONG offset, ULONG pitch, ULONG dma, Surface *s, const char *user) {
  if (!format_of(format, &s->format)) {
    KvxEngineError("%s: surface 0x%X has the unknown format 0x%X", user, (unsigned)handle, (unsigned)format);
    return false;
  }
  s->context = dma;
  s->offset = offset;
  s->pitch = pitch;
  return true;
}

// Where pixel (x, y) of a surface lies in its context (x and y not negative), and the bytes from
// there to the end of a rectangle `width` wide and `height` high, in 64 bits.
static uint64_t offset_of(const Surface &s, LONG x, LONG y) {
  return s.offset + (uint64_t)y * s.pitch + (uint64_t)x * s.format.bytes;
}
static uint64_t span_of(const Surface &s, LONG width, LONG height) {
  return (uint64_t)(height - 1) * s.pitch + (uint64_t)width * s.format.bytes;
}

// One row of pixels of a surface, bounds-checked through its DMA context.
static const BYTE *source_row(const Surface &s, LONG x, LONG y, LONG width, const char *user) {
  return KvxDmaAddress(s.context, offset_of(s, x, y), span_of(s, width, 1), user);
}
static BYTE *destination_row(const Surface &s, LONG x, LONG y, LONG width, const char *user) {
  return KvxDmaWriteAddress(s.context, offset_of(s, x, y), span_of(s, width, 1), user);
}

// A whole rectangle of a surface is checked before any of it is touched: an operation that would
// leave the context (or write a read-only one) draws nothing.
static bool reaches(const Surface &s, const Rect &r, bool write, const char *user) {
  uint64_t offset = offset_of(s, r.left, r.top), span = span_of(s, r.right - r.left, r.bottom - r.top);
  return write ? KvxDmaWriteAddress(s.context, offset, span, user) != nullptr
               : KvxDmaAddress(s.context, offset, span, user) != nullptr;
}

static ULONG load(const BYTE *p, ULONG bytes) {
  ULONG v = 0;
  for (ULONG i = 0; i < bytes; i++) {
    v |= (ULONG)p[i] << (8 * i);
  }
  return v;
}

static void store(BYTE *p, ULONG bytes, ULONG v) { KvxDeviceStore(p, bytes, v); }

// Draws rows of the rectangle with a source given per pixel (relative to the rectangle's corner).
template <typename Source>
static void draw(const KvxRenderContext &context, const Surface &dst, const Rect &r, Source source, const char *user) {
  ULONG rop = context.ropValue & 0xFF;
  bool pattern = uses_pattern(rop);
  ULONG key;
  bool keyed = source_key(context, dst.format, &key);
  if (r.right <= r.left || r.bottom <= r.top) {
    return;   // wholly clipped away
  }
  if (!reaches(dst, r, true, user)) {
    return;
  }
  for (LONG y = r.top; y < r.bottom; y++) {
    BYTE *row = destination_row(dst, r.left, y, r.right - r.left, user);
    if (!row) {
      return;
    }
    for (LONG x = r.left; x < r.right; x++) {
      BYTE *p = row + (x - r.left) * dst.format.bytes;
      ULONG p0 = 0;
      if (pattern && !pattern_pixel(context.pattern, dst.format.opaque, x, y, &p0)) {
        continue;
      }
      ULONG s = source(x, y);
      if (keyed && (s & dst.format.used) == key) {
        continue;
      }
      ULONG value = rop3(rop, p0, s, load(p, dst.format.bytes));
      store(p, dst.format.bytes, value & dst.format.used);
    }
  }
}

// A rectangle of format 1 gives its colour as x-8-8-8; a 5-5-5 surface takes each component
// rounded to the nearest of its 32 levels, drawn whenever the colour's alpha byte is not 0.
static ULONG colour_to_555(ULONG colour) {
  ULONG out = (colour >> 24) ? 0x8000 : 0;
  for (int k = 0; k < 3; k++) {
    ULONG c = (colour >> (8 * k)) & 0xFF;
    out |= ((c * 31 + 127) / 255) << (5 * k);
  }
  return out;
}

static void solid_rectangle(KvxObject *object) {
  KvxRenderContext context;
  Surface dst;
  if (!KvxResolveLocked(object->handle, &context) ||
      !surface_of(context.surface, context.surfaceFormat, context.surfaceOffset, context.surfacePitch,
                  context.surfaceContext, &dst, "rectangle")) {
    return;
  }
  ULONG colour = method_value(object, RECT_COLOUR);
  if (method_value(object, 0x300) == 1 && dst.format.bytes == 2 && dst.format.opaque) {
    colour = colour_to_555(colour);
  }
  if (dst.format.opaque && (colour & dst.format.opaque) == 0 && uses_source(context.ropValue)) {
    return;
  }
  Rect r = clipped(context, method_value(object, RECT_POINT), method_value(object, RECT_SIZE));
  ULONG s = colour & dst.format.used;
  draw(context, dst, r, [s](LONG, LONG) { return s; }, "rectangle");
}

// The source is read a band of rows at a time, each band whole before it is drawn, and the bands
// run from the bottom when the source starts before the destination in memory (a copy downward):
// overlapping copies within a surface come out as if the engine read the whole source first. A band holds at most
// BLIT_BAND_PIXELS pixels (one row at least), in the engine's own buffer: a blit whose source or
// destination faults is left where it faulted, with nothing of its own to give back.
#define BLIT_BAND_PIXELS 0x100000
static void image_blit(KvxObject *object) {
  KvxRenderContext context;
  Surface dst, src;
  if (!KvxResolveLocked(object->handle, &context) ||
      !surface_of(context.surface, context.surfaceFormat, context.surfaceOffset, context.surfacePitch,
                  context.surfaceContext, &dst, "blit")) {
    return;
  }
  const KvxObject *source = KvxFindObject(context.source);
  if (!source) {
    KvxEngineError("blit 0x%X has no source surface", (unsigned)object->handle);
    return;
  }
  ULONG dma = source->methods.count(0x304) ? method_value(source, 0x304) : method_value(source, 0x184);
  if (!surface_of(context.source, method_value(source, 0x300), method_value(source, 0x30C), method_value(source, 0x308),
                  dma, &src, "blit source")) {
    return;
  }
  ULONG sourcePoint = method_value(object, BLIT_SOURCE);
  ULONG point = method_value(object, BLIT_POINT);
  Rect r = clipped(context, point, method_value(object, BLIT_SIZE));
  LONG dx = low16(sourcePoint) - low16(point), dy = high16(sourcePoint) - high16(point);
  if (r.left + dx < 0 || r.top + dy < 0) {
    KvxEngineError("blit 0x%X reads left of or above its source", (unsigned)object->handle);
    return;
  }
  LONG width = r.right - r.left;
  if (width <= 0 || r.bottom <= r.top) {
    return;
  }
  Rect from = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  if (!reaches(src, from, false, "blit source") || !reaches(dst, r, true, "blit")) {
    return;
  }
  const LONG bandRows = std::max<LONG>(1, BLIT_BAND_PIXELS / width);
  const size_t bandPixels = (size_t)width * (size_t)std::min<LONG>(bandRows, r.bottom - r.top);
  if (g_engine.blitBand.size() < bandPixels) {
    g_engine.blitBand.resize(bandPixels);
  }
  ULONG *copy = g_engine.blitBand.data();
  const bool fromBottom = (uintptr_t)source_row(src, from.left, from.top, width, "blit source") <
                          (uintptr_t)destination_row(dst, r.left, r.top, width, "blit");
  for (LONG done = 0; done < r.bottom - r.top;) {
    LONG rows = std::min(bandRows, r.bottom - r.top - done);
    Rect band = {r.left, fromBottom ? r.bottom - done - rows : r.top + done, r.right, 0};
    band.bottom = band.top + rows;
    for (LONG y = band.top; y < band.bottom; y++) {
      const BYTE *row = source_row(src, r.left + dx, y + dy, width, "blit source");
      if (!row) {
        return;
      }
      for (LONG x = 0; x < width; x++) {
        copy[(size_t)(y - band.top) * width + x] = load(row + x * src.format.bytes, src.format.bytes) & src.format.used;
      }
    }
    draw(context, dst, band, [&](LONG x, LONG y) { return copy[(size_t)(y - band.top) * width + (x - r.left)]; },
         "blit");
    done += rows;
  }
}

static bool surface_of_context(const KvxRenderContext &context, Surface *dst, const char *user) {
  return surface_of(context.surface, context.surfaceFormat, context.surfaceOffset, context.surfacePitch,
                    context.surfaceContext, dst, user);
}

static void image_start(KvxObject *object) {
  object->streamed = 0;
  if (!KvxResolveLocked(object->handle, &object->stream)) {
    object->stream.surface = 0;
  }
}

// The surface an image being streamed draws into, with the ROP read again as its data arrives.
static bool stream_surface(KvxObject *object, Surface *dst, const char *user, const char *what) {
  KvxRenderContext &context = object->stream;
  if (!context.surface || !surface_of_context(context, dst, user)) {
    KvxEngineError("%s data to 0x%X with no image started", what, (unsigned)object->handle);
    return false;
  }
  const KvxObject *rop = context.rop ? KvxFindObject(context.rop) : nullptr;
  context.ropValue = rop ? method_value(rop, 0x300) : 0xCC;
  return true;
}

// The next pixel of a streamed image, as a column and row of rows padded to the size in: dropped
// past the size out, an error past the size in.
enum StreamStep { kStreamEnd, kStreamSkip, kStreamDraw };
static StreamStep next_pixel(KvxObject *object, ULONG in, ULONG out, const char *user, ULONG *col, ULONG *row) {
  ULONG widthIn = in & 0xFFFF, heightIn = in >> 16;
  ULONG k = object->streamed++;
  if (widthIn == 0 || k >= widthIn * heightIn) {
    KvxEngineError("%s 0x%X: more data than its size in", user, (unsigned)object->handle);
    return kStreamEnd;
  }
  *col = k % widthIn;
  *row = k / widthIn;
  return *col >= (out & 0xFFFF) || *row >= (out >> 16) ? kStreamSkip : kStreamDraw;
}

// The pixels of one data word, low bytes first; those beyond the size out (row padding) and
// beyond the image are dropped.
static void image_data(KvxObject *object, ULONG word) {
  KvxRenderContext &context = object->stream;
  Surface dst;
  if (!stream_surface(object, &dst, "image from CPU", "image")) {
    return;
  }
  ULONG point = method_value(object, IMAGE_POINT), out = method_value(object, IMAGE_SIZE_OUT);
  ULONG in = method_value(object, IMAGE_SIZE_IN);
  for (ULONG i = 0; i < 4 / dst.format.bytes; i++) {
    ULONG col, row;
    StreamStep step = next_pixel(object, in, out, "image from CPU", &col, &row);
    if (step == kStreamEnd) {
      return;
    }
    if (step == kStreamSkip) {
      continue;
    }
    ULONG shift = 8 * dst.format.bytes * i;
    ULONG pixel = dst.format.bytes == 4 ? word : (word >> shift) & ((1u << (8 * dst.format.bytes)) - 1);
    Rect r = clipped(context, ((ULONG)(high16(point) + (LONG)row) << 16) | ((ULONG)(low16(point) + (LONG)col) & 0xFFFF),
                     1 << 16 | 1);
    ULONG s = pixel & dst.format.used;
    draw(context, dst, r, [s](LONG, LONG) { return s; }, "image from CPU");
  }
}

// One pixel of an expansion or a glyph: inside its own clip rectangle (top left inclusive, bottom
// right exclusive) and in a colour with the format's opaque bits, else left alone.
static void plot(const KvxRenderContext &context, const Surface &dst, LONG x, LONG y, ULONG colour, ULONG topLeft,
                 ULONG bottomRight, const char *user) {
  if (x < low16(topLeft) || y < high16(topLeft) || x >= low16(bottomRight) || y >= high16(bottomRight) ||
      (colour & dst.format.opaque) == 0) {
    return;
  }
  Rect r = clipped(context, (ULONG)y << 16 | ((ULONG)x & 0xFFFF), 1 << 16 | 1);
  ULONG s = colour & dst.format.used;
  draw(context, dst, r, [s](LONG, LONG) { return s; }, user);
}

// 32 pixels of a two-colour expansion: the word's bytes in memory order, bit 7 of each the
// leftmost of its eight. Pixels beyond the size out or outside the clip rectangle (top left
// inclusive, bottom right exclusive) are dropped; a colour without the format's opaque bits
// leaves its pixels alone.
static void expand_data(KvxObject *object, ULONG word) {
  KvxRenderContext &context = object->stream;
  Surface dst;
  if (!stream_surface(object, &dst, "two-colour expansion", "expansion")) {
    return;
  }
  ULONG point = method_value(object, EXPAND_POINT), out = method_value(object, EXPAND_SIZE_OUT);
  ULONG in = method_value(object, EXPAND_SIZE_IN);
  ULONG topLeft = method_value(object, EXPAND_CLIP_TOP_LEFT), bottomRight = method_value(object, EXPAND_CLIP_BOTTOM_RIGHT);
  ULONG colours[2] = {method_value(object, EXPAND_COLOUR0), method_value(object, EXPAND_COLOUR1)};
  for (ULONG bit = 0; bit < 32; bit++) {
    ULONG col, row;
    StreamStep step = next_pixel(object, in, out, "two-colour expansion", &col, &row);
    if (step == kStreamEnd) {
      return;
    }
    if (step == kStreamSkip) {
      continue;
    }
    ULONG colour = colours[(word >> (8 * (bit / 8) + 7 - bit % 8)) & 1];
    plot(context, dst, low16(point) + (LONG)col, high16(point) + (LONG)row, colour, topLeft, bottomRight,
         "two-colour expansion");
  }
}

// The glyph object's rectangle: x in the high half of its point and size.
static void text_rectangle(KvxObject *object) {
  KvxRenderContext context;
  Surface dst;
  if (!KvxResolveLocked(object->handle, &context) || !surface_of_context(context, &dst, "text rectangle")) {
    return;
  }
  ULONG colour = method_value(object, TEXT_RECT_COLOUR);
  if ((colour & dst.format.opaque) == 0 && uses_source(context.ropValue)) {
    return;
  }
  ULONG point = method_value(object, TEXT_RECT_POINT), size = method_value(object, TEXT_RECT_SIZE);
  Rect r = clipped(context, point << 16 | point >> 16, size << 16 | size >> 16);
  ULONG s = colour & dst.format.used;
  draw(context, dst, r, [s](LONG, LONG) { return s; }, "text rectangle");
}

// Four bytes of a glyph: rows of size-in-width / 8 bytes packed one after another, bit 7 of each
// byte the leftmost pixel; 1 bits drawn in the glyph colour inside the glyph clip and the size
// out, 0 bits left alone. Bytes past the last row (the last dword's padding) are dropped.
static void glyph_data(KvxObject *object, ULONG word) {
  KvxRenderContext &context = object->stream;
  Surface dst;
  if (!stream_surface(object, &dst, "glyph", "glyph")) {
    return;
  }
  ULONG in = method_value(object, GLYPH_SIZE_IN), out = method_value(object, GLYPH_SIZE_OUT);
  ULONG point = method_value(object, GLYPH_POINT), colour = method_value(object, GLYPH_COLOUR);
  ULONG topLeft = method_value(object, GLYPH_CLIP_TOP_LEFT), bottomRight = method_value(object, GLYPH_CLIP_BOTTOM_RIGHT);
  ULONG rowBytes = (in & 0xFFFF) / 8, height = in >> 16;
  if (rowBytes == 0 || object->streamed >= rowBytes * height + 3) {
    KvxEngineError("glyph 0x%X: more data than its size in", (unsigned)object->handle);
    return;
  }
  for (ULONG i = 0; i < 4; i++) {
    ULONG q = object->streamed++, row = q / rowBytes;
    BYTE bits = (BYTE)(word >> (8 * i));
    for (ULONG bit = 0; bit < 8 && row < height && row < (out >> 16); bit++) {
      ULONG col = (q % rowBytes) * 8 + bit;
      if (((bits >> (7 - bit)) & 1) && col < (out & 0xFFFF)) {
        plot(context, dst, low16(point) + (LONG)col, high16(point) + (LONG)row, colour, topLeft, bottomRight, "glyph");
      }
    }
  }
}

bool KvxFormatOf(ULONG format, ULONG *bytes, ULONG *used, ULONG *opaque) {
  PixelFormat f;
  if (!format_of(format, &f)) {
    return false;
  }
  *bytes = f.bytes;
  *used = f.used;
  *opaque = f.opaque;
  return true;
}

void KvxDrawRect(const KvxRenderContext &context, LONG left, LONG top, LONG right, LONG bottom, KvxPixelSource source,
                 KvxSourceCheck check, void *data, const char *user) {
  Surface dst;
  if (right <= left || bottom <= top || !surface_of_context(context, &dst, user)) {
    return;
  }
  Rect r = clipped(context, (ULONG)top << 16 | ((ULONG)left & 0xFFFF),
                   (ULONG)(bottom - top) << 16 | (ULONG)(right - left));
  if (check && r.right > r.left && r.bottom > r.top && !check(data, r.left, r.top, r.right, r.bottom)) {
    return;
  }
  draw(context, dst, r, [&](LONG x, LONG y) { return source(data, x, y) & dst.format.used; }, user);
}

void KvxEngine2dMethod(KvxObject *object, ULONG method) {
  ULONG number = object->info->number;
  if (number == 0x1E && method == RECT_SIZE) {
    solid_rectangle(object);
    g_engine.clock++;
  } else if (number == 0x21 && method == IMAGE_SIZE_IN) {
    image_start(object);
    g_engine.clock++;
  } else if (number == 0x21 && method >= IMAGE_DATA && method <= IMAGE_DATA_LAST) {
    image_data(object, object->methods[method]);
  } else if (number == 0x4B && method == TEXT_RECT_SIZE) {
    text_rectangle(object);
    g_engine.clock++;
  } else if (number == 0x4B && method == GLYPH_POINT) {
    image_start(object);
    g_engine.clock++;
  } else if (number == 0x4B && method == GLYPH_DATA) {
    glyph_data(object, object->methods[method]);
  } else if (number == 0x4B && method == EXPAND_POINT) {
    image_start(object);
    g_engine.clock++;
  } else if (number == 0x4B && method >= EXPAND_DATA && method <= EXPAND_DATA_LAST) {
    expand_data(object, object->methods[method]);
  } else if (number == 0x1F && method == BLIT_SIZE) {
    image_blit(object);
    g_engine.clock++;
  } else if (number == 0x36 || number == 0x37) {
    KvxScaledImageMethod(object, method);
  }
}
