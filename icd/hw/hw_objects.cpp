// The client's 26 chip objects: created on subchannel 0, bound to the subchannels and connected to
// each other and to the client's DMA objects, destroyed at teardown. Each of the three is one run
// of words at the start of a half, sent without a notify and waited for.
#include "hw/hw_objects.h"
#include "hw/hw_pci_heap.h"
#include "hw/hw_push.h"

struct HwObject {
  GLuint handle;
  GLuint objectClass;
};

// In the order of creation.
static const HwObject kObjects[HW_OBJECT_COUNT] = {
    {0x1018, 0x0E}, {0x1019, 0x0E}, {0x1015, 0x0E}, {0x1016, 0x0E}, {0x1017, 0x0E}, {0x101A, 0x0E}, {0x101B, 0x0E},
    {0x101C, 0x0E}, {0x101D, 0x0E}, {0x101E, 0x0E}, {0x101F, 0x46}, {0x1020, 0x46}, {0x1021, 0x46}, {0x1008, 0x3E},
    {0x1009, 0x3E}, {0x100A, 0x3E}, {0x100B, 0x45}, {0x100D, 0x48}, {0x100C, 0x48}, {0x1011, 0x1F}, {0x100E, 0x1E},
    {0x100F, 0x1E}, {0x1010, 0x1E}, {0x1012, 0x19}, {0x1013, 0x10}, {0x1014, 0x10},
};

enum : GLuint { CLASS_CREATE = 0x300, CLASS_DESTROY = 0x304 };

// A value that names one of the client's DMA objects: (clientId << 16) + the low half.
static constexpr GLuint DMA = 0x80000000u;

struct HwBinding {
  GLuint subchannel;
  GLuint object;  // set on the subchannel first (0: the object stays as it is)
  GLuint method;
  GLuint value;  // with DMA set: a DMA handle's low half
};

// The runs of the binding in order; the two-word empty rectangle closes it.
static const HwBinding kBindings[] = {
    {4, 0x1008, 0x304, DMA | HW_HANDLE_FRAME}, {4, 0, 0x200, 0x101A}, {4, 0, 0x204, 0x101E}, {4, 0, 0x208, 0x101D},
    {4, 0, 0x20C, 0x1015}, {4, 0, 0x210, 0x1017}, {4, 0, 0x300, 0x1000000},
    {0, 0x1009, 0x304, DMA | HW_HANDLE_FRAME}, {0, 0, 0x204, 0x101B}, {0, 0, 0x300, 0x1000000},
    {0, 0x100A, 0x304, DMA | HW_HANDLE_FRAME}, {0, 0, 0x204, 0x1016}, {0, 0, 0x300, 0x1010001},
    {0, 0x1012, 0x200, 0x101C},
    {5, 0x100B, 0x200, 0x101F}, {5, 0, 0x204, 0x1020}, {5, 0, 0x208, 0x1021}, {5, 0, 0x304, DMA | HW_HANDLE_FRAME},
    {5, 0, 0x300, 0}, {5, 0, 0x308, 16}, {5, 0, 0x30C, 0},
    {1, 0x100C, 0x100, DMA | HW_HANDLE_SYNC_NOTIFIER}, {1, 0, 0x200, 0x1019}, {1, 0, 0x204, 0x1021},
    {1, 0, 0x208, 0x101F}, {1, 0, 0x300, DMA | HW_HANDLE_FRAME2},
};

static const HwBinding kPciBindings[] = {
    {1, 0x100D, 0x100, DMA | HW_HANDLE_SYNC_NOTIFIER}, {1, 0, 0x200, 0x1018}, {1, 0, 0x204, 0x1020},
    {1, 0, 0x208, 0x101F}, {1, 0, 0x300, DMA | HW_HANDLE_PCI_HEAP},
};

