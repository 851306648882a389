// The library's registry values: value names, decimal texts, and the bounds on names and texts
// that come from outside.
#include <string>

#include "miniport_ioctls.h"
#include "timing_fixture.h"

TEST(TimingValueNames, JoinPrefixAndNonZeroParts) {
  // The third and fourth parts are left out when 0, otherwise added with an x in front. A first
  // part of 0 takes the second with it, so 0, 480, 16 gives RefreshRatex16. Parts are unsigned:
  // 4294967295 is printed as it is and not as -1.
  struct Case {
    const char *prefix;
    uint32_t a, b, c, d;
    const char *name;
  } cases[] = {
      {"RefreshRate", 640, 480, 16, 0, "RefreshRate640x480x16"},
      {"", 800, 600, 8, 75, "800x600x8x75"},
      {"RefreshRate", 0, 480, 16, 0, "RefreshRatex16"},
      {"MODES_USED\\", 1024, 768, 32, 0, "MODES_USED\\1024x768x32"},
      {"TvPos", 640, 480, 8, 0, "TvPos640x480x8"},
      {"", 4294967295u, 1, 0, 0, "4294967295x1"},
  };
  for (const Case &c : cases) {
    char name[128];
    EXPECT_TRUE(TimBuildValueName(name, sizeof(name), c.prefix, c.a, c.b, c.c, c.d));
    EXPECT_STREQ(name, c.name);
  }
}

TEST(TimingValueNames, ANameThatDoesNotFitIsRefusedNotCut) {
  char name[128];
  const char *full = "RefreshRate1600x1200x32";
  // The capacity counts the terminator: 23 characters need 24 bytes.
  size_t needed = strlen(full) + 1;
  EXPECT_TRUE(TimBuildValueName(name, needed, "RefreshRate", 1600, 1200, 32, 0));
  EXPECT_STREQ(name, full);
  // One byte short of the whole name, then 12 bytes, which hold just the 11-character prefix and
  // its terminator, then room for the terminator alone.
  for (size_t capacity : {needed - 1, (size_t)12, (size_t)1}) {
    memset(name, 'z', sizeof(name));
    EXPECT_FALSE(TimBuildValueName(name, capacity, "RefreshRate", 1600, 1200, 32, 0)) << capacity;
    // A refused name leaves an empty string, so neither the z filling nor a cut name, which could
    // match another value, stays behind.
    EXPECT_STREQ(name, "") << capacity;
  }
  // The prefix by itself is longer than the 128-byte buffer, so the bound must hold while the
  // prefix is copied and not only for the numbers.
  std::string prefix(130, 'p');
  EXPECT_FALSE(TimBuildValueName(name, sizeof(name), prefix.c_str(), 1, 2, 3, 4));
}

TEST(TimingDecimals, ParseAndFormat) {
  // Blanks are skipped, then signs, and parsing stops at the first character that is no digit. A
  // blank after the sign therefore ends it with 0, as in "- 3". INT32_MIN must survive although
  // its positive counterpart does not fit in 32 bits.
  struct Parse {
    const char *text;
    int32_t value;
  } parses[] = {{"  -+42a", -42}, {"", 0}, {"   ", 0}, {"75", 75}, {"+5x", 5}, {"- 3", 0}, {"x9", 0},
                {"-2147483648", INT32_MIN}};
  for (const Parse &p : parses) {
    EXPECT_EQ(TimParseDecimal(p.text), p.value) << '"' << p.text << '"';
  }
  struct Format {
    int32_t value;
    const char *text;
  } formats[] = {{0, "0"}, {-5, "-5"}, {196603, "196603"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}};
  for (const Format &f : formats) {
    // The longest text is -2147483648 with 11 characters, so 12 bytes are just enough with the
    // terminator.
    char text[12];
    TimFormatNumber(f.value, text);
    EXPECT_STREQ(text, f.text);
  }
}

TEST_F(TimingTest, TextValuesAlwaysEndInsideTheBuffer) {
  Start();
  // Leading zeros stretch the text to the wanted length without changing its value, so a lost last
  // character would change the parsed number.
  std::string digits79(77, '0');
  digits79 += "75";   // 79 bytes, no terminator stored
  std::string digits80(78, '0');
  digits80 += "85";   // 80 bytes, no terminator stored
  SetBytes("RefreshRate640x480x8", digits79.data(), 79);
  SetBytes("RefreshRate800x600x8", digits80.data(), 80);
  char text[TIMING_TEXT_BYTES];
  // With the z filling, a terminator that was not added would show as extra characters in the
  // comparison.
  memset(text, 'z', sizeof(text));
  EXPECT_TRUE(TimReadRegistryText(context_, "RefreshRate640x480x8", text));
  EXPECT_EQ(std::string(text), digits79);
  EXPECT_EQ(TimParseDecimal(text), 75);
  memset(text, 'z', sizeof(text));
  EXPECT_FALSE(TimReadRegistryText(context_, "RefreshRate800x600x8", text));
  EXPECT_STREQ(text, "");

  // At mode set the 79-byte override is taken and the 80-byte one is not.
  ModeRequest request;
  EXPECT_EQ(SetMode(640, 480, 8, 60, &request), 0);
  EXPECT_EQ(request.refresh, 75u);
  // Had the 80-byte text been taken, the refresh would be 85; the requested 60 stays.
  EXPECT_EQ(SetMode(800, 600, 8, 60, &request), 0);
  EXPECT_EQ(request.refresh, 60u);
}

TEST_F(TimingTest, NamesLongerThanTheRequestHoldsNeverReachTheMiniport) {
  Start();
  std::string name(64, 'N');
  // Start has already made registry calls of its own, so the counts are compared with this
  // snapshot and not with 0.
  ULONG reads = GdiDeviceIoControlCount(IOCTL_KORA_REGISTRY_READ);
  ULONG writes = GdiDeviceIoControlCount(IOCTL_KORA_REGISTRY_WRITE);
  uint32_t value = 0;
  EXPECT_FALSE(TimReadRegistry(context_, name.c_str(), &value, 4));
  EXPECT_FALSE(TimWriteRegistry(context_, name.c_str(), &value, 4));
  EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_REGISTRY_READ), reads);
  EXPECT_EQ(GdiDeviceIoControlCount(IOCTL_KORA_REGISTRY_WRITE), writes);
  // One character less fits, and goes through.
  name.pop_back();
  value = 0x12345678;
  TimWriteRegistryDword(context_, name.c_str(), value);
  EXPECT_EQ(TimReadRegistryDword(context_, name.c_str(), 0), 0x12345678u);
  // Looks into the store itself, so that a write and a read that cut the name in the same way
  // could not pass together.
  EXPECT_EQ(Dword(name.c_str()), 0x12345678u);
}
