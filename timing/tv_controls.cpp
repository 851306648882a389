// Command 0x1002: the TV-out controls that outside tools drive through the display driver's
// board escape. Each control answers the same operations: query, set, test, get, range, default,
// store to and read from the registry.
#include <string.h>

#include "timing.h"

// Operation codes arrive unchanged in the request's operation field, so the numbers are part of
// the interface to the calling tools. A code that a control's switch has no case for ends in
// kUnsupported.
enum TvOperation {
  kQuery = 0, kSet = 1, kGet = 2, kRange = 4, kTest = 17, kStore = 33, kRead = 34, kDefault = 66
};
// Return codes, kept apart from what goes into the answer block. kNotApplicable does not imply an
// untouched answer: most range operations fill in their limit and still return it.
enum TvResult { kNotAvailable = 0, kDone = 1, kNotApplicable = 2, kBadValue = 4, kUnsupported = 5 };

// Must equal the length of kControls, since TimTvControl checks an id against it before indexing
// the table.
#define TV_CONTROL_SLOTS 19

// One call as the dispatcher hands it to a control. The operation and both values are copied from
// the request without range checks, which are left to the controls. The answer pointer is the
// caller's own block, written in place. refresh_rate goes back to the request itself, because it
// needs words that are not copied here.
struct TvCall {
  TimingContext *context;
  const TvControlRequest *request;
  uint32_t operation;
  int32_t value, value2;
  int32_t *answer;
};

typedef int32_t (*TvControlProc)(TvCall *call);

// ---- shared terms ----

static bool tv_active(const TimingContext *c) { return (c->activeGroup & GROUP_TV) != 0; }
// chosenEntry may lie outside the table, so this test has to pass before it is used as an index.
// current_is_tv depends on the short circuit to keep a bad index away from TimIsTvEntry.
static bool has_entry(const TimingContext *c) { return c->chosenEntry >= 0 && c->chosenEntry < kTimingTableCount; }
static bool current_is_tv(const TimingContext *c) { return has_entry(c) && TimIsTvEntry(c->chosenEntry); }

// True for a TV entry whose low flags byte is 2, 4 or 5. The TV test comes first because it also
// proves that chosenEntry is a valid index.
static bool flicker_applies(const TimingContext *c) {
  if (!current_is_tv(c)) {
    return false;
  }
  uint32_t mode = kTimingTable[c->chosenEntry].flags & 0xFF;
  return mode == 2 || mode == 4 || mode == 5;
}

// Compares the whole group byte: a TV entry whose group is exactly GROUP_TV_50 or GROUP_TV_60
// leaves no variant to choose, while other TV entries do.
static bool variant_applies(const TimingContext *c) {
  if (!current_is_tv(c)) {
    return false;
  }
  uint8_t group = kTimingTable[c->chosenEntry].group;
  return group != GROUP_TV_50 && group != GROUP_TV_60;
}

// Leaves exactly one of the four TV bits set. The mask 0xC3 clears all four (0x3C) first, so an
// earlier choice cannot linger, and lets the other bits through. For sixty without variant B,
// group 0x12 becomes 0x02 after the mask and 0x06 after adding 0x04.
static uint8_t tv_group_bits(bool sixty, bool variantB, uint8_t group) {
  uint8_t bits = sixty ? (variantB ? 0x08 : 0x04) : (variantB ? 0x20 : 0x10);
  return (uint8_t)((group & 0xC3) | bits);
}

// Sets the current mode again under the context's groups, when it is still valid as it stands.
static void reset_mode(TimingContext *c) {
  // Works on a copy, so c->current is not altered when validation fails. The refresh is cleared so
  // that the rate of the old group is not demanded under the new one.
  ModeRequest request = c->current;
  request.refresh = 0;
  if (TimValidateRequest(c, &request) == 0) {
    TimSetRequest(c, &request);
  }
}

// The result parameter lets a range operation deliver its limit and return kNotApplicable in one
// statement.
static int32_t answer(TvCall *call, int32_t value, int32_t result = kDone) {
  call->answer[0] = value;
  return result;
}

