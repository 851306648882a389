// The NT kernel, HAL and I/O manager as kernel-mode drivers see them (libkvnt): types with their
// published field names and the services the package's drivers call. Drivers are shared
// libraries loaded by their Windows file names and entered at DriverEntry; every register and
// port access goes through the accessor functions, which reach the simulated board (libkvx).
#pragma once

#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>

#include "win32/win32.h"

// The calling convention is part of each callback type below, so a driver routine stored in one of
// those pointers must be declared with NTAPI as well.
#define NTAPI WINAPI
// extern "C" keeps the plain symbol name and default visibility exports it, so a driver loaded as
// a shared library can bind to a service by the name it was published under.
#define NTKERNELAPI extern "C" __attribute__((visibility("default")))
#define NTHALAPI NTKERNELAPI

typedef LONG NTSTATUS;
typedef NTSTATUS *PNTSTATUS;
typedef ULONG *PULONG;
typedef USHORT *PUSHORT;
typedef UCHAR *PUCHAR;
typedef WCHAR *PWSTR, *PWCH;
typedef const WCHAR *PCWSTR;
typedef char *PCHAR, *PSTR;
typedef const char *PCSTR;
typedef void VOID;
typedef BOOLEAN *PBOOLEAN;
typedef ULONG_PTR KAFFINITY, *PKAFFINITY;
typedef char CCHAR;
typedef ULONG DEVICE_TYPE;
typedef ULONG ACCESS_MASK;
typedef ULONG_PTR PFN_NUMBER, *PPFN_NUMBER;

// Tests only the sign bit, so informational codes such as STATUS_PENDING (0x103) pass, while the
// warning STATUS_BUFFER_OVERFLOW (0x80000005) is negative and fails.
#define NT_SUCCESS(status) ((NTSTATUS)(status) >= 0)
// The top two bits hold the severity and 3 means error: 0xC0000001 >> 30 is 3, but 0x80000005 >>
// 30 is 2. A warning therefore fails both NT_SUCCESS and NT_ERROR.
#define NT_ERROR(status) ((ULONG)(status) >> 30 == 3)

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_PENDING ((NTSTATUS)0x00000103L)
#define STATUS_BUFFER_OVERFLOW ((NTSTATUS)0x80000005L)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001L)
#define STATUS_NOT_IMPLEMENTED ((NTSTATUS)0xC0000002L)
#define STATUS_ACCESS_VIOLATION ((NTSTATUS)0xC0000005L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NO_SUCH_DEVICE ((NTSTATUS)0xC000000EL)
#define STATUS_INVALID_DEVICE_REQUEST ((NTSTATUS)0xC0000010L)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_OBJECT_NAME_INVALID ((NTSTATUS)0xC0000033L)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034L)
#define STATUS_OBJECT_NAME_COLLISION ((NTSTATUS)0xC0000035L)
#define STATUS_DELETE_PENDING ((NTSTATUS)0xC0000056L)
#define STATUS_PROCEDURE_NOT_FOUND ((NTSTATUS)0xC000007AL)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009AL)
#define STATUS_DEVICE_DOES_NOT_EXIST ((NTSTATUS)0xC00000C0L)
#define STATUS_DLL_NOT_FOUND ((NTSTATUS)0xC0000135L)

