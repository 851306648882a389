// A small kernel driver for the kernel stand-in's tests: one device with a link, dispatch routines
// that print what they are given, and requests that show the buffered transfer, a leaked pool
// block, a locked user buffer and a spin-lock misuse.
#include <string.h>

#include "nt/ntddk.h"
#include "test_driver.h"

static PDEVICE_OBJECT g_device;
static KSPIN_LOCK g_lock;

// Locks the buffer a request names, in the requestor's mode, and unlocks it again.
static NTSTATUS lock_user(const BYTE *buffer, KPROCESSOR_MODE mode) {
  TestLockRequest request;
  memcpy(&request, buffer, sizeof(request));
  PMDL mdl = IoAllocateMdl((PVOID)(ULONG_PTR)request.address, request.length, FALSE, FALSE, nullptr);
  if (!mdl) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  volatile NTSTATUS status = STATUS_SUCCESS;
  NT_TRY {
    MmProbeAndLockPages(mdl, mode, IoModifyAccess);
  } NT_EXCEPT {
    status = NT_EXCEPTION_CODE();
  } NT_END_TRY
  if (NT_SUCCESS(status)) {
    MmUnlockPages(mdl);
  }
  IoFreeMdl(mdl);
  return status;
}

static NTSTATUS NTAPI dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  BYTE *buffer = (BYTE *)irp->AssociatedIrp.SystemBuffer;
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  switch (stack->MajorFunction) {
  case IRP_MJ_CREATE: DbgPrint("create mode %d\n", irp->RequestorMode); break;
  case IRP_MJ_CLEANUP: DbgPrint("cleanup\n"); break;
  case IRP_MJ_CLOSE: DbgPrint("close\n"); break;
  case IRP_MJ_DEVICE_CONTROL:
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case TEST_IOCTL_ECHO:
      // Adds one to each input byte in place and reports the whole output length, so the bytes
      // past the input show what the system buffer held; says it was reached.
      DbgPrint("echo\n");
      for (ULONG i = 0; i < in && i < out; i++) {
        buffer[i]++;
      }
      information = out;
      break;
    case TEST_IOCTL_LEAK:
      ExAllocatePoolWithTag(NonPagedPool, 24, 0x6B61654C);
      break;
    case TEST_IOCTL_LOCK_USER:
      status = in < sizeof(TestLockRequest) ? STATUS_INVALID_PARAMETER : lock_user(buffer, irp->RequestorMode);
      break;
    case TEST_IOCTL_RELEASE_UNHELD:
      KeReleaseSpinLock(&g_lock, PASSIVE_LEVEL);
      break;
    default: status = STATUS_INVALID_DEVICE_REQUEST; break;
    }
    break;
  default: status = STATUS_INVALID_DEVICE_REQUEST; break;
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link;
  RtlInitUnicodeString(&link, KTEXT("\\DosDevices\\KvTest"));
  IoDeleteSymbolicLink(&link);
  IoDeleteDevice(g_device);
}

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  UNICODE_STRING name, link;
  RtlInitUnicodeString(&name, KTEXT("\\Device\\kvtest"));
  RtlInitUnicodeString(&link, KTEXT("\\DosDevices\\KvTest"));
  NTSTATUS status = IoCreateDevice(driver, 16, &name, 0x8000, 0, FALSE, &g_device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(g_device);
    return status;
  }
  KeInitializeSpinLock(&g_lock);
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
  driver->DriverUnload = unload;
  DbgPrint("loaded with %u path characters\n", (unsigned)(path->Length / 2));
  return STATUS_SUCCESS;
}
