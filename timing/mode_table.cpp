// The library's constant tables: display modes with their timings, depths and pitches.
#include "timing.h"

// Holds the constant data that mode search and mode programming work from, with two small lookups
// over it. A display entry ties a size, refresh, group and mask to a timing record, or to null
// when TimProgramTable is to compute the timing by GTF. TimModeAllowed filters the entries, and
// from then on a mode travels as its index, so an index has meaning only against the present table
// order. The tables are const and static in lifetime, so pointers into them stay valid and are not
// freed.
#define R(ht, hd, hfp, hs, vt, vd, vfp, vs, clock, fl) {ht, hd, hfp, hs, vt, vd, vfp, vs, clock, fl}
// Under this flag the vertical fields count scan lines, so the 200-line records store a vDisplay
// of 400 and the 300-line ones 600.
#define DS TIMING_DOUBLE_SCAN

static const TimingRecord kTv320x200_50 = R(432, 320, 8, 24, 625, 400, 72, 2, 13400000, DS);
// This and the next record reach the same 59.94 Hz with different totals: 12587500 / (400 * 525)
// and 14098000 / (392 * 600). Their entries say 60, and that nominal number is what
// TimSelectRefresh compares.
static const TimingRecord kTv320x200_60b = R(400, 320, 8, 48, 525, 400, 56, 2, 12587500, DS);
static const TimingRecord kTv320x200_60a = R(392, 320, 8, 48, 600, 400, 72, 2, 14098000, DS);
static const TimingRecord kTv320x240_50 = R(400, 320, 8, 48, 625, 480, 32, 2, 12550000, DS);
static const TimingRecord kTv320x240_60b = R(400, 320, 8, 48, 525, 480, 16, 2, 12587500, DS);
static const TimingRecord kTv320x240_60a = R(392, 320, 8, 48, 600, 480, 36, 2, 14098000, DS);
// Both 50 Hz records of this size share hTotal 472, so the clock follows the line count: 472 * 625
// * 50 is 14750000, and 472 * 750 * 50 is 17700000.
static const TimingRecord kTv400x300_50b = R(472, 400, 8, 16, 625, 600, 11, 2, 14750000, DS);
static const TimingRecord kTv400x300_50a = R(472, 400, 8, 16, 750, 600, 48, 2, 17700000, DS);
static const TimingRecord kTv400x300_60 = R(520, 400, 8, 16, 700, 600, 16, 2, 21818000, DS);
// There is no line doubling here: 384 lines go out once each, leaving 625 - 384 - 79 - 2 = 160
// lines of back porch. The monitor entries of this size have no record and ask GTF for double scan
// instead.
static const TimingRecord kTv512x384_50 = R(640, 512, 8, 80, 625, 384, 79, 2, 20000000, 0);
static const TimingRecord kTv512x384_60b = R(640, 512, 8, 80, 525, 384, 46, 2, 20140000, 0);
static const TimingRecord kTv512x384_60a = R(624, 512, 8, 80, 600, 384, 71, 2, 22556800, 0);
static const TimingRecord kTv640x400_50 = R(800, 640, 16, 96, 625, 400, 72, 2, 25200000, 0);
static const TimingRecord kTv640x400_60b = R(800, 640, 16, 96, 525, 400, 56, 2, 25175000, 0);
static const TimingRecord kTv640x400_60a = R(784, 640, 24, 104, 600, 400, 72, 2, 28196000, 0);
// Totals, sync and clock match the 50 Hz 640x400 record, so the refresh is the same. The 80 extra
// lines come evenly out of the porches: the front goes from 72 to 32, the back from 151 to 111.
static const TimingRecord kTv640x480_50 = R(800, 640, 16, 96, 625, 480, 32, 2, 25200000, 0);
static const TimingRecord kTv640x480_60b = R(800, 640, 16, 96, 525, 480, 16, 2, 25175000, 0);
static const TimingRecord kTv640x480_60a = R(784, 640, 24, 104, 600, 480, 36, 2, 28196000, 0);
// Differs from kTv640x480_60b only in the vertical front porch, 11 lines instead of 16. The back
// porch grows from 27 to 32 lines, so the picture sits lower against the sync at an unchanged
// refresh.
static const TimingRecord k640x480_60 = R(800, 640, 16, 96, 525, 480, 11, 2, 25175000, 0);
static const TimingRecord k640x480_72 = R(832, 640, 24, 40, 520, 480, 10, 3, 31150000, 0);
static const TimingRecord k640x480_75 = R(840, 640, 16, 64, 500, 480, 2, 3, 31500000, 0);
static const TimingRecord k640x480_85 = R(832, 640, 40, 64, 505, 480, 2, 3, 35795000, 0);
static const TimingRecord k640x480_90 = R(832, 640, 48, 64, 506, 480, 2, 3, 37883000, 0);
static const TimingRecord k640x480_100 = R(848, 640, 48, 64, 509, 480, 2, 3, 43210000, 0);
static const TimingRecord k640x480_120 = R(848, 640, 48, 64, 515, 480, 2, 3, 52415000, 0);
static const TimingRecord kTv800x600_50a = R(944, 800, 8, 16, 750, 600, 48, 2, 35300000, 0);
static const TimingRecord kTv800x600_50b = R(944, 800, 8, 16, 625, 600, 11, 2, 29540000, 0);
static const TimingRecord kTv800x600_60 = R(1040, 800, 8, 32, 700, 600, 16, 2, 43636000, 0);
static const TimingRecord k800x600_60 = R(1056, 800, 40, 128, 628, 600, 2, 4, 40000000, 0);
static const TimingRecord k800x600_72 = R(1040, 800, 56, 120, 666, 600, 38, 6, 50000000, 0);
static const TimingRecord k800x600_75 = R(1056, 800, 16, 80, 625, 600, 2, 3, 49500000, 0);
static const TimingRecord k800x600_85 = R(1056, 800, 48, 88, 630, 600, 5, 4, 56557000, 0);
static const TimingRecord k800x600_90 = R(1056, 800, 64, 96, 632, 600, 5, 4, 60057000, 0);
static const TimingRecord k800x600_100 = R(1072, 800, 64, 88, 636, 600, 5, 5, 68287000, 0);
static const TimingRecord k800x600_120 = R(1088, 800, 64, 88, 643, 600, 5, 5, 83957000, 0);
// One record serves both 50 Hz groups, since its entry's group 0x30 matches either bit. With a
// front porch of one line, 750 - 690 - 1 - 2 = 57 lines are left behind the sync.
static const TimingRecord kTv920x690_50 = R(1108, 920, 16, 136, 750, 690, 1, 2, 40800000, 0);
static const TimingRecord kTv920x690_60 = R(1200, 920, 56, 176, 700, 690, 1, 2, 50181400, 0);
// From here on the records belong to entries of group 0x03, which either monitor bit admits.
static const TimingRecord k1024x768_60 = R(1344, 1024, 24, 136, 806, 768, 4, 6, 65000000, 0);
// The table also lists 72 Hz between this record and the 75 Hz one; that entry has a null record
// and is computed by GTF.
static const TimingRecord k1024x768_70 = R(1328, 1024, 24, 136, 806, 768, 4, 6, 75000000, 0);
static const TimingRecord k1024x768_75 = R(1312, 1024, 16, 96, 800, 768, 2, 3, 78750000, 0);
static const TimingRecord k1024x768_85 = R(1376, 1024, 72, 112, 807, 768, 2, 4, 94370000, 0);
static const TimingRecord k1024x768_90 = R(1376, 1024, 96, 104, 809, 768, 2, 4, 100227000, 0);
// Its entry has mask 0x00, so it is usable only while timingMask is 0. A restricted request for
// 120 Hz therefore ends on the 90 Hz entry, if that one is allowed.
static const TimingRecord k1024x768_100 = R(1392, 1024, 80, 112, 814, 768, 2, 4, 113750000, 0);
static const TimingRecord k1024x768_120 = R(1408, 1024, 88, 112, 823, 768, 2, 5, 139091000, 0);
static const TimingRecord k1152x864_60 = R(1520, 1152, 80, 120, 895, 864, 2, 6, 81614000, 0);
static const TimingRecord k1152x864_72 = R(1536, 1152, 80, 120, 901, 864, 2, 6, 99631000, 0);
static const TimingRecord k1152x864_75 = R(1552, 1152, 80, 128, 902, 864, 2, 10, 105000000, 0);
static const TimingRecord k1152x864_85 = R(1552, 1152, 80, 128, 907, 864, 2, 10, 119660000, 0);
static const TimingRecord k1152x864_90 = R(1560, 1152, 136, 128, 910, 864, 2, 10, 127760000, 0);
static const TimingRecord k1152x864_100 = R(1568, 1152, 88, 128, 915, 864, 2, 10, 143182000, 0);
static const TimingRecord k1152x864_120 = R(1584, 1152, 152, 128, 926, 864, 2, 11, 176030000, 0);
// The only 1280x1024 entry with a non-zero mask uses this record, so a restricted request at this
// size stays at 60 Hz.
static const TimingRecord k1280x1024_60 = R(1696, 1280, 72, 128, 1066, 1024, 2, 4, 108488000, 0);
static const TimingRecord k1280x1024_72 = R(1728, 1280, 96, 136, 1067, 1024, 2, 4, 132769000, 0);
static const TimingRecord k1280x1024_75 = R(1688, 1280, 16, 144, 1066, 1024, 2, 3, 135000000, 0);
static const TimingRecord k1280x1024_85 = R(1744, 1280, 104, 136, 1075, 1024, 2, 4, 159290000, 0);
static const TimingRecord k1280x1024_90 = R(1744, 1280, 112, 144, 1078, 1024, 2, 5, 169134000, 0);
static const TimingRecord k1280x1024_100 = R(1752, 1280, 112, 144, 1084, 1024, 2, 5, 189900000, 0);

