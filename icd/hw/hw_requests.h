// Senders of the resource-manager requests on "\\.\KVGFX", the device hooks and the registration
// with the display driver (escape 0x6988).
#pragma once

#include "hw/hw_context.h"

// Where RmQueryDmaChannel has the core write the three channel words: a word pointing at them,
// and the words preset to 0xFFFFFFFF. Lives in the client's own memory, not on its stack.
struct HwChannelQuery {
  GLuint words;
  GLuint channelWords[3];
};

// The senders carry the request blocks' own names, so they live apart from the blocks' types:
// send::RmFree(device, handle) sends an RmFree block.
namespace send {
GLuint RmGetDeviceName(HANDLE device, GLuint index, char *name);  // name: RM_DEVICE_NAME_BUFFER bytes
GLuint RmAllocContextDma(HANDLE device, GLuint handle, GLuint contextClass, const void *base, GLuint limit);
GLuint RmFree(HANDLE device, GLuint handle);
GLuint RmAllocDmaChannel(HANDLE device, GLuint channel, GLuint deviceClass, GLuint errorNotifier, GLuint pushBuffer);
GLuint RmFreeDmaChannel(HANDLE device, GLuint deviceClass, GLuint channel);
GLuint RmGetRegion(HANDLE device, const char *name, GLuint *address, GLuint *size);
GLuint RmReleaseRegion(HANDLE device, GLuint address);
GLuint RmQueryDmaChannel(HANDLE device, GLuint channel, HwChannelQuery *query);
}  // namespace send

HANDLE __glHwOpenHook(HANDLE device);
void __glHwCloseHook(HANDLE device);
// Tells the display driver the attach count; its answer, the display mode counter, becomes
// `generation` and `lastGeneration`. True when the escape answered.
GLuint __glHwRegisterClient(HwChannelState *state, GLuint count);
