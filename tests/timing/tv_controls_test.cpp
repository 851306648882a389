// Command 0x1002, the TV-out controls: the slot table, each control's operations, its registry
// store and read back, and the sets that change the encoder or the mode on screen.
#include "timing_fixture.h"

// Operations of a control. Get and set work on the running state, store and read on the registry,
// and test checks a value as a set would but changes nothing.
enum { kQuery = 0, kSet = 1, kGet = 2, kRange = 4, kTest = 17, kStore = 33, kRead = 34, kDefault = 66 };

class TvControlTest : public TimingTest {
protected:
  // A TV mode on screen: TV output in this group, a TV connected.
  void StartTv(uint32_t group, uint32_t width = 640, uint32_t height = 480) {
    // Both values must be stored before Start, since initialisation takes the groups from the
    // registry.
    SetDword("TimingGroup", group);
    SetDword("TvTimingGroup", group);
    // With this status the connection sense finds a TV, as the encoder tests show.
    Start([](KvxConfig &config) { config.tvSenseStatus = 0x0C; });
    ASSERT_EQ(SetMode(width, height, 16, 0), 0);
    // The tests that use this helper rely on a TV entry being on screen; a monitor entry would
    // make their sets come back with 2.
    ASSERT_TRUE(TimIsTvEntry(context_->chosenEntry));
  }
  // Valid only after a mode set. The entry is looked up at each call, so it follows a control that
  // sets the mode again.
  const TimingTableEntry &Current() { return kTimingTable[context_->chosenEntry]; }
};

TEST_F(TvControlTest, SlotTableAndRefusals) {
  Start();
  // Three kinds of refusal: 0 for an id without a control behind it, 5 for an operation the
  // control does not have, and 2 for a control that cannot work in the present state.
  struct Case {
    uint32_t id;
    uint16_t operation;
    LONG result;
  } cases[] = {
      {20, kQuery, 0}, {12, kQuery, 0}, {0, kQuery, 0}, {19, kQuery, 0}, {0xFFFFFFFF, kQuery, 0},
      {7, kDefault, 5}, {7, kSet, 5}, {7, kStore, 5}, {8, 3, 5}, {3, 99, 5}, {14, kRange, 5}, {14, kStore, 5},
      {10, kQuery, 2},  // no TV entry on screen
      {18, kQuery, 2},  // no mode on screen at all
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Control(c.id, c.operation), c.result) << c.id << " op " << c.operation;
  }
  // A context that was zeroed but never initialised is refused with -2, the same as no context at
  // all.
  TimingContext bare = {};
  TvControlRequest request = {};
  int32_t answer[8];
  void *blocks[2] = {&request, answer};
  EXPECT_EQ(VEMTAB2(&bare, 0x1002, 3, blocks), -2);
  EXPECT_EQ(VEMTAB2(nullptr, 0x1002, 3, blocks), -2);
}

TEST_F(TvControlTest, EncoderControlsAreAbsentWithoutAnEncoder) {
  Start([](KvxConfig &config) { config.tvEncoder = false; });
  // Without an encoder ids 3 to 11 answer 0, just like ids that do not exist, so a caller cannot
  // tell the two apart.
  for (uint32_t id = 3; id <= 11; id++) {
    EXPECT_EQ(Control(id, kQuery), 0) << id;
    EXPECT_EQ(Control(id, kDefault), 0) << id;
  }
  // Refresh rate and screen position do not depend on the encoder. Control 18 still needs a mode
  // on screen, hence the mode set before it is asked.
  EXPECT_EQ(Control(14, kQuery), 1);
  ASSERT_EQ(SetMode(640, 480, 8, 60), 0);
  EXPECT_EQ(Control(18, kQuery), 1);
}