static const HwBinding kLaterBindings[] = {
    {0, 0x1013, 0x204, 0x101C}, {0, 0, 0x208, 0x1019}, {0, 0, 0x200, 0x101D},
    {0, 0x1014, 0x204, 0x101C}, {0, 0, 0x208, 0x1018}, {0, 0, 0x200, 0x101E},
    {7, 0x1011, 0x100, DMA | HW_HANDLE_SYNC_NOTIFIER}, {7, 0, 0x204, 0x101A}, {7, 0, 0x200, 0x101B},
    {2, 0x1010, 0x100, DMA | HW_HANDLE_SHARED_NOTIFIER}, {2, 0, 0x200, 0x1017}, {2, 0, 0x300, 1}, {2, 0, 0x304, 0},
    {2, 0x100E, 0x100, DMA | HW_HANDLE_SYNC_NOTIFIER}, {2, 0, 0x200, 0x1015}, {2, 0, 0x300, 1}, {2, 0, 0x304, 0},
    {3, 0x100F, 0x100, DMA | HW_HANDLE_SYNC_NOTIFIER}, {3, 0, 0x200, 0x1016}, {3, 0, 0x300, 0x1010001},
    {3, 0, 0x304, 0}, {2, 0x1010, 0x304, 0},
};

static GLuint *Put(GLuint *at, GLuint header, GLuint value) {
  at[0] = header;
  at[1] = value;
  return at + 2;
}

static GLuint *PutBindings(const HwChannelState *state, GLuint *at, const HwBinding *runs, GLuint count) {
  for (GLuint i = 0; i < count; i++) {
    const HwBinding &b = runs[i];
    if (b.object)
      at = Put(at, __glHwMethodHeader(1, b.subchannel, 0x000), b.object);
    GLuint value = b.value & DMA ? __glHwHandle(state, b.value & ~DMA) : b.value;
    at = Put(at, __glHwMethodHeader(1, b.subchannel, b.method), value);
  }
  return at;
}

static GLboolean HasPciWindow(const HwChannelState *state) { return state->pciHeap && state->pciHeap->windowLimit; }

static GLuint RunWords(const HwBinding *runs, GLuint count) {
  GLuint words = 0;
  for (GLuint i = 0; i < count; i++)
    words += runs[i].object ? 4 : 2;
  return words;
}

#define RUNS(table) table, (GLuint)(sizeof table / sizeof table[0])

GLuint __glHwBindingWords(const HwChannelState *state) {
  GLuint words = RunWords(RUNS(kBindings)) + RunWords(RUNS(kLaterBindings)) + 3;  // + the empty rectangle
  if (HasPciWindow(state))
    words += RunWords(RUNS(kPciBindings));
  return words;
}

// The run just written goes out without a notify, and the next one waits for nothing queued.
static void Send(HwChannelState *state, GLuint words) {
  __glHwKickoff(state, words);
  __glHwWaitNotifier(state);
}

static GLuint ObjectRuns(HwChannelState *state, GLuint method) {
  if (!state || !state->halfCpu)
    return 0;
  GLuint *at = __glHwReserve(state, HW_OBJECT_RUN_WORDS);
  for (const HwObject &object : kObjects) {
    at = Put(at, __glHwMethodHeader(1, 0, 0x000), object.objectClass);
    at = Put(at, __glHwMethodHeader(1, 0, method), object.handle);
  }
  Send(state, HW_OBJECT_RUN_WORDS);
  return 1;
}

GLuint __glHwCreateObjects(HwChannelState *state) { return ObjectRuns(state, CLASS_CREATE); }

GLuint __glHwDestroyObjects(HwChannelState *state) { return ObjectRuns(state, CLASS_DESTROY); }

GLuint __glHwBindObjects(HwChannelState *state) {
  if (!state || !state->halfCpu)
    return 0;
  GLuint words = __glHwBindingWords(state);
  GLuint *at = __glHwReserve(state, words);
  at = PutBindings(state, at, RUNS(kBindings));
  if (HasPciWindow(state))
    at = PutBindings(state, at, RUNS(kPciBindings));
  at = PutBindings(state, at, RUNS(kLaterBindings));
  // The notify rectangle's empty rectangle: method 0x400 with two words.
  at[0] = __glHwMethodHeader(2, 2, 0x400);
  at[1] = at[2] = 0;
  Send(state, words);
  return 1;
}
