// Binding the resource-manager core at the first open: its device, the exchange of tables, its
// start-up and the chip's interrupt. Each failing step undoes exactly what came before it.
#include "shim.h"

// Connects the device extension to the core driver and brings the chip's interrupt up.
// KvgfxAttachCore runs the sequence: open the core device, exchange function tables, initialise
// the core, register the DPC, connect the interrupt, enable it, start the core. The extension
// carries all the state between steps, and coreEntryTable can be called through only after the
// exchange has succeeded.
#define KVGFX_CORE_ACCESS 0x1F01FF

NTSTATUS KvgfxOpenCore(KvgfxDeviceExtension *extension) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, KTEXT("\\Device\\kvarch"));
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  if (!NT_SUCCESS(IoGetDeviceObjectPointer(&name, KVGFX_CORE_ACCESS, &file, &device))) {
    return STATUS_UNSUCCESSFUL;
  }
  // IoGetDeviceObjectPointer references only the file object, so the device needs a reference of
  // its own to balance the release in KvgfxCloseCore.
  if (!NT_SUCCESS(ObReferenceObjectByPointer(device, KVGFX_CORE_ACCESS, nullptr, KernelMode))) {
    ObDereferenceObject(file);
    return STATUS_UNSUCCESSFUL;
  }
  extension->coreDevice = device;
  extension->coreFile = file;
  return STATUS_SUCCESS;
}

// Clearing each pointer after its release makes a repeated call do nothing.
void KvgfxCloseCore(KvgfxDeviceExtension *extension) {
  if (extension->coreDevice) {
    ObDereferenceObject(extension->coreDevice);
    extension->coreDevice = nullptr;
  }
  if (extension->coreFile) {
    ObDereferenceObject(extension->coreFile);
    extension->coreFile = nullptr;
  }
}

NTSTATUS KvgfxExchangeTables(KvgfxDeviceExtension *extension) {
  KvgfxFillServiceTable(&extension->osServiceTable);
  IO_STATUS_BLOCK iosb = {};
  // One request carries both tables: ours goes in as the input buffer and the core's comes back in
  // the output buffer.
  PIRP irp = IoBuildDeviceIoControlRequest(RM_CORE_BIND, extension->coreDevice, &extension->osServiceTable,
                                           sizeof(OsServiceTable), &extension->coreEntryTable, sizeof(CoreEntryTable),
                                           FALSE, nullptr, &iosb);
  if (!irp) {
    return STATUS_UNSUCCESSFUL;
  }
  if (!NT_SUCCESS(IoCallDriver(extension->coreDevice, irp))) {
    return STATUS_UNSUCCESSFUL;
  }
  return STATUS_SUCCESS;
}

// KeSynchronizeExecution calls this at the interrupt's IRQL with its spin lock held, so KvgfxIsr
// cannot run meanwhile and nothing here may wait. Its return value becomes that call's result, and
// FALSE would make KvgfxAttachCore undo everything.
BOOLEAN NTAPI KvgfxSyncEnableInterrupts(PVOID context) {
  KvgfxDeviceExtension *extension = (KvgfxDeviceExtension *)context;
  extension->coreEntryTable.coreEnableInterrupts();
  return TRUE;
}

NTSTATUS KvgfxConnectInterrupt(KvgfxDeviceExtension *extension) {
  extension->coreEntryTable.corePreConnect();
  KIRQL irql = 0;
  KAFFINITY affinity = 0;
  ULONG vector = HalGetInterruptVector(PCIBus, extension->busNumber, extension->interruptLine,
                                       extension->interruptLine, &irql, &affinity);
  if (vector == 0) {
    return STATUS_UNSUCCESSFUL;
  }
  // The vector is connected as shareable, so KvgfxIsr may also be called for another device's
  // interrupt.
  return IoConnectInterrupt(&extension->interruptObject, KvgfxIsr, extension->deviceObject, nullptr, vector, irql, irql,
                            LevelSensitive, TRUE, affinity, FALSE);
}

NTSTATUS KvgfxAttachCore(KvgfxDeviceExtension *extension) {
  NTSTATUS status = KvgfxOpenCore(extension);
  if (!NT_SUCCESS(status)) {
    KvgfxDeleteDeviceAndLink();
    return status;
  }
  if (!NT_SUCCESS(KvgfxExchangeTables(extension))) {
    KvgfxCloseCore(extension);
    KvgfxDeleteDeviceAndLink();
    return STATUS_UNSUCCESSFUL;
  }
  const CoreEntryTable *core = &extension->coreEntryTable;
  if (!core->coreInit(extension->busNumber, extension->registerBase, extension->frameBufferBase,
                      extension->interruptLine, extension->interruptPin)) {
    KvgfxCloseCore(extension);
    KvgfxDeleteDeviceAndLink();
    return STATUS_UNSUCCESSFUL;
  }
  // Must precede the connection, because KvgfxIsr can run as soon as that succeeds.
  IoInitializeDpcRequest(extension->deviceObject, KvgfxDpc);
  status = KvgfxConnectInterrupt(extension);
  if (!NT_SUCCESS(status)) {
    extension->interruptObject = nullptr;
    // Needed from here on because coreInit has succeeded; the earlier failure paths only close the
    // core.
    core->coreShutdown();
    KvgfxCloseCore(extension);
    KvgfxDeleteDeviceAndLink();
    return status;
  }
  if (!KeSynchronizeExecution(extension->interruptObject, KvgfxSyncEnableInterrupts, extension)) {
    // Disconnecting first keeps KvgfxIsr from running while the core shuts down.
    IoDisconnectInterrupt(extension->interruptObject);
    extension->interruptObject = nullptr;
    core->coreShutdown();
    KvgfxCloseCore(extension);
    KvgfxDeleteDeviceAndLink();
    return STATUS_UNSUCCESSFUL;
  }
  core->coreStart();
  return STATUS_SUCCESS;
}
