/*
 * Runs the registry calls against an emulated registry store that can also be saved to a text file
 * and loaded back. Before each test the fixture fills the shared store with two values and opens a
 * read-only handle on their key; afterwards it closes the handle and empties the store. Tests that
 * change the registry through the API do so inside AsAdministrator, while those that only need
 * data in place write to the store directly. The later tests cover the file format, writing
 * through to a file, and a closed handle used while another thread opens keys.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "administrator.h"
#include "win32/registry_store.h"
#include "win32/win32.h"

// The same key in two spellings: the Reg calls take a root handle and a subkey, the store
// functions take the whole path. Change both together, or the fixture fills one key and opens
// another.
static const char KEY[] = "SOFTWARE\\Kelvra Corporation\\OpenGL";
static const char KEY_PATH[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelvra Corporation\\OpenGL";

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store outlives a single test, so it is emptied here as well as in TearDown. The key must
    // then be filled before it is opened, because opening a key that does not exist fails.
    RegistryStoreClear();
    ASSERT_TRUE(RegistryStoreSetDword(KEY_PATH, "MaxTexSize", 2048));
    ASSERT_TRUE(RegistryStoreSetString(KEY_PATH, "Name", "KORA128"));
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key);
    RegistryStoreClear();
  }
  HKEY key = nullptr;
  // A member, so that it can use the fixture and so that a failing ASSERT returns from it alone.
  // The test of the same name calls it inside AsAdministrator.
  void SetQueryDelete();
};

TEST_F(Registry, QueriesPreloadedValues) {
  DWORD type = 0, value = 0, bytes = sizeof(value);
  // The name is stored as MaxTexSize, so this lookup also shows that case does not matter.
  EXPECT_EQ(RegQueryValueExA(key, "maxtexsize", nullptr, &type, (LPBYTE)&value, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 2048u);
  EXPECT_EQ(bytes, 4u);
  char name[16] = {};
  // The size is both input and output. The DWORD query left 4 in it, too small for the 8 bytes of
  // this string, so it is set again.
  bytes = sizeof(name);
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, (LPBYTE)name, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(name, "KORA128");
  EXPECT_EQ(bytes, 8u);   // with the terminator
}

TEST_F(Registry, SmallBufferAndSizeQuery) {
  DWORD type = 0, bytes = 0;
  // Without a data buffer the call only reports the size needed: 7 characters and the terminator
  // make 8.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 8u);
  char small[4] = {'x', 'x', 'x', 'x'};
  bytes = sizeof(small);
  // A buffer that is too small fails, yet the size still comes back as the 8 bytes needed, so a
  // caller can allocate and retry.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, (LPBYTE)small, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(memcmp(small, "xxxx", 4), 0);   // nothing written past what the caller allows
  // A buffer without a size is refused, since its capacity is unknown.
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, &type, (LPBYTE)small, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, MissingValuesAndKeys) {
  DWORD value = 0, bytes = sizeof(value);
  EXPECT_EQ(RegQueryValueExA(key, "GammaTimes1000", nullptr, nullptr, (LPBYTE)&value, &bytes),
            ERROR_FILE_NOT_FOUND);
  // Starts as a non-null value, so the null found below must have been written by the failing
  // open.
  HKEY missing = (HKEY)(uintptr_t)0x1234;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_ACCESS_DENIED);   // opened for reading only
  EXPECT_EQ(RegCloseKey((HKEY)(uintptr_t)0x4000), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, SetQueryDelete) {
  AsAdministrator([&] { SetQueryDelete(); });
}

void Registry::SetQueryDelete() {
  HKEY writable;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kelvra Corporation\\OpenGL\\Extra", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &writable, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const BYTE quality = 2;
  EXPECT_EQ(RegSetValueExA(writable, "TextureQuality", 0, REG_BINARY, &quality, 1), ERROR_SUCCESS);
  BYTE read = 0;
  DWORD type = 0, bytes = 1;
  EXPECT_EQ(RegQueryValueExA(writable, "TextureQuality", nullptr, &type, &read, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(RegDeleteValueA(writable, "TextureQuality"), ERROR_SUCCESS);
  // The second delete and the second close must fail because the first ones took effect. Open
  // nothing between the two closes: a new handle could take the freed slot and make the second
  // close succeed.
  EXPECT_EQ(RegDeleteValueA(writable, "TextureQuality"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(writable), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(writable), ERROR_INVALID_HANDLE);
  // Creating a key that exists opens it instead, and the disposition is what tells the two cases
  // apart.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, nullptr, 0, KEY_READ, nullptr, &writable, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(writable);
}

TEST_F(Registry, FileRoundTrip) {
  const BYTE odd[] = {'a', '\n', 0, 'b'};   // a string no text line can hold
  ASSERT_TRUE(RegistryStoreSetValue(KEY_PATH, "Odd", REG_SZ, odd, sizeof(odd)));
  // A null name stores the key's unnamed value, which the table below queries as an empty string.
  // The 5 bytes are x, null, y, null and the literal's own terminator.
  ASSERT_TRUE(RegistryStoreSetValue(KEY_PATH, nullptr, REG_MULTI_SZ, "x\0y\0", 5));
  // Quotes and backslashes have to survive the text format in both names and data.
  ASSERT_TRUE(RegistryStoreSetString(KEY_PATH, "Quoted \"name\"", "back\\slash"));
  char file[] = "/tmp/kora-registry-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(RegistryStoreSave(file));
  // Emptying the store first proves that the values read below come from the file. The handle
  // opened in SetUp is still used after the reload.
  RegistryStoreClear();
  ASSERT_TRUE(RegistryStoreLoad(file));
  unlink(file);

  // Expected type and exact bytes of each value. 2048 is 0x800, stored low byte first as 00 08 00
  // 00; the backslash string has 10 characters and a terminator, 11 bytes.
  struct Case {
    const char *name;
    DWORD type;
    const void *data;
    DWORD bytes;
  } cases[] = {
      {"MaxTexSize", REG_DWORD, "\x00\x08\x00\x00", 4},
      {"Name", REG_SZ, "KORA128", 8},
      {"Odd", REG_SZ, odd, sizeof(odd)},
      {"", REG_MULTI_SZ, "x\0y\0", 5},
      {"Quoted \"name\"", REG_SZ, "back\\slash", 11},
  };
  for (const Case &c : cases) {
    BYTE data[32];
    DWORD type = 0, bytes = sizeof(data);
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data, &bytes), ERROR_SUCCESS) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    // Stops on a wrong size, because the comparison below reads that many bytes from the expected
    // data.
    ASSERT_EQ(bytes, c.bytes) << c.name;
    EXPECT_EQ(memcmp(data, c.data, bytes), 0) << c.name;
  }
}

TEST_F(Registry, RejectsMalformedFiles) {
  // Each text breaks one rule of the format. The hex row has a good byte before the bad one, so a
  // list that is only partly valid must fail too.
  struct Case {
    const char *what, *text;
  } cases[] = {
      {"value before any key", "\"A\"=dword:1\n"},
      {"unknown root", "[HKEY_NOWHERE\\X]\n"},
      {"bad dword", "[HKEY_LOCAL_MACHINE\\X]\n\"A\"=dword:xyz\n"},
      {"bad hex", "[HKEY_LOCAL_MACHINE\\X]\n\"A\"=hex:1,zz\n"},
      {"unterminated name", "[HKEY_LOCAL_MACHINE\\X]\n\"A=dword:1\n"},
  };
  for (const Case &c : cases) {
    char file[] = "/tmp/kora-registry-XXXXXX";
    int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.text, strlen(c.text)), (ssize_t)strlen(c.text));
    close(fd);
    EXPECT_FALSE(RegistryStoreLoad(file)) << c.what;
    unlink(file);
  }
}

TEST_F(Registry, FileBackedStoreWritesEachChange) {
  char file[] = "/tmp/kora-registry-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(RegistryStoreSave(file));   // the tool's earlier session
  RegistryStoreClear();
  // The store was just emptied, so the open below succeeds only if this call also reads in the
  // file's keys.
  ASSERT_TRUE(RegistryStoreUseFile(file));
  AsAdministrator([] {
    HKEY writable;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_ALL_ACCESS, &writable), ERROR_SUCCESS);
    DWORD gamma = 1200;
    // No save follows, so the value can reach the file only through this call.
    EXPECT_EQ(RegSetValueExA(writable, "GammaTimes1000", 0, REG_DWORD, (const BYTE *)&gamma, 4), ERROR_SUCCESS);
    RegCloseKey(writable);
  });

  RegistryStoreClear();   // forget everything, then read back what the file kept
  ASSERT_TRUE(RegistryStoreLoad(file));
  unlink(file);
  // One value from before the file was attached and one set afterwards: a write must keep the old
  // contents too.
  for (const char *name : {"MaxTexSize", "GammaTimes1000"}) {
    DWORD value = 0, bytes = 4;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, (LPBYTE)&value, &bytes), ERROR_SUCCESS) << name;
  }
}

// A plain user's change through a handle it has closed never reaches the machine's key another of
// its threads opens meanwhile in the handle's slot: the handle, the right to change the key it
// names and the change are one decision. 1,000 rounds of 16 changes each while the other thread
// opens and closes the key; every change is refused and the machine's value stays as it was.
TEST_F(Registry, AChangeThroughAClosedHandleNeverReachesAMachineKeyReopenedInItsSlot_Threads) {
  const int kRounds = 1000, kTries = 16;
  HKEY stale = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_ALL_ACCESS, &stale), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(stale), ERROR_SUCCESS);   // its slot is the next open's
  std::atomic<bool> reopening{false}, done{false};
  // The thread uses this function's locals by reference, so it has to be joined before they go out
  // of scope.
  std::thread reopener([&] {
    reopening = true;
    while (!done.load()) {
      HKEY opened = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KEY, 0, KEY_ALL_ACCESS, &opened) == ERROR_SUCCESS) {
        RegCloseKey(opened);
      }
    }
  });
  // Waits until the other thread is running, so that the rounds do not finish before it starts.
  while (!reopening.load()) {
    std::this_thread::yield();
  }
  static const char kAttack[] = "attacker";
  int changed = 0, unexpected = 0;
  for (int r = 0; r < kRounds; r++) {
    for (int t = 0; t < kTries; t++) {
      LONG result = RegSetValueExA(stale, "Name", 0, REG_SZ, (const BYTE *)kAttack, sizeof kAttack);
      changed += result == ERROR_SUCCESS;
      // Which refusal comes back depends on timing: an invalid handle while the slot is empty,
      // access denied while the other thread has the key open in it. Success is left out here
      // because it is counted as a change.
      unexpected += result != ERROR_INVALID_HANDLE && result != ERROR_ACCESS_DENIED && result != ERROR_SUCCESS;
    }
    std::this_thread::yield();   // the other thread's turn on a busy machine
  }
  // Must come before the join, or the other thread would loop forever.
  done = true;
  reopener.join();
  EXPECT_EQ(changed, 0) << "changes a plain user made to the machine's key";
  EXPECT_EQ(unexpected, 0);
  // Read through the fixture's handle, which stayed open throughout and so never shared the stale
  // handle's slot.
  char name[16] = {};
  DWORD bytes = sizeof name;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, (BYTE *)name, &bytes), ERROR_SUCCESS);
  EXPECT_STREQ(name, "KORA128");
}
