// The video port driver as a miniport sees it (libkvvideoport): the published records and
// services of videoprt.sys. The video port creates the adapter's device ("\Device\Video<n>", link
// "\DosDevices\DISPLAY<n+1>"), calls HwFindAdapter with the configuration records, HwInitialize
// at the first open, and HwStartIO for every device control, one at a time.
#pragma once

#include "nt/ntddk.h"

// C linkage keeps the exported names free of C++ mangling, so a miniport can import them by their
// plain names. Default visibility exports them even when the library is built with hidden symbols.
#define VIDEOPORT_API extern "C" __attribute__((visibility("default")))

// Holds a Win32 error code, not an NTSTATUS: failures such as 87 or 122 are positive, so test
// against NO_ERROR and not for a negative sign.
typedef LONG VP_STATUS, *PVP_STATUS;

#define NO_ERROR 0L

// On i386 the 8-byte address, 4-byte length and three flag bytes make 15 bytes, and one byte of
// padding rounds the record up to the asserted 16.
typedef struct _VIDEO_ACCESS_RANGE {
  PHYSICAL_ADDRESS RangeStart;
  ULONG RangeLength;
  UCHAR RangeInIoSpace;
  UCHAR RangeVisible;
  UCHAR RangeShareable;
} VIDEO_ACCESS_RANGE, *PVIDEO_ACCESS_RANGE;

// The width of an access in bytes is 1 << value: 1 for Uchar, 2 for Ushort, 4 for Ulong.
typedef enum _EMULATOR_ACCESS_TYPE { Uchar = 0, Ushort = 1, Ulong = 2 } EMULATOR_ACCESS_TYPE;
typedef struct _EMULATOR_ACCESS_ENTRY {
  ULONG BasePort;
  ULONG NumConsecutivePorts;
  EMULATOR_ACCESS_TYPE AccessType;
  UCHAR AccessMode;
  UCHAR StringSupport;
  // Untyped because the routine's signature depends on AccessType, AccessMode and StringSupport;
  // the three must agree with the function stored here.
  PVOID Routine;
} EMULATOR_ACCESS_ENTRY, *PEMULATOR_ACCESS_ENTRY;

typedef struct _VIDEO_PORT_CONFIG_INFO {
  ULONG Length;
  ULONG SystemIoBusNumber;
  INTERFACE_TYPE AdapterInterfaceType;
  ULONG BusInterruptLevel;
  ULONG BusInterruptVector;
  KINTERRUPT_MODE InterruptMode;
  ULONG NumEmulatorAccessEntries;
  PEMULATOR_ACCESS_ENTRY EmulatorAccessEntries;
  ULONG_PTR EmulatorAccessEntriesContext;
  PHYSICAL_ADDRESS VdmPhysicalVideoMemoryAddress;
  ULONG VdmPhysicalVideoMemoryLength;
  ULONG HardwareStateSize;
  ULONG DmaChannel;
  ULONG DmaPort;
  UCHAR DmaShareable;
  UCHAR InterruptShareable;
} VIDEO_PORT_CONFIG_INFO, *PVIDEO_PORT_CONFIG_INFO;

typedef struct _STATUS_BLOCK {
  // Status and Pointer share storage. Where pointers are 8 bytes, storing Status sets just 4 of
  // them, so read back the member that was written.
  union {
    VP_STATUS Status;
    PVOID Pointer;
  };
  // The byte count of the result, which VpSendRequest hands to its caller as *returned.
  ULONG_PTR Information;
} STATUS_BLOCK, *PSTATUS_BLOCK;

// One device control as HwStartIO receives it. With buffered I/O, NT uses a single system buffer
// for both directions, so a miniport should take what it needs from InputBuffer before it writes
// OutputBuffer. Both lengths are in bytes and must be checked before either buffer is used.
typedef struct _VIDEO_REQUEST_PACKET {
  ULONG IoControlCode;
  PSTATUS_BLOCK StatusBlock;
  PVOID InputBuffer;
  ULONG InputBufferLength;
  PVOID OutputBuffer;
  ULONG OutputBufferLength;
} VIDEO_REQUEST_PACKET, *PVIDEO_REQUEST_PACKET;