// 64-bit values are 8-aligned inside NT records, also in the i386 build.
typedef union alignas(8) _LARGE_INTEGER {
  // The halves overlay QuadPart in little-endian order, and only the high one is signed: a
  // QuadPart of -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER, PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

typedef struct _UNICODE_STRING {
  USHORT Length;          // bytes, without a terminating zero
  // The capacity of Buffer in bytes. For the two characters "kv" with a terminator, Length is 4
  // and MaximumLength is 6.
  USHORT MaximumLength;
  // May lack a terminating zero, so readers must stop at Length. The record does not say who owns
  // the buffer: RtlInitUnicodeString points it at the caller's text, while
  // RtlAnsiStringToUnicodeString can allocate it from pool.
  PWSTR Buffer;
} UNICODE_STRING, *PUNICODE_STRING;
typedef const UNICODE_STRING *PCUNICODE_STRING;

typedef struct _STRING {
  USHORT Length;
  USHORT MaximumLength;
  PCHAR Buffer;
} ANSI_STRING, *PANSI_STRING, STRING;

// A 16-bit string literal for the kernel's string services: KTEXT("\\Device\\kvgfx").
#define KTEXT(s) ((PWSTR)(u"" s))

// Interrupt request levels and processor modes.
typedef UCHAR KIRQL, *PKIRQL;
#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
// In NT, code at this level or above must not block or touch pageable memory, which limits what
// deferred routines, interrupt routines and spin lock holders may do.
#define DISPATCH_LEVEL 2
#define PROFILE_LEVEL 27
#define HIGH_LEVEL 31
typedef CCHAR KPROCESSOR_MODE;
enum { KernelMode = 0, UserMode = 1 };

typedef ULONG_PTR KSPIN_LOCK, *PKSPIN_LOCK;

// Adding 4 asks for cache alignment and leaves the low bit telling paged from nonpaged: 0 becomes
// 4, 1 becomes 5. Memory used at DISPATCH_LEVEL or above has to come from a nonpaged type.
typedef enum _POOL_TYPE {
  NonPagedPool = 0,
  PagedPool = 1,
  NonPagedPoolMustSucceed = 2,
  NonPagedPoolCacheAligned = 4,
  PagedPoolCacheAligned = 5,
} POOL_TYPE;

typedef enum _INTERFACE_TYPE {
  Internal = 0,
  Isa = 1,
  Eisa = 2,
  PCIBus = 5,
} INTERFACE_TYPE, *PINTERFACE_TYPE;

// Numbered apart from INTERFACE_TYPE: PCI is 4 here, for the HalGetBusData family, but 5 there,
// for HalTranslateBusAddress and HalGetInterruptVector. Swapping the two constants selects another
// bus.
typedef enum _BUS_DATA_TYPE {
  Cmos = 0,
  EisaConfiguration = 1,
  Pos = 2,
  CbusConfiguration = 3,
  PCIConfiguration = 4,
} BUS_DATA_TYPE;

// A level-sensitive line stays asserted until the device is quieted, so its service routine must
// clear the cause before it returns or it is entered again at once.
typedef enum _KINTERRUPT_MODE { LevelSensitive = 0, Latched = 1 } KINTERRUPT_MODE;

typedef enum _MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 } MEMORY_CACHING_TYPE;

// Names what happens to the memory, not to the device: a device read that fills the buffer needs
// IoWriteAccess.
typedef enum _LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 } LOCK_OPERATION;

// Packs a PCI device and function into the SlotNumber argument of the HAL calls: device 3,
// function 1 is 3 | 1 << 5 = 0x23. Clear AsULONG before setting the fields so that Reserved holds
// no stray bits.
typedef struct _PCI_SLOT_NUMBER {
  union {
    struct {
      ULONG DeviceNumber : 5;
      ULONG FunctionNumber : 3;
      ULONG Reserved : 24;
    } bits;
    ULONG AsULONG;
  } u;
} PCI_SLOT_NUMBER, *PPCI_SLOT_NUMBER;

