// The kernel stand-in's internal records, shared by its files.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "nt/nt_system.h"
#include "win32/failure.h"

// Every named or referenced kernel object (driver, device, file, link) has this header in front
// of its body. The object is freed when its last reference goes; deletion before that only takes
// the name away, so references taken earlier stay valid.
enum NtObjectKind { NtKindDriver = 1, NtKindDevice, NtKindFile, NtKindLink };

struct NtObjectHeader {
  NtObjectKind kind;
  LONG references;
  std::string name;         // "" when unnamed or after deletion
  std::string linkTarget;   // links only
  void (*destroy)(void *body);
  void *body;
};

// The kernel's lock over objects, names, pool and processes.
std::recursive_mutex &NtLock(void);

void *NtObjectCreate(NtObjectKind kind, size_t bodyBytes, void (*destroy)(void *body));
NtObjectHeader *NtObjectHeaderOf(const void *body);
// Gives an object a name; false when the name is taken.
bool NtObjectName(void *body, const std::string &name);
void NtObjectUnname(void *body);
// Follows links from a path to the object, without regard to case; null when nothing is there.
void *NtObjectLookup(const std::string &path);
// All live objects of one kind, for teardown.
std::vector<void *> NtObjectsOfKind(NtObjectKind kind);
void NtObjectForgetAll(void);
// Sends cleanup and close for every handle a user-mode process still has open.
void NtCloseFilesOfProcess(NT_PROCESS *process);

// Names between the 16-bit strings of drivers and the 8-bit strings of the stand-ins.
std::string NtNarrow(PCUNICODE_STRING string);
std::string NtNarrowZ(PCWSTR string);
std::vector<WCHAR> NtWiden(const std::string &text);   // with a terminating zero

// Reports a misuse of the kernel's rules.
#define NtViolation(...) PlatformFailure(__VA_ARGS__)

// Sends an IRP for a major function to the top of a file's device (create, cleanup, close).
NTSTATUS NtSendFileRequest(PFILE_OBJECT file, UCHAR major, KPROCESSOR_MODE mode);

// The I/O manager's lock of a direct transfer's user buffer for the one request: as
// MmProbeAndLockPages, but the caller's stack above where its call entered counts as its own.
void NtProbeAndLockForRequest(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);

// Checks a wait or a pageable service against the IRQL.
void NtRequireIrqlAtMost(KIRQL most, const char *service);

// Per-area teardown steps; each returns the number of leftovers it reported.
ULONG NtPoolTeardown(void);
ULONG NtMemoryTeardown(void);
ULONG NtInterruptTeardown(void);
ULONG NtIrqlTeardown(void);
ULONG NtObjectTeardown(void);