// Position controls answer in a block laid out like the request: x and y at offsets 8 and 12.
static int32_t answer_block(TvCall *call, int32_t x, int32_t y, int32_t result = kDone) {
  call->answer[2] = x;
  call->answer[3] = y;
  call->answer[4] = 0;
  call->answer[5] = 0;
  return result;
}

static bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// Stores a TV group under "TvTimingGroup", and under "TimingGroup" too while that selects TV.
static void store_tv_group(TimingContext *c, uint8_t group) {
  TimWriteRegistryDword(c, "TvTimingGroup", group);
  // A missing TimingGroup is read as 3, the group output_select uses for no TV.
  if (TimReadRegistryDword(c, "TimingGroup", 3) & GROUP_TV) {
    TimWriteRegistryDword(c, "TimingGroup", group);
  }
}

// Takes a new TV group into use; the active group follows while TV is shown.
static void use_tv_group(TimingContext *c, uint8_t group) {
  // The group is remembered even while no TV is shown, so that a later output_select with value 1
  // or 2 starts with it.
  c->tvGroup = group;
  if (tv_active(c)) {
    // Only the TV bits are exchanged. The bits under 0xC3 survive, among them the 0x02 that
    // output_select adds for a monitor beside the TV.
    c->activeGroup = (uint8_t)((c->activeGroup & 0xC3) | group);
    reset_mode(c);
  }
}

// ---- controls ----

static int32_t output_select(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  case kQuery: return answer(call, 1);
  case kGet: return answer(call, tv_active(c) ? ((c->activeGroup & GROUP_MONITOR_BESIDE_TV) ? 2 : 1) : 0);
  case kRange: return answer(call, 3, kNotApplicable);
  case kDefault: return answer(call, 0);
  case kSet:
  case kTest: {
    // The unsigned cast rejects negative values with the same comparison: -1 becomes 4294967295.
    if ((uint32_t)call->value >= 3) {
      return kBadValue;
    }
    // The new group must be in the context before validation, because a request is judged under
    // the context's groups. The saved byte restores the old group after a failed check or a plain
    // test.
    uint8_t saved = c->activeGroup;
    c->activeGroup = call->value == 0 ? 3 : call->value == 1 ? c->tvGroup : (uint8_t)(c->tvGroup | 0x02);
    // Value 2 passes without this check; for a set, reset_mode still validates before it touches
    // the mode.
    if (call->value != 2) {
      ModeRequest request = c->current;
      request.refresh = 0;
      if (TimValidateRequest(c, &request) != 0) {
        c->activeGroup = saved;
        return kNotApplicable;
      }
    }
    if (call->operation == kTest) {
      c->activeGroup = saved;
      return kDone;
    }
    reset_mode(c);
    return kDone;
  }
  case kStore: {
    if ((uint32_t)call->value >= 3) {
      return kBadValue;
    }
    // Takes the TV group from the registry and not from c->tvGroup, so a standard or variant that
    // was set but never stored does not slip into TimingGroup. The fallback 4 is the bit
    // tv_group_bits gives for sixty without variant B.
    uint32_t tv = TimReadRegistryDword(c, "TvTimingGroup", 4);
    TimWriteRegistryDword(c, "TimingGroup", call->value == 0 ? 3 : call->value == 1 ? tv : tv | 0x02);
    return kDone;
  }
  case kRead: {
    uint32_t group = TimReadRegistryDword(c, "TimingGroup", 3);
    return answer(call, (group & GROUP_TV) ? ((group & GROUP_MONITOR_BESIDE_TV) ? 2 : 1) : 0);
  }
  default: return kUnsupported;
  }
}

