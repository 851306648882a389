// The memory RGB colour buffer. Colours arrive as floats in buffer units (0 .. channel maximum);
// they become pixels only here: blend, add the dither offset (or one half), truncate, logic op,
// write masks.
#include "raster/colorbuf.h"
#include "raster/colorbuf_pixel.h"

#include <math.h>

#include "frame/context.h"
#include "raster/fast_round.h"
#include "hw/drawable.h"

// Each value from 0 to 15 occurs once, so the offsets run from 1/32 to 31/32 and a whole channel
// value is never changed by dithering. A value of 7.25 becomes 8 in the four cells that hold 12 to
// 15 and stays 7 in the other twelve.
const GLubyte __glDitherMatrix[4][4] = {
    {0, 8, 2, 10},
    {12, 4, 14, 6},
    {3, 11, 1, 9},
    {15, 7, 13, 5},
};

// __builtin_ctz is undefined for zero, so a channel the visual lacks gets shift 0. A red mask of
// 0xF800 gives 11.
static GLuint trailingZeros(GLuint mask) { return mask ? (GLuint)__builtin_ctz(mask) : 0; }

// From the context the pick procedure is given: validation picks before the buffer is attached.
static GLuint channelBits(const GlContext *gc) {
  // This is the value a write mask must equal to count as full. Alpha is part of it, so masking
  // off alpha alone already rules out the fast stores and clears.
  return gc->visual.redMask | gc->visual.greenMask | gc->visual.blueMask | gc->visual.alphaMask;
}

// 3-byte rows are addressed with the 4-byte aligned stride that the surface was created with.
static GLubyte *pixelAddress24(const BufferObject *buf, GLint x, GLint y) {
  const GlContext *gc = buf->owner;
  // The general address routine would multiply the pixel stride by 3 and lose the padding: for 5
  // pixels it would step 15 bytes, where the rows lie 16 apart.
  GLint rowBytes = (3 * buf->stridePixels + 3) & ~3;
  return buf->base + (y - gc->limits.windowBiasY) * rowBytes + (x - gc->limits.windowBiasX) * 3;
}

// The span stages apply the same logic ops as the fragment stores.
GLuint __glLogicOp(GLenum op, GLuint s, GLuint d) { return logicOp(op, s, d); }

// One channel's field value: c + offset truncated, held to 0 .. max. A span's colour is
// extrapolated to pixels whose centres lie just outside the triangle's unsnapped edges, so it can
// pass the channel's range by a fraction; unclamped it would carry into the next field (or out of
// the pixel), turning a full red into none.
static inline GLuint channelField(GLfloat c, GLfloat offset, GLint max) {
  // With a maximum of 31, 31.2 + 31/32 truncates to 32 and is held to 31.
  const GLint v = __glTruncToInt(c + offset);
  return (GLuint)(v < 0 ? 0 : (v > max ? max : v));
}

// Every fragment store is this one procedure with the pixel size, dither and alpha packing fixed.
static inline void storeFragment(BufferObject *buf, Fragment *frag, GLint bytes, bool mayDither,
                                 bool packAlpha) {
  GlContext *gc = buf->owner;
  GLuint mode = gc->span.rasterMode;
  GLint x = frag->x, y = frag->y;
  // A pixel the window does not own is left before its memory is read or blended.
  if ((mode & MODE_WINDOW_CLIP) && !__glTestOwnershipMask(gc, x, y)) return;
  GLubyte *p = bytes == 3 ? pixelAddress24(buf, x, y) : pixelAddress(buf, x, y);
  // One half rounds to the nearest value when dither is off or the pixel format does not take it,
  // as with the 32-bit stores.
  GLfloat d = (mayDither && (mode & MODE_DITHER)) ? ditherOffset(x, y) : 0.5f;
  const GLfloat *c = frag->color;
  GLfloat blended[4];
  // Blending works on the unquantised colour, so it has to come before the offset and the packing.
  // The result goes into a local array, which leaves the caller's fragment as it was.
  if (mode & MODE_BLEND) {
    gc->procs.blendProcs.blendFragment(gc, buf, frag, blended);
    c = blended;
  }
  // Shifts bind tighter than the bitwise or, so each field is placed before they are joined. In a
  // 5-6-5 pixel, red 31, green 0 and blue 31 give 0xF800 | 0x001F = 0xF81F.
  GLuint value = channelField(c[1], d, buf->greenMax) << buf->greenShift |
                 channelField(c[2], d, buf->blueMax) << buf->blueShift |
                 channelField(c[0], d, buf->redMax) << buf->redShift;
  if (packAlpha) value |= channelField(c[3], d, buf->alphaMax) << buf->alphaShift;
  if (bytes == 1) value &= 0xFF;
  if (bytes == 2) value &= 0xFFFF;
  GLuint dst = readPacked(p, bytes);
  // The logic op sees whole packed pixels and may set bits outside every channel, as GL_INVERT
  // does; the masks on the next line drop them. Bits in neither mask end as zero, such as the
  // unused byte of a 32-bit pixel without alpha.
  if (mode & MODE_LOGICOP) value = __glLogicOp(gc->colorBufferState.logicOp, value, dst);
  writePacked(p, bytes, (value & buf->writeMask) | (dst & buf->keepMask));
}

