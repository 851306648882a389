// VantixWT, the mode-timing library: its context, tables and the procedures its commands share.
// The display driver reaches it through one export, VEMTAB2; everything per device lives in the
// TimingContext the driver allocates.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gdi/winddi.h"
#include "mode_request.h"
#include "tv_control_request.h"

#define TIMING_MAGIC 0xCADE1028u
#define TIMING_NO_ENTRY 0xFFFF
#define TIMING_BAD_CONTEXT (-2)
#define TIMING_POOL_TAG 0x54576E56u   // "VnWT"

// Context flags.
#define TIMING_FLAG_MONITOR 0x01u
#define TIMING_FLAG_TV_ENCODER 0x02u

// Group bits of table entries and of the context's groups.
#define GROUP_MONITOR 0x01u
#define GROUP_MONITOR_BESIDE_TV 0x02u
#define GROUP_TV 0x3Cu
#define GROUP_TV_60 0x0Cu
#define GROUP_TV_50 0x30u
#define GROUP_TV_VARIANT_B 0x28u

// A display timing: pixels for the horizontal fields, lines (scan lines for double scan) for the
// vertical ones.
struct TimingRecord {
  uint32_t hTotal, hDisplay, hFrontPorch, hSync;
  uint32_t vTotal, vDisplay, vFrontPorch, vSync;
  uint32_t pixelClock;   // Hz
  uint32_t flags;        // TIMING_DOUBLE_SCAN
};
#define TIMING_DOUBLE_SCAN 0x01u

struct TimingTableEntry {
  uint8_t group;
  uint8_t mask;
  uint16_t width, height, refresh;
  uint32_t flags;                 // bits 0-2 encoder mode number; ENTRY_GTF_DOUBLE_SCAN
  const TimingRecord *record;     // null: computed by GTF
};
#define ENTRY_ENCODER_MODE 0x07u
#define ENTRY_GTF_DOUBLE_SCAN 0x100u

struct TimingContext {
  uint32_t magic;
  uint32_t reservedLines;
  uint32_t reservedBytes;
  ModeRequest current;
  TimingRecord timing;         // base timing of the mode on screen, before screen offsets
  uint8_t tvFlicker;
  uint8_t tvReg2;
  uint8_t tvBrightness;
  uint8_t tvOutput;            // encoder register 8: bits 0-1 port, bit 7 contrast
  int32_t tvX, tvY;
  int32_t offsetH, offsetV;    // 8-pixel cells, lines
  uint8_t activeGroup;
  uint8_t timingMask;
  uint8_t tvGroup;
  uint8_t pad;
  int32_t chosenEntry;
  uint32_t info[8];
  uint32_t flags;
  HANDLE miniport;
  uint8_t unused[32];
};
#if defined(__i386__)
static_assert(sizeof(TimingContext) == 180, "published layout");
#endif

// The 20-byte identification answer of command 4.
struct TimingIdentity {
  uint32_t signature, version, result, firstExtended, lastExtended;
};

// Tables (mode_table.cpp).
extern const TimingTableEntry kTimingTable[];
extern const int kTimingTableCount;
struct DepthInfo {
  uint32_t depth, code, red, green, blue;
};
extern const DepthInfo kDepths[3];
struct PitchInfo {
  uint32_t pixels, code;
};
extern const PitchInfo kPitches[13];
const DepthInfo *TimFindDepth(uint32_t depth);