static int32_t flicker_filter(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  // Query answers 1 when the control can act on the present state and 2 when it exists but does
  // not apply now. The controls for standard, port, brightness, variant and contrast follow the
  // same convention.
  case kQuery: return answer(call, flicker_applies(c) ? 1 : 2);
  case kGet: return answer(call, flicker_applies(c) ? c->tvFlicker & 3 : 1);
  case kRange: return answer(call, 3, kNotApplicable);
  case kDefault: return answer(call, 1);
  case kSet:
  case kTest:
    if (!flicker_applies(c)) {
      return kNotApplicable;
    }
    if ((uint32_t)call->value > 3) {
      return kBadValue;
    }
    if (call->operation == kSet) {
      c->tvFlicker = (uint8_t)call->value;
      // With no TV active only the cached value changes; TimTvProgramEncoder writes it to register
      // 1 when a TV mode is next programmed.
      if (tv_active(c)) {
        TimTvEncoderWrite(c, 1, (uint8_t)call->value);
      }
    }
    return kDone;
  case kStore: TimWriteRegistryDword(c, "TvFlickerFilter", (uint32_t)call->value & 3); return kDone;
  case kRead: return answer(call, (int32_t)TimReadRegistryDword(c, "TvFlickerFilter", 1));
  default: return kUnsupported;
  }
}

// Bit 0 of the value decides: 1 selects sixty, while 0 and 2 both select fifty, and reading
// answers 1 or 2. The variant bit is taken from the old group and passed back in, so changing the
// standard does not reset the variant.
static int32_t standard(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  case kQuery: return answer(call, tv_active(c) ? 1 : 2);
  case kGet: return answer(call, (c->tvGroup & GROUP_TV_60) ? 1 : 2);
  case kRange: return answer(call, 3, kNotApplicable);
  case kDefault: return answer(call, 1);
  case kSet:
  case kTest:
    if ((uint32_t)call->value >= 3) {
      return kBadValue;
    }
    if (call->operation == kSet) {
      use_tv_group(c, tv_group_bits(call->value & 1, c->tvGroup & GROUP_TV_VARIANT_B, c->tvGroup));
    }
    return kDone;
  case kStore: {
    // Builds on the stored group, so a running variant that was not stored is not written along
    // with the standard.
    uint8_t t = (uint8_t)TimReadRegistryDword(c, "TvTimingGroup", 4);
    store_tv_group(c, tv_group_bits(call->value & 1, t & GROUP_TV_VARIANT_B, t));
    return kDone;
  }
  case kRead: return answer(call, (TimReadRegistryDword(c, "TvTimingGroup", 4) & GROUP_TV_60) ? 1 : 2);
  default: return kUnsupported;
  }
}

// Control values and encoder register 8's port bits.
static const uint8_t kPortBits[4] = {1, 2, 0, 3};
// The inverse of kPortBits: value 1 maps to bits 2, and bits 2 map back to value 1. Both tables
// must change together, or a get would answer another value than the one set.
static const uint8_t kPortValues[4] = {2, 0, 1, 3};

static int32_t output_port(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  case kQuery: return answer(call, tv_active(c) ? 1 : 2);
  case kGet: return answer(call, kPortValues[c->tvOutput & 3]);
  case kRange: return answer(call, 3, kNotApplicable);
  case kDefault: return answer(call, 3);
  case kSet:
  case kTest:
    if ((uint32_t)call->value > 3) {
      return kBadValue;
    }
    if (call->operation == kSet) {
      // Bit 7 of this byte belongs to the contrast control, so only the low two bits are replaced.
      // With 0x83 cached, value 0 gives 0x80 | 1 = 0x81.
      c->tvOutput = (uint8_t)((c->tvOutput & ~3) | kPortBits[call->value]);
      if (tv_active(c)) {
        TimTvEncoderWrite(c, 8, c->tvOutput);
      }
    }
    return kDone;
  // The registry keeps the port bits, which is what initialisation puts into register 8.
  case kStore: TimWriteRegistryDword(c, "TvOutputPort", kPortBits[call->value & 3]); return kDone;
  case kRead: return answer(call, kPortValues[TimReadRegistryDword(c, "TvOutputPort", 3) & 3]);
  default: return kUnsupported;
  }
}

// There is nothing to set or store. A get writes encoder registers and waits through several
// delays, so it is neither quick nor passive. Its answer combines two result bits, giving 0 to 3.
static int32_t connection_sense(TvCall *call) {
  switch (call->operation) {
  case kQuery: return answer(call, 1);
  case kGet: return answer(call, (int32_t)TimTvConnectionSense(call->context));
  case kRange: return answer(call, 3);
  default: return kUnsupported;
  }
}