void __glStoreFragmentRGB8(BufferObject *buf, Fragment *frag) { storeFragment(buf, frag, 1, true, false); }
void __glStoreFragmentRGB16(BufferObject *buf, Fragment *frag) { storeFragment(buf, frag, 2, true, false); }
void __glStoreFragmentRGB24(BufferObject *buf, Fragment *frag) { storeFragment(buf, frag, 3, true, false); }
void __glStoreFragmentRGBA32(BufferObject *buf, Fragment *frag) { storeFragment(buf, frag, 4, false, true); }
void __glStoreFragmentRGB32(BufferObject *buf, Fragment *frag) { storeFragment(buf, frag, 4, false, false); }

static inline void fetch(BufferObject *buf, GLint x, GLint y, GLfloat out[4], GLint bytes,
                         bool withAlpha) {
  const GLubyte *p = bytes == 3 ? pixelAddress24(buf, x, y) : pixelAddress(buf, x, y);
  GLuint v = readPacked(p, bytes);
  // The results are in buffer units, not 0 to 1, the same units the stores take: 0xF81F in a 5-6-5
  // buffer reads as 31, 0, 31.
  out[0] = (GLfloat)((v >> buf->redShift) & (GLuint)buf->redMax);
  out[1] = (GLfloat)((v >> buf->greenShift) & (GLuint)buf->greenMax);
  out[2] = (GLfloat)((v >> buf->blueShift) & (GLuint)buf->blueMax);
  // A format without stored alpha reads as fully opaque.
  out[3] = withAlpha ? (GLfloat)((v >> buf->alphaShift) & (GLuint)buf->alphaMax) : buf->alphaScale;
}

void __glFetchRGB8(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetch(buf, x, y, out, 1, false); }
void __glFetchRGB16(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetch(buf, x, y, out, 2, false); }
void __glFetchRGB24(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetch(buf, x, y, out, 3, false); }
void __glFetchRGBA32(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetch(buf, x, y, out, 4, true); }
void __glFetchRGB32(BufferObject *buf, GLint x, GLint y, GLfloat out[4]) { fetch(buf, x, y, out, 4, false); }

GLboolean __glFetchPixelRun(BufferObject *buf, GLint x, GLint y, GLfloat (*out)[4], GLint count) {
  // The read goes through the buffer's own procedure, so this one loop serves each pixel size and
  // the colour-index buffers too.
  for (GLint i = 0; i < count; i++) buf->readPixel(buf, x + i, y, out[i]);
  return GL_FALSE;
}

