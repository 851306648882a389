// The kernel's registry calls and the user-mode Reg* functions share one store.
#include <string.h>

#include "kernel_fixture.h"
#include "win32/kernel32.h"
#include "win32/registry_store.h"

// Writes values through the kernel's Rtl calls and reads them back through the user-mode Reg*
// functions, then reads seeded values through a kernel query table. The fixture clears the shared
// store before and after each test and seeds one device key with a number and a string, which the
// expected results rest on.
static const char *kServiceKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Vantixm\\Device0";

class RegistryKernelTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    RegistryStoreClear();
    RegistryStoreSetDword(kServiceKey, "DMABuf", 7);
    RegistryStoreSetString(kServiceKey, "Name", "KORA128");
  }
  void TearDown() override {
    RegistryStoreClear();
    KernelTest::TearDown();
  }
};

TEST_F(RegistryKernelTest, ValueWrittenByADriverIsWhatUserModeReads) {
  ULONG size = 0x800000;
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, KTEXT("Vantixm\\Device0"), KTEXT("HardwareInformation.MemorySize"),
                                  REG_BINARY, &size, 4),
            STATUS_SUCCESS);
  // The same key named by its full path. The size is in bytes and includes the terminator: four
  // characters of 2 bytes make 8.
  ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, KTEXT("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Vantixm\\Device0"),
                                  KTEXT("Chip"), REG_SZ, KTEXT("KVX"), 8),
            STATUS_SUCCESS);
  // A write does not create a missing service key.
  EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_SERVICES, KTEXT("Missing"), KTEXT("X"), REG_DWORD, &size, 4),
            STATUS_OBJECT_NAME_NOT_FOUND);

  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Vantixm\\Device0", 0, KEY_READ, &key), 0);
  BYTE data[16];
  DWORD type, bytes = sizeof(data);
  ASSERT_EQ(RegQueryValueExA(key, "HardwareInformation.MemorySize", nullptr, &type, data, &bytes), 0);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(bytes, 4u);
  EXPECT_EQ(memcmp(data, &size, 4), 0);
  // The query uses bytes for both the buffer size and the result, so it holds 4 after the first
  // read and must be reset.
  bytes = sizeof(data);
  ASSERT_EQ(RegQueryValueExA(key, "Chip", nullptr, &type, data, &bytes), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ((const char *)data, "KVX");
  RegCloseKey(key);
}

TEST_F(RegistryKernelTest, QueryTableTakesDirectValuesDefaultsAndRequiredEntries) {
  ULONG dmaBuf = 0, texMem = 0xDEAD, fallback = 3;
  UNICODE_STRING name = {};
  // Three entries are filled; the zeroed fourth ends the table.
  RTL_QUERY_REGISTRY_TABLE table[4] = {};
  table[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, KTEXT("DMABuf"), &dmaBuf, REG_NONE, nullptr, 0};
  // TexMem is not seeded, so the 4 bytes of fallback replace 0xDEAD with 3.
  table[1] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, KTEXT("TexMem"), &texMem, REG_DWORD, &fallback, 4};
  // The lower-case name must still find the value. The null Buffer makes the call allocate one,
  // which the test frees.
  table[2] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, KTEXT("name"), &name, REG_NONE, nullptr, 0};
  ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, KTEXT("Vantixm\\Device0"), table, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(dmaBuf, 7u);
  EXPECT_EQ(texMem, 3u) << "missing value takes the default";
  ASSERT_NE(name.Buffer, nullptr);
  // Seven characters of 2 bytes; the terminator at index 7 is not counted.
  EXPECT_EQ(name.Length, 14);
  EXPECT_EQ(name.Buffer[0], 'K');
  EXPECT_EQ(name.Buffer[7], 0);
  RtlFreeUnicodeString(&name);

  // A default type without default data supplies nothing: the entry keeps what it held.
  ULONG sentinel = 0x69696969;
  RTL_QUERY_REGISTRY_TABLE bare[2] = {};
  bare[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT, KTEXT("Absent"), &sentinel, REG_DWORD, nullptr, 0};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, KTEXT("Vantixm\\Device0"), bare, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(sentinel, 0x69696969u);

  RTL_QUERY_REGISTRY_TABLE required[2] = {};
  // The required flag turns an absent value from a skipped entry into a failure.
  required[0] = {nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED, KTEXT("Absent"), &dmaBuf, REG_NONE, nullptr, 0};
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, KTEXT("Vantixm\\Device0"), required, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
  // No entry in this table is required, but a missing key fails the whole query.
  EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, KTEXT("NoSuchService"), table, nullptr, nullptr),
            STATUS_OBJECT_NAME_NOT_FOUND);
}
