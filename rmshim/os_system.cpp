// Services of the table that may wait: delays, mapping bus addresses, and registry reads. Each
// gives up the shim lock for the wait when it is held for a core call.
#include <string.h>

#include "shim.h"

#define KVGFX_REGISTRY_SENTINEL 0x69696969u
#define KVGFX_REGISTRY_NAME_CHARS 80

ULONG NTAPI osDelay(ULONG milliseconds) {
  LARGE_INTEGER interval;
  interval.QuadPart = -(LONGLONG)milliseconds * 10000;
  KvgfxLockDrop drop = KvgfxDropLock();
  NTSTATUS status = KeDelayExecutionThread(KernelMode, FALSE, &interval);
  KvgfxRetakeLock(drop);
  return NT_SUCCESS(status) ? 0 : 0xFFFFFFFFu;
}

ULONG NTAPI osMapPhysicalMemory(ULONG busNumber, ULONG physical, ULONG length, PVOID *out) {
  PHYSICAL_ADDRESS bus;
  bus.QuadPart = physical;
  PHYSICAL_ADDRESS translated;
  ULONG addressSpace = 0;   // memory space
  if (!HalTranslateBusAddress(PCIBus, busNumber, bus, &addressSpace, &translated)) {
    return 0xFFFFFFFFu;
  }
  KvgfxLockDrop drop = KvgfxDropLock();
  *out = MmMapIoSpace(translated, length, MmNonCached);
  KvgfxRetakeLock(drop);
  return 0;
}

ULONG NTAPI osUnmapMemory(PVOID address, ULONG length) {
  KvgfxLockDrop drop = KvgfxDropLock();
  MmUnmapIoSpace(address, length);
  KvgfxRetakeLock(drop);
  return 0;
}

// Takes the value only when it is a 4-byte REG_DWORD: anything else would not fit the word.
static NTSTATUS NTAPI take_dword(PWSTR name, ULONG type, PVOID data, ULONG length, PVOID context, PVOID entryContext) {
  (void)name;
  (void)context;
  if (type != REG_DWORD || length != sizeof(ULONG)) {
    return STATUS_INVALID_PARAMETER;
  }
  memcpy(entryContext, data, sizeof(ULONG));
  return STATUS_SUCCESS;
}

// An ANSI name into a 16-bit buffer of at most 80 characters with its terminating zero.
static BOOLEAN widen(PCSTR text, WCHAR (&wide)[KVGFX_REGISTRY_NAME_CHARS + 1]) {
  size_t length = strlen(text);
  if (length > KVGFX_REGISTRY_NAME_CHARS) {
    return FALSE;
  }
  for (size_t i = 0; i <= length; i++) {
    wide[i] = (WCHAR)(UCHAR)text[i];
  }
  return TRUE;
}

ULONG NTAPI osReadRegistryDword(PCSTR keyPath, PCSTR valueName, PULONG out) {
  *out = KVGFX_REGISTRY_SENTINEL;
  WCHAR path[KVGFX_REGISTRY_NAME_CHARS + 1];
  WCHAR name[KVGFX_REGISTRY_NAME_CHARS + 1];
  if (!widen(keyPath, path) || !widen(valueName, name)) {
    return 0xFFFFFFFFu;
  }
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].QueryRoutine = take_dword;
  table[0].Name = name;
  table[0].EntryContext = out;
  table[0].DefaultType = REG_DWORD;
  KvgfxLockDrop drop = KvgfxDropLock();
  NTSTATUS status = RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, path, table, nullptr, nullptr);
  KvgfxRetakeLock(drop);
  if (!NT_SUCCESS(status) || *out == KVGFX_REGISTRY_SENTINEL) {
    return 0xFFFFFFFFu;
  }
  return 0;
}
