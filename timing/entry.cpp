// VEMTAB2, the library's one export: a command number picks a procedure from the command tables,
// which are filled on the first call. Every per-device state lives in the caller's context.
#include <string.h>

#include "timing.h"

// Dispatches numbered commands to procedures that share one signature and answer with a LONG. A
// caller asks for the context size, supplies memory of that size, and initializes it with a
// miniport handle; the commands that work on the context refuse it until its magic is set. Setting
// a mode searches the timing table, programs the chip and records the request. The command tables
// are the shared state here and hold nothing about a device.
typedef LONG (*TimingCommand)(TimingContext *context, ULONG_PTR argument, void *data);

#define BASIC_COMMANDS 11
#define EXTENDED_FIRST 0x1000u
#define EXTENDED_COMMANDS 3
#define DEFAULT_MEMORY_BYTES 0x400000u   // the smallest board, when the miniport's value is missing

static TimingCommand g_basic[BASIC_COMMANDS];
static TimingCommand g_extended[EXTENDED_COMMANDS];
static bool g_filled = false;

bool TimContextValid(const TimingContext *context) { return context && context->magic == TIMING_MAGIC; }

static LONG TimDefaultSlot(TimingContext *, ULONG_PTR, void *) { return -1; }

// Needs no valid context, since the caller has to learn the size before it can allocate one.
static LONG TimGetContextSize(TimingContext *, ULONG_PTR, void *) { return (LONG)sizeof(TimingContext); }

static void initialize(TimingContext *context, HANDLE miniport) {
  context->magic = TIMING_MAGIC;
  context->current.width = context->current.height = context->current.depth = 0;
  context->miniport = miniport;
  context->info[0] = 1;
  // The miniport handle is stored before this read because the context is all the registry helper
  // is given to work with.
  context->info[1] = TimReadRegistryDword(context, "HardwareInformation.MemorySize", DEFAULT_MEMORY_BYTES);
  context->info[2] = 56;
  context->info[3] = 1;
  context->chosenEntry = TIMING_NO_ENTRY;
  context->flags = 0;
  TimDetectDevices(context);
  if (TimMonitorSense(context)) {
    context->flags |= TIMING_FLAG_MONITOR;
  } else {
    // With no monitor sensed, bit 17 of the DAC control register is set and its other bits are
    // kept.
    TimWriteReg32(CHIP_DAC_CONTROL, TimReadReg32(CHIP_DAC_CONTROL) | 1u << 17);
  }
  TimUpdateCr29(0xFE, (context->flags & TIMING_FLAG_MONITOR) ? 0 : 1);
  TimLoadTimingGroups(context);
}

// The first call needs a miniport handle in argument. On a context that is already valid the
// handle is ignored and nothing is set up again, so a repeated call just reads the information
// words.
static LONG TimInitialize(TimingContext *context, ULONG_PTR argument, void *data) {
  HANDLE miniport = (HANDLE)argument;
  if (!context || (!TimContextValid(context) && !miniport)) {
    return TIMING_BAD_CONTEXT;
  }
  if (!TimContextValid(context)) {
    initialize(context, miniport);
  }
  if (data) {
    uint32_t *block = (uint32_t *)data;
    // The caller puts a size in word 0, which is left as it is. A size of 40 gets info words 0 to
    // 3, one of 72 gets words 4 to 7 as well, and a smaller one gets nothing, still with the
    // success value.
    if (block[0] >= 40) {
      memcpy(block + 1, context->info, 4 * sizeof(uint32_t));
    }
    if (block[0] >= 72) {
      memcpy(block + 5, context->info + 4, 4 * sizeof(uint32_t));
    }
  }
  return 0x20000;
}

static LONG TimSetReservedMemory(TimingContext *context, ULONG_PTR, void *data) {
  if (!TimContextValid(context) || !data) {
    return TIMING_BAD_CONTEXT;
  }
  const uint32_t *words = (const uint32_t *)data;
  context->reservedLines = words[0];
  context->reservedBytes = words[1];
  return 0;
}

static LONG TimIdentify(TimingContext *context, ULONG_PTR, void *data) {
  if (!TimContextValid(context) || !data) {
    return TIMING_BAD_CONTEXT;
  }
  // The first word reads B, R, V, T in memory on a little-endian machine, and the last is the
  // highest extended command, 0x1000 + 3 - 1 = 0x1002. The caller's buffer must hold the whole
  // structure.
  TimingIdentity identity = {(uint32_t)'B' | (uint32_t)'R' << 8 | (uint32_t)'V' << 16 | (uint32_t)'T' << 24, 256,
                             0x20000, EXTENDED_FIRST, EXTENDED_FIRST + EXTENDED_COMMANDS - 1};
  memcpy(data, &identity, sizeof(identity));
  return 0;
}

