// The resource-manager core stand-in (libkvrmcore): an outside kernel driver with the device
// "\Device\kvarch" that answers the shim's bind exchange and serves the resource-manager requests
// with handle maps for DMA contexts, channels and regions. Its device takes kernel-mode
// requestors only and one bind while bound; every client names its own contexts and channels in a
// namespace of its own, and its channels reach its own contexts alone. It records the calls it
// receives (the last of them) with the client, the IRQL and whether the shim lock was held; tests
// configure its answers. Load it with NtLoadDriver("kvrmcore.sys", "kvarch").
#pragma once

#include <stdint.h>

#include "nt/ntddk.h"
#include "rm_core.h"

// Entry names in the call log.
enum RmCoreEntry {
  RmCoreInit = 0,
  RmCoreStart,
  RmCoreShutdown,
  RmCoreOpen,
  RmCoreClose,
  RmCoreEnableInterrupts,
  RmCorePreConnect,
  RmCoreIsr,
  RmCoreDpc,
  RmCoreRequest,        // a request handler; the record's code names it
  RmCoreEntryCount,     // not an entry: the number of them, kept last
};

// A test's procedure that every request handler runs after recording its call, with the client
// set and the shim lock held, as the core's own work would (for example a service that waits).
typedef void (*RmCoreRequestHook)(ULONG code, PVOID block);

typedef struct RmCoreCall {
  RmCoreEntry entry;
  ULONG code;           // request code for RmCoreRequest
  PVOID client;         // osGetCurrentClient during the call (null for entries without one)
  KIRQL irql;
  BOOLEAN lockHeld;     // the IRQL shows the shim lock (DISPATCH_LEVEL outside the interrupt)
} RmCoreCall;

typedef struct RmCoreConfig {
  bool refuseBind;          // the bind exchange fails
  ULONG entryTableLength;   // bytes of entry table the core expects (0: its own size)
  ULONG initResult;         // coreInit's answer (default 1)
  ULONG openResult, closeResult;
  ULONG isrQueue;           // coreIsr's answer: nonzero queues the deferred call
  ULONG isrClaim;           // what coreIsr writes into the claimed word
  ULONG noticeStatus;       // status written into both mode-set notices
  RmCoreRequestHook hook;
  // Fault injection: the failAt-th request with the code failCode, counted from 1 since this
  // configuration was set, is refused with RM_STATUS_BAD_ARGUMENT before the core does anything
  // for it (0: none).
  ULONG failCode, failAt;
  const char *deviceName;   // device 0's class name (null: "KVX")
} RmCoreConfig;

typedef struct RmCoreBindInfo {
  ULONG busNumber, registerBase, frameBufferBase;
  UCHAR interruptLine, interruptPin;
} RmCoreBindInfo;

// The defaults: binds, every open and close accepted, notices accepted, no waits.
NTKERNELAPI RmCoreConfig RmCoreDefaultConfig(void);
// Sets the configuration and forgets every call, handle and bind of a previous test.
NTKERNELAPI void RmCoreReset(const RmCoreConfig *config);
// Changes the answers only, keeping the bind, the calls and the objects.
NTKERNELAPI void RmCoreReconfigure(const RmCoreConfig *config);

// The call log: the count is of every call since the reset; the last RM_CORE_CALLS_KEPT are kept
// (an older one reads as a record of zeros).
#define RM_CORE_CALLS_KEPT 4096
NTKERNELAPI ULONG RmCoreCallCount(void);
NTKERNELAPI RmCoreCall RmCoreCallAt(ULONG index);
// Empties the call log and gives its memory back (the count starts again from 0; the counts per
// entry stay): the log is the test's, no client's, and grows toward its bound whoever calls.
NTKERNELAPI void RmCoreClearCalls(void);
// How many calls of one entry were recorded since the reset, kept or not.
NTKERNELAPI ULONG RmCoreCountOf(RmCoreEntry entry);

// The services table received in the bind (null before), and what coreInit was given.
NTKERNELAPI const OsServiceTable *RmCoreServices(void);
NTKERNELAPI RmCoreBindInfo RmCoreBound(void);

// Objects that exist, by kind.
NTKERNELAPI ULONG RmCoreContextCount(void);
NTKERNELAPI ULONG RmCoreChannelCount(void);
NTKERNELAPI ULONG RmCoreRegionCount(void);

// What one client (the file object it sends on; null for kernel callers without one) holds.
typedef struct RmCoreClientObjects {
  ULONG contexts, dmaChannels, fifos, regions;
} RmCoreClientObjects;
NTKERNELAPI RmCoreClientObjects RmCoreObjectsOf(PVOID client);
// The owner number under which the chip keeps a client's contexts and channels (kvx/engine.h);
// 0 for a client that has sent nothing yet.
NTKERNELAPI ULONG RmCoreOwnerOf(PVOID client);

// Status values the core writes.
#define RM_STATUS_OK 0
#define RM_STATUS_BAD_ARGUMENT 1
#define RM_STATUS_BAD_POINTER 2
#define RM_STATUS_EXISTS 3
#define RM_STATUS_NO_OBJECT 4
#define RM_STATUS_DENIED 5          // the request is not the sender's to make
#define RM_STATUS_LIMIT 6           // the sender holds as many of these as one client may

// What one client may hold at once: a client that asks for more is refused (RM_STATUS_LIMIT)
// instead of exhausting what every client shares.
#define RM_CLIENT_CONTEXTS 128
#define RM_CLIENT_DMA_CHANNELS 16
#define RM_CLIENT_REGIONS 8

// Whether the core's view of the frame buffer is mapped, and its address (null when not).
NTKERNELAPI PVOID RmCoreFrameView(void);
