// The registry's keys and values in memory, shared by the Reg* functions and the store's
// preloading and file code. Every function here expects the caller to hold the registry lock.
#pragma once

#include <string>
#include <vector>

#include "win32/win32.h"

struct RegistryValue {
  std::string name;   // "" is the default value
  DWORD type;
  std::vector<BYTE> data;
};

struct RegistryKey {
  std::string path;   // full path from the root's name, e.g. "HKEY_LOCAL_MACHINE\\SOFTWARE"
  std::vector<RegistryValue> values;
};

void RegistryLock(void);
void RegistryUnlock(void);

// Appends a relative path to a key path, dropping empty components ("a\\\\b\\" is "a\\b").
std::string RegistryJoin(const std::string &path, const char *subKey);

// The key with that path, or null. Root keys always exist.
RegistryKey *RegistryFindKey(const std::string &path);

// Finds or creates the key and its parents; null when the path does not start with a root name.
RegistryKey *RegistryCreateKey(const std::string &path, bool *created);

// Finds a value by name (null or "" for the default value), or null.
RegistryValue *RegistryFindValue(RegistryKey *key, const char *name);
void RegistrySetValue(RegistryKey *key, const char *name, DWORD type, const BYTE *data, DWORD bytes);
bool RegistryDeleteValue(RegistryKey *key, const char *name);

// Every key, parents before children.
std::vector<RegistryKey> &RegistryKeys(void);

// Called after every change: writes the backing file when one is in use.
void RegistryChanged(void);

// Closes the key handles of the process with this id, which has ended (takes the registry lock).
void RegistryCloseProcessKeys(DWORD process);
