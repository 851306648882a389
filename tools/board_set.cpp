// kora-board set WIDTHxHEIGHTxBPP[@HZ]: plays the display driver's part in a mode set (link to
// the resource manager, announcements switched on, the set-mode request with a ModeRequest) and
// prints the CRTC, sequencer, PLL and display-FIFO arbitration values the chip was left with,
// and the frame buffer the mode takes.
#include "board_set.h"
#include "board_timing.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "kvx/kvx.h"
#include "miniport_ioctls.h"
#include "mode_request.h"
#include "nt/nt_system.h"
#include "videoport/ntddvdeo.h"
#include "videoport/vp_system.h"

struct WantedMode {
  unsigned width, height, bpp, hz;   // hz 0: any
};

static bool parse(const char *text, WantedMode *mode) {
  char tail = 0;
  mode->hz = 0;
  int n = sscanf(text, "%ux%ux%u%c%u", &mode->width, &mode->height, &mode->bpp, &tail, &mode->hz);
  return n == 3 || (n == 5 && tail == '@' && mode->hz != 0);
}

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
      if (!size && want->hz == 0) {
        want->hz = m.Frequency;
      }
      size = true;
      rate = rate || m.Frequency == want->hz;
    }
  }
  if (want->bpp != 8 && want->bpp != 16 && want->bpp != 32) {
    return "only 8, 16 and 32 bits per pixel are offered";
  }
  if (!size) {
    return "no valid mode has this size and depth on this board";
  }
  return rate ? nullptr : "this refresh rate is not offered at this size and depth";
}

// The link and the announcements, as the display driver's enable sends them; without a
// resource-manager core the mode set goes unannounced. Returns the core to unload afterwards.
static PDRIVER_OBJECT announce_mode_sets(PFILE_OBJECT display) {
  PDRIVER_OBJECT core = nullptr;
  NtLoadDriver("kvrmcore.sys", "kvarch", &core);
  ULONG returned;
  if (core && VpSendRequest(display, IOCTL_KORA_RM_OPEN, nullptr, 0, nullptr, 0, &returned) == 0) {
    VpSendRequest(display, IOCTL_KORA_SET_FLAG, nullptr, 0, nullptr, 0, &returned);
    printf("announced to the resource manager: yes\n");
  } else {
    printf("announced to the resource manager: no (no core to announce to)\n");
  }
  return core;
}

static void end_link(PFILE_OBJECT display, PDRIVER_OBJECT core) {
  ULONG returned;
  VpSendRequest(display, IOCTL_KORA_RM_CLOSE, nullptr, 0, nullptr, 0, &returned);
  if (core) {
    NtUnloadDriver(core);
  }
}

static ULONG chip_word(ULONG offset) {
  ULONG value = 0;
  KvxPhysRead((uint64_t)KvxCurrentConfig()->registerBase + offset, 4, &value);
  return value;
}

static void print_pll(const char *name, ULONG word, ULONG referenceKhz) {
  ULONG m = word & 0xFF, n = (word >> 8) & 0xFF, p = (word >> 16) & 7;
  unsigned long long hz = m ? (unsigned long long)n * referenceKhz * 1000 / ((unsigned long long)m << p) : 0;
  printf("%s PLL: 0x%06lX (M %lu, N %lu, P %lu) = %llu Hz\n", name, (unsigned long)word, (unsigned long)m,
         (unsigned long)n, (unsigned long)p, hz);
}

static void print_registers(void) {
  printf("CRTC 0x00-0x18:");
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
  ULONG referenceKhz = (chip_word(KVX_REG_BOARD_STRAPS) & 0x40) ? 14318 : 13500;
  print_pll("pixel", chip_word(KVX_REG_VIDEO_PLL), referenceKhz);
  print_pll("memory", chip_word(KVX_REG_MEMORY_PLL), referenceKhz);
}

