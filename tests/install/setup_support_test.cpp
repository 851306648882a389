// The setup support library against the Win32 stand-in's user: language codes and texts, the
// administrator check behind the load, the reboot offer after an uninstall, and the check that
// this package's display driver runs the screen.
#include <gtest/gtest.h>
#include <string.h>

#include "../nt/kernel_fixture.h"
#include "gdi/display_driver.h"
#include "install.h"
#include "rmcore/rmcore.h"
#include "win32/registry_store.h"

namespace {

// ExpectBox compares these texts byte for byte, line breaks included, so a change of wording in
// the library has to be made here too.
const char kAdminEn[] =
    "You have read-only access to the system registry.\nLogon as Administrator and run this program again.";
// The Japanese texts as code page 932 bytes.
const char kAdminJa[] =
    "Administrator \x82\xC5\x83\x8D\x83O\x83" "C\x83\x93\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n"
    "\x8C\xBB\x8D\xDD\x82\xCC\x83\x86\x81[\x83U\x81[\x82\xC5\x82\xCD\x81" "A\x8E\xC0\x8Ds\x82\xC5\x82\xAB\x82\xDC\x82"
    "\xB9\x82\xF1\x81" "B";
const char kRebootEn[] = "To complete the uninstallation process you must reboot.\nReboot now?";
// Literals are split wherever a text byte that is a hex digit follows an escape: "\x83" "A" gives
// two bytes, while "\x83A" would be read as one escape that is too large. Keep the splits when
// editing.
const char kRebootJa[] =
    "\x83" "A\x83\x93\x83" "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xAA\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "BWindows \x82\xF0\x8D\xC4\x8BN\x93\xAE\x82\xB7\x82\xE9\x95K\x97v\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B\nWindows \x82\xF0\x8D\xC4\x8BN\x93\xAE\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H\n\n";
const char kRebootCaptionJa[] = "\x8D\xC4\x8BN\x93\xAE";
// Expected in English on a Japanese system too, unlike the question before it: the "enabling
// fails" case runs with 0x0411 and still looks for this text.
const char kFailed[] = "Failed to reboot the system.  Please try it manually!";

// The attributes of a group that counts: enabled and not deny-only. The refused Administrators
// entries below either lack SE_GROUP_ENABLED or carry SE_GROUP_USE_FOR_DENY_ONLY.
const DWORD kEnabled = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

class SetupSupportTest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    KvSecurityReset();
    KvUserResetDialogs();
    KvSetSystemDefaultLangID(0x0409);
    // A made-up handle: the tests only compare it with the owner recorded for each message box.
    focus_ = (HWND)(uintptr_t)0x4242;
    KvUserSetFocus(focus_);
  }
  // The escapes are disconnected before the board goes, because they point at board_.driver. Live
  // SIDs are counted before the security state is reset, so the count is what the test itself left
  // behind.
  void TearDown() override {
    GdiConnectEscapes(nullptr);
    GdiBoardShutdown(&board_);
    RegistryStoreClear();
    EXPECT_EQ(KvSecurityLiveSids(), 0u);
    KvSecurityReset();
    KvUserResetDialogs();
    KvSetSystemDefaultLangID(0x0409);
    KernelTest::TearDown();
  }
  // Checks one recorded box, counted from 0 in the order shown. The ASSERT keeps a missing box
  // from being read, but it returns from this helper only; the calling test goes on.
  void ExpectBox(DWORD index, const char *text, const char *caption, UINT flags) {
    ASSERT_LT(index, KvUserMessageBoxCount());
    KvMessageBoxRecord box = KvUserMessageBoxAt(index);
    EXPECT_STREQ(box.text, text);
    EXPECT_STREQ(box.caption, caption);
    EXPECT_EQ(box.flags, flags);
    EXPECT_EQ(box.owner, focus_);
  }
  HWND focus_ = nullptr;
  // A member rather than a local of the one test that boots it, so TearDown shuts it down even
  // when an ASSERT ends that test early.
  GdiBoard board_ = {};
};

}   // namespace

TEST_F(SetupSupportTest, LanguageCodeFollowsThePrimaryLanguage) {
  // The primary language is the low ten bits of a LANGID: 0x0809 & 0x3FF is 9, English, so British
  // English gives "0409", and 0x0C0C gives 0x0C, French. Spanish (0x0C0A) and Chinese (0x0404)
  // have no code of their own here and fall back to "0409".
  const struct {
    LANGID system;
    const char *code;
    bool japanese;
  } cases[] = {
      {0x0409, "0409", false}, {0x0809, "0409", false}, {0x0407, "0407", false}, {0x0807, "0407", false},
      {0x040C, "040C", false}, {0x0C0C, "040C", false}, {0x0411, "0411", true},  {0x0C0A, "0409", false},
      {0x0811, "0411", true},  {0x0404, "0409", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.system);
    KvSetSystemDefaultLangID(c.system);
    char code[8];
    // The filler makes the call write its own terminator: four digits and a null take code[0] to
    // code[4], and code[5] must still be 'x'.
    memset(code, 'x', sizeof(code));
    EXPECT_EQ(GetLanguageID(code), 1u);
    EXPECT_STREQ(code, c.code);
    EXPECT_EQ(code[5], 'x') << "only five bytes are written";
    EXPECT_EQ(InstallSpeaksJapanese(), c.japanese);
  }
}

