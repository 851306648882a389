// Bring-up and teardown of a context's chip channel. Every step done is one bit of `progress`, and
// the teardown undoes exactly the recorded steps, in its own order. The same pair serves context
// creation and destruction and the recovery after a display-mode change.
#include <math.h>
#include <string.h>

#include "hw/hw_objects.h"
#include "hw/hw_pci_heap.h"
#include "hw/hw_push.h"
#include "hw/hw_requests.h"
#include "hw/hw_texture.h"
#include "rm_requests.h"

// Brings up the chip's DMA channel for one context and takes it down again. __glHwInit loads the
// settings, takes DirectDraw and runs BringUpChannel, whose later steps build on the earlier ones:
// mutex, shared section, device, DMA objects, push buffer, heap, channel, then drawing objects.
// Any failure goes straight to __glHwTeardown, which also ends __glHwShutdown; __glHwReinit chains
// shutdown and init. All of them work on the HwChannelState inside the HwContext. Contexts of all
// processes meet in the named section, whose attach count and client ids change under the named
// mutex.
extern "C" int WINAPI wglSetDeviceGammaRampKelvra(const GLubyte *first, const GLubyte *second, const GLubyte *third);

// Both names are system-wide: processes reach the same mutex and section only by using identical
// strings.
static const char SHARED_MUTEX[] = "KvOglNT_SharedMutex";
static const char SHARED_SECTION[] = "KvOglNT_SharedMemoryNotifier";
static const char DEVICE_NAME[] = "\\\\.\\KVGFX";
static const char REGION_NAME[] = "frame buffer";
static const char DEVICE_CLASS_NAME[4] = {'K', 'V', 'X', 0};

enum : GLuint {
  DEVICE_CLASSES = 32,
  NOTIFIERS = 3,
  // Limits are the offset of the last byte, not a size: 15 covers a 16-byte HwNotifier, as
  // regionSize - 1 covers the region.
  NOTIFIER_LIMIT = 15,
  DMA_CLASS_MEMORY = 2,
  DMA_CLASS_NOTIFIER = 3,
  CLIENT_IDS = 0xFFFF,  // ids 1 to 0xFFFF: the handle's high half
};

// Returns as owner also when the previous owner died holding the mutex, since an abandoned wait is
// not WAIT_FAILED. Failed waits are repeated, except on an invalid handle, where no repeat could
// succeed. Every Hold needs its Release on the same thread.
static void Hold(HwChannelState *state) {
  while (WaitForSingleObject(state->sharedMutex, INFINITE) == WAIT_FAILED && GetLastError() != ERROR_INVALID_HANDLE) {
  }
}

static void Release(HwChannelState *state) { ReleaseMutex(state->sharedMutex); }

static GLboolean OpenMutex(HwChannelState *state) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, SHARED_MUTEX);
  if (!mutex)
    return GL_FALSE;
  // One trial wait and release proves that the handle can be waited on before it is stored; on
  // failure the handle is closed here, because no progress bit will be set for it.
  if (WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED) {
    CloseHandle(mutex);
    return GL_FALSE;
  }
  ReleaseMutex(mutex);
  state->sharedMutex = mutex;
  return GL_TRUE;
}

