// The kernel's registry calls over the store that user mode's Reg* functions use, so a value a
// driver writes is the value a process reads. Kernel paths ("\Registry\Machine\...") map to the
// store's root names; strings are 16-bit here and 8-bit in the store.
#include <string.h>
#include <strings.h>

#include "nt/nt_internal.h"
#include "win32/registry_tree.h"

static bool store_path(ULONG relativeTo, PCWSTR path, std::string *out) {
  std::string text = NtNarrowZ(path);
  switch (relativeTo & ~RTL_REGISTRY_OPTIONAL) {
  case RTL_REGISTRY_ABSOLUTE: {
    static const struct { const char *kernel, *store; } roots[] = {
        {"\\Registry\\Machine", "HKEY_LOCAL_MACHINE"}, {"\\Registry\\User", "HKEY_USERS"}};
    for (const auto &root : roots) {
      size_t n = strlen(root.kernel);
      if (strncasecmp(text.c_str(), root.kernel, n) == 0 && (text.size() == n || text[n] == '\\')) {
        *out = RegistryJoin(root.store, text.c_str() + n);
        return true;
      }
    }
    return false;
  }
  case RTL_REGISTRY_SERVICES: *out = RegistryJoin("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services", text.c_str()); return true;
  case RTL_REGISTRY_CONTROL: *out = RegistryJoin("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control", text.c_str()); return true;
  case RTL_REGISTRY_WINDOWS_NT:
    *out = RegistryJoin("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion", text.c_str());
    return true;
  case RTL_REGISTRY_DEVICEMAP: *out = RegistryJoin("HKEY_LOCAL_MACHINE\\Hardware\\DeviceMap", text.c_str()); return true;
  case RTL_REGISTRY_USER: *out = RegistryJoin("HKEY_CURRENT_USER", text.c_str()); return true;
  default: return false;
  }
}

static bool is_string(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A stored value in the kernel's form: strings widened, with their terminating zeros.
static std::vector<BYTE> kernel_form(ULONG type, const std::vector<BYTE> &data) {
  if (!is_string(type)) {
    return data;
  }
  std::vector<BYTE> wide;
  for (BYTE c : data) {
    wide.push_back(c);
    wide.push_back(0);
  }
  if (wide.size() < 2 || wide[wide.size() - 2] != 0 || wide[wide.size() - 1] != 0) {
    wide.push_back(0);
    wide.push_back(0);
  }
  return wide;
}

// Direct query: numbers and small values are copied into the entry's context; a string goes into
// the UNICODE_STRING it points at (allocated from pool when its buffer is null); other data into
// a buffer whose size the context's first LONG gives as a negative number.
static NTSTATUS store_direct(PRTL_QUERY_REGISTRY_TABLE entry, ULONG type, const BYTE *data, ULONG bytes) {
  if (is_string(type)) {
    PUNICODE_STRING target = (PUNICODE_STRING)entry->EntryContext;
    ULONG length = bytes >= 2 ? bytes - 2 : 0;   // without the terminating zero
    if (!target->Buffer) {
      target->Buffer = (PWSTR)ExAllocatePoolWithTag(PagedPool, length + 2, 0x67655220);   // " Reg"
      if (!target->Buffer) {
        return STATUS_NO_MEMORY;
      }
      target->MaximumLength = (USHORT)(length + 2);
    } else if (target->MaximumLength < length + 2) {
      return STATUS_BUFFER_TOO_SMALL;
    }
    memcpy(target->Buffer, data, length);
    target->Buffer[length / 2] = 0;
    target->Length = (USHORT)length;
    return STATUS_SUCCESS;
  }
  if (bytes <= sizeof(ULONG)) {
    memcpy(entry->EntryContext, data, bytes);   // only the value's bytes: the rest stays
    return STATUS_SUCCESS;
  }
  LONG room = *(LONG *)entry->EntryContext;
  if (room >= 0 || (ULONG)-room < bytes) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  memcpy(entry->EntryContext, data, bytes);
  return STATUS_SUCCESS;
}

static NTSTATUS deliver(PRTL_QUERY_REGISTRY_TABLE entry, PWSTR name, ULONG type, const BYTE *data, ULONG bytes,
                        PVOID context) {
  if (entry->Flags & RTL_QUERY_REGISTRY_DIRECT) {
    return store_direct(entry, type, data, bytes);
  }
  return entry->QueryRoutine(name, type, (PVOID)data, bytes, context, entry->EntryContext);
}

NTKERNELAPI NTSTATUS NTAPI RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable,
                                                  PVOID Context, PVOID Environment) {
  NtRequireIrqlAtMost(PASSIVE_LEVEL, "RtlQueryRegistryValues");
  std::string path;
  if (!store_path(RelativeTo, Path, &path)) {
    return STATUS_INVALID_PARAMETER;
  }
  for (PRTL_QUERY_REGISTRY_TABLE entry = QueryTable; entry->QueryRoutine || entry->Name; entry++) {
    std::string name = NtNarrowZ(entry->Name);
    std::vector<BYTE> data;
    ULONG type = REG_NONE;
    bool found = false, keyFound;
    // Copy the value out under the registry lock; routines run without it, as they may call back.
    RegistryLock();
    RegistryKey *key = RegistryFindKey(path);
    keyFound = key != nullptr;
    if (key && entry->Name) {
      if (RegistryValue *value = RegistryFindValue(key, name.c_str())) {
        found = true;
        type = value->type;
        data = kernel_form(type, value->data);
      }
    }
    std::vector<RegistryValue> all;
    if (key && !entry->Name) {
      all = key->values;
    }
    RegistryUnlock();
    if (!keyFound) {
      return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (!entry->Name) {
      // No name: the routine sees every value of the key.
      for (const RegistryValue &value : all) {
        std::vector<WCHAR> wideName = NtWiden(value.name);
        std::vector<BYTE> kernelData = kernel_form(value.type, value.data);
        status = entry->QueryRoutine(wideName.data(), value.type, kernelData.data(), (ULONG)kernelData.size(), Context,
                                     entry->EntryContext);
        if (!NT_SUCCESS(status)) {
          return status;
        }
      }
      continue;
    }
    if (found) {
      status = deliver(entry, entry->Name, type, data.data(), (ULONG)data.size(), Context);
    } else if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED) {
      return STATUS_OBJECT_NAME_NOT_FOUND;
    } else if (entry->DefaultType != REG_NONE && entry->DefaultData) {
      ULONG bytes = entry->DefaultLength;
      if (bytes == 0 && is_string(entry->DefaultType) && entry->DefaultData) {
        bytes = (ULONG)(NtNarrowZ((PCWSTR)entry->DefaultData).size() + 1) * 2;
      }
      status = deliver(entry, entry->Name, entry->DefaultType, (const BYTE *)entry->DefaultData, bytes, Context);
    }
    if (!NT_SUCCESS(status)) {
      return status;
    }
  }
  return STATUS_SUCCESS;
}

