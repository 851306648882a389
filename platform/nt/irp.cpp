// I/O requests: building them (buffered, direct and neither transfers), passing them down the
// stack locations, completing them and copying results back, as the I/O manager does.
#include <mutex>
#include <set>
#include <stdlib.h>
#include <string.h>

#include "common/caller_stack.h"
#include "nt/nt_internal.h"

bool NtDeviceDeleted(PDEVICE_OBJECT device);

// What the I/O manager remembers about a request besides the IRP itself; it sits in front of it.
struct alignas(16) NtIrpInfo {
  ULONG outputLength;
  PMDL lockedMdl;          // direct transfers: the caller's output buffer, locked
  ULONG code;
  NT_PROCESS *requestor;   // a user-mode request's process, whose buffer the answer is copied into
};

static std::set<PIRP> &outstanding(void) {
  static std::set<PIRP> &irps = *new std::set<PIRP>;   // never destroyed, as irql.cpp
  return irps;
}

static NtIrpInfo *info_of(PIRP irp) { return (NtIrpInfo *)irp - 1; }

static PIRP allocate_irp(CCHAR stackCount) {
  size_t bytes = sizeof(NtIrpInfo) + sizeof(IRP) + (size_t)stackCount * sizeof(IO_STACK_LOCATION);
  BYTE *block = (BYTE *)calloc(1, bytes);
  if (!block) {
    return nullptr;
  }
  PIRP irp = (PIRP)(block + sizeof(NtIrpInfo));
  irp->Type = 6;
  irp->Size = (USHORT)(bytes - sizeof(NtIrpInfo));
  irp->StackCount = stackCount;
  irp->CurrentLocation = (CHAR)(stackCount + 1);
  irp->Tail.Overlay.CurrentStackLocation = (PIO_STACK_LOCATION)(irp + 1) + stackCount;
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  outstanding().insert(irp);
  return irp;
}

static void free_irp(PIRP irp) {
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    outstanding().erase(irp);
    if (info_of(irp)->requestor) {
      NtDereferenceProcess(info_of(irp)->requestor);
    }
  }
  free(info_of(irp));
}

// Builds a device control for the code's transfer method. With mode UserMode the buffers are the
// caller's user buffers, checked here. Null on failure, with its status.
static PIRP build_control(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength, PVOID output,
                          ULONG outputLength, bool internal, PIO_STATUS_BLOCK iosb, KPROCESSOR_MODE mode,
                          NTSTATUS *failure) {
  ULONG method = code & 3;
  NT_PROCESS *requestor = mode == UserMode ? NtCurrentProcess() : nullptr;
  // A user-mode caller's buffers are probed, the request and its system buffer made and the input
  // copied in under one hold of the kernel's lock: the probe and the copy are one step (memory
  // given back leaves its range under the lock before it goes), and a buffer the caller cannot
  // hand over, an unreachable size too, is refused before anything is made for it.
  std::unique_lock<std::recursive_mutex> hold(NtLock(), std::defer_lock);
  if (requestor && method != METHOD_NEITHER) {
    hold.lock();
    if ((inputLength && !NtUserRangeValid(requestor, input, inputLength, false)) ||
        (outputLength && !NtUserRangeValid(requestor, output, outputLength, method != METHOD_IN_DIRECT))) {
      *failure = STATUS_ACCESS_VIOLATION;
      return nullptr;
    }
  }
  *failure = STATUS_INSUFFICIENT_RESOURCES;
  PIRP irp = allocate_irp(device->StackSize);
  if (!irp) {
    return nullptr;
  }
  NtIrpInfo *info = info_of(irp);
  info->outputLength = outputLength;
  info->code = code;
  info->requestor = requestor;
  if (requestor) {
    NtReferenceProcess(requestor);   // its answer may complete after the process ended
  }
  irp->RequestorMode = mode;
  irp->UserIosb = iosb;
  irp->UserBuffer = output;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  if (method == METHOD_NEITHER) {
    next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    return irp;
  }
  ULONG systemBytes = method == METHOD_BUFFERED ? (inputLength > outputLength ? inputLength : outputLength) : inputLength;
  if (systemBytes) {
    BYTE *system = (BYTE *)ExAllocatePoolWithTag(NonPagedPool, systemBytes, 0x20206F49);   // "Io  "
    if (!system) {
      free_irp(irp);
      return nullptr;
    }
    // What the caller did not send shows as the marker, so a driver reading unset bytes is seen.
    memset(system, NT_BUFFER_MARKER, systemBytes);
    if (!NtCopyUser(system, input, inputLength)) {
      ExFreePool(system);
      free_irp(irp);
      *failure = STATUS_ACCESS_VIOLATION;
      return nullptr;
    }
    irp->AssociatedIrp.SystemBuffer = system;
    irp->Flags = IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
    if (method == METHOD_BUFFERED && outputLength) {
      irp->Flags |= IRP_INPUT_OPERATION;
    }
  }
  if (hold.owns_lock()) {
    hold.unlock();   // the output's lock below probes again, for as long as the request lasts
  }
  if (method != METHOD_BUFFERED && outputLength) {
    PMDL mdl = IoAllocateMdl(output, outputLength, FALSE, FALSE, nullptr);
    volatile NTSTATUS failed = mdl ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    if (mdl) {
      NT_TRY {
        NtProbeAndLockForRequest(mdl, mode, method == METHOD_IN_DIRECT ? IoReadAccess : IoWriteAccess);
      } NT_EXCEPT {
        failed = NT_EXCEPTION_CODE();
      } NT_END_TRY
    }
    if (failed != STATUS_SUCCESS) {
      *failure = failed;
      if (mdl) {
        IoFreeMdl(mdl);
      }
      if (irp->AssociatedIrp.SystemBuffer) {
        ExFreePool(irp->AssociatedIrp.SystemBuffer);
      }
      free_irp(irp);
      return nullptr;
    }
    irp->MdlAddress = mdl;
    info->lockedMdl = mdl;
  }
  return irp;
}

