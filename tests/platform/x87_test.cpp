#include <gtest/gtest.h>

#include "win32/x87.h"

// One addition carried out under a given control word.
__attribute__((noinline)) static long double add_under(WORD control, long double a, long double b) {
  volatile long double x = a, y = b;
  WORD saved = X87GetControlWord();
  X87SetControlWord(control);
  volatile long double sum = x + y;
  X87SetControlWord(saved);
  return sum;
}

TEST(X87, NtControlWordRoundsTo53Bits) {
  struct Case {
    const char *what;
    WORD control;
    long double a, b, sum;
  } cases[] = {
      // 1 + 2^-60 needs 61 significant bits: kept by 64-bit precision, lost at 53.
      {"53-bit drops 2^-60", X87_NT_CONTROL_WORD, 1.0L, 0x1p-60L, 1.0L},
      {"64-bit keeps 2^-60", 0x037F, 1.0L, 0x1p-60L, 1.0L + 0x1p-60L},
      // 1 + 3*2^-54 lies between two 53-bit values and nearer the upper one.
      {"53-bit rounds to nearest", X87_NT_CONTROL_WORD, 1.0L, 0x3p-54L, 1.0L + 0x1p-52L},
      // Ties go to even: 1 + 2^-53 is halfway between 1 and 1 + 2^-52.
      {"53-bit ties to even", X87_NT_CONTROL_WORD, 1.0L, 0x1p-53L, 1.0L},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(add_under(c.control, c.a, c.b), c.sum) << c.what;
  }
}

TEST(X87, HelperSetsNtWordAndReturnsThePrevious) {
  WORD original = X87GetControlWord();
  X87SetControlWord(0x037F);
  EXPECT_EQ(X87SetNtControlWord(), 0x037F);
  EXPECT_EQ(X87GetControlWord(), 0x027F);
  volatile long double one = 1.0L, tiny = 0x1p-60L;
  volatile long double sum = one + tiny;
  X87SetControlWord(original);
  EXPECT_EQ(sum, 1.0L);
}
