// kora-board: boots the emulated KORA 128 board (the simulated chip, the kernel and video port
// stand-ins, the resource-manager shim and the miniport, loaded by their file names) and reports
// what the miniport sees.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "board_chip.h"
#include "board_gamma.h"
#include "board_set.h"
#include "board_tv.h"
#include "board.h"
#include "kvx/kvx.h"
#include "miniport_ioctls.h"
#include "nt/nt_system.h"
#include "videoport/ntddvdeo.h"
#include "videoport/vp_system.h"
#include "win32/kernel32.h"

// Goes to stdout for a help request and to stderr with exit code 2 for wrong arguments. The
// commands are matched separately in main, so a new one has to be added in both places.
static const char kUsage[] =
    "usage: kora-board [--chip kvx|kvz] <command>\n"
    "Boots the emulated KORA 128 board (simulated KVX chip, kernel and video port stand-ins,\n"
    "resource-manager shim Vnxgfx.sys and video miniport Vantixm.sys) and reports what the\n"
    "miniport sees.\n"
    "  modes    list the display modes the miniport reports as valid, then the display driver's DEVMODE list\n"
    "  info     print the chip, video memory, video BIOS version and the miniport's registry values\n"
    "  set WIDTHxHEIGHTxBPP[@HZ]  set a mode through the display driver Vantix.dll and print its mode\n"
    "           fields, the chip variant, its memory facts and region, and the chip's registers\n"
    "  objects WIDTHxHEIGHTxBPP[@HZ]  set a mode and print the chip's objects, classes, bindings,\n"
    "           connections and DMA contexts the display driver left\n"
    "  ddraw [WIDTHxHEIGHTxBPP] [--flip OUT.png]  the DirectDraw HAL information and FOURCC codes,\n"
    "           then surfaces created and destroyed, showing where each was placed; with --flip a\n"
    "           two-buffer flipping chain drawn with blits, the screen written as OUT-1.png ...\n"
    "           OUT-4.png after each flip\n"
    "  video OUT.png  a YV12 test pattern in the overlay, scaled into a colour-keyed window at\n"
    "           640x480x16, beside the pattern stretched by a YUY2 blit; the scan-out as a PNG\n"
    "  desktop [--mode WIDTHxHEIGHTxBPP] [--cursor X,Y] [--gl] OUT.png  draw a desktop through the engine's\n"
    "           dispatch to the display driver (800x600x16 unless given), with the pointer at X,Y,\n"
    "           and write the chip's scan-out as a PNG; --gl adds an OpenGL window behind the others\n"
    "  tv       print the TV encoder's state as the timing library VantixWT.dll sees it\n"
    "  edid     print the monitor's EDID header and preferred timing, read over the DDC bus\n"
    "  windows  open overlapping windows at 1024x768x16, register an OpenGL window page for each as\n"
    "           the client driver does, and print each page's state, origin and rectangles\n"
    "  gamma G OUT.png  show a test picture at 640x480x16, set the gamma ramp for exponent G through\n"
    "           the OpenGL client driver's wglSetDeviceGammaRampKelvra and write the screen to OUT.png\n"
    "  board    print what a tool reads through the display driver's board escape\n"
    "  lut FILE write the 768-byte lookup table in FILE (red, green, blue) through the board escape\n"
    "           and apply it\n"
    "  --help   show this text\n"
    "  --chip kvx|kvz  before the command: the chip the board carries (KVX unless given); with\n"
    "           kvz every command runs on a KVZ board, whose modes the display driver takes as\n"
    "           variant C (no DirectDraw)\n";

// The registry key of the miniport's first device, opened by print_info for the values it lists.
static const char kDeviceKey[] = "System\\CurrentControlSet\\Services\\Vantixm\\Device0";

