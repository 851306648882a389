// The kernel stand-in's own controls, for tests, fixtures and tools: loading drivers, opening
// devices and sending requests as a process would, simulated processes, the virtual clock,
// interrupt injection, captured debug output, and the teardown that reports what was left behind.
// Misuse (a spin lock released twice, a lowered IRQL that was not raised, a leaked pool block) is
// reported through PlatformFailure (win32/failure.h).
#pragma once

#include "nt/ntddk.h"

// Loads a driver by its Windows file name ("Vnxgfx.sys") as the service serviceName: creates the
// driver object with the service's registry path (the service's key below
// "\Registry\Machine\System\CurrentControlSet\Services") and calls DriverEntry at
// PASSIVE_LEVEL. On failure the driver object is gone and *driver is null.
NTKERNELAPI NTSTATUS NtLoadDriver(const char *fileName, const char *serviceName, PDRIVER_OBJECT *driver);
// Calls the driver's unload routine (when it has one) and releases the driver object.
NTKERNELAPI void NtUnloadDriver(PDRIVER_OBJECT driver);

// Opens a device by name as a process (UserMode) or a driver (KernelMode) would: "\Device\X",
// "\DosDevices\X", "\??\X" or "\\.\X", resolved through symbolic links without regard to case.
// Sends IRP_MJ_CREATE; the file object holds a reference on the device until NtCloseFile, which
// sends IRP_MJ_CLEANUP and IRP_MJ_CLOSE.
NTKERNELAPI NTSTATUS NtOpenFile(const char *path, KPROCESSOR_MODE mode, PFILE_OBJECT *file);
NTKERNELAPI void NtCloseFile(PFILE_OBJECT file);

// Sends a device control through a file object with the file's requestor mode, as
// DeviceIoControl does: the I/O manager checks user buffers against the current process (an
// unreachable buffer fails with STATUS_ACCESS_VIOLATION before the driver is called), builds the
// IRP for the code's transfer method and completes the copy back.
NTKERNELAPI NTSTATUS NtDeviceIoControlFile(PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                           ULONG outputLength, ULONG_PTR *information);

// The byte that fills the unwritten part of a buffered request's system buffer.
#define NT_BUFFER_MARKER 0xA5

// Simulated processes: an id and the user ranges in which probes of user addresses succeed.
typedef struct _NT_PROCESS NT_PROCESS;
NTKERNELAPI NT_PROCESS *NtCreateProcess(ULONG id);
// A deleted process loses its ranges; its record stays valid, empty, while a reference to it is
// held (NtReferenceProcess), or until NtTeardown, and goes with the last one.
NTKERNELAPI void NtDeleteProcess(NT_PROCESS *process);
// What the system keeps that names a process (a mapping into it, a request of its) holds a
// reference on its record until it lets go of it.
NTKERNELAPI void NtReferenceProcess(NT_PROCESS *process);
NTKERNELAPI void NtDereferenceProcess(NT_PROCESS *process);
// Moves the calling thread into the process (null: the initial one); other threads stay where they
// are. Returns the process the thread was in.
NTKERNELAPI NT_PROCESS *NtSetCurrentProcess(NT_PROCESS *process);
// This thread alone runs in the process's context until it attaches to null again (returns the
// process it was attached to, or null).
NTKERNELAPI NT_PROCESS *NtAttachProcess(NT_PROCESS *process);
NTKERNELAPI NT_PROCESS *NtCurrentProcess(void);
// The process a handle names, or null when it names none (as an object reference by handle fails).
NTKERNELAPI NT_PROCESS *NtProcessFromHandle(HANDLE handle);
NTKERNELAPI ULONG NtProcessId(NT_PROCESS *process);
// Whether the process's token holds the enabled Administrators group (no process starts with it).
NTKERNELAPI void NtSetProcessAdministrator(NT_PROCESS *process, bool administrator);
// A process's user ranges, found by base: NtRemoveUserRange takes away the one lent last at the base.
NTKERNELAPI void NtAddUserRange(NT_PROCESS *process, const void *base, size_t bytes, bool writable);
NTKERNELAPI void NtRemoveUserRange(NT_PROCESS *process, const void *base);
// A user-mode call enters the system (DeviceIoControl, an escape, DescribePixelFormat): the caller's
// stack pointer at the call, above the stack words of the entry's own arguments (KV_CALLER_STACK).
// Until the matching leave, the caller's own copies may take the thread's stack at or above it. An
// entry inside another on the same stack keeps the outer one's; one on another stack (a signal
// handler's on the alternate signal stack) records its own. Returns what NtLeaveUserCall restores,
// or NT_USER_CALL_REFUSED when the caller's stack lies in memory under a lock that outlives its
// call: the call must fail without running (its leave is then a no-op).
#define NT_USER_CALL_REFUSED (~(ULONG_PTR)0)
NTKERNELAPI ULONG_PTR NtEnterUserCall(const void *callerStack);
NTKERNELAPI void NtLeaveUserCall(ULONG_PTR previous);
// The probe of every user buffer: whether each byte of [base, base + bytes) lies in one of the
// process's own ranges with the access (a page made no-access fails it), or, when the process is
// the current one and a user-mode call is in progress on this thread, on this thread's stack at or
// above the stack pointer where the call entered. Another thread's stack is nobody's buffer, and a
// lock that outlives the call (MmProbeAndLockPages from user mode) takes no stack at all. A span
// that wraps lies nowhere. Found in time logarithmic in the process's ranges.
NTKERNELAPI bool NtUserRangeValid(NT_PROCESS *process, const void *base, size_t bytes, bool write);
// Copies inside a fault frame: false, with part of it copied, when a page of either side faulted.
// For memory the caller knows to be its own; a user buffer goes through the checked copies below.
NTKERNELAPI bool NtCopyUser(void *to, const void *from, size_t bytes);
// A user buffer of the process checked and copied in one step under the kernel's lock, as the I/O
// manager probes and copies inside one guarded block: a buffer freed or re-protected during the
// call (the address then another process's) fails the copy and nothing is read or written. In:
// from the user buffer, which must allow writing too when it is an output read for its old bytes.
NTKERNELAPI bool NtCopyFromUser(NT_PROCESS *process, void *to, const void *user, size_t bytes, bool write);
NTKERNELAPI bool NtCopyToUser(NT_PROCESS *process, void *user, const void *from, size_t bytes);
// What a call takes in of its user buffers, in one hold of the kernel's lock: every buffer probed
// (an output, read for the bytes the answer leaves, for writing too) before anything is allocated,
// then each copied into a block of its own (block: freed with free(); null for an empty buffer).
// STATUS_ACCESS_VIOLATION when a buffer is not the caller's or faulted as it was copied,
// STATUS_INSUFFICIENT_RESOURCES when a block could not be had; on failure no block is left.
struct NtUserBuffer {
  const void *user;
  size_t bytes;
  bool write;
  void *block;
};
NTKERNELAPI NTSTATUS NtCaptureUserBuffers(NT_PROCESS *process, NtUserBuffer *buffers, ULONG count);
// The process changes the access of the pages of [base, base + bytes) (VirtualProtect, a decommit
// or a new commit) by apply(context), run under the kernel's lock: later probes see the new access
// once apply answered true. Refused (false, apply not run, nothing changed) when it would take from
// a locked list the access it was locked for: those pages stay the device's until unlocked.
NTKERNELAPI bool NtProtectUserRange(NT_PROCESS *process, const void *base, size_t bytes, bool readable,
                                    bool writable, bool (*apply)(void *context), void *context);
