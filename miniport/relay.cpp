// The kernel link to the resource-manager shim's device, through which the display driver's
// resource-manager requests and the mode set's notices pass. The request block is the request's
// input and output: the shim's answer, status word included, is in it when the relay returns.
#include <string.h>

#include "miniport.h"

#define ALL_ACCESS 0x1F01FF

static PFILE_OBJECT g_rmFile;
static PDEVICE_OBJECT g_rmDevice;

BOOLEAN MiniportLinkOpen(void) { return g_rmFile != nullptr; }

VP_STATUS MiniportOpenResourceManager(void) {
  g_rmFile = nullptr;
  g_rmDevice = nullptr;
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, KTEXT("\\Device\\kvgfx"));
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoGetDeviceObjectPointer(&name, ALL_ACCESS, &file, &device))) {
    return ERROR_INVALID_PARAMETER;
  }
  if (!NT_SUCCESS(ObReferenceObjectByPointer(device, ALL_ACCESS, nullptr, KernelMode))) {
    ObDereferenceObject(file);
    return ERROR_INVALID_PARAMETER;
  }
  g_rmFile = file;
  g_rmDevice = device;
  return NO_ERROR;
}

void MiniportCloseResourceManager(void) {
  if (g_rmDevice) {
    ObDereferenceObject(g_rmDevice);
  }
  if (g_rmFile) {
    ObDereferenceObject(g_rmFile);
  }
  g_rmDevice = nullptr;
  g_rmFile = nullptr;
}

// The block whose address is the first word of the input; null when the input holds no address.
static PVOID block_of(PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < 4 || !packet->InputBuffer) {
    return nullptr;
  }
  ULONG address;
  memcpy(&address, packet->InputBuffer, 4);
  return (PVOID)(ULONG_PTR)address;
}

static bool send(ULONG code, PVOID block, ULONG size) {
  if (!g_rmFile) {
    return false;
  }
  IO_STATUS_BLOCK iosb;
  memset(&iosb, 0, sizeof(iosb));
  PIRP irp = IoBuildDeviceIoControlRequest(code, g_rmDevice, block, size, block, size, FALSE, nullptr, &iosb);
  if (!irp) {
    return false;
  }
  return NT_SUCCESS(IofCallDriver(g_rmDevice, irp));
}

// The mode set's notices pass their block by pointer: it lives on the kernel stack, whose address
// need not fit the 32-bit word of a relayed request.
BOOLEAN MiniportRelayBlock(ULONG code, PVOID block, ULONG size) { return send(code, block, size); }

BOOLEAN MiniportRelayIoctl(PVIDEO_REQUEST_PACKET packet) {
  PVOID block = block_of(packet);
  return block && send(packet->IoControlCode, block, packet->OutputBufferLength);
}

VP_STATUS MiniportRelayFixedIoctl(PVIDEO_REQUEST_PACKET packet) {
  PVOID block = block_of(packet);
  if (!block) {
    return ERROR_INVALID_PARAMETER;
  }
  bool large = packet->IoControlCode == 0x80072000;
  ULONG size = large ? 36 : 20, statusOffset = large ? 32 : 16;
  if (!send(packet->IoControlCode, block, size)) {
    ULONG failed = 1;
    memcpy((PUCHAR)block + statusOffset, &failed, 4);
  }
  return NO_ERROR;
}
