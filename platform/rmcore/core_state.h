// The core stand-in's state, shared by its files.
#pragma once

#include <vector>
#include <map>

#include "rmcore/rmcore.h"
#include "common/record_ring.h"

struct RmContext {
  ULONG contextClass, base, limit;
  PVOID client;
  PMDL locked;     // a user sender's pages, locked for the context's life
  bool video;      // lies in the core's view of the frame buffer, which it keeps in use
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
// Both regions lie in the core's one view of the frame buffer, which each keeps in use.
struct RmRegion {
  ULONG address;
  PVOID client;
  bool frameBuffer;   // "frame buffer" (else "cursor"): its holder's contexts inside the view are video memory
};

// Contexts and channels are named by their client's owner number and the handle the client
// chose: every client has a namespace of its own, so no client can take, name or free a handle
// of another.
typedef std::pair<ULONG, ULONG> RmHandle;

// A request that gave up the shim's lock partway (the shim probes and locks a user range without
// it): a close of its client meanwhile marks it, and the request undoes its half on return.
struct RmUnderway {
  PVOID client;
  bool closed;
};

struct RmCoreState {
  RmCoreConfig config;
  RecordRing<RmCoreCall, RM_CORE_CALLS_KEPT> calls;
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
  // The core's view of video memory: mapped for its first user (a region or a context over it),
  // unmapped after its last.
  PVOID frameView;
  ULONG frameViewBytes;
  ULONG frameViewUsers;
  std::vector<RmUnderway *> underway;
  ULONG callsOf[RmCoreEntryCount];       // calls of each entry since the reset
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

// Forgets every region and gives up their uses of the frame-buffer view: what a client still
// holds goes with the core.
void RmDropRegions(void);
// Frees what one client allocated (everything, when everyone is set), as the core does when the
// client's handle is closed.
void RmDropClientObjects(PVOID client, bool everyone);
// Destroys the chip's side of a context, unlocks its pages and gives up its use of the
// frame-buffer view. The services unlock them while the shim serves the core; at the kernel's end
// (servicesGone) the shim that locked them may be gone, and the kernel's own calls do.
void RmDropContext(const RmHandle &name, const RmContext &context, bool servicesGone = false);
// Gives up one use of the core's frame-buffer view, unmapping it after the last.
void RmGiveFrameView(void);
