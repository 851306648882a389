// Drivers loaded by file name, their devices, and file objects opened on devices.
#include <string.h>

#include "nt/nt_internal.h"
#include "win32/kernel32.h"
#include "win32/process.h"

struct NtDriver {
  DRIVER_OBJECT object;   // first, so the body is the DRIVER_OBJECT
  HMODULE module;
  WCHAR name[96];
  WCHAR registryPath[192];
  UNICODE_STRING registryPathString;
};

struct NtFile {
  FILE_OBJECT object;
  bool opened;            // the create succeeded: cleanup and close are owed
  NT_PROCESS *process;    // a user-mode open's process: its end closes the handle
  WCHAR name[128];
};

// A private device flag: IoDeleteDevice ran, the object only waits for its last reference.
#define NT_DEVICE_DELETED 0x80000000

static void copy_wide(WCHAR *to, size_t capacity, const std::string &text, UNICODE_STRING *string) {
  std::vector<WCHAR> wide = NtWiden(text);
  size_t count = wide.size() < capacity ? wide.size() : capacity;
  memcpy(to, wide.data(), count * sizeof(WCHAR));
  to[count - 1] = 0;
  string->Buffer = to;
  string->Length = (USHORT)((count - 1) * 2);
  string->MaximumLength = (USHORT)(count * 2);
}

// A driver image is the system's, not the process's that is current when it loads (see KvSetHolder).
static HMODULE load_image(const char *fileName, PDRIVER_INITIALIZE *entry) {
  KvHolder holder = KvSetHolder(KvForSystem);
  HMODULE module = LoadLibraryA(fileName);
  *entry = module ? (PDRIVER_INITIALIZE)(void *)GetProcAddress(module, "DriverEntry") : nullptr;
  KvSetHolder(holder);
  return module;
}

static void unload_image(HMODULE module) {
  KvHolder holder = KvSetHolder(KvForSystem);
  FreeLibrary(module);
  KvSetHolder(holder);
}

NTKERNELAPI NTSTATUS NtLoadDriver(const char *fileName, const char *serviceName, PDRIVER_OBJECT *driver) {
  *driver = nullptr;
  PDRIVER_INITIALIZE entry = nullptr;
  HMODULE module = load_image(fileName, &entry);
  if (!module) {
    return STATUS_DLL_NOT_FOUND;
  }
  if (!entry) {
    unload_image(module);
    return STATUS_PROCEDURE_NOT_FOUND;
  }
  NtDriver *loaded = (NtDriver *)NtObjectCreate(NtKindDriver, sizeof(NtDriver), nullptr);
  if (!loaded) {
    unload_image(module);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  loaded->module = module;
  loaded->object.Type = 4;
  loaded->object.Size = sizeof(DRIVER_OBJECT);
  loaded->object.DriverInit = entry;
  copy_wide(loaded->name, 96, std::string("\\Driver\\") + serviceName, &loaded->object.DriverName);
  copy_wide(loaded->registryPath, 192,
            std::string("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\") + serviceName,
            &loaded->registryPathString);
  NtRequireIrqlAtMost(PASSIVE_LEVEL, "DriverEntry");
  NTSTATUS status = entry(&loaded->object, &loaded->registryPathString);
  if (!NT_SUCCESS(status)) {
    if (loaded->object.DeviceObject) {
      NtViolation("DriverEntry failed with 0x%08X and left a device behind", (unsigned)status);
    }
    ObDereferenceObject(loaded);
    unload_image(module);
    return status;
  }
  *driver = &loaded->object;
  return status;
}

NTKERNELAPI void NtUnloadDriver(PDRIVER_OBJECT driver) {
  NtDriver *loaded = (NtDriver *)driver;
  if (driver->DriverUnload) {
    driver->DriverUnload(driver);
  }
  if (driver->DeviceObject) {
    NtViolation("driver %s unloaded with devices left", NtNarrow(&driver->DriverName).c_str());
  }
  // The image stays mapped: file objects opened on its devices may still send it their closing
  // requests, as NT keeps an image until the last reference to its objects is gone.
  ObDereferenceObject(loaded);
}

// A device keeps its driver object alive: requests still reach a deleted device through files
// opened before, and they are dispatched through the driver object.
static void destroy_device(void *body) { ObDereferenceObject(((PDEVICE_OBJECT)body)->DriverObject); }

NTKERNELAPI NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                          PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics,
                                          BOOLEAN Exclusive, PDEVICE_OBJECT *DeviceObject) {
  *DeviceObject = nullptr;
  size_t head = (sizeof(DEVICE_OBJECT) + 15) & ~(size_t)15;
  PDEVICE_OBJECT device = (PDEVICE_OBJECT)NtObjectCreate(NtKindDevice, head + DeviceExtensionSize, destroy_device);
  if (!device) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  device->DriverObject = DriverObject;
  ObReferenceObject(DriverObject);
  if (DeviceName && !NtObjectName(device, NtNarrow(DeviceName))) {
    ObDereferenceObject(device);
    return STATUS_OBJECT_NAME_COLLISION;
  }
  device->Type = 3;
  device->Size = (USHORT)(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
  device->DeviceExtension = DeviceExtensionSize ? (BYTE *)device + head : nullptr;
  device->DeviceType = DeviceType;
  device->Characteristics = DeviceCharacteristics;
  device->Flags = Exclusive ? DO_EXCLUSIVE : 0;
  device->StackSize = 1;
  std::lock_guard<std::recursive_mutex> hold(NtLock());
  device->NextDevice = DriverObject->DeviceObject;
  DriverObject->DeviceObject = device;
  *DeviceObject = device;
  return STATUS_SUCCESS;
}

NTKERNELAPI VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    if (DeviceObject->Flags & NT_DEVICE_DELETED) {
      NtViolation("device %p deleted twice", (void *)DeviceObject);
      return;
    }
    DeviceObject->Flags |= NT_DEVICE_DELETED;
    for (PDEVICE_OBJECT *at = &DeviceObject->DriverObject->DeviceObject; *at; at = &(*at)->NextDevice) {
      if (*at == DeviceObject) {
        *at = DeviceObject->NextDevice;
        break;
      }
    }
    NtObjectUnname(DeviceObject);
  }
  ObDereferenceObject(DeviceObject);
}

