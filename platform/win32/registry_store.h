// The emulated registry's store, for tests and tools. The Reg* functions of kernel32.h work on
// this store; tests preload it, tools may back it with a text file.
//
// Key paths start with the root's full name and separate keys with backslashes, for example
// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvra Corporation\\OpenGL"; names compare without case, as on NT.
// The file format is that of REGEDIT4 exports: "[key path]" lines followed by "name"=value lines,
// with @ for the default value and values written as "text", dword:0000002a, hex:01,02 (binary)
// or hex(N):.. for any other type N.
#pragma once

#include "win32/win32.h"

// Empties the store and stops writing to a file.
void RegistryStoreClear(void);

// Creates the key (and its parents) when needed and sets the value; null or "" names the default
// value. False when the path does not start with a root name or data is null with bytes > 0.
bool RegistryStoreSetValue(const char *keyPath, const char *name, DWORD type, const void *data, DWORD bytes);
bool RegistryStoreSetDword(const char *keyPath, const char *name, DWORD value);
bool RegistryStoreSetString(const char *keyPath, const char *name, const char *value);   // REG_SZ

// Merges a file's keys and values into the store. False (with the line on stderr) on a syntax
// error or when the file cannot be read.
bool RegistryStoreLoad(const char *file);

// Writes the whole store to a file.
bool RegistryStoreSave(const char *file);

// Backs the store with a file, for tools: loads it when it exists, then writes it after every
// change. Null uses RegistryStoreDefaultFile().
bool RegistryStoreUseFile(const char *file);

// $KORA_REGISTRY when set, else "registry.txt" in the bin directory.
const char *RegistryStoreDefaultFile(void);