typedef struct _VIDEO_X86_BIOS_ARGUMENTS {
  ULONG Eax, Ebx, Ecx, Edx, Esi, Edi, Ebp;
} VIDEO_X86_BIOS_ARGUMENTS, *PVIDEO_X86_BIOS_ARGUMENTS;

// Left incomplete on purpose: this header passes just pointers to it, so a miniport that builds a
// resource list needs the full definition from elsewhere.
struct _IO_RESOURCE_DESCRIPTOR;
typedef struct _IO_RESOURCE_DESCRIPTOR *PIO_RESOURCE_DESCRIPTOR;

// HwContext is the value given to VideoPortInitialize. Setting *Again to nonzero asks for another
// call, to look for a further adapter.
typedef VP_STATUS (NTAPI *PVIDEO_HW_FIND_ADAPTER)(PVOID HwDeviceExtension, PVOID HwContext, PWSTR ArgumentString,
                                                  PVIDEO_PORT_CONFIG_INFO ConfigInfo, PUCHAR Again);
typedef BOOLEAN (NTAPI *PVIDEO_HW_INITIALIZE)(PVOID HwDeviceExtension);
// Returns TRUE if the miniport's own device raised the interrupt; on a shared line, FALSE lets the
// next handler look.
typedef BOOLEAN (NTAPI *PVIDEO_HW_INTERRUPT)(PVOID HwDeviceExtension);
// The request's outcome goes into RequestPacket->StatusBlock, not into the return value.
typedef BOOLEAN (NTAPI *PVIDEO_HW_START_IO)(PVOID HwDeviceExtension, PVIDEO_REQUEST_PACKET RequestPacket);
typedef BOOLEAN (NTAPI *PVIDEO_HW_RESET_HW)(PVOID HwDeviceExtension, ULONG Columns, ULONG Rows);
typedef VOID (NTAPI *PVIDEO_HW_TIMER)(PVOID HwDeviceExtension);
// Receives a value found by VideoPortGetRegistryParameters, with that call's Context passed
// through. ValueLength counts bytes, not characters.
typedef VP_STATUS (NTAPI *PMINIPORT_GET_REGISTRY_ROUTINE)(PVOID HwDeviceExtension, PVOID Context, PWSTR ValueName,
                                                          PVOID ValueData, ULONG ValueLength);

// A miniport fills this in DriverEntry; zero it first, so that callbacks it lacks are null, and
// set HwInitDataSize to the structure's size. VpAdapter holds a record of this type by value.
typedef struct _VIDEO_HW_INITIALIZATION_DATA {
  ULONG HwInitDataSize;
  INTERFACE_TYPE AdapterInterfaceType;
  PVIDEO_HW_FIND_ADAPTER HwFindAdapter;
  PVIDEO_HW_INITIALIZE HwInitialize;
  PVIDEO_HW_INTERRUPT HwInterrupt;
  PVIDEO_HW_START_IO HwStartIO;
  ULONG HwDeviceExtensionSize;
  ULONG StartingDeviceNumber;
  PVIDEO_HW_RESET_HW HwResetHw;
  PVIDEO_HW_TIMER HwTimer;
} VIDEO_HW_INITIALIZATION_DATA, *PVIDEO_HW_INITIALIZATION_DATA;

#if defined(KORA_I386)
// Ten members of 4 bytes each on i386. A miniport built against the published headers passes this
// record in binary form, so a shifted member would make the port call the wrong address.
static_assert(sizeof(VIDEO_HW_INITIALIZATION_DATA) == 40, "published layout");
// Holds only if PHYSICAL_ADDRESS is aligned to 8 bytes: the Vdm address then moves from offset 36
// to 40 and the record ends at 66, rounded up to 72. With the 4-byte alignment usual for 64-bit
// integers in i386 System V structures it would be 64.
static_assert(sizeof(VIDEO_PORT_CONFIG_INFO) == 72, "published layout");
static_assert(sizeof(VIDEO_ACCESS_RANGE) == 16, "published layout");
static_assert(sizeof(VIDEO_REQUEST_PACKET) == 24, "published layout");
#endif

