// Loading and unloading the shim: the device and its link, the chip's PCI function, and at unload
// whatever of the bind still exists.
#include "shim.h"

// Loading creates the device and its link, prepares the state that opens and interrupts share, and
// looks for the chip; the core itself is not bound until the first open. g_kvgfx records what
// exists, so a failed load and an unload can use the same cleanup.
KvgfxShimState g_kvgfx;

static UNICODE_STRING device_name(void) {
  UNICODE_STRING name;
  // The returned structure only points at the literal, which lives as long as the driver, so
  // handing it back by value is sound.
  RtlInitUnicodeString(&name, KTEXT("\\Device\\kvgfx"));
  return name;
}

static UNICODE_STRING link_name(void) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, KTEXT("\\DosDevices\\kvgfx"));
  return name;
}

void KvgfxDeleteDeviceAndLink(void) {
  // The flag and the pointer are cleared after use, so this works on a half-finished load and does
  // nothing when called again.
  if (g_kvgfx.linkExists) {
    UNICODE_STRING link = link_name();
    IoDeleteSymbolicLink(&link);
    g_kvgfx.linkExists = FALSE;
  }
  if (g_kvgfx.device) {
    IoDeleteDevice(g_kvgfx.device);
    g_kvgfx.device = nullptr;
  }
}

NTSTATUS NTAPI KvgfxDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  (void)registryPath;
  g_kvgfx = KvgfxShimState{};
  driver->MajorFunction[IRP_MJ_CREATE] = KvgfxDispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = KvgfxDispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = KvgfxDispatch;
  driver->DriverUnload = KvgfxUnload;

  UNICODE_STRING name = device_name();
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(KvgfxDeviceExtension), &name, 0x8000, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    return status;
  }
  // KvgfxExtension reads this pointer, so it must be set before the next line.
  g_kvgfx.device = device;
  KvgfxDeviceExtension *extension = KvgfxExtension();
  *extension = KvgfxDeviceExtension{};
  extension->deviceObject = device;
  KeInitializeSpinLock(&g_kvgfx.lock);
  // The gate starts signalled, otherwise the first open would wait forever.
  KeInitializeEvent(&g_kvgfx.bindGate, SynchronizationEvent, TRUE);
  g_kvgfx.bound = FALSE;

  UNICODE_STRING link = link_name();
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) {
    KvgfxDeleteDeviceAndLink();
    return status;
  }
  g_kvgfx.linkExists = TRUE;

  status = KvgfxFindDevice(extension);
  if (!NT_SUCCESS(status)) {
    DbgPrint("KVGFX: *** Cannot find KV device\n");
    KvgfxDeleteDeviceAndLink();
    return status;
  }
  return STATUS_SUCCESS;
}

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KvgfxDriverEntry(driver, registryPath);
}

VOID NTAPI KvgfxUnload(PDRIVER_OBJECT driver) {
  (void)driver;
  // Without a successful bind there is no core to shut down, and the entry table must not be
  // called.
  if (g_kvgfx.device && g_kvgfx.bound && NT_SUCCESS(g_kvgfx.bindStatus)) {
    KvgfxDeviceExtension *extension = KvgfxExtension();
    // The interrupt goes first because KvgfxIsr calls into the core, which must still be there for
    // as long as interrupts can arrive.
    if (extension->interruptObject) {
      IoDisconnectInterrupt(extension->interruptObject);
      extension->interruptObject = nullptr;
    }
    extension->coreEntryTable.coreShutdown();
    KvgfxCloseCore(extension);
  }
  KvgfxDeleteDeviceAndLink();
}
