// A process's GlobalAlloc blocks and VirtualAlloc reservations are its own memory: the kernel
// accepts them as user buffers of that process (a driver may be handed their addresses), and no
// longer once they are freed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <thread>

#include "heap_bytes.h"
#include "low_stack.h"
#include "common/caller_stack.h"
#include "nt/nt_system.h"
#include "process_maps.h"
#include "win32/process.h"
#include "win32/win32.h"

TEST(UserMemory, GlobalAllocBlocksAreTheAllocatingProcesssUntilFreed) {
  void *block = (void *)GlobalAlloc(GMEM_ZEROINIT, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(NtUserRangeValid(NtCurrentProcess(), block, 64, true));

  KvProcess *other = KvCreateProcess(55);
  KvSetCurrentProcess(other);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), block, 64, false));
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(other);

  GlobalFree((HGLOBAL)block);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), block, 64, false));
}

// So are its VirtualAlloc reservations, placed below 4 GB as in a 32-bit process, so that a
// 32-bit field of a request (a window page in an escape) can name them.
TEST(UserMemory, VirtualAllocReservationsAreTheProcesssBelowFourGigabytesUntilReleased) {
  BYTE *page = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ((uint64_t)(uintptr_t)page >> 32, 0u);
  EXPECT_TRUE(NtUserRangeValid(NtCurrentProcess(), page + 16, 4080, true));

  KvProcess *other = KvCreateProcess(56);
  KvSetCurrentProcess(other);
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), page, 4096, false));
  KvSetCurrentProcess(nullptr);
  KvDeleteProcess(other);

  ASSERT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
  EXPECT_FALSE(NtUserRangeValid(NtCurrentProcess(), page, 4096, false));
}

// Memory a process gives up while a driver holds some of its pages locked stays where it is, its
// bytes with it, until the last lock goes, as NT keeps locked pages: only then is it unmapped (or
// handed back to the heap), so that nothing else can be placed on pages a device may still reach.
TEST(UserMemory, LockedPagesOutliveTheirReleaseUntilUnlocked) {
  enum Way { Released, Unmapped, Freed, ProcessEnded };
  const struct {
    const char *what;
    Way way;
  } cases[] = {
      {"a reservation released", Released},
      {"a view unmapped", Unmapped},
      {"a heap block freed", Freed},
      {"a view at its process's end", ProcessEnded},
  };
  const SIZE_T bytes = 0x10000;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    KvProcess *process = KvCreateProcess(57);
    KvSetCurrentProcess(process);
    NT_PROCESS *kernel = NtCurrentProcess();
    HANDLE section = nullptr;
    BYTE *memory = nullptr;
    if (c.way == Released) {
      memory = (BYTE *)VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    } else if (c.way == Freed) {
      memory = (BYTE *)GlobalAlloc(GMEM_ZEROINIT, bytes);
    } else {
      section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, (DWORD)bytes, nullptr);
      memory = (BYTE *)MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, bytes);
    }
    ASSERT_NE(memory, nullptr);
    memset(memory, 0x5C, bytes);
    // A driver locks a page in the middle, in the process's context.
    PMDL mdl = IoAllocateMdl(memory + 0x3000, 0x1000, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
    ASSERT_TRUE(NtPagesLocked(memory, bytes));

    if (c.way == Released) {
      EXPECT_TRUE(VirtualFree(memory, 0, MEM_RELEASE));
    } else if (c.way == Freed) {
      EXPECT_EQ(GlobalFree((HGLOBAL)memory), nullptr);
    } else if (c.way == Unmapped) {
      EXPECT_TRUE(UnmapViewOfFile(memory));
    }
    if (section) {
      CloseHandle(section);
    }
    KvSetCurrentProcess(nullptr);
    if (c.way == ProcessEnded) {
      KvDeleteProcess(process);
    }
    EXPECT_FALSE(NtUserRangeValid(kernel, memory, 1, false)) << "no longer the process's";
    EXPECT_EQ(NtKeptRangeCount(), 1u);
    EXPECT_EQ(memory[0x3000], 0x5C) << "the pages stay with their bytes";
    EXPECT_EQ(memory[0], 0x5C);
    if (c.way == Released || c.way == Freed) {
      // Nothing else is placed on the kept pages.
      KvSetCurrentProcess(process);
      BYTE *other = c.way == Released ? (BYTE *)VirtualAlloc(memory, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)
                                      : (BYTE *)GlobalAlloc(GMEM_ZEROINIT, bytes);
      EXPECT_TRUE(other == nullptr || other + bytes <= memory || other >= memory + bytes);
      if (other) {
        c.way == Released ? (void)VirtualFree(other, 0, MEM_RELEASE) : (void)GlobalFree((HGLOBAL)other);
      }
      KvSetCurrentProcess(nullptr);
    }

    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    EXPECT_EQ(NtKeptRangeCount(), 0u);
    if (c.way != Freed) {
      EXPECT_TRUE(RangeUnmapped(memory, bytes)) << "unmapped with the last lock";
    }
    if (c.way != ProcessEnded) {
      KvDeleteProcess(process);
    }
  }
}

