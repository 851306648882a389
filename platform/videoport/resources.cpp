// The adapter's resources: access ranges found on the PCI bus and their verification, device
// bases, per-process mappings of board memory, bus data, and the BIOS and emulator calls.
#include <string.h>

#include "kvx/kvx.h"
#include "videoport/vp_internal.h"
#include "common/record_ring.h"

// Finds, claims, maps and releases the hardware resources of an adapter. A miniport usually gets
// its ranges here, has them verified, and then maps them for itself with VideoPortGetDeviceBase or
// into a process with VideoPortMapMemory. Each mapping is recorded in the adapter, so
// VpReleaseResources can undo what the miniport left behind. The lists are changed under VpLock,
// which is recursive and so may be taken again by nested calls. BIOS calls and trapped ports are
// only noted down, for the Vp functions to report.
VIDEOPORT_API VP_STATUS NTAPI VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG NumRequestedResources,
                                                       PIO_RESOURCE_DESCRIPTOR RequestedResources, ULONG NumAccessRanges,
                                                       PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId,
                                                       PULONG Slot) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter || !VendorId || !DeviceId) {
    return ERROR_INVALID_PARAMETER;
  }
  USHORT vendor, device;
  memcpy(&vendor, VendorId, 2);
  memcpy(&device, DeviceId, 2);
  // Slot is both input and output: the search starts at the given slot, and the slot found is
  // written back. To look for a second identical board the caller passes the found slot plus one.
  ULONG start = Slot ? *Slot : 0;
  for (ULONG slot = start; slot < 32; slot++) {
    BYTE header[64];
    // A short read means no usable header in this slot, so the search goes on.
    if (HalGetBusData(PCIConfiguration, adapter->bus, slot, header, sizeof(header)) < sizeof(header)) {
      continue;
    }
    USHORT v, d;
    memcpy(&v, header, 2);
    memcpy(&d, header + 2, 2);
    if (v != vendor || d != device) {
      continue;
    }
    // Size each BAR the way the PCI configuration code does: all ones, read back, restore.
    ULONG count = 0;
    memset(AccessRanges, 0, NumAccessRanges * sizeof(VIDEO_ACCESS_RANGE));
    for (ULONG bar = 0; bar < 6; bar++) {
      ULONG offset = 0x10 + 4 * bar, original, ones = 0xFFFFFFFF, mask;
      memcpy(&original, header + offset, 4);
      // A BAR that reads zero is treated as unused and takes no place in AccessRanges, so an
      // entry's index need not match its BAR number.
      if (original == 0) {
        continue;
      }
      HalSetBusDataByOffset(PCIConfiguration, adapter->bus, slot, &ones, offset, 4);
      HalGetBusDataByOffset(PCIConfiguration, adapter->bus, slot, &mask, offset, 4);
      // The original value is put back before any return below, so running out of entries does not
      // leave the board decoding at the all-ones address.
      HalSetBusDataByOffset(PCIConfiguration, adapter->bus, slot, &original, offset, 4);
      bool io = original & 1;
      // The low bits of a BAR are flags, not address: two for an I/O BAR, four for a memory BAR.
      ULONG addressMask = io ? ~3u : ~15u;
      if (count >= NumAccessRanges) {
        return ERROR_MORE_DATA;
      }
      VIDEO_ACCESS_RANGE &range = AccessRanges[count++];
      range.RangeStart.QuadPart = original & addressMask;
      // The address bits that stay zero give the size. A memory BAR that reads back 0xFF000000
      // yields ~0xFF000000 + 1 = 0x1000000, or 16 MB.
      range.RangeLength = ~(mask & addressMask) + 1;
      range.RangeInIoSpace = io;
      range.RangeVisible = FALSE;
      range.RangeShareable = TRUE;
    }
    adapter->slot = slot;
    // Only a full success records the slot, and claimable needs it before it accepts memory from
    // the board's BARs.
    adapter->slotFound = true;
    if (Slot) {
      *Slot = slot;
    }
    return NO_ERROR;
  }
  return ERROR_DEV_NOT_EXIST;
}

