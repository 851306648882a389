// The core's driver: its device "\Device\kvarch" and the bind exchange with the shim.
#include <string.h>

#include "core_state.h"
#include "kvx/engine.h"
#include "nt/nt_system.h"
#include "win32/failure.h"

// Never destroyed: a program's exit detaches the client driver, whose hardware contexts close
// their channels here, after the C library has begun destroying static objects.
RmCoreState &RmState(void) {
  static RmCoreState &state = *new RmCoreState{RmCoreDefaultConfig(), {}, {}, false, false, {}, {}, {}, {}, {}, nullptr,
                                               {}, {}, 0, nullptr, 0, 0, {}};
  return state;
}

NTKERNELAPI RmCoreConfig RmCoreDefaultConfig(void) {
  RmCoreConfig config = {};
  config.initResult = 1;
  config.openResult = 1;
  config.closeResult = 1;
  return config;
}

NTKERNELAPI void RmCoreReset(const RmCoreConfig *config) {
  RmCoreState &state = RmState();
  // What the core made in the chip goes with it.
  for (const auto &context : state.contexts) {
    RmDropContext(context.first, context.second, true);
  }
  RmDropRegions();
  for (size_t i = 0; i < state.fifos.size(); i++) {
    KvxCloseChannel();
  }
  PDEVICE_OBJECT device = state.device;
  state = RmCoreState{};
  state.config = config ? *config : RmCoreDefaultConfig();
  state.device = device;
}

NTKERNELAPI void RmCoreReconfigure(const RmCoreConfig *config) {
  RmState().config = *config;
  RmState().requestCounts.clear();
}

// The exchange hands over the core's entry points and makes it call the sender's services from
// then on: it is the shim's alone, once, until the shim shuts the core down again.
static NTSTATUS bind(PIRP irp, PIO_STACK_LOCATION stack) {
  RmCoreState &state = RmState();
  if (state.bindTaken) {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG expected = state.config.entryTableLength ? state.config.entryTableLength : (ULONG)sizeof(CoreEntryTable);
  if (state.config.refuseBind || in != sizeof(OsServiceTable) || out != expected) {
    return STATUS_INVALID_PARAMETER;
  }
  memcpy(&state.services, irp->AssociatedIrp.SystemBuffer, sizeof(OsServiceTable));
  state.bound = true;
  state.bindTaken = true;
  CoreEntryTable table;
  RmFillEntryTable(&table);
  memcpy(irp->AssociatedIrp.SystemBuffer, &table, sizeof(table));
  irp->IoStatus.Information = sizeof(table);
  return STATUS_SUCCESS;
}

static NTSTATUS NTAPI dispatch(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  irp->IoStatus.Information = 0;
  NTSTATUS status = STATUS_SUCCESS;
  if (irp->RequestorMode == UserMode) {
    // The device exists for the shim alone: no process opens it or sends it anything.
    status = STATUS_ACCESS_DENIED;
  } else if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    status = stack->Parameters.DeviceIoControl.IoControlCode == RM_CORE_BIND ? bind(irp, stack)
                                                                              : STATUS_INVALID_DEVICE_REQUEST;
  }
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) {
  (void)driver;
  RmDropRegions();
  RmState().bindTaken = false;
  if (RmState().device) {
    IoDeleteDevice(RmState().device);
    RmState().device = nullptr;
  }
}

// Objects a client left in the core when the kernel ends: a client that never closed, or a core
// that never dropped a closed client's objects.
static ULONG left_in_core(void) {
  RmCoreState &state = RmState();
  ULONG count = 0;
  for (const auto &context : state.contexts) {
    PlatformFailure("resource-manager core: DMA context 0x%08lX of client %p left", (unsigned long)context.first.second,
                    context.second.client);
    count++;
  }
  for (const auto &channel : state.channels) {
    PlatformFailure("resource-manager core: DMA channel 0x%08lX of client %p left", (unsigned long)channel.first.second,
                    channel.second.client);
    count++;
  }
  for (const RmFifo &fifo : state.fifos) {
    PlatformFailure("resource-manager core: channel FIFO of client %p left", fifo.client);
    count++;
  }
  for (const RmRegion &region : state.regions) {
    PlatformFailure("resource-manager core: region 0x%08lX of client %p left", (unsigned long)region.address,
                    region.client);
    count++;
  }
  // The shim that mapped the FIFOs may be gone with its services: its mappings are the kernel's
  // own report.
  for (const auto &channel : state.channels) {
    KvxDestroyDmaChannel(channel.first.second, channel.first.first);
  }
  state.channels.clear();
  for (const auto &context : state.contexts) {
    RmDropContext(context.first, context.second, true);
  }
  state.contexts.clear();
  for (size_t i = 0; i < state.fifos.size(); i++) {
    KvxCloseChannel();
  }
  state.fifos.clear();
  RmDropRegions();
  return count;
}

extern "C" __attribute__((visibility("default"))) NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver,
                                                                              PUNICODE_STRING registryPath) {
  (void)registryPath;
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
  driver->DriverUnload = unload;
  NtAddTeardownCheck(left_in_core);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, KTEXT("\\Device\\kvarch"));
  return IoCreateDevice(driver, 0, &name, 0x8000, 0, FALSE, &RmState().device);
}

NTKERNELAPI ULONG RmCoreCallCount(void) { return (ULONG)RmState().calls.total; }
NTKERNELAPI RmCoreCall RmCoreCallAt(ULONG index) {
  const RmCoreCall *call = RecordAt(&RmState().calls, index);
  return call ? *call : RmCoreCall{};
}
NTKERNELAPI void RmCoreClearCalls(void) { RecordClear(&RmState().calls); }
NTKERNELAPI ULONG RmCoreCountOf(RmCoreEntry entry) {
  return (unsigned)entry < RmCoreEntryCount ? RmState().callsOf[entry] : 0;
}
NTKERNELAPI const OsServiceTable *RmCoreServices(void) { return RmState().bound ? &RmState().services : nullptr; }
NTKERNELAPI RmCoreBindInfo RmCoreBound(void) { return RmState().bindInfo; }
NTKERNELAPI ULONG RmCoreContextCount(void) { return (ULONG)RmState().contexts.size(); }
NTKERNELAPI ULONG RmCoreChannelCount(void) { return (ULONG)RmState().channels.size(); }
NTKERNELAPI ULONG RmCoreRegionCount(void) { return (ULONG)RmState().regions.size(); }
NTKERNELAPI PVOID RmCoreFrameView(void) { return RmState().frameView; }

NTKERNELAPI ULONG RmCoreOwnerOf(PVOID client) {
  auto known = RmState().owners.find(client);
  return known == RmState().owners.end() ? 0 : known->second;
}

NTKERNELAPI RmCoreClientObjects RmCoreObjectsOf(PVOID client) {
  RmCoreState &state = RmState();
  RmCoreClientObjects held = {};
  for (const auto &context : state.contexts) {
    held.contexts += context.second.client == client;
  }
  for (const auto &channel : state.channels) {
    held.dmaChannels += channel.second.client == client;
  }
  for (const RmFifo &fifo : state.fifos) {
    held.fifos += fifo.client == client;
  }
  for (const RmRegion &region : state.regions) {
    held.regions += region.client == client;
  }
  return held;
}