// A thread that attaches to another process (as the close of a handle runs in its opener's
// context) runs there alone: the process the other threads run in stays theirs meanwhile.
TEST(UserMemory, AnAttachedThreadAloneRunsInTheProcessItAttachedTo_Threads) {
  NT_PROCESS *running = NtCurrentProcess();
  NT_PROCESS *other = NtCreateProcess(57);
  EXPECT_EQ(NtAttachProcess(other), nullptr);
  EXPECT_EQ(NtCurrentProcess(), other);
  NT_PROCESS *seenByAnotherThread = nullptr;
  std::thread([&] { seenByAnotherThread = NtCurrentProcess(); }).join();
  EXPECT_EQ(seenByAnotherThread, running);
  EXPECT_EQ(NtAttachProcess(nullptr), other);
  EXPECT_EQ(NtCurrentProcess(), running);
  NtDeleteProcess(other);
}

// The probe answers what the pages allow: a page committed no-access, and a page only reserved,
// fail even a read probe; a span that wraps past the top of the address space lies in no range
// (0xFFFFF000 bytes at 0x1000 on i386), however much of the space the process holds.
TEST(UserMemory, TheProbeRefusesNoAccessPagesAndWrappingSpans) {
  BYTE *base = (BYTE *)VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(VirtualAlloc(base, 4096, MEM_COMMIT, PAGE_NOACCESS), base);
  ASSERT_EQ(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READONLY), base + 4096);
  NT_PROCESS *self = NtCurrentProcess();
  const struct {
    const char *what;
    const void *address;
    size_t bytes;
    bool write, valid;
  } rows[] = {
      {"a no-access page, read", base, 16, false, false},
      {"a read-only page, read", base + 4096, 4096, false, true},
      {"a read-only page, written", base + 4096, 16, true, false},
      {"a reserved page, read", base + 8192, 16, false, false},
      {"across no-access and read-only pages", base + 4000, 200, false, false},
      {"a span wrapping from 0x1000", (const void *)(uintptr_t)0x1000, (size_t)0 - 0x1000, true, false},
      {"a span wrapping from the read-only page", base + 4096, (size_t)0 - 16, false, false},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(NtUserRangeValid(self, row.address, row.bytes, row.write), row.valid) << row.what;
  }
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(base, 4096, PAGE_READWRITE, &old));
  EXPECT_EQ(old, (DWORD)PAGE_NOACCESS);
  EXPECT_TRUE(NtUserRangeValid(self, base, 4096, true)) << "made read-write";
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

// A call's buffers are taken in together: every one probed before any block is allocated (so an
// unreachable size is refused as memory not the caller's), then each copied into a block.
TEST(UserMemory, CapturedBuffersAreProbedBeforeAnyBlockAndCopiedIntoTheirOwn) {
  BYTE *base = (BYTE *)VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(base, nullptr);
  for (int i = 0; i < 64; i++) {
    base[i] = (BYTE)(i + 1);
  }
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(base + 4096, 4096, PAGE_READONLY, &old));
  const struct {
    const char *what;
    const void *out;
    size_t outBytes;
    NTSTATUS status;
  } rows[] = {
      {"an output of the caller's", base + 32, 32, STATUS_SUCCESS},
      {"an empty output", nullptr, 0, STATUS_SUCCESS},
      {"a read-only output", base + 4096, 16, STATUS_ACCESS_VIOLATION},
      {"an output of an unreachable size", base + 32, (size_t)0x7FFFFFF0, STATUS_ACCESS_VIOLATION},
  };
  for (const auto &row : rows) {
    NtUserBuffer buffers[2] = {{base, 32, false, nullptr}, {row.out, row.outBytes, true, nullptr}};
    EXPECT_EQ(NtCaptureUserBuffers(NtCurrentProcess(), buffers, 2), row.status) << row.what;
    if (row.status != STATUS_SUCCESS) {
      EXPECT_EQ(buffers[0].block, nullptr) << row.what << ": no block is left";
      EXPECT_EQ(buffers[1].block, nullptr) << row.what << ": no block is left";
      continue;
    }
    ASSERT_NE(buffers[0].block, nullptr) << row.what;
    EXPECT_EQ(memcmp(buffers[0].block, base, 32), 0) << row.what;
    EXPECT_EQ(buffers[1].block == nullptr, row.outBytes == 0) << row.what;
    if (row.outBytes) {
      EXPECT_EQ(memcmp(buffers[1].block, base + 32, 32), 0) << row.what;
    }
    free(buffers[0].block);
    free(buffers[1].block);
  }
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

