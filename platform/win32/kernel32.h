// kernel32 and advapi32 services of the emulated system (libkvwin32).
#pragma once

// Thread-local storage.
WIN32_EXPORT DWORD WINAPI TlsAlloc(void);
WIN32_EXPORT BOOL WINAPI TlsFree(DWORD index);
WIN32_EXPORT LPVOID WINAPI TlsGetValue(DWORD index);
WIN32_EXPORT BOOL WINAPI TlsSetValue(DWORD index, LPVOID value);
// The emulation's thread environment block: the distance from the thread pointer (the base of
// fs on x86-64, gs on i386) to the calling thread's cell of a TLS index, the same in every thread,
// where NT code finds it at 0xE10 + 4 x index from fs. A value stored with TlsSetValue reads there
// with one load; a cell whose index was freed (or never stored) reads null, as NT clears a freed
// index's cell in every thread. TLS_OUT_OF_INDEXES gives a cell that always reads null.
WIN32_EXPORT LONG_PTR WINAPI KvTlsCellOffset(DWORD index);

// Synchronisation: unnamed (and named) recursive mutexes.
WIN32_EXPORT HANDLE WINAPI CreateMutexA(void *attributes, BOOL initialOwner, LPCSTR name);
WIN32_EXPORT HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
WIN32_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WIN32_EXPORT BOOL WINAPI ReleaseMutex(HANDLE mutex);
WIN32_EXPORT BOOL WINAPI CloseHandle(HANDLE handle);
WIN32_EXPORT LONG WINAPI InterlockedExchange(volatile LONG *target, LONG value);
WIN32_EXPORT LONG WINAPI InterlockedIncrement(volatile LONG *target);
WIN32_EXPORT LONG WINAPI InterlockedDecrement(volatile LONG *target);
WIN32_EXPORT void WINAPI Sleep(DWORD milliseconds);

// Memory.
WIN32_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
WIN32_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT flags);
WIN32_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL block);
WIN32_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL block);
WIN32_EXPORT LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect);
WIN32_EXPORT BOOL WINAPI VirtualFree(LPVOID address, SIZE_T bytes, DWORD type);
WIN32_EXPORT BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T bytes, DWORD protect, PDWORD oldProtect);
WIN32_EXPORT void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status);
// The emulated machine's physical memory as GlobalMemoryStatus reports it (64 MB unless set).
WIN32_EXPORT void KvKernelSetPhysicalMemory(SIZE_T bytes);

// Errors, threads, version.
WIN32_EXPORT void WINAPI SetLastError(DWORD code);
WIN32_EXPORT DWORD WINAPI GetLastError(void);
WIN32_EXPORT DWORD WINAPI GetCurrentThreadId(void);
WIN32_EXPORT DWORD WINAPI GetCurrentProcessId(void);
WIN32_EXPORT BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
WIN32_EXPORT DWORD WINAPI GetTickCount(void);

// Modules: the deliverable loader maps Windows file names ("Vnxoglnt.dll", "VantixWT") to the
// built libraries.
WIN32_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
WIN32_EXPORT FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
WIN32_EXPORT BOOL WINAPI FreeLibrary(HMODULE module);
WIN32_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR fileName);

// Registry, backed by an in-memory store (see registry_store.h for preloading and files).
WIN32_EXPORT LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access, PHKEY result);
WIN32_EXPORT LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options,
                                         DWORD access, void *security, PHKEY result, LPDWORD disposition);
WIN32_EXPORT LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                          LPDWORD dataBytes);
WIN32_EXPORT LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,
                                        DWORD dataBytes);
WIN32_EXPORT LONG WINAPI RegDeleteValueA(HKEY key, LPCSTR name);
WIN32_EXPORT LONG WINAPI RegCloseKey(HKEY key);

// Sections on the paging file (the file handle must be INVALID_HANDLE_VALUE).
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu
WIN32_EXPORT HANDLE WINAPI CreateFileMappingA(HANDLE file, void *attributes, DWORD protect, DWORD sizeHigh,
                                              DWORD sizeLow, LPCSTR name);
WIN32_EXPORT LPVOID WINAPI MapViewOfFile(HANDLE section, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                         SIZE_T bytes);
WIN32_EXPORT BOOL WINAPI UnmapViewOfFile(LPCVOID base);

// Devices ("\\.\Name"), reached through the kernel stand-in; no file system.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
WIN32_EXPORT HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, void *security, DWORD disposition,
                                       DWORD flags, HANDLE templateFile);
// overlapped must be null: requests complete before the call returns.
WIN32_EXPORT BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID input, DWORD inputBytes, LPVOID output,
                                         DWORD outputBytes, LPDWORD returned, void *overlapped);
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOACCESS 998L
#define ERROR_NO_SYSTEM_RESOURCES 1450L
