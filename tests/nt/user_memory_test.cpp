// A process's GlobalAlloc blocks and VirtualAlloc reservations are its own memory: the kernel
// accepts them as user buffers of that process (a driver may be handed their addresses), and no
// longer once they are freed.
#include <gtest/gtest.h>
#include <string.h>

#include <thread>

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
TEST(UserMemory, AnAttachedThreadAloneRunsInTheProcessItAttachedTo) {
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
