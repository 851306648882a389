// The push buffer as its writers see it: method headers, the room a run needs, the two kinds of
// kick-off, the notifier wait and the recovery after a display-mode change.
//
// Writer protocol: reserve every word a run writes in one call (__glHwReserve), which kicks the
// half off first when the run would not fit, then fill the words it returns.
#pragma once

#include "hw/hw_context.h"

struct KickoffRequest;

// count << 18 | subchannel << 13 | method: opens a run of `count` data words.
static inline GLuint __glHwMethodHeader(GLuint count, GLuint subchannel, GLuint method) {
  return count << 18 | subchannel << 13 | method;
}

enum : GLuint {
  HW_STATUS_OUTSTANDING = 0xFF,  // the shared notifier's status byte while a notify is outstanding
  HW_NOTIFY_TAIL_WORDS = 9,
  HW_HALF_SLACK_BYTES = 5120,  // behind each half: the notify tail and a little more
  HW_CMD_BUF_EXTRA_BYTES = 0x3800,
  HW_PAGE_BYTES = 4096,
};

// Push-buffer memory (GlobalAlloc, zero-filled, 8 x halfWords + 0x3800 bytes) and its release.
void __glHwAllocCmdBuf(HwChannelState *state);
void __glHwFreeCmdBuf(HwChannelState *state);
// The page-aligned start inside cmdBufMemory where half 0 begins.
GLuint *__glHwCmdBufStart(const HwChannelState *state);
void __glHwSetCmdBufHalves(HwChannelState *state, GLuint *start);
void __glHwSwitchBuffer(HwChannelState *state);

// Room for k words in the current half (kicking off the full kind first when they would not fit);
// returns where to write them and counts them written.
GLuint *__glHwReserve(HwChannelState *state, GLuint k);
// n = 0: with the notify tail; n > 0: the room a writer needs, without the tail. Returns 0.
GLuint __glHwKickoff(HwChannelState *state, GLuint n);
GLuint __glHwEscapeKickoff(HwChannelState *state, const KickoffRequest *request);
void __glHwWaitNotifier(HwChannelState *state);
// After a triangle or a batch: a kick-off with notify once the half holds more than minWords and
// no notify is outstanding.
void __glHwKickoffEarly(HwChannelState *state);
// True while the last kick-off with notify has not been answered by the chip.
GLboolean __glHwNotifyOutstanding(const HwChannelState *state);
void __glHwRecover(GlContext *gc);
