// The services table the core receives: guarded pool blocks, user-memory locks of each kind,
// registry reads and the name parsers.
#include "shim_fixture.h"

static const ULONG kFailed = 0xFFFFFFFFu;

// Binds a file and picks up the table the core was given, so the tests can call the services
// directly, outside any request. A test that needs a core hook has to set it before the bind and
// so builds on ShimTest.
class ServicesTest : public ShimTest {
protected:
  void SetUp() override {
    ShimTest::SetUp();
    file_ = Bind(RmCoreDefaultConfig());
    services_ = RmCoreServices();
    ASSERT_NE(services_, nullptr);
  }
  PFILE_OBJECT file_ = nullptr;
  const OsServiceTable *services_ = nullptr;
};

// A block is a 4-byte total size, "KVRM", the caller's bytes and "MRVK", and the caller gets the
// address 8 bytes in, so five bytes take 17. A bad head guard alone is reported and the block
// still goes, while a bad tail or size is reported and the block stays.
TEST_F(ServicesTest, PoolBlocksCarryGuardsAndAFreeChecksThem) {
  // Each case damages one part of a fresh block, frees it once, then (when the block was kept)
  // repairs it and frees it again, so the pool must be consistent after every answer.
  enum Damage { kNone, kHead, kTail, kSizeLarger, kSizeSmaller, kSizeHuge, kHeadAndSize, kFreedBefore };
  struct Case {
    const char *what;
    ULONG size;
    Damage damage;
    ULONG freeResult;
    ULONG breakpoints;
    bool kept;   // the block is still allocated after the free
  } cases[] = {
      {"empty block", 0, kNone, 0, 0, false},
      {"five bytes", 5, kNone, 0, 0, false},
      {"head guard overwritten: reported, freed", 5, kHead, 0, 1, false},
      {"tail guard overwritten", 5, kTail, RM_OS_BAD_GUARD, 1, true},
      {"size word four larger", 5, kSizeLarger, RM_OS_BAD_GUARD, 1, true},
      {"size word four smaller", 8, kSizeSmaller, RM_OS_BAD_GUARD, 1, true},
      {"size word huge", 5, kSizeHuge, RM_OS_BAD_GUARD, 1, true},
      {"head guard and the size before it overwritten", 5, kHeadAndSize, RM_OS_BAD_GUARD, 1, true},
      {"freed twice", 5, kFreedBefore, RM_OS_BAD_GUARD, 1, false},
  };
  // Held across the cases so the shim's bookkeeping of its blocks stays allocated and the pool
  // count moves by exactly the block under test.
  PVOID anchor = nullptr;
  ASSERT_EQ(services_->osAllocMem(&anchor, 4), 0u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PVOID bytes = nullptr;
    ULONG blocks = NtPoolBlockCount();
    ASSERT_EQ(services_->osAllocMem(&bytes, c.size), 0u);
    BYTE *p = (BYTE *)bytes;
    ULONG total;
    memcpy(&total, p - 8, 4);
    EXPECT_EQ(total, c.size + 12);
    EXPECT_EQ(memcmp(p - 4, "KVRM", 4), 0);
    EXPECT_EQ(memcmp(p + c.size, "MRVK", 4), 0);
    for (ULONG i = 0; i < c.size; i++) {
      EXPECT_EQ(p[i], 0x69);
    }
    BYTE saved[8];
    memcpy(saved, p - 8, 8);
    BYTE savedTail[4];
    memcpy(savedTail, p + c.size, 4);
    ULONG word = 0;
    switch (c.damage) {
    case kNone: break;
    case kHead: memcpy(p - 4, "XXXX", 4); break;
    case kTail: memcpy(p + c.size, "XXXX", 4); break;
    case kSizeLarger: word = total + 4; memcpy(p - 8, &word, 4); break;
    // This row uses 8 bytes: the total drops from 20 to 16, which would put the tail guard over
    // the last four data bytes, still inside the block.
    case kSizeSmaller: word = total - 4; memcpy(p - 8, &word, 4); break;
    // A free that trusted this size would read the tail guard 2 GB past the block.
    case kSizeHuge: word = 0x7F7F7F7F; memcpy(p - 8, &word, 4); break;
    case kHeadAndSize: memset(p - 8, 0x7F, 8); break;
    // The first free happens here, ahead of the breakpoint count, so only the second is measured.
    // The block is gone from now on and p must not be read, so the row can't be marked as kept.
    case kFreedBefore: ASSERT_EQ(services_->osFreeMem(bytes), 0u); break;
    }
    ULONG breaks = NtBreakpointCount();
    EXPECT_EQ(services_->osFreeMem(bytes), c.freeResult);
    EXPECT_EQ(NtBreakpointCount() - breaks, c.breakpoints);
    EXPECT_EQ(NtPoolBlockCount(), c.kept ? blocks + 1 : blocks);
    if (c.kept) {
      EXPECT_EQ(memcmp(p + c.size, c.damage == kTail ? "XXXX" : "MRVK", 4), 0) << "a kept block is left as found";
      // The size word and head guard go back together, then the tail. The free after that must
      // succeed, which shows that the refused one left the shim's record of the block in place.
      memcpy(p - 8, saved, 8);
      memcpy(p + c.size, savedTail, 4);
      EXPECT_EQ(services_->osFreeMem(bytes), 0u);
    }
    EXPECT_EQ(NtPoolBlockCount(), blocks);
  }
  EXPECT_EQ(services_->osFreeMem(anchor), 0u);
}

