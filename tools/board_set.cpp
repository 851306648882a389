// kora-board set WIDTHxHEIGHTxBPP[@HZ]: brings the display driver Vantix up at the mode, as the
// GDI engine does, and prints the driver's mode fields, the chip variant, the memory facts and the
// frame-buffer region, then the CRTC, sequencer, PLL and display-FIFO arbitration values the chip
// was left with, and the frame buffer the mode takes.
#include "board_chip.h"
#include "board_set.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "display.h"
#include "gdi/display_driver.h"
#include "gdi/gdi_system.h"
#include "kvx/kvx.h"
#include "miniport_ioctls.h"
#include "mode_request.h"
#include "nt/nt_system.h"
#include "videoport/ntddvdeo.h"
#include "videoport/vp_system.h"

// Brings the board up at a mode named in text, lets a report function look at it, and shuts it
// down again. BoardAtMode drives this: the text is parsed, the miniport booted, the mode checked
// against the miniport's list, and then the display driver is loaded and enabled. BoardSetMode
// passes report_mode, which prints the state as the miniport, the driver and the chip registers
// give it. BoardListDriverModes stands apart and works on a display that is already open.
struct WantedMode {
  unsigned width, height, bpp, hz;   // hz 0: any
};

// The number of fields read decides: "640x480x16" gives 3 and "640x480x16@60" gives 5, while
// "640x480x16@" gives 4 and is refused. A rate of 0 is refused too, because 0 stands for any rate.
static bool parse(const char *text, WantedMode *mode) {
  char tail = 0;
  mode->hz = 0;
  int n = sscanf(text, "%ux%ux%u%c%u", &mode->width, &mode->height, &mode->bpp, &tail, &mode->hz);
  return n == 3 || (n == 5 && tail == '@' && mode->hz != 0);
}

// Asks for the count first, then for that many entries. A failed request yields an empty list,
// which refusal then reports as a size that is not offered.
static std::vector<VIDEO_MODE_INFORMATION> valid_modes(PFILE_OBJECT display) {
  VIDEO_NUM_MODES num = {};
  ULONG returned = 0;
  if (VpSendRequest(display, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof(num), &returned) != 0) {
    return {};
  }
  std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
  if (VpSendRequest(display, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), num.NumModes * sizeof(modes[0]),
                    &returned) != 0) {
    return {};
  }
  return modes;
}

// Why the miniport cannot set the mode, or null when its list holds it. Without a rate asked
// for, the first listed one is taken, as the display driver's mode list names one.
static const char *refusal(const std::vector<VIDEO_MODE_INFORMATION> &modes, WantedMode *want) {
  bool size = false, rate = false;
  for (const VIDEO_MODE_INFORMATION &m : modes) {
    if (m.VisScreenWidth == want->width && m.VisScreenHeight == want->height && m.BitsPerPlane == want->bpp) {
      // The size flag is still false at the first match alone, so with 60 and 75 Hz listed in that
      // order, 60 is taken. The rate is written into the caller's request, and this same entry
      // then satisfies the rate test below.
      if (!size && want->hz == 0) {
        want->hz = m.Frequency;
      }
      size = true;
      rate = rate || m.Frequency == want->hz;
    }
  }
  // Tested ahead of the size, since an unsupported depth would otherwise get the vaguer message
  // about size and depth.
  if (want->bpp != 8 && want->bpp != 16 && want->bpp != 32) {
    return "only 8, 16 and 32 bits per pixel are offered";
  }
  if (!size) {
    return "no valid mode has this size and depth on this board";
  }
  return rate ? nullptr : "this refresh rate is not offered at this size and depth";
}

// Reads a 32-bit register through physical memory, at an offset from the register base of the
// current configuration.
static ULONG chip_word(ULONG offset) {
  ULONG value = 0;
  KvxPhysRead((uint64_t)KvxCurrentConfig()->registerBase + offset, 4, &value);
  return value;
}

static void print_pll(const char *name, ULONG word, ULONG referenceKhz) {
  ULONG m = word & 0xFF, n = (word >> 8) & 0xFF, p = (word >> 16) & 7;
  // The output is reference * N / (M << P). With a 13500 kHz reference, 0x02500A means M 10, N 80
  // and P 2, so 1080000000 / 40 = 27000000 Hz. An M of zero prints 0 Hz instead of dividing by it.
  unsigned long long hz = m ? (unsigned long long)n * referenceKhz * 1000 / ((unsigned long long)m << p) : 0;
  printf("%s PLL: 0x%06lX (M %lu, N %lu, P %lu) = %llu Hz\n", name, (unsigned long)word, (unsigned long)m,
         (unsigned long)n, (unsigned long)p, hz);
}