// Returning the accumulation buffer must not blend: blending is switched off around the stores.
void __glAccumReturnSpan(BufferObject *buf, GLint x, GLint y, const GLshort (*accum)[4],
                         GLfloat value, GLint count) {
  GlContext *gc = buf->owner;
  GLboolean wasBlending = (gc->enables.enableFlags & ENABLE_BLEND) != 0;
  // The fragment store looks at the raster mode, not at the enable flags, so clearing the flag is
  // followed by a validation before any pixel is stored. Nothing is validated when blending was
  // already off.
  if (wasBlending) {
    gc->enables.enableFlags &= ~ENABLE_BLEND;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask |= DIRTY_GENERAL;
    gc->procs.validate(gc);
  }
  const BufferObject *acc = &gc->buffers.accumBuffer;
  GLfloat f[4];
  // The accumulation buffer's inverse scale and the caller's value are folded into one factor per
  // channel, so the loop multiplies only once for each component.
  for (int k = 0; k < 4; k++) f[k] = acc->accumInvScale[k] * value;
  // Clamped to the buffer's own scales: a colour above a channel's maximum would carry into the
  // neighbouring channel of a packed pixel.
  const GLfloat maxima[4] = {buf->redScale, buf->greenScale, buf->blueScale, buf->alphaScale};
  for (GLint i = 0; i < count; i++) {
    Fragment frag = {};
    frag.x = x + i;
    frag.y = y;
    for (int k = 0; k < 4; k++) {
      GLfloat c = (GLfloat)accum[i][k] * f[k];
      frag.color[k] = c < 0.0f ? 0.0f : (c > maxima[k] ? maxima[k] : c);
    }
    // The store is read through the buffer at this point, after the validation above, which may
    // have picked another one.
    buf->storeFragment(buf, &frag);
  }
  // Blending is restored only if it was on at entry, and validated again so that the stores picked
  // for the return do not stay in place.
  if (wasBlending) {
    gc->enables.enableFlags |= ENABLE_BLEND;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    gc->dirtyMask |= DIRTY_GENERAL;
    gc->procs.validate(gc);
  }
}

// Span stores: the span pipeline's last stage. Each hands the span's fragments, skipping those
// the stipple mask clears when asked, to one per-fragment store.
template <typename Store>
static void storeSpanFragments(const GlSpanState &s, bool stippled, Store store) {
  // One fragment is reused for the whole span; its position and colour are set anew for each
  // pixel, and its other fields stay zero.
  Fragment frag = {};
  frag.y = s.spanY;
  for (GLint i = 0; i < s.spanLength; i++) {
    // The leftmost pixel is the top bit of the first mask word. Pixel 33 is tested in word 1 with
    // 0x40000000.
    if (stippled && !(s.spanMask[i >> 5] & (0x80000000u >> (i & 31)))) continue;
    frag.x = s.spanX + i;
    frag.color[0] = s.spanColors[i][0];
    frag.color[1] = s.spanColors[i][1];
    frag.color[2] = s.spanColors[i][2];
    frag.color[3] = s.spanColors[i][3];
    store(&frag);
  }
}

GLboolean __glStoreRGBSpan(GlContext *gc) {
  BufferObject *buf = gc->span.spanBuffer;
  // Calling through the buffer lets one span store serve each pixel size, and the colour-index
  // buffers, with whatever fragment store was last picked.
  storeSpanFragments(gc->span, false, [buf](Fragment *f) { buf->storeFragment(buf, f); });
  return GL_FALSE;
}

GLboolean __glStoreRGBStippledSpan(GlContext *gc) {
  BufferObject *buf = gc->span.spanBuffer;
  storeSpanFragments(gc->span, true, [buf](Fragment *f) { buf->storeFragment(buf, f); });
  return GL_FALSE;
}


// Pixels are written without reading the old ones, so no blend, logic op or partial write mask can
// be honoured; the pick installs this store only when none of them is in force.
GLboolean __glStoreRGB24SpanFast(GlContext *gc) {
  GlSpanState &s = gc->span;
  BufferObject *buf = s.spanBuffer;
  bool clip = (s.rasterMode & MODE_WINDOW_CLIP) != 0;
  GLubyte *p = pixelAddress24(buf, s.spanX, s.spanY);
  // The pointer advances in the loop header, so a pixel skipped by the ownership test still moves
  // it on.
  for (GLint i = 0; i < s.spanLength; i++, p += 3) {
    if (clip && !__glTestOwnershipMask(gc, s.spanX + i, s.spanY)) continue;
    // The bytes lie in memory as blue, green, red, while the span's colours come in red, green,
    // blue order.
    p[2] = (GLubyte)channelField(s.spanColors[i][0], 0.5f, buf->redMax);
    p[1] = (GLubyte)channelField(s.spanColors[i][1], 0.5f, buf->greenMax);
    p[0] = (GLubyte)channelField(s.spanColors[i][2], 0.5f, buf->blueMax);
  }
  return GL_FALSE;
}