// Memory a process gives up (a released reservation, an unmapped view, a freed block, its end)
// while a driver holds some of its pages locked: NT keeps locked pages until they are unlocked.
// When a locked list covers part of [base, base + bytes) the range is kept as it is, and release
// runs once the last such list is unlocked; the answer is true then. False: nothing is locked
// there, and the caller gives the memory up at once.
typedef void (*NtReleaseKept)(void *base, size_t bytes, void *context);
NTKERNELAPI bool NtKeepLockedPages(void *base, size_t bytes, NtReleaseKept release, void *context);
// Called as MmProbeAndLockPages begins, before it probes: through it a test changes the system
// while a driver probes, having given up its own locks for that (null: none). Returns the old one.
typedef void (*NtProbeHook)(void);
NTKERNELAPI NtProbeHook NtSetProbeHook(NtProbeHook hook);
// Ranges kept so far for their locked pages, and whether a locked list covers a byte of a range.
NTKERNELAPI ULONG NtKeptRangeCount(void);
NTKERNELAPI bool NtPagesLocked(const void *base, size_t bytes);

// The virtual clock, in 100 ns units since 1601 (the system time's base). Delays advance it and
// then call the hook, through which a test can change the board while a driver waits.
typedef void (*NtDelayHook)(LONGLONG elapsed100ns);
NTKERNELAPI LONGLONG NtClockNow(void);
NTKERNELAPI NtDelayHook NtSetDelayHook(NtDelayHook hook);

// Raises an interrupt on a bus interrupt line: the connected service routines run at their IRQL,
// then queued deferred calls run at DISPATCH_LEVEL. The chip's line is wired here too.
NTKERNELAPI void NtRaiseInterrupt(ULONG busInterruptLevel);
// Runs the deferred calls queued so far (as when the IRQL falls below DISPATCH_LEVEL).
NTKERNELAPI void NtRunDeferredCalls(void);

// What DbgPrint printed since the last clear (its last NT_DEBUG_OUTPUT_KEPT characters); breakpoints
// hit.
#define NT_DEBUG_OUTPUT_KEPT 65536
NTKERNELAPI const char *NtDebugOutput(void);
NTKERNELAPI void NtDebugOutputClear(void);
NTKERNELAPI ULONG NtBreakpointCount(void);

// Contiguous memory still available to MmAllocateContiguousMemory (a test shrinks it).
NTKERNELAPI void NtSetContiguousMemoryAvailable(SIZE_T bytes);

// Outstanding pool blocks (with their tags), for a test to inspect.
NTKERNELAPI ULONG NtPoolBlockCount(void);

// A stand-in that keeps kernel objects of its own (the resource-manager core) adds them to the
// teardown's report: the check reports each object left with PlatformFailure, frees them all and
// returns how many there were. Adding the same check again does nothing.
typedef ULONG (*NtTeardownCheck)(void);
NTKERNELAPI void NtAddTeardownCheck(NtTeardownCheck check);

// Ends a test's kernel: reports every pool block, device, file object, mapping, locked list,
// connected interrupt and held spin lock left behind, one PlatformFailure each, then forgets them
// so the next test starts clean. Returns how many there were.
NTKERNELAPI ULONG NtTeardown(void);