// Asks for the mode count first and sizes the array from it. Returns 0 on success and 1 on
// failure, which main relies on to skip the display driver's list after an error.
static int list_modes(PFILE_OBJECT display) {
  VIDEO_NUM_MODES num = {};
  ULONG returned = 0;
  if (VpSendRequest(display, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &num, sizeof(num), &returned) != 0) {
    fprintf(stderr, "kora-board: the miniport did not report its mode count\n");
    return 1;
  }
  std::vector<VIDEO_MODE_INFORMATION> modes(num.NumModes);
  if (VpSendRequest(display, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes.data(), num.NumModes * sizeof(modes[0]),
                    &returned) != 0) {
    fprintf(stderr, "kora-board: the miniport did not report its modes\n");
    return 1;
  }
  printf("%lu valid modes\n", (unsigned long)num.NumModes);
  for (const VIDEO_MODE_INFORMATION &m : modes) {
    printf("mode %3lu: %lu x %lu, %lu bpp, %lu Hz\n", (unsigned long)m.ModeIndex, (unsigned long)m.VisScreenWidth,
           (unsigned long)m.VisScreenHeight, (unsigned long)m.BitsPerPlane, (unsigned long)m.Frequency);
  }
  return 0;
}

// A registry value as text: wide strings as text, four-byte values as numbers.
static void print_value(HKEY key, const char *name) {
  BYTE bytes[256];
  DWORD type, size = sizeof(bytes);
  if (RegQueryValueExA(key, name, nullptr, &type, bytes, &size) != 0) {
    printf("  %-34s (absent)\n", name);
    return;
  }
  // The size and not the registry type decides the format: exactly four bytes print as a number,
  // everything else as text.
  if (size == 4) {
    ULONG value;
    memcpy(&value, bytes, 4);
    printf("  %-34s 0x%lX\n", name, (unsigned long)value);
    return;
  }
  std::string text;
  // Keeps the low byte of each two-byte character and stops at a zero pair, so the bytes 4B 00 56
  // 00 00 00 print as "KV". Testing i + 1 keeps an odd size from reading past the data.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) {
      break;
    }
    text += (char)bytes[i];
  }
  printf("  %-34s \"%s\"\n", name, text.c_str());
}

// Collects all three miniport answers before printing, so a failure produces no partial report.
// The registry part is optional: without the key the result is still 0.
static int print_info(PFILE_OBJECT display) {
  ChipInfo chip = {};
  BoardInfo board = {};
  char version[64] = {};
  ULONG returned;
  if (VpSendRequest(display, IOCTL_KORA_CHIP_INFO, nullptr, 0, &chip, sizeof(chip), &returned) != 0 ||
      VpSendRequest(display, IOCTL_KORA_BOARD_INFO, nullptr, 0, &board, sizeof(board), &returned) != 0 ||
      VpSendRequest(display, IOCTL_KORA_BIOS_VERSION, nullptr, 0, version, sizeof(version) - 1, &returned) != 0) {
    fprintf(stderr, "kora-board: the miniport did not answer its board requests\n");
    return 1;
  }
  printf("chip: %s (type %lu)\n", chip.chipType == 24 ? "KVX" : chip.chipType == 32 ? "KVZ" : "unknown",
         (unsigned long)chip.chipType);
  // Shifting by 20 turns bytes into megabytes: 16777216 prints as 16.
  printf("video memory: %lu MB (%lu bytes usable)\n", (unsigned long)(board.totalMemory >> 20),
         (unsigned long)chip.usableMemory);
  printf("video BIOS version: %s\n", version);
  printf("registry values (%s):\n", kDeviceKey);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &key) != 0) {
    printf("  (no key)\n");
    return 0;
  }
  static const char *const kNames[] = {"HardwareInformation.ChipType", "HardwareInformation.AdapterString",
                                       "HardwareInformation.DacType",  "HardwareInformation.MemorySize",
                                       "DisableVBlank", "DMTOVERRIDE", "IF09", "TexMem", "DMABuf", "DMAPush"};
  for (const char *name : kNames) {
    print_value(key, name);
  }
  RegCloseKey(key);
  return 0;
}

