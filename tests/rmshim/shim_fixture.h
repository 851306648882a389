// Tests of the shim driver: the core stand-in and the shim loaded by file name, clients opened
// through "\\.\KVGFX", and blocks in low memory so that their 32-bit address fields hold them.
#pragma once

#include <string.h>
#include <sys/mman.h>

#include <vector>

#include "../nt/kernel_fixture.h"
#include "../nt/low_memory.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"

class ShimTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    RmCoreReset(nullptr);
  }

  void TearDown() override {
    for (PFILE_OBJECT file : files_) {
      NtCloseFile(file);
    }
    if (shim_) {
      NtUnloadDriver(shim_);
    }
    if (core_) {
      NtUnloadDriver(core_);
    }
    NtSetCurrentProcess(nullptr);
    if (process_) {
      NtDeleteProcess(process_);
    }
    for (auto &low : low_) {
      munmap(low.first, low.second);
    }
    KernelTest::TearDown();
  }

  void LoadCore(const RmCoreConfig &config) {
    RmCoreReset(&config);
    ASSERT_EQ(NtLoadDriver("kvrmcore.sys", "kvarch", &core_), STATUS_SUCCESS);
  }
  NTSTATUS LoadShim() { return NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &shim_); }

  NTSTATUS Open(KPROCESSOR_MODE mode, PFILE_OBJECT *file) {
    NTSTATUS status = NtOpenFile("\\\\.\\KVGFX", mode, file);
    if (NT_SUCCESS(status)) {
      files_.push_back(*file);
    }
    return status;
  }
  void Close(PFILE_OBJECT file) {
    NtCloseFile(file);
    files_.erase(std::find(files_.begin(), files_.end(), file));
  }

  // Core and shim loaded and bound by a kernel-mode open.
  PFILE_OBJECT Bind(const RmCoreConfig &config) {
    LoadCore(config);
    EXPECT_EQ(LoadShim(), STATUS_SUCCESS);
    PFILE_OBJECT file = nullptr;
    EXPECT_EQ(Open(KernelMode, &file), STATUS_SUCCESS);
    return file;
  }

  // Zeroed memory whose address fits a block's 32-bit field.
  void *Low(size_t bytes) {
    void *memory = MapLowMemory(bytes);
    EXPECT_NE(memory, MAP_FAILED);
    low_.push_back({memory, bytes});
    return memory;
  }
  static ULONG Field(const void *address) { return (ULONG)(ULONG_PTR)address; }

  // A user process current from here on, owning the given ranges.
  NT_PROCESS *UserProcess() {
    if (!process_) {
      process_ = NtCreateProcess(300);
      NtSetCurrentProcess(process_);
    }
    return process_;
  }

  // The entries recorded since the given index.
  static std::vector<RmCoreEntry> EntriesSince(ULONG first) {
    std::vector<RmCoreEntry> entries;
    for (ULONG i = first; i < RmCoreCallCount(); i++) {
      entries.push_back(RmCoreCallAt(i).entry);
    }
    return entries;
  }

  PDRIVER_OBJECT core_ = nullptr;
  PDRIVER_OBJECT shim_ = nullptr;
  NT_PROCESS *process_ = nullptr;
  std::vector<PFILE_OBJECT> files_;
  std::vector<std::pair<void *, size_t>> low_;
};
