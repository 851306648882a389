// Kick-offs, the notifier wait, the finish and flush procedures and the recovery after a display
// mode change. The system-wide mutex serialises the kick-offs of every context of every process,
// so at most one notify is outstanding at a time.
#include "escapes.h"
#include "frame/validate.h"
#include "frame/wgl.h"
#include "frame/pick_procs.h"
#include "hw/hw_blit.h"
#include "hw/hw_push.h"
#include "raster/buffer.h"
#include "vertex/prim.h"

enum : GLuint {
  HW_POLLS_PER_QUESTION = 0x7FFF,
  // A notify that has not come after this long will not come: the chip or its channel is gone.
  HW_NOTIFY_TIMEOUT_MS = 2000,
};

static void NopLine(GlContext *gc, GlVertex *a, GlVertex *b) {}

GLboolean __glHwNotifyOutstanding(const HwChannelState *state) {
  return state->sharedNotifier && state->sharedNotifier->status == HW_STATUS_OUTSTANDING;
}

static void ClearNotify(HwChannelState *state) {
  if (state->sharedNotifier)
    state->sharedNotifier->status = 0;
}

GLuint __glHwEscapeKickoff(HwChannelState *state, const KickoffRequest *request) {
  HDC screen = GetDC(nullptr);
  if (!screen)
    return 0;
  KickoffRequest in = *request, out = *request;
  int result = ExtEscape(screen, ESCAPE_KICKOFF, sizeof in, (LPCSTR)&in, sizeof out, (LPSTR)&out);
  state->lastGeneration = out.channel;  // word 1 of the answer: the display driver's mode counter
  ReleaseDC(nullptr, screen);
  return result > 0 ? out.context : 0;
}

static KickoffRequest Request(const HwChannelState *state, GLuint start, GLuint end) {
  KickoffRequest request = {state->channelWords[0], state->channelWords[1], state->channelWords[2], start, end,
                            state->generation};
  return request;
}

// Waits for the chip's notify. Between rounds of polls an empty request fetches the display
// driver's mode counter: a changed one means the channel is gone and the notify will not come.
// The display driver answers an empty request with 0, which says nothing about the chip, so only
// the counter ends the wait early; a notify that never comes ends it at the time-out, which takes
// the context off the chip.
void __glHwWaitNotifier(HwChannelState *state) {
  HwNotifier *notifier = state->sharedNotifier;
  if (!notifier)
    return;
  DWORD begin = GetTickCount();
  for (;;) {
    for (GLuint poll = 0; poll < HW_POLLS_PER_QUESTION; poll++) {
      if (notifier->status != HW_STATUS_OUTSTANDING)
        return;
    }
    KickoffRequest empty = Request(state, 0, 0);
    __glHwEscapeKickoff(state, &empty);
    if (state->lastGeneration != state->generation) {
      notifier->status = 0;
      return;
    }
    if (GetTickCount() - begin > HW_NOTIFY_TIMEOUT_MS) {
      notifier->status = 0;
      state->lost = 1;
      return;
    }
    Sleep(0);
  }
}

// The mutex is waited for again while the wait fails; an abandoned mutex counts as taken.
static GLboolean TakeSharedMutex(HwChannelState *state) {
  if (!state->sharedMutex || state->sharedMutex == INVALID_HANDLE_VALUE)
    return GL_FALSE;
  for (;;) {
    DWORD result = WaitForSingleObject(state->sharedMutex, INFINITE);
    if (result != WAIT_FAILED)
      return GL_TRUE;
    if (GetLastError() == ERROR_INVALID_HANDLE)
      return GL_FALSE;
  }
}

static void AppendNotifyTail(HwChannelState *state) {
  GLuint *tail = state->halfCpu + state->writeOffset;
  const GLuint words[HW_NOTIFY_TAIL_WORDS] = {
      __glHwMethodHeader(1, 2, 0x000), 0x1010, __glHwMethodHeader(1, 2, 0x104), 0,
      __glHwMethodHeader(1, 2, 0x304), 0,      __glHwMethodHeader(2, 2, 0x400), 0, 0,
  };
  for (GLuint i = 0; i < HW_NOTIFY_TAIL_WORDS; i++)
    tail[i] = words[i];
  state->writeOffset += HW_NOTIFY_TAIL_WORDS;
}

