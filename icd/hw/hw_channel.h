// HwChannelState: the hardware tail of every application context. It holds what the chip's DMA
// channel needs (device, notifiers, push-buffer halves, the state words last sent), the bring-up's
// progress and the settings read from the registry. The field order is the record's layout.
#pragma once

#include "frame/gltypes.h"

struct HwContext;
struct HwNotifier;
struct SharedSectionHeader;
struct HwTexMemory;
struct PciHeapControl;

// stateKind: the state set the chip holds.
enum : GLubyte {
  HW_STATE_TRIANGLE = 0,
  HW_STATE_LINE = 1,
  HW_STATE_POINT = 2,
  HW_STATE_NONE = 3,  // reload before the next primitive
};

// Words of a triangle, line or point state set (HwStateWords).
enum : GLint {
  HW_STATE_TEX_OFFSET = 0,
  HW_STATE_TEX_FORMAT = 1,
  HW_STATE_TEX_QUALITY = 2,
  HW_STATE_FOG_COLOR = 3,
  HW_STATE_CONTROL = 4,
  HW_STATE_ALPHA = 5,
  HW_STATE_WORDS = 6,
};

struct HwChannelState {
  // glFinish called from within a few bytes of opengl32's wglSwapBuffers is that function's swap.
  const void *swapEntry;
  GLuint ready;  // the last bring-up succeeded
  HANDLE device;
  HANDLE hookDevice;  // requests go out on this one
  GLuint deviceClass;
  GLuint clientId;  // object handles of this client are (clientId << 16) + a fixed low half
  GLuint halfWords;  // words per push-buffer half
  GLuint writeOffset;
  GLuint *halfCpu;
  GLuint halfDma;
  GLuint *halfCpuBase[2];
  GLuint halfDmaBase[2];
  GLuint triState[HW_STATE_WORDS];
  GLuint lineState[HW_STATE_WORDS];
  GLuint pointState[HW_STATE_WORDS];
  GLfloat texCoordBias;
  GLfloat texelCentre;
  GLubyte rebindObject;
  GLubyte alpha4Active;
  GLuint secondPass;  // 0xFFFFFFFF: no second blending pass
  GLuint triangleObject;
  HwNotifier *sharedNotifier;
  HwContext *context;
  GLuint minWords;  // early kick-off threshold
  GLuint generation;
  HwNotifier *errorNotifier;
  HwNotifier *syncNotifier;
  HwNotifier *notifierBlock;
  HANDLE section;
  SharedSectionHeader *sectionView;
  HANDLE sharedMutex;
  GLuint progress;  // HwProgressBit of every bring-up step done
  GLuint channelWords[3];
  GLuint lastGeneration;
  GLuint regionAddress;
  uintptr_t frameBufferBase;  // where this process sees the frame buffer
  GLuint regionSize;
  GLuint frameDmaSize;  // bytes of the frame buffer the frame-buffer DMA objects cover
  void *cmdBufMemory;
  GLuint kickoffCount;
  GLuint chipSwaps;  // swaps whose copies the chip's blit made
  GLuint maxTexSize;
  GLuint maxPciTexHeapSize;
  GLuint vidMemMinTexWidth;
  GLuint surfaceWords[6];  // 0xFFFFFFFF forces a re-send
  // Drawable coordinates plus these are the colour surface's: negative for a front whose window
  // begins left of or above the screen, whose surface then starts at the screen's edge.
  GLint surfaceShiftX, surfaceShiftY;
  HwTexMemory *whiteTexture;
  HwTexMemory *pointTexture;
  HwTexMemory *lineTexture;
  GLubyte halfIndex;
  GLubyte triStateDirty;
  GLubyte lineStateDirty;
  GLubyte pointStateDirty;
  GLubyte softwareFallback;  // the current state is drawn in software
  GLubyte pending;           // primitives or clears sit in the push buffer
  GLubyte stateKind;
  GLubyte useVertexColour;
  GLubyte vertexAlphaOnly;  // without the vertex colour, the fragment's alpha still counts
  GLubyte lost;  // the hardware cannot be used
  GLubyte windowChanged;  // another drawable, or the window moved or changed size: clip sent again
  PciHeapControl *pciHeap;
  void *directDraw;
  HwTexMemory *lruHead;  // least recently used resident texture record
  HwTexMemory *lruTail;  // most recently used
};

// Bring-up steps recorded in `progress`, in the order the bring-up takes them.
enum : GLuint {
  HW_PROGRESS_SETTINGS = 0x1000000,
  HW_PROGRESS_DIRECT_DRAW = 0x100,
  HW_PROGRESS_MUTEX = 0x1,
  HW_PROGRESS_SECTION = 0x2,
  HW_PROGRESS_DEVICE = 0x4,
  HW_PROGRESS_REGION = 0x8,
  HW_PROGRESS_NOTIFIERS = 0x10,
  HW_PROGRESS_ERROR_DMA = 0x20,
  HW_PROGRESS_SYNC_DMA = 0x40,
  HW_PROGRESS_SHARED_DMA = 0x80,
  HW_PROGRESS_GAMMA = 0x400000,
  HW_PROGRESS_CMD_BUF = 0x200,
  HW_PROGRESS_CMD_BUF_DMA = 0x400,
  HW_PROGRESS_FRAME_DMA = 0x1000,
  HW_PROGRESS_FRAME_DMA2 = 0x2000,
  HW_PROGRESS_PCI_HEAP = 0x200000,
  HW_PROGRESS_PCI_HEAP_DMA = 0x4000,
  HW_PROGRESS_WHITE_TEXTURE = 0x40000,
  HW_PROGRESS_POINT_TEXTURE = 0x80000,
  HW_PROGRESS_LINE_TEXTURE = 0x100000,
  HW_PROGRESS_CHANNEL = 0x8000,
  HW_PROGRESS_REGISTERED = 0x10000,
  HW_PROGRESS_OBJECTS = 0x20000,
};

// 16 bytes the chip writes; byte 15 is 0xFF while a notification is outstanding.
struct HwNotifier {
  GLubyte bytes[15];
  volatile GLubyte status;
};

// The start of the section every process of the client driver maps; the offsets are a shared
// format. `nextClientId` sits in the header's zero area: a counter raised under the system-wide
// mutex, so that no two contexts of any process share the id that names their DMA objects.
struct SharedSectionHeader {
  GLuint attachCount;
  HwNotifier notifier;
  GLuint nextClientId;
  GLuint zero[9];  // the PCI heap's shared words (hw_pci_heap.h), the rest left zero
  GLuint dataArea;  // offset 64 in the view of the process that mapped last
};
static_assert(sizeof(HwNotifier) == 16, "HwNotifier");
static_assert(sizeof(SharedSectionHeader) == 64, "SharedSectionHeader");

// Low halves of the client's DMA handles, (clientId << 16) + the value; the error notifier's is
// one below the others' base.
enum : GLuint {
  HW_HANDLE_ERROR_NOTIFIER = 0x0FFDu - 0x10000u,
  HW_HANDLE_SYNC_NOTIFIER = 0x1001,
  HW_HANDLE_SHARED_NOTIFIER = 0x1002,
  HW_HANDLE_FRAME = 0x1003,
  HW_HANDLE_PCI_HEAP = 0x1005,
  HW_HANDLE_FRAME2 = 0x1006,
  HW_HANDLE_CMD_BUF = 0x1007,
  HW_HANDLE_CHANNEL = 0x1234,
};
static inline GLuint __glHwHandle(const HwChannelState *state, GLuint low) { return (state->clientId << 16) + low; }
