// The cursor's custom colours (registry value "Cursor", board sub-codes 6 and 103): two 5-5-5
// colours that replace black and white in monochrome cursor shapes.
#include <string.h>

#include "display.h"
#include "nt/ntddk.h"

uint32_t Pack555(uint32_t red, uint32_t green, uint32_t blue) {
  return (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
}

// The low three bits repeat the top ones, so that 31 reads back as 255.
static void unpack555(uint32_t colour, uint8_t rgb[3]) {
  for (int c = 0; c < 3; c++) {
    uint32_t c5 = (colour >> (10 - 5 * c)) & 0x1F;
    rgb[c] = (uint8_t)((c5 << 3) + (c5 >> 2));
  }
}

uint32_t PackCursorColors(const uint8_t bytes[6]) {
  return Pack555(bytes[3], bytes[4], bytes[5]) << 16 | Pack555(bytes[0], bytes[1], bytes[2]);
}

void UnpackCursorColors(uint32_t colors, uint8_t bytes[6]) {
  unpack555(colors & 0x7FFF, bytes);
  unpack555((colors >> 16) & 0x7FFF, bytes + 3);
}

void UpdateCustomColoursFlag(DisplayPdev *pdev) {
  if ((pdev->cursorColors & 0x7FFFFFFF) == CURSOR_COLOURS_DEFAULT) {
    pdev->ddFlags &= ~(uint32_t)PTR_CUSTOM_COLOURS;
  } else {
    pdev->ddFlags |= PTR_CUSTOM_COLOURS;
  }
}

void RecolourCursorImage(const DisplayPdev *pdev, uint16_t *image) {
  uint16_t colour1 = (uint16_t)(0x8000 | (pdev->cursorColors & 0x7FFF));
  uint16_t colour2 = (uint16_t)(0x8000 | ((pdev->cursorColors >> 16) & 0x7FFF));
  for (int i = 0; i < CURSOR_TEXELS; i++) {
    image[i] = image[i] == 0x8000 ? colour1 : image[i] == 0xFFFF ? colour2 : image[i];
  }
}

void ApplyCursorColors(DisplayPdev *pdev) {
  UpdateCustomColoursFlag(pdev);
  // Without its region (never obtained, or the surface is down) there is no image to rewrite.
  if (pdev->cursorImage && !(pdev->ddFlags & DD_NO_CURSOR_REGION)) {
    uint16_t recoloured[CURSOR_TEXELS];
    memcpy(recoloured, pdev->cursorShape, sizeof(recoloured));
    RecolourCursorImage(pdev, recoloured);
    volatile USHORT *image = (volatile USHORT *)((uint8_t *)pdev->cursorImage + CURSOR_SHOWN_SLOT * CURSOR_SLOT_BYTES);
    for (uint32_t i = 0; i < CURSOR_TEXELS; i++) {
      // Texels of a colour pointer are none of the four mask values: those stay as they are.
      uint16_t shape = pdev->cursorShape[i];
      if (shape == 0x0000 || shape == 0x7FFF || shape == 0x8000 || shape == 0xFFFF) {
        WRITE_REGISTER_USHORT(image + i, recoloured[i]);
      }
    }
  }
  if (pdev->cursorKeys[0] != 0 && pdev->crtcRegs) {
    SetCursorSlot(pdev, CURSOR_SHOWN_SLOT);
  }
  memset(pdev->cursorKeys, 0, sizeof(pdev->cursorKeys));
  memset(pdev->cursorSaved, 0, sizeof(pdev->cursorSaved));
}