GLboolean __glStoreRGB16Span(GlContext *gc) {
  BufferObject *buf = gc->span.spanBuffer;
  // The pixel size is fixed here instead of going through the buffer's procedure pointer, but the
  // blend, logic op, dither and masks are still handled for each pixel, so this store is valid in
  // any 16-bit state.
  storeSpanFragments(gc->span, false, [buf](Fragment *f) { storeFragment(buf, f, 2, true, false); });
  return GL_FALSE;
}

// Whole 16-bit words are overwritten with one half as the only offset, so this store fits only a
// full write mask with blend, logic op and dither all off.
GLboolean __glStoreRGB16SpanFast(GlContext *gc) {
  GlSpanState &s = gc->span;
  BufferObject *buf = s.spanBuffer;
  bool clip = (s.rasterMode & MODE_WINDOW_CLIP) != 0;
  GLushort *p = (GLushort *)pixelAddress(buf, s.spanX, s.spanY);
  for (GLint i = 0; i < s.spanLength; i++) {
    if (clip && !__glTestOwnershipMask(gc, s.spanX + i, s.spanY)) continue;
    p[i] = (GLushort)(channelField(s.spanColors[i][0], 0.5f, buf->redMax) << buf->redShift |
                      channelField(s.spanColors[i][1], 0.5f, buf->greenMax) << buf->greenShift |
                      channelField(s.spanColors[i][2], 0.5f, buf->blueMax) << buf->blueShift);
  }
  return GL_FALSE;
}

// The dithered 16-bit span store truncates c + offset exactly as the fragment store does, so
// that the fast path and the general path store the same pixels (rounding c + offset - 1/2 to
// nearest would differ whenever c + offset is a whole number).
GLboolean __glStoreRGB16SpanDithered(GlContext *gc) {
  GlSpanState &s = gc->span;
  BufferObject *buf = s.spanBuffer;
  bool clip = (s.rasterMode & MODE_WINDOW_CLIP) != 0;
  GLushort *p = (GLushort *)pixelAddress(buf, s.spanX, s.spanY);
  GLint y = s.spanY;
  for (GLint i = 0; i < s.spanLength; i++) {
    GLint x = s.spanX + i;
    if (clip && !__glTestOwnershipMask(gc, x, y)) continue;
    // The offset depends on the window position, not on the place in the span, so the pattern
    // continues unbroken across neighbouring spans.
    GLfloat d = ditherOffset(x, y);
    p[i] = (GLushort)(channelField(s.spanColors[i][0], d, buf->redMax) << buf->redShift |
                      channelField(s.spanColors[i][1], d, buf->greenMax) << buf->greenShift |
                      channelField(s.spanColors[i][2], d, buf->blueMax) << buf->blueShift);
  }
  return GL_FALSE;
}

// Initialiser and picks.