static void print_registers(void) {
  printf("CRTC 0x00-0x18:");
  // Index 0x18 is the last standard VGA CRTC register; the higher ones are extensions and get a
  // line of their own.
  for (int i = 0; i <= 0x18; i++) {
    printf(" %02X", KvxCrtcRegister((BYTE)i));
  }
  printf("\nCRTC 0x19-0x3F:");
  for (int i = 0x19; i <= 0x3F; i++) {
    printf(" %02X", KvxCrtcRegister((BYTE)i));
  }
  printf("\nsequencer 0x00-0x07:");
  for (int i = 0; i < 8; i++) {
    printf(" %02X", KvxSequencerRegister((BYTE)i));
  }
  printf("\nmiscellaneous output: %02X\n", KvxMiscOutput());
  // Bit 6 of the board straps selects the reference clock, and both PLL values are worked out from
  // it.
  ULONG referenceKhz = (chip_word(KVX_REG_BOARD_STRAPS) & 0x40) ? 14318 : 13500;
  print_pll("pixel", chip_word(KVX_REG_VIDEO_PLL), referenceKhz);
  print_pll("memory", chip_word(KVX_REG_MEMORY_PLL), referenceKhz);
}

static void print_arbitration(UCHAR overlay) {
  // Indexed by the low three bits of CR1B: a value of 3 gives a burst of 128, and codes 5 to 7
  // print as 0.
  static const unsigned kGraphicsBursts[8] = {16, 32, 64, 128, 256, 0, 0, 0};
  static const unsigned kVideoBursts[4] = {0, 32, 64, 128};
  BYTE cr1b = KvxCrtcRegister(0x1B), cr20 = KvxCrtcRegister(0x20);
  ULONG priority = chip_word(0x100300);
  // CR20 counts in units of 8, so 0x10 prints as 128. The video low-water field is printed raw:
  // 0x28 in its register gives 5. Bits 24 and 28 of the priority word belong to graphics and
  // video.
  printf("arbitration: graphics low-water mark %u (CR20 %02X), graphics burst %u (CR1B %02X), "
         "video low-water field %lu (0x680238 bits 6-3), video burst %u, graphics priority %s, video priority %s, overlay %s\n",
         cr20 * 8u, cr20, kGraphicsBursts[cr1b & 7], cr1b, (unsigned long)((chip_word(0x680238) >> 3) & 0xF),
         kVideoBursts[chip_word(0x68023C) & 3], (priority >> 24) & 1 ? "high" : "normal",
         (priority >> 28) & 1 ? "high" : "normal", overlay ? "possible" : "not possible");
}

static const char *variant_name(uint32_t flags) {
  // Variant B is tested first and wins if both flags are set.
  return (flags & DISPLAY_VARIANT_B) ? "B (KVX)" : (flags & DISPLAY_VARIANT_C) ? "C (KVZ)" : "none";
}

static void print_pdev(const DisplayPdev *pdev) {
  printf("display driver: %lu x %lu, %lu bpp, %lu Hz, pitch %lu bytes (%lu pixels), %lu lines of video memory, mode index %lu\n",
         (unsigned long)pdev->screenWidth, (unsigned long)pdev->screenHeight, (unsigned long)pdev->bitsPerPixel,
         (unsigned long)pdev->refreshRate, (unsigned long)pdev->screenPitch, (unsigned long)pdev->memoryPitchPixels,
         (unsigned long)pdev->memoryLines, (unsigned long)pdev->modeIndex);
  printf("variant: %s (attribute flags 0x%lX)\n", variant_name(pdev->attributeFlags),
         (unsigned long)pdev->attributeFlags);
  printf("memory facts: texture window %lu bytes, DMA buffer %lu bytes, push buffer %lu bytes, IF09 %lu\n",
         (unsigned long)pdev->texWindow[2], (unsigned long)pdev->dmaBufferSize, (unsigned long)pdev->pushBufferSize,
         (unsigned long)pdev->ddIf09);
  printf("frame-buffer region: %lu bytes; resource-manager device %u, channel %s\n", (unsigned long)pdev->regionSize,
         (unsigned)pdev->deviceIndex, pdev->fifo ? "open" : "closed");
}

// Indexed by GdiBoardStage, so the order of the texts has to follow that enum.
static const char *kStages[] = {"", "the miniport found no adapter", "the display driver Vantix.dll did not load",
                                "the display driver refused the mode", "the display driver could not enable the screen"};