// A write probe of a span and what it must answer.
struct ProbeRow {
  const char *what;
  const BYTE *address;
  size_t bytes;
  bool valid;
};

template <size_t N> void ExpectProbes(NT_PROCESS *process, const ProbeRow (&rows)[N]) {
  for (const ProbeRow &row : rows) {
    EXPECT_EQ(NtUserRangeValid(process, row.address, row.bytes, true), row.valid) << row.what;
  }
}

// The probe finds the one range that holds a span among a process's many, ordered by base: past a
// range lent inside a larger one, never across two neighbours or into a gap; a base lent twice (a
// view mapped twice at its one address) stays lent until it has been taken back twice.
TEST(UserMemory, TheProbeFindsTheRangeThatHoldsASpanAmongManyAndRemovesByBase) {
  alignas(4096) static BYTE memory[0x20000];
  const size_t kLarge = 0x8000, kSmall = 16, kSmalls = 1000, kTwice = 0x18000;
  NT_PROCESS *process = NtCreateProcess(0x480);
  NtAddUserRange(process, memory, kLarge, true);
  NtAddUserRange(process, memory + 0x400, 64, false);   // inside the large one
  for (size_t i = 0; i < kSmalls; i++) {
    NtAddUserRange(process, memory + kLarge + 2 * kSmall * i, kSmall, true);   // a gap after each
  }
  NtAddUserRange(process, memory + kTwice, 256, true);
  NtAddUserRange(process, memory + kTwice, 64, true);
  const BYTE *small500 = memory + kLarge + 2 * kSmall * 500;
  const ProbeRow rows[] = {
      {"the large range past the one inside it", memory + 0x800, 0x100, true},
      {"the large range to its last byte", memory + kLarge - 8, 8, true},
      {"the large range and the first small one", memory + kLarge - 8, 16, false},
      {"the 500th small range", small500, kSmall, true},
      {"the 500th small range and the gap after it", small500, kSmall + 1, false},
      {"the gap after the 500th small range", small500 + kSmall, 1, false},
      {"two neighbouring small ranges and the gap", small500, 3 * kSmall, false},
      {"the longer of the base lent twice", memory + kTwice, 200, true},
      {"below every range", memory - 16, 8, false},
  };
  ExpectProbes(process, rows);
  NtRemoveUserRange(process, memory + kTwice);
  EXPECT_TRUE(NtUserRangeValid(process, memory + kTwice, 200, true)) << "the range lent first is still lent";
  NtRemoveUserRange(process, memory + kTwice);
  EXPECT_FALSE(NtUserRangeValid(process, memory + kTwice, 1, false)) << "taken back twice";
  NtRemoveUserRange(process, small500);
  EXPECT_FALSE(NtUserRangeValid(process, small500, 1, false));
  EXPECT_TRUE(NtUserRangeValid(process, small500 + 2 * kSmall, kSmall, true)) << "its neighbour stays";
  NtDeleteProcess(process);
}