// Registry (registry.cpp). Names longer than a request holds are refused, never truncated.
#define TIMING_TEXT_BYTES 80
bool TimReadRegistry(TimingContext *context, const char *name, void *buffer, uint32_t length);
bool TimWriteRegistry(TimingContext *context, const char *name, const void *data, uint32_t length);
uint32_t TimReadRegistryDword(TimingContext *context, const char *name, uint32_t fallback);
void TimWriteRegistryDword(TimingContext *context, const char *name, uint32_t value);
bool TimReadRegistryText(TimingContext *context, const char *name, char text[TIMING_TEXT_BYTES]);
void TimWriteRegistryText(TimingContext *context, const char *name, const char *text);
bool TimBuildValueName(char *out, size_t capacity, const char *prefix, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void TimFormatNumber(int32_t value, char out[12]);
int32_t TimParseDecimal(const char *text);

// Mode list and timing choice (mode_search.cpp, mode_enum.cpp, gtf.cpp).
void TimLoadTimingGroups(TimingContext *context);
bool TimModeAllowed(const TimingContext *context, int entry, uint32_t depth);
uint32_t TimFindPitch(uint32_t value, uint32_t bytesPerPixel, bool downward);
int TimFindNearestMode(TimingContext *context, int *index, ModeRequest *request);
int TimSelectRefresh(TimingContext *context, int index, uint32_t depth, uint32_t refreshWord);
void TimRefreshOverride(TimingContext *context, ModeRequest *request);
int32_t TimEnumModes(TimingContext *context, uint32_t size, void *buffer);
void TimComputeGtf(TimingContext *context, TimingRecord *record, uint32_t width, uint32_t height, uint32_t refresh,
                   bool doubleScan);
bool TimIsTvEntry(int entry);

// Chip access (ports.cpp).
uint8_t TimPortRead(uint16_t port);
void TimPortWrite(uint16_t port, uint8_t value);
uint8_t TimCrtcRead(uint8_t index);
void TimCrtcWrite(uint8_t index, uint8_t value);
void TimUnlockCrtc(void);
uint32_t TimReadReg32(uint32_t address);
void TimWriteReg32(uint32_t address, uint32_t value);
void TimUpdateCr29(uint8_t keep, uint8_t bits);
void TimDelay(uint32_t units);

#define CHIP_FB_CONFIG 0x100200u
#define CHIP_VIDEO_PLL 0x680508u
#define CHIP_DAC_CONTROL 0x680600u

// Display timing and clock (crtc.cpp, clock.cpp, program.cpp, monitor_sense.cpp).
#define CRTC_BLOCK_BYTES 17
extern const uint8_t kCrtcIndexes[CRTC_BLOCK_BYTES];
int TimComputeCrtc(const TimingRecord *timing, uint8_t block[CRTC_BLOCK_BYTES]);
void TimWriteCrtc(const uint8_t block[CRTC_BLOCK_BYTES]);
int TimPllSearch(uint32_t *frequency, uint32_t *m, uint32_t *n, uint32_t *p);
uint32_t TimNearestClock(uint32_t frequency);
void TimProgramClock(uint32_t frequency);
void TimProgramPitch(uint32_t stride, uint32_t depth);
bool TimApplyScreenOffset(TimingRecord *timing, int32_t *horizontal, int32_t *vertical);
void TimMarkModeUsed(TimingContext *context, uint32_t width, uint32_t height, uint32_t depth);
void TimProgramTable(TimingContext *context, int index, ModeRequest *request);
void TimProgramMode(TimingContext *context, int entry, const TimingRecord *timing, uint32_t depth);
bool TimMonitorSense(const TimingContext *context);

// TV encoder (tv_encoder.cpp).
uint8_t TimTvEncoderRead(TimingContext *context, uint8_t reg);
void TimTvEncoderWrite(TimingContext *context, uint8_t reg, uint8_t value);
bool TimTvEncoderWriteVerify(TimingContext *context, uint8_t reg, uint8_t value, uint8_t mask);
void TimDetectDevices(TimingContext *context);
uint32_t TimTvConnectionSense(TimingContext *context);
void TimTvProgramEncoder(TimingContext *context, int entry);
int32_t TimBlankTv(TimingContext *context);
void TimTvStepPosition(TimingContext *context, int32_t x, int32_t y);

// Commands shared with the TV-out controls (entry.cpp, tv_controls.cpp).
bool TimContextValid(const TimingContext *context);
int32_t TimValidateRequest(TimingContext *context, ModeRequest *request);
int32_t TimSetRequest(TimingContext *context, ModeRequest *request);
int32_t TimTvControl(TimingContext *context, uint32_t id, void *const *blocks);

extern "C" __attribute__((visibility("default"))) LONG WINAPI VEMTAB2(TimingContext *context, ULONG command,
                                                                      ULONG_PTR argument, void *data);
