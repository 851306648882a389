// The HAL's bus services over the simulated board: PCI configuration space, bus address
// translation and interrupt vectors.
#include "kvx/kvx.h"
#include "nt/nt_internal.h"

NTHALAPI ULONG NTAPI HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                           ULONG Offset, ULONG Length) {
  if (BusDataType != PCIConfiguration) {
    return 0;
  }
  return KvxPciRead(BusNumber, SlotNumber, Buffer, Offset, Length);
}

NTHALAPI ULONG NTAPI HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Length) {
  return HalGetBusDataByOffset(BusDataType, BusNumber, SlotNumber, Buffer, 0, Length);
}

NTHALAPI ULONG NTAPI HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                           ULONG Offset, ULONG Length) {
  if (BusDataType != PCIConfiguration) {
    return 0;
  }
  return KvxPciWrite(BusNumber, SlotNumber, Buffer, Offset, Length);
}

static bool bus_exists(INTERFACE_TYPE type, ULONG bus) {
  if (type == PCIBus) {
    return bus < KvxCurrentConfig()->busCount;
  }
  return (type == Isa || type == Internal) && bus == 0;
}

// Bus addresses are system physical addresses on this machine; only buses that exist translate.
NTHALAPI BOOLEAN NTAPI HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                                              PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress) {
  if (!bus_exists(InterfaceType, BusNumber)) {
    return FALSE;
  }
  *TranslatedAddress = BusAddress;
  return TRUE;
}

// Vectors of the PC's interrupt controllers: line n is vector 0x30 + n at device IRQL 27 - n.
#define NT_VECTOR_BASE 0x30

NTHALAPI ULONG NTAPI HalGetInterruptVector(INTERFACE_TYPE InterfaceType, ULONG BusNumber, ULONG BusInterruptLevel,
                                           ULONG BusInterruptVector, PKIRQL Irql, PKAFFINITY Affinity) {
  if (!bus_exists(InterfaceType, BusNumber) || BusInterruptLevel == 0 || BusInterruptLevel > 15) {
    return 0;
  }
  *Irql = (KIRQL)(PROFILE_LEVEL - BusInterruptLevel);
  *Affinity = 1;
  return NT_VECTOR_BASE + BusInterruptLevel;
}