// Control values 0 to 29 become 51 to 80 in the cached byte, register 4 and the registry. The
// default 18 matches 69, the fallback used here and in TimDetectDevices.
static int32_t brightness(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  case kQuery: return answer(call, tv_active(c) ? 1 : 2);
  case kGet: return answer(call, c->tvBrightness - 51);
  case kRange: return answer(call, 29, kNotApplicable);
  case kDefault: return answer(call, 18);
  case kSet:
  case kTest:
    if ((uint32_t)call->value > 29) {
      return kBadValue;
    }
    if (call->operation == kSet) {
      c->tvBrightness = (uint8_t)(call->value + 51);
      if (tv_active(c)) {
        TimTvEncoderWrite(c, 4, c->tvBrightness);
      }
    }
    return kDone;
  case kStore:
    if ((uint32_t)call->value > 29) {
      return kBadValue;
    }
    TimWriteRegistryDword(c, "TvBrightness", (uint32_t)call->value + 51);
    return kDone;
  case kRead: return answer(call, (int32_t)TimReadRegistryDword(c, "TvBrightness", 69) - 51);
  default: return kUnsupported;
  }
}

// Any nonzero value selects variant B, and the fifty or sixty choice is carried over from the old
// group. A get answers 0 while the current entry has no variant, even if tvGroup remembers B.
static int32_t variant(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  case kQuery: return answer(call, variant_applies(c) ? 1 : 2);
  case kGet: return answer(call, variant_applies(c) && (c->tvGroup & GROUP_TV_VARIANT_B) ? 1 : 0);
  case kRange: return answer(call, 1, kNotApplicable);
  case kDefault: return answer(call, 0);
  case kTest: return kDone;
  case kSet: use_tv_group(c, tv_group_bits(c->tvGroup & GROUP_TV_60, call->value != 0, c->tvGroup)); return kDone;
  case kStore: {
    uint8_t t = (uint8_t)TimReadRegistryDword(c, "TvTimingGroup", 4);
    store_tv_group(c, tv_group_bits(t & GROUP_TV_60, call->value != 0, t));
    return kDone;
  }
  case kRead: return answer(call, (TimReadRegistryDword(c, "TvTimingGroup", 4) & GROUP_TV_VARIANT_B) ? 1 : 0);
  default: return kUnsupported;
  }
}

// Passes 8 and 0 where the other names take depth and refresh, so every depth and rate of a
// resolution shares one stored TV position.
static bool tv_position_name(const TimingContext *c, char name[128]) {
  return TimBuildValueName(name, 128, "TvPos", c->current.width, c->current.height, 8, 0);
}

static int32_t tv_position(TvCall *call) {
  TimingContext *c = call->context;
  // Refuses all operations, reads included, unless a TV entry is current, because the stored
  // position belongs to the current mode's size.
  if (!current_is_tv(c)) {
    return kNotApplicable;
  }
  bool valid = in_range(call->value, -25, 25) && in_range(call->value2, -20, 20);
  char name[128];
  switch (call->operation) {
  case kQuery: return answer_block(call, 1, 0);
  case kGet: return answer_block(call, c->tvX, c->tvY);
  case kRange: return answer_block(call, 25, 20, kNotApplicable);
  case kDefault: return answer_block(call, 0, 0);
  case kSet:
  case kTest:
    if (!valid) {
      return kBadValue;
    }
    if (call->operation == kSet) {
      if (c->flags & TIMING_FLAG_TV_ENCODER) {
        // Has to run before tvX and tvY are overwritten: the number of pulses is the difference
        // between them and the target.
        TimTvStepPosition(c, call->value, call->value2);
      }
      c->tvX = (int16_t)call->value;
      c->tvY = (int16_t)call->value2;
    }
    return kDone;
  case kStore: {
    if (!valid) {
      return kBadValue;
    }
    if (!tv_position_name(c, name)) {
      return kBadValue;
    }
    char text[12];
    // Both offsets travel in one decimal number, with y in the upper half. For x = -5 and y = 3 it
    // is 3 * 65536 - 5 = 196603. Twelve bytes hold any 32-bit number with its sign and terminator.
    TimFormatNumber(call->value + call->value2 * 65536, text);
    TimWriteRegistryText(c, name, text);
    return kDone;
  }
  case kRead: {
    char text[TIMING_TEXT_BYTES] = {};
    int32_t stored = tv_position_name(c, name) && TimReadRegistryText(c, name, text) ? TimParseDecimal(text) : 0;
    // The low half is sign-extended first, and subtracting it makes the division exact: 196603
    // gives x = -5, then (196603 + 5) / 65536 = 3. A missing text counts as 0, which is the centre
    // position.
    int32_t x = (int16_t)(stored & 0xFFFF);
    return answer_block(call, x, (stored - x) / 65536);
  }
  default: return kUnsupported;
  }
}

