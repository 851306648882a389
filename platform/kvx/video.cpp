// Video: the fixed integer YUV to RGB conversion the overlay and the scaled-image objects share,
// the image-to-video object's buffer descriptors, and the overlay the scan-out lays over the
// primary picture.
//
// The overlay is the mixer (class 0x41): 0x304 destination colour key, 0x308 destination point (y
// high, x low), 0x30C destination size (height high, width low; 0 hides). Its input 0x20C comes
// from the scaler (class 0x40: 0x300 horizontal and 0x304 vertical step, 12.20 source pixels per
// destination pixel), whose input 0x204 comes from an image-to-video object (class 0x3F) with two
// buffer descriptors; the one started last is shown. The mixer's primary input 0x204 is another
// image-to-video object: once a flip has started one of its buffers, the scan-out reads the
// primary picture where that buffer lies.
#include <string.h>

#include <algorithm>

#include "kvx/kvx_state.h"

#define VIDEO_CONTEXT 0x300          // buffer i's DMA context at 0x300 + 4i
#define VIDEO_NOTIFIER 0x308         // buffer i's notifier context at 0x308 + 4i
#define VIDEO_BUFFER 0x310           // buffer i's descriptor at 0x310 + 20i
#define VIDEO_BUFFER_STRIDE 20
#define VIDEO_FORMAT_YUY2 0x20000    // bytes Y0 U Y1 V
#define VIDEO_FORMAT_UYVY 0x20001    // bytes U Y0 V Y1
#define SCALER_STEP_X 0x300
#define SCALER_STEP_Y 0x304
#define MIXER_KEY 0x304
#define MIXER_POINT 0x308
#define MIXER_SIZE 0x30C
#define MIXER_PRIMARY_INPUT 0x204
#define MIXER_VIDEO_INPUT 0x20C
#define SCALER_INPUT 0x204

static ULONG clamp255(LONG v) { return (ULONG)std::min<LONG>(255, std::max<LONG>(0, v)); }

// ITU-R BT.601 studio range in 8-bit integer steps: Y 16-235, U and V 16-240 around 128.
ULONG KvxYuvToRgb(ULONG y, ULONG u, ULONG v) {
  LONG c = (LONG)y - 16, d = (LONG)u - 128, e = (LONG)v - 128;
  ULONG r = clamp255((298 * c + 409 * e + 128) >> 8);
  ULONG g = clamp255((298 * c - 100 * d - 208 * e + 128) >> 8);
  ULONG b = clamp255((298 * c + 516 * d + 128) >> 8);
  return r << 16 | g << 8 | b;
}

// A started buffer is shown from the next vertical blank on, as its descriptor stood at the start,
// and its notifier is written then. Unless flips are held the blank comes at once.
void KvxVideoBufferStart(KvxObject *object, ULONG buffer) {
  object->heldBuffer = buffer + 1;
  for (ULONG k = 0; k < 4; k++) {
    object->heldDescriptor[k] = KvxMethodValue(object, VIDEO_BUFFER + VIDEO_BUFFER_STRIDE * buffer + 4 * k);
  }
  if (!g_engine.holdFlips) {
    KvxVerticalBlankLocked();
  }
}

void KvxVerticalBlankLocked(void) {
  for (auto &entry : g_engine.objects) {
    KvxObject &object = entry.second;
    if (object.info->number != 0x3F || object.heldBuffer == 0) {
      continue;
    }
    ULONG buffer = object.heldBuffer - 1;
    object.heldBuffer = 0;
    object.shownBuffer = buffer;
    object.started = true;
    memcpy(object.shownDescriptor, object.heldDescriptor, sizeof(object.shownDescriptor));
    g_engine.clock++;
    ULONG notifier = KvxMethodValue(&object, VIDEO_NOTIFIER + 4 * buffer);
    if (notifier) {
      KvxWriteNotifier(notifier, object.handle);
    }
  }
}

KVX_EXPORT void KvxHoldFlips(bool hold) {
  KvxLock();
  g_engine.holdFlips = hold;
  KvxUnlock();
}

KVX_EXPORT void KvxVerticalBlank(void) {
  KvxLock();
  KvxVerticalBlankLocked();
  KvxUnlock();
}

KVX_EXPORT ULONG KvxHeldFlips(void) {
  KvxLock();
  ULONG held = 0;
  for (const auto &entry : g_engine.objects) {
    held += entry.second.heldBuffer != 0 ? 1 : 0;
  }
  KvxUnlock();
  return held;
}

bool KvxFlippedPrimary(ULONG *offset, ULONG *pitch) {
  for (const auto &entry : g_engine.objects) {
    const KvxObject &mixer = entry.second;
    if (mixer.info->number != 0x41) {
      continue;
    }
    const KvxObject *video = KvxProducerOf(KvxMethodValue(&mixer, MIXER_PRIMARY_INPUT));
    if (video && video->info->number == 0x3F && video->started) {
      *offset = video->shownDescriptor[0];
      *pitch = video->shownDescriptor[1];
      return true;
    }
  }
  return false;
}