TEST_F(ServicesTest, OnlyRangesWhollyInsideTheFrameBufferWindowBecomeOffsets) {
  // The window ends at 0xFE400000, and a range counts as inside only if it ends below that:
  // 0xFE3FF000 plus 0xFFF gives 0xFE3FFFFF and passes, plus 0x1000 gives 0xFE400000 and doesn't.
  // The wrapping rows overflow 32 bits: 0xFE3FF000 plus 0x02000000 comes out as 0x003FF000, which
  // a plain comparison would take for an end below the limit.
  const ULONG base = 0xFE000000u, size = 0x400000u;
  struct Case {
    const char *what;
    ULONG physical, length;
    // Kind 3 comes with the offset from the window's base, kind 1 with the physical address
    // unchanged.
    ULONG kind, out;
  } cases[] = {
      {"start of the window", 0xFE000000u, 0x1000, 3, 0},
      {"inside", 0xFE001000u, 0x2000, 3, 0x1000},
      {"one byte short of the end", 0xFE3FF000u, 0xFFF, 3, 0x3FF000},
      {"ending exactly at the end", 0xFE3FF000u, 0x1000, 1, 0xFE3FF000u},
      {"running past the end", 0xFE3FF000u, 0x1001, 1, 0xFE3FF000u},
      {"below the window", 0xFDFFF000u, 0x10, 1, 0xFDFFF000u},
      {"longer than the window", 0xFE000000u, 0x400001, 1, 0xFE000000u},
      {"wrapping past 4 GB from the last page", 0xFE3FF000u, 0x02000000u, 1, 0xFE3FF000u},
      {"wrapping past 4 GB from the second page", 0xFE001000u, 0xFFFFF000u, 1, 0xFE001000u},
      {"empty range at the end", 0xFE400000u, 0, 1, 0xFE400000u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Memory off the board is its own physical address here, so the address is only looked up.
    PVOID address = (PVOID)(ULONG_PTR)c.physical;
    ULONG out = 5, kind = 0;
    EXPECT_EQ(services_->osGetMemoryOffset(base, size, &address, c.length, &out, &kind), 0u);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(address, (PVOID)(ULONG_PTR)c.out);
  }
}

// Runs the lock cases inside a user-mode client's request, as the core does.
struct LockCase {
  const char *what;
  ULONG offset;        // of the start inside the test's memory
  ULONG length;
  ULONG pageCount;
  ULONG kind;
  ULONG result;
};
static BYTE *g_memory;
static const LockCase *g_lockCase;
static ULONG g_result;
// One slot more than the largest page count, as the test reads the entry after the last and
// expects 0 there.
static ULONG g_entries[4];
// RM_FREE is only the carrier: the hook calls the lock service while the user client's request is
// being served, so the probing applies to that client. The case comes in and the results go out
// through the globals above.
static void lock_in_request(ULONG code, PVOID) {
  if (code != RM_FREE) {
    return;
  }
  const OsServiceTable *services = RmCoreServices();
  const LockCase &c = *g_lockCase;
  // Local video rows pass the offset itself as the address, since it names a place in video memory
  // and not in the process.
  PVOID start = c.kind == RM_HEAP_LOCAL_VIDEO ? (PVOID)(ULONG_PTR)c.offset : g_memory + c.offset;
  ULONG kind = c.kind;
  PVOID address = nullptr;
  PMDL mdl = nullptr;
  memset(g_entries, 0, sizeof(g_entries));
  g_result = services->osLockUserMem(0, 0, 0, start, &kind, c.length, c.pageCount, g_entries, &address, &mdl);
  EXPECT_EQ(address, start);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "the lock is held again after probing";
  // Only a successful lock of system memory yields an MDL. The unlock is called in every row all
  // the same and must accept the null.
  EXPECT_EQ(mdl != nullptr, g_result == 0 && c.kind != RM_HEAP_LOCAL_VIDEO);
  EXPECT_EQ(services->osUnlockUserMem(0, 0, 0, kind, 0, 0, mdl, 0), 0u);
}

TEST_F(ShimTest, UserMemoryLocksOfEachKind) {
  RmCoreConfig config = RmCoreDefaultConfig();
  config.hook = lock_in_request;
  ASSERT_NE(Bind(config), nullptr);
  PFILE_OBJECT user;
  ASSERT_EQ(Open(UserMode, &user), STATUS_SUCCESS);
  g_memory = (BYTE *)Low(0x4000);
  // Of the four pages, the first two are writable, the third is read-only and the fourth isn't the
  // process's. The request block lies in the first, so the request itself can be served in every
  // row.
  NtAddUserRange(UserProcess(), g_memory, 0x2000, true);
  NtAddUserRange(UserProcess(), g_memory + 0x2000, 0x1000, false);
  RmFree *block = (RmFree *)(g_memory + 0x10);
  const LockCase cases[] = {
      {"local video memory: entries only", 0x1234, 0x2000, 2, RM_HEAP_LOCAL_VIDEO, 0},
      {"two user pages", 0x0, 0x2000, 2, RM_HEAP_SYSTEM, 0},
      {"unaligned range over two pages", 0x800, 0x1000, 2, RM_HEAP_SYSTEM, 0},
      {"more pages than the range spans", 0x0, 0x2000, 3, RM_HEAP_SYSTEM, RM_OS_NO_MEMORY},
      {"read-only user page", 0x2000, 0x1000, 1, RM_HEAP_SYSTEM, RM_OS_LOCK_FAULT},
      {"outside the process", 0x3000, 0x1000, 1, RM_HEAP_SYSTEM, RM_OS_LOCK_FAULT},
  };
  for (const LockCase &c : cases) {
    SCOPED_TRACE(c.what);
    g_lockCase = &c;
    *block = RmFree{1, 0, 0};
    ASSERT_EQ(NtDeviceIoControlFile(user, RM_FREE, block, 8, block, 8, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(g_result, c.result);
    if (c.result != 0) {
      continue;
    }
    // System memory is rounded down to its page, so the range at 0x800 gives entries for the pages
    // at 0 and 0x1000. Local video memory is not: 0x1234 gives 0x1237 and 0x2237.
    ULONG first = c.kind == RM_HEAP_LOCAL_VIDEO ? c.offset : (Field(g_memory + c.offset) & ~0xFFFu);
    for (ULONG i = 0; i < c.pageCount; i++) {
      EXPECT_EQ(g_entries[i], (first + i * 0x1000) | 3) << "entry " << i;
    }
    EXPECT_EQ(g_entries[c.pageCount], 0u);
  }
}

TEST_F(ServicesTest, RegistryReadsTakeOnlyFourByteDwords) {
  // The sentinel equals what a failed read leaves in the value, so a stored 0x69696969 can't be
  // told from a missing one and counts as a failure.
  ULONG five = 5, sentinel = 0x69696969;
  BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const char16_t text[] = u"a string longer than four bytes";
  ASSERT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_SERVICES, KTEXT("kvtest")), STATUS_SUCCESS);
  RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, KTEXT("kvtest"), KTEXT("Five"), REG_DWORD, &five, 4);
  RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, KTEXT("kvtest"), KTEXT("Sentinel"), REG_DWORD, &sentinel, 4);
  RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, KTEXT("kvtest"), KTEXT("Text"), REG_SZ, (PVOID)text, sizeof(text));
  RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, KTEXT("kvtest"), KTEXT("Binary"), REG_BINARY, eight, 8);
  std::string longName(81, 'n');
  struct Case {
    const char *key, *name;
    ULONG result, value;
  } cases[] = {
      {"kvtest", "Five", 0, 5},
      {"kvtest", "Missing", kFailed, 0x69696969},
      {"kvtest", "Sentinel", kFailed, 0x69696969},
      {"kvtest", "Text", kFailed, 0x69696969},
      {"kvtest", "Binary", kFailed, 0x69696969},
      {"nokey", "Five", kFailed, 0x69696969},
      {"kvtest", longName.c_str(), kFailed, 0x69696969},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ULONG value = 0;
    EXPECT_EQ(services_->osReadRegistryDword(c.key, c.name, &value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(ServicesTest, NamesHeapsAndOffsets) {
  struct WindowCase {
    const char *name;
    // The number is written even on failure: "WND12" lacks the colon and fails, yet 12 comes out,
    // so the result has to be looked at first. A name with no digits gives 0.
    ULONG result, number;
  } windows[] = {{"WND12:", 0, 12}, {"WND12", kFailed, 12}, {"WIN12:", RM_OS_BAD_NAME, 0}, {"WND:", 0, 0}};
  for (const WindowCase &c : windows) {
    ULONG number = 99;
    EXPECT_EQ(services_->osParseWindowName(c.name, &number), c.result) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
  struct HeapCase {
    const char *name;
    // A name has to match as a whole, colon included. The two bad names fail and still set kind 1,
    // the same kind that "SYSMEM:" gives.
    ULONG result, kind;
  } heaps[] = {{"", 0, 1},          {"SYSMEM:", 0, 1},      {"LOCALVIDMEM:", 0, 3},
               {"SYSVIDMEM:", 0, 4}, {"SYSMEM", RM_OS_BAD_NAME, 1}, {"LOCALVIDMEM:X", RM_OS_BAD_NAME, 1}};
  for (const HeapCase &c : heaps) {
    ULONG kind = 0;
    EXPECT_EQ(services_->osGetHeapKind(c.name, 0, &kind), c.result) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  EXPECT_EQ(services_->osIsConsoleName("CON:x"), 0u);
  EXPECT_EQ(services_->osIsConsoleName("CON"), RM_OS_BAD_NAME);

  // The range lies inside the window from 0 to 0x10000, so the kind of 2 is what gets refused, and
  // the refusal leaves address, offset and kind as they came in.
  PVOID address = (PVOID)0x1000;
  ULONG out = 5, kind = 2;
  EXPECT_EQ(services_->osGetMemoryOffset(0, 0x10000, &address, 4, &out, &kind), RM_OS_BAD_KIND);
  EXPECT_EQ(address, (PVOID)0x1000);
  EXPECT_EQ(out, 5u);
  EXPECT_EQ(kind, 2u);
}
