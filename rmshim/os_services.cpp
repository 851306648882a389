// The operating-system services table handed to the core: debugging, time, the current client,
// strings and names, and the register accessors. Memory services are in os_memory.cpp, mapping
// and the registry in os_system.cpp.
#include <string.h>

#include "shim.h"

// KvgfxFillServiceTable puts these routines, and those declared here from the other service files,
// into the table through which the core reaches the operating system. Services with something to
// report write it through pointers and mostly return a status, 0 for success. The state they touch
// is in g_kvgfx: the current client set by KvgfxLock and the two semaphores. The debug output
// routines and the stubs discard their arguments.
ULONG NTAPI osAllocMem(PVOID *out, ULONG size);
// This and the declarations below repeat definitions in os_memory.cpp and os_system.cpp that
// shim.h does not carry; a signature changed there must be changed here too.
ULONG NTAPI osFreeMem(PVOID bytes);
ULONG NTAPI osLockUserMem(ULONG access, ULONG ignored1, ULONG ignored2, PVOID start, PULONG kind, ULONG length,
                          ULONG pageCount, PULONG pageEntries, PVOID *address, PMDL *mdl);
ULONG NTAPI osUnlockUserMem(ULONG ignored0, ULONG ignored1, ULONG ignored2, ULONG kind, ULONG ignored3,
                            ULONG ignored4, PMDL mdl, ULONG ignored5);
ULONG NTAPI osGetMemoryOffset(ULONG windowBase, ULONG windowSize, PVOID *address, ULONG length, PULONG out,
                              PULONG kind);
ULONG NTAPI osReadRegistryDword(PCSTR keyPath, PCSTR valueName, PULONG out);
ULONG NTAPI osDelay(ULONG milliseconds);

// Shared by several slots; the 0 it returns reads as success.
static ULONG NTAPI osStubWord(ULONG word) {
  (void)word;
  return 0;
}
static VOID NTAPI osStubTwoWords(ULONG word0, ULONG word1) {
  (void)word0;
  (void)word1;
}
static VOID NTAPI osBreakPoint(void) { DbgBreakPoint(); }

// The debug output slots print nothing in this system.
static VOID NTAPI osDbgPrintLevel(ULONG level) { (void)level; }
static VOID NTAPI osDbgPrintValue(PCSTR message, ULONG value) {
  (void)message;
  (void)value;
}
// Not static, unlike its neighbours, because KvgfxProbeRegisterBar calls it as well.
VOID NTAPI osDbgPrintString(PCSTR message) { (void)message; }
static VOID NTAPI osDbgPrintLevelString(ULONG level, PCSTR message) {
  (void)level;
  (void)message;
}
static VOID NTAPI osDbgPrintLevelValues(ULONG level, PCSTR message, ULONG value) {
  (void)level;
  (void)message;
  (void)value;
}

static ULONG NTAPI osGetCurrentClient(PVOID *out) {
  *out = g_kvgfx.currentClient;
  return 0;
}

static ULONG NTAPI osGetCurrentTime(PULONG year, PULONG month, PULONG day, PULONG hour, PULONG minute, PULONG second,
                                    PULONG milliseconds) {
  LARGE_INTEGER now;
  TIME_FIELDS fields;
  // System time is UTC and no local-time conversion follows, so the fields are UTC as well.
  KeQuerySystemTime(&now);
  RtlTimeToTimeFields(&now, &fields);
  *year = (ULONG)fields.Year;
  *month = (ULONG)fields.Month;
  *day = (ULONG)fields.Day;
  *hour = (ULONG)fields.Hour;
  *minute = (ULONG)fields.Minute;
  *second = (ULONG)fields.Second;
  *milliseconds = (ULONG)fields.Milliseconds;
  return 0;
}

static ULONG NTAPI osInitSemaphores(void) {
  // A count of one with a limit of one lets a single holder in at a time, and the first one does
  // not wait.
  KeInitializeSemaphore(&g_kvgfx.semaphores[0], 1, 1);
  KeInitializeSemaphore(&g_kvgfx.semaphores[1], 1, 1);
  return 0;
}

static PCHAR NTAPI osStringCopy(PCHAR destination, PCSTR source) { return strcpy(destination, source); }

static LONG NTAPI osStringCompare(PCSTR first, PCSTR second) { return (LONG)strcmp(first, second); }

static ULONG NTAPI osGetHeapKind(PCSTR heapName, ULONG ignored, PULONG kind) {
  (void)ignored;
  // An empty name counts as system memory. Matches are exact, with case and colon included, so
  // "LOCALVIDMEM" without its colon is a bad name.
  if (heapName[0] == 0 || strcmp(heapName, "SYSMEM:") == 0) {
    *kind = RM_HEAP_SYSTEM;
  } else if (strcmp(heapName, "LOCALVIDMEM:") == 0) {
    *kind = RM_HEAP_LOCAL_VIDEO;
  } else if (strcmp(heapName, "SYSVIDMEM:") == 0) {
    *kind = RM_HEAP_SYSTEM_VIDEO;
  } else {
    *kind = RM_HEAP_SYSTEM;
    // The kind has been set to system memory even here, so the output is defined although the name
    // is refused.
    return RM_OS_BAD_NAME;
  }
  return 0;
}