typedef struct _IO_STATUS_BLOCK {
  union {
    // Shares storage with Pointer. In a 64-bit build, writing Status sets only the low half of
    // Pointer, so read back the member that was written.
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IRP;
struct _KDPC;
struct _KINTERRUPT;

typedef VOID (NTAPI *PKDEFERRED_ROUTINE)(struct _KDPC *Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                                         PVOID SystemArgument2);

typedef struct _KDPC {
  SHORT Type;
  UCHAR Number;
  UCHAR Importance;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  BOOLEAN Inserted;
} KDPC, *PKDPC;

// The first member of both KEVENT and KSEMAPHORE, so the untyped object pointer given to
// KeWaitForSingleObject can be read as this header and the kind told from Type.
typedef struct _DISPATCHER_HEADER {
  UCHAR Type;             // 0 notification event, 1 synchronization event, 5 semaphore
  LONG SignalState;
  LONG Limit;
} DISPATCHER_HEADER;
typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT;
typedef struct _KSEMAPHORE {
  DISPATCHER_HEADER Header;
} KSEMAPHORE, *PKSEMAPHORE;
// The values match Header.Type. In NT a notification event stays signaled until it is reset, while
// a synchronization event releases one waiter and resets itself.
typedef enum _EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 } EVENT_TYPE;

typedef struct _KINTERRUPT *PKINTERRUPT;
// In NT the result tells whether the interrupt came from this routine's device. On a shared
// vector, FALSE lets the next routine look, so claiming a foreign interrupt can starve its owner.
typedef BOOLEAN (NTAPI *PKSERVICE_ROUTINE)(PKINTERRUPT Interrupt, PVOID ServiceContext);
typedef BOOLEAN (NTAPI *PKSYNCHRONIZE_ROUTINE)(PVOID SynchronizeContext);

// A memory-descriptor list; its page-frame array follows the record.
typedef struct _MDL {
  struct _MDL *Next;
  SHORT Size;
  SHORT MdlFlags;
  PVOID Process;
  PVOID MappedSystemVa;
  PVOID StartVa;          // page-aligned start of the buffer
  ULONG ByteCount;
  ULONG ByteOffset;       // offset of the buffer inside its first page
} MDL, *PMDL;
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_WRITE_OPERATION 0x0010
// The array starts right behind the record, so an MDL needs more room than sizeof(MDL): one entry
// for each page touched. With ByteOffset 0xF00 and ByteCount 0x200 the buffer ends at 0x1100 and
// takes two entries. In NT they are valid only after the pages are locked or
// MmBuildMdlForNonPagedPool has run.
#define MmGetMdlPfnArray(mdl) ((PPFN_NUMBER)((mdl) + 1))
// Rebuilds the original address: a buffer at 0x12345 has StartVa 0x12000 and ByteOffset 0x345. For
// a user buffer that address means something only in the process that owns it.
#define MmGetMdlVirtualAddress(mdl) ((PVOID)((PCHAR)(mdl)->StartVa + (mdl)->ByteOffset))
#define MmGetMdlByteCount(mdl) ((mdl)->ByteCount)

#define PAGE_SIZE 0x1000
// Must stay the base-two logarithm of PAGE_SIZE. Shifting a page frame number by it gives the
// physical address: frame 0x12345 starts at 0x12345000.
#define PAGE_SHIFT 12

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0E
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0F
#define IRP_MJ_SHUTDOWN 0x10
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_MAXIMUM_FUNCTION 0x1B

#define IO_NO_INCREMENT 0

// The method sits in the low two bits of a control code and decides how buffers reach the driver.
// In NT, buffered requests use SystemBuffer, direct ones describe the output buffer by MdlAddress,
// and METHOD_NEITHER hands over raw caller pointers that the driver must probe itself.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
// Type starts at bit 16, access at 14, function at 2 and method at 0: type 0x22, function 0x800,
// method 0, access 0 gives 0x220000 | 0x2000 = 0x222000. A function above 0xFFF would spill into
// the access bits.
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))

typedef struct _FILE_OBJECT {
  SHORT Type;
  SHORT Size;
  struct _DEVICE_OBJECT *DeviceObject;
  PVOID FsContext;
  PVOID FsContext2;
  KPROCESSOR_MODE OpenMode;   // the requestor mode of the open, for requests sent through it
  UNICODE_STRING FileName;
} FILE_OBJECT, *PFILE_OBJECT;

typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  // MajorFunction decides which member is meaningful. They overlap, so reading DeviceIoControl for
  // a create request yields the bytes of Create.
  union {
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      PVOID SecurityContext;
      ULONG Options;
    } Create;
    struct {
      PVOID Argument1, Argument2, Argument3, Argument4;
    } Others;
  } Parameters;
  struct _DEVICE_OBJECT *DeviceObject;
  PFILE_OBJECT FileObject;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

// The I/O request; its stack locations follow the record, the last one first in use.
typedef struct _IRP {
  SHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    struct _IRP *MasterIrp;
    // In NT a METHOD_BUFFERED request uses this one buffer for both input and output, so take what
    // is needed from the input before writing any output.
    PVOID SystemBuffer;
  } AssociatedIrp;
  // Must be filled in before IofCompleteRequest, because the request may be gone once that call
  // returns. For buffered output, NT takes Information as the number of bytes to copy back.
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  CHAR CurrentLocation;
  BOOLEAN Cancel;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID UserBuffer;
  struct {
    struct {
      PIO_STACK_LOCATION CurrentStackLocation;
      PFILE_OBJECT OriginalFileObject;
    } Overlay;
  } Tail;
} IRP, *PIRP;
#define IRP_BUFFERED_IO 0x0010
#define IRP_DEALLOCATE_BUFFER 0x0020
#define IRP_INPUT_OPERATION 0x0040