// The mask lists the timingMask bits an entry tolerates: 0x03 passes with either bit set, 0x02
// with that bit alone, 0x00 with none. In flags, 0x104 is encoder mode number 4 plus the GTF
// double-scan bit; TimProgramTable looks at that bit only when the record is null, as a record
// carries its own flag.
#define E(group, mask, w, h, hz, flags, rec) {group, mask, w, h, hz, flags, rec}
// One GTF entry per refresh of a monitor resolution.
#define GTF7(group, w, h, flags)                                                                               \
  E(group, 0x03, w, h, 60, flags, nullptr), E(group, 0x03, w, h, 72, flags, nullptr),                          \
      E(group, 0x03, w, h, 75, flags, nullptr), E(group, 0x03, w, h, 85, flags, nullptr),                      \
      E(group, 0x03, w, h, 90, flags, nullptr), E(group, 0x03, w, h, 100, flags, nullptr),                     \
      E(group, 0x03, w, h, 120, flags, nullptr)

// Entries of one resolution are contiguous, resolutions ascend and refreshes ascend within one:
// the search and the refresh choice rely on that order.
const TimingTableEntry kTimingTable[] = {
    E(0x20, 0x03, 320, 200, 50, 0x104, &kTv320x200_50),
    E(0x10, 0x03, 320, 200, 50, 0x101, &kTv320x200_50),
    E(0x08, 0x03, 320, 200, 60, 0x102, &kTv320x200_60b),
    E(0x04, 0x03, 320, 200, 60, 0x103, &kTv320x200_60a),
    GTF7(0x01, 320, 200, 0x100),
    E(0x20, 0x03, 320, 240, 50, 0x104, &kTv320x240_50),
    E(0x10, 0x03, 320, 240, 50, 0x101, &kTv320x240_50),
    E(0x08, 0x03, 320, 240, 60, 0x102, &kTv320x240_60b),
    E(0x04, 0x03, 320, 240, 60, 0x103, &kTv320x240_60a),
    GTF7(0x01, 320, 240, 0x100),
    E(0x20, 0x03, 400, 300, 50, 0x105, &kTv400x300_50b),
    E(0x10, 0x03, 400, 300, 50, 0x100, &kTv400x300_50a),
    E(0x0C, 0x03, 400, 300, 60, 0x106, &kTv400x300_60),
    GTF7(0x01, 400, 300, 0x100),
    GTF7(0x03, 480, 360, 0x100),
    E(0x20, 0x03, 512, 384, 50, 0x004, &kTv512x384_50),
    E(0x10, 0x03, 512, 384, 50, 0x001, &kTv512x384_50),
    E(0x08, 0x03, 512, 384, 60, 0x002, &kTv512x384_60b),
    E(0x04, 0x03, 512, 384, 60, 0x003, &kTv512x384_60a),
    GTF7(0x01, 512, 384, 0x100),
    E(0x20, 0x03, 640, 400, 50, 0x004, &kTv640x400_50),
    E(0x10, 0x03, 640, 400, 50, 0x001, &kTv640x400_50),
    E(0x08, 0x03, 640, 400, 60, 0x002, &kTv640x400_60b),
    E(0x04, 0x03, 640, 400, 60, 0x003, &kTv640x400_60a),
    E(0x01, 0x03, 640, 400, 60, 0, nullptr),
    E(0x01, 0x03, 640, 400, 72, 0, nullptr),
    E(0x01, 0x03, 640, 400, 75, 0, nullptr),
    E(0x01, 0x03, 640, 400, 85, 0, nullptr),
    E(0x01, 0x03, 640, 400, 100, 0, nullptr),
    E(0x01, 0x03, 640, 400, 120, 0, nullptr),
    E(0x20, 0x03, 640, 480, 50, 0x004, &kTv640x480_50),
    E(0x10, 0x03, 640, 480, 50, 0x001, &kTv640x480_50),
    E(0x08, 0x03, 640, 480, 60, 0x002, &kTv640x480_60b),
    E(0x04, 0x03, 640, 480, 60, 0x003, &kTv640x480_60a),
    E(0x01, 0x03, 640, 480, 60, 0, &k640x480_60),
    E(0x01, 0x03, 640, 480, 72, 0, &k640x480_72),
    E(0x01, 0x03, 640, 480, 75, 0, &k640x480_75),
    E(0x01, 0x03, 640, 480, 85, 0, &k640x480_85),
    E(0x01, 0x03, 640, 480, 90, 0, &k640x480_90),
    E(0x01, 0x03, 640, 480, 100, 0, &k640x480_100),
    E(0x01, 0x03, 640, 480, 120, 0, &k640x480_120),
    E(0x10, 0x03, 800, 600, 50, 0x000, &kTv800x600_50a),
    E(0x20, 0x03, 800, 600, 50, 0x005, &kTv800x600_50b),
    E(0x0C, 0x03, 800, 600, 60, 0x006, &kTv800x600_60),
    E(0x01, 0x03, 800, 600, 60, 0, &k800x600_60),
    E(0x01, 0x03, 800, 600, 72, 0, &k800x600_72),
    E(0x01, 0x03, 800, 600, 75, 0, &k800x600_75),
    E(0x01, 0x03, 800, 600, 85, 0, &k800x600_85),
    E(0x01, 0x03, 800, 600, 90, 0, &k800x600_90),
    E(0x01, 0x03, 800, 600, 100, 0, &k800x600_100),
    E(0x01, 0x03, 800, 600, 120, 0, &k800x600_120),
    E(0x30, 0x03, 920, 690, 50, 0x000, &kTv920x690_50),
    E(0x0C, 0x03, 920, 690, 60, 0x006, &kTv920x690_60),
    GTF7(0x01, 920, 690, 0x000),
    E(0x03, 0x03, 1024, 768, 60, 0, &k1024x768_60),
    E(0x03, 0x03, 1024, 768, 70, 0, &k1024x768_70),
    E(0x03, 0x03, 1024, 768, 72, 0, nullptr),
    E(0x03, 0x03, 1024, 768, 75, 0, &k1024x768_75),
    E(0x03, 0x03, 1024, 768, 85, 0, &k1024x768_85),
    E(0x03, 0x03, 1024, 768, 90, 0, &k1024x768_90),
    E(0x03, 0x00, 1024, 768, 100, 0, &k1024x768_100),
    E(0x03, 0x00, 1024, 768, 120, 0, &k1024x768_120),
    E(0x03, 0x03, 1152, 864, 60, 0, &k1152x864_60),
    E(0x03, 0x03, 1152, 864, 72, 0, &k1152x864_72),
    E(0x03, 0x03, 1152, 864, 75, 0, &k1152x864_75),
    E(0x03, 0x00, 1152, 864, 85, 0, &k1152x864_85),
    E(0x03, 0x00, 1152, 864, 90, 0, &k1152x864_90),
    E(0x03, 0x00, 1152, 864, 100, 0, &k1152x864_100),
    E(0x03, 0x00, 1152, 864, 120, 0, &k1152x864_120),
    E(0x03, 0x03, 1280, 1024, 60, 0, &k1280x1024_60),
    E(0x03, 0x00, 1280, 1024, 72, 0, &k1280x1024_72),
    E(0x03, 0x00, 1280, 1024, 75, 0, &k1280x1024_75),
    E(0x03, 0x00, 1280, 1024, 85, 0, &k1280x1024_85),
    E(0x03, 0x00, 1280, 1024, 90, 0, &k1280x1024_90),
    E(0x03, 0x00, 1280, 1024, 100, 0, &k1280x1024_100),
    E(0x03, 0x02, 1600, 1200, 60, 0, nullptr),
    E(0x03, 0x02, 1600, 1200, 72, 0, nullptr),
    E(0x03, 0x02, 1600, 1200, 75, 0, nullptr),
    E(0x03, 0x02, 1600, 1200, 85, 0, nullptr),
};
// The table has no end marker, so walks over it must stop at this count. It is a signed int to
// compare directly with entry indexes, where a negative value can mean that nothing was found.
const int kTimingTableCount = (int)(sizeof(kTimingTable) / sizeof(kTimingTable[0]));

