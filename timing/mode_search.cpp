// Which table entries may be used, and the search that turns a ModeRequest into the nearest
// supported mode with its refresh rate.
#include "timing.h"

// Settles which table entries the context may use, then matches a request against them.
// TimLoadTimingGroups must run first, since TimModeAllowed reads the group and mask it stores.
// TimFindNearestMode picks a resolution that passes that filter and fits memory, lets
// TimSelectRefresh choose within it, and writes the result back into the request. Its index names
// the resolution's first allowed entry, so the refresh is chosen again when programming.
void TimLoadTimingGroups(TimingContext *context) {
  context->activeGroup = (uint8_t)TimReadRegistryDword(context, "TimingGroup", 3);
  context->timingMask = (uint8_t)TimReadRegistryDword(context, "TimingMask", 0);
  context->tvGroup = (uint8_t)TimReadRegistryDword(context, "TvTimingGroup", 4);
  if (!(context->flags & TIMING_FLAG_MONITOR)) {
    context->activeGroup = context->tvGroup;
  }
  if (context->activeGroup & GROUP_TV) {
    if (!(context->flags & TIMING_FLAG_TV_ENCODER) || TimTvConnectionSense(context) == 0) {
      context->activeGroup = GROUP_MONITOR | GROUP_MONITOR_BESIDE_TV;
    }
  }
  // The 0x02 bit follows tvGroup even when the active group has fallen back to the monitor:
  // tvGroup 0x10 with no TV sensed gives 0x02.
  TimUpdateCr29(0xF9, (uint8_t)(((context->activeGroup & GROUP_TV) ? 0x04 : 0) |
                                ((context->tvGroup & GROUP_TV_50) ? 0x02 : 0)));
}

bool TimModeAllowed(const TimingContext *context, int entry, uint32_t depth) {
  const TimingTableEntry &e = kTimingTable[entry];
  // One shared group bit is enough, but each timingMask bit must be present: mask 0x02 passes
  // timingMask 0x02 and fails 0x01.
  if (!(e.group & context->activeGroup) || (e.mask & context->timingMask) != context->timingMask) {
    return false;
  }
  if (context->info[1] == 0x800000) {
    if (depth == 8) {
      return e.width != 1800;
    }
    if (depth == 32) {
      return e.width != 1800 && e.width != 1920 && !(e.width == 1280 && e.refresh > 75) &&
             !(e.width == 1600 && e.refresh > 60);
    }
    return true;
  }
  return e.width <= 1600 && !(depth > 16 && e.width > 1152);
}

uint32_t TimFindPitch(uint32_t value, uint32_t bytesPerPixel, bool downward) {
  int i = 0;
  // Stopping at 12 keeps the index on the last pitch, so 2000 yields 1920. Rounding 920 gives 960,
  // or 800 when downward.
  while (i < 12 && kPitches[i].pixels < value) {
    i++;
  }
  if (kPitches[i].pixels > value && downward && i > 0) {
    i--;
  }
  if (bytesPerPixel == 1 && kPitches[i].pixels == 1800) {
    i++;
  }
  return kPitches[i].pixels;
}

int TimSelectRefresh(TimingContext *context, int index, uint32_t depth, uint32_t refreshWord) {
  uint8_t mask = context->timingMask;
  if (refreshWord & MODE_REQUEST_REFRESH_RESTRICT) {
    // Entries with mask 0x00 drop out while this bit is set. It has to be undone before returning,
    // because later searches read the same context mask.
    context->timingMask |= 0x02;
  }
  uint32_t wanted = refreshWord & MODE_REQUEST_REFRESH_HZ_MASK;
  const TimingTableEntry &first = kTimingTable[index];
  int chosen = index;
  for (int i = index; i < kTimingTableCount; i++) {
    const TimingTableEntry &e = kTimingTable[i];
    // Stopping here relies on ascending refreshes: at 1024x768 a wanted 80 ends on 75 if allowed.
    // A wanted 0 stops at once and returns index.
    if (e.width != first.width || e.height != first.height || e.refresh > wanted) {
      break;
    }
    if (TimModeAllowed(context, i, depth)) {
      chosen = i;
    }
  }
  context->timingMask = mask;
  return chosen;
}