// In NT the returned status must equal the one put in IoStatus. Keep it in a local variable, since
// the completed request must not be read again.
typedef NTSTATUS (NTAPI *PDRIVER_DISPATCH)(struct _DEVICE_OBJECT *DeviceObject, PIRP Irp);
typedef VOID (NTAPI *PDRIVER_UNLOAD)(struct _DRIVER_OBJECT *DriverObject);
typedef NTSTATUS (NTAPI *PDRIVER_INITIALIZE)(struct _DRIVER_OBJECT *DriverObject, PUNICODE_STRING RegistryPath);
typedef VOID (NTAPI *PIO_DPC_ROUTINE)(PKDPC Dpc, struct _DEVICE_OBJECT *DeviceObject, PIRP Irp, PVOID Context);

typedef struct _DEVICE_OBJECT {
  SHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  struct _DRIVER_OBJECT *DriverObject;
  // The link of the list headed by DriverObject->DeviceObject. An unload loop must fetch it before
  // IoDeleteDevice, which may free the record.
  struct _DEVICE_OBJECT *NextDevice;
  PIRP CurrentIrp;
  ULONG Flags;
  ULONG Characteristics;
  // The driver's own state for this device, of the size passed to IoCreateDevice.
  PVOID DeviceExtension;
  DEVICE_TYPE DeviceType;
  CCHAR StackSize;
  KDPC Dpc;
} DEVICE_OBJECT, *PDEVICE_OBJECT;
// In NT this governs read and write requests only; a device control request takes its buffering
// from the method bits of its code.
#define DO_BUFFERED_IO 0x0004
#define DO_EXCLUSIVE 0x0008
// NT clears this after DriverEntry for the devices created there. A driver that creates a device
// later has to clear it itself before the device can be opened.
#define DO_DEVICE_INITIALIZING 0x0080