// A probe answers from the range that held the span probed before it only while that range is the
// one the search would find: each step below changes the ranges of one process, then probes spans
// the range found last held. Neighbours that touch stay apart; a range taken back, or lent again
// smaller at its base, no longer answers; a base lent twice answers as the range lent last.
TEST(UserMemory, TheProbeNeverAnswersFromARangeThatNoLongerHoldsTheSpan) {
  alignas(4096) static BYTE memory[0x4000];
  BYTE *left = memory, *right = memory + 0x100, *twice = memory + 0x2000;
  struct Step {
    const char *what;
    void (*change)(NT_PROCESS *process, BYTE *memory);
    const BYTE *address;
    size_t bytes;
    bool write, valid;
  };
  const Step steps[] = {
      {"the left neighbour, writable", [](NT_PROCESS *p, BYTE *m) { NtAddUserRange(p, m, 0x100, true); }, left + 8,
       16, true, true},
      {"the right neighbour lent read-only, touching it", [](NT_PROCESS *p, BYTE *m) { NtAddUserRange(p, m + 0x100, 0x100, false); },
       right + 8, 16, true, false},
      {"the right neighbour read", nullptr, right + 8, 16, false, true},
      {"the left neighbour again", nullptr, left + 0xF0, 16, true, true},
      {"across the two", nullptr, left + 0xF8, 16, false, false},
      {"the left one taken back", [](NT_PROCESS *p, BYTE *m) { NtRemoveUserRange(p, m); }, left + 8, 16, false, false},
      {"the left one lent again, smaller", [](NT_PROCESS *p, BYTE *m) { NtAddUserRange(p, m, 0x20, true); }, left + 8,
       16, true, true},
      {"past the smaller one's end", nullptr, left + 0x28, 8, false, false},
      {"a base lent read-only", [](NT_PROCESS *p, BYTE *m) { NtAddUserRange(p, m + 0x2000, 0x1000, false); },
       twice + 0x10, 16, true, false},
      {"the same base lent again, writable", [](NT_PROCESS *p, BYTE *m) { NtAddUserRange(p, m + 0x2000, 0x1000, true); },
       twice + 0x10, 16, true, true},
      {"the writable lending taken back", [](NT_PROCESS *p, BYTE *m) { NtRemoveUserRange(p, m + 0x2000); },
       twice + 0x10, 16, true, false},
      {"the read-only one still lent", nullptr, twice + 0x10, 16, false, true},
      {"the read-only one taken back", [](NT_PROCESS *p, BYTE *m) { NtRemoveUserRange(p, m + 0x2000); }, twice + 0x10,
       16, false, false},
      {"the right neighbour after all that", nullptr, right, 0x100, false, true},
  };
  NT_PROCESS *process = NtCreateProcess(0x490);
  for (const Step &step : steps) {
    if (step.change) {
      step.change(process, memory);
    }
    EXPECT_EQ(NtUserRangeValid(process, step.address, step.bytes, step.write), step.valid) << step.what;
  }
  NtDeleteProcess(process);
}

