// The chip's interrupt: the core decides at device IRQL, its deferred work runs under the lock.
#include "shim.h"

// The interrupt routine asks the core about the interrupt and, when the core wants deferred work,
// queues KvgfxDpc, which runs that work under the shim lock and then has the core enable
// interrupts.
BOOLEAN NTAPI KvgfxIsr(PKINTERRUPT interrupt, PVOID serviceContext) {
  (void)interrupt;
  PDEVICE_OBJECT device = (PDEVICE_OBJECT)serviceContext;
  KvgfxDeviceExtension *extension = (KvgfxDeviceExtension *)device->DeviceExtension;
  ULONG claimed = 0;
  BOOLEAN queued = FALSE;
  if (extension->coreEntryTable.coreIsr(&claimed)) {
    queued = IoRequestDpc(device, device->CurrentIrp, extension);
  }
  return claimed != 0 || queued;
}

VOID NTAPI KvgfxDpc(PKDPC dpc, PVOID deferredContext, PVOID argument1, PVOID argument2) {
  (void)dpc;
  (void)argument1;
  // IoRequestDpc hands its context over as the last argument, so the extension arrives here and
  // not in deferredContext.
  KvgfxDeviceExtension *extension = (KvgfxDeviceExtension *)argument2;
  (void)deferredContext;
  KeAcquireSpinLockAtDpcLevel(&g_kvgfx.lock);
  extension->coreEntryTable.coreDpc();
  KeReleaseSpinLockFromDpcLevel(&g_kvgfx.lock);
  extension->coreEntryTable.coreEnableInterrupts();
}
