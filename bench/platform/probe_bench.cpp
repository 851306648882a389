// The user-buffer probe beside a process's other memory: every escape, every request and every DMA
// context checks its buffers against the caller's reservations and GlobalAlloc blocks, so their
// cost must not grow with how many the caller holds (1, 100, 10,000 of each). The buffers are in
// a block the process allocated after all the others.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "gdi/display_driver.h"
#include "gdi/driver_calls.h"
#include "kvx/kvx.h"
#include "nt/nt_system.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"
#include "win32/win32.h"

namespace {

// What the current process holds besides the measured buffers.
struct Holdings {
  std::vector<void *> reservations, blocks;
};

Holdings Hold(long count) {
  Holdings held;
  for (long i = 0; i < count; i++) {
    held.reservations.push_back(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    held.blocks.push_back(GlobalAlloc(GMEM_FIXED, 64));
  }
  return held;
}

void Release(const Holdings &held) {
  for (void *block : held.blocks) {
    GlobalFree(block);
  }
  for (void *reservation : held.reservations) {
    VirtualFree(reservation, 0, MEM_RELEASE);
  }
}

// An escape whose driver reads 24 bytes and answers 24: what it costs is the engine's probes and
// copies of the caller's buffers.
ULONG APIENTRY Answer(SURFOBJ *, ULONG, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  memcpy(out, in, inSize < outSize ? inSize : outSize);
  return 1;
}

void BM_EscapeBesideHoldings(benchmark::State &state) {
  Holdings held = Hold(state.range(0));
  GdiDisplayDriver driver;
  memset(&driver, 0, sizeof(driver));
  driver.entries[INDEX_DrvEscape] = (PFN)(void (*)(void))Answer;
  driver.pdev = (DHPDEV)&driver;
  BYTE *buffers = (BYTE *)GlobalAlloc(GMEM_ZEROINIT, 48);
  for (auto _ : state) {
    benchmark::DoNotOptimize(GdiEscape(&driver, 0x1234, 24, buffers, 24, buffers + 24));
  }
  GlobalFree(buffers);
  Release(held);
}
BENCHMARK(BM_EscapeBesideHoldings)->Arg(1)->Arg(100)->Arg(10000);

void BM_GlobalAllocFreeBesideHoldings(benchmark::State &state) {
  Holdings held = Hold(state.range(0));
  for (auto _ : state) {
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, 64);
    benchmark::DoNotOptimize(block);
    GlobalFree(block);
  }
  Release(held);
}
BENCHMARK(BM_GlobalAllocFreeBesideHoldings)->Arg(1)->Arg(100)->Arg(10000);

// A user-mode client of the resource manager makes a DMA context over a page of its own and frees
// it: two requests, each probing its block, and the context's lock of the page.
void BM_DmaContextBesideHoldings(benchmark::State &state) {
  KvxReset(nullptr);
  RmCoreConfig config = RmCoreDefaultConfig();
  RmCoreReset(&config);
  PDRIVER_OBJECT core = nullptr, shim = nullptr;
  PFILE_OBJECT bound = nullptr, client = nullptr;
  if (NtLoadDriver("kvrmcore.sys", "kvarch", &core) != STATUS_SUCCESS ||
      NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &shim) != STATUS_SUCCESS ||
      NtOpenFile("\\\\.\\KVGFX", KernelMode, &bound) != STATUS_SUCCESS ||
      NtOpenFile("\\\\.\\KVGFX", UserMode, &client) != STATUS_SUCCESS) {
    state.SkipWithError("the resource manager did not load");
    return;
  }
  Holdings held = Hold(state.range(0));
  BYTE *page = (BYTE *)VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if ((ULONG_PTR)page > 0xFFFFF000u) {
    state.SkipWithError("no memory below 4 GB for the context");
  }
  RmAllocContextDma *alloc = (RmAllocContextDma *)page;
  RmFree *release = (RmFree *)(page + 64);
  for (auto _ : state) {
    *alloc = RmAllocContextDma{0x5001, 3, (uint32_t)(ULONG_PTR)(page + 1024), 1023, 0, 0xFFFF};
    NtDeviceIoControlFile(client, RM_ALLOC_CONTEXT_DMA, alloc, sizeof(*alloc), alloc, sizeof(*alloc), nullptr);
    *release = RmFree{0x5001, 0xFFFF, 0};
    NtDeviceIoControlFile(client, RM_FREE, release, sizeof(*release), release, sizeof(*release), nullptr);
    if (alloc->status != 0 || release->status != 0) {
      state.SkipWithError("the context was refused");
      break;
    }
  }
  VirtualFree(page, 0, MEM_RELEASE);
  Release(held);
  NtCloseFile(client);
  NtCloseFile(bound);
  NtUnloadDriver(shim);
  NtUnloadDriver(core);
  NtTeardown();
}
BENCHMARK(BM_DmaContextBesideHoldings)->Arg(1)->Arg(100)->Arg(10000);

}  // namespace