// Only an enabled Administrators entry counts, in the thread's token when it has one, else in
// the process token.
TEST_F(SetupSupportTest, AdministratorCheckNeedsAnEnabledAdministratorsGroup) {
  const struct {
    const char *name;
    std::vector<KvTokenGroup> process, thread;
    // Tells a thread without a token, where the process groups decide, from a thread whose token
    // has groups of its own.
    bool threadToken;
    BOOL administrator;
  } cases[] = {
      {"a plain user", {KvUsersGroup(kEnabled)}, {}, false, FALSE},
      {"an administrator", {KvUsersGroup(kEnabled), KvAdministratorsGroup(kEnabled)}, {}, false, TRUE},
      {"a deny-only entry", {KvAdministratorsGroup(SE_GROUP_USE_FOR_DENY_ONLY)}, {}, false, FALSE},
      {"a deny-only entry marked enabled", {KvAdministratorsGroup(SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_ENABLED)},
       {}, false, FALSE},
      {"a disabled entry", {KvAdministratorsGroup(SE_GROUP_MANDATORY)}, {}, false, FALSE},
      {"the thread token decides", {KvAdministratorsGroup(kEnabled)}, {KvUsersGroup(kEnabled)}, true, FALSE},
      {"an administrator thread", {KvUsersGroup(kEnabled)}, {KvAdministratorsGroup(kEnabled)}, true, TRUE},
      {"no groups", {}, {}, false, FALSE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the thread groups of one case would decide the next: "no groups" follows "an
    // administrator thread" and must still give FALSE.
    KvSecurityReset();
    KvSecuritySetGroups(FALSE, c.process.data(), (DWORD)c.process.size());
    if (c.threadToken) {
      KvSecuritySetGroups(TRUE, c.thread.data(), (DWORD)c.thread.size());
    }
    EXPECT_EQ(IsUserAdministrator(), c.administrator);
    // Checked in every case, since the SID made for the comparison has to be freed on the yes path
    // as well as on the no path.
    EXPECT_EQ(KvSecurityLiveSids(), 0u);
  }
  // A token that cannot be opened for another reason than its absence: no.
  KvSecurityReset();
  KvTokenGroup admin = KvAdministratorsGroup(kEnabled);
  // The process token alone would give yes, so the FALSE below shows that a failed open of the
  // thread token ends the check instead of falling back to the process.
  KvSecuritySetGroups(FALSE, &admin, 1);
  KvSecurityFailStep(KvStepOpenThreadToken, ERROR_ACCESS_DENIED, FALSE);
  EXPECT_FALSE(IsUserAdministrator());
}

TEST_F(SetupSupportTest, LoadIsRefusedWithTheMessageForAUser) {
  // Only Japanese has a refusal text of its own: German (0x0407) gets the English one, although
  // GetLanguageID has a code for it. A null text means that no box may appear.
  const struct {
    LANGID language;
    bool administrator;
    BOOL loaded;
    const char *text;
  } cases[] = {
      {0x0409, false, FALSE, kAdminEn},
      {0x0411, false, FALSE, kAdminJa},
      {0x0407, false, FALSE, kAdminEn},
      {0x0409, true, TRUE, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.language);
    KvSecurityReset();
    KvUserResetDialogs();
    // Set again after the dialogs are reset, because ExpectBox requires focus_ as the owner of
    // every box.
    KvUserSetFocus(focus_);
    KvSetSystemDefaultLangID(c.language);
    if (c.administrator) {
      KvTokenGroup admin = KvAdministratorsGroup(kEnabled);
      KvSecuritySetGroups(FALSE, &admin, 1);
    }
    EXPECT_EQ(InstallDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), c.loaded);
    EXPECT_EQ(KvUserMessageBoxCount(), c.text ? 1u : 0u);
    if (c.text) {
      ExpectBox(0, c.text, "Error", MB_ICONERROR);
    }
    // Every other reason succeeds without a check.
    EXPECT_TRUE(InstallDllMain(nullptr, 0, nullptr));
    // The count has not moved: reason 0 is DLL_PROCESS_DETACH, and it must not show a refused user
    // the message a second time.
    EXPECT_EQ(KvUserMessageBoxCount(), c.text ? 1u : 0u);
  }
}