void __glInitRGBColorBuffer(BufferObject *buf, GlContext *gc) {
  // The common initialiser runs first so that the settings below have the last word. This function
  // assigns no fragment store itself; the pick procedure does, and it must run before anything is
  // drawn.
  __glInitBuffer(buf, gc);
  buf->resize = __glResizeColorBuffer;
  buf->readSpan = __glFetchPixelRun;
  buf->returnSpan = __glAccumReturnSpan;
  buf->clear = __glClearColorBuffer;
  buf->pick = __glPickColorBufferStoreProcs;
  buf->storeSpan = __glStoreRGBSpan;
  buf->storeMaskedSpan = __glStoreRGBStippledSpan;
  buf->spanColorStages = GL_FALSE;

  const WglVisual &v = gc->visual;
  // Each shift is needed before its maximum. Green mask 0x07E0 gives shift 5 and maximum 63; red
  // mask 0xF800 gives 11 and 31.
  buf->redShift = (GLint)trailingZeros(v.redMask);
  buf->greenShift = (GLint)trailingZeros(v.greenMask);
  buf->blueShift = (GLint)trailingZeros(v.blueMask);
  buf->alphaShift = (GLint)trailingZeros(v.alphaMask);
  buf->redMax = buf->redMaxCopy = (GLint)(v.redMask >> buf->redShift);
  buf->greenMax = buf->greenMaxCopy = (GLint)(v.greenMask >> buf->greenShift);
  buf->blueMax = buf->blueMaxCopy = (GLint)(v.blueMask >> buf->blueShift);
  buf->redScale = (GLfloat)buf->redMax;
  buf->greenScale = (GLfloat)buf->greenMax;
  buf->blueScale = (GLfloat)buf->blueMax;
  if (v.alphaMask) {
    buf->alphaMax = (GLint)(v.alphaMask >> buf->alphaShift);
    buf->alphaScale = (GLfloat)buf->alphaMax;
  } else {
    // Without alpha bits, alpha is still carried on a scale of 255, so that reads and blending
    // have a full value to work with.
    buf->alphaMax = 255;
    buf->alphaScale = 255.0f;
  }
  // Only bits that belong to a channel are counted: three 8-bit channels give 24 even in a 32-bit
  // pixel.
  buf->bits = __builtin_popcount(v.redMask | v.greenMask | v.blueMask | v.alphaMask);

  BufferReadPixelProc read = nullptr;
  switch (v.colorBits) {
    case 8: read = __glFetchRGB8; break;
    case 16:
      read = __glFetchRGB16;
      // The 16-bit format has its own pick, since it has span stores of its own for the plain and
      // dithered cases.
      buf->pick = __glPickColorBufferStoreProcs16;
      break;
    case 24: read = __glFetchRGB24; break;
    case 32: read = v.alphaMask ? __glFetchRGBA32 : __glFetchRGB32; break;
    default: break;
  }
  buf->readPixel = buf->readPixelForBlend = read;
}

static void pickWriteMasks(GlContext *gc, BufferObject *buf) {
  const WglVisual &v = gc->visual;
  const GLboolean *cm = gc->colorBufferState.colorWriteMask;
  GLuint all = v.redMask | v.greenMask | v.blueMask | v.alphaMask;
  // On a 5-6-5 visual with only red enabled, this gives 0xF800 to write and 0x07FF to keep.
  GLuint write = (cm[0] ? v.redMask : 0) | (cm[1] ? v.greenMask : 0) | (cm[2] ? v.blueMask : 0) |
                 (cm[3] ? v.alphaMask : 0);
  // Drawing to no buffer is handled as an empty write mask: the stores still run, but put back the
  // old pixel.
  if (gc->colorBufferState.drawBuffer == GL_NONE) write = 0;
  buf->writeMask = write;
  buf->keepMask = all & ~write;
}

static bool shiftsAre(const BufferObject *buf, GLint r, GLint g, GLint b) {
  return buf->redShift == r && buf->greenShift == g && buf->blueShift == b;
}

// The red shift tells the two formats apart: 10 where green has five bits, 11 where it has six.
// Any other order of channels has no named layout.
static GLint layout16(const BufferObject *buf) {
  if (shiftsAre(buf, 10, 5, 0)) return LAYOUT_RGB555;
  if (shiftsAre(buf, 11, 5, 0)) return LAYOUT_RGB565;
  return LAYOUT_NONE;
}

