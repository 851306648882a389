// Adapter start-up and the device's dispatch: VideoPortInitialize, the first open's
// HwInitialize, and device controls carried to HwStartIO as video request packets.
#include <string.h>

#include "videoport/vp_internal.h"

// Creates one adapter record for each successful VideoPortInitialize and serves the device that
// belongs to it. VideoPortInitialize creates the device, lists the record and runs HwFindAdapter;
// video_dispatch later runs HwInitialize on an open and HwStartIO on each device control, and
// video_unload takes it all down. VpSendRequest is the calling side, which builds a request and
// turns the status back into an engine error. VpLock guards the adapter list, while each adapter's
// serial lock keeps its miniport callbacks apart. VpLock must be recursive, since VpReset holds it
// while VpReleaseResources takes it again.
std::recursive_mutex &VpLock(void) {
  static std::recursive_mutex lock;
  return lock;
}

std::vector<VpAdapter *> &VpAdapters(void) {
  static std::vector<VpAdapter *> &adapters = *new std::vector<VpAdapter *>;   // never destroyed: see nt/irql.cpp
  return adapters;
}

// Finds the adapter by comparing pointers, so a miniport must pass the exact extension it was
// given. The lock covers the search only, not the later use of the returned record.
VpAdapter *VpAdapterOf(PVOID extension) {
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (VpAdapter *adapter : VpAdapters()) {
    if (adapter->extension == extension) {
      return adapter;
    }
  }
  // An unknown extension is reported as a breach of the contract, and callers then turn the null
  // into their own error value.
  NtViolation("video port service called with %p, which is no miniport's device extension", extension);
  return nullptr;
}

// Looks up by device object and stays silent on a miss, which video_dispatch answers with
// STATUS_NO_SUCH_DEVICE.
static VpAdapter *adapter_of_device(PDEVICE_OBJECT device) {
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (VpAdapter *adapter : VpAdapters()) {
    if (adapter->device == device) {
      return adapter;
    }
  }
  return nullptr;
}

// The miniport's status codes as the I/O manager's.
static NTSTATUS nt_status(VP_STATUS status) {
  // win32_error undoes this mapping for the codes listed: ERROR_MORE_DATA becomes
  // STATUS_BUFFER_OVERFLOW here and ERROR_MORE_DATA again there. A code not listed loses its
  // identity and reaches the engine as 31.
  switch (status) {
  case NO_ERROR: return STATUS_SUCCESS;
  case ERROR_INVALID_FUNCTION: return STATUS_NOT_IMPLEMENTED;
  case ERROR_NOT_ENOUGH_MEMORY: return STATUS_INSUFFICIENT_RESOURCES;
  case ERROR_DEV_NOT_EXIST: return STATUS_DEVICE_DOES_NOT_EXIST;
  case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
  case ERROR_INSUFFICIENT_BUFFER: return STATUS_BUFFER_TOO_SMALL;
  case ERROR_MORE_DATA: return STATUS_BUFFER_OVERFLOW;
  default: return STATUS_UNSUCCESSFUL;
  }
}