// Ranges are half open and compared within one address space only. Memory at 0xA0000 of length
// 0x10000 does not overlap a range that starts at 0xB0000.
static bool overlaps(const VIDEO_ACCESS_RANGE &a, const VIDEO_ACCESS_RANGE &b) {
  return a.RangeInIoSpace == b.RangeInIoSpace && a.RangeStart.QuadPart < b.RangeStart.QuadPart + b.RangeLength &&
         b.RangeStart.QuadPart < a.RangeStart.QuadPart + a.RangeLength;
}

static bool inside(const VIDEO_ACCESS_RANGE &r, LONGLONG start, LONGLONG length) {
  return r.RangeStart.QuadPart >= start && r.RangeStart.QuadPart + r.RangeLength <= start + length;
}

// A range the adapter may claim: the VGA ports and memory, the ROM, or a range of its own PCI
// function.
static bool claimable(VpAdapter *adapter, const VIDEO_ACCESS_RANGE &r) {
  if (r.RangeLength == 0) {
    return false;
  }
  if (r.RangeInIoSpace) {
    // Ports must lie wholly within 0x3B0 to 0x3DF: 0x3C0 with length 0x20 ends exactly at the
    // limit and passes, length 0x21 does not. This decides every I/O range, so one from an I/O BAR
    // elsewhere is refused.
    return inside(r, 0x3B0, 0x30);
  }
  if (inside(r, KVX_PHYS_VGA_WINDOW, KVX_PHYS_VGA_WINDOW_BYTES) || inside(r, KVX_PHYS_ROM, KVX_PHYS_ROM_BYTES)) {
    return true;
  }
  if (!adapter->slotFound) {
    return false;
  }
  BYTE header[64];
  HalGetBusData(PCIConfiguration, adapter->bus, adapter->slot, header, sizeof(header));
  for (ULONG bar = 0; bar < 6; bar++) {
    ULONG value;
    memcpy(&value, header + 0x10 + 4 * bar, 4);
    // Each memory BAR counts as 16 MB from its base, whatever size it decodes. A BAR value of
    // 0xFD000008 admits ranges within 0xFD000000 to 0xFDFFFFFF.
    if (value && !(value & 1) && inside(r, value & ~15u, 0x1000000)) {
      return true;
    }
  }
  return false;
}

VIDEOPORT_API VP_STATUS NTAPI VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                                          PVIDEO_ACCESS_RANGE AccessRanges) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter) {
    return ERROR_INVALID_PARAMETER;
  }
  // Held from the checks to the assignment, so two adapters cannot both pass the test and then
  // claim the same range.
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (ULONG i = 0; i < NumAccessRanges; i++) {
    const VIDEO_ACCESS_RANGE &r = AccessRanges[i];
    if (!claimable(adapter, r)) {
      return ERROR_INVALID_PARAMETER;
    }
    for (VpAdapter *other : VpAdapters()) {
      if (other == adapter) {
        continue;
      }
      for (const VIDEO_ACCESS_RANGE &claim : other->claims) {
        // An overlap is allowed only if both sides marked their range shareable.
        if (overlaps(r, claim) && !(r.RangeShareable && claim.RangeShareable)) {
          return ERROR_INVALID_PARAMETER;
        }
      }
    }
  }
  // The new list replaces what the adapter claimed before.
  adapter->claims.assign(AccessRanges, AccessRanges + NumAccessRanges);
  return NO_ERROR;
}

// Counts down to the device-base call that a test makes fail (0: none).
static ULONG g_failDeviceBase;

// Passing 1 makes the next counted call fail, 3 the third. Calls with an unknown extension or zero
// length are not counted, and after the failure the counter rests at 0.
VIDEOPORT_API void VpFailDeviceBaseCall(ULONG nth) { g_failDeviceBase = nth; }

VIDEOPORT_API PVOID NTAPI VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress, ULONG NumberOfUchars,
                                                 UCHAR InIoSpace) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter || NumberOfUchars == 0) {
    return nullptr;
  }
  // The test sits ahead of any mapping, so a forced failure leaves nothing to undo.
  if (g_failDeviceBase != 0 && --g_failDeviceBase == 0) {
    return nullptr;
  }
  PVOID base;
  if (InIoSpace & VIDEO_MEMORY_SPACE_IO) {
    // The address must fit in 16 bits before the cast, or a high address would wrap round to an
    // unrelated port.
    base = IoAddress.QuadPart < 0x10000 ? KvxMapPorts((USHORT)IoAddress.QuadPart, NumberOfUchars) : nullptr;
  } else {
    base = MmMapIoSpace(IoAddress, NumberOfUchars, MmNonCached);
  }
  if (base) {
    std::lock_guard<std::recursive_mutex> hold(VpLock());
    // Each successful call adds its own entry, even for an address already listed, and each needs
    // its own VideoPortFreeDeviceBase.
    adapter->deviceBases.push_back(base);
  }
  return base;
}