// Runs the same search as TimSetRequest but drops the index found, so no mode is programmed and
// context->current stays as it was.
int32_t TimValidateRequest(TimingContext *context, ModeRequest *request) {
  int index;
  return TimFindNearestMode(context, &index, request);
}

// A negative search result returns before the chip or context->current is touched. The refresh
// override comes before programming so that both the table programming and the recorded request
// see its outcome.
int32_t TimSetRequest(TimingContext *context, ModeRequest *request) {
  int index;
  int32_t result = TimFindNearestMode(context, &index, request);
  if (result < 0) {
    return result;
  }
  TimRefreshOverride(context, request);
  TimProgramTable(context, index, request);
  context->current = *request;
  return result;
}

static LONG TimValidateMode(TimingContext *context, ULONG_PTR, void *data) {
  if (!TimContextValid(context) || !data) {
    return TIMING_BAD_CONTEXT;
  }
  return TimValidateRequest(context, (ModeRequest *)data);
}

static LONG TimSetMode(TimingContext *context, ULONG_PTR, void *data) {
  if (!TimContextValid(context) || !data) {
    return TIMING_BAD_CONTEXT;
  }
  return TimSetRequest(context, (ModeRequest *)data);
}

static LONG TimBlankTvCommand(TimingContext *context, ULONG_PTR, void *) {
  return TimContextValid(context) ? TimBlankTv(context) : TIMING_BAD_CONTEXT;
}

// Programs the stored entry and timing again without a new search, at the depth of the last
// request set. An entry number outside the table is answered as a bad context, because there is no
// mode to restore.
static LONG TimRestoreMode(TimingContext *context, ULONG_PTR, void *) {
  if (!TimContextValid(context) || context->chosenEntry < 0 || context->chosenEntry >= kTimingTableCount) {
    return TIMING_BAD_CONTEXT;
  }
  TimProgramMode(context, context->chosenEntry, &context->timing, context->current.depth);
  return 0;
}

static LONG TimReserved9(TimingContext *, ULONG_PTR, void *) { return TIMING_BAD_CONTEXT; }

static LONG TimEnumModesCommand(TimingContext *context, ULONG_PTR argument, void *data) {
  return TimContextValid(context) ? TimEnumModes(context, (uint32_t)argument, data) : TIMING_BAD_CONTEXT;
}

static LONG TimReserved1000(TimingContext *context, ULONG_PTR, void *) {
  return TimContextValid(context) ? -1 : TIMING_BAD_CONTEXT;
}

static LONG TimTvControlCommand(TimingContext *context, ULONG_PTR argument, void *data) {
  if (!TimContextValid(context) || !data) {
    return TIMING_BAD_CONTEXT;
  }
  // Here data is an array of pointers, unlike the single structure other commands take.
  return TimTvControl(context, (uint32_t)argument, (void *const *)data);
}

static void fill_tables(void) {
  // Filling with the default first makes a slot that gets no procedure below answer -1 instead of
  // being a null call.
  for (TimingCommand &slot : g_basic) {
    slot = TimDefaultSlot;
  }
  for (TimingCommand &slot : g_extended) {
    slot = TimDefaultSlot;
  }
  g_basic[0] = TimGetContextSize;
  g_basic[1] = TimInitialize;
  g_basic[2] = TimDefaultSlot;
  g_basic[3] = TimSetReservedMemory;
  g_basic[4] = TimIdentify;
  g_basic[5] = TimValidateMode;
  g_basic[6] = TimSetMode;
  g_basic[7] = TimBlankTvCommand;
  g_basic[8] = TimRestoreMode;
  g_basic[9] = TimReserved9;
  g_basic[10] = TimEnumModesCommand;
  g_extended[0] = TimReserved1000;
  g_extended[1] = TimRestoreMode;
  g_extended[2] = TimTvControlCommand;
  g_filled = true;
}

// Commands 0 to 10 index the basic table and 0x1000 to 0x1002 the extended one, so 0x1002 reaches
// slot 2. Numbers in the gap or above get -1, the same answer as a default slot.
extern "C" __attribute__((visibility("default"))) LONG WINAPI VEMTAB2(TimingContext *context, ULONG command,
                                                                      ULONG_PTR argument, void *data) {
  if (!g_filled) {
    fill_tables();
  }
  if (command < BASIC_COMMANDS) {
    return g_basic[command](context, argument, data);
  }
  if (command >= EXTENDED_FIRST && command < EXTENDED_FIRST + EXTENDED_COMMANDS) {
    return g_extended[command - EXTENDED_FIRST](context, argument, data);
  }
  return -1;
}