typedef struct _DRIVER_OBJECT {
  SHORT Type;
  SHORT Size;
  PDEVICE_OBJECT DeviceObject;   // the driver's devices, newest first
  ULONG Flags;
  PVOID DriverStart;
  ULONG DriverSize;
  UNICODE_STRING DriverName;
  PUNICODE_STRING HardwareDatabase;
  PDRIVER_INITIALIZE DriverInit;
  PDRIVER_UNLOAD DriverUnload;
  // Indexed by the IRP_MJ_ codes. IRP_MJ_MAXIMUM_FUNCTION is the highest index and not a count,
  // hence the + 1: 0x1B gives 28 entries.
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

typedef struct _TIME_FIELDS {
  SHORT Year, Month, Day, Hour, Minute, Second, Milliseconds, Weekday;
} TIME_FIELDS, *PTIME_FIELDS;

// Registry query tables.
typedef NTSTATUS (NTAPI *PRTL_QUERY_REGISTRY_ROUTINE)(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                                      ULONG ValueLength, PVOID Context, PVOID EntryContext);
// RtlQueryRegistryValues takes no entry count; in NT the table ends at an entry whose QueryRoutine
// and Name are both null, so a zeroed last entry is required.
typedef struct _RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;
#define RTL_QUERY_REGISTRY_SUBKEY 0x00000001
#define RTL_QUERY_REGISTRY_TOPKEY 0x00000002
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
#define RTL_QUERY_REGISTRY_NOVALUE 0x00000008
#define RTL_QUERY_REGISTRY_NOEXPAND 0x00000010
// In NT this stores the value straight through EntryContext instead of calling QueryRoutine, so
// EntryContext must point at storage that fits the value's type.
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020
#define RTL_REGISTRY_ABSOLUTE 0
#define RTL_REGISTRY_SERVICES 1
#define RTL_REGISTRY_CONTROL 2
#define RTL_REGISTRY_WINDOWS_NT 3
#define RTL_REGISTRY_DEVICEMAP 4
#define RTL_REGISTRY_USER 5
// A flag to be ORed onto one of the roots above, not a root itself: with RTL_REGISTRY_SERVICES it
// gives 0x80000001.
#define RTL_REGISTRY_OPTIONAL 0x80000000

// Structured exception frames around probing and locking user memory:
//   NT_TRY { MmProbeAndLockPages(mdl, UserMode, IoModifyAccess); } NT_EXCEPT { status = NT_EXCEPTION_CODE(); } NT_END_TRY
// The guarded block must not leave by return, break or goto, and locals it changes and the handler
// reads must be volatile.
typedef struct _NT_EXCEPTION_FRAME {
  jmp_buf Jump;
  struct _NT_EXCEPTION_FRAME *Previous;
  NTSTATUS Code;
} NT_EXCEPTION_FRAME;
NTKERNELAPI void NtPushExceptionFrame(NT_EXCEPTION_FRAME *frame);
NTKERNELAPI void NtPopExceptionFrame(NT_EXCEPTION_FRAME *frame);
// The first return of setjmp is 0 and enters the guarded block; a raise jumps back with a nonzero
// value and enters the handler. setjmp has to be expanded in the guarded function itself, because
// its buffer dies when the function that called it returns. The jump must not skip C++ objects
// with destructors.
#define NT_TRY                                                                                                \
  {                                                                                                           \
    NT_EXCEPTION_FRAME ntFrame_;                                                                              \
    NtPushExceptionFrame(&ntFrame_);                                                                          \
    if (setjmp(ntFrame_.Jump) == 0) {
// Pops the frame only when the guarded block runs to its end. Leaving the block early would keep a
// dead stack frame linked. The handler path has no pop, so it relies on the raising side having
// unlinked the frame.
#define NT_EXCEPT                                                                                             \
    NtPopExceptionFrame(&ntFrame_);                                                                           \
    } else {
#define NT_END_TRY                                                                                            \
    }                                                                                                         \
  }
// Usable only between NT_EXCEPT and NT_END_TRY, where the frame is in scope. In nested guards it
// names the innermost frame.
#define NT_EXCEPTION_CODE() (ntFrame_.Code)

// Does not come back to its caller, so anything to be undone must be undone before the call or in
// the handler.
NTKERNELAPI __attribute__((noreturn)) VOID NTAPI ExRaiseStatus(NTSTATUS Status);
// Has no status to return: in NT a bad range raises, so the call belongs inside NT_TRY. Passing
// the probe does not pin the memory, so later accesses to it need the guard too.
NTKERNELAPI VOID NTAPI ProbeForRead(const volatile VOID *Address, SIZE_T Length, ULONG Alignment);
NTKERNELAPI VOID NTAPI ProbeForWrite(volatile VOID *Address, SIZE_T Length, ULONG Alignment);

// Objects, devices and drivers.
NTKERNELAPI NTSTATUS NTAPI IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                                          PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics,
                                          BOOLEAN Exclusive, PDEVICE_OBJECT *DeviceObject);
NTKERNELAPI VOID NTAPI IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
NTKERNELAPI NTSTATUS NTAPI IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName);
NTKERNELAPI NTSTATUS NTAPI IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
// In NT the reference handed out is on the file object, which keeps the device alive. Release
// FileObject when done, not DeviceObject.
NTKERNELAPI NTSTATUS NTAPI IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK DesiredAccess,
                                                    PFILE_OBJECT *FileObject, PDEVICE_OBJECT *DeviceObject);
NTKERNELAPI NTSTATUS NTAPI ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK DesiredAccess, PVOID ObjectType,
                                                      KPROCESSOR_MODE AccessMode);
NTKERNELAPI VOID FASTCALL ObfReferenceObject(PVOID Object);
NTKERNELAPI VOID FASTCALL ObfDereferenceObject(PVOID Object);
#define ObReferenceObject(object) ObfReferenceObject(object)
#define ObDereferenceObject(object) ObfDereferenceObject(object)

// I/O requests.
NTKERNELAPI PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                                     PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                                     ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                                     PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
NTKERNELAPI NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTKERNELAPI VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
#define IoCallDriver(device, irp) IofCallDriver(device, irp)
#define IoCompleteRequest(irp, boost) IofCompleteRequest(irp, boost)
static inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation; }
// Stack locations are used from the last towards the first, so the next driver's location is one
// lower. A sender fills it before IofCallDriver. On a newly built request NT leaves the current
// pointer one past the array, so only this location may be touched.
static inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }

