// The two tables exchanged when the shim driver (Vnxgfx) binds the resource-manager core
// ("\Device\kvarch"): the operating-system services the shim hands over and the core's entry
// points. Both travel in one buffered device control to the core.
#pragma once

#include "nt/ntddk.h"

// Fixes the binary contract between shim and core: the device name and control code to bind
// through, the result codes, and two structs made solely of function pointers. After binding, the
// core calls up through OsServiceTable and the shim calls down through CoreEntryTable. A slot is
// known only by its position, so both sides need the same order, signatures and calling
// convention. The assertions at the end catch a changed slot count, but not two swapped slots.
#define RM_CORE_DEVICE_NAME "\\Device\\kvarch"
// The low two bits of a control code select the transfer method. Here they are 0, METHOD_BUFFERED,
// so input and output share one system buffer and the incoming table has to be read before the
// answer overwrites it.
#define RM_CORE_BIND 0x90012400u

// Result codes of the services.
#define RM_OS_NO_MEMORY 0x01000106u
#define RM_OS_BAD_GUARD 0x01010106u
#define RM_OS_LOCK_FAULT 0x01020106u
#define RM_OS_BAD_NAME 0x0E000116u
#define RM_OS_BAD_KIND 0x08010108u

// The first word of osLockUserMem: the range is locked for reading only (any other value locks
// it for modify access).
#define RM_LOCK_FOR_READING 1u

// Heap kinds.
#define RM_HEAP_SYSTEM 1
#define RM_HEAP_LOCAL_VIDEO 3
#define RM_HEAP_SYSTEM_VIDEO 4

// The number in a stub's name is its zero-based slot: osStubSlot26 is pointer 26, at byte 104 on
// i386. Removing a stub would shift each later service by one slot.
typedef struct OsServiceTable {
  ULONG (NTAPI *osAllocMem)(PVOID *out, ULONG size);
  ULONG (NTAPI *osStubSlot1)(ULONG word);
  VOID (NTAPI *osBreakPoint)(void);
  VOID (NTAPI *osDbgPrintLevel)(ULONG level);
  VOID (NTAPI *osStubSlot4)(ULONG word0, ULONG word1);
  VOID (NTAPI *osDbgPrintValue)(PCSTR message, ULONG value);
  VOID (NTAPI *osStubSlot6)(ULONG word0, ULONG word1);
  VOID (NTAPI *osDbgPrintString)(PCSTR message);
  VOID (NTAPI *osDbgPrintLevelValue)(ULONG level, PCSTR message);
  VOID (NTAPI *osDbgPrintLevelValues)(ULONG level, PCSTR message, ULONG value);
  VOID (NTAPI *osDbgPrintLevelString)(ULONG level, PCSTR message);
  ULONG (NTAPI *osDelay)(ULONG milliseconds);
  ULONG (NTAPI *osStubSlot12)(ULONG word);
  ULONG (NTAPI *osStubSlot13)(ULONG word);
  ULONG (NTAPI *osFreeMem)(PVOID bytes);
  ULONG (NTAPI *osGetCurrentClient)(PVOID *out);
  ULONG (NTAPI *osGetCurrentTime)(PULONG year, PULONG month, PULONG day, PULONG hour, PULONG minute, PULONG second,
                                  PULONG milliseconds);
  ULONG (NTAPI *osInitSemaphores)(void);
  // The kind and the MDL pass through pointers here and by value in osUnlockUserMem, so the caller
  // has to keep both while the range stays locked.
  ULONG (NTAPI *osLockUserMem)(ULONG access, ULONG ignored1, ULONG ignored2, PVOID start, PULONG kind, ULONG length,
                               ULONG pageCount, PULONG pageEntries, PVOID *address, PMDL *mdl);
  ULONG (NTAPI *osMapPhysicalMemory)(ULONG busNumber, ULONG physical, ULONG length, PVOID *out);
  ULONG (NTAPI *osReadRegistryDword)(PCSTR keyPath, PCSTR valueName, PULONG out);
  ULONG (NTAPI *osStubSlot21)(ULONG word);
  PCHAR (NTAPI *osStringCopy)(PCHAR destination, PCSTR source);
  LONG (NTAPI *osStringCompare)(PCSTR first, PCSTR second);
  ULONG (NTAPI *osUnlockUserMem)(ULONG ignored0, ULONG ignored1, ULONG ignored2, ULONG kind, ULONG ignored3,
                                 ULONG ignored4, PMDL mdl, ULONG ignored5);
  ULONG (NTAPI *osUnmapMemory)(PVOID address, ULONG length);
  ULONG (NTAPI *osStubSlot26)(ULONG word);
  ULONG (NTAPI *osGetHeapKind)(PCSTR heapName, ULONG ignored, PULONG kind);
  ULONG (NTAPI *osIsConsoleName)(PCSTR name);
  ULONG (NTAPI *osParseWindowName)(PCSTR name, PULONG number);
  ULONG (NTAPI *osNotifyAction)(ULONG object, ULONG method, ULONG data, ULONG status, ULONG action);
  ULONG (NTAPI *osError)(ULONG object, ULONG method, ULONG data, ULONG error);
  ULONG (NTAPI *osGetMemoryOffset)(ULONG windowBase, ULONG windowSize, PVOID *address, ULONG length, PULONG out,
                                   PULONG kind);
  // The register accessors take a virtual address, so a physical register range has to be mapped
  // before they can be used on it.
  VOID (NTAPI *osWriteReg008)(volatile UCHAR *reg, UCHAR value);
  VOID (NTAPI *osWriteReg016)(volatile USHORT *reg, USHORT value);
  VOID (NTAPI *osWriteReg032)(volatile ULONG *reg, ULONG value);
  UCHAR (NTAPI *osReadReg008)(volatile UCHAR *reg);
  USHORT (NTAPI *osReadReg016)(volatile USHORT *reg);
  ULONG (NTAPI *osReadReg032)(volatile ULONG *reg);
} OsServiceTable;