VIDEOPORT_API VOID NTAPI VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter) {
    return;
  }
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (size_t i = 0; i < adapter->deviceBases.size(); i++) {
    if (adapter->deviceBases[i] == MappedAddress) {
      adapter->deviceBases.erase(adapter->deviceBases.begin() + (long)i);
      USHORT port;
      // Port bases come from KvxMapPorts and not MmMapIoSpace, so they are only taken off the
      // list. The length is given as 0 because the list keeps addresses alone.
      if (!KvxPortOfAddress(MappedAddress, &port)) {
        MmUnmapIoSpace(MappedAddress, 0);
      }
      return;
    }
  }
  NtViolation("VideoPortFreeDeviceBase of %p, which VideoPortGetDeviceBase did not return", MappedAddress);
}

// The process a mapping call means: the current one for a null handle or NtCurrentProcess(),
// else the process the handle names; null when it names none, which fails the mapping.
static PVOID process_of(HANDLE handle) {
  return handle == nullptr || handle == (HANDLE)(LONG_PTR)-1 ? IoGetCurrentProcess() : (PVOID)NtProcessFromHandle(handle);
}

// VirtualAddress carries the process handle in and the mapped address out, so a caller that reuses
// the variable must set it again before the next call. The checks all come before the mapping, so
// a failure leaves nothing to release.
VIDEOPORT_API VP_STATUS NTAPI VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress, PULONG Length,
                                                 PULONG InIoSpace, PVOID *VirtualAddress) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter || !Length || !InIoSpace || !VirtualAddress || *Length == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if (*InIoSpace & VIDEO_MEMORY_SPACE_IO) {
    return ERROR_INVALID_PARAMETER;   // ports are not mapped into processes on this machine
  }
  PVOID process = process_of(*VirtualAddress);
  if (!process) {
    return ERROR_INVALID_PARAMETER;
  }
  PVOID mapped = KvxMapPhysical((uint64_t)PhysicalAddress.QuadPart, *Length);
  if (!mapped) {
    return ERROR_INVALID_PARAMETER;
  }
  // The flag is kept with the mapping because give_up_mapping must remove a user range only where
  // one was added.
  bool user = *InIoSpace & VIDEO_MEMORY_SPACE_USER_MODE;
  if (user) {
    NtAddUserRange((NT_PROCESS *)process, mapped, *Length, true);
  }
  NtReferenceProcess((NT_PROCESS *)process);   // undone after the process's end, it still names it
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  adapter->mappings.push_back(VpMapping{mapped, *Length, process, user});
  *VirtualAddress = mapped;
  return NO_ERROR;
}

// Gives KvxUnmapPhysical the signature NtKeepLockedPages expects for its deferred release.
static void unmap_view(void *base, size_t, void *) { KvxUnmapPhysical(base); }

// A process's view of board memory goes from the process at once; the view itself stays while a
// driver holds some of its pages locked (a context of the chip's over it), so that no allocation
// lands at its address before the last unlock.
static void give_up_mapping(const VpMapping &m) {
  if (m.user) {
    NtRemoveUserRange((NT_PROCESS *)m.process, m.address);
  }
  // A true result means the unmapping has been left to the last unlock, so unmapping here as well
  // would release the view twice.
  if (!NtKeepLockedPages(m.address, m.length, unmap_view, nullptr)) {
    KvxUnmapPhysical(m.address);
  }
  // Drops the reference VideoPortMapMemory took. It comes last because removing the user range
  // still uses the process.
  NtDereferenceProcess((NT_PROCESS *)m.process);
}