// Deferred calls and interrupts.
NTKERNELAPI VOID NTAPI KeInitializeDpc(PKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
// In NT a DPC can be queued only once at a time: a second insert before it runs returns FALSE and
// drops its arguments. Work that must not be lost belongs in the device's own state.
NTKERNELAPI BOOLEAN NTAPI KeInsertQueueDpc(PKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
NTKERNELAPI BOOLEAN NTAPI KeRemoveQueueDpc(PKDPC Dpc);
// The cast works because PIO_DPC_ROUTINE has the same four pointer parameters: DeferredContext
// arrives as the device, SystemArgument1 as the request and SystemArgument2 as the context.
#define IoInitializeDpcRequest(device, routine) KeInitializeDpc(&(device)->Dpc, (PKDEFERRED_ROUTINE)(routine), (device))
#define IoRequestDpc(device, irp, context) KeInsertQueueDpc(&(device)->Dpc, (irp), (context))
// Vector, Irql and ProcessorEnableMask are meant to come from HalGetInterruptVector. The service
// routine can run before this call returns, so its context must be ready first.
NTKERNELAPI NTSTATUS NTAPI IoConnectInterrupt(PKINTERRUPT *InterruptObject, PKSERVICE_ROUTINE ServiceRoutine,
                                              PVOID ServiceContext, PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql,
                                              KIRQL SynchronizeIrql, KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector,
                                              KAFFINITY ProcessorEnableMask, BOOLEAN FloatingSave);
NTKERNELAPI VOID NTAPI IoDisconnectInterrupt(PKINTERRUPT InterruptObject);
// In NT the routine runs at the interrupt's synchronize level with its spin lock held, which keeps
// the service routine out. Use it for state shared with that routine; an ordinary spin lock does
// not mask the interrupt.
NTKERNELAPI BOOLEAN NTAPI KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                                                 PVOID SynchronizeContext);

// IRQL and spin locks.
NTHALAPI KIRQL NTAPI KeGetCurrentIrql(void);
NTHALAPI VOID NTAPI KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql);
NTHALAPI VOID NTAPI KeLowerIrql(KIRQL NewIrql);
NTKERNELAPI VOID NTAPI KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
// In NT this raises to DISPATCH_LEVEL and stores the former level, which must be handed to
// KeReleaseSpinLock. The lock is not recursive: taking it twice on one processor deadlocks.
NTHALAPI VOID NTAPI KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
NTHALAPI VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
// Leaves the level alone, so the caller must already be at DISPATCH_LEVEL, as a deferred routine
// is.
NTKERNELAPI VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
NTKERNELAPI VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);