TEST_F(SetupSupportTest, RebootOfferedAfterUninstall) {
  const struct {
    const char *name;
    LANGID language;
    int answer;
    // The security call made to fail; KvStepCount stands for none.
    KvSecurityStep failing;
    DWORD error;
    // TRUE only where disabling fails. AdjustTokenPrivileges can return success and still leave
    // ERROR_NOT_ALL_ASSIGNED as the last error, so its return value alone does not tell the
    // outcome.
    BOOL reportedOnly;
    bool held;
    DWORD reboots;
    bool failureBox;
  } cases[] = {
      {"no", 0x0409, IDNO, KvStepCount, 0, FALSE, true, 0, false},
      {"no, in Japanese", 0x0411, IDNO, KvStepCount, 0, FALSE, true, 0, false},
      {"yes", 0x0409, IDYES, KvStepCount, 0, FALSE, true, 1, false},
      {"yes, in Japanese", 0x0411, IDYES, KvStepCount, 0, FALSE, true, 1, false},
      {"the token does not open", 0x0409, IDYES, KvStepOpenProcessToken, ERROR_ACCESS_DENIED, FALSE, true, 0, true},
      {"no such privilege", 0x0409, IDYES, KvStepLookupPrivilege, ERROR_NO_SUCH_PRIVILEGE, FALSE, true, 0, true},
      {"the privilege is not held", 0x0409, IDYES, KvStepCount, 0, FALSE, false, 0, true},
      {"enabling fails", 0x0411, IDYES, KvStepEnablePrivilege, ERROR_ACCESS_DENIED, FALSE, true, 0, true},
      {"disabling reports an error", 0x0409, IDYES, KvStepDisablePrivilege, ERROR_NOT_ALL_ASSIGNED, TRUE, true, 1,
       true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    KvSecurityReset();
    KvUserResetDialogs();
    KvUserSetFocus(focus_);
    KvSetSystemDefaultLangID(c.language);
    KvSecurityHoldShutdownPrivilege(c.held);
    if (c.failing != KvStepCount) {
      KvSecurityFailStep(c.failing, c.error, c.reportedOnly);
    }
    // The answer has to be queued before the call, which shows the question and acts on the reply
    // before it returns.
    KvUserScriptAnswer(c.answer);
    // The result is 0 in every case, failures included, so the outcome is read from the boxes and
    // the reboot count.
    EXPECT_EQ(UninstUnInitialize(1, 2, 3), 0u);
    bool japanese = c.language == 0x0411;
    ExpectBox(0, japanese ? kRebootJa : kRebootEn, japanese ? kRebootCaptionJa : "Query", MB_ICONQUESTION | MB_YESNO);
    EXPECT_EQ(KvUserExitWindowsCount(), c.reboots);
    if (c.reboots) {
      EXPECT_EQ(KvUserExitWindowsFlags(), EWX_REBOOT);
    }
    // A failure box does not rule out a reboot: when disabling the privilege reports an error, one
    // reboot is requested and the box still appears.
    EXPECT_EQ(KvUserMessageBoxCount(), c.failureBox ? 2u : 1u);
    if (c.failureBox) {
      ExpectBox(1, kFailed, "Uninstall Error", MB_ICONERROR);
    }
    if (c.answer == IDNO) {
      EXPECT_EQ(KvSecurityPrivilegeCalls(), 0u) << "a no changes nothing";
    }
    // Left out for the case whose disabling step is itself made to fail. In every other case,
    // whether refused, failed or rebooted, the privilege must end up off.
    if (c.failing != KvStepDisablePrivilege) {
      EXPECT_FALSE(KvSecurityShutdownEnabled()) << "the privilege is disabled again";
    }
  }
  EXPECT_EQ(UninstInitialize(0, 0, 0), 0u);
}

TEST_F(SetupSupportTest, DisplayDriverCheckAsksTheScreensDriver) {
  // The software display: no driver answers the screen's escapes.
  EXPECT_EQ(DisplayDriverCheck(), 0u);
  // This package's driver on the board.
  RegistryStoreClear();
  RmCoreConfig config = RmCoreDefaultConfig();
  RmCoreReset(&config);
  DEVMODEW mode = GdiDevmode(640, 480, 8, 60);
  ASSERT_EQ(GdiBoardBoot(nullptr, &mode, &board_), GdiBoardReady);
  GdiConnectEscapes(&board_.driver);
  EXPECT_EQ(DisplayDriverCheck(), 1u);
  // The board is still running here and only the escapes are cut, so the return to 0 shows that
  // the check asks the screen's driver and does not look for the board.
  GdiConnectEscapes(nullptr);
  EXPECT_EQ(DisplayDriverCheck(), 0u);
}