static void close_file(void *body) {
  NtFile *file = (NtFile *)body;
  if (file->opened) {
    NtSendFileRequest(&file->object, IRP_MJ_CLEANUP, file->object.OpenMode);
    NtSendFileRequest(&file->object, IRP_MJ_CLOSE, file->object.OpenMode);
  }
  ObDereferenceObject(file->object.DeviceObject);
}

NTKERNELAPI NTSTATUS NtOpenFile(const char *path, KPROCESSOR_MODE mode, PFILE_OBJECT *file) {
  *file = nullptr;
  void *target = NtObjectLookup(path);
  if (!target || NtObjectHeaderOf(target)->kind != NtKindDevice) {
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  PDEVICE_OBJECT device = (PDEVICE_OBJECT)target;
  ObReferenceObject(device);
  NtFile *opened = (NtFile *)NtObjectCreate(NtKindFile, sizeof(NtFile), close_file);
  if (!opened) {
    ObDereferenceObject(device);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  opened->object.Type = 5;
  opened->object.Size = sizeof(FILE_OBJECT);
  opened->object.DeviceObject = device;
  opened->object.OpenMode = mode;
  opened->process = mode == UserMode ? NtCurrentProcess() : nullptr;
  copy_wide(opened->name, 128, path, &opened->object.FileName);
  NTSTATUS status = NtSendFileRequest(&opened->object, IRP_MJ_CREATE, mode);
  if (!NT_SUCCESS(status)) {
    ObDereferenceObject(opened);
    return status;
  }
  opened->opened = true;
  *file = &opened->object;
  return status;
}

NTKERNELAPI void NtCloseFile(PFILE_OBJECT file) { ObDereferenceObject(file); }

void NtCloseFilesOfProcess(NT_PROCESS *process) {
  std::vector<NtFile *> mine;
  {
    std::lock_guard<std::recursive_mutex> hold(NtLock());
    for (void *body : NtObjectsOfKind(NtKindFile)) {
      NtFile *file = (NtFile *)body;
      if (file->process == process && file->opened) {
        mine.push_back(file);
      }
    }
  }
  // The handles go with the process, as the system's rundown closes them: the drivers see the
  // cleanup and close now; the holder's later close only releases the object.
  for (NtFile *file : mine) {
    file->opened = false;
    NtSendFileRequest(&file->object, IRP_MJ_CLEANUP, UserMode);
    NtSendFileRequest(&file->object, IRP_MJ_CLOSE, UserMode);
  }
}

NTKERNELAPI NTSTATUS NTAPI IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK DesiredAccess,
                                                    PFILE_OBJECT *FileObject, PDEVICE_OBJECT *DeviceObject) {
  PFILE_OBJECT file;
  NTSTATUS status = NtOpenFile(NtNarrow(ObjectName).c_str(), KernelMode, &file);
  if (NT_SUCCESS(status)) {
    *FileObject = file;
    *DeviceObject = file->DeviceObject;
  }
  return status;
}

bool NtDeviceDeleted(PDEVICE_OBJECT device) { return device->Flags & NT_DEVICE_DELETED; }