// A thread's stack is the caller's buffer only during its own call, only at or above the stack
// pointer where the call entered the system, and only for copies: another thread's call, a lock
// that outlives the call, and the stack below (where the system's frames run) are refused. The
// addresses are probed, never touched.
TEST(UserMemory, AThreadsStackIsItsCallersOnlyAboveWhereTheCallEntered_Threads) {
  BYTE *sp;
  STACK_POINTER(sp);
  BYTE *entry = sp + 512;   // within this test's own frames
  NT_PROCESS *self = NtCurrentProcess();
  EXPECT_FALSE(NtUserRangeValid(self, entry, 64, true)) << "outside a call";
  ULONG_PTR outside = NtEnterUserCall(entry);
  ASSERT_EQ(outside, 0u);
  EXPECT_EQ(NtEnterUserCall(entry - 256), (ULONG_PTR)entry) << "an inner entry keeps the outer one's";
  const ProbeRow rows[] = {
      {"at the entry", entry, 64, true},
      {"across the entry", entry - 8, 64, false},
      {"below the entry, where an inner entry was made", entry - 256, 64, false},
      {"64 bytes below the stack pointer", sp - 64, 8, false},
  };
  ExpectProbes(self, rows);
  bool otherThread = true;
  std::thread([&] {
    BYTE *own;
    STACK_POINTER(own);
    ULONG_PTR previous = NtEnterUserCall(own);
    otherThread = NtUserRangeValid(self, entry, 64, true);
    NtLeaveUserCall(previous);
  }).join();
  EXPECT_FALSE(otherThread) << "another thread's stack";
  PMDL mdl = IoAllocateMdl(entry, 64, FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  volatile NTSTATUS locked = STATUS_SUCCESS;
  NT_TRY {
    MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
  } NT_EXCEPT {
    locked = NT_EXCEPTION_CODE();
  } NT_END_TRY
  EXPECT_EQ(locked, STATUS_ACCESS_VIOLATION) << "a lock outlives the call";
  if (locked == STATUS_SUCCESS) {
    MmUnlockPages(mdl);
  }
  IoFreeMdl(mdl);
  NtLeaveUserCall((ULONG_PTR)entry);
  NtLeaveUserCall(outside);
  EXPECT_FALSE(NtUserRangeValid(self, entry, 64, true)) << "after the call";
}

// The kernel's record of a page's access follows a protection change that took, and only such:
// when the change fails (here the pages were taken away behind the process's back) the record
// keeps the access the pages had.
TEST(UserMemory, AFailedProtectionChangeLeavesTheKernelsRecordAsItWas) {
  BYTE *page = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(munmap(page, 4096), 0);
  if (mprotect(page, 4096, PROT_READ | PROT_WRITE) == 0) {
    // qemu-user keeps its own map of the guest's pages and takes the change: nothing here fails.
    ASSERT_EQ(mmap(page, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), (void *)page);
    EXPECT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
    GTEST_SKIP() << "mprotect takes an unmapped page here, so no protection change can be made to fail";
  }
  DWORD old = 0;
  EXPECT_FALSE(VirtualProtect(page, 4096, PAGE_NOACCESS, &old));
  EXPECT_TRUE(NtUserRangeValid(NtCurrentProcess(), page, 4096, true)) << "still the read-write page it was";
  ASSERT_EQ(mmap(page, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0), (void *)page);
  EXPECT_TRUE(VirtualFree(page, 0, MEM_RELEASE));
}

// A process's memory goes with it: 200 processes that each commit 1 MB of VirtualAlloc and 1 MB
// of GlobalAlloc and end leave each reservation unmapped and the heap where it was, but for what
// the kernel keeps of each ended process until teardown (its empty record and its slot in the list
// of ended ones, a few words).
TEST(UserMemory, AnEndedProcesssReservationsAndBlocksGoWithIt) {
  const SIZE_T kMegabyte = 1 << 20;
  const int kProcesses = 200;
  const size_t kKeptPerEnd = 16 * sizeof(void *);
  KvDeleteProcess(KvCreateProcess(0x700));   // the first process loads what every later one uses
  size_t heap = HeapBytes();
  for (int i = 0; i < kProcesses; i++) {
    KvProcess *process = KvCreateProcess(0x700 + i);
    KvSetCurrentProcess(process);
    BYTE *reserved = (BYTE *)VirtualAlloc(nullptr, kMegabyte, MEM_COMMIT, PAGE_READWRITE);
    BYTE *block = (BYTE *)GlobalAlloc(GMEM_FIXED, kMegabyte);
    ASSERT_NE(reserved, nullptr);
    ASSERT_NE(block, nullptr);
    memset(reserved, 0x3C, kMegabyte);
    memset(block, 0x3C, kMegabyte);
    KvSetCurrentProcess(nullptr);
    KvDeleteProcess(process);
    ASSERT_TRUE(RangeUnmapped(reserved, kMegabyte)) << i;
  }
  EXPECT_LE(HeapBytes(), heap + kProcesses * kKeptPerEnd);
}

// An ended process keeps no list storage: 5,000 processes, each with ranges, leave the heap grown
// by no more than the few words the kernel keeps of each until teardown.
TEST(UserMemory, EndedProcessesKeepNoneOfTheirRangeLists) {
  const int kProcesses = 5000, kRanges = 8;
  const size_t kKeptPerEnd = 16 * sizeof(void *);
  static BYTE memory[kRanges][64];
  NtDeleteProcess(NtCreateProcess(0x900));
  size_t heap = HeapBytes();
  for (int i = 0; i < kProcesses; i++) {
    NT_PROCESS *process = NtCreateProcess(0x900 + i);
    for (int r = 0; r < kRanges; r++) {
      NtAddUserRange(process, memory[r], sizeof memory[r], true);
    }
    NtDeleteProcess(process);
  }
  EXPECT_LE(HeapBytes(), heap + kProcesses * kKeptPerEnd);
}

namespace {

#if defined(KORA_SANITIZE)
extern "C" void __sanitizer_start_switch_fiber(void **fakeStackSave, const void *bottom, size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void *fakeStackSave, const void **bottomOld, size_t *sizeOld);
#endif

struct StackSwitch {
  void (*fn)(void *);
  void *arg;
  const void *oldBottom;
  size_t oldSize;
};

// Runs on the made stack: tells the address sanitizer whose stack it is on, both ways, so that a
// fault frame's jump there is taken as one on a known stack.
void OnMadeStack(void *context) {
  StackSwitch *s = (StackSwitch *)context;
#if defined(KORA_SANITIZE)
  __sanitizer_finish_switch_fiber(nullptr, &s->oldBottom, &s->oldSize);
#endif
  s->fn(s->arg);
#if defined(KORA_SANITIZE)
  __sanitizer_start_switch_fiber(nullptr, s->oldBottom, s->oldSize);
#endif
}

// Runs fn(arg) on the stack [low, low + bytes), as a program that switches to a stack it made
// itself does (a coroutine, a fiber), and comes back to the thread's own stack.
void RunOnStack(void (*fn)(void *), void *arg, BYTE *low, size_t bytes) {
  StackSwitch s = {fn, arg, nullptr, 0};
  void *context = &s;
  void (*on)(void *) = OnMadeStack;
  BYTE *top = low + bytes - 4096;
#if defined(KORA_SANITIZE)
  void *fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, low, bytes);
#endif
#if defined(__x86_64__)
  asm volatile("mov %%rsp, %%rbx\n\t"
               "mov %2, %%rsp\n\t"
               "call *%0\n\t"
               "mov %%rbx, %%rsp\n\t"
               :
               : "r"(on), "D"(context), "r"(top)
               : "rbx", "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4",
                 "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory",
                 "cc");
#else
  asm volatile("mov %%esp, %%esi\n\t"
               "mov %2, %%esp\n\t"
               "sub $12, %%esp\n\t"
               "push %1\n\t"
               "call *%0\n\t"
               "mov %%esi, %%esp\n\t"
               :
               : "r"(on), "r"(context), "r"(top)
               : "esi", "eax", "ecx", "edx", "memory", "cc");   // the i386 build keeps no value in an SSE register
#endif
#if defined(KORA_SANITIZE)
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
}

// A stack the program made itself: a reservation of its own, as a user buffer is.
struct MadeStack {
  BYTE *low;
  size_t bytes;
};

// What a call made on a stack reaches, probed during the call: its frames below where it entered,
// where the system's frames run, never; its own frames above, and the rest of its reservation far
// from either, as any memory of its own; a lock over the reservation, which holds the thread's
// stack pointer, never.
struct StackProbes {
  BYTE *entry;
  bool belowTheEntry, acrossTheEntry, atTheEntry, farBelow, lockOverTheRegion;
};

bool Locks(BYTE *base, size_t bytes) {
  PMDL mdl = IoAllocateMdl(base, (ULONG)bytes, FALSE, FALSE, nullptr);
  if (!mdl) {
    return false;
  }
  volatile bool locked = false;
  NT_TRY {
    MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
    locked = true;
  } NT_EXCEPT {
  } NT_END_TRY
  if (locked) {
    MmUnlockPages(mdl);
  }
  IoFreeMdl(mdl);
  return locked;
}

void ProbeFromHere(StackProbes *p, BYTE *regionLow, size_t regionBytes) {
  BYTE *sp;
  STACK_POINTER(sp);
  p->entry = sp + 256;   // within the caller's frames on this stack
  NT_PROCESS *self = NtCurrentProcess();
  ULONG_PTR outer = NtEnterUserCall(p->entry);
  p->belowTheEntry = NtUserRangeValid(self, sp - 64, 64, true);
  p->acrossTheEntry = NtUserRangeValid(self, p->entry - 8, 64, true);
  p->atTheEntry = NtUserRangeValid(self, p->entry, 64, true);
  p->farBelow = NtUserRangeValid(self, regionLow, 4096, true);
  p->lockOverTheRegion = Locks(regionLow, regionBytes);
  NtLeaveUserCall(outer);
}

}  // namespace

