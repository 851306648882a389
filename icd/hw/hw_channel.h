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
  void *cmdBufMemory;
  GLuint kickoffCount;
  GLuint maxTexSize;
  GLuint maxPciTexHeapSize;
  GLuint vidMemMinTexWidth;
  GLuint surfaceWords[6];  // 0xFFFFFFFF forces a re-send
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
  GLubyte lost;  // the hardware cannot be used
  PciHeapControl *pciHeap;
  void *directDraw;
  HwTexMemory *lruHead;  // least recently used resident texture record
  HwTexMemory *lruTail;  // most recently used
};

// Bring-up steps recorded in `progress`, in the order the bring-up takes them.
enum : GLuint {
  HW_PROGRESS_SETTINGS = 0x1000000,
};
