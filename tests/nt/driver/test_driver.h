// The request codes and blocks of the kernel tests' driver (KvTestDrv).
#pragma once

#include <stdint.h>

#define TEST_IOCTL_ECHO 0x00222000u            // buffered
#define TEST_IOCTL_LEAK 0x00222004u
#define TEST_IOCTL_LOCK_USER 0x00222008u
#define TEST_IOCTL_RELEASE_UNHELD 0x0022200Cu

struct TestLockRequest {
  uint64_t address;
  uint32_t length;
  uint32_t reserved;
};
