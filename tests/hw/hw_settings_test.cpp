// The client driver's settings: what the bring-up takes from the registry, what it writes back and
// the clamps it applies.
#include <gtest/gtest.h>

#include <vector>

#include "administrator.h"
#include "hw/hw_context.h"
#include "win32/registry_store.h"

namespace {

// Runs the settings load against a registry store filled by each case, then checks both sides of
// it: the values placed in the channel state, and the type, size and contents left in the
// registry. The store, the physical memory size and the gamma global outlive a test, so they are
// set before the load and put back after it. A second test makes the same load without
// administrator rights and expects the registry to stay untouched. KEY_PATH and KEY name one key:
// the store's functions take the root in the path, RegOpenKeyExA takes it as a handle.
const char KEY_PATH[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvra Corporation\\OpenGL";
const char KEY[] = "SOFTWARE\\Kelvra Corporation\\OpenGL";

// A value put in the store before the load. The bytes come from the start of data in memory, so
// bytes may be at most 4; on this little-endian platform a size of 1 stores the low byte.
struct Value {
  const char *name;
  DWORD type;
  DWORD bytes;
  DWORD data;
};

struct Expected {
  // What the load must leave in the channel state, gamma excepted, which lands in the global
  // __glHwGammaTimes1000.
  GLuint halfWords, minWords, maxTexSize, vidMemMinTexWidth, heapSize, qualityWord, gamma;
};

// Stored values afterwards: type, size and contents, or type REG_NONE for no value.
struct Stored {
  // An entry here need not equal the value in use: a half of 0 words stays stored as 0 while the
  // run works with 0x10000.
  const char *name;
  DWORD type;
  DWORD bytes;
  DWORD data;
};

struct Case {
  const char *title;
  bool keyExists;
  std::vector<Value> preset;
  // Bounds the texture heap, so it decides heapSize in the cases that go past the bound.
  SIZE_T physicalMemory;
  Expected expected;
  std::vector<Stored> stored;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing case is printed as raw bytes.
void PrintTo(const Case &c, std::ostream *out) { *out << c.title; }

const Expected DEFAULTS = {0x10000, 2432, 2048, 32, 0x500000, 0xF40000, 1000};

// Takes its argument by value, so DEFAULTS stays unchanged and calls can be nested to replace
// several fields.
Expected With(Expected e, GLuint Expected::*field, GLuint value) {
  e.*field = value;
  return e;
}

// CASES copies this vector while the file's globals are initialised, so it has to be defined above
// CASES.
const std::vector<Stored> ALL_DEFAULTS_STORED = {
    {"CmdBufSizeWords", REG_DWORD, 4, 0x10000}, {"CmdBufMinWords", REG_DWORD, 4, 2432},
    {"MaxTexSize", REG_DWORD, 4, 2048},         {"VidMemMinTexWidth", REG_DWORD, 4, 32},
    {"MaxPCITexHeapSize", REG_DWORD, 4, 0x500000}, {"TextureQuality", REG_BINARY, 1, 2},
    {"GammaTimes1000", REG_NONE, 0, 0},
};

const SIZE_T MB = 1 << 20;

class HwSettings : public ::testing::TestWithParam<Case> {};

TEST_P(HwSettings, ReadWrittenBackAndClamped) {
  const Case &c = GetParam();
  RegistryStoreClear();
  // The value written equals the default, so it doesn't disturb the expectations; a preset of
  // MaxTexSize replaces it below.
  if (c.keyExists) {
    ASSERT_TRUE(RegistryStoreSetDword(KEY_PATH, "MaxTexSize", 2048));  // so that the key exists
  }
  for (const Value &v : c.preset)
    ASSERT_TRUE(RegistryStoreSetValue(KEY_PATH, v.name, v.type, &v.data, v.bytes));
  KvKernelSetPhysicalMemory(c.physicalMemory);
  // The load leaves this global alone when the registry has no gamma value, so a value from an
  // earlier run would otherwise show up as this one's result.
  __glHwGammaTimes1000 = 1000;

  HwChannelState state = {};
  AsAdministrator([&] { __glHwLoadSettings(&state); });   // the first run, by whoever set the machine up
  EXPECT_EQ(state.halfWords, c.expected.halfWords);
  EXPECT_EQ(state.minWords, c.expected.minWords);
  EXPECT_EQ(state.maxTexSize, c.expected.maxTexSize);
  EXPECT_EQ(state.vidMemMinTexWidth, c.expected.vidMemMinTexWidth);
  EXPECT_EQ(state.maxPciTexHeapSize, c.expected.heapSize);
  // One quality byte yields the same word for triangles and points, while the line state keeps the
  // 0 it was initialised with.
  EXPECT_EQ(state.triState[HW_STATE_TEX_QUALITY], c.expected.qualityWord);
  EXPECT_EQ(state.pointState[HW_STATE_TEX_QUALITY], c.expected.qualityWord);
  EXPECT_EQ(state.lineState[HW_STATE_TEX_QUALITY], 0u);
  EXPECT_EQ(__glHwGammaTimes1000, c.expected.gamma);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const Stored &s : c.stored) {
    // The query overwrites bytes with the size it found, so the buffer size has to be set again
    // for each value. Clearing data keeps the bytes a short value doesn't fill at 0.
    DWORD type = REG_NONE, bytes = 4, data = 0;
    LONG result = RegQueryValueExA(key, s.name, nullptr, &type, (LPBYTE)&data, &bytes);
    if (s.type == REG_NONE) {
      EXPECT_EQ(result, ERROR_FILE_NOT_FOUND) << s.name;
      continue;
    }
    ASSERT_EQ(result, ERROR_SUCCESS) << s.name;
    EXPECT_EQ(type, s.type) << s.name;
    EXPECT_EQ(bytes, s.bytes) << s.name;
    EXPECT_EQ(s.bytes == 1 ? (data & 0xFF) : data, s.data) << s.name;
  }
  RegCloseKey(key);
  KvKernelSetPhysicalMemory(64 * MB);
  __glHwGammaTimes1000 = 1000;
  RegistryStoreClear();
}

// A plain user's run (no Administrators group) reads the machine's settings as they stand and
// writes none back: a value of the wrong type stays as it is, and a machine without the key gets
// none, while the run takes the defaults.
TEST(HwSettingsOfAPlainUser, AreReadAndNotWrittenBack) {
  RegistryStoreClear();
  HwChannelState state = {};
  // Without AsAdministrator around it the load runs as a plain user.
  __glHwLoadSettings(&state);
  EXPECT_EQ(state.maxTexSize, DEFAULTS.maxTexSize);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << "a key was made";

  const DWORD quality = 3, size = 512;
  ASSERT_TRUE(RegistryStoreSetValue(KEY_PATH, "MaxTexSize", REG_DWORD, &size, 4));
  // A dword is the wrong type for the quality, which the administrator's run replaces with a
  // single byte; here it must survive.
  ASSERT_TRUE(RegistryStoreSetValue(KEY_PATH, "TextureQuality", REG_DWORD, &quality, 4));
  state = {};
  __glHwLoadSettings(&state);
  EXPECT_EQ(state.maxTexSize, 512u);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = REG_NONE, bytes = 4, data = 0;
  EXPECT_EQ(RegQueryValueExA(key, "TextureQuality", nullptr, &type, (LPBYTE)&data, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, (DWORD)REG_DWORD) << "rewritten by a plain user's run";
  EXPECT_EQ(RegQueryValueExA(key, "CmdBufSizeWords", nullptr, &type, (LPBYTE)&data, &bytes), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  RegistryStoreClear();
}

// Heap limit: 2 MB for each whole 16 MB of memory, so 40 MB counts as two steps and allows
// 0x400000, and 24 MB as one and allows 0x200000. Bit 31 lifts the limit and is masked off:
// 0x80800000 gives 0x800000. Halves from 0x1000 to 0x100000 words are accepted, others fall back
// to 0x10000; two halves of 0x20000000 four-byte words would need 2^32 bytes, which wraps to 0 in
// 32 bits. A threshold must be below the half: 0x7FFF passes with 0x8000, 0x2000 with 0x2000
// becomes 2432.
const Case CASES[] = {
    {"first run creates six values", false, {}, 64 * MB, DEFAULTS, ALL_DEFAULTS_STORED},
    {"quality stored as a dword is rewritten as one byte",
     true,
     {{"TextureQuality", REG_DWORD, 4, 3}},
     64 * MB,
     DEFAULTS,
     {{"TextureQuality", REG_BINARY, 1, 2}, {"GammaTimes1000", REG_NONE, 0, 0}}},
    {"quality byte 3", true, {{"TextureQuality", REG_BINARY, 1, 3}}, 64 * MB,
     With(DEFAULTS, &Expected::qualityWord, 0xEC0000), {{"TextureQuality", REG_BINARY, 1, 3}}},
    {"quality byte 7", true, {{"TextureQuality", REG_BINARY, 1, 7}}, 64 * MB,
     With(DEFAULTS, &Expected::qualityWord, 0), {{"TextureQuality", REG_BINARY, 1, 7}}},
    {"heap above 2 MB per 16 MB is lowered and saved", true, {{"MaxPCITexHeapSize", REG_DWORD, 4, 0x800000}},
     40 * MB, With(DEFAULTS, &Expected::heapSize, 0x400000), {{"MaxPCITexHeapSize", REG_DWORD, 4, 0x400000}}},
    {"heap with bit 31 is taken as it stands", true, {{"MaxPCITexHeapSize", REG_DWORD, 4, 0x80800000}}, 40 * MB,
     With(DEFAULTS, &Expected::heapSize, 0x800000), {{"MaxPCITexHeapSize", REG_DWORD, 4, 0x80800000}}},
    {"default heap on a small machine", false, {}, 24 * MB, With(DEFAULTS, &Expected::heapSize, 0x200000),
     {{"MaxPCITexHeapSize", REG_DWORD, 4, 0x200000}}},
    {"gamma missing beside a missing quality leaves 1000", true, {{"MaxPCITexHeapSize", REG_DWORD, 4, 0x500000}},
     64 * MB, DEFAULTS, {{"TextureQuality", REG_BINARY, 1, 2}, {"GammaTimes1000", REG_NONE, 0, 0}}},
    {"gamma present replaces the built-in value", true, {{"GammaTimes1000", REG_DWORD, 4, 2200}}, 64 * MB,
     With(DEFAULTS, &Expected::gamma, 2200), {{"GammaTimes1000", REG_DWORD, 4, 2200}}},
    {"values of the right type are taken and kept",
     true,
     {{"MaxTexSize", REG_DWORD, 4, 512}, {"VidMemMinTexWidth", REG_DWORD, 4, 64}, {"CmdBufSizeWords", REG_DWORD, 4, 0x8000},
      {"CmdBufMinWords", REG_DWORD, 4, 0x7FFF}},
     64 * MB,
     {0x8000, 0x7FFF, 512, 64, 0x500000, 0xF40000, 1000},
     {{"MaxTexSize", REG_DWORD, 4, 512}, {"CmdBufSizeWords", REG_DWORD, 4, 0x8000}}},
    {"a value of the wrong size is rewritten", true, {{"MaxTexSize", REG_BINARY, 2, 512}}, 64 * MB, DEFAULTS,
     {{"MaxTexSize", REG_DWORD, 4, 2048}}},
    // The push-buffer half and the early kick-off threshold keep the halves usable.
    {"half of 0 words", true, {{"CmdBufSizeWords", REG_DWORD, 4, 0}}, 64 * MB, DEFAULTS,
     {{"CmdBufSizeWords", REG_DWORD, 4, 0}}},
    {"half too small", true, {{"CmdBufSizeWords", REG_DWORD, 4, 0xFFF}}, 64 * MB, DEFAULTS, {}},
    {"half whose buffer size would overflow", true, {{"CmdBufSizeWords", REG_DWORD, 4, 0x20000000}}, 64 * MB,
     DEFAULTS, {}},
    {"smallest and largest halves", true,
     {{"CmdBufSizeWords", REG_DWORD, 4, 0x1000}, {"CmdBufMinWords", REG_DWORD, 4, 0}}, 64 * MB,
     With(With(DEFAULTS, &Expected::halfWords, 0x1000), &Expected::minWords, 0), {}},
    {"largest half", true, {{"CmdBufSizeWords", REG_DWORD, 4, 0x100000}}, 64 * MB,
     With(DEFAULTS, &Expected::halfWords, 0x100000), {}},
    {"threshold the half never reaches", true,
     {{"CmdBufSizeWords", REG_DWORD, 4, 0x2000}, {"CmdBufMinWords", REG_DWORD, 4, 0x2000}}, 64 * MB,
     With(DEFAULTS, &Expected::halfWords, 0x2000), {{"CmdBufMinWords", REG_DWORD, 4, 0x2000}}},
};

// Test names may hold just letters, digits and underscores and must differ, so two titles that
// differ in punctuation alone would collide.
INSTANTIATE_TEST_SUITE_P(Cases, HwSettings, ::testing::ValuesIn(CASES), [](const testing::TestParamInfo<Case> &info) {
  std::string name;
  for (const char *p = info.param.title; *p; p++)
    name += isalnum((unsigned char)*p) ? *p : '_';
  return name;
});

}  // namespace