static ULONG pixel_bytes(ULONG bitsPerPixel) { return bitsPerPixel / 8; }

static ULONG raw_pixel(const BYTE *at, ULONG bytes) {
  ULONG v = 0;
  for (ULONG i = 0; i < bytes; i++) {
    v |= (ULONG)at[i] << (8 * i);
  }
  return v;
}

// The key compares the bits a primary pixel stores; a key without the depth's opaque bits keys
// nothing, so the overlay covers its whole rectangle.
static bool key_matches(ULONG key, ULONG pixel, ULONG bitsPerPixel) {
  ULONG used = bitsPerPixel == 8 ? 0xFF : bitsPerPixel == 16 ? 0x7FFF : 0xFFFFFF;
  ULONG opaque = bitsPerPixel == 8 ? 0xFF00 : bitsPerPixel == 16 ? 0x8000 : 0xFF000000;
  return (key & opaque) == 0 || (key & used) == (pixel & used);
}

static void compose_mixer(const KvxObject *mixer, ULONG *pixels, ULONG width, ULONG height, ULONG start, ULONG pitch,
                          ULONG bitsPerPixel) {
  ULONG size = KvxMethodValue(mixer, MIXER_SIZE);
  const KvxObject *scaler = KvxProducerOf(KvxMethodValue(mixer, MIXER_VIDEO_INPUT));
  const KvxObject *video = scaler ? KvxProducerOf(KvxMethodValue(scaler, SCALER_INPUT)) : nullptr;
  if (size == 0 || !video || scaler->info->number != 0x40 || video->info->number != 0x3F) {
    return;
  }
  ULONG i = video->shownBuffer;
  ULONG base = VIDEO_BUFFER + VIDEO_BUFFER_STRIDE * i;
  ULONG offset = KvxMethodValue(video, base), sourcePitch = KvxMethodValue(video, base + 4), sourceSize = KvxMethodValue(video, base + 8);
  ULONG format = KvxMethodValue(video, base + 12);
  ULONG sourceWidth = sourceSize & 0xFFFF, sourceHeight = sourceSize >> 16;
  if (sourceWidth == 0 || sourceHeight == 0 || (format != VIDEO_FORMAT_YUY2 && format != VIDEO_FORMAT_UYVY)) {
    return;
  }
  // The buffer is read through its DMA context, every row checked against the limit.
  ULONG context = KvxMethodValue(video, VIDEO_CONTEXT + 4 * i);
  ULONG rowBytes = ((sourceWidth + 1) / 2) * 4;
  ULONG point = KvxMethodValue(mixer, MIXER_POINT), key = KvxMethodValue(mixer, MIXER_KEY);
  LONG left = (int16_t)(point & 0xFFFF), top = (int16_t)(point >> 16);
  uint64_t stepX = KvxMethodValue(scaler, SCALER_STEP_X), stepY = KvxMethodValue(scaler, SCALER_STEP_Y);
  ULONG bytes = pixel_bytes(bitsPerPixel);
  bool uyvy = format == VIDEO_FORMAT_UYVY;
  for (ULONG row = 0; row < (size >> 16); row++) {
    LONG y = top + (LONG)row;
    if (y < 0 || (ULONG)y >= height) {
      continue;
    }
    ULONG v = (ULONG)std::min<uint64_t>((row * stepY) >> 20, sourceHeight - 1);
    const BYTE *line = KvxDmaAddress(context, offset + (uint64_t)v * sourcePitch, rowBytes, "overlay buffer");
    if (!line) {
      return;
    }
    for (ULONG col = 0; col < (size & 0xFFFF); col++) {
      LONG x = left + (LONG)col;
      if (x < 0 || (ULONG)x >= width) {
        continue;
      }
      const BYTE *primary = g_kvx.video + start + (size_t)y * pitch + (size_t)x * bytes;
      if (!key_matches(key, raw_pixel(primary, bytes), bitsPerPixel)) {
        continue;
      }
      ULONG u = (ULONG)std::min<uint64_t>((col * stepX) >> 20, sourceWidth - 1);
      const BYTE *group = line + (u / 2) * 4;
      ULONG luma = uyvy ? group[1 + 2 * (u & 1)] : group[2 * (u & 1)];
      ULONG cb = uyvy ? group[0] : group[1], cr = uyvy ? group[2] : group[3];
      pixels[(size_t)y * width + (size_t)x] = KvxYuvToRgb(luma, cb, cr);
    }
  }
}

void KvxComposeOverlay(ULONG *pixels, ULONG width, ULONG height, ULONG start, ULONG pitch, ULONG bitsPerPixel) {
  for (auto &entry : g_engine.objects) {
    if (entry.second.info->number == 0x41) {
      compose_mixer(&entry.second, pixels, width, height, start, pitch, bitsPerPixel);
    }
  }
}