TEST_F(TvControlTest, AnswersOnAMonitorBeforeAnyModeSet) {
  Start();
  // The answer is the first word of the answer block, the result what the command returns.
  // Brightness is counted in steps above 51: the default register value 69 is step 18, and the top
  // step 29 stands for 80.
  struct Case {
    uint32_t id;
    uint16_t operation;
    int32_t answer;
    LONG result;
  } cases[] = {
      {3, kQuery, 1, 1},  {3, kGet, 0, 1},  {3, kRange, 3, 2},  {3, kDefault, 0, 1},
      {4, kQuery, 2, 1},  {4, kGet, 1, 1},  {4, kRange, 3, 2},  {4, kDefault, 1, 1},
      {5, kQuery, 2, 1},  {5, kGet, 1, 1},  {5, kRange, 3, 2},  {5, kDefault, 1, 1},
      {6, kQuery, 2, 1},  {6, kGet, 3, 1},  {6, kRange, 3, 2},  {6, kDefault, 3, 1},
      {7, kQuery, 1, 1},  {7, kGet, 0, 1},  {7, kRange, 3, 1},
      {8, kQuery, 2, 1},  {8, kGet, 18, 1}, {8, kRange, 29, 2}, {8, kDefault, 18, 1},
      {9, kQuery, 2, 1},  {9, kGet, 0, 1},  {9, kRange, 1, 2},  {9, kDefault, 0, 1},
      {11, kQuery, 2, 1}, {11, kGet, 1, 1}, {11, kRange, 1, 2}, {11, kDefault, 1, 1},
      {14, kQuery, 1, 1},
  };
  for (const Case &c : cases) {
    LONG result = -99;
    EXPECT_EQ(ControlAnswer(c.id, c.operation, &result), c.answer) << c.id << " op " << c.operation;
    EXPECT_EQ(result, c.result) << c.id << " op " << c.operation;
  }
  // Sets that need a TV mode are refused, and tests change nothing.
  EXPECT_EQ(Control(4, kSet, 2), 2);
  // Step 30 is one past the range and gives 4 even though no TV mode is on screen.
  EXPECT_EQ(Control(8, kSet, 30), 4);
  EXPECT_EQ(Control(8, kTest, 29), 1);
  // The tested step 29 would have made this 80.
  EXPECT_EQ(context_->tvBrightness, 69);
}

TEST_F(TvControlTest, StoresReadBackThroughTheRegistry) {
  Start();
  // The rows build on each other in one registry, so their order matters. A store refused with 4
  // leaves the value of the row before. Controls 5 and 9 share TvTimingGroup and each keeps the
  // other's choice: after 0x10, variant 1 gives 0x20, then standard 1 gives 0x08, then variant 0
  // gives 0x04. Standard 0 reads back as 2.
  struct Case {
    uint32_t id;
    int32_t value;
    LONG result;
    const char *name;
    uint32_t stored;   // 0xDEADBEEF: nothing stored
    int32_t readBack;
  } cases[] = {
      {4, 2, 1, "TvFlickerFilter", 2, 2},
      {8, 10, 1, "TvBrightness", 61, 10},
      {8, 30, 4, "TvBrightness", 61, 10},
      {11, 0, 1, "TvContrast", 0, 0},
      {6, 2, 1, "TvOutputPort", 0, 2},   // register 8's port bits are kept
      {6, 1, 1, "TvOutputPort", 2, 1},
      {3, 1, 1, "TimingGroup", 4, 1},
      {3, 2, 1, "TimingGroup", 6, 2},
      {3, 3, 4, "TimingGroup", 6, 2},
      {3, 0, 1, "TimingGroup", 3, 0},
      {5, 0, 1, "TvTimingGroup", 0x10, 2},
      {9, 1, 1, "TvTimingGroup", 0x20, 1},
      {5, 1, 1, "TvTimingGroup", 0x08, 1},
      {9, 0, 1, "TvTimingGroup", 0x04, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Control(c.id, kStore, c.value), c.result) << c.id << " = " << c.value;
    // Checks the raw value in the store, since the read back below goes through the library's own
    // conversion and could hide a wrong one.
    EXPECT_EQ(Dword(c.name), c.stored) << c.id << " = " << c.value;
    LONG result = -99;
    EXPECT_EQ(ControlAnswer(c.id, kRead, &result), c.readBack) << c.id << " = " << c.value;
    EXPECT_EQ(result, 1);
  }
  // While the start group selects TV, the standard and variant follow it there too.
  EXPECT_EQ(Control(3, kStore, 1), 1);
  // Needs the store just before it: with TimingGroup at 3, the monitor choice, the standard would
  // go to TvTimingGroup only.
  EXPECT_EQ(Control(5, kStore, 0), 1);
  EXPECT_EQ(Dword("TvTimingGroup"), 0x10u);
  EXPECT_EQ(Dword("TimingGroup"), 0x10u);
  // Nothing of this reached the context.
  EXPECT_EQ(context_->tvGroup, 4);
  // 61 was stored above, yet the running value is still the default.
  EXPECT_EQ(context_->tvBrightness, 69);
}