// The code ends up in bits 8 and 9 of CHIP_FB_CONFIG, so it must stay within 0 to 3. The 16-bit
// masks give five bits per colour and leave bit 15 out. A depth not listed, such as 24, makes
// TimFindNearestMode return -2.
const DepthInfo kDepths[3] = {
    {8, 1, 0, 0, 0},
    {16, 2, 0x7C00, 0x3E0, 0x1F},
    {32, 3, 0xFF0000, 0xFF00, 0xFF},
};

// 1280 shares the 1152 code: the chip has no code of its own for it.
const PitchInfo kPitches[13] = {
    {320, 10}, {400, 13}, {480, 15}, {512, 16}, {640, 20}, {800, 25}, {960, 30},
    {1024, 32}, {1152, 36}, {1280, 36}, {1600, 50}, {1800, 50}, {1920, 50},
};

// Null is the answer for an unsupported depth, so callers must test it before reading a field;
// TimProgramMode falls back to code 0.
const DepthInfo *TimFindDepth(uint32_t depth) {
  for (const DepthInfo &d : kDepths) {
    if (d.depth == depth) {
      return &d;
    }
  }
  return nullptr;
}

// The range tests come first and guard the table read, so -1 and TIMING_NO_ENTRY simply give
// false. Any one of the four TV group bits is enough.
bool TimIsTvEntry(int entry) {
  return entry >= 0 && entry < kTimingTableCount && (kTimingTable[entry].group & GROUP_TV) != 0;
}