// Handles create, cleanup, close and device control for all adapters. Cleanup and close match no
// branch and complete with the initial STATUS_SUCCESS.
static NTSTATUS NTAPI video_dispatch(PDEVICE_OBJECT device, PIRP irp) {
  VpAdapter *adapter = adapter_of_device(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  if (!adapter) {
    status = STATUS_NO_SUCH_DEVICE;
  } else if (irp->RequestorMode == UserMode) {
    // The device belongs to the display subsystem alone: requests packets carry kernel
    // addresses that the miniport cannot tell from a user's, so no process may open it.
    status = STATUS_ACCESS_DENIED;
  } else if (stack->MajorFunction == IRP_MJ_CREATE) {
    std::lock_guard<std::recursive_mutex> hold(adapter->serial);
    if (!adapter->initialized) {
      // HwInitialize runs once if it succeeds. If it fails, the flag stays false and the next open
      // tries again.
      adapter->initialized = adapter->init.HwInitialize(adapter->extension);
      status = adapter->initialized ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
  } else if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
             (stack->Parameters.DeviceIoControl.IoControlCode & 3) != METHOD_BUFFERED) {
    // Miniports read and write one system buffer: only buffered requests can give them one.
    status = STATUS_INVALID_PARAMETER;
  } else if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
    STATUS_BLOCK block = {};
    VIDEO_REQUEST_PACKET packet = {};
    packet.IoControlCode = stack->Parameters.DeviceIoControl.IoControlCode;
    packet.StatusBlock = &block;
    // Input and output are the same system buffer, so a miniport must take what it needs from the
    // input before it writes any output.
    packet.InputBuffer = irp->AssociatedIrp.SystemBuffer;
    packet.InputBufferLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    packet.OutputBuffer = irp->AssociatedIrp.SystemBuffer;
    packet.OutputBufferLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // Set before the call, so a miniport that returns without touching the status block yields
    // STATUS_NOT_IMPLEMENTED, not a false success.
    block.Status = ERROR_INVALID_FUNCTION;
    std::lock_guard<std::recursive_mutex> hold(adapter->serial);
    adapter->init.HwStartIO(adapter->extension, &packet);
    status = nt_status(block.Status);
    information = block.Information;
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  // Completion may free the request, so its status fields are filled in before this call and the
  // return value comes from the local variable.
  IofCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void VpReleaseResources(VpAdapter *adapter);   // resources.cpp

// Undoes VideoPortInitialize. Mappings and device bases go first, while the record and its device
// still exist; the record itself is freed last because the link name and device pointer are read
// from it.
static void delete_adapter(VpAdapter *adapter) {
  VpReleaseResources(adapter);
  {
    std::lock_guard<std::recursive_mutex> hold(VpLock());
    auto &all = VpAdapters();
    for (size_t i = 0; i < all.size(); i++) {
      if (all[i] == adapter) {
        all.erase(all.begin() + (long)i);
        break;
      }
    }
  }
  std::vector<WCHAR> link = NtWiden("\\DosDevices\\DISPLAY" + std::to_string(adapter->number + 1));
  UNICODE_STRING linkName;
  RtlInitUnicodeString(&linkName, link.data());
  IoDeleteSymbolicLink(&linkName);
  IoDeleteDevice(adapter->device);
  delete adapter;
}

static VOID NTAPI video_unload(PDRIVER_OBJECT driver) {
  // The driver's adapters are gathered first, because delete_adapter erases from the shared list
  // and would upset a loop running over it.
  std::vector<VpAdapter *> mine;
  {
    std::lock_guard<std::recursive_mutex> hold(VpLock());
    for (VpAdapter *adapter : VpAdapters()) {
      if (adapter->driver == driver) {
        mine.push_back(adapter);
      }
    }
  }
  for (VpAdapter *adapter : mine) {
    delete_adapter(adapter);
  }
}

// Creates the device and record, then searches the buses; a failure after that point is undone by
// delete_adapter. The return value is an NTSTATUS carried in a ULONG.
VIDEOPORT_API ULONG NTAPI VideoPortInitialize(PVOID Argument1, PVOID Argument2, PVIDEO_HW_INITIALIZATION_DATA HwInitializationData,
                                              PVOID HwContext) {
  PDRIVER_OBJECT driver = (PDRIVER_OBJECT)Argument1;
  PUNICODE_STRING registryPath = (PUNICODE_STRING)Argument2;
  VIDEO_HW_INITIALIZATION_DATA *init = HwInitializationData;
  // A structure larger than the one known here is accepted, and only the known part is copied
  // below. The three callbacks tested are the ones later called without a further check.
  if (!driver || !registryPath || !init || init->HwInitDataSize < sizeof(VIDEO_HW_INITIALIZATION_DATA) ||
      !init->HwFindAdapter || !init->HwInitialize || !init->HwStartIO) {
    return (ULONG)0xC0000059L;   // STATUS_REVISION_MISMATCH
  }
  ULONG number;
  {
    std::lock_guard<std::recursive_mutex> hold(VpLock());
    // The number is the count of adapters already listed. The first gets 0 and so the names
    // \Device\Video0 and \DosDevices\DISPLAY1.
    number = (ULONG)VpAdapters().size();
  }
  std::vector<WCHAR> name = NtWiden("\\Device\\Video" + std::to_string(number));
  UNICODE_STRING deviceName;
  RtlInitUnicodeString(&deviceName, name.data());
  PDEVICE_OBJECT device;
  NTSTATUS status = IoCreateDevice(driver, init->HwDeviceExtensionSize, &deviceName, 0x23, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) {
    return (ULONG)status;
  }
  VpAdapter *adapter = new VpAdapter();
  adapter->driver = driver;
  adapter->device = device;
  adapter->init = *init;
  // The I/O manager allocates the extension with the device object, so it lives until
  // IoDeleteDevice and is not freed separately.
  adapter->extension = device->DeviceExtension;
  adapter->number = number;
  adapter->deviceKey = NtNarrow(registryPath) + "\\Device0";
  {
    std::lock_guard<std::recursive_mutex> hold(VpLock());
    // The record must be listed before HwFindAdapter runs, because the services the miniport calls
    // from there find their adapter through VpAdapterOf.
    VpAdapters().push_back(adapter);
  }
  std::vector<WCHAR> key = NtWiden(adapter->deviceKey);
  RtlCreateRegistryKey(RTL_REGISTRY_ABSOLUTE, key.data());

  // Each PCI bus in turn until the miniport finds its adapter on one.
  VIDEO_PORT_CONFIG_INFO config = {};
  VP_STATUS found = ERROR_DEV_NOT_EXIST;
  // Only ERROR_DEV_NOT_EXIST moves the search to the next bus; success or any other error ends it.
  for (ULONG bus = 0; bus < 256 && found == ERROR_DEV_NOT_EXIST; bus++) {
    USHORT probe;
    // For a PCI miniport, a read of 0 bytes means there is no such bus, and the search stops there
    // with found still ERROR_DEV_NOT_EXIST.
    if (init->AdapterInterfaceType == PCIBus && HalGetBusData(PCIConfiguration, bus, 0, &probe, 2) == 0) {
      break;
    }
    memset(&config, 0, sizeof(config));
    config.Length = sizeof(config);
    config.SystemIoBusNumber = bus;
    config.AdapterInterfaceType = init->AdapterInterfaceType;
    config.InterruptMode = LevelSensitive;
    // Set before the callback, since VideoPortGetAccessRanges and the bus data calls read the bus
    // number from the record.
    adapter->bus = bus;
    // The extension is cleared on every pass so that nothing the miniport stored while probing one
    // bus carries over to the next.
    memset(adapter->extension, 0, init->HwDeviceExtensionSize);
    UCHAR again = FALSE;
    std::lock_guard<std::recursive_mutex> hold(adapter->serial);
    found = init->HwFindAdapter(adapter->extension, HwContext, nullptr, &config, &again);
  }
  if (found != NO_ERROR) {
    delete_adapter(adapter);
    return (ULONG)(found == ERROR_DEV_NOT_EXIST ? STATUS_NO_SUCH_DEVICE : nt_status(found));
  }
  std::vector<WCHAR> link = NtWiden("\\DosDevices\\DISPLAY" + std::to_string(number + 1));
  UNICODE_STRING linkName;
  RtlInitUnicodeString(&linkName, link.data());
  IoCreateSymbolicLink(&linkName, &deviceName);
  // The device map tells the display side which key belongs to which device.
  RtlCreateRegistryKey(RTL_REGISTRY_DEVICEMAP, KTEXT("VIDEO"));
  std::vector<WCHAR> valueName = NtWiden("\\Device\\Video" + std::to_string(number));
  // The value is named after the device and holds the adapter's key path. Its length is given in
  // bytes, hence the multiplication.
  RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, KTEXT("VIDEO"), valueName.data(), REG_SZ, key.data(),
                        (ULONG)(key.size() * sizeof(WCHAR)));
  // The entry points are set only after an adapter was found. They are shared by all of the
  // driver's adapters, and video_dispatch tells these apart by device object.
  driver->MajorFunction[IRP_MJ_CREATE] = video_dispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = video_dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = video_dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = video_dispatch;
  driver->DriverUnload = video_unload;
  return STATUS_SUCCESS;
}

// The engine's error codes for the I/O manager's statuses.
static DWORD win32_error(NTSTATUS status) {
  switch (status) {
  case STATUS_SUCCESS: return NO_ERROR;
  case STATUS_BUFFER_OVERFLOW: return ERROR_MORE_DATA;
  case STATUS_INSUFFICIENT_RESOURCES: return ERROR_NOT_ENOUGH_MEMORY;
  case STATUS_INVALID_PARAMETER: return ERROR_INVALID_PARAMETER;
  case STATUS_BUFFER_TOO_SMALL: return ERROR_INSUFFICIENT_BUFFER;
  case STATUS_NOT_IMPLEMENTED:
  case STATUS_INVALID_DEVICE_REQUEST: return ERROR_INVALID_FUNCTION;
  case STATUS_DEVICE_DOES_NOT_EXIST: return ERROR_DEV_NOT_EXIST;
  default: return 31;   // ERROR_GEN_FAILURE
  }
}

// Sends one device control synchronously and returns an engine error code. The optional returned
// count is written even when the request fails, though not when the request could not be built.
VIDEOPORT_API DWORD VpSendRequest(PFILE_OBJECT device, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                  ULONG outputLength, ULONG *returned) {
  IO_STATUS_BLOCK iosb = {};
  PIRP irp = IoBuildDeviceIoControlRequest(code, device->DeviceObject, input, inputLength, output, outputLength, FALSE,
                                           nullptr, &iosb);
  if (!irp) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // The next stack location is the one the driver will see as its current one, so the file object
  // has to be placed there before the call.
  IoGetNextIrpStackLocation(irp)->FileObject = device;
  NTSTATUS status = IofCallDriver(device->DeviceObject, irp);
  // video_dispatch completes every request before it returns, so the status block is already
  // filled and no event is waited on.
  if (returned) {
    *returned = (ULONG)iosb.Information;
  }
  return win32_error(status);
}