// The rule follows the stack pointer, not where the thread library says the stack is: a program
// that runs on a stack it made itself, by a switch of the stack pointer, in a thread started on it
// or in a signal handler on it, has the system's frames of its calls below the pointer where each
// entered, in its own reservation; nothing there is taken for a buffer, and no lock takes a region
// holding the stack.
TEST(UserMemory, AStackTheProgramMadeIsTheCallersOnlyAboveWhereTheCallEntered_Threads) {
  const size_t kBytes = 2 << 20;   // room for what a sanitizer keeps at a thread's stack top
  struct Case {
    const char *what;
    void (*run)(MadeStack stack, StackProbes *p);
    bool farBelowIsABuffer;   // false where the thread library knows the region as the thread's stack
  };
  const Case cases[] = {
      {"a switch of the stack pointer",
       [](MadeStack stack, StackProbes *p) {
         struct Arg {
           MadeStack stack;
           StackProbes *p;
         } arg = {stack, p};
         RunOnStack([](void *a) { ProbeFromHere(((Arg *)a)->p, ((Arg *)a)->stack.low, ((Arg *)a)->stack.bytes); },
                    &arg, stack.low, stack.bytes);
       },
       true},
      {"a thread started on it",
       [](MadeStack stack, StackProbes *p) {
         pthread_attr_t attr;
         pthread_attr_init(&attr);
         pthread_attr_setstack(&attr, stack.low, stack.bytes);
         struct Arg {
           MadeStack stack;
           StackProbes *p;
         } arg = {stack, p};
         pthread_t thread;
         ASSERT_EQ(pthread_create(
                       &thread, &attr,
                       [](void *a) -> void * {
                         ProbeFromHere(((Arg *)a)->p, ((Arg *)a)->stack.low, ((Arg *)a)->stack.bytes);
                         return nullptr;
                       },
                       &arg),
                   0);
         pthread_join(thread, nullptr);
         pthread_attr_destroy(&attr);
       },
       false},
#if !defined(KORA_SANITIZE_THREAD)
      // Entered from the thread's own stack; the signal's handler, on the alternate stack, makes a
      // call inside that one: its own entry's stack pointer, not the outer one's, bounds it. (The
      // thread sanitizer runs a program's handlers itself, on the thread's own stack.)
      {"a signal handler on an alternate stack, within a call",
       [](MadeStack stack, StackProbes *p) {
         static struct {
           MadeStack stack;
           StackProbes *p;
         } handled;
         handled = {stack, p};
         std::thread([] {
           stack_t alternate = {}, previousStack = {};
           alternate.ss_sp = handled.stack.low;
           alternate.ss_size = handled.stack.bytes;
           ASSERT_EQ(sigaltstack(&alternate, &previousStack), 0);
           struct sigaction action = {}, previousAction = {};
           action.sa_handler = [](int) { ProbeFromHere(handled.p, handled.stack.low, handled.stack.bytes); };
           action.sa_flags = SA_ONSTACK;
           sigemptyset(&action.sa_mask);
           ASSERT_EQ(sigaction(SIGUSR2, &action, &previousAction), 0);
           // Sent while blocked and taken inside sigsuspend, a blocking call, where a thread
           // sanitizer runs the handler at once (on the stack the signal came on) too.
           sigset_t blocked, waiting;
           sigemptyset(&blocked);
           sigaddset(&blocked, SIGUSR2);
           pthread_sigmask(SIG_BLOCK, &blocked, &waiting);
           sigdelset(&waiting, SIGUSR2);
           BYTE *sp;
           STACK_POINTER(sp);
           ULONG_PTR outer = NtEnterUserCall(sp + 64);
           pthread_kill(pthread_self(), SIGUSR2);
           sigsuspend(&waiting);
           NtLeaveUserCall(outer);
           pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
           sigaction(SIGUSR2, &previousAction, nullptr);
           alternate.ss_flags = SS_DISABLE;
           sigaltstack(&alternate, nullptr);
         }).join();
       },
       true},
#endif
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BYTE *low = (BYTE *)VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(low, nullptr);
    StackProbes p = {};
    c.run({low, kBytes}, &p);
    ASSERT_GT(p.entry, low);
    ASSERT_LE(p.entry, low + kBytes);
    EXPECT_FALSE(p.belowTheEntry) << "the system's frames of the call";
    EXPECT_FALSE(p.acrossTheEntry);
    EXPECT_TRUE(p.atTheEntry) << "the caller's own frames";
    EXPECT_FALSE(p.lockOverTheRegion) << "a lock over a region holding a thread's stack pointer";
    EXPECT_EQ(p.farBelow, c.farBelowIsABuffer) << "memory of the reservation far below the frames";
    EXPECT_TRUE(VirtualFree(low, 0, MEM_RELEASE));
  }
}