NTKERNELAPI NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                                                 PVOID ValueData, ULONG ValueLength) {
  NtRequireIrqlAtMost(PASSIVE_LEVEL, "RtlWriteRegistryValue");
  std::string path;
  if (!store_path(RelativeTo, Path, &path)) {
    return STATUS_INVALID_PARAMETER;
  }
  std::vector<BYTE> data((const BYTE *)ValueData, (const BYTE *)ValueData + ValueLength);
  if (is_string(ValueType)) {
    // The store keeps strings 8-bit: narrow the 16-bit characters, keeping the terminating zero.
    std::vector<BYTE> narrow;
    for (ULONG i = 0; i + 1 < ValueLength; i += 2) {
      WCHAR c;
      memcpy(&c, data.data() + i, 2);
      narrow.push_back(c < 0x100 ? (BYTE)c : '?');
    }
    data = narrow;
  }
  std::string name = NtNarrowZ(ValueName);
  RegistryLock();
  RegistryKey *key = RegistryFindKey(path);
  if (key) {
    RegistrySetValue(key, name.c_str(), ValueType, data.data(), (DWORD)data.size());
    RegistryChanged();
  }
  RegistryUnlock();
  return key ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

// Finds (or, with create, makes) the key a relative path names.
static NTSTATUS key_step(ULONG relativeTo, PCWSTR pathText, bool create) {
  std::string path;
  if (!store_path(relativeTo, pathText, &path)) {
    return STATUS_INVALID_PARAMETER;
  }
  bool created = false;
  RegistryLock();
  RegistryKey *key = create ? RegistryCreateKey(path, &created) : RegistryFindKey(path);
  if (created) {
    RegistryChanged();
  }
  RegistryUnlock();
  return key ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTKERNELAPI NTSTATUS NTAPI RtlCreateRegistryKey(ULONG RelativeTo, PWSTR Path) { return key_step(RelativeTo, Path, true); }
NTKERNELAPI NTSTATUS NTAPI RtlCheckRegistryKey(ULONG RelativeTo, PWSTR Path) { return key_step(RelativeTo, Path, false); }