GLuint __glHwKickoff(HwChannelState *state, GLuint n) {
  if (state->lastGeneration != state->generation) {
    // The display mode changed: the channel is gone and the words written are dropped.
    __glHwSwitchBuffer(state);
    state->writeOffset = 0;
    return 0;
  }
  if (state->writeOffset == 0)
    return 0;
  GLboolean locked = TakeSharedMutex(state);
  __glHwWaitNotifier(state);
  ClearNotify(state);
  if (n == 0) {
    AppendNotifyTail(state);
    state->rebindObject = 1;
    state->stateKind = HW_STATE_NONE;
    if (state->sharedNotifier)
      state->sharedNotifier->status = HW_STATUS_OUTSTANDING;
  }
  KickoffRequest request = Request(state, state->halfDma, state->halfDma + 4 * state->writeOffset);
  if (!__glHwEscapeKickoff(state, &request))
    ClearNotify(state);  // nothing started, so no notify will come
  if (locked)
    ReleaseMutex(state->sharedMutex);
  __glHwSwitchBuffer(state);
  state->writeOffset = 0;
  return 0;
}

void __glHwKickoffEarly(HwChannelState *state) {
  if (state->writeOffset > state->minWords && !__glHwNotifyOutstanding(state))
    __glHwKickoff(state, 0);
}

void __glHwRecover(GlContext *gc) {
  HwContext *hc = (HwContext *)gc;
  HwChannelState *state = &hc->hw;
  __glHwSwitchBuffer(state);
  ClearNotify(state);
  state->writeOffset = 0;
  ContextHandle *handle = (ContextHandle *)gc->imports.contextHandle;
  if (!handle || !__wglRevalidateDrawable(handle)) {
    state->lost = 1;
  } else {
    state->generation = state->lastGeneration;
    __glHwReinit(hc);
    __glAttachDrawable(gc, nullptr);
    __glHwResizeProc(gc);
    __glHwResizeProc2(gc);
    __glHwForgetSurfaces(state);
  }
  if (gc->beginMode != BEGIN_MODE_INSIDE)
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
  gc->dirtyMask |= DIRTY_ALL;
  if (gc->renderMode == GL_RENDER) {
    gc->procs.renderPoint = __glNopVertex;
    gc->procs.renderLine = NopLine;
    gc->procs.renderTriangle = __glNopTriangle;
  }
}

// Sends the half with a notify; a display-mode change is recovered from first, and a context that
// stays lost sends nothing (false).
static bool Send(GlContext *gc, HwChannelState *state) {
  // A window destroyed in another thread while this context drew on it by chip: what was written
  // for it is dropped as at a mode change, and the validation that follows draws nowhere. Every
  // flush passes here, so the bit is read only on the chip's path. The drawable is the handle's,
  // not the buffer set's: a context that let go of a dead window's drawable (which freed it) may
  // still send here, from a delete that frees its textures.
  const ContextHandle *handle = (const ContextHandle *)gc->imports.contextHandle;
  const bool gone = !state->softwareFallback && handle && __wglWindowGoneAcquire(handle->drawable);
  if (state->lastGeneration != state->generation || gone)
    __glHwRecover(gc);
  if (state->lost)
    return false;
  __glHwKickoff(state, 0);
  return true;
}

static void SendAndWait(GlContext *gc, HwChannelState *state) {
  if (Send(gc, state))
    __glHwWaitNotifier(state);
}

void __glHwKickoffQueued(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  // Only drawing is worth a kick-off: state words alone wait for the context's next one.
  if (state->pending && !state->lost && state->writeOffset != 0)
    Send(gc, state);
}

void __glHwWaitPending(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (state->pending && !state->lost) {
    SendAndWait(gc, state);
    state->stateKind = HW_STATE_NONE;
  }
}

void __glHwFinishProc(GlContext *gc) {
  __glHwWaitPending(gc);
  __wglShowFrontDrawing(gc);
}

void __glHwFlushProc(GlContext *gc) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  if (!state->lost)
    SendAndWait(gc, state);
  __wglShowFrontDrawing(gc);
}
