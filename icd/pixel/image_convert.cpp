// The context's image procedures for texture images: memory-to-memory conversions (client image
// to level, level to client image) and frame-buffer rows into a level, through the same span
// chains as the pixel rectangles.
#include "frame/context.h"
#include "pixel/modifiers.h"
#include "pixel/span_chain.h"
#include "raster/texel_format.h"

namespace {

// Two row buffers of four floats per pixel: on the stack for rows of up to 2048 pixels, from the
// heap for wider ones.
constexpr GLint kStackPixels = 2048;
// Sixteen bytes per pixel make each stack row 32768 bytes and the pair 65536.
constexpr size_t kPixelBytes = 4 * sizeof(GLfloat);

// rows points either into this object's own stack array or into heap, so a copied RowPair would
// still refer to the original. Pass it by pointer.
struct RowPair {
  alignas(16) GLubyte stack[2][kStackPixels * kPixelBytes];
  GLubyte *rows[2];
  void *heap;
};

bool acquire(GlContext *gc, RowPair *b, GLint pixels) {
  // Cleared first because release uses it to tell heap rows from stack rows.
  b->heap = nullptr;
  if (pixels <= kStackPixels) {
    b->rows[0] = b->stack[0];
    b->rows[1] = b->stack[1];
    return true;
  }
  const size_t bytes = (size_t)pixels * kPixelBytes;
  // Both rows come from one allocation, so a single free returns them. For 4096 pixels each row
  // takes 65536 bytes, and rows[1] starts at that offset.
  b->heap = gc->imports.calloc(gc, 2, bytes);
  if (!b->heap) {
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  b->rows[0] = static_cast<GLubyte *>(b->heap);
  b->rows[1] = b->rows[0] + bytes;
  return true;
}

void release(GlContext *gc, RowPair *b) {
  if (b->heap) gc->imports.free(gc, b->heap);
}

// The modifiers over one row, alternating between the buffers (never writing the one being read),
// the last writing `out`.
void runRow(GlContext *gc, PixelSpanInfo *info, RowPair *b, const void *in, void *out) {
  const void *cur = in;
  for (GLint i = 0; i < info->modifierCount; i++) {
    // Three modifiers on a client row go in, rows[0], rows[1], out. If the input is already
    // rows[0], the first result goes to rows[1] instead. A single modifier writes straight to out,
    // and an empty chain writes nothing, so callers must handle that case.
    void *next = i == info->modifierCount - 1 ? out : (cur == b->rows[0] ? b->rows[1] : b->rows[0]);
    info->modifiers[i](gc, info, cur, next);
    cur = next;
  }
}

void advance(PixelImageDesc *d) { d->rowAddress = static_cast<const GLubyte *>(d->rowAddress) + d->rowStride; }

void convertRows(GlContext *gc, PixelSpanInfo *info) {
  // An empty chain would leave the destination unwritten, so a plain copy becomes its one step.
  if (info->modifierCount == 0) info->modifiers[info->modifierCount++] = __glPxCopySpan;
  RowPair b;
  if (!acquire(gc, &b, info->width)) return;
  for (GLint row = 0; row < info->height; row++) {
    runRow(gc, info, &b, info->src.rowAddress, const_cast<void *>(info->dst.rowAddress));
    // Both descriptors are changed in place: after the loop they point one stride past the last
    // row, so a caller reusing info must set the addresses again.
    advance(&info->src);
    advance(&info->dst);
  }
  release(gc, &b);
}

// The store step must come after the picked modifiers because its output is what lands in the
// level. Without a texture, or with a format that has no such step, the chain stays as picked.
void appendStoreStep(PixelSpanInfo *info, const TextureObject *tex) {
  const TexelFormat *tf = tex ? tex->lastTexelFormat : nullptr;
  if (tf && tf->storeStep && info->modifierCount < PIXEL_MAX_MODIFIERS)
    info->modifiers[info->modifierCount++] = (PixelSpanProc)tf->storeStep;
}

void pickConversion(GlContext *gc, PixelSpanInfo *info, GLubyte applyTransfer) {
  SpanChainRequest req = {PX_FROM_MEMORY, PX_FROM_MEMORY, PX_OP_CONVERT, applyTransfer, nullptr, nullptr};
  __glPxPickSpanChain(gc, info, &req);
}

}  // namespace

void __glPxConvertImage(GlContext *gc, PixelSpanInfo *info, GLubyte applyTransfer) {
  info->modifierCount = 0;
  pickConversion(gc, info, applyTransfer);
  convertRows(gc, info);
}

void __glPxConvertImageToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer) {
  info->modifierCount = 0;
  pickConversion(gc, info, applyTransfer);
  appendStoreStep(info, tex);
  convertRows(gc, info);
}

void __glPxConvertImageFromTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info, GLubyte applyTransfer) {
  info->modifierCount = 0;
  const TexelFormat *tf = tex ? tex->lastTexelFormat : nullptr;
  // The read-back step goes in before the picker is called, so that it is the first to see the
  // level's texels.
  if (tf && tf->readBackStep) info->modifiers[info->modifierCount++] = (PixelSpanProc)tf->readBackStep;
  pickConversion(gc, info, applyTransfer);
  convertRows(gc, info);
}

void __glPxReadToTexture(GlContext *gc, TextureObject *tex, PixelSpanInfo *info) {
  SpanChainRequest req = {PX_FROM_FRAME_BUFFER, PX_FROM_MEMORY, PX_OP_READ_TEXTURE, 1, nullptr, nullptr};
  info->modifierCount = 0;
  __glPxPickSpanChain(gc, info, &req);
  appendStoreStep(info, tex);
  // The picker hands back the frame-buffer reader in the request. Without one, nothing is locked
  // or read.
  info->firstProc = req.firstProc;
  if (!info->firstProc) return;
  // Kept in a local so that unlock receives the same mask as lock.
  const GLuint mask = gc->access.readMask;
  if (!gc->access.lockBuffers(gc, mask)) return;
  RowPair b;
  if (acquire(gc, &b, info->width)) {
    for (GLint row = 0; row < info->height; row++) {
      void *level = const_cast<void *>(info->dst.rowAddress);
      if (info->modifierCount == 0) {
        info->firstProc(gc, info, level);
      } else {
        // Reading into rows[0] makes runRow send its first result to rows[1], so the pixels just
        // read are not overwritten while in use.
        info->firstProc(gc, info, b.rows[0]);
        runRow(gc, info, &b, b.rows[0], level);
      }
      advance(&info->dst);
      // The source is the frame buffer, so the read position moves by one row in the drawable's y
      // direction and info->src is not advanced.
      info->readY += (GLfloat)gc->drawable.yDirection;
    }
    release(gc, &b);
  }
  // Reached even when the row buffers could not be acquired, so the lock is released on that path
  // too.
  gc->access.unlockBuffers(gc, mask);
}