// Maps the shared section; the process that creates it zeroes its header. The attach count and
// the client id change under the system-wide mutex.
static GLboolean MapSection(HwChannelState *state) {
  // A state that already holds a section is refused, so the attach count rises once per mapping.
  // The teardown sets section back to null, which is what lets a later bring-up pass here.
  if (state->section)
    return GL_FALSE;
  // The size is the PCI texture heap plus the 64-byte header, so maxPciTexHeapSize must be set by
  // now. If the section exists already, Windows keeps its first size and ignores this one.
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      state->maxPciTexHeapSize + sizeof(SharedSectionHeader), SHARED_SECTION);
  if (!section)
    return GL_FALSE;
  // Read at once, because a later system call may overwrite the last error, and it alone tells a
  // new section from an opened one.
  GLboolean existed = GetLastError() == ERROR_ALREADY_EXISTS;
  SharedSectionHeader *view =
      (SharedSectionHeader *)MapViewOfFile(section, existed ? FILE_MAP_WRITE : FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) {
    CloseHandle(section);
    return GL_FALSE;
  }
  if (!existed)
    memset(view, 0, sizeof *view);
  state->section = section;
  state->sectionView = view;
  Hold(state);
  view->attachCount++;
  // Steps through 1 to 0xFFFF and never yields 0: 0 gives 1, 0xFFFE gives 0xFFFF, and 0xFFFF wraps
  // to 1. The id becomes the high half of the handles, so client 2's channel is 0x00021234.
  view->nextClientId = view->nextClientId % CLIENT_IDS + 1;
  state->clientId = view->nextClientId;
  Release(state);
  view->dataArea = (GLuint)(uintptr_t)(view + 1);
  state->sharedNotifier = &view->notifier;
  return GL_TRUE;
}

// Both fields hold the one handle, so the teardown closes it once and resets both.
static GLboolean OpenDevice(HwChannelState *state) {
  HANDLE device = CreateFileA(DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE)
    return GL_FALSE;
  state->device = device;
  state->hookDevice = device;
  __glHwOpenHook(device);
  return GL_TRUE;
}

// The names and records a request points at must be the process's own memory, as its stack is
// not on every system: they are copied into a block of their own.
static void *OwnBlock(SIZE_T bytes) { return (void *)GlobalAlloc(GMEM_ZEROINIT, bytes); }

// Asks for the frame buffer's address and size by region name. A zero address counts as failure
// even with a good status, since the frame DMA objects are built on it. The region stays held
// until BringUpChannel has made both of them.
static GLboolean HoldRegion(HwChannelState *state) {
  char *name = (char *)OwnBlock(sizeof REGION_NAME);
  if (!name)
    return GL_FALSE;
  memcpy(name, REGION_NAME, sizeof REGION_NAME);
  GLuint address = 0, size = 0;
  GLuint status = send::RmGetRegion(state->hookDevice, name, &address, &size);
  GlobalFree((HGLOBAL)name);
  if (status != 0 || address == 0)
    return GL_FALSE;
  state->regionAddress = address;
  state->regionSize = size;
  return GL_TRUE;
}

// Leaves deviceClass at 32, one past the last index tried, when no name matches or no block could
// be had. That is not reported as a failure here; the value goes on to the channel allocation as
// it is.
static void FindDeviceClass(HwChannelState *state) {
  state->deviceClass = DEVICE_CLASSES;
  char *name = (char *)OwnBlock(RM_DEVICE_NAME_BUFFER);
  for (GLuint index = 0; name && index < DEVICE_CLASSES; index++) {
    // The four bytes compared include the terminating zero, so a longer name that merely begins
    // with these letters does not match.
    if (send::RmGetDeviceName(state->hookDevice, index, name) == 0 && memcmp(name, DEVICE_CLASS_NAME, 4) == 0) {
      state->deviceClass = index;
      break;
    }
  }
  if (name)
    GlobalFree((HGLOBAL)name);
}

static GLboolean NotifierDma(HwChannelState *state, GLuint low, HwNotifier *notifier) {
  return send::RmAllocContextDma(state->hookDevice, __glHwHandle(state, low), DMA_CLASS_NOTIFIER, notifier,
                           NOTIFIER_LIMIT) == 0;
}

static void LoadRamp(const GLubyte ramp[256]) { wglSetDeviceGammaRampKelvra(ramp, ramp, ramp); }

static void LoadGamma(void) {
  double gamma = __glHwGammaTimes1000 * 0.001;
  GLubyte ramp[256];
  // Rounded on the full scale, so that 255 stays 255 and gamma 1.0 is the identity the teardown
  // restores (i / 256 truncated would dim every entry a step).
  for (GLint i = 0; i < 256; i++) {
    // With a setting of 2000 gamma is 2.0, and entry 64 becomes 255 * sqrt(64 / 255) = 127.75,
    // rounded to 128: middle tones rise while 0 and 255 stay put.
    double v = floor(255.0 * pow(i / 255.0, 1.0 / gamma) + 0.5);
    ramp[i] = v >= 255.0 ? 255 : (GLubyte)v;
  }
  LoadRamp(ramp);
}