// The choice rests on the raster mode, the colour write mask and the surface, so those must be
// settled before this runs, and it must run again when they change.
void __glPickColorBufferStoreProcs(GlContext *gc, BufferObject *buf) {
  pickWriteMasks(gc, buf);
  GLuint mode = gc->span.rasterMode;
  bool fullMask = buf->writeMask == channelBits(gc);
  bool colorOps = (mode & (MODE_BLEND | MODE_LOGICOP)) != 0;
  buf->layout = LAYOUT_NONE;
  switch (buf->bytesPerPixel) {
    case 1:
      buf->storeFragment = __glStoreFragmentRGB8;
      if (shiftsAre(buf, 5, 2, 0)) buf->layout = LAYOUT_RGB332;
      break;
    case 2:
      buf->storeFragment = __glStoreFragmentRGB16;
      buf->layout = layout16(buf);
      break;
    case 3:
      buf->storeFragment = __glStoreFragmentRGB24;
      if (shiftsAre(buf, 16, 8, 0)) buf->layout = LAYOUT_RGB888;
      // Both outcomes are assigned, so a fast store picked earlier does not outlive a change to
      // blending or masking.
      buf->storeSpan = (!colorOps && fullMask) ? __glStoreRGB24SpanFast : __glStoreRGBSpan;
      break;
    case 4:
      if (gc->visual.alphaMask) {
        buf->storeFragment = __glStoreFragmentRGBA32;
      } else {
        buf->storeFragment = __glStoreFragmentRGB32;
        if (shiftsAre(buf, 16, 8, 0)) buf->layout = LAYOUT_XRGB8888;
      }
      break;
    default: break;
  }
  // The order of the tests matters. A partial mask needs the clear that goes through the fragment
  // store, because the others overwrite whole pixels. The 3-byte case must come before the packed
  // clear, which fills only 1-, 2- and 4-byte pixels.
  if (!fullMask)
    buf->clear = __glClearColorBuffer;
  else if (buf->surface && buf->surface->fill)
    buf->clear = __glClearColorBufferFill;
  else if (buf->bytesPerPixel == 3)
    buf->clear = __glClearColorBuffer24;
  else
    buf->clear = __glClearColorBufferPacked;
}

void __glPickColorBufferStoreProcs16(GlContext *gc, BufferObject *buf) {
  pickWriteMasks(gc, buf);
  GLuint mode = gc->span.rasterMode;
  buf->storeFragment = __glStoreFragmentRGB16;
  // The general store is set first and replaced only if the mask is full and neither blend nor
  // logic op is on, so no earlier fast choice is left behind.
  buf->storeSpan = __glStoreRGB16Span;
  buf->layout = layout16(buf);
  if (buf->writeMask == channelBits(gc)) {
    if (!(mode & (MODE_BLEND | MODE_LOGICOP)))
      buf->storeSpan = (mode & MODE_DITHER) ? __glStoreRGB16SpanDithered : __glStoreRGB16SpanFast;
    // The chip's clear stands behind this slot in a hardware context; here the clear is ours.
    buf->clear = (buf->surface && buf->surface->fill) ? __glClearColorBufferFill
                                                      : __glClearColorBufferPacked;
  } else {
    buf->clear = __glClearColorBuffer;
  }
}

GLubyte __glResizeColorBuffer(BufferObject *buf, GLint width, GLint height, GLuint bufferBit) {
  GLint bpp = buf->bytesPerPixel > 0 ? buf->bytesPerPixel : 1;
  // The result is in pixels: 5 two-byte pixels need 10 bytes, padded to 16, which makes a row of
  // 8.
  GLint padded = ((width * bpp + 15) & ~15) / bpp;  // rows padded to 16 bytes
  return __glResizeBuffer(buf, padded, height, bufferBit);
}

// Clears.

// The clear colour as a packed pixel, each channel rounded to nearest.
static GLuint clearPixel(GlContext *gc, const BufferObject *buf) {
  const GLfloat *cc = gc->colorBufferState.clearColor;
  // On a 5-6-5 buffer, the colour 1, 0.5, 0 gives red 31 and green 32, packed as 0xFC00. There is
  // no clamp here, so the components must lie in 0 to 1; a larger one would carry into the next
  // field.
  GLuint v = (GLuint)(GLint)(cc[0] * buf->redScale + 0.5f) << buf->redShift |
             (GLuint)(GLint)(cc[1] * buf->greenScale + 0.5f) << buf->greenShift |
             (GLuint)(GLint)(cc[2] * buf->blueScale + 0.5f) << buf->blueShift;
  if (gc->visual.alphaMask) v |= (GLuint)(GLint)(cc[3] * buf->alphaScale + 0.5f) << buf->alphaShift;
  return v;
}