// Contrast is bit 7 of tvOutput, the byte output_port also edits. Both change only their own bits
// and write the whole byte to register 8, so neither undoes the other.
static int32_t contrast(TvCall *call) {
  TimingContext *c = call->context;
  switch (call->operation) {
  case kQuery: return answer(call, tv_active(c) ? 1 : 2);
  case kGet: return answer(call, c->tvOutput >> 7);
  case kRange: return answer(call, 1, kNotApplicable);
  case kDefault: return answer(call, 1);
  case kSet:
  case kTest:
    if ((uint32_t)call->value > 1) {
      return kBadValue;
    }
    if (call->operation == kSet) {
      c->tvOutput = (uint8_t)((c->tvOutput & 0x7F) | call->value << 7);
      if (tv_active(c)) {
        TimTvEncoderWrite(c, 8, c->tvOutput);
      }
    }
    return kDone;
  case kStore: TimWriteRegistryDword(c, "TvContrast", (uint32_t)call->value & 1); return kDone;
  case kRead: return answer(call, (int32_t)TimReadRegistryDword(c, "TvContrast", 1));
  default: return kUnsupported;
  }
}

// Request and answer of the refresh control: eight words, width, height and depth at 2-4, a check
// word at 5 and the refresh at 6.
static int32_t refresh_rate(TvCall *call) {
  TimingContext *c = call->context;
  const uint32_t *in = (const uint32_t *)call->request;
  uint32_t width = in[2] ? in[2] : c->current.width;
  uint32_t height = in[3] ? in[3] : c->current.height;
  uint32_t depth = in[4] ? in[4] : c->current.depth;
  switch (call->operation) {
  case kQuery: return answer(call, 1);
  case kSet: {
    char name[128], text[12];
    // Word 5 must be zero for a set, yet a get answers capability bits there, at least 3. A caller
    // has to clear that word before turning an answer into a set request.
    if (in[5] != 0 || !TimBuildValueName(name, sizeof(name), "RefreshRate", width, height, depth, 0)) {
      return kBadValue;
    }
    // A refresh of 0 is stored as "0", which the mode set does not take as an override.
    TimFormatNumber((int32_t)in[6], text);
    TimWriteRegistryText(c, name, text);
    return kDone;
  }
  case kGet: {
    ModeRequest request = {width, height, depth, 0, 0, 0, 0};
    int index;
    if (TimFindNearestMode(c, &index, &request) != 0) {
      return kBadValue;
    }
    TimRefreshOverride(c, &request);
    int selected = TimSelectRefresh(c, index, depth, request.refresh);
    // Bits 0 and 1 are reported unconditionally; bit 2 is added when the table holds a TV entry of
    // exactly this width and height.
    uint32_t capability = 3;
    for (int i = 0; i < kTimingTableCount; i++) {
      if (kTimingTable[i].width == width && kTimingTable[i].height == height && TimIsTvEntry(i)) {
        capability |= 4;
      }
    }
    uint32_t out[8];
    // Starting from the request echoes words 0, 1 and 7. Building the answer locally also keeps it
    // correct if both blocks are the same memory.
    memcpy(out, in, sizeof(out));
    out[2] = width;
    out[3] = height;
    out[4] = depth;
    out[5] = capability;
    out[6] = kTimingTable[selected].refresh;
    memcpy(call->answer, out, sizeof(out));
    return kDone;
  }
  default: return kUnsupported;
  }
}

