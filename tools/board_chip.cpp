// kora-board --chip: the default board with a KVZ of the same memory in the KVX's place when asked.
#include "board_chip.h"

#include <stdio.h>
#include <string.h>

static KvxConfig g_config;
static bool g_chosen = false;

bool BoardTakeChipOption(int *argc, char ***argv) {
  char **args = *argv;
  if (*argc < 2 || strcmp(args[1], "--chip") != 0) {
    return true;
  }
  const char *name = *argc > 2 ? args[2] : "";
  if (strcmp(name, "kvx") != 0 && strcmp(name, "kvz") != 0) {
    fprintf(stderr, "kora-board: --chip takes kvx or kvz, not \"%s\"\n", name);
    return false;
  }
  if (strcmp(name, "kvz") == 0) {
    KvxDefaultConfig(&g_config);
    g_config.chip = KvxChipKVZ;
    // 4 MB, as on the default KVX board: the core stand-in's frame-buffer region covers 4 MB.
    g_config.straps = 1;
    g_chosen = true;
  }
  args[2] = args[0];
  *argv = args + 2;
  *argc -= 2;
  return true;
}

const KvxConfig *BoardConfig(void) { return g_chosen ? &g_config : nullptr; }
