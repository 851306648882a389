// The cursor's custom colours (registry value "Cursor", board sub-codes 6 and 103): two 5-5-5
// colours that replace black and white in monochrome cursor shapes.
#include <string.h>

#include "display.h"
#include "nt/ntddk.h"

#define CURSOR_COLORS_DEFAULT 0x7FFF0000u   // colour 1 black, colour 2 white

static uint32_t pack555(const uint8_t rgb[3]) {
  return (uint32_t)(rgb[0] >> 3) << 10 | (uint32_t)(rgb[1] >> 3) << 5 | (uint32_t)(rgb[2] >> 3);
}

// The low three bits repeat the top ones, so that 31 reads back as 255.
static void unpack555(uint32_t colour, uint8_t rgb[3]) {
  for (int c = 0; c < 3; c++) {
    uint32_t c5 = (colour >> (10 - 5 * c)) & 0x1F;
    rgb[c] = (uint8_t)((c5 << 3) + (c5 >> 2));
  }
}

uint32_t PackCursorColors(const uint8_t bytes[6]) { return pack555(bytes + 3) << 16 | pack555(bytes); }

void UnpackCursorColors(uint32_t colors, uint8_t bytes[6]) {
  unpack555(colors & 0x7FFF, bytes);
  unpack555((colors >> 16) & 0x7FFF, bytes + 3);
}

static void write_crtc(DisplayPdev *pdev, uint8_t index, uint8_t value) {
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3D4, index);
  WRITE_REGISTER_UCHAR((volatile UCHAR *)pdev->crtcRegs + 0x3D5, value);
}

void ApplyCursorColors(DisplayPdev *pdev) {
  if ((pdev->cursorColors & 0x7FFFFFFF) == CURSOR_COLORS_DEFAULT) {
    pdev->ddFlags &= ~PTR_CUSTOM_COLOURS;
  } else {
    pdev->ddFlags |= PTR_CUSTOM_COLOURS;
  }
  uint16_t colour1 = (uint16_t)(0x8000 | (pdev->cursorColors & 0x7FFF));
  uint16_t colour2 = (uint16_t)(0x8000 | ((pdev->cursorColors >> 16) & 0x7FFF));
  // Without its region (never obtained, or the surface is down) there is no image to rewrite.
  if (pdev->cursorImage && !(pdev->ddFlags & DISPLAY_NO_CURSOR_REGION)) {
    volatile uint16_t *image = (volatile uint16_t *)((uint8_t *)pdev->cursorImage + CURSOR_SHOWN_SLOT_OFFSET);
    for (uint32_t i = 0; i < CURSOR_IMAGE_WORDS; i++) {
      switch (pdev->cursorShape[i]) {
      case 0x0000: image[i] = 0x0000; break;
      case 0x7FFF: image[i] = 0x7FFF; break;
      case 0x8000: image[i] = colour1; break;
      case 0xFFFF: image[i] = colour2; break;
      default: break;
      }
    }
  }
  if (pdev->cursorState[0] != 0 && pdev->crtcRegs) {
    uint32_t address = pdev->cursorRegionWord + CURSOR_SHOWN_SLOT_OFFSET;
    write_crtc(pdev, 0x30, (uint8_t)(address >> 16));
    write_crtc(pdev, 0x31, (uint8_t)((address >> 11) << 3));
  }
  memset(pdev->cursorState, 0, sizeof(pdev->cursorState));
  memset(pdev->cursorSaved, 0, sizeof(pdev->cursorSaved));
}
