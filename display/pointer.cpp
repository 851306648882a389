// The pointer: which shapes the hardware cursor shows, the cache of the last four monochrome
// shapes in slots 0 to 3 of the cursor region, colour pointers, and the custom colours of the
// registry value "Cursor".
#include <string.h>

#include "ddi_table.h"

#define NO_KEY_MATCH 0x12345678u   // a key that never names a cached shape
// Two 5-5-5 colours in the layout of cursorColors: white in the high half, black in the low half.
#define BLACK_AND_WHITE 0x7FFF0000u

// Keeps the top five bits of each 8-bit channel: 255, 128, 0 gives 31 << 10 | 16 << 5 | 0 =
// 0x7E00. Bit 15 stays clear, since the cursor texels use it to mark an opaque pixel.
static uint32_t pack555(uint32_t red, uint32_t green, uint32_t blue) {
  return (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
}

static ULONG decline(DisplayPdev *pdev) {
  pdev->ddFlags &= ~(uint32_t)PTR_HW_SHAPE;
  return SPS_DECLINE;
}

// Recolours only opaque black (0x8000) and opaque white (0xFFFF); transparent texels pass
// unchanged. The single chained test looks at the old value, so a black texel turned into 0xFFFF
// by colour1 is not replaced again by colour2.
static void apply_custom_colours(const DisplayPdev *pdev, uint16_t *image) {
  uint16_t colour1 = (uint16_t)(0x8000 | (pdev->cursorColors & 0x7FFF));
  uint16_t colour2 = (uint16_t)(0x8000 | ((pdev->cursorColors >> 16) & 0x7FFF));
  for (int i = 0; i < CURSOR_TEXELS; i++) {
    image[i] = image[i] == 0x8000 ? colour1 : image[i] == 0xFFFF ? colour2 : image[i];
  }
}

// With the TV condition below met, the shape goes straight to the setShape hook and the cache is
// left alone. Otherwise the checksum of the masks picks a slot that already holds the shape, or
// the next slot is refilled.
static ULONG set_monochrome(SURFOBJ *pso, DisplayPdev *pdev, const uint8_t masks[256], LONG hotX, LONG hotY, LONG x,
                            LONG y) {
  pdev->ddFlags |= PTR_HW_SHAPE;
  ConvertCursorMask(masks, pdev->cursorShape);
  if (pdev->tvState.tvMode != 0 && pdev->tvState.tvFlag == 0) {
    SetCursorSlot(pdev, CURSOR_SHOWN_SLOT);
    pdev->cursorHooks.setShape(pso, x, y, hotX, hotY, pdev->cursorShape);
    return SPS_ACCEPT_NOEXCLUDE;
  }
  uint32_t key = CursorShapeChecksum(masks);
  int slot = -1;
  // A key of 0 is what an empty slot holds: it names no cached shape either.
  for (int i = 3; i >= 0 && key != NO_KEY_MATCH && key != 0; i--) {
    if (pdev->cursorKeys[i] == key) {
      slot = i;
      break;
    }
  }
  // A hit needs no upload, only a change of slot. It leaves cursorNextSlot alone, so slots are
  // replaced in the order they were filled, not by last use.
  if (slot >= 0) {
    WriteSequencer(pdev, 6, 0x57);
    SetCursorSlot(pdev, (uint32_t)slot);
  } else {
    slot = (int)pdev->cursorNextSlot;
    pdev->cursorKeys[slot] = key;
    uint16_t *saved = pdev->cursorSaved[slot];
    ConvertCursorMask(masks, saved);
    if (pdev->ddFlags & PTR_CUSTOM_COLOURS) {
      apply_custom_colours(pdev, saved);
    }
    // The offset is in bytes, hence the cast. The image is written before its slot is selected, so
    // the new slot is not shown with its previous shape.
    if (!(pdev->ddFlags & DD_NO_CURSOR_REGION) && pdev->cursorImage) {
      WRITE_REGISTER_BUFFER_UCHAR((volatile UCHAR *)pdev->cursorImage + slot * CURSOR_SLOT_BYTES, (PUCHAR)saved,
                                  CURSOR_TEXELS * sizeof(uint16_t));
    }
    SetCursorSlot(pdev, (uint32_t)slot);
    // Wraps from slot 3 to slot 0, so a fifth new shape replaces the first.
    pdev->cursorNextSlot = (pdev->cursorNextSlot + 1) & 3;
  }
  // The move hook is not passed the hot spot, so it is stored before the call.
  pdev->cursorHotX = hotX;
  pdev->cursorHotY = hotY;
  pdev->cursorHooks.move(pdev, x, y);
  return SPS_ACCEPT_NOEXCLUDE;
}

// The colour of one pixel of a colour pointer as a 5-5-5 texel; false for a format the cursor
// cannot take.
static bool colour_texel(const uint8_t *row, LONG x, ULONG format, const ULONG *palette, uint16_t *texel) {
  if (format == BMF_8BPP) {
    ULONG entry = palette[row[x]];
    *texel = (uint16_t)pack555(entry & 0xFF, entry >> 8 & 0xFF, entry >> 16 & 0xFF);
  } else if (format == BMF_16BPP) {
    uint16_t pixel;
    // Bit 15 of the source pixel is dropped below because the caller sets it from the mask.
    memcpy(&pixel, row + 2 * x, 2);
    *texel = (uint16_t)(pixel & 0x7FFF);
  } else if (format == BMF_32BPP) {
    *texel = (uint16_t)pack555(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
  } else {
    return false;
  }
  return true;
}

// Colour shapes bypass the four-slot cache: each call rebuilds cursorShape and hands it to the
// setShape hook.
static ULONG set_colour(SURFOBJ *pso, DisplayPdev *pdev, SURFOBJ *mask, SURFOBJ *colour, XLATEOBJ *xlate, LONG hotX,
                        LONG hotY, LONG x, LONG y) {
  pdev->ddFlags &= ~(uint32_t)PTR_HW_SHAPE;
  // The image is read as 32 x 32 pixels: a smaller bitmap would be read beyond its end.
  const uint8_t *bits = (const uint8_t *)colour->pvScan0;
  if (!bits || colour->sizlBitmap.cx < 32 || colour->sizlBitmap.cy < 32) {
    return SPS_DECLINE;
  }
  ULONG palette[256] = {};
  if (colour->iBitmapFormat == BMF_8BPP) {
    // Without a full 256-entry source palette the PDEV's own entries are used; if those are
    // missing too, every index reads as black.
    if (!xlate || XLATEOBJ_cGetPalette(xlate, XO_SRCPALETTE, 256, palette) != 256) {
      for (int i = 0; i < 256 && pdev->paletteEntries; i++) {
        palette[i] = pdev->paletteEntries[i];
      }
    }
  }
  const uint8_t *andRows = (const uint8_t *)mask->pvScan0;
  for (LONG ty = 0; ty < 32; ty++) {
    // lDelta is negative for a bottom-up bitmap, so the row offset must stay signed.
    const uint8_t *row = bits + (ptrdiff_t)ty * colour->lDelta;
    const uint8_t *andRow = andRows + (ptrdiff_t)ty * mask->lDelta;
    for (LONG tx = 0; tx < 32; tx++) {
      uint16_t texel;
      // The result depends on the format alone, so an unsupported one is refused at the first
      // pixel, before cursorShape is touched.
      if (!colour_texel(row, tx, colour->iBitmapFormat, palette, &texel)) {
        return SPS_DECLINE;
      }
      // The leftmost pixel is the high bit: tx = 10 tests byte 1 with 0x20. Only the AND half of
      // the mask is read here.
      bool transparent = (andRow[tx / 8] & (0x80 >> (tx & 7))) != 0;
      pdev->cursorShape[ty * 32 + tx] = (uint16_t)(texel | (transparent ? 0 : 0x8000));
    }
  }
  SetCursorSlot(pdev, CURSOR_SHOWN_SLOT);
  pdev->cursorHooks.setShape(pso, x, y, hotX, hotY, pdev->cursorShape);
  return SPS_ACCEPT_NOEXCLUDE;
}

extern "C" ULONG APIENTRY DrvSetPointerShape(SURFOBJ *pso, SURFOBJ *psoMask, SURFOBJ *psoColor, XLATEOBJ *pxlo,
                                             LONG xHot, LONG yHot, LONG x, LONG y, RECTL *, FLONG) {
  DisplayPdev *pdev = (DisplayPdev *)pso->dhpdev;
  if ((pdev->attributeFlags & DISPLAY_MODE_960X720) || !pdev->cursorHooks.showHide) {
    return SPS_DECLINE;
  }
  // Hidden before any later refusal, so the old hardware pointer does not stay on screen beside
  // one GDI draws itself.
  pdev->cursorHooks.showHide(pdev, FALSE);
  // The mask holds two 32-row halves, AND above XOR, hence 64 rows.
  if (!psoMask || !psoMask->pvScan0 || psoMask->sizlBitmap.cx != 32 || psoMask->sizlBitmap.cy != 64) {
    return decline(pdev);
  }
  // An x of -1 asks for a hidden pointer and is no position, so the last real one is kept.
  if (x != -1) {
    pdev->cursorSavedX = x;
    pdev->cursorSavedY = y;
  }
  if (psoColor) {
    return set_colour(pso, pdev, psoMask, psoColor, pxlo, xHot, yHot, x, y);
  }
  uint8_t masks[256];
  // Packs the rows to 4 bytes each, 64 * 4 = 256, whatever the bitmap's stride or direction.
  for (int row = 0; row < 64; row++) {
    memcpy(masks + 4 * row, (const uint8_t *)psoMask->pvScan0 + (ptrdiff_t)row * psoMask->lDelta, 4);
  }
  return set_monochrome(pso, pdev, masks, xHot, yHot, x, y);
}

extern "C" VOID APIENTRY DrvMovePointer(SURFOBJ *pso, LONG x, LONG y, RECTL *) {
  DisplayPdev *pdev = (DisplayPdev *)pso->dhpdev;
  if (!pdev->cursorHooks.showHide) {
    return;
  }
  if (x == -1) {
    pdev->cursorHooks.showHide(pdev, FALSE);
    return;
  }
  pdev->cursorSavedX = x;
  pdev->cursorSavedY = y;
  pdev->cursorHooks.move(pdev, x, y);
}

BOOL EnablePointer(DisplayPdev *pdev) {
  uint8_t colours[6];
  if (DisplayRegistryRead(pdev, "Cursor", colours, sizeof(colours))) {
    // The first three bytes are the colour that replaces black, the last three the one that
    // replaces white. 0, 0, 0, 255, 255, 255 packs to 0x7FFF0000, the default, and so leaves
    // custom colours off.
    pdev->cursorColors = pack555(colours[3], colours[4], colours[5]) << 16 | pack555(colours[0], colours[1], colours[2]);
  } else {
    pdev->cursorColors = BLACK_AND_WHITE;
  }
  if ((pdev->cursorColors & 0x7FFFFFFF) != BLACK_AND_WHITE) {
    pdev->ddFlags |= PTR_CUSTOM_COLOURS;
  } else {
    pdev->ddFlags &= ~(uint32_t)PTR_CUSTOM_COLOURS;
  }
  if (pdev->attributeFlags & DISPLAY_MODE_960X720) {
    return TRUE;
  }
  bool b = (pdev->attributeFlags & DISPLAY_VARIANT_B) != 0;
  bool c = !b && (pdev->attributeFlags & DISPLAY_VARIANT_C) != 0;
  if (b || c) {
    // The hooks must be in place before AssertModePointer, which calls the enable hook.
    pdev->cursorHooks = {ShowCursorHw, MoveCursorHw, SetCursorShapeHw, b ? EnableCursorB : EnableCursorC};
  }
  AssertModePointer(pdev, TRUE);
  return TRUE;
}

void AssertModePointer(DisplayPdev *pdev, BOOL enable) {
  if (pdev->attributeFlags & DISPLAY_MODE_960X720) {
    return;
  }
  if (pdev->cursorHooks.enable) {
    pdev->cursorHooks.enable(pdev, enable);
  }
  // A key of 0 marks an empty slot, so each shape is converted and uploaded afresh after this
  // call, whether enabling or disabling.
  memset(pdev->cursorKeys, 0, sizeof(pdev->cursorKeys));
  pdev->cursorNextSlot = 0;
}