// A lock that outlives the call takes no region holding another thread's stack pointer, wherever
// that thread's program put its stack: the chip's copy would land on its frames.
TEST(UserMemory, ALockTakesNoRegionHoldingAnotherThreadsStackPointer_Threads) {
  const size_t kBytes = 256 * 1024;
  BYTE *low = (BYTE *)VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(low, nullptr);
  BYTE *other = (BYTE *)VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(other, nullptr);
  struct Shared {
    std::atomic<int> step{0};
  } shared;
  struct Arg {
    BYTE *low;
    Shared *shared;
  } arg = {low, &shared};
  std::thread runner([&] {
    RunOnStack(
        [](void *a) {
          Arg *arg = (Arg *)a;
          BYTE *sp;
          STACK_POINTER(sp);
          ULONG_PTR outer = NtEnterUserCall(sp + 64);
          arg->shared->step = 1;
          while (arg->shared->step != 2) {
            sched_yield();
          }
          NtLeaveUserCall(outer);
        },
        &arg, low, kBytes);
  });
  while (shared.step != 1) {
    sched_yield();
  }
  EXPECT_FALSE(Locks(low, 4096)) << "the bottom page of a region holding another thread's stack pointer";
  EXPECT_TRUE(Locks(other, 4096)) << "a region of the process's with no stack in it";
  shared.step = 2;
  runner.join();
  EXPECT_TRUE(VirtualFree(low, 0, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(other, 0, MEM_RELEASE));
}

namespace {

// A context to switch to on the stack [low, low + bytes), and back from when its function returns.
struct SwitchedContext {
  ucontext_t back, on;
};

}  // namespace

// No stack lies under a lock that outlives its call, wherever the program put it: a lock over a
// region that holds the stack a thread was given is refused before that thread has entered the
// system at all, and a call made on a stack the thread switched to in memory already under such a
// lock is refused before it runs (it fails as a bad buffer does, and takes nothing).
TEST(UserMemory, NoStackIsUnderALockThatOutlivesItsCall_Threads) {
  const size_t kBytes = 2 << 20;   // room for what a sanitizer keeps at a thread's stack top
  struct Case {
    const char *what;
    bool (*refused)(BYTE *low, size_t bytes);   // whether the lock or the call was refused
  };
  const Case cases[] = {
      {"a lock over the stack of a thread started on it that has not entered",
       [](BYTE *low, size_t bytes) {
         static std::atomic<int> step;
         step = 0;
         pthread_attr_t attr;
         pthread_attr_init(&attr);
         pthread_attr_setstack(&attr, low, bytes);
         pthread_t thread;
         EXPECT_EQ(pthread_create(
                       &thread, &attr,
                       [](void *) -> void * {
                         step = 1;
                         while (step != 2) {
                           sched_yield();
                         }
                         return nullptr;
                       },
                       nullptr),
                   0);
         pthread_attr_destroy(&attr);
         while (step != 1) {
           sched_yield();
         }
         bool refused = !Locks(low, 4096);
         step = 2;
         pthread_join(thread, nullptr);
         return refused;
       }},
      {"a call made after swapcontext onto a stack under a lock",
       [](BYTE *low, size_t bytes) {
         PMDL mdl = IoAllocateMdl(low, (ULONG)bytes, FALSE, FALSE, nullptr);
         volatile bool locked = false;
         NT_TRY {
           MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
           locked = true;
         } NT_EXCEPT {
         } NT_END_TRY
         EXPECT_TRUE(locked) << "a region no thread runs on yet";
         static bool refused;
         refused = false;
         std::thread([&] {
           static SwitchedContext c;
           getcontext(&c.on);
           c.on.uc_stack.ss_sp = low;
           c.on.uc_stack.ss_size = bytes;
           c.on.uc_link = &c.back;
           makecontext(&c.on, [] {
             BYTE *sp;
             STACK_POINTER(sp);
             ULONG_PTR outer = NtEnterUserCall(sp + 64);
             refused = outer == NT_USER_CALL_REFUSED;
             NtLeaveUserCall(outer);
           }, 0);
           swapcontext(&c.back, &c.on);
         }).join();
         if (locked) {
           MmUnlockPages(mdl);
         }
         IoFreeMdl(mdl);
         return refused;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BYTE *low = (BYTE *)VirtualAlloc(nullptr, kBytes, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(c.refused(low, kBytes));
    EXPECT_TRUE(VirtualFree(low, 0, MEM_RELEASE));
  }
  BYTE *sp;
  STACK_POINTER(sp);
  ULONG_PTR outer = NtEnterUserCall(sp + 64);
  EXPECT_NE(outer, NT_USER_CALL_REFUSED) << "a call on a stack under no lock";
  NtLeaveUserCall(outer);
}

namespace {

struct EntryRecord {
  uintptr_t wordBelow;        // the word just below the recorded pointer
  void *belowTheArguments;    // the word just below the entry's stack arguments
  void *returnAddress;
};

// An entry as the stand-ins write one: eight word-sized arguments (two of them on the stack on
// x86-64, all on i386) and a local that makes it realign its stack, which the i386 build's callers
// align to 4 bytes only.
__attribute__((noinline, noipa)) void WINAPI RealigningEntry(EntryRecord *out, uintptr_t, uintptr_t, uintptr_t,
                                                             uintptr_t, uintptr_t, uintptr_t, uintptr_t last) {
  alignas(32) volatile BYTE aligned[32];
  aligned[0] = (BYTE)last;
  const BYTE *recorded = (const BYTE *)KV_CALLER_STACK(8);
  out->wordBelow = *(const uintptr_t *)(recorded - sizeof(void *));
  out->belowTheArguments = *(void *const *)(recorded - KV_STACK_ARGUMENT_BYTES(8) - sizeof(void *));
  out->returnAddress = __builtin_return_address(0);
}

}  // namespace

// The stack pointer an entry records is the one its caller had at the call, above the entry's
// own arguments, whatever the entry does to its own stack: the return address lies just below the
// arguments and the last argument is the word just below the recorded pointer. An entry that
// realigns its stack keeps its frame pointer on the realigned copy, so a pointer taken from that
// lands inside the arguments.
TEST(UserMemory, AnEntryRecordsItsCallersStackPointerAboveItsArguments) {
  EntryRecord record = {};
  const uintptr_t kLast = 0x5A5A1234u;
  RealigningEntry(&record, 1, 2, 3, 4, 5, 6, kLast);
  EXPECT_EQ(record.wordBelow, kLast);
  EXPECT_EQ(record.belowTheArguments, record.returnAddress);
}