TEST_F(TvControlTest, TvPositionStoresTextAndSteps) {
  StartTv(4);
  int32_t answer[8] = {};
  // Both axes go into one number as a sum, 3 * 65536 - 5 = 196603. The negative x borrows from the
  // upper half, which then holds 2, so reading back must undo the borrow to return 3.
  EXPECT_EQ(Control(10, kStore, -5, 3), 1);
  // Six digits and the terminator make 7 bytes. The name ends in x8 although the mode on screen
  // has 16 bits.
  EXPECT_EQ(Value("TvPos640x480x8"), std::string("196603", 7));
  EXPECT_EQ(Control(10, kRead, 0, 0, answer), 1);
  EXPECT_EQ(answer[2], -5);
  EXPECT_EQ(answer[3], 3);
  // The limits are 25 across and 20 down, and 26 and 21 are each one past them. Stores and sets
  // are held to the same limits.
  EXPECT_EQ(Control(10, kStore, 26, 0), 4);
  EXPECT_EQ(Control(10, kSet, 0, 21), 4);
  EXPECT_EQ(Control(10, kTest, 25, -20), 1);
  // Neither the stored -5 nor the tested 25 has moved the picture.
  EXPECT_EQ(context_->tvX, 0);
  EXPECT_EQ(Control(10, kSet, 3, -1), 1);
  LONG x, y;
  // Reads where the simulated encoder has really been stepped to, apart from what the context
  // remembers.
  KvxTvPosition(&x, &y);
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, -1);
  EXPECT_EQ(Control(10, kGet, 0, 0, answer), 1);
  EXPECT_EQ(answer[2], 3);
  EXPECT_EQ(answer[3], -1);
  EXPECT_EQ(answer[4], 0);
  EXPECT_EQ(Control(10, kRange, 0, 0, answer), 2);
  EXPECT_EQ(answer[2], 25);
  EXPECT_EQ(answer[3], 20);
}

TEST_F(TvControlTest, ScreenPositionMovesTheMonitorPicture) {
  Start();
  ASSERT_EQ(SetMode(640, 480, 8, 60), 0);
  int32_t answer[8] = {};
  EXPECT_EQ(Control(18, kStore, 7, -2), 1);
  // Here x is in the upper half and y in the lower, the reverse of the TV position: 7 gives 0x0007
  // and -2 gives 0xFFFE. The name also carries the refresh, so each refresh of a mode has its own
  // offset.
  EXPECT_EQ(Dword("640x480x8x60"), 0x0007FFFEu);
  EXPECT_EQ(Control(18, kRead, 0, 0, answer), 1);
  EXPECT_EQ(answer[2], 7);
  EXPECT_EQ(answer[3], -2);
  EXPECT_EQ(Control(18, kSet, 21, 0), 4);
  EXPECT_EQ(Control(18, kStore, 0, -21), 4);
  // Three cells left is more than the 16-pixel porch allows: clamped to 2, kept so.
  EXPECT_EQ(Control(18, kSet, 3, 2), 1);
  // The register counts cells of 8 pixels. The 16-pixel porch is two cells, and using up both
  // brings the value down to the end of the picture, 640 / 8 = 80.
  EXPECT_EQ(KvxCrtcRegister(0x04), 640 / 8);
  // The register holds only the low eight bits: 11 - 2 + 480 - 1 = 488, or 0x1E8, leaves 0xE8.
  EXPECT_EQ(KvxCrtcRegister(0x10), (11 - 2 + 480 - 1) & 0xFF);
  EXPECT_EQ(Control(18, kGet, 0, 0, answer), 1);
  // The clamped offset is reported and not the 3 that was asked for.
  EXPECT_EQ(answer[2], 2);
  EXPECT_EQ(answer[3], 2);
  EXPECT_EQ(Dword("640x480x8x60"), 0x0007FFFEu);   // a set stores nothing
  // The timing kept in the context stays as it was without the offset, although the registers have
  // moved.
  EXPECT_EQ(context_->timing.hFrontPorch, 16u);
}

