// advapi32's registry functions over the in-memory store (registry_tree.h). Like NT's, they
// return the error code instead of setting the thread's last error.
#include <pthread.h>
#include <string.h>

#include "win32/process_internal.h"
#include "win32/registry_tree.h"

struct KeyHandle {
  bool open;
  std::string path;
  DWORD access;
  DWORD process;   // the id of the process that opened it
};

// Open keys; slot i is the HKEY (i + 1) * 4, well below the predefined roots at 0x80000000. A key
// handle is its process's own, as NT's are handles of that process: in another process it names
// nothing, and it closes when its process ends.
static std::vector<KeyHandle> g_handles;

// The calling process, read without the process lock, which comes before the registry's where both
// are held (a device's cleanup at a process's end reads the registry).
static DWORD caller(void) { return KvCurrentProcessIdUnlocked(); }

// The path and access of a key handle of the caller's; false for a closed or unknown handle or
// another process's. Caller holds the registry lock.
static bool key_handle(HKEY key, std::string *path, DWORD *access) {
  uintptr_t value = (uintptr_t)key;
  if (value >= (uintptr_t)HKEY_CLASSES_ROOT && value <= (uintptr_t)HKEY_USERS) {
    static const char *const roots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                        "HKEY_USERS"};
    *path = roots[value - (uintptr_t)HKEY_CLASSES_ROOT];
    *access = KEY_ALL_ACCESS;
    return true;
  }
  size_t slot = value / 4 - 1;
  if (value == 0 || value % 4 != 0 || slot >= g_handles.size() || !g_handles[slot].open ||
      g_handles[slot].process != caller()) {
    return false;
  }
  *path = g_handles[slot].path;
  *access = g_handles[slot].access;
  return true;
}

static HKEY new_handle(const std::string &path, DWORD access) {
  size_t slot = 0;
  while (slot < g_handles.size() && g_handles[slot].open) {
    slot++;
  }
  if (slot == g_handles.size()) {
    g_handles.push_back(KeyHandle{});
  }
  g_handles[slot] = KeyHandle{true, path, access, caller()};
  return (HKEY)(uintptr_t)((slot + 1) * 4);
}

// Whether the caller may change keys under HKEY_LOCAL_MACHINE. The machine's keys' ACLs give
// writing to administrators only, so a process without the Administrators group cannot change, for
// instance, which client driver every process loads; reading stays open. The kernel-mode
// stand-ins' own writes (holder KvForSystem: the display's installation) are the system's. Asked
// before the registry lock, as the security lock is no leaf; it is the caller's token, whatever
// handle it names.
static bool may_write_machine(void) {
  return KvCurrentHolder() == KvForSystem || KvSecurityCallerIsAdministrator();
}

static bool machine_path(const std::string &path) {
  static const char kMachine[] = "HKEY_LOCAL_MACHINE";
  return path.compare(0, sizeof kMachine - 1, kMachine) == 0 &&
         (path.size() == sizeof kMachine - 1 || path[sizeof kMachine - 1] == '\\');
}

// The handle's path, and whether the caller may change the key there, decided in the same hold of
// the registry lock as the change itself: a handle closed and reopened on another key between a
// check and a change made in two holds would take the check of the one and the change of the
// other. Checked at the change, not at the open: a key opened for writing by anyone is refused
// each change. Sets *error when the handle names nothing or the change is not the caller's to make.
static bool writable_handle(HKEY key, bool machineWriter, std::string *path, LONG *error) {
  DWORD access;
  if (!key_handle(key, path, &access)) {
    *error = ERROR_INVALID_HANDLE;
    return false;
  }
  if (machine_path(*path) && !machineWriter) {
    *error = ERROR_ACCESS_DENIED;
    return false;
  }
  return true;
}

// The key behind a handle with the wanted access; sets *error when there is none.
static RegistryKey *open_key(HKEY key, DWORD wanted, LONG *error) {
  std::string path;
  DWORD access;
  if (!key_handle(key, &path, &access)) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if ((access & wanted) != wanted) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  RegistryKey *found = RegistryFindKey(path);
  if (!found) {
    *error = ERROR_KEY_DELETED;
  }
  return found;
}

