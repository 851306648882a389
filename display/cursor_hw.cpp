// The chip's 32 x 32 hardware cursor: GDI's masks converted to its 1-5-5-5 image, the shape key,
// and the hooks of variants B and C, which differ only in how they unlock the cursor registers.
#include <string.h>

#include "display.h"

#define CURSOR_UNLOCK 0x57
#define CURSOR_ROWS 32
#define FIXED_ONE 0x100000   // 1.0 in the TV scales' 12.20 fixed point

void WriteCrtc(DisplayPdev *pdev, uint8_t index, uint8_t value) {
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3D4, index);
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3D5, value);
}

void WriteSequencer(DisplayPdev *pdev, uint8_t index, uint8_t value) {
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->seqRegs + 0x3C4, index);
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->seqRegs + 0x3C5, value);
}

void SetCursorSlot(DisplayPdev *pdev, uint32_t slot) {
  uint32_t address = pdev->cursorRegionWord + slot * CURSOR_SLOT_BYTES;
  WriteCrtc(pdev, 0x30, (uint8_t)(address >> 16));
  WriteCrtc(pdev, 0x31, (uint8_t)((address >> 11) << 3));
}

// Masks: 32 AND rows then 32 XOR rows of 4 bytes, bit 7 of a row's first byte leftmost.
void ConvertCursorMask(const uint8_t masks[256], uint16_t *image) {
  for (int y = 0; y < CURSOR_ROWS; y++) {
    for (int x = 0; x < 32; x++) {
      int bit = 0x80 >> (x & 7);
      bool andBit = (masks[y * 4 + x / 8] & bit) != 0;
      bool xorBit = (masks[128 + y * 4 + x / 8] & bit) != 0;
      image[y * 32 + x] = (uint16_t)((xorBit ? 0x7FFF : 0) | (andBit ? 0 : 0x8000));
    }
  }
}

uint32_t CursorShapeChecksum(const uint8_t masks[256]) {
  uint32_t a = 0, b = 0;
  for (int i = 0; i < 64; i++) {
    uint32_t word;
    memcpy(&word, masks + 4 * i, 4);
    if ((i & 16) == 0) {
      a += word;   // dwords 0-15 and 32-47
    } else {
      b += word;   // dwords 16-31 and 48-63
    }
  }
  return a == b ? 0x12345678u : a;
}

static bool have_region(const DisplayPdev *pdev) {
  return !(pdev->ddFlags & DD_NO_CURSOR_REGION) && pdev->cursorImage;
}

static uint8_t *shown_image(DisplayPdev *pdev) {
  return (uint8_t *)pdev->cursorImage + CURSOR_SHOWN_SLOT * CURSOR_SLOT_BYTES;
}

static void copy_to_video(void *to, const void *from, size_t bytes) {
  WRITE_REGISTER_BUFFER_UCHAR((volatile UCHAR *)to, (PUCHAR)from, (ULONG)bytes);
}

// A position step of the TV's scaled picture: signed, with a missing scale taken as 1.0, and
// kept inside the position word's 16 bits.
static int32_t tv_scaled(int32_t value, uint32_t scale) {
  int64_t scaled = ((int64_t)value * FIXED_ONE) / (int64_t)(scale ? scale : FIXED_ONE);
  return scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : (int32_t)scaled;
}

void MoveCursorHw(DisplayPdev *pdev, LONG x, LONG y) {
  if (x == -1) {
    return;
  }
  int32_t dx = x - pdev->cursorHotX, dy = y - pdev->cursorHotY;
  if (pdev->screenHeight < 400) {
    dy *= 2;   // double-scanned
  }
  const TvState &tv = pdev->tvState;
  if (tv.tvMode != 0) {
    dx += tv.xOffset;
    if (tv.tvFlag == 0) {
      // The encoder shows no more than line 475 at 8 bits per pixel: rows below it are cut from
      // the image instead.
      if (have_region(pdev)) {
        memcpy(pdev->cursorWork, pdev->cursorShape, sizeof(pdev->cursorWork));
        for (int r = 0; dy > 444 && r < CURSOR_ROWS; r++) {
          if (dy + r > 475) {
            memset(&pdev->cursorWork[r * 32], 0, 64);
          }
        }
        copy_to_video(shown_image(pdev), pdev->cursorWork, sizeof(pdev->cursorWork));
      }
    } else {
      dx = tv_scaled(dx, tv.xScale);
      dy = tv_scaled(dy, tv.yScale);
    }
  }
  WRITE_REGISTER_ULONG((volatile ULONG *)pdev->regWindow7, (uint32_t)dy << 16 | ((uint32_t)dx & 0xFFFF));
}

void ShowCursorHw(DisplayPdev *pdev, BOOL show) {
  if (show) {
    MoveCursorHw(pdev, pdev->cursorSavedX, pdev->cursorSavedY);
  } else {
    MoveCursorHw(pdev, (LONG)pdev->screenWidth + 64, (LONG)pdev->screenHeight + 64);
  }
}

void SetCursorShapeHw(SURFOBJ *surface, LONG x, LONG y, LONG hotX, LONG hotY, const uint16_t *image) {
  DisplayPdev *pdev = (DisplayPdev *)surface->dhpdev;
  pdev->cursorHotX = hotX;
  pdev->cursorHotY = hotY;
  if (have_region(pdev)) {
    copy_to_video(shown_image(pdev), image, CURSOR_TEXELS * sizeof(uint16_t));
  }
  MoveCursorHw(pdev, x, y);
}

static void enable_cursor(DisplayPdev *pdev, BOOL enable, bool variantB) {
  if (!enable) {
    if (!(pdev->ddFlags & DD_NO_CURSOR_REGION)) {
      ShowCursorHw(pdev, FALSE);
      ReleaseRegion(pdev, (uint32_t)(uintptr_t)pdev->cursorImage);
      pdev->cursorImage = nullptr;
    }
    return;
  }
  // A release the core refused goes again first; while it is still refused, no second region.
  uint32_t address = 0, word = CURSOR_REGION_BYTES;
  if (!ReleaseHeldRegions(pdev) || RmRelayGetRegion(pdev->hDriver, "cursor", &address, &word) != 0 || address == 0) {
    pdev->ddFlags |= DD_NO_CURSOR_REGION;
    pdev->cursorImage = nullptr;
    return;
  }
  pdev->ddFlags &= ~(uint32_t)DD_NO_CURSOR_REGION;
  // The address is the processor's; the answered word is the region's offset in video memory,
  // which the address registers take.
  pdev->cursorRegionWord = word;
  pdev->cursorImage = (void *)(uintptr_t)address;
  if (variantB) {
    WriteSequencer(pdev, 6, CURSOR_UNLOCK);
  } else {
    WriteCrtc(pdev, 0x1F, CURSOR_UNLOCK);
  }
  static const uint8_t kZeros[CURSOR_SLOT_BYTES] = {};
  for (uint32_t at = 0; at < CURSOR_REGION_BYTES; at += CURSOR_SLOT_BYTES) {
    copy_to_video((uint8_t *)pdev->cursorImage + at, kZeros, sizeof(kZeros));
  }
}

void EnableCursorB(DisplayPdev *pdev, BOOL enable) { enable_cursor(pdev, enable, true); }
void EnableCursorC(DisplayPdev *pdev, BOOL enable) { enable_cursor(pdev, enable, false); }