void __glClearByFragments(BufferObject *buf, Fragment *frag, GLuint modeBitsOff) {
  GlContext *gc = buf->owner;
  GLuint saved = gc->span.rasterMode;
  // The fragment store reads the raster mode at each pixel, so the change takes effect at once.
  // The window-clip bit must not be among those switched off, since it also decides which
  // rectangles are covered. The mode is restored below even if the lock failed and nothing was
  // stored.
  gc->span.rasterMode &= ~modeBitsOff;
  forEachLockedClearRect(gc, buf, [&](const ClearRect &rect) {
    for (GLint y = rect.y0; y < rect.y1; y++) {
      frag->y = y;
      for (GLint x = rect.x0; x < rect.x1; x++) {
        frag->x = x;
        buf->storeFragment(buf, frag);
      }
    }
  });
  gc->span.rasterMode = saved;
}

void __glClearColorBuffer(BufferObject *buf) {
  GlContext *gc = buf->owner;
  const BufferObject *front = &gc->buffers.frontBuffer;
  const GLfloat *cc = gc->colorBufferState.clearColor;
  Fragment frag = {};
  // The fragment store expects buffer units, so a red of 1.0 becomes 31 where red has five bits.
  // The colour is not rounded here, which leaves its fraction for the dither.
  frag.color[0] = cc[0] * front->redScale;
  frag.color[1] = cc[1] * front->greenScale;
  frag.color[2] = cc[2] * front->blueScale;
  frag.color[3] = cc[3] * front->alphaScale;
  __glClearByFragments(buf, &frag, MODE_BLEND | MODE_LOGICOP);
}

void __glClearColorBufferFill(BufferObject *buf) {
  GlContext *gc = buf->owner;
  const GLint *box = gc->transform.clipBox;
  // An empty clip box ends the clear before the surface is called, so the fill never gets a zero
  // or negative size.
  if (box[2] <= box[0] || box[3] <= box[1]) return;
  DrawableSurface *s = buf->surface;
  // The clip box is in biased window coordinates, while the fill takes drawable coordinates and a
  // size. The whole box goes down in one call, without a walk through the visible rectangles.
  s->fill(s, gc->bufferSet, clearPixel(gc, buf), box[0] - gc->limits.windowBiasX,
          box[1] - gc->limits.windowBiasY, box[2] - box[0], box[3] - box[1]);
}

void __glClearColorBufferPacked(BufferObject *buf) {
  GlContext *gc = buf->owner;
  GLuint pixel = clearPixel(gc, buf);
  forEachLockedClearRect(gc, buf, [&](const ClearRect &rect) {
    GLint w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // Address and skip are worked out inside the body because the lock may have just changed the
    // buffer's base and stride. With a stride of 32 bytes, 10 two-byte pixels leave 12 bytes to
    // skip.
    GLubyte *first = pixelAddress(buf, rect.x0, rect.y0);
    GLint skip = buf->strideBytes - w * buf->bytesPerPixel;
    switch (buf->bytesPerPixel) {
      case 1: __glFillRect8(gc, first, w, h, skip, pixel); break;
      case 2: __glFillRect16(gc, first, w, h, skip, pixel); break;
      case 4: __glFillRect32(gc, first, w, h, skip, pixel); break;
      default: break;
    }
  });
}

void __glClearColorBuffer24(BufferObject *buf) {
  GlContext *gc = buf->owner;
  const GLfloat *cc = gc->colorBufferState.clearColor;
  GLubyte red = (GLubyte)lrintf(cc[0] * buf->redScale);
  GLubyte green = (GLubyte)lrintf(cc[1] * buf->greenScale);
  GLubyte blue = (GLubyte)lrintf(cc[2] * buf->blueScale);
  // The address is computed again for each row, since padding may follow the last pixel. Three
  // separate byte writes are used because a 3-byte pixel matches none of the word fills.
  forEachLockedClearRect(gc, buf, [&](const ClearRect &rect) {
    for (GLint y = rect.y0; y < rect.y1; y++) {
      GLubyte *p = pixelAddress24(buf, rect.x0, y);
      for (GLint x = rect.x0; x < rect.x1; x++, p += 3) {
        p[0] = blue;
        p[1] = green;
        p[2] = red;
      }
    }
  });
}