// Waiting and time (a virtual clock: waits advance it instead of sleeping).
NTKERNELAPI NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval);
NTHALAPI VOID NTAPI KeStallExecutionProcessor(ULONG MicroSeconds);
NTKERNELAPI VOID NTAPI KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
NTHALAPI LARGE_INTEGER NTAPI KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
NTKERNELAPI VOID NTAPI RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields);
NTKERNELAPI VOID NTAPI KeInitializeEvent(PKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
NTKERNELAPI LONG NTAPI KeSetEvent(PKEVENT Event, LONG Increment, BOOLEAN Wait);
NTKERNELAPI VOID NTAPI KeInitializeSemaphore(PKSEMAPHORE Semaphore, LONG Count, LONG Limit);
NTKERNELAPI LONG NTAPI KeReleaseSemaphore(PKSEMAPHORE Semaphore, LONG Increment, LONG Adjustment, BOOLEAN Wait);
// In NT a null Timeout waits without limit and a zero one only polls. A timeout is reported by a
// code that passes NT_SUCCESS, so compare with STATUS_SUCCESS to know that the object was
// signaled.
NTKERNELAPI NTSTATUS NTAPI KeWaitForSingleObject(PVOID Object, ULONG WaitReason, KPROCESSOR_MODE WaitMode,
                                                 BOOLEAN Alertable, PLARGE_INTEGER Timeout);

// Pool.
NTKERNELAPI PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
NTKERNELAPI PVOID NTAPI ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
NTKERNELAPI VOID NTAPI ExFreePool(PVOID P);
NTKERNELAPI VOID NTAPI ExFreePoolWithTag(PVOID P, ULONG Tag);

// Memory: descriptor lists, user buffers, I/O space, contiguous memory.
NTKERNELAPI PMDL NTAPI IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                                     PIRP Irp);
NTKERNELAPI VOID NTAPI IoFreeMdl(PMDL Mdl);
// Reports failure by raising, so guard it with NT_TRY. The order is allocate, lock, map, then
// unmap, unlock, free; after a raise nothing is locked and only the MDL remains to be freed.
NTKERNELAPI VOID NTAPI MmProbeAndLockPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
NTKERNELAPI VOID NTAPI MmUnlockPages(PMDL MemoryDescriptorList);
NTKERNELAPI PVOID NTAPI MmMapLockedPages(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode);
NTKERNELAPI VOID NTAPI MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
NTKERNELAPI VOID NTAPI MmBuildMdlForNonPagedPool(PMDL MemoryDescriptorList);
NTKERNELAPI PHYSICAL_ADDRESS NTAPI MmGetPhysicalAddress(PVOID BaseAddress);
NTKERNELAPI PVOID NTAPI MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE CacheType);
NTKERNELAPI VOID NTAPI MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);
NTKERNELAPI PVOID NTAPI MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
NTKERNELAPI VOID NTAPI MmFreeContiguousMemory(PVOID BaseAddress);
NTKERNELAPI PVOID NTAPI IoGetCurrentProcess(void);
NTKERNELAPI HANDLE NTAPI PsGetCurrentProcessId(void);
#define PsGetCurrentProcess IoGetCurrentProcess
// Routines told of every process's creation and end (Create FALSE: called in the ending process's
// context, while its address space still exists). Remove TRUE takes a routine off the list.
typedef VOID (NTAPI *PCREATE_PROCESS_NOTIFY_ROUTINE)(HANDLE ParentId, HANDLE ProcessId, BOOLEAN Create);
// A driver must remove its routine before it unloads, or the list keeps a pointer into code that
// is gone.
NTKERNELAPI NTSTATUS NTAPI PsSetCreateProcessNotifyRoutine(PCREATE_PROCESS_NOTIFY_ROUTINE NotifyRoutine, BOOLEAN Remove);
// A process's primary token, and whether it holds the enabled Administrators group.
typedef PVOID PACCESS_TOKEN;
NTKERNELAPI PACCESS_TOKEN NTAPI PsReferencePrimaryToken(PVOID Process);
NTKERNELAPI VOID NTAPI PsDereferencePrimaryToken(PACCESS_TOKEN Token);
NTKERNELAPI BOOLEAN NTAPI SeTokenIsAdmin(PACCESS_TOKEN Token);

// HAL: buses and interrupt vectors.
NTHALAPI ULONG NTAPI HalGetBusData(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer, ULONG Length);
NTHALAPI ULONG NTAPI HalGetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                           ULONG Offset, ULONG Length);
NTHALAPI ULONG NTAPI HalSetBusDataByOffset(BUS_DATA_TYPE BusDataType, ULONG BusNumber, ULONG SlotNumber, PVOID Buffer,
                                           ULONG Offset, ULONG Length);
// In NT AddressSpace goes in and comes out, 0 for memory and 1 for ports. A memory result still
// has to pass through MmMapIoSpace, while a port result is used as it is.
NTHALAPI BOOLEAN NTAPI HalTranslateBusAddress(INTERFACE_TYPE InterfaceType, ULONG BusNumber, PHYSICAL_ADDRESS BusAddress,
                                              PULONG AddressSpace, PPHYSICAL_ADDRESS TranslatedAddress);
NTHALAPI ULONG NTAPI HalGetInterruptVector(INTERFACE_TYPE InterfaceType, ULONG BusNumber, ULONG BusInterruptLevel,
                                           ULONG BusInterruptVector, PKIRQL Irql, PKAFFINITY Affinity);

