// The core's entry points other than the request handlers.
#include "core_state.h"
#include "win32/failure.h"

// Gives the shim its table of entry points into the core and answers the calls that are not
// requests. Each static entry logs itself through RmRecord, then reads or changes the shared
// RmState. Init keeps the bus data that later requests map from, while close and shutdown give up
// objects those requests left behind. The request handlers share the client, owner and handle
// lookups.
PVOID RmCurrentClient(void) {
  PVOID client = nullptr;
  RmState().services.osGetCurrentClient(&client);
  return client;
}

// Numbers a client on first sight. RmDropClientObjects erases the entry at close, so the same
// pointer seen again gets a fresh number.
ULONG RmOwnerOf(PVOID client) {
  RmCoreState &state = RmState();
  auto known = state.owners.find(client);
  if (known != state.owners.end()) {
    return known->second;
  }
  ULONG owner = ++state.lastOwner;
  state.owners[client] = owner;
  return owner;
}

// Handle 0x10 of owner 3 becomes the pair (3, 0x10); pairs sort by owner first, which lets owned()
// count one owner's range.
RmHandle RmOwnHandle(ULONG handle) { return RmHandle(RmOwnerOf(RmCurrentClient()), handle); }

void RmRecord(RmCoreEntry entry, ULONG code, bool withClient) {
  RmCoreCall call = {};
  call.entry = entry;
  call.code = code;
  call.client = withClient ? RmCurrentClient() : nullptr;
  call.irql = KeGetCurrentIrql();
  call.lockHeld = call.irql == DISPATCH_LEVEL;
  RecordAdd(&RmState().calls, call);
  // The cast turns a negative entry into a large one, so this check alone keeps the callsOf index
  // in range; the call itself is already logged.
  if ((unsigned)entry >= RmCoreEntryCount) {
    PlatformFailure("resource-manager core: a call recorded as entry %u, which it does not have", (unsigned)entry);
    return;
  }
  RmState().callsOf[entry]++;
}

static ULONG NTAPI coreInit(ULONG busNumber, ULONG registerBase, ULONG frameBufferBase, UCHAR interruptLine,
                            UCHAR interruptPin) {
  RmRecord(RmCoreInit, 0, false);
  RmState().bindInfo = {busNumber, registerBase, frameBufferBase, interruptLine, interruptPin};
  return RmState().config.initResult;
}
static VOID NTAPI coreStart(void) { RmRecord(RmCoreStart, 0, false); }
static VOID NTAPI coreShutdown(void) {
  RmRecord(RmCoreShutdown, 0, false);
  // Shut down, the core may be bound again.
  RmState().bindTaken = false;
  // Channels still open when the core goes away give up their FIFO mappings.
  for (const RmFifo &fifo : RmState().fifos) {
    RmState().services.osUnmapMemory(fifo.mapping, 8 * 0x2000);
  }
  // Emptied so that a later RmDropClientObjects cannot unmap the same windows again.
  RmState().fifos.clear();
}
static ULONG NTAPI coreOpen(void) {
  RmRecord(RmCoreOpen, 0, true);
  return RmState().config.openResult;
}
static ULONG NTAPI coreClose(void) {
  RmRecord(RmCoreClose, 0, true);
  // The client is gone, whether it closed its handle or its process ended: nothing can free its
  // objects later, so they go now.
  RmDropClientObjects(RmCurrentClient(), false);
  // A context allocation still locking pages is not in the maps yet, so the drop above misses it;
  // once marked, it unlocks them and answers RM_STATUS_NO_OBJECT.
  for (RmUnderway *request : RmState().underway) {
    request->closed |= request->client == RmCurrentClient();
  }
  return RmState().config.closeResult;
}
static VOID NTAPI coreEnableInterrupts(void) { RmRecord(RmCoreEnableInterrupts, 0, false); }
static VOID NTAPI corePreConnect(void) { RmRecord(RmCorePreConnect, 0, false); }
static ULONG NTAPI coreIsr(PULONG claimed) {
  RmRecord(RmCoreIsr, 0, false);
  *claimed = RmState().config.isrClaim;
  return RmState().config.isrQueue;
}
static VOID NTAPI coreDpc(void) { RmRecord(RmCoreDpc, 0, false); }

void RmFillRequestHandlers(RmCoreHandler *handlers);

void RmFillEntryTable(CoreEntryTable *table) {
  table->coreInit = coreInit;
  table->coreStart = coreStart;
  table->coreShutdown = coreShutdown;
  table->coreOpen = coreOpen;
  table->coreClose = coreClose;
  table->coreEnableInterrupts = coreEnableInterrupts;
  table->corePreConnect = corePreConnect;
  table->coreIsr = coreIsr;
  table->coreDpc = coreDpc;
  // Copies RM_REQUEST_COUNT pointers, so the table's handler array must hold that many.
  RmFillRequestHandlers(table->handlers);
}