static void LoadIdentityRamp(void) {
  GLubyte ramp[256];
  for (GLint i = 0; i < 256; i++)
    ramp[i] = (GLubyte)i;
  LoadRamp(ramp);
}

// The words are informative only: the request's status is not looked at. Both copies start as
// 0xFFFFFFFF, so that value remains if the block cannot be allocated or the request writes
// nothing.
static void QueryChannelWords(HwChannelState *state) {
  HwChannelQuery *query = (HwChannelQuery *)OwnBlock(sizeof(HwChannelQuery));
  state->channelWords[0] = state->channelWords[1] = state->channelWords[2] = 0xFFFFFFFFu;
  if (!query)
    return;
  query->channelWords[0] = query->channelWords[1] = query->channelWords[2] = 0xFFFFFFFFu;
  send::RmQueryDmaChannel(state->hookDevice, __glHwHandle(state, HW_HANDLE_CHANNEL), query);
  memcpy(state->channelWords, query->channelWords, sizeof state->channelWords);
  GlobalFree((HGLOBAL)query);
}

// Steps 3 on; false at the first failing one.
static GLboolean BringUpChannel(HwContext *hc, HwChannelState *state) {
  GlContext *gc = &hc->gc;
  HANDLE rm = nullptr;
  // The pattern of all the steps: the bit is set only after the step succeeded. A step that fails
  // must therefore release what it took itself, as OpenMutex and MapSection do, because the
  // teardown will not see it.
  if (!(state->progress & HW_PROGRESS_MUTEX)) {
    if (!OpenMutex(state))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_MUTEX;
  }
  if (!(state->progress & HW_PROGRESS_SECTION)) {
    if (!MapSection(state))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_SECTION;
  }
  if (!(state->progress & HW_PROGRESS_DEVICE)) {
    if (!OpenDevice(state))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_DEVICE;
  }
  // Only valid from here on: OpenDevice has just set hookDevice.
  rm = state->hookDevice;
  if (!(state->progress & HW_PROGRESS_REGION)) {
    if (!HoldRegion(state))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_REGION;
  }
  state->frameBufferBase = (uintptr_t)gc->imports.getFrameBase(gc);
  FindDeviceClass(state);
  if (!(state->progress & HW_PROGRESS_NOTIFIERS)) {
    state->notifierBlock = (HwNotifier *)gc->imports.calloc(gc, NOTIFIERS, sizeof(HwNotifier));
    if (!state->notifierBlock)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_NOTIFIERS;
  }
  if (!(state->progress & HW_PROGRESS_ERROR_DMA)) {
    state->errorNotifier = &state->notifierBlock[0];
    state->errorNotifier->status = 0;
    if (!NotifierDma(state, HW_HANDLE_ERROR_NOTIFIER, state->errorNotifier))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_ERROR_DMA;
  }
  if (!(state->progress & HW_PROGRESS_SYNC_DMA)) {
    state->syncNotifier = &state->notifierBlock[1];
    state->syncNotifier->status = 0;
    if (!NotifierDma(state, HW_HANDLE_SYNC_NOTIFIER, state->syncNotifier))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_SYNC_DMA;
  }
  // This notifier lies in the shared section, so the section step must come first. Each context
  // makes its own DMA object, under its own handle, over the same 16 bytes.
  if (!(state->progress & HW_PROGRESS_SHARED_DMA)) {
    if (!NotifierDma(state, HW_HANDLE_SHARED_NOTIFIER, state->sharedNotifier))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_SHARED_DMA;
  }
  if (!(state->progress & HW_PROGRESS_GAMMA) && state->sectionView->attachCount != 0) {
    LoadGamma();
    state->progress |= HW_PROGRESS_GAMMA;
  }
  if (!(state->progress & HW_PROGRESS_CMD_BUF)) {
    // Reports nothing itself; cmdBufMemory shows whether it worked.
    __glHwAllocCmdBuf(state);
    if (!state->cmdBufMemory)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_CMD_BUF;
  }
  if (!(state->progress & HW_PROGRESS_CMD_BUF_DMA)) {
    // Two halves of 4-byte words make 8 * halfWords bytes, and the limit reaches 0x2800 bytes past
    // them. With halfWords 0x4000 the limit is 0x20000 + 0x27FF = 0x227FF.
    GLuint *start = __glHwCmdBufStart(state);
    if (send::RmAllocContextDma(rm, __glHwHandle(state, HW_HANDLE_CMD_BUF), DMA_CLASS_MEMORY, start,
                          8 * state->halfWords + 0x27FF) != 0)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_CMD_BUF_DMA;
    __glHwSetCmdBufHalves(state, start);
  }
  // Copied before the release below sets regionAddress to 0. Both frame DMA objects cover this
  // same range under different handles.
  const void *region = (const void *)(uintptr_t)state->regionAddress;
  if (!(state->progress & HW_PROGRESS_FRAME_DMA)) {
    if (send::RmAllocContextDma(rm, __glHwHandle(state, HW_HANDLE_FRAME), DMA_CLASS_MEMORY, region, state->regionSize - 1) != 0)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_FRAME_DMA;
  }
  if (!(state->progress & HW_PROGRESS_FRAME_DMA2)) {
    if (send::RmAllocContextDma(rm, __glHwHandle(state, HW_HANDLE_FRAME2), DMA_CLASS_MEMORY, region, state->regionSize - 1) != 0)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_FRAME_DMA2;
    // The region goes just below; texture surfaces are bounded by what these objects reach.
    state->frameDmaSize = state->regionSize;
  }
  if (state->progress & HW_PROGRESS_REGION) {
    // Both DMA objects hold the frame buffer now; the region itself is no longer needed.
    send::RmReleaseRegion(rm, state->regionAddress);
    // Clearing the bit keeps the teardown from releasing the region a second time; it stays set
    // only if the bring-up fails before this point.
    state->progress &= ~HW_PROGRESS_REGION;
    state->regionAddress = 0;
    state->regionSize = 0;
  }
  if (!(state->progress & HW_PROGRESS_PCI_HEAP)) {
    if (!__glHwInitPciHeap(state) || !state->pciHeap)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_PCI_HEAP;
  }
  // Without a window there is no memory for the chip to reach, so the step is skipped and its bit
  // stays clear, which is not an error.
  if (state->pciHeap->windowLimit && !(state->progress & HW_PROGRESS_PCI_HEAP_DMA)) {
    if (send::RmAllocContextDma(rm, __glHwHandle(state, HW_HANDLE_PCI_HEAP), DMA_CLASS_MEMORY,
                          (const void *)state->pciHeap->alignedBase, state->maxPciTexHeapSize - 1) != 0)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_PCI_HEAP_DMA;
  }
  // The three create calls return no result, so these bits say only that creation was attempted,
  // and the teardown then calls the matching free function.
  if (!(state->progress & HW_PROGRESS_WHITE_TEXTURE)) {
    __glHwCreateWhiteTexture(state);
    state->progress |= HW_PROGRESS_WHITE_TEXTURE;
  }
  if (!(state->progress & HW_PROGRESS_POINT_TEXTURE)) {
    __glHwCreatePointTexture(state);
    state->progress |= HW_PROGRESS_POINT_TEXTURE;
  }
  if (!(state->progress & HW_PROGRESS_LINE_TEXTURE)) {
    __glHwCreateLineTexture(state);
    state->progress |= HW_PROGRESS_LINE_TEXTURE;
  }
  // The channel names the error notifier and the push buffer by handle, so both DMA objects must
  // exist before it.
  if (!(state->progress & HW_PROGRESS_CHANNEL)) {
    if (send::RmAllocDmaChannel(rm, __glHwHandle(state, HW_HANDLE_CHANNEL), state->deviceClass,
                          __glHwHandle(state, HW_HANDLE_ERROR_NOTIFIER), __glHwHandle(state, HW_HANDLE_CMD_BUF)) != 0)
      return GL_FALSE;
    state->progress |= HW_PROGRESS_CHANNEL;
  }
  QueryChannelWords(state);
  if (!(state->progress & HW_PROGRESS_REGISTERED)) {
    // Passes the number of attached contexts, this one included; the teardown calls it again with
    // the number left.
    __glHwRegisterClient(state, state->sectionView->attachCount);
    state->progress |= HW_PROGRESS_REGISTERED;
  }
  if (!(state->progress & HW_PROGRESS_OBJECTS)) {
    if (!__glHwCreateObjects(state) || !__glHwBindObjects(state))
      return GL_FALSE;
    state->progress |= HW_PROGRESS_OBJECTS;
  }
  return GL_TRUE;
}