// Register and port accessors: the only way drivers touch the chip.
NTHALAPI UCHAR NTAPI READ_REGISTER_UCHAR(volatile UCHAR *Register);
NTHALAPI USHORT NTAPI READ_REGISTER_USHORT(volatile USHORT *Register);
NTHALAPI ULONG NTAPI READ_REGISTER_ULONG(volatile ULONG *Register);
NTHALAPI VOID NTAPI WRITE_REGISTER_UCHAR(volatile UCHAR *Register, UCHAR Value);
NTHALAPI VOID NTAPI WRITE_REGISTER_USHORT(volatile USHORT *Register, USHORT Value);
NTHALAPI VOID NTAPI WRITE_REGISTER_ULONG(volatile ULONG *Register, ULONG Value);
// Count is in elements of the named width, not bytes, and the register address advances with each
// element.
NTHALAPI VOID NTAPI READ_REGISTER_BUFFER_UCHAR(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count);
NTHALAPI VOID NTAPI READ_REGISTER_BUFFER_USHORT(volatile USHORT *Register, PUSHORT Buffer, ULONG Count);
NTHALAPI VOID NTAPI READ_REGISTER_BUFFER_ULONG(volatile ULONG *Register, PULONG Buffer, ULONG Count);
NTHALAPI VOID NTAPI WRITE_REGISTER_BUFFER_UCHAR(volatile UCHAR *Register, PUCHAR Buffer, ULONG Count);
NTHALAPI VOID NTAPI WRITE_REGISTER_BUFFER_USHORT(volatile USHORT *Register, PUSHORT Buffer, ULONG Count);
NTHALAPI VOID NTAPI WRITE_REGISTER_BUFFER_ULONG(volatile ULONG *Register, PULONG Buffer, ULONG Count);
NTHALAPI UCHAR NTAPI READ_PORT_UCHAR(PUCHAR Port);
NTHALAPI USHORT NTAPI READ_PORT_USHORT(PUSHORT Port);
NTHALAPI ULONG NTAPI READ_PORT_ULONG(PULONG Port);
NTHALAPI VOID NTAPI WRITE_PORT_UCHAR(PUCHAR Port, UCHAR Value);
NTHALAPI VOID NTAPI WRITE_PORT_USHORT(PUSHORT Port, USHORT Value);
NTHALAPI VOID NTAPI WRITE_PORT_ULONG(PULONG Port, ULONG Value);
// Unlike the register buffer calls, these transfer every element through the same port address, as
// a data port with an auto-incrementing index expects.
NTHALAPI VOID NTAPI READ_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count);
NTHALAPI VOID NTAPI READ_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count);
NTHALAPI VOID NTAPI READ_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count);
NTHALAPI VOID NTAPI WRITE_PORT_BUFFER_UCHAR(PUCHAR Port, PUCHAR Buffer, ULONG Count);
NTHALAPI VOID NTAPI WRITE_PORT_BUFFER_USHORT(PUSHORT Port, PUSHORT Buffer, ULONG Count);
NTHALAPI VOID NTAPI WRITE_PORT_BUFFER_ULONG(PULONG Port, PULONG Buffer, ULONG Count);

// Registry, over the same store as the user-mode Reg* functions.
NTKERNELAPI NTSTATUS NTAPI RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path, PRTL_QUERY_REGISTRY_TABLE QueryTable,
                                                  PVOID Context, PVOID Environment);
NTKERNELAPI NTSTATUS NTAPI RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                                                 PVOID ValueData, ULONG ValueLength);
NTKERNELAPI NTSTATUS NTAPI RtlCreateRegistryKey(ULONG RelativeTo, PWSTR Path);
NTKERNELAPI NTSTATUS NTAPI RtlCheckRegistryKey(ULONG RelativeTo, PWSTR Path);

// Strings.
NTKERNELAPI VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
NTKERNELAPI VOID NTAPI RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString);
NTKERNELAPI NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PANSI_STRING SourceString,
                                                        BOOLEAN AllocateDestinationString);
NTKERNELAPI VOID NTAPI RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);

// Debugging.
NTKERNELAPI ULONG CDECL DbgPrint(PCSTR Format, ...) __attribute__((format(printf, 1, 2)));
NTKERNELAPI VOID NTAPI DbgBreakPoint(void);
NTKERNELAPI __attribute__((noreturn)) VOID NTAPI KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2,
                                                              ULONG_PTR P3, ULONG_PTR P4);
