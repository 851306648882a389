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

// Contexts and channels are named by their client's owner number and the handle the client
// chose: every client has a namespace of its own, so no client can take, name or free a handle
// of another.
typedef std::pair<ULONG, ULONG> RmHandle;

struct RmCoreState {
  RmCoreConfig config;
  std::vector<RmCoreCall> calls;
  OsServiceTable services;
  bool bound;               // the services were received (they stay for the tests to read)
  bool bindTaken;           // a bind was accepted and the core not shut down since
  RmCoreBindInfo bindInfo;
  std::map<RmHandle, RmContext> contexts;
  std::map<RmHandle, RmChannel> channels;
  std::vector<RmFifo> fifos;
  std::vector<RmRegion> regions;
  PDEVICE_OBJECT device;
  std::map<ULONG, ULONG> requestCounts;   // requests received by code since the reset
  std::map<PVOID, ULONG> owners;          // each client's owner number in the chip, from 1
  ULONG lastOwner;
};

RmCoreState &RmState(void);
// Records a call of an entry with the current client (when a client is being served).
void RmRecord(RmCoreEntry entry, ULONG code, bool withClient);
PVOID RmCurrentClient(void);
// The chip's owner number of a client (given at its first use) and of the client being served;
// the client's own name for one of its handles.
ULONG RmOwnerOf(PVOID client);
RmHandle RmOwnHandle(ULONG handle);
void RmFillEntryTable(CoreEntryTable *table);

// Unmaps the regions the core mapped for the processor and forgets every region: what a client
// still holds goes with the core.
void RmDropRegions(void);
// Frees what one client allocated (everything, when everyone is set), as the core does when the
// client's handle is closed.
void RmDropClientObjects(PVOID client, bool everyone);
// Destroys the chip's side of a context and unmaps the core's view of it.
void RmDropContext(const RmHandle &name, const RmContext &context);
