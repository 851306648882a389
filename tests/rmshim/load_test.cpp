// Loading, binding and unloading the shim: the PCI scan, the window probe, each bind step's
// failure and what every failure leaves behind.
#include "shim_fixture.h"

#include <string>

using Entries = std::vector<RmCoreEntry>;

// Each row edits a default board and loads the shim on it. Where the load succeeds the test also
// opens the device, because the core learns the bus and the windows only at that first open.
TEST_F(ShimTest, LoadFindsTheChipAndTellsTheWindowsApart) {
  struct Case {
    const char *name;
    void (*board)(KvxConfig *config);
    NTSTATUS status;
    ULONG bus;
  } cases[] = {
      {"default board", [](KvxConfig *) {}, STATUS_SUCCESS, 0},
      {"windows swapped", [](KvxConfig *c) { c->swapBars = true; }, STATUS_SUCCESS, 0},
      {"chips on buses 2 and 0: bus 0 wins",
       [](KvxConfig *c) {
         c->busCount = 3;
         c->extra[0] = {2, 7, 0x1B7C, 0x0018};
         c->extraCount = 1;
       },
       STATUS_SUCCESS, 0},
      {"chip only on bus 1",
       [](KvxConfig *c) {
         c->busCount = 2;
         c->bus = 1;
       },
       STATUS_SUCCESS, 1},
      {"no chip on buses 0 to 2",
       [](KvxConfig *c) {
         // The chip is there, on bus 3, but the scan stops after bus 2, so the load fails as if
         // the board were absent.
         c->busCount = 4;
         c->bus = 3;
       },
       STATUS_UNSUCCESSFUL, 0},
      {"register window at 0", [](KvxConfig *c) { c->registerBase = 0; }, STATUS_UNSUCCESSFUL, 0},
      {"no interrupt line", [](KvxConfig *c) { c->irqLine = 0; }, STATUS_UNSUCCESSFUL, 0},
      {"a KVZ board", [](KvxConfig *c) { c->chip = KvxChipKVZ; }, STATUS_SUCCESS, 0},
      {"a KVZ on bus 1 beside a KVX on bus 2: bus 1 wins",
       [](KvxConfig *c) {
         c->chip = KvxChipKVZ;
         c->busCount = 3;
         c->bus = 1;
         c->extra[0] = {2, 4, 0x1B7C, 0x0018};
         c->extraCount = 1;
       },
       STATUS_SUCCESS, 1},
      {"only a function with the KVZ's vendor and the KVX's device", [](KvxConfig *c) {
         // Moving the real chip to bus 3 puts it beyond the scan and leaves the function on bus 0
         // as the one candidate. Its vendor and its device each belong to a known chip, but not to
         // the same one, so the two have to be matched as a pair.
         c->busCount = 4;
         c->bus = 3;
         c->extra[0] = {0, 5, 0x1C5E, 0x0018};
         c->extraCount = 1;
       },
       STATUS_UNSUCCESSFUL, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxConfig board;
    KvxDefaultConfig(&board);
    c.board(&board);
    KvxReset(&board);
    RmCoreReset(nullptr);
    // Failing rows search this text for the message, so output from an earlier row must not be
    // there to satisfy them.
    NtDebugOutputClear();
    ASSERT_EQ(LoadShim(), c.status);
    if (!NT_SUCCESS(c.status)) {
      EXPECT_NE(strstr(NtDebugOutput(), "KVGFX: *** Cannot find KV device\n"), nullptr);
      EXPECT_EQ(shim_, nullptr);
      PFILE_OBJECT file;
      EXPECT_EQ(NtOpenFile("\\\\.\\KVGFX", KernelMode, &file), STATUS_OBJECT_NAME_NOT_FOUND);
      continue;
    }
    LoadCore(RmCoreDefaultConfig());
    PFILE_OBJECT file;
    ASSERT_EQ(Open(KernelMode, &file), STATUS_SUCCESS);
    RmCoreBindInfo bound = RmCoreBound();
    EXPECT_EQ(bound.busNumber, c.bus);
    // Both addresses are the same in every row that loads, the swapped one included, so the shim
    // can't go by the order of the windows.
    EXPECT_EQ(bound.registerBase, 0xFD000000u);
    EXPECT_EQ(bound.frameBufferBase, 0xFE000000u);
    EXPECT_EQ(bound.interruptLine, 11);
    EXPECT_EQ(bound.interruptPin, 1);
    ULONG word = 0;
    ASSERT_TRUE(KvxPhysRead(0xFE000000u, 4, &word));
    EXPECT_EQ(word, 0u) << "the probed word is restored";
    Close(file);
    NtUnloadDriver(shim_);
    shim_ = nullptr;
    NtUnloadDriver(core_);
    core_ = nullptr;
    EXPECT_EQ(NtTeardown(), 0u);
  }
}

// Loading needs no core, so these faults show up only at the first open. The entry list tells how
// far the bind got: a core that isn't ready is called once and not shut down, while a missing
// interrupt vector is found after the init and so calls for a shutdown.
TEST_F(ShimTest, FirstOpenBindsAndEachFailedStepUndoesWhatCameBefore) {
  struct Case {
    const char *name;
    bool loadCore;
    void (*config)(RmCoreConfig *config);
    // An interrupt line of 15 + 1 gets past the load, which refuses 0, and then fails when the
    // shim asks for the vector.
    BYTE irqLine;
    NTSTATUS open;
    Entries entries;
  } cases[] = {
      {"bound", true, [](RmCoreConfig *) {}, 11, STATUS_SUCCESS,
       {RmCoreInit, RmCorePreConnect, RmCoreEnableInterrupts, RmCoreStart, RmCoreOpen}},
      {"core device absent", false, [](RmCoreConfig *) {}, 11, STATUS_UNSUCCESSFUL, {}},
      {"bind refused", true, [](RmCoreConfig *c) { c->refuseBind = true; }, 11, STATUS_UNSUCCESSFUL, {}},
      {"entry table of another length", true, [](RmCoreConfig *c) { c->entryTableLength = 80; }, 11,
       STATUS_UNSUCCESSFUL, {}},
      {"core not ready", true, [](RmCoreConfig *c) { c->initResult = 0; }, 11, STATUS_UNSUCCESSFUL, {RmCoreInit}},
      {"no interrupt vector", true, [](RmCoreConfig *) {}, 15 + 1, STATUS_UNSUCCESSFUL,
       {RmCoreInit, RmCorePreConnect, RmCoreShutdown}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KvxConfig board;
    KvxDefaultConfig(&board);
    board.irqLine = c.irqLine;
    KvxReset(&board);
    RmCoreConfig config = RmCoreDefaultConfig();
    c.config(&config);
    RmCoreReset(&config);
    if (c.loadCore) {
      ASSERT_EQ(NtLoadDriver("kvrmcore.sys", "kvarch", &core_), STATUS_SUCCESS);
    }
    ASSERT_EQ(LoadShim(), STATUS_SUCCESS);
    PFILE_OBJECT file = nullptr;
    EXPECT_EQ(Open(UserMode, &file), c.open);
    EXPECT_EQ(EntriesSince(0), c.entries);
    if (NT_SUCCESS(c.open)) {
      EXPECT_EQ(RmCoreCallAt(4).client, file);
      PFILE_OBJECT second;
      ASSERT_EQ(Open(KernelMode, &second), STATUS_SUCCESS);
      Close(second);
      // Calls 0 to 4 belong to the first open. The second adds only an open and a close, at 5 and
      // 6, with no new init.
      EXPECT_EQ(EntriesSince(5), (Entries{RmCoreOpen, RmCoreClose}));
      EXPECT_EQ(RmCoreCallAt(6).client, second);
      Close(file);
    } else {
      PFILE_OBJECT again;
      EXPECT_EQ(NtOpenFile("\\\\.\\KVGFX", UserMode, &again), STATUS_OBJECT_NAME_NOT_FOUND)
          << "the failed bind deletes the device and its link";
    }
    // Taken after the first file is closed, so its close entry isn't counted as part of the
    // unload.
    ULONG before = RmCoreCallCount();
    NtUnloadDriver(shim_);
    shim_ = nullptr;
    // Only a standing bind is shut down here. In the row without a vector the shutdown already ran
    // during the failed open and must not run twice.
    EXPECT_EQ(EntriesSince(before), NT_SUCCESS(c.open) ? Entries{RmCoreShutdown} : Entries{});
    if (core_) {
      NtUnloadDriver(core_);
      core_ = nullptr;
    }
    EXPECT_EQ(NtTeardown(), 0u);
  }
}

TEST_F(ShimTest, RefusedOpenFailsButKeepsTheBinding) {
  RmCoreConfig config = RmCoreDefaultConfig();
  config.openResult = 0;
  LoadCore(config);
  ASSERT_EQ(LoadShim(), STATUS_SUCCESS);
  PFILE_OBJECT file;
  EXPECT_EQ(Open(KernelMode, &file), STATUS_UNSUCCESSFUL);
  // A failed bind would have removed the device name. A refused open leaves it, so the second try
  // reaches the core again.
  EXPECT_EQ(Open(KernelMode, &file), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(RmCoreCountOf(RmCoreInit), 1u) << "the bind runs once";
  EXPECT_EQ(RmCoreCountOf(RmCoreOpen), 2u);
}

TEST_F(ShimTest, UnloadWithoutAnyOpenOnlyDeletesTheDeviceAndLink) {
  LoadCore(RmCoreDefaultConfig());
  ASSERT_EQ(LoadShim(), STATUS_SUCCESS);
  NtUnloadDriver(shim_);
  shim_ = nullptr;
  EXPECT_EQ(RmCoreCallCount(), 0u);
  PFILE_OBJECT file;
  EXPECT_EQ(NtOpenFile("\\\\.\\KVGFX", KernelMode, &file), STATUS_OBJECT_NAME_NOT_FOUND);
}

// The core's device is the shim's alone: no process opens it, and while a shim holds the bind no
// one binds again; once the shim has shut the core down, a new one may.
TEST_F(ShimTest, TheCoresDeviceTakesNoProcessAndOneBindAtATime) {
  LoadCore(RmCoreDefaultConfig());
  PFILE_OBJECT core = nullptr;
  EXPECT_EQ(NtOpenFile("\\Device\\kvarch", UserMode, &core), STATUS_ACCESS_DENIED);
  ASSERT_EQ(LoadShim(), STATUS_SUCCESS);
  PFILE_OBJECT file = nullptr;
  ASSERT_EQ(Open(KernelMode, &file), STATUS_SUCCESS);
  const OsServiceTable *bound = RmCoreServices();
  ASSERT_NE(bound, nullptr);
  // Kept by value, because a second bind could overwrite the table in place and comparing table
  // pointers wouldn't show it.
  const auto shimAlloc = bound->osAllocMem;

  ASSERT_EQ(NtOpenFile("\\Device\\kvarch", KernelMode, &core), STATUS_SUCCESS);
  // Both tables start zeroed, so a bind that went through would show as a null allocator in the
  // core or a filled coreOpen.
  OsServiceTable services = {};
  CoreEntryTable entries = {};
  EXPECT_EQ(NtDeviceIoControlFile(core, RM_CORE_BIND, &services, sizeof(services), &entries, sizeof(entries), nullptr),
            STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(entries.coreOpen, nullptr) << "no entry point handed out";
  EXPECT_EQ(RmCoreServices()->osAllocMem, shimAlloc) << "the core still calls the shim's services";
  NtCloseFile(core);

  Close(file);
  // Unloading the shim shuts the core down and so releases the bind. The core driver stays loaded,
  // which is why its init count reaches 2.
  NtUnloadDriver(shim_);
  shim_ = nullptr;
  ASSERT_EQ(LoadShim(), STATUS_SUCCESS);
  ASSERT_EQ(Open(KernelMode, &file), STATUS_SUCCESS);
  EXPECT_EQ(RmCoreCountOf(RmCoreInit), 2u) << "the second shim bound the core again";
}
