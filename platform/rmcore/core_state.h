// The core stand-in's state, shared by its files.
#pragma once

#include <vector>
#include <map>

#include "rmcore/rmcore.h"

struct RmContext {
  ULONG contextClass, base, limit;
  PVOID client;
  PVOID mapping;   // the core's own view of a context over the frame buffer (unmapped at its free)
};
struct RmChannel {
  ULONG errorContext, pushBufferContext;
  ULONG key;   // the third channel word: only the channel's owner learns it
  PVOID client;
  HANDLE process;   // the process that allocated it: only its kick-offs may start the channel
};
struct RmFifo {
  PVOID mapping;
  ULONG address;
  PVOID client;
};
struct RmRegion {
  ULONG address;
  PVOID client;
  ULONG mappedBytes;   // a region the core mapped for the processor: unmapped at its release
};

struct RmCoreState {
  RmCoreConfig config;
  std::vector<RmCoreCall> calls;
  OsServiceTable services;
  bool bound;
  RmCoreBindInfo bindInfo;
  std::map<ULONG, RmContext> contexts;
  std::map<ULONG, RmChannel> channels;
  std::vector<RmFifo> fifos;
  std::vector<RmRegion> regions;
  PDEVICE_OBJECT device;
  std::map<ULONG, ULONG> requestCounts;   // requests received by code since the reset
};

RmCoreState &RmState(void);
// Records a call of an entry with the current client (when a client is being served).
void RmRecord(RmCoreEntry entry, ULONG code, bool withClient);
PVOID RmCurrentClient(void);
void RmFillEntryTable(CoreEntryTable *table);

// Unmaps the regions the core mapped for the processor and forgets every region: what a client
// still holds goes with the core.
void RmDropRegions(void);
// Frees what one client allocated (everything, when everyone is set), as the core does when the
// client's handle is closed.
void RmDropClientObjects(PVOID client, bool everyone);
// Destroys the chip's side of a context and unmaps the core's view of it.
void RmDropContext(ULONG handle, const RmContext &context);
