// Opens, closes and requests: each goes to the core under the shim lock; the first open binds.
#include "shim.h"

// IRPs enter at KvgfxDispatch, which picks a path by major function, stores the resulting status
// and completes the IRP. An open first makes sure the core is bound, then calls the core's open
// entry; a close goes straight to the close entry. A device control is looked up by code in
// kRmRequests, and the slot found there selects both the wrapper in kRoutines and the core's
// handler. Calls through the entry table run between KvgfxLock and KvgfxUnlock, so the core sees
// the requesting file object as its current client.
typedef ULONG (NTAPI *KvgfxCoreCall)(void);

// Runs one core entry for an IRP's client under the lock.
static ULONG call_core(KvgfxCoreCall entry, PFILE_OBJECT client) {
  // The shim lock is a spin lock, so the entry runs at DISPATCH_LEVEL and must not block; services
  // that wait drop the lock first.
  KvgfxLock(client);
  ULONG result = entry();
  KvgfxUnlock();
  return result;
}

static NTSTATUS KvgfxCallOpen(PFILE_OBJECT client) {
  // The core's open and close answer nonzero for success, the reverse of services such as
  // osAllocMem, where 0 is success.
  return call_core(KvgfxExtension()->coreEntryTable.coreOpen, client) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

static NTSTATUS KvgfxCallClose(PFILE_OBJECT client) {
  return call_core(KvgfxExtension()->coreEntryTable.coreClose, client) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// The length rule: a notice needs either length to be its block size, every other request both.
static BOOLEAN lengths_right(ULONG slot, ULONG inLength, ULONG outLength) {
  ULONG size = kRmRequests[slot].blockSize;
  if (kRmRequests[slot].code == RM_POST_MODE_SET || kRmRequests[slot].code == RM_PRE_MODE_SET) {
    // With a block size of 16, a notice of 16 bytes in and 0 out passes here, while any other
    // request with those lengths is refused below.
    return inLength == size || outLength == size;
  }
  return inLength == size && outLength == size;
}

static NTSTATUS forward(ULONG slot, PVOID block, ULONG inLength, ULONG outLength, PFILE_OBJECT client) {
  // Checked before the lock is taken, so the handler is not called for a block of the wrong
  // length.
  if (!lengths_right(slot, inLength, outLength)) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // A notice shorter in one direction still reaches the core with a whole block; the I/O
  // manager's system buffer is as long as the longer of the two.
  KvgfxLock(client);
  KvgfxExtension()->coreEntryTable.handlers[slot](block);
  KvgfxUnlock();
  // Success means only that the lengths were right and the handler ran; no result is taken from
  // the handler itself.
  return STATUS_SUCCESS;
}

// Each wrapper fixes one slot number, which must equal its own position in kRoutines and the index
// of its request in kRmRequests and in the core's handlers.
static NTSTATUS KvgfxCallGetDeviceName(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(0, b, i, o, c); }
static NTSTATUS KvgfxCallAllocContextDma(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(1, b, i, o, c); }
static NTSTATUS KvgfxCallFree(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(2, b, i, o, c); }
static NTSTATUS KvgfxCallOpenChannel(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(3, b, i, o, c); }
static NTSTATUS KvgfxCallCloseChannel(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(4, b, i, o, c); }
static NTSTATUS KvgfxCallAllocDmaChannel(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(5, b, i, o, c); }
static NTSTATUS KvgfxCallFreeDmaChannel(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(6, b, i, o, c); }
static NTSTATUS KvgfxCallQueryDmaChannel(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(7, b, i, o, c); }
static NTSTATUS KvgfxCallGetRegion(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(8, b, i, o, c); }
static NTSTATUS KvgfxCallReleaseRegion(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(9, b, i, o, c); }
static NTSTATUS KvgfxCallPostModeSet(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(10, b, i, o, c); }
static NTSTATUS KvgfxCallPreModeSet(PVOID b, ULONG i, ULONG o, PFILE_OBJECT c) { return forward(11, b, i, o, c); }

typedef NTSTATUS (*KvgfxRequestRoutine)(PVOID block, ULONG inLength, ULONG outLength, PFILE_OBJECT client);
static const KvgfxRequestRoutine kRoutines[RM_REQUEST_COUNT] = {
    KvgfxCallGetDeviceName, KvgfxCallAllocContextDma, KvgfxCallFree,           KvgfxCallOpenChannel,
    KvgfxCallCloseChannel,  KvgfxCallAllocDmaChannel, KvgfxCallFreeDmaChannel, KvgfxCallQueryDmaChannel,
    KvgfxCallGetRegion,     KvgfxCallReleaseRegion,   KvgfxCallPostModeSet,    KvgfxCallPreModeSet,
};

static NTSTATUS create(PFILE_OBJECT client) {
  // The gate resets itself when a wait succeeds, so one opener at a time gets past; later ones
  // wait until the bind has been decided.
  KeWaitForSingleObject(&g_kvgfx.bindGate, 0, KernelMode, FALSE, nullptr);
  if (!g_kvgfx.bound) {
    // Set before the attempt and whatever its result: a failed bind is not retried, and later
    // opens get the same stored status.
    g_kvgfx.bound = TRUE;
    g_kvgfx.bindStatus = KvgfxAttachCore(KvgfxExtension());
  }
  NTSTATUS status = g_kvgfx.bindStatus;
  // The gate must be set on the failure path too, or every later open would wait forever.
  KeSetEvent(&g_kvgfx.bindGate, 0, FALSE);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  return KvgfxCallOpen(client);
}

static NTSTATUS device_control(PIRP irp, PIO_STACK_LOCATION stack) {
  ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  for (ULONG slot = 0; slot < RM_REQUEST_COUNT; slot++) {
    if (kRmRequests[slot].code != code) {
      continue;
    }
    // The mode-set notices change what the display shows: only the miniport, a kernel-mode
    // requestor, may send them.
    if ((code == RM_POST_MODE_SET || code == RM_PRE_MODE_SET) && irp->RequestorMode != KernelMode) {
      return STATUS_INVALID_PARAMETER;
    }
    // The one system buffer holds both input and output, so the core's changes to the block are
    // what goes back to the caller.
    NTSTATUS status = kRoutines[slot](irp->AssociatedIrp.SystemBuffer, inLength, outLength, stack->FileObject);
    if (NT_SUCCESS(status)) {
      ULONG size = kRmRequests[slot].blockSize;
      // This is the byte count the I/O manager copies back, so it may not exceed the caller's
      // buffer: a 16-byte block with outLength 0 gives 0.
      irp->IoStatus.Information = size < outLength ? size : outLength;
    }
    return status;
  }
  return STATUS_INVALID_PARAMETER;
}

NTSTATUS NTAPI KvgfxDispatch(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status;
  switch (stack->MajorFunction) {
  case IRP_MJ_CREATE: status = create(stack->FileObject); break;
  case IRP_MJ_CLOSE: status = KvgfxCallClose(stack->FileObject); break;
  case IRP_MJ_DEVICE_CONTROL: status = device_control(irp, stack); break;
  default: status = STATUS_INVALID_PARAMETER; break;
  }
  irp->IoStatus.Status = status;
  // The IRP may be gone once it is completed, so the status is returned from the local variable
  // and not read back from it.
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}