// VideoPortMapMemory's InIoSpace bits.
#define VIDEO_MEMORY_SPACE_MEMORY 0x00
#define VIDEO_MEMORY_SPACE_IO 0x01
// Combines with the other bits to ask for a mapping in a user process instead of system space.
#define VIDEO_MEMORY_SPACE_USER_MODE 0x02
#define VIDEO_MEMORY_SPACE_DENSE 0x04
#define VIDEO_MEMORY_SPACE_P6CACHE 0x08

// DriverEntry passes its own two arguments straight through and returns the result as its status.
VIDEOPORT_API ULONG NTAPI VideoPortInitialize(PVOID Argument1, PVOID Argument2, PVIDEO_HW_INITIALIZATION_DATA HwInitializationData,
                                              PVOID HwContext);

// Resources.
VIDEOPORT_API VP_STATUS NTAPI VideoPortGetAccessRanges(PVOID HwDeviceExtension, ULONG NumRequestedResources,
                                                       PIO_RESOURCE_DESCRIPTOR RequestedResources, ULONG NumAccessRanges,
                                                       PVIDEO_ACCESS_RANGE AccessRanges, PVOID VendorId, PVOID DeviceId,
                                                       PULONG Slot);
// Claims the ranges for the adapter; do this before mapping or touching them, and give up the
// adapter on a nonzero result.
VIDEOPORT_API VP_STATUS NTAPI VideoPortVerifyAccessRanges(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                                          PVIDEO_ACCESS_RANGE AccessRanges);
// Returns null on failure, which VpFailDeviceBaseCall can provoke. Release the address with
// VideoPortFreeDeviceBase and not VideoPortUnmapMemory: VpAdapter keeps the two kinds in separate
// lists.
VIDEOPORT_API PVOID NTAPI VideoPortGetDeviceBase(PVOID HwDeviceExtension, PHYSICAL_ADDRESS IoAddress, ULONG NumberOfUchars,
                                                 UCHAR InIoSpace);
VIDEOPORT_API VOID NTAPI VideoPortFreeDeviceBase(PVOID HwDeviceExtension, PVOID MappedAddress);
// Length, InIoSpace and VirtualAddress are read as well as written. For a user-mode mapping
// *VirtualAddress must hold the process handle on entry, and null for system space, so an
// uninitialized variable is an error.
VIDEOPORT_API VP_STATUS NTAPI VideoPortMapMemory(PVOID HwDeviceExtension, PHYSICAL_ADDRESS PhysicalAddress, PULONG Length,
                                                 PULONG InIoSpace, PVOID *VirtualAddress);
VIDEOPORT_API VP_STATUS NTAPI VideoPortUnmapMemory(PVOID HwDeviceExtension, PVOID VirtualAddress, HANDLE ProcessHandle);
// Returns the number of bytes transferred, not a VP_STATUS, so 0 means failure here.
VIDEOPORT_API ULONG NTAPI VideoPortGetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                                              PVOID Buffer, ULONG Offset, ULONG Length);
VIDEOPORT_API ULONG NTAPI VideoPortSetBusData(PVOID HwDeviceExtension, BUS_DATA_TYPE BusDataType, ULONG SlotNumber,
                                              PVOID Buffer, ULONG Offset, ULONG Length);
VIDEOPORT_API VP_STATUS NTAPI VideoPortSetTrappedEmulatorPorts(PVOID HwDeviceExtension, ULONG NumAccessRanges,
                                                               PVIDEO_ACCESS_RANGE AccessRange);