TEST_F(TvControlTest, RefreshRateControl) {
  Start();
  struct Get {
    uint32_t width, height, depth;
    LONG result;
    uint32_t capability, refresh;
  } gets[] = {
      {800, 600, 16, 1, 7, 60},
      {1024, 768, 16, 1, 3, 60},
      {1000, 700, 8, 4, 0, 0},
      {640, 480, 24, 4, 0, 0},
  };
  for (const Get &g : gets) {
    // Words 2 to 4 name the mode, word 5 is the check word, word 6 the refresh and word 7 is
    // handed back unchanged. A mode that is not supported exactly as named gives 4 and is not
    // replaced by a near one.
    uint32_t request[8] = {0, 0x00020000, g.width, g.height, g.depth, 0, 0, 0x77};
    uint32_t answer[8] = {};
    // The operation sits in the header that overlays the first words, so it is written through the
    // structure.
    TvControlRequest *header = (TvControlRequest *)request;
    header->operation = kGet;
    void *blocks[2] = {request, answer};
    EXPECT_EQ(Call(0x1002, 14, blocks), g.result) << g.width;
    if (g.result == 1) {
      EXPECT_EQ(answer[2], g.width);
      EXPECT_EQ(answer[5], g.capability) << g.width;
      EXPECT_EQ(answer[6], g.refresh) << g.width;
      EXPECT_EQ(answer[7], 0x77u);
    }
  }
  uint32_t request[8] = {0, 0, 800, 600, 16, 0, 75, 0};
  ((TvControlRequest *)request)->operation = kSet;
  uint32_t answer[8] = {};
  void *blocks[2] = {request, answer};
  EXPECT_EQ(Call(0x1002, 14, blocks), 1);
  EXPECT_EQ(Value("RefreshRate800x600x16"), std::string("75", 3));
  ModeRequest mode;
  // 60 Hz is asked for and 75 comes back, so the set works by way of the registry override.
  EXPECT_EQ(SetMode(800, 600, 16, 60, &mode), 0);
  EXPECT_EQ(mode.refresh, 75u);
  request[6] = 0;   // no override any more
  EXPECT_EQ(Call(0x1002, 14, blocks), 1);
  // Asks for a rate other than 60 and 75, so that neither the old override nor the earlier request
  // can pass for the right answer.
  EXPECT_EQ(SetMode(800, 600, 16, 72, &mode), 0);
  EXPECT_EQ(mode.refresh, 72u);
  request[5] = 1;   // a check word other than 0
  EXPECT_EQ(Call(0x1002, 14, blocks), 4);
  // Width, height and depth of 0 name the mode on screen.
  request[2] = request[3] = request[4] = request[5] = 0;
  // The last mode set was 800x600 at 16 bits, so the zeros must lead to the same value name as
  // before.
  request[6] = 85;
  EXPECT_EQ(Call(0x1002, 14, blocks), 1);
  EXPECT_EQ(Value("RefreshRate800x600x16"), std::string("85", 3));
}

TEST_F(TvControlTest, FlickerFilterAppliesToItsEncoderModesOnly) {
  // In encoder mode 2 the filter reaches register 1 at once. In mode 3 the set is refused with 2
  // and the register keeps the default 1.
  struct Case {
    uint32_t group;
    LONG result;
    BYTE reg1;
  } cases[] = {{8, 1, 2}, {4, 2, 1}};   // 640x480 60 Hz: variant B is encoder mode 2, A is 3
  for (const Case &c : cases) {
    StartTv(c.group);
    EXPECT_EQ(Control(4, kSet, 2), c.result) << c.group;
    EXPECT_EQ(KvxTvEncoderRegister(1), c.reg1) << c.group;
    // 4 is out of range, but in the encoder mode without the filter the answer is still 2: the
    // state is checked before the value.
    EXPECT_EQ(Control(4, kSet, 4), c.result == 1 ? 4 : 2);
    TearDown();
    SetUp();
  }
}