NTKERNELAPI PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                                     PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                                     ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                                     PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
  NTSTATUS failure;
  PIRP irp = build_control(IoControlCode, DeviceObject, InputBuffer, InputBufferLength, OutputBuffer,
                           OutputBufferLength, InternalDeviceIoControl, IoStatusBlock, KernelMode, &failure);
  if (irp) {
    irp->UserEvent = Event;
  }
  return irp;
}

NTKERNELAPI NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
  NtRequireIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver");
  if (--Irp->CurrentLocation <= 0) {
    KeBugCheckEx(0x35, (ULONG_PTR)Irp, 0, 0, 0);   // NO_MORE_IRP_STACK_LOCATIONS
  }
  PIO_STACK_LOCATION stack = --Irp->Tail.Overlay.CurrentStackLocation;
  stack->DeviceObject = DeviceObject;
  PDRIVER_DISPATCH dispatch = DeviceObject->DriverObject->MajorFunction[stack->MajorFunction];
  if (!dispatch) {
    // The I/O manager's default: a request the driver does not handle is refused.
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    Irp->IoStatus.Information = 0;
    IofCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  NTSTATUS status = dispatch(DeviceObject, Irp);
  if (status == STATUS_PENDING) {
    NtViolation("a request returned STATUS_PENDING: the drivers of this system complete every request at once");
  }
  return status;
}

NTKERNELAPI VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost) {
  // Held on through the copy of the answer into the caller's buffer, checked under it as it is
  // written, and the system buffer's release.
  std::unique_lock<std::recursive_mutex> hold(NtLock());
  if (!outstanding().count(Irp)) {
    NtViolation("IRP %p completed twice or never built", (void *)Irp);
    return;
  }
  NtIrpInfo *info = info_of(Irp);
  NTSTATUS status = Irp->IoStatus.Status;
  if (status == STATUS_PENDING) {
    NtViolation("IRP %p completed with STATUS_PENDING", (void *)Irp);
  }
  if (Irp->Flags & IRP_BUFFERED_IO) {
    if ((Irp->Flags & IRP_INPUT_OPERATION) && !NT_ERROR(status) && Irp->UserBuffer) {
      ULONG_PTR bytes = Irp->IoStatus.Information;
      if (bytes > info->outputLength) {
        // NT would copy past the caller's buffer here.
        NtViolation("IRP %p reports %lu bytes for a %lu-byte output buffer", (void *)Irp, (unsigned long)bytes,
                    (unsigned long)info->outputLength);
        bytes = info->outputLength;
      }
      // Checked again as it is written: the caller may have given the buffer up during the request
      // and another process's allocation taken its address.
      bool copied = info->requestor ? NtCopyToUser(info->requestor, Irp->UserBuffer, Irp->AssociatedIrp.SystemBuffer, bytes)
                                    : NtCopyUser(Irp->UserBuffer, Irp->AssociatedIrp.SystemBuffer, bytes);
      if (!copied) {
        // The caller took its buffer away during the request: the request fails, not the system.
        Irp->IoStatus.Status = STATUS_ACCESS_VIOLATION;
        Irp->IoStatus.Information = 0;
      }
    }
    if (Irp->Flags & IRP_DEALLOCATE_BUFFER) {
      ExFreePool(Irp->AssociatedIrp.SystemBuffer);
    }
  }
  hold.unlock();   // unlocking pages may release memory kept for them, which calls back outside the lock
  if (info->lockedMdl) {
    MmUnlockPages(info->lockedMdl);
    IoFreeMdl(info->lockedMdl);
  }
  if (Irp->UserIosb) {
    *Irp->UserIosb = Irp->IoStatus;
  }
  if (Irp->UserEvent) {
    KeSetEvent(Irp->UserEvent, 0, FALSE);
  }
  free_irp(Irp);
}