VIDEOPORT_API VP_STATUS NTAPI VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE ProcessHandle) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  if (!adapter) {
    return ERROR_INVALID_PARAMETER;
  }
  // Compared, never followed: an ended process's mappings can still be undone.
  PVOID process = ProcessHandle == nullptr || ProcessHandle == (HANDLE)(LONG_PTR)-1 ? IoGetCurrentProcess() : (PVOID)ProcessHandle;
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (size_t i = 0; i < adapter->mappings.size(); i++) {
    // Copied, because erasing the entry would leave a reference into the list pointing at
    // something else.
    VpMapping m = adapter->mappings[i];
    // Both address and process must match, so one process cannot undo a view recorded for another.
    if (m.address == VirtualAddress && m.process == process) {
      adapter->mappings.erase(adapter->mappings.begin() + (long)i);
      give_up_mapping(m);
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

VIDEOPORT_API ULONG NTAPI VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                                              PVOID Buffer, ULONG Offset, ULONG Length) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  // The bus is the one the adapter was found on, not a choice of the caller. An unknown extension
  // gives 0, the HAL's count for nothing read.
  return adapter ? HalGetBusDataByOffset(BusDataType, adapter->bus, SlotNumber, Buffer, Offset, Length) : 0;
}

VIDEOPORT_API ULONG NTAPI VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                                              PVOID Buffer, ULONG Offset, ULONG Length) {
  VpAdapter *adapter = VpAdapterOf(HwDeviceExtension);
  return adapter ? HalSetBusDataByOffset(BusDataType, adapter->bus, SlotNumber, Buffer, Offset, Length) : 0;
}

typedef RecordRing<VIDEO_X86_BIOS_ARGUMENTS, VP_INT10_KEPT> Int10Record;
static Int10Record &int10_calls(void) {
  static Int10Record calls;
  return calls;
}
static ULONG g_trapped;

// No BIOS code runs. The arguments are copied into the record and left unchanged, so a miniport
// that reads them back after NO_ERROR sees its own input.
VIDEOPORT_API VP_STATUS NTAPI VideoPortInt10(PVOID HwDeviceExtension, PVIDEO_X86_BIOS_ARGUMENTS BiosArguments) {
  if (!VpAdapterOf(HwDeviceExtension) || !BiosArguments) {
    return ERROR_INVALID_PARAMETER;
  }
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  RecordAdd(&int10_calls(), *BiosArguments);
  return NO_ERROR;
}

VIDEOPORT_API ULONG VpInt10Count(void) {
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  return (ULONG)int10_calls().total;
}

VIDEOPORT_API BOOLEAN VpInt10At(ULONG index, VIDEO_X86_BIOS_ARGUMENTS *arguments) {
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  // A null means the record has no entry for this index, and the caller's structure is then left
  // untouched.
  const VIDEO_X86_BIOS_ARGUMENTS *kept = RecordAt(&int10_calls(), index);
  if (kept) {
    *arguments = *kept;
  }
  return kept != nullptr;
}

VIDEOPORT_API VP_STATUS NTAPI VideoPortSetTrappedEmulatorPorts(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                                               PVIDEO_ACCESS_RANGE AccessRange) {
  if (!VpAdapterOf(HwDeviceExtension)) {
    return ERROR_INVALID_PARAMETER;
  }
  // Only the number of ranges is kept, not the ranges, and one value serves all adapters, so the
  // latest call wins.
  g_trapped = NumAccessRanges;
  return NO_ERROR;
}

VIDEOPORT_API ULONG VpTrappedPortCount(void) { return g_trapped; }

// Device bases live as long as the adapter; mappings into processes the miniport left behind
// go with it too.
void VpReleaseResources(VpAdapter *adapter) {
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (PVOID base : adapter->deviceBases) {
    USHORT port;
    if (!KvxPortOfAddress(base, &port)) {
      MmUnmapIoSpace(base, 0);
    }
  }
  adapter->deviceBases.clear();
  for (const VpMapping &m : adapter->mappings) {
    // give_up_mapping leaves the list itself alone, which is why it can be called while looping
    // over it.
    give_up_mapping(m);
  }
  adapter->mappings.clear();
}

// Returns the module to its empty state between runs. It frees the records directly, since
// delete_adapter would erase from the list during the loop, and it does not delete the device
// objects or their links. Device extensions known before the call are no longer recognised after
// it.
VIDEOPORT_API void VpReset(void) {
  std::lock_guard<std::recursive_mutex> hold(VpLock());
  for (VpAdapter *adapter : VpAdapters()) {
    VpReleaseResources(adapter);
    delete adapter;
  }
  VpAdapters().clear();
  RecordClear(&int10_calls());
  g_trapped = 0;
  g_failDeviceBase = 0;
}
