// Vnxgfx, the resource-manager shim driver: its device extension, the shim-wide state beside it,
// and the steps shared by its files.
#pragma once

#include "nt/ntddk.h"
#include "rm_core.h"
#include "rm_requests.h"

typedef struct KvgfxDeviceExtension {
  PDEVICE_OBJECT deviceObject;
  PKINTERRUPT interruptObject;
  OsServiceTable osServiceTable;
  CoreEntryTable coreEntryTable;
  ULONG busType;
  ULONG busNumber;
  ULONG deviceNumber;
  UCHAR interruptLine;
  UCHAR interruptPin;
  ULONG registerBase;
  ULONG frameBufferBase;
  PDEVICE_OBJECT coreDevice;
  PFILE_OBJECT coreFile;
} KvgfxDeviceExtension;

// What the shim handed out through osAllocMem: a free checks the block's own size word against
// this, never trusting memory the core may have overwritten.
typedef struct KvgfxPoolRecord {
  UCHAR *block;
  ULONG total;
} KvgfxPoolRecord;

typedef struct KvgfxShimState {
  KSPIN_LOCK lock;
  KIRQL savedIrql;
  BOOLEAN lockHeld;           // held for a core call: waiting services drop it
  PFILE_OBJECT currentClient;
  BOOLEAN bound;
  NTSTATUS bindStatus;
  KEVENT bindGate;            // serialises opens with the bind
  KSEMAPHORE semaphores[2];
  ULONG debugLevel;
  PDEVICE_OBJECT device;      // null once deleted
  BOOLEAN linkExists;
  KvgfxPoolRecord *poolRecords;   // pool of its own; freed with the last block
  ULONG poolRecordCount;
  ULONG poolRecordCapacity;
} KvgfxShimState;

extern KvgfxShimState g_kvgfx;

static inline KvgfxDeviceExtension *KvgfxExtension(void) {
  return (KvgfxDeviceExtension *)g_kvgfx.device->DeviceExtension;
}

// Start, scan and unload.
NTSTATUS NTAPI KvgfxDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
VOID NTAPI KvgfxUnload(PDRIVER_OBJECT driver);
NTSTATUS KvgfxFindDevice(KvgfxDeviceExtension *extension);
BOOLEAN KvgfxProbeRegisterBar(ULONG bar1, ULONG busNumber);
void KvgfxDeleteDeviceAndLink(void);

// Bind.
NTSTATUS KvgfxAttachCore(KvgfxDeviceExtension *extension);
NTSTATUS KvgfxOpenCore(KvgfxDeviceExtension *extension);
NTSTATUS KvgfxExchangeTables(KvgfxDeviceExtension *extension);
NTSTATUS KvgfxConnectInterrupt(KvgfxDeviceExtension *extension);
BOOLEAN NTAPI KvgfxSyncEnableInterrupts(PVOID context);
void KvgfxCloseCore(KvgfxDeviceExtension *extension);

// Requests.
NTSTATUS NTAPI KvgfxDispatch(PDEVICE_OBJECT device, PIRP irp);
BOOLEAN NTAPI KvgfxIsr(PKINTERRUPT interrupt, PVOID serviceContext);
VOID NTAPI KvgfxDpc(PKDPC dpc, PVOID deferredContext, PVOID argument1, PVOID argument2);

// The shim lock around core calls, and its release around services that wait.
void KvgfxLock(PFILE_OBJECT client);
void KvgfxUnlock(void);
typedef struct KvgfxLockDrop {
  BOOLEAN dropped;
  PFILE_OBJECT client;
} KvgfxLockDrop;
KvgfxLockDrop KvgfxDropLock(void);
void KvgfxRetakeLock(KvgfxLockDrop drop);

// The services table handed to the core.
void KvgfxFillServiceTable(OsServiceTable *table);
ULONG NTAPI osMapPhysicalMemory(ULONG busNumber, ULONG physical, ULONG length, PVOID *out);
ULONG NTAPI osUnmapMemory(PVOID address, ULONG length);
VOID NTAPI osDbgPrintString(PCSTR message);
