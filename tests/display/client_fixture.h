// An OpenGL client beside the display driver on the emulated board: a simulated process with
// memory below 4 GB in its user range, and the resource-manager objects a client makes through
// "\\.\KVGFX" (a push-buffer context, an error notifier, a DMA channel and its three words).
#pragma once

#include "../nt/low_memory.h"
#include "display_fixture.h"
#include "gdi/driver_calls.h"
#include "escapes.h"

struct ClientChannel {
  ULONG context, channel, key;   // the channel words as RmQueryDmaChannel answers them
  ULONG notifier;                // the notifier context the push buffers' notify tail writes
  BYTE *push;                    // the push buffer (the context's base), kPushBytes long
  BYTE *errorRecord, *notifyRecord;
};

class ClientTest : public DisplayTest {
protected:
  static constexpr ULONG kPushBytes = 0x1000;

  void SetUp() override {
    DisplayTest::SetUp();
    process_ = NtCreateProcess(41);
    NtSetCurrentProcess(process_);
  }
  void TearDown() override {
    if (kvgfx_) {
      NtCloseFile(kvgfx_);
    }
    NtSetCurrentProcess(nullptr);
    NtDeleteProcess(process_);
    for (auto &low : low_) {
      munmap(low.first, low.second);
    }
    DisplayTest::TearDown();
  }

  // Zeroed, page-aligned memory below 4 GB in the process's user range.
  BYTE *UserMemory(size_t bytes, bool inProcess = true) {
    void *memory = MapLowMemory(bytes);
    EXPECT_NE(memory, MAP_FAILED);
    low_.push_back({memory, bytes});
    if (inProcess) {
      NtAddUserRange(process_, memory, bytes, true);
    }
    return (BYTE *)memory;
  }
  static ULONG Address(const void *p) { return (ULONG)(ULONG_PTR)p; }

  void Rm(ULONG code, void *block, ULONG size) {
    if (!kvgfx_) {
      EXPECT_EQ(NtOpenFile("\\\\.\\KVGFX", KernelMode, &kvgfx_), STATUS_SUCCESS);
    }
    EXPECT_EQ(NtDeviceIoControlFile(kvgfx_, code, block, size, block, size, nullptr), STATUS_SUCCESS);
  }
  ULONG Context(ULONG handle, ULONG contextClass, const void *base, ULONG limit) {
    RmAllocContextDma b = {handle, contextClass, Address(base), limit, 0, 1};
    Rm(RM_ALLOC_CONTEXT_DMA, &b, sizeof(b));
    return b.status;
  }

  // A channel of this client's with its contexts (handles from `base`), and the video memory
  // context 0x...10 over the display's frame buffer for its drawing.
  ClientChannel Channel(ULONG base) {
    ClientChannel c = {};
    BYTE *memory = UserMemory(kPushBytes + 0x1000);
    c.push = memory;
    c.errorRecord = memory + kPushBytes;
    c.notifyRecord = memory + kPushBytes + 16;
    c.notifier = base + 3;
    EXPECT_EQ(Context(base + 1, 2, c.push, kPushBytes - 1), 0u);
    EXPECT_EQ(Context(base + 2, 3, c.errorRecord, 15), 0u);
    EXPECT_EQ(Context(c.notifier, 3, c.notifyRecord, 15), 0u);
    EXPECT_EQ(Context(base + 0x10, 61, Pdev()->frameBuffer, Pdev()->regionSize - 1), 0u);
    RmAllocDmaChannel alloc = {base + 0x34, 0, 0, base + 2, base + 1, 0, 0, 0, 1};
    Rm(RM_ALLOC_DMA_CHANNEL, &alloc, sizeof(alloc));
    EXPECT_EQ(alloc.status, 0u);
    ULONG *words = (ULONG *)UserMemory(4096);
    words[0] = words[1] = words[2] = 0xFFFFFFFF;
    words[3] = Address(words);
    RmQueryDmaChannel query = {base + 0x34, 0, Address(&words[3]), 0, 1};
    Rm(RM_QUERY_DMA_CHANNEL, &query, sizeof(query));
    EXPECT_EQ(query.status, 0u);
    c.context = words[0];
    c.channel = words[1];
    c.key = words[2];
    return c;
  }

  // 0x7001 through the engine, with the counter the driver holds unless told otherwise.
  ULONG Kick(const ClientChannel &c, ULONG start, ULONG end, ULONG answer[2]) {
    KickoffRequest request = {c.context, c.channel, c.key, start, end, Pdev()->modeCounter};
    KickoffRequest out = request;
    ULONG result = GdiEscape(&board_.driver, ESCAPE_KICKOFF, 24, &request, 24, &out);
    memcpy(answer, &out, 8);
    return result;
  }

  NT_PROCESS *process_ = nullptr;
  PFILE_OBJECT kvgfx_ = nullptr;
  std::vector<std::pair<void *, size_t>> low_;
};

// Push-buffer words: a header and its data.
inline ULONG PushHeader(ULONG count, ULONG subchannel, ULONG method) {
  return count << 18 | subchannel << 13 | method;
}