static int32_t screen_position(TvCall *call) {
  TimingContext *c = call->context;
  if (!has_entry(c) || current_is_tv(c)) {
    return kNotApplicable;
  }
  bool valid = in_range(call->value, -20, 20) && in_range(call->value2, -20, 20);
  char name[128];
  // Unlike the TV position, this name includes depth and refresh, so each full mode has its own
  // offset.
  bool named = TimBuildValueName(name, sizeof(name), "", c->current.width, c->current.height, c->current.depth,
                                 c->current.refresh);
  switch (call->operation) {
  case kQuery: return answer_block(call, 1, 0);
  case kGet: return answer_block(call, c->offsetH, c->offsetV);
  case kRange: return answer_block(call, 20, 20, kNotApplicable);
  case kDefault: return answer_block(call, 0, 0);
  case kSet:
  case kTest: {
    if (!valid) {
      return kBadValue;
    }
    if (call->operation == kTest) {
      return kDone;
    }
    c->offsetH = call->value;
    c->offsetV = call->value2;
    // The offset is applied to a copy, so c->timing stays unshifted and repeated sets do not add
    // up.
    TimingRecord copy = c->timing;
    TimApplyScreenOffset(&copy, &c->offsetH, &c->offsetV);
    uint8_t block[CRTC_BLOCK_BYTES];
    if (TimComputeCrtc(&copy, block) == 0) {
      TimWriteCrtc(block);
    }
    return kDone;
  }
  case kStore:
    if (!valid || !named) {
      return kBadValue;
    }
    // Here x takes the upper half and y the lower, the reverse of the TV position. For -3 and 4
    // the value is 0xFFFD0004. The mask keeps the sign bits of a negative y out of x.
    TimWriteRegistryDword(c, name, (uint32_t)call->value << 16 | ((uint32_t)call->value2 & 0xFFFF));
    return kDone;
  case kRead: {
    uint32_t stored = named ? TimReadRegistryDword(c, name, 0) : 0;
    return answer_block(call, (int16_t)(stored >> 16), (int16_t)(stored & 0xFFFF));
  }
  default: return kUnsupported;
  }
}

struct TvControlSlot {
  TvControlProc proc;
  bool needsEncoder;
};

// Indexed by control id, so the position of an entry is its number and empty slots must stay. The
// two entries without the encoder requirement also work on a board that has no TV encoder.
static const TvControlSlot kControls[TV_CONTROL_SLOTS] = {
    {nullptr, false},         {nullptr, false},      {nullptr, false},        {output_select, true},
    {flicker_filter, true},   {standard, true},      {output_port, true},     {connection_sense, true},
    {brightness, true},       {variant, true},       {tv_position, true},     {contrast, true},
    {nullptr, false},         {nullptr, false},      {refresh_rate, false},   {nullptr, false},
    {nullptr, false},         {nullptr, false},      {screen_position, false},
};

// Checks context, id, encoder and blocks in that order, then runs the control. The blocks array
// must hold two pointers, request first and answer second; either may be null, which gives
// kBadValue.
int32_t TimTvControl(TimingContext *context, uint32_t id, void *const *blocks) {
  if (!TimContextValid(context)) {
    return TIMING_BAD_CONTEXT;
  }
  if (id >= TV_CONTROL_SLOTS || !kControls[id].proc) {
    return kNotAvailable;
  }
  if (kControls[id].needsEncoder && !(context->flags & TIMING_FLAG_TV_ENCODER)) {
    return kNotAvailable;
  }
  const TvControlRequest *request = (const TvControlRequest *)blocks[0];
  int32_t *answerBlock = (int32_t *)blocks[1];
  if (!request || !answerBlock) {
    return kBadValue;
  }
  TvCall call = {context, request, request->operation, request->value, request->value2, answerBlock};
  return kControls[id].proc(&call);
}
