// Mappings of the frame buffer and register windows for callers, across two simulated
// processes, and page locks of a process's buffer.
#include "miniport_fixture.h"

namespace {

// Drives the miniport's mapping and page-lock requests on a booted, opened adapter, with process A
// current and process B as the other party. The helpers pack a request into its record, pass it to
// Send and hand back a Win32 error code, 0 for success. The tests then look at the outcome from
// another side: the driver's extension, the simulated video memory, or the user ranges the
// simulated kernel holds for a process. Views and locks are given back through the matching
// request, and several tests repeat a release to see it refused.
class UserMemoryTest : public MiniportTest {
protected:
  void SetUp() override {
    MiniportTest::SetUp();
    a_ = NtCreateProcess(100);
    b_ = NtCreateProcess(200);
    // A has to be current before Boot and Open; requests that name no process, such as the page
    // locks, are judged against whichever process is current.
    NtSetCurrentProcess(a_);
    ASSERT_EQ(Boot(), STATUS_SUCCESS);
    ASSERT_TRUE(Open());
    usable_ = Extension()->usableMemory;
  }
  void TearDown() override {
    // No process may stay current while the two are deleted. The pages go after that, because
    // process A's user range may still describe them.
    NtSetCurrentProcess(nullptr);
    NtDeleteProcess(a_);
    NtDeleteProcess(b_);
    if (pages_) {
      munmap(pages_, 2 * 4096);
    }
    MiniportTest::TearDown();
  }

  DWORD Share(NT_PROCESS *process, ULONG offset, ULONG size, VIDEO_SHARE_MEMORY_INFORMATION *info) {
    // The simulated process pointer itself travels as the process handle, so the view lands in the
    // process named here even while another one is current.
    VIDEO_SHARE_MEMORY request = {(HANDLE)process, offset, size, nullptr};
    ULONG returned;
    return Send(IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &request, sizeof(request), info, sizeof(*info), &returned);
  }
  DWORD Unshare(NT_PROCESS *process, PVOID address) {
    VIDEO_SHARE_MEMORY request = {(HANDLE)process, 0, 0, address};
    ULONG returned;
    return Send(IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &request, sizeof(request), nullptr, 0, &returned);
  }
  DWORD Lock(UserBufferLock *lock) {
    ULONG returned;
    // One record serves as input and output, so the caller's copy comes back with the driver's mdl
    // and systemAddress filled in. Unlock asks for no output, which leaves that copy intact for a
    // second try.
    return Send(IOCTL_KORA_LOCK_BUFFER, lock, sizeof(*lock), lock, sizeof(*lock), &returned);
  }
  DWORD Unlock(UserBufferLock *lock) {
    ULONG returned;
    return Send(IOCTL_KORA_UNLOCK_BUFFER, lock, sizeof(*lock), nullptr, 0, &returned);
  }

  // Two pages whose addresses fit the lock record's 32-bit words.
  BYTE *Pages() {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#if defined(__x86_64__)
    // MAP_32BIT exists on x86-64 only and places the mapping in the low 2 GB. Without it the casts
    // to uint32_t in the lock tests could cut off the upper address bits.
    flags |= MAP_32BIT;
#endif
    pages_ = (BYTE *)mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, flags, -1, 0);
    return pages_;
  }

  NT_PROCESS *a_ = nullptr, *b_ = nullptr;
  ULONG usable_ = 0;
  BYTE *pages_ = nullptr;
};