// Progress starts from zero, so this must run only on a state whose earlier steps have been torn
// down; otherwise their handles would be forgotten. On failure everything taken is given back
// before it returns. The caller records the result in `ready`, as __glHwReinit does.
GLboolean __glHwInit(HwContext *hc) {
  HwChannelState *state = &hc->hw;
  state->stateKind = HW_STATE_NONE;
  state->triState[HW_STATE_FOG_COLOR] = state->pointState[HW_STATE_FOG_COLOR] = 0xFFFFFFFFu;
  state->progress = 0;

  __glHwLoadSettings(state);
  state->progress |= HW_PROGRESS_SETTINGS;

  if (!__glHwGetDirectDraw(state) || !BringUpChannel(hc, state)) {
    __glHwTeardown(hc, state);
    return GL_FALSE;
  }
  return GL_TRUE;
}

// Needs the device still open, so all these calls come before the device step of the teardown.
// Without the bit it does nothing.
static void FreeDma(HwChannelState *state, GLuint bit, GLuint low) {
  if (state->progress & bit) {
    send::RmFree(state->hookDevice, __glHwHandle(state, low));
    state->progress &= ~bit;
  }
}

// Tests and clears in one go, so a recorded step is undone at most once even if the teardown runs
// again.
static GLboolean Done(HwChannelState *state, GLuint bit) {
  GLboolean done = (state->progress & bit) != 0;
  state->progress &= ~bit;
  return done;
}