// The report runs once the surface is enabled, and the board is valid just for the length of that
// call. Text that does not parse returns 2 before anything is booted; each later exit shuts the
// board down. A 0 says that the report ran, not what it found, so callers with findings of their
// own keep them elsewhere.
int BoardAtMode(const char *text, void (*report)(GdiBoard *board)) {
  WantedMode want;
  if (!parse(text, &want)) {
    fprintf(stderr, "kora-board: \"%s\" names no mode; write WIDTHxHEIGHTxBPP or WIDTHxHEIGHTxBPP@HZ\n", text);
    return 2;
  }
  GdiBoard board;
  if (GdiBoardBootSystem(BoardConfig(), &board) != GdiBoardReady) {
    fprintf(stderr, "kora-board: %s\n", kStages[GdiBoardNoMiniport]);
    GdiBoardShutdown(&board);
    return 1;
  }
  std::vector<VIDEO_MODE_INFORMATION> modes = valid_modes(board.display);
  // Besides judging the mode, this call fills in a missing refresh rate, so it must come before
  // the DEVMODE is built from the request.
  if (const char *why = refusal(modes, &want)) {
    fprintf(stderr, "kora-board: cannot set %s: %s (kora-board modes lists the valid ones)\n", text, why);
    GdiBoardShutdown(&board);
    return 1;
  }
  // As the engine brings the display up: the driver chooses the mode, sets it through the timing
  // library and the miniport, and opens its channel.
  DEVMODEW mode = GdiDevmode(want.width, want.height, want.bpp, want.hz);
  GdiBoardStage stage = GdiBoardNoDriver;
  if (GdiLoadDisplayDriver("Vantix.dll", DDI_DRIVER_VERSION_NT4, &board.driver)) {
    // The stage begins as a missing driver and moves on once the load succeeds. The surface is
    // enabled after the PDEV, and the first step that fails picks the message.
    stage = !GdiEnablePdev(&board.driver, board.device, &mode, 0, 0) ? GdiBoardNoPdev
            : !GdiEnableSurface(&board.driver)                       ? GdiBoardNoSurface
                                                                     : GdiBoardReady;
  }
  if (stage != GdiBoardReady) {
    fprintf(stderr, "kora-board: cannot set %s: %s\n", text, kStages[stage]);
    GdiBoardShutdown(&board);
    return 1;
  }
  report(&board);
  GdiBoardShutdown(&board);
  return 0;
}

static void report_mode(GdiBoard *board_) {
  GdiBoard &board = *board_;
  const DisplayPdev *pdev = (const DisplayPdev *)board.driver.pdev;
  ULONG returned = 0;
  VIDEO_MODE_INFORMATION current = {};
  VpSendRequest(board.display, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &current, sizeof(current), &returned);
  ChipInfo chip = {};
  VpSendRequest(board.display, IOCTL_KORA_CHIP_INFO, nullptr, 0, &chip, sizeof(chip), &returned);
  printf("mode %lu: %lu x %lu, %lu bpp, %lu Hz\n", (unsigned long)current.ModeIndex, (unsigned long)current.VisScreenWidth,
         (unsigned long)current.VisScreenHeight, (unsigned long)current.BitsPerPlane, (unsigned long)current.Frequency);
  print_pdev(pdev);
  print_registers();
  print_arbitration(pdev->ddOverlayAvailable);
  // The size is the stride in bytes times the visible lines: 1280 x 480 gives 614400.
  printf("frame buffer: %lu bytes (stride %lu x %lu lines) of %lu usable\n",
         (unsigned long)(current.ScreenStride * current.VisScreenHeight), (unsigned long)current.ScreenStride,
         (unsigned long)current.VisScreenHeight, (unsigned long)chip.usableMemory);
}

int BoardSetMode(const char *text) { return BoardAtMode(text, report_mode); }

int BoardListDriverModes(PFILE_OBJECT display) {
  GdiDisplayDriver driver;
  if (!GdiLoadDisplayDriver("Vantix.dll", DDI_DRIVER_VERSION_NT4, &driver)) {
    fprintf(stderr, "kora-board: the display driver Vantix.dll did not load\n");
    return 1;
  }
  HANDLE device = GdiDeviceHandle(display);
  // With no buffer the driver returns the bytes its list needs; the second call fills a buffer of
  // that size.
  ULONG bytes = GdiGetModes(&driver, device, 0, nullptr);
  std::vector<DEVMODEW> modes(bytes / sizeof(DEVMODEW));
  ULONG written = modes.empty() ? 0 : GdiGetModes(&driver, device, bytes, modes.data());
  printf("%lu display driver modes (DEVMODE)\n", (unsigned long)(written / sizeof(DEVMODEW)));
  for (ULONG i = 0; i < written / sizeof(DEVMODEW); i++) {
    const DEVMODEW &m = modes[i];
    printf("devmode %3lu: %lu x %lu, %lu bpp, %lu Hz\n", (unsigned long)i, (unsigned long)m.dmPelsWidth,
           (unsigned long)m.dmPelsHeight, (unsigned long)m.dmBitsPerPel, (unsigned long)m.dmDisplayFrequency);
  }
  GdiUnloadDisplayDriver(&driver);
  // Success means the second call wrote as many bytes as the first one announced. An empty list
  // gives 0 on both sides and also passes.
  return written == bytes ? 0 : 1;
}