TEST_F(UserMemoryTest, MapTwiceRemembersTheSecondAndBothAlias) {
  VIDEO_MEMORY request = {nullptr};
  VIDEO_MEMORY_INFORMATION first, second;
  ULONG returned;
  ASSERT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, sizeof(request), &first, sizeof(first), &returned), 0u);
  EXPECT_EQ(returned, sizeof(first));
  EXPECT_EQ(first.FrameBufferLength, usable_);
  EXPECT_EQ(first.FrameBufferBase, first.VideoRamBase);
  ASSERT_EQ(Send(IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, sizeof(request), &second, sizeof(second), &returned), 0u);
  EXPECT_NE(first.FrameBufferBase, second.FrameBufferBase);
  // The extension has room for one base, held in 32 bits, so the second mapping replaces the first
  // and the comparison uses the low word of the pointer.
  EXPECT_EQ(Extension()->frameBufferMapped, (ULONG)(ULONG_PTR)second.FrameBufferBase);
  ((volatile BYTE *)first.FrameBufferBase)[100] = 0x77;
  EXPECT_EQ(((volatile BYTE *)second.FrameBufferBase)[100], 0x77) << "both views show video memory";
  size_t bytes;
  EXPECT_EQ(KvxVideoMemory(&bytes)[100], 0x77);

  VIDEO_MEMORY unmap = {second.FrameBufferBase};
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &unmap, sizeof(unmap), nullptr, 0, &returned), 0u);
  EXPECT_EQ(Extension()->frameBufferMapped, 0u) << "the remembered base is forgotten";
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &unmap, sizeof(unmap), nullptr, 0, &returned), (DWORD)ERROR_INVALID_PARAMETER);
  // The first view is no longer the remembered one, yet it must still be unmappable by its
  // address.
  unmap.RequestedVirtualAddress = first.FrameBufferBase;
  EXPECT_EQ(Send(IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &unmap, sizeof(unmap), nullptr, 0, &returned), 0u);
}

