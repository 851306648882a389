// Platform services on the client driver's hot paths: every GL call reads the current context
// from a thread-local slot, and records come from GlobalAlloc.
#include <benchmark/benchmark.h>

#include "win32/win32.h"

static void BM_TlsGetValue(benchmark::State &state) {
  DWORD slot = TlsAlloc();
  int value = 0;
  TlsSetValue(slot, &value);
  for (auto _ : state) {
    benchmark::DoNotOptimize(TlsGetValue(slot));
  }
  TlsFree(slot);
}
BENCHMARK(BM_TlsGetValue);

static void BM_GlobalAllocZeroInit(benchmark::State &state) {
  for (auto _ : state) {
    HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, (SIZE_T)state.range(0));
    benchmark::DoNotOptimize(block);
    GlobalFree(block);
  }
}
BENCHMARK(BM_GlobalAllocZeroInit)->Arg(64)->Arg(4096);