// The handler receives no block size, so its caller has to check the length against blockSize in
// kRmRequests first.
typedef ULONG (NTAPI *RmCoreHandler)(PVOID block);

typedef struct CoreEntryTable {
  ULONG (NTAPI *coreInit)(ULONG busNumber, ULONG registerBase, ULONG frameBufferBase, UCHAR interruptLine,
                          UCHAR interruptPin);
  VOID (NTAPI *coreStart)(void);
  VOID (NTAPI *coreShutdown)(void);
  ULONG (NTAPI *coreOpen)(void);
  ULONG (NTAPI *coreClose)(void);
  VOID (NTAPI *coreEnableInterrupts)(void);
  VOID (NTAPI *corePreConnect)(void);
  ULONG (NTAPI *coreIsr)(PULONG claimed);
  VOID (NTAPI *coreDpc)(void);
  // Nine entry points come before the array, so handlers[i] is slot 9 + i and serves
  // kRmRequests[i]. RM_FREE, at index 2, is slot 11, at byte 44 on i386.
  RmCoreHandler handlers[12];   // in the order of the request codes' table (rm_requests.h)
} CoreEntryTable;

#define RM_OS_SERVICE_COUNT 39
#define RM_CORE_ENTRY_COUNT 21
static_assert(sizeof(OsServiceTable) == RM_OS_SERVICE_COUNT * sizeof(void *), "OsServiceTable");
static_assert(sizeof(CoreEntryTable) == RM_CORE_ENTRY_COUNT * sizeof(void *), "CoreEntryTable");
#if defined(__i386__)
static_assert(sizeof(OsServiceTable) == 156, "OsServiceTable on i386");
static_assert(sizeof(CoreEntryTable) == 84, "CoreEntryTable on i386");
#endif