WIN32_EXPORT LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, PHKEY result) {
  if (!result) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  RegistryLock();
  std::string path;
  DWORD parent_access;
  LONG error = ERROR_SUCCESS;
  if (!key_handle(key, &path, &parent_access)) {
    error = ERROR_INVALID_HANDLE;
  } else {
    path = RegistryJoin(path, subKey);
    if (!RegistryFindKey(path)) {
      error = ERROR_FILE_NOT_FOUND;
    } else {
      *result = new_handle(path, access);
    }
  }
  RegistryUnlock();
  return error;
}

WIN32_EXPORT LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options,
                                         DWORD access, void *security, PHKEY result, LPDWORD disposition) {
  if (!result || !subKey) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  bool machineWriter = may_write_machine();
  RegistryLock();
  std::string path;
  LONG error = ERROR_SUCCESS, refused = ERROR_SUCCESS;
  bool created = false;
  bool writable = writable_handle(key, machineWriter, &path, &refused);
  if (refused == ERROR_INVALID_HANDLE) {
    error = ERROR_INVALID_HANDLE;
  } else {
    path = RegistryJoin(path, subKey);
    if (!RegistryFindKey(path) && !writable) {
      error = ERROR_ACCESS_DENIED;
    } else if (!RegistryCreateKey(path, &created)) {
      error = ERROR_KEY_DELETED;
    } else {
      *result = new_handle(path, access);
      if (created) {
        RegistryChanged();
      }
    }
  }
  RegistryUnlock();
  if (error == ERROR_SUCCESS && disposition) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return error;
}

WIN32_EXPORT LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                          LPDWORD dataBytes) {
  // A buffer without its size cannot be checked.
  if (reserved || (data && !dataBytes)) {
    return ERROR_INVALID_PARAMETER;
  }
  LONG error = ERROR_SUCCESS;
  RegistryLock();
  RegistryKey *found = open_key(key, KEY_QUERY_VALUE, &error);
  RegistryValue *value = found ? RegistryFindValue(found, name) : nullptr;
  if (found && !value) {
    error = ERROR_FILE_NOT_FOUND;
  }
  if (value) {
    DWORD size = (DWORD)value->data.size();
    if (type) {
      *type = value->type;
    }
    if (data && *dataBytes < size) {
      error = ERROR_MORE_DATA;   // nothing is copied; the caller learns the size it needs
    } else if (data) {
      memcpy(data, value->data.data(), size);
    }
    if (dataBytes) {
      *dataBytes = size;
    }
  }
  RegistryUnlock();
  return error;
}

WIN32_EXPORT LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,
                                        DWORD dataBytes) {
  if (!data && dataBytes > 0) {
    return ERROR_INVALID_PARAMETER;
  }
  bool machineWriter = may_write_machine();
  LONG error = ERROR_SUCCESS;
  RegistryLock();
  std::string path;
  RegistryKey *found =
      writable_handle(key, machineWriter, &path, &error) ? open_key(key, KEY_SET_VALUE, &error) : nullptr;
  if (found) {
    RegistrySetValue(found, name, type, data, dataBytes);
    RegistryChanged();
  }
  RegistryUnlock();
  return error;
}

WIN32_EXPORT LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name) {
  bool machineWriter = may_write_machine();
  LONG error = ERROR_SUCCESS;
  RegistryLock();
  std::string path;
  RegistryKey *found =
      writable_handle(key, machineWriter, &path, &error) ? open_key(key, KEY_SET_VALUE, &error) : nullptr;
  if (found && !RegistryDeleteValue(found, name)) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (found) {
    RegistryChanged();
  }
  RegistryUnlock();
  return error;
}

WIN32_EXPORT LONG WINAPI RegCloseKey(HKEY key) {
  RegistryLock();
  std::string path;
  DWORD access;
  LONG error = key_handle(key, &path, &access) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  uintptr_t value = (uintptr_t)key;
  if (error == ERROR_SUCCESS && value < (uintptr_t)HKEY_CLASSES_ROOT) {
    g_handles[value / 4 - 1].open = false;
  }
  RegistryUnlock();
  return error;
}

void RegistryCloseProcessKeys(DWORD process) {
  RegistryLock();
  for (KeyHandle &handle : g_handles) {
    if (handle.open && handle.process == process) {
      handle = KeyHandle{};
    }
  }
  RegistryUnlock();
}