// Runs no BIOS here: the call is recorded for VpInt10At and the registers come back unchanged, so
// a result read from Eax is the value passed in.
VIDEOPORT_API VP_STATUS NTAPI VideoPortInt10(PVOID HwDeviceExtension, PVIDEO_X86_BIOS_ARGUMENTS BiosArguments);

// Registry values under the adapter's key ("<service key>\Device0").
VIDEOPORT_API VP_STATUS NTAPI VideoPortGetRegistryParameters(PVOID HwDeviceExtension, PWSTR ParameterName,
                                                             UCHAR IsParameterFileName,
                                                             PMINIPORT_GET_REGISTRY_ROUTINE GetRegistryRoutine, PVOID Context);
VIDEOPORT_API VP_STATUS NTAPI VideoPortSetRegistryParameters(PVOID HwDeviceExtension, PWSTR ValueName, PVOID ValueData,
                                                             ULONG ValueLength);

// Ports and registers, through the HAL's accessors.
VIDEOPORT_API UCHAR NTAPI VideoPortReadPortUchar(PUCHAR Port);
VIDEOPORT_API USHORT NTAPI VideoPortReadPortUshort(PUSHORT Port);
VIDEOPORT_API ULONG NTAPI VideoPortReadPortUlong(PULONG Port);
VIDEOPORT_API VOID NTAPI VideoPortWritePortUchar(PUCHAR Port, UCHAR Value);
VIDEOPORT_API VOID NTAPI VideoPortWritePortUshort(PUSHORT Port, USHORT Value);
VIDEOPORT_API VOID NTAPI VideoPortWritePortUlong(PULONG Port, ULONG Value);
// Count is in elements, not bytes: four Ushort elements are 8 bytes. The port buffer calls repeat
// on one port, while the register buffer calls below step through consecutive addresses.
VIDEOPORT_API VOID NTAPI VideoPortReadPortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortReadPortBufferUshort(PUSHORT Port, PUSHORT Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortReadPortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortWritePortBufferUchar(PUCHAR Port, PUCHAR Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortWritePortBufferUshort(PUSHORT Port, PUSHORT Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortWritePortBufferUlong(PULONG Port, PULONG Buffer, ULONG Count);
// Takes a mapped address, such as VideoPortGetDeviceBase returns, never a physical one.
VIDEOPORT_API UCHAR NTAPI VideoPortReadRegisterUchar(volatile UCHAR *Register);
VIDEOPORT_API USHORT NTAPI VideoPortReadRegisterUshort(volatile USHORT *Register);
VIDEOPORT_API ULONG NTAPI VideoPortReadRegisterUlong(volatile ULONG *Register);
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterUchar(volatile UCHAR *Register, UCHAR Value);
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterUshort(volatile USHORT *Register, USHORT Value);
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterUlong(volatile ULONG *Register, ULONG Value);
VIDEOPORT_API VOID NTAPI VideoPortReadRegisterBufferUchar(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortReadRegisterBufferUshort(volatile USHORT *Register, PUSHORT Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortReadRegisterBufferUlong(volatile ULONG *Register, PULONG Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterBufferUchar(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterBufferUshort(volatile USHORT *Register, PUSHORT Buffer, ULONG Count);
VIDEOPORT_API VOID NTAPI VideoPortWriteRegisterBufferUlong(volatile ULONG *Register, PULONG Buffer, ULONG Count);

// Small services.
VIDEOPORT_API VOID NTAPI VideoPortZeroMemory(PVOID Destination, ULONG Length);
VIDEOPORT_API VOID NTAPI VideoPortMoveMemory(PVOID Destination, PVOID Source, ULONG Length);
// Busy-waits and keeps the processor, so it suits short hardware delays only.
VIDEOPORT_API VOID NTAPI VideoPortStallExecution(ULONG Microseconds);
// Variadic, so the caller must clean the stack; hence CDECL where the other services use NTAPI.
VIDEOPORT_API VOID CDECL VideoPortDebugPrint(ULONG DebugPrintLevel, PCHAR DebugMessage, ...);