NTSTATUS NtSendFileRequest(PFILE_OBJECT file, UCHAR major, KPROCESSOR_MODE mode) {
  PDEVICE_OBJECT device = file->DeviceObject;
  PIRP irp = allocate_irp(device->StackSize);
  if (!irp) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  IO_STATUS_BLOCK iosb = {};
  irp->RequestorMode = mode;
  irp->UserIosb = &iosb;
  irp->Tail.Overlay.OriginalFileObject = file;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = file;
  return IofCallDriver(device, irp);
}

// What the request does once the call has entered the system.
static NTSTATUS device_control(PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                               ULONG outputLength, ULONG_PTR *information) {
  if (information) {
    *information = 0;
  }
  PDEVICE_OBJECT device = file->DeviceObject;
  if (NtDeviceDeleted(device)) {
    return STATUS_DELETE_PENDING;
  }
  IO_STATUS_BLOCK iosb = {};
  NTSTATUS failure;
  PIRP irp = build_control(code, device, input, inputLength, output, outputLength, false, &iosb, file->OpenMode,
                           &failure);
  if (!irp) {
    return failure;
  }
  irp->Tail.Overlay.OriginalFileObject = file;
  IoGetNextIrpStackLocation(irp)->FileObject = file;
  NTSTATUS status = IofCallDriver(device, irp);
  if (iosb.Status == STATUS_ACCESS_VIOLATION && !NT_ERROR(status)) {
    status = iosb.Status;   // the copy back into the caller's buffer faulted
  }
  if (information) {
    *information = iosb.Information;
  }
  return status;
}

// The system service a user-mode DeviceIoControl enters: the caller's stack is its buffer above here.
NTKERNELAPI NTSTATUS NtDeviceIoControlFile(PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                           ULONG outputLength, ULONG_PTR *information) {
  ULONG_PTR previous = NtEnterUserCall(KV_CALLER_STACK(7));
  if (previous == NT_USER_CALL_REFUSED) {
    return STATUS_ACCESS_VIOLATION;
  }
  NTSTATUS status = device_control(file, code, input, inputLength, output, outputLength, information);
  NtLeaveUserCall(previous);
  return status;
}

ULONG NtIrpTeardown(void) {
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  ULONG count = 0;
  for (PIRP irp : outstanding()) {
    NtViolation("IRP %p for code 0x%08X never completed", (void *)irp, (unsigned)info_of(irp)->code);
    count++;
  }
  return count;
}

// Files still open and devices never deleted, at the end of a test.
ULONG NtFileDeviceTeardown(void) {
  ULONG count = 0;
  for (void *file : NtObjectsOfKind(NtKindFile)) {
    NtViolation("file object on %s never closed", NtNarrow(&((PFILE_OBJECT)file)->FileName).c_str());
    count++;
  }
  for (void *device : NtObjectsOfKind(NtKindDevice)) {
    if (!NtDeviceDeleted((PDEVICE_OBJECT)device)) {
      NtViolation("device %s never deleted", NtObjectHeaderOf(device)->name.c_str());
      count++;
    }
  }
  for (void *driver : NtObjectsOfKind(NtKindDriver)) {
    NtViolation("driver %s never unloaded", NtNarrow(&((PDRIVER_OBJECT)driver)->DriverName).c_str());
    count++;
  }
  return count;
}