// Only the first four characters count, so "CON:1" passes too. The answer is a status, not a
// boolean: 0 means the name matches.
static ULONG NTAPI osIsConsoleName(PCSTR name) { return strncmp(name, "CON:", 4) == 0 ? 0 : RM_OS_BAD_NAME; }

// Reads "WND", decimal digits and a colon: "WND12:" goes through 1 to 12 and returns 0. "WND:"
// also succeeds, with number 0, and text after the colon is ignored.
static ULONG NTAPI osParseWindowName(PCSTR name, PULONG number) {
  *number = 0;
  if (strncmp(name, "WND", 3) != 0) {
    return RM_OS_BAD_NAME;
  }
  PCSTR c = name + 3;
  for (; *c >= '0' && *c <= '9'; c++) {
    *number = *number * 10 + (ULONG)(*c - '0');
  }
  // Without the colon the call fails, but the digits read so far stay in the output: "WND12"
  // leaves 12.
  return *c == ':' ? 0 : 0xFFFFFFFFu;
}

static ULONG NTAPI osNotifyAction(ULONG object, ULONG method, ULONG data, ULONG status, ULONG action) {
  // osDbgPrintString discards its text, so a notification leaves no trace and the core just gets
  // 0.
  osDbgPrintString("KVGFX: osNotifyAction() stub\n");
  (void)object;
  (void)method;
  (void)data;
  (void)status;
  (void)action;
  return 0;
}

static ULONG NTAPI osError(ULONG object, ULONG method, ULONG data, ULONG error) {
  osDbgPrintString("KVGFX: osError()\n");
  (void)object;
  (void)method;
  (void)data;
  (void)error;
  return 0;
}

// The register macros keep each access at its stated width and in order, which plain loads and
// stores would not guarantee for device memory. The pointer must be a mapped virtual address, such
// as one from osMapPhysicalMemory, not a bus address.
static VOID NTAPI osWriteReg008(volatile UCHAR *reg, UCHAR value) { WRITE_REGISTER_UCHAR(reg, value); }
static VOID NTAPI osWriteReg016(volatile USHORT *reg, USHORT value) { WRITE_REGISTER_USHORT(reg, value); }
static VOID NTAPI osWriteReg032(volatile ULONG *reg, ULONG value) { WRITE_REGISTER_ULONG(reg, value); }
static UCHAR NTAPI osReadReg008(volatile UCHAR *reg) { return READ_REGISTER_UCHAR(reg); }
static USHORT NTAPI osReadReg016(volatile USHORT *reg) { return READ_REGISTER_USHORT(reg); }
static ULONG NTAPI osReadReg032(volatile ULONG *reg) { return READ_REGISTER_ULONG(reg); }

void KvgfxFillServiceTable(OsServiceTable *table) {
  table->osAllocMem = osAllocMem;
  // Slots with no service behind them get a stub of matching signature, since a call through a
  // null pointer would bring the system down.
  table->osStubSlot1 = osStubWord;
  table->osBreakPoint = osBreakPoint;
  table->osDbgPrintLevel = osDbgPrintLevel;
  table->osStubSlot4 = osStubTwoWords;
  table->osDbgPrintValue = osDbgPrintValue;
  table->osStubSlot6 = osStubTwoWords;
  table->osDbgPrintString = osDbgPrintString;
  // This slot and osDbgPrintLevelString share one routine, which ignores both arguments.
  table->osDbgPrintLevelValue = osDbgPrintLevelString;
  table->osDbgPrintLevelValues = osDbgPrintLevelValues;
  table->osDbgPrintLevelString = osDbgPrintLevelString;
  table->osDelay = osDelay;
  table->osStubSlot12 = osStubWord;
  table->osStubSlot13 = osStubWord;
  table->osFreeMem = osFreeMem;
  table->osGetCurrentClient = osGetCurrentClient;
  table->osGetCurrentTime = osGetCurrentTime;
  table->osInitSemaphores = osInitSemaphores;
  table->osLockUserMem = osLockUserMem;
  table->osMapPhysicalMemory = osMapPhysicalMemory;
  table->osReadRegistryDword = osReadRegistryDword;
  table->osStubSlot21 = osStubWord;
  table->osStringCopy = osStringCopy;
  table->osStringCompare = osStringCompare;
  table->osUnlockUserMem = osUnlockUserMem;
  table->osUnmapMemory = osUnmapMemory;
  table->osStubSlot26 = osStubWord;
  table->osGetHeapKind = osGetHeapKind;
  table->osIsConsoleName = osIsConsoleName;
  table->osParseWindowName = osParseWindowName;
  table->osNotifyAction = osNotifyAction;
  table->osError = osError;
  table->osGetMemoryOffset = osGetMemoryOffset;
  table->osWriteReg008 = osWriteReg008;
  table->osWriteReg016 = osWriteReg016;
  table->osWriteReg032 = osWriteReg032;
  table->osReadReg008 = osReadReg008;
  table->osReadReg016 = osReadReg016;
  table->osReadReg032 = osReadReg032;
}