TEST_F(UserMemoryTest, ShareBoundsRefuseViewsOutsideTheMemoryWithoutWrapping) {
  // The first case ends exactly at the last usable byte. An offset one past the end is refused
  // even with size 0, and 4096 + usable_ fails although each number fits alone. In the last case
  // 0x2000 + 0xFFFFF000 also wraps to 0x1000, this time with the size as the huge operand.
  struct Case {
    ULONG offset, size;
    DWORD status;
  } cases[] = {
      {usable_ - 4096, 4096, 0},
      {0, usable_, 0},
      {usable_ + 1, 0, ERROR_INVALID_PARAMETER},
      {0, usable_ + 1, ERROR_INVALID_PARAMETER},
      {4096, usable_, ERROR_INVALID_PARAMETER},
      {0xFFFFF000u, 0x2000, ERROR_INVALID_PARAMETER},   // offset + size wraps to 0x1000
      {0x2000, 0xFFFFF000u, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset " << c.offset << " size " << c.size);
    VIDEO_SHARE_MEMORY_INFORMATION info = {};
    ASSERT_EQ(Share(b_, c.offset, c.size, &info), c.status);
    if (c.status == 0) {
      EXPECT_EQ(info.SharedViewOffset, c.offset);
      EXPECT_EQ(info.SharedViewSize, c.size);
      EXPECT_EQ(Unshare(b_, info.VirtualAddress), 0u);
    }
  }
}

TEST_F(UserMemoryTest, ShareAndFourMegabyteWindowBelongToTheNamedProcess) {
  VIDEO_SHARE_MEMORY_INFORMATION info;
  ASSERT_EQ(Share(b_, 0, 0x10000, &info), 0u);
  // The refusal must leave the view in place, since the next line still has to release it for
  // process B.
  EXPECT_EQ(Unshare(a_, info.VirtualAddress), (DWORD)ERROR_INVALID_PARAMETER) << "not process A's view";
  EXPECT_EQ(Unshare(b_, info.VirtualAddress), 0u);

  // The whole request is one process handle and the whole answer one address. The window is later
  // released with the ordinary unshare request.
  HANDLE handle = (HANDLE)b_;
  PVOID window = nullptr;
  ULONG returned;
  ASSERT_EQ(Send(IOCTL_KORA_MAP_FRAME_BUFFER, &handle, sizeof(handle), &window, sizeof(window), &returned), 0u);
  EXPECT_EQ(returned, sizeof(window));
  EXPECT_TRUE(NtUserRangeValid(b_, window, 0x400000, true)) << "user memory of process B";
  EXPECT_FALSE(NtUserRangeValid(a_, window, 4, false));
  EXPECT_EQ(Unshare(b_, window), 0u);
  EXPECT_FALSE(NtUserRangeValid(b_, window, 4, false)) << "gone with the unmapping";
}

TEST_F(UserMemoryTest, PublicRangesMapTheTableWindowsAndFreeThem) {
  const size_t records = 13;
  std::vector<VIDEO_PUBLIC_ACCESS_RANGES> ranges(records);
  // The 0xEE fill makes the zero flags and null addresses checked below proof that the driver
  // wrote those fields.
  memset(ranges.data(), 0xEE, records * sizeof(ranges[0]));
  ULONG returned;
  ASSERT_EQ(Send(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, nullptr, 0, ranges.data(), records * sizeof(ranges[0]), &returned), 0u);
  EXPECT_EQ(returned, 12 * sizeof(ranges[0]));
  // Record -> physical address of the window behind it (0: empty).
  const ULONG regs = KvxCurrentConfig()->registerBase, fb = KvxCurrentConfig()->frameBufferBase;
  const ULONG expected[12] = {regs + 0x800000, regs + 0x4006B0, regs + 0x100200, 0, 0, regs + 0x601000, regs + 0xC0000,
                              regs + 0x680300, fb + 0xC00000, regs + 0x400000, regs + 0x2000, regs + 0x4B0000};
  std::vector<PVOID> mapped;
  for (size_t i = 0; i < 12; i++) {   // the thirteenth is cleared but not returned
    SCOPED_TRACE(i);
    EXPECT_EQ(ranges[i].InIoSpace, 0u);
    EXPECT_EQ(ranges[i].MappedInIoSpace, 0u);
    uint64_t physical = 0;
    if (expected[i] == 0) {
      EXPECT_EQ(ranges[i].VirtualAddress, nullptr);
      continue;
    }
    ASSERT_TRUE(KvxPhysicalOfAddress(ranges[i].VirtualAddress, &physical));
    EXPECT_EQ(physical, expected[i]);
    mapped.push_back(ranges[i].VirtualAddress);
  }
  // Twelve records less the two empty ones leave ten addresses, which is exactly what the free
  // request takes.
  std::vector<PVOID> words(10, nullptr);
  std::copy(mapped.begin(), mapped.end(), words.begin());
  EXPECT_EQ(Send(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, words.data(), 10 * sizeof(PVOID), nullptr, 0, &returned), 0u);
  EXPECT_EQ(Send(IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, words.data(), 10 * sizeof(PVOID), nullptr, 0, &returned),
            (DWORD)ERROR_INVALID_PARAMETER)
      << "already unmapped";
}

TEST_F(UserMemoryTest, LockCoversThePagePairAndUnlockFreesOnlyOnce) {
  BYTE *pages = Pages();
  NtAddUserRange(a_, pages, 2 * 4096, true);
  struct Case {
    ULONG offset;       // from the first page
    // Whether mdl comes back nonzero. The request itself returns 0 in both cases, so a caller has
    // to test mdl to learn if the pages are locked.
    bool locks;
  } cases[] = {
      {0x678, true},
      {0, true},
      {4096 + 8, false},   // the page pair would reach past the process's range
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    UserBufferLock lock = {0xAAAA, 0xBBBB, (uint32_t)(ULONG_PTR)(pages + c.offset), 0, 12345};
    ASSERT_EQ(Lock(&lock), 0u);
    EXPECT_EQ(lock.reserved, 0u);
    EXPECT_EQ(lock.length, 12345u);
    if (!c.locks) {
      EXPECT_EQ(lock.mdl, 0u);
      continue;
    }
    ASSERT_NE(lock.mdl, 0u);
    // The system address keeps the offset within the page: for 0x678 it is the first page's
    // address plus 0x678, though the lock covers both pages from their start.
    EXPECT_EQ(lock.systemAddress, (uint32_t)(ULONG_PTR)pages + c.offset);
    EXPECT_EQ(Unlock(&lock), 0u);
    EXPECT_EQ(Unlock(&lock), (DWORD)ERROR_INVALID_PARAMETER) << "a repeated unlock frees nothing";
  }
  // An address the current process does not have.
  NtSetCurrentProcess(b_);
  // The pages are registered for process A only, so with B current the same address yields no
  // lock.
  UserBufferLock lock = {0, 0, (uint32_t)(ULONG_PTR)pages, 0, 16};
  EXPECT_EQ(Lock(&lock), 0u);
  EXPECT_EQ(lock.mdl, 0u);
  NtSetCurrentProcess(a_);
  // An mdl value that no Lock call returned must be refused.
  UserBufferLock forged = {0x12345678, 0, 0, 0, 0};
  EXPECT_EQ(Unlock(&forged), (DWORD)ERROR_INVALID_PARAMETER);
}

}   // namespace