static void print_arbitration(UCHAR overlay) {
  static const unsigned kGraphicsBursts[8] = {16, 32, 64, 128, 256, 0, 0, 0};
  static const unsigned kVideoBursts[4] = {0, 32, 64, 128};
  BYTE cr1b = KvxCrtcRegister(0x1B), cr20 = KvxCrtcRegister(0x20);
  ULONG priority = chip_word(0x100300);
  printf("arbitration: graphics low-water mark %u (CR20 %02X), graphics burst %u (CR1B %02X), "
         "video low-water field %lu (0x680238 bits 6-3), video burst %u, graphics priority %s, video priority %s, overlay %s\n",
         cr20 * 8u, cr20, kGraphicsBursts[cr1b & 7], cr1b, (unsigned long)((chip_word(0x680238) >> 3) & 0xF),
         kVideoBursts[chip_word(0x68023C) & 3], (priority >> 24) & 1 ? "high" : "normal",
         (priority >> 28) & 1 ? "high" : "normal", overlay ? "possible" : "not possible");
}

// The miniport's part of the display driver's mode set; the arbitration's overlay answer is kept
// for the report.
static UCHAR g_overlay;
static DWORD g_setStatus;

static bool miniport_set(PFILE_OBJECT display, const ModeRequest *request) {
  ModeRequest copy = *request;
  ULONG returned = 0;
  g_overlay = 0;
  g_setStatus = VpSendRequest(display, IOCTL_VIDEO_SET_CURRENT_MODE, &copy, sizeof(copy), &g_overlay, 1, &returned);
  return g_setStatus == 0;
}

static int set_and_report(PFILE_OBJECT display, const WantedMode &want, const char *text) {
  ModeRequest request = {want.width, want.height, want.bpp, 0, 0, 0, want.hz};
  ULONG returned = 0;
  g_setStatus = 0;
  // As the display driver does it: the timing library adjusts the request, the miniport sets the
  // mode, then the library programs the final timing and clock.
  LONG timing = BoardProgramTiming(display, &request, miniport_set);
  if (timing == BOARD_TIMING_MODE_SET_FAILED) {
    fprintf(stderr, "kora-board: the miniport refused to set %s (error %lu)\n", text, (unsigned long)g_setStatus);
    return 1;
  }
  if (timing < 0) {
    fprintf(stderr, "kora-board: the timing library could not %s %s (result %ld)\n",
            timing == BOARD_TIMING_NOT_LOADED ? "be loaded to set" : "set", text, (long)timing);
    return 1;
  }
  UCHAR overlay = g_overlay;
  VIDEO_MODE_INFORMATION current = {};
  if (VpSendRequest(display, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, &current, sizeof(current), &returned) != 0) {
    fprintf(stderr, "kora-board: the miniport reports no current mode\n");
    return 1;
  }
  ChipInfo chip = {};
  VpSendRequest(display, IOCTL_KORA_CHIP_INFO, nullptr, 0, &chip, sizeof(chip), &returned);
  printf("mode %lu: %lu x %lu, %lu bpp, %lu Hz\n", (unsigned long)current.ModeIndex, (unsigned long)current.VisScreenWidth,
         (unsigned long)current.VisScreenHeight, (unsigned long)current.BitsPerPlane, (unsigned long)current.Frequency);
  print_registers();
  print_arbitration(overlay);
  printf("frame buffer: %lu bytes (stride %lu x %lu lines) of %lu usable\n",
         (unsigned long)(current.ScreenStride * current.VisScreenHeight), (unsigned long)current.ScreenStride,
         (unsigned long)current.VisScreenHeight, (unsigned long)chip.usableMemory);
  return 0;
}

int BoardSetMode(PFILE_OBJECT display, const char *text) {
  WantedMode want;
  if (!parse(text, &want)) {
    fprintf(stderr, "kora-board: \"%s\" names no mode; write WIDTHxHEIGHTxBPP or WIDTHxHEIGHTxBPP@HZ\n", text);
    return 2;
  }
  std::vector<VIDEO_MODE_INFORMATION> modes = valid_modes(display);
  if (const char *why = refusal(modes, &want)) {
    fprintf(stderr, "kora-board: cannot set %s: %s (kora-board modes lists the valid ones)\n", text, why);
    return 1;
  }
  PDRIVER_OBJECT core = announce_mode_sets(display);
  int result = set_and_report(display, want, text);
  end_link(display, core);
  return result;
}
