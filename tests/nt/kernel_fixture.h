// Tests of kernel-mode code: misuse reports of the stand-ins are collected instead of aborting,
// and each test ends with the kernel's teardown, which must find nothing left behind unless the
// test took the reports it expected.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kvx/kvx.h"
#include "nt/nt_system.h"
#include "win32/failure.h"

class KernelTest : public ::testing::Test {
protected:
  static std::vector<std::string> &Reports() {
    static std::vector<std::string> reports;
    return reports;
  }
  static void Collect(const char *message) { Reports().push_back(message); }

  void SetUp() override {
    Reports().clear();
    previous_ = PlatformSetFailureHandler(Collect);
    KvxReset(nullptr);
  }

  void TearDown() override {
    NtTeardown();
    PlatformSetFailureHandler(previous_);
    for (const std::string &report : Reports()) {
      ADD_FAILURE() << "unexpected report: " << report;
    }
  }

  // The reports so far, which the test expected; they no longer fail it.
  std::vector<std::string> TakeReports() {
    std::vector<std::string> taken;
    taken.swap(Reports());
    return taken;
  }

  static bool AnyContains(const std::vector<std::string> &reports, const std::string &text) {
    for (const std::string &report : reports) {
      if (report.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

private:
  PlatformFailureHandler previous_ = nullptr;
};
