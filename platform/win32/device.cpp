// CreateFileA and DeviceIoControl on devices ("\\.\KVGFX"): the handle holds the kernel's file
// object, opened in user mode by the current process, and every request goes through the kernel
// stand-in's I/O manager as it would from that process.
#include <stdlib.h>
#include <string.h>

#include "win32/kernel_object.h"
#include "win32/process_internal.h"

namespace {

struct Device {
  KernelObject object;   // first, so a KernelObject pointer is the device
  void *file;            // the kernel's file object
  void *process;         // the kernel's process that opened it
};

void DeviceDestroy(KernelObject *object) {
  Device *device = (Device *)object;
  // The driver sees the cleanup and close in the opener's context, as when NT closes the handle
  // of a process; only the closing thread attaches to it, the others run on where they are.
  const KvKernelEntries *kernel = KvKernel();
  void *previous = kernel->attachProcess(device->process);
  kernel->closeFile(device->file);
  kernel->attachProcess(previous);
  free(device);
}

const KernelObjectOps gDeviceOps = {"device", DeviceDestroy, nullptr};

// The Win32 error for a kernel status, as kernel32 translates the common ones.
DWORD ErrorOf(LONG status) {
  switch ((ULONG)status) {
    case 0x80000005u: return ERROR_MORE_DATA;              // STATUS_BUFFER_OVERFLOW
    case 0xC0000005u: return ERROR_NOACCESS;               // STATUS_ACCESS_VIOLATION
    case 0xC000000Du: return ERROR_INVALID_PARAMETER;      // STATUS_INVALID_PARAMETER
    case 0xC0000010u: return ERROR_INVALID_FUNCTION;       // STATUS_INVALID_DEVICE_REQUEST
    case 0xC0000022u: return ERROR_ACCESS_DENIED;          // STATUS_ACCESS_DENIED
    case 0xC0000023u: return ERROR_INSUFFICIENT_BUFFER;    // STATUS_BUFFER_TOO_SMALL
    case 0xC0000034u: return ERROR_FILE_NOT_FOUND;         // STATUS_OBJECT_NAME_NOT_FOUND
    case 0xC000009Au: return ERROR_NO_SYSTEM_RESOURCES;    // STATUS_INSUFFICIENT_RESOURCES
    case 0xC00000BBu: return ERROR_NOT_SUPPORTED;          // STATUS_NOT_SUPPORTED
    case 0xC000000Eu: return ERROR_FILE_NOT_FOUND;         // STATUS_NO_SUCH_DEVICE
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, void *security, DWORD disposition, DWORD flags,
                          HANDLE templateFile) {
  // Only devices can be opened: the emulated system has no file system.
  const KvKernelEntries *kernel = KvKernel();
  if (!name || strncmp(name, "\\\\.\\", 4) != 0 || disposition != OPEN_EXISTING) {
    SetLastError(name ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!kernel->openFile) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  void *file = nullptr;
  LONG status = kernel->openFile(name, 1 /* UserMode */, &file);
  if (status < 0) {
    SetLastError(ErrorOf(status));
    return INVALID_HANDLE_VALUE;
  }
  Device *device = (Device *)calloc(1, sizeof(Device));
  if (!device) {
    kernel->closeFile(file);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  KernelObjectInit(&device->object, &gDeviceOps);
  device->file = file;
  device->process = KvCurrentKernelProcess();
  SetLastError(ERROR_SUCCESS);
  HANDLE handle = KernelHandleCreate(&device->object);
  return handle ? handle : INVALID_HANDLE_VALUE;
}

BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD code, LPVOID input, DWORD inputBytes, LPVOID output,
                            DWORD outputBytes, LPDWORD returned, void *overlapped) {
  KvUserCall call(KV_CALLER_STACK(8));
  if (call.refused()) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // Requests complete before the call returns; without an OVERLAPPED, NT needs the count's word.
  if (overlapped || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  KernelObject *object = KernelHandleGet(handle, &gDeviceOps);
  if (!object)
    return FALSE;
  Device *device = (Device *)object;
  const KvKernelEntries *kernel = KvKernel();
  // The buffers are probed in the caller's own memory by the kernel's I/O manager, as on NT: no
  // other memory is taken for the caller's.
  ULONG_PTR information = 0;
  LONG status = kernel->deviceIoControlFile(device->file, code, input, inputBytes, output, outputBytes, &information);
  KernelObjectRelease(object);
  *returned = (DWORD)information;
  if (status != 0) {
    SetLastError(ErrorOf(status));
    return FALSE;
  }
  return TRUE;
}
