// Shows how i386 test programs are run here: natively, or under qemu-i386 when the kernel cannot
// start them. The route is also the name of a CTest test, so every run's list shows it.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(KORA_I386)
#include <cpuid.h>
#endif

static bool cpu_says_qemu(void) {
#if defined(KORA_I386)
  unsigned int brand[12] = {}, eax, ebx, ecx, edx;
  if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) && eax >= 0x80000004u) {
    for (unsigned int leaf = 0; leaf < 3; leaf++) {
      __get_cpuid(0x80000002u + leaf, &brand[leaf * 4], &brand[leaf * 4 + 1], &brand[leaf * 4 + 2],
                  &brand[leaf * 4 + 3]);
    }
  }
  return strstr((const char *)brand, "QEMU") != nullptr;
#else
  return false;
#endif
}

TEST(TestRoute, MatchesTheConfiguredRoute) {
  const char *configured = KORA_TEST_ROUTE;
  const char *given = getenv("KORA_TEST_ROUTE");
  printf("test route: %s\n", configured);
  ASSERT_TRUE(strcmp(configured, "native") == 0 || strcmp(configured, "qemu") == 0) << configured;
  if (given) {
    EXPECT_STREQ(given, configured);
  }
  if (strcmp(configured, "qemu") == 0) {
    // qemu-i386 emulates its own processor model, whose brand names it.
    EXPECT_TRUE(cpu_says_qemu());
  }
}