// Commands with a runner of their own return early; modes, info, tv and edid share the boot
// sequence at the end. Exit codes are 0 for success, 1 for a failed boot and 2 for a usage error,
// otherwise whatever the runner returns.
int main(int argc, char **argv) {
  // Must come first: it receives argc and argv by address, and everything after it expects the
  // command at argv[1].
  if (!BoardTakeChipOption(&argc, &argv)) {
    return 2;
  }
  if (argc == 4 && strcmp(argv[1], "gamma") == 0) {
    return BoardGamma(argv[2], argv[3]);
  }
  if (argc == 3 && strcmp(argv[1], "video") == 0) {
    return BoardShowVideo(argv[2]);
  }
  if (argc >= 2 && argc <= 5 && strcmp(argv[1], "ddraw") == 0) {
    const char *mode = "640x480x16", *flip = nullptr;
    for (int i = 2; i < argc; i++) {
      // The file name is consumed together with its option. A trailing --flip without a name falls
      // through to the last branch, since it starts with a dash, and prints the usage.
      if (strcmp(argv[i], "--flip") == 0 && i + 1 < argc) {
        flip = argv[++i];
      } else if (argv[i][0] != '-') {
        mode = argv[i];
      } else {
        fputs(kUsage, stderr);
        return 2;
      }
    }
    return BoardDirectDraw(mode, flip);
  }
  if (argc >= 2 && strcmp(argv[1], "desktop") == 0) {
    // Passes only the words after the command, so the desktop runner parses its own options.
    return BoardDrawDesktop(argc - 2, argv + 2);
  }
  // Marks the three commands that take exactly one argument; set is true for objects and lut as
  // well as for the set command itself.
  bool set = argc == 3 && (strcmp(argv[1], "set") == 0 || strcmp(argv[1], "objects") == 0 ||
                           strcmp(argv[1], "lut") == 0);
  // The order of the tests matters: without a command the first part is already true, so argv[1]
  // is not compared while it is null.
  if ((argc != 2 && !set) || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    fputs(kUsage, argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  std::string command = argv[1];
  if (command == "windows") {
    return BoardPrintWindows();
  }
  // Rejects unknown names before anything is booted, which lets the selection at the end treat
  // every remaining command as info.
  if (command != "modes" && command != "info" && command != "tv" && command != "edid" && command != "board" &&
      !set) {
    fprintf(stderr, "kora-board: unknown command \"%s\"\n%s", argv[1], kUsage);
    return 2;
  }
  if (command == "lut") {
    return BoardApplyLut(argv[2]);
  }
  if (set) {
    // lut has already returned, so a true flag here leaves only objects and set.
    return strcmp(argv[1], "objects") == 0 ? BoardPrintObjects(argv[2]) : BoardSetMode(argv[2]);
  }
  if (command == "board") {
    return BoardPrintEscapes();
  }
  // The simulated chip has to be configured before the drivers load, because the miniport looks
  // for its adapter while loading.
  KvxReset(BoardConfig());
  PDRIVER_OBJECT shim = nullptr, miniport = nullptr;
  // The shim is optional for these reports: the miniport opens its device only when asked.
  NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &shim);
  NTSTATUS status = NtLoadDriver("Vantixm.sys", "Vantixm", &miniport);
  if (!NT_SUCCESS(status)) {
    fprintf(stderr, "kora-board: the miniport found no adapter (status 0x%08lX)\n", (unsigned long)status);
    return 1;
  }
  PFILE_OBJECT display = nullptr;
  if (!NT_SUCCESS(NtOpenFile("\\\\.\\DISPLAY1", KernelMode, &display))) {
    fprintf(stderr, "kora-board: cannot open the display device\n");
    return 1;
  }
  // For modes, the || runs the driver's list only when list_modes returned 0, and the combined
  // result is 0 only if both succeeded.
  int result = command == "modes" ? list_modes(display) || BoardListDriverModes(display)
               : command == "tv"   ? BoardPrintTv(display)
               : command == "edid" ? BoardPrintEdid(display)
                                   : print_info(display);
  // Teardown runs against the order of the boot: the open display file first, then the miniport,
  // then the shim, and last the video port and kernel state beneath them.
  NtCloseFile(display);
  NtUnloadDriver(miniport);
  // The shim pointer stays null when its load failed, which is tolerated above, so there may be
  // nothing to unload.
  if (shim) {
    NtUnloadDriver(shim);
  }
  VpReset();
  NtTeardown();
  return result;
}