// Works from any partial bring-up. Requests to the resource manager come before the device is
// closed, changes to the attach count before the mutex is closed, and reads of the count before
// the view is unmapped.
void __glHwTeardown(HwContext *hc, HwChannelState *state) {
  if (Done(state, HW_PROGRESS_OBJECTS)) {
    __glHwDestroyObjects(state);
  }
  // Taken now, while the heap record still exists; pciHeap is null if the bring-up failed before
  // the heap step.
  GLboolean window = state->pciHeap && state->pciHeap->windowLimit;
  FreeDma(state, HW_PROGRESS_ERROR_DMA, HW_HANDLE_ERROR_NOTIFIER);
  FreeDma(state, HW_PROGRESS_SYNC_DMA, HW_HANDLE_SYNC_NOTIFIER);
  FreeDma(state, HW_PROGRESS_SHARED_DMA, HW_HANDLE_SHARED_NOTIFIER);
  FreeDma(state, HW_PROGRESS_CMD_BUF_DMA, HW_HANDLE_CMD_BUF);
  FreeDma(state, HW_PROGRESS_FRAME_DMA, HW_HANDLE_FRAME);
  FreeDma(state, HW_PROGRESS_FRAME_DMA2, HW_HANDLE_FRAME2);
  state->frameDmaSize = 0;
  if (window)
    FreeDma(state, HW_PROGRESS_PCI_HEAP_DMA, HW_HANDLE_PCI_HEAP);
  if (Done(state, HW_PROGRESS_CHANNEL))
    send::RmFreeDmaChannel(state->hookDevice, state->deviceClass, __glHwHandle(state, HW_HANDLE_CHANNEL));
  if (Done(state, HW_PROGRESS_REGION)) {
    send::RmReleaseRegion(state->hookDevice, state->regionAddress);
    state->regionAddress = 0;
    state->regionSize = 0;
  }
  // The bit is only tested here, not cleared: the view is still needed for the count below and is
  // unmapped near the end.
  if (state->progress & HW_PROGRESS_SECTION) {
    Hold(state);
    // The count is unsigned, so lowering it from 0 would wrap to 0xFFFFFFFF and look like many
    // attached contexts.
    if (state->sectionView->attachCount > 0)
      state->sectionView->attachCount--;
    Release(state);
  }
  if (Done(state, HW_PROGRESS_WHITE_TEXTURE))
    __glHwFreeWhiteTexture(state);
  if (Done(state, HW_PROGRESS_POINT_TEXTURE))
    __glHwFreePointTexture(state);
  if (Done(state, HW_PROGRESS_LINE_TEXTURE))
    __glHwFreeLineTexture(state);
  if (Done(state, HW_PROGRESS_PCI_HEAP))
    __glHwFreePciHeap(state);
  if (Done(state, HW_PROGRESS_NOTIFIERS) && state->notifierBlock) {
    hc->gc.imports.free(&hc->gc, state->notifierBlock);
    state->notifierBlock = nullptr;
    state->errorNotifier = state->syncNotifier = nullptr;
  }
  if (Done(state, HW_PROGRESS_CMD_BUF) && state->cmdBufMemory)
    __glHwFreeCmdBuf(state);
  if (Done(state, HW_PROGRESS_DEVICE)) {
    __glHwCloseHook(state->hookDevice);
    CloseHandle(state->device);
    state->device = state->hookDevice = INVALID_HANDLE_VALUE;
  }
  // The count after this context has left. Going from 2 to 1 keeps the gamma ramp for the
  // remaining context; going from 1 to 0 restores the identity ramp.
  GLuint attached = state->sectionView ? state->sectionView->attachCount : 0;
  if (Done(state, HW_PROGRESS_GAMMA) && attached == 0)
    LoadIdentityRamp();
  if (Done(state, HW_PROGRESS_REGISTERED))
    __glHwRegisterClient(state, attached);
  if (Done(state, HW_PROGRESS_MUTEX)) {
    CloseHandle(state->sharedMutex);
    state->sharedMutex = INVALID_HANDLE_VALUE;
  }
  if (Done(state, HW_PROGRESS_SECTION)) {
    UnmapViewOfFile(state->sectionView);
    CloseHandle(state->section);
    state->section = nullptr;
    state->sectionView = nullptr;
    // The notifier lived in the view: nobody may wait on it any more.
    state->sharedNotifier = nullptr;
  }
  if (Done(state, HW_PROGRESS_DIRECT_DRAW))
    __glHwPutDirectDraw(state);
  state->progress = 0;
}

void __glHwShutdown(HwContext *hc) {
  HwChannelState *state = &hc->hw;
  // After a successful bring-up, what is queued is sent and the notifier waited for first, because
  // the teardown frees the push buffer and notifiers the chip may still be using.
  if (state->ready) {
    __glHwKickoff(state, 0);
    __glHwWaitNotifier(state);
  }
  __glHwTeardown(hc, state);
}

GLuint __glHwReinit(HwContext *hc) {
  HwChannelState *state = &hc->hw;
  // Evicts while the old heap and mappings still exist; the shutdown below frees them.
  __glHwEvictAll(state);
  // The display-mode change destroyed the objects together with the channel.
  state->progress &= ~HW_PROGRESS_OBJECTS;
  __glHwShutdown(hc);
  // A failed init has already torn itself down. Storing 0 in `ready` then makes a later shutdown
  // skip the kick-off and the wait, and `lost` is set to its opposite.
  state->ready = __glHwInit(hc);
  state->lost = state->ready ? 0 : 1;
  state->stateKind = HW_STATE_NONE;
  return state->ready;
}
