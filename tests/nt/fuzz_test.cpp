// The fuzz harness against the tests' driver: many random requests, no report, every outcome seen.
#include "driver/test_driver.h"
#include "kernel_fixture.h"
#include "nt/fuzz.h"

TEST_F(KernelTest, FuzzedRequestsLeaveTheTestDriverAndKernelClean) {
  PDRIVER_OBJECT driver;
  ASSERT_EQ(NtLoadDriver("KvTestDrv.sys", "KvTest", &driver), STATUS_SUCCESS);
  // The leak and the lock misuse are the driver's deliberate faults: not in the catalogue.
  const ULONG catalogue[] = {TEST_IOCTL_ECHO, TEST_IOCTL_LOCK_USER};
  NtFuzzConfig config = {"\\\\.\\KvTest", catalogue, 2, 3000, 0x1234567, 64};
  NtFuzzResult result;
  ASSERT_EQ(NtFuzzDeviceControls(&config, &result), STATUS_SUCCESS);
  EXPECT_EQ(result.sent, 3000u);
  EXPECT_GT(result.succeeded, 0u);
  EXPECT_GT(result.failed, 0u);
  EXPECT_GT(result.rejected, 0u);
  EXPECT_EQ(result.succeeded + result.failed + result.rejected, result.sent);
  NtUnloadDriver(driver);
  EXPECT_EQ(NtTeardown(), 0u);
}

TEST_F(KernelTest, FuzzingAMissingDeviceFailsAtTheOpen) {
  NtFuzzConfig config = {"\\\\.\\NoSuchDevice", nullptr, 0, 10, 1, 0};
  NtFuzzResult result;
  EXPECT_EQ(NtFuzzDeviceControls(&config, &result), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(result.sent, 0u);
}