// Lines of memory left at a stride once the reserved lines are taken, never below 0.
static int64_t lines_at(uint32_t memory, uint32_t stride, uint32_t reservedLines) {
  // The difference is signed and can go negative: 10 lines less 16 reserved gives -6, so callers
  // see too little memory instead of a wrapped count.
  return stride ? (int64_t)(memory / stride) - (int64_t)reservedLines : 0;
}

int TimFindNearestMode(TimingContext *context, int *index, ModeRequest *request) {
  *index = TIMING_NO_ENTRY;
  if (!TimFindDepth(request->depth)) {
    return -2;
  }
  uint32_t bytes = (request->depth + 7) / 8;
  uint32_t memory = context->info[1] > context->reservedBytes ? context->info[1] - context->reservedBytes : 0;

  int below = -1, above = -1;
  uint32_t belowW = 0, belowH = 0, aboveW = 2048, aboveH = 2048;
  for (int i = 0; i < kTimingTableCount; i++) {
    const TimingTableEntry &e = kTimingTable[i];
    if (!TimModeAllowed(context, i, request->depth)) {
      continue;
    }
    // Only a resolution's first allowed entry is a candidate.
    bool earlier = false;
    for (int j = i - 1; j >= 0 && kTimingTable[j].width == e.width && kTimingTable[j].height == e.height; j--) {
      earlier = earlier || TimModeAllowed(context, j, request->depth);
    }
    if (earlier) {
      continue;
    }
    uint32_t pitch = TimFindPitch(e.width, bytes, false);
    if (lines_at(memory, bytes * pitch, context->reservedLines) < (int64_t)e.height) {
      continue;
    }
    if ((e.width >= belowW || e.height >= belowH) && e.width <= request->width && e.height <= request->height) {
      below = i;
      belowW = e.width;
      belowH = e.height;
    } else if ((e.width <= aboveW || e.height <= aboveH) && e.width >= request->width &&
               e.height >= request->height) {
      above = i;
      aboveW = e.width;
      aboveH = e.height;
    }
  }
  // A resolution inside the request wins over a larger one: 1000x700 takes 920x690 if allowed,
  // while 300x200 has nothing below it and goes up to 320x200.
  int chosen = below >= 0 ? below : above;
  if (chosen < 0) {
    return -2;
  }
  *index = chosen;
  bool changed = false;
  int selected = chosen;
  if (request->refresh != 0) {
    selected = TimSelectRefresh(context, chosen, request->depth, request->refresh);
    if (kTimingTable[selected].refresh != request->refresh) {
      request->refresh = kTimingTable[selected].refresh;
      changed = true;
    }
  }
  const TimingTableEntry &e = kTimingTable[selected];
  uint32_t pitch = TimFindPitch(request->pitch ? request->pitch : e.width, bytes, false);
  if (request->pitch) {
    if (lines_at(memory, request->pitch * bytes, context->reservedLines) < (int64_t)e.height) {
      // The longest stride that leaves room, rounded down: 4 MiB over 768 lines is 5461 bytes, or
      // 1365 pixels at 4 bytes, so 1280.
      pitch = TimFindPitch(memory / (context->reservedLines + e.height) / bytes, bytes, true);
    }
    changed = changed || pitch != request->pitch;
  }
  changed = changed || request->width != e.width || request->height != e.height;
  request->pitch = pitch;
  request->stride = bytes * pitch;
  request->width = e.width;
  request->height = e.height;
  int64_t lines = lines_at(memory, request->stride, context->reservedLines);
  request->lines = lines > 0 ? (uint32_t)lines : 0;
  return changed ? 1 : 0;
}

// Reads a value such as RefreshRate1024x768x16; a missing, zero, negative or non-numeric text
// leaves the request's refresh alone.
void TimRefreshOverride(TimingContext *context, ModeRequest *request) {
  char name[128], text[TIMING_TEXT_BYTES];
  if (!TimBuildValueName(name, sizeof(name), "RefreshRate", request->width, request->height, request->depth, 0) ||
      !TimReadRegistryText(context, name, text)) {
    return;
  }
  int32_t refresh = TimParseDecimal(text);
  if (refresh > 0) {
    request->refresh = (uint32_t)refresh;
  }
}
