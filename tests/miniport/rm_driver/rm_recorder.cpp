// A stand-in for the resource-manager device in the miniport's tests: creates "\Device\kvgfx",
// prints every device control it receives, marks the block it was given and refuses the one
// code the real device does not know.
#include <string.h>

#include "nt/ntddk.h"

static PDEVICE_OBJECT g_device;

static NTSTATUS NTAPI dispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
    BYTE *buffer = (BYTE *)irp->AssociatedIrp.SystemBuffer;
    DbgPrint("rm %08x in %u out %u first %02x\n", (unsigned)code, (unsigned)in, (unsigned)out, in ? buffer[0] : 0);
    if (code == 0x80102000) {
      status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (out >= 4) {
      ULONG answer = 0x600D0000 | code >> 16;
      memcpy(buffer, &answer, 4);
      information = out;
    }
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) { IoDeleteDevice(g_device); }

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, KTEXT("\\Device\\kvgfx"));
  NTSTATUS status = IoCreateDevice(driver, 0, &name, 0x22, 0, FALSE, &g_device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
