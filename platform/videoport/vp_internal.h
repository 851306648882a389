// The video port stand-in's adapter record, shared by its files.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "nt/nt_internal.h"
#include "videoport/vp_system.h"

struct VpMapping {
  PVOID address;
  ULONG length;
  PVOID process;    // the process the mapping belongs to
  bool user;
};

struct VpAdapter {
  PDRIVER_OBJECT driver;
  PDEVICE_OBJECT device;
  VIDEO_HW_INITIALIZATION_DATA init;
  PVOID extension;               // the miniport's device extension
  ULONG number;                  // n of "\Device\Video<n>"
  ULONG bus, slot;
  bool slotFound;
  bool initialized;              // HwInitialize has run
  std::string deviceKey;         // "\Registry\Machine\...\Services\<name>\Device0"
  std::vector<VIDEO_ACCESS_RANGE> claims;
  std::vector<VpMapping> mappings;
  std::vector<PVOID> deviceBases;
  std::recursive_mutex serial;   // HwStartIO and the other callbacks run one at a time
};

// The adapter whose miniport extension this is; null (and a report) for anything else.
VpAdapter *VpAdapterOf(PVOID extension);
std::vector<VpAdapter *> &VpAdapters(void);
std::recursive_mutex &VpLock(void);