TEST_F(TvControlTest, EncoderSettingsReachTheEncoderWhileTvIsShown) {
  StartTv(4);
  // Step 10 is 51 + 10 = 61 in the register.
  EXPECT_EQ(Control(8, kSet, 10), 1);
  EXPECT_EQ(KvxTvEncoderRegister(4), 61);
  EXPECT_EQ(ControlAnswer(8, kGet), 10);
  EXPECT_EQ(Control(6, kSet, 0), 1);
  // The port is in the low bits and the contrast in bit 7. Port 0 turns the initial 0x83 into
  // 0x81, and switching the contrast off below leaves 0x01, so each control must keep the other's
  // bits.
  EXPECT_EQ(KvxTvEncoderRegister(8), 0x81);
  EXPECT_EQ(ControlAnswer(6, kGet), 0);
  EXPECT_EQ(Control(11, kSet, 0), 1);
  EXPECT_EQ(KvxTvEncoderRegister(8), 0x01);
  EXPECT_EQ(Control(11, kSet, 2), 4);
  EXPECT_EQ(ControlAnswer(11, kGet), 0);
  EXPECT_EQ(ControlAnswer(3, kGet), 1);
  // The same query answers 2 while no TV mode is shown.
  EXPECT_EQ(ControlAnswer(5, kQuery), 1);
  EXPECT_EQ(ControlAnswer(7, kGet), 1);   // the connected TV of the fixture
}

TEST_F(TvControlTest, StandardAndVariantSetTheModeAgain) {
  StartTv(4);
  EXPECT_EQ(ControlAnswer(9, kQuery), 1);
  // The set does not wait for the next mode set: it moves the group from 4 to 0x10 and brings the
  // 50 Hz entry on screen.
  EXPECT_EQ(Control(5, kSet, 0), 1);
  EXPECT_EQ(context_->tvGroup, 0x10);
  EXPECT_EQ(context_->activeGroup, 0x10);
  EXPECT_EQ(Current().group, 0x10);
  EXPECT_EQ(Current().refresh, 50);
  EXPECT_EQ(KvxCrtcRegister(0x29) & 0x02, 0x02);
  // Standard 0 is reported as 2, as it is when read from the registry.
  EXPECT_EQ(ControlAnswer(5, kGet), 2);
  // Changes the variant within the standard just chosen, from 0x10 to 0x20, and does not fall back
  // to 0x08.
  EXPECT_EQ(Control(9, kSet, 1), 1);
  EXPECT_EQ(context_->tvGroup, 0x20);
  EXPECT_EQ(Current().group, 0x20);
  EXPECT_EQ(ControlAnswer(9, kGet), 1);
  EXPECT_EQ(KvxTvEncoderRegister(0), 4);   // 640x480 50 Hz variant B's encoder mode
}

TEST_F(TvControlTest, OutputSelectSwitchesBetweenMonitorAndTv) {
  Start([](KvxConfig &config) { config.tvSenseStatus = 0x0C; });
  // A mode without a TV counterpart, so that the switch has nothing to go to.
  ASSERT_EQ(SetMode(1600, 1200, 8, 0), 0);
  // No TV entry at 1600x1200: refused, and nothing changes.
  EXPECT_EQ(Control(3, kSet, 1), 2);
  EXPECT_EQ(context_->activeGroup, 3);
  EXPECT_EQ(Control(3, kTest, 0), 1);
  EXPECT_EQ(context_->activeGroup, 3);
  EXPECT_EQ(context_->current.width, 1600u);

  ASSERT_EQ(SetMode(640, 480, 16, 0), 0);
  // The test answers that the switch would work, but the group must still be the monitor's
  // afterwards.
  EXPECT_EQ(Control(3, kTest, 1), 1);
  EXPECT_EQ(context_->activeGroup, 3);
  EXPECT_EQ(Control(3, kSet, 1), 1);
  EXPECT_EQ(context_->activeGroup, 4);
  EXPECT_TRUE(TimIsTvEntry(context_->chosenEntry));
  EXPECT_EQ(ControlAnswer(3, kGet), 1);
  EXPECT_EQ(Control(10, kQuery), 1);
  EXPECT_EQ(Control(3, kSet, 0), 1);
  EXPECT_EQ(context_->activeGroup, 3);
  EXPECT_FALSE(TimIsTvEntry(context_->chosenEntry));
  // 0 to 2 are the selections; 3 is refused by the set as it is by the store.
  EXPECT_EQ(Control(3, kSet, 3), 4);
}
