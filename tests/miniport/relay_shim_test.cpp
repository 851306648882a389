// The relay end to end: the miniport linked to the real resource-manager shim, which hands each
// block to the core stand-in and brings its answer back into the display driver's block.
#include "miniport_fixture.h"
#include "rm_requests.h"
#include "rmcore/rmcore.h"

namespace {

TEST_F(MiniportTest, RelayCarriesBlocksThroughTheShimToTheCore) {
  ASSERT_EQ(Boot(), STATUS_SUCCESS);
  RmCoreReset(nullptr);
  PDRIVER_OBJECT core = nullptr;
  ASSERT_EQ(NtLoadDriver("kvrmcore.sys", "kvarch", &core), STATUS_SUCCESS);
  // The shim sits in the fixture's recorder_ slot, so TearDown unloads it if an ASSERT ends the
  // test early.
  ASSERT_EQ(NtLoadDriver("Vnxgfx.sys", "Vnxgfx", &recorder_), STATUS_SUCCESS);
  ASSERT_TRUE(Open());
  ULONG returned;
  ASSERT_EQ(Send(IOCTL_KORA_RM_OPEN, nullptr, 0, nullptr, 0, &returned), 0u);

  // The request carries a block's address in 4 bytes, so both buffers must lie where a ULONG can
  // hold it; TearDown unmaps them.
  BYTE *block = (BYTE *)LowBlock();
  char *name = (char *)LowBlock();
  const RmGetDeviceName nameRequest = {0, 0, Address(name), RM_DEVICE_NAME_BUFFER, 0xEEEE};
  const RmGetDeviceName noDevice = {1, 0, Address(name), RM_DEVICE_NAME_BUFFER, 0xEEEE};
  const RmAllocContextDma context = {0x1001, 3, 0, 0xFFF, 0, 0xEEEE};
  const RmAllocDmaChannel channel = {0x2001, 0, 0, 0x1001, 0x1001, 0, 0, 0, 0xEEEE};
  const RmFreeDmaChannel freeChannel = {0, 0, 0x2001, 0xEEEE, 0};
  const RmFree freeContext = {0x1001, 0xEEEE, 0};
  const struct {
    const char *what;
    ULONG code;
    const void *request;
    ULONG size;          // the block's size, and the output length the display driver gives
    ULONG outputLength;
    DWORD status;
    ULONG blockStatus;   // the status field the core left (0xEEEE: untouched)
    ULONG statusOffset, statusBytes;
    ULONG contexts, channels;
  } cases[] = {
      {"device name", RM_GET_DEVICE_NAME, &nameRequest, 12, 12, 0, RM_STATUS_OK, 10, 2, 0, 0},
      {"no such device", RM_GET_DEVICE_NAME, &noDevice, 12, 12, 0, RM_STATUS_NO_OBJECT, 10, 2, 0, 0},
      {"DMA context", RM_ALLOC_CONTEXT_DMA, &context, 20, 20, 0, RM_STATUS_OK, 18, 2, 1, 0},
      {"the same handle again", RM_ALLOC_CONTEXT_DMA, &context, 20, 20, 0, RM_STATUS_EXISTS, 18, 2, 1, 0},
      {"a block of the wrong size", RM_ALLOC_CONTEXT_DMA, &context, 20, 16, ERROR_INVALID_PARAMETER, 0xEEEE, 18, 2, 1, 0},
      {"DMA channel (fixed size)", RM_ALLOC_DMA_CHANNEL, &channel, 36, 0, 0, RM_STATUS_OK, 32, 4, 1, 1},
      {"channel freed", RM_FREE_DMA_CHANNEL, &freeChannel, 12, 12, 0, RM_STATUS_OK, 8, 2, 1, 0},
      {"context freed", RM_FREE, &freeContext, 8, 8, 0, RM_STATUS_OK, 4, 2, 0, 0},
  };
  // The order of the cases matters, because core objects outlive a round: context 0x1001 must
  // exist before it can be refused as a duplicate or named by channel 0x2001, and the counts go
  // from 1 and 0 to 1 and 1, then back to 0 and 0.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    memset(block, 0, 64);
    memcpy(block, c.request, c.size);
    memset(name, 0, 16);
    ULONG calls = RmCoreCallCount();
    ULONG address = Address(block);
    BYTE output[64];
    // A refusal by the core still returns 0 here and shows only in the block's status field. A
    // nonzero result comes from a wrong length, such as 16 for the 20-byte context block.
    EXPECT_EQ(Send(c.code, &address, 4, output, c.outputLength, &returned), c.status);
    // Zeroed first because most status fields fill only 2 of its 4 bytes; an untouched field then
    // reads 0x0000EEEE.
    ULONG blockStatus = 0;
    memcpy(&blockStatus, block + c.statusOffset, c.statusBytes);
    EXPECT_EQ(blockStatus, c.blockStatus);
    EXPECT_EQ(RmCoreContextCount(), c.contexts);
    EXPECT_EQ(RmCoreChannelCount(), c.channels);
    if (c.status == 0) {
      // Must hold before the record is read: the count taken before the send is the index of the
      // new call.
      ASSERT_EQ(RmCoreCallCount(), calls + 1);
      RmCoreCall call = RmCoreCallAt(calls);
      EXPECT_EQ(call.entry, RmCoreRequest);
      EXPECT_EQ(call.code, c.code);
      EXPECT_TRUE(call.lockHeld);
    } else {
      EXPECT_EQ(RmCoreCallCount(), calls) << "the shim refused the block before the core";
    }
  }
  EXPECT_STREQ(name, "") << "the last name request was refused";
  memcpy(block, &nameRequest, sizeof(nameRequest));
  ULONG address = Address(block);
  BYTE output[12];
  ASSERT_EQ(Send(RM_GET_DEVICE_NAME, &address, 4, output, 12, &returned), 0u);
  EXPECT_STREQ(name, "KVX") << "the core wrote into the display driver's buffer";

  EXPECT_EQ(Send(IOCTL_KORA_RM_CLOSE, nullptr, 0, nullptr, 0, &returned), 0u);
  // The shim goes before the core, the reverse of loading, and its pointer is cleared so TearDown
  // does not unload it again.
  NtUnloadDriver(recorder_);
  recorder_ = nullptr;
  NtUnloadDriver(core);
}

}   // namespace
