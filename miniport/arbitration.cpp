// KVX display-FIFO arbitration: the display refresh, an overlay stream and the rest of the chip
// share one memory interface. A small simulation of the three FIFOs finds the low-water marks,
// burst sizes and priorities under which none of them runs dry.
#include "bios.h"

#define PAGE_MISS 11
#define LATENCY 9
#define PAGE_FACTOR 2
#define MEDIA_DRAIN 33000

enum Agent { AgentVideo = 0, AgentGraphics = 1, AgentMedia = 2, AgentNone = 3 };

// Signed arithmetic, truncating toward zero as the chip's tables were worked out; 64-bit so that
// no product of a rate and a time overflows.
typedef int64_t Num;

// level is in bytes relative to the point where a FIFO asks for memory: below 0 it waits for a
// burst. Drains are bytes per millisecond (kHz times bytes per pixel), so nanoseconds times drain
// over 1000000 gives bytes: 100 ns at 200000 drains 20.
struct ArbitrationState {
  Num graphicsDrain, videoDrain, mediaDrain;
  Num gb, vb;
  Num level[3];          // by agent
  Num worstVideo, worstGraphics;
  bool first[3];
  int agent;
  int priority;
  bool valid;
};

struct Simulation {
  Num bytes;             // bytes per memory cycle
  Num width;             // memory width in bits
  Num mclk;
  bool video;
};

static Num magnitude(Num v) { return v < 0 ? -v : v; }

// Time of x memory cycles in nanoseconds.
static Num cycles(const Simulation &s, Num x) { return x * 1000000 / s.mclk; }

// The served FIFO is excepted because iterate has already charged its drain together with its
// burst.
static void fall(ArbitrationState &a, int except, Num m) {
  const Num drains[3] = {a.videoDrain, a.graphicsDrain, a.mediaDrain};
  for (int i = 0; i < 3; i++) {
    if (i != except) {
      a.level[i] -= m * drains[i] / 1000000;
    }
  }
}

// The first agent in priority order whose level is below 0. Priority 0 puts video ahead of
// graphics, 1 the reverse; media comes last in both.
static int next_agent(const ArbitrationState &a, bool video) {
  static const int kOrders[2][3] = {{AgentVideo, AgentGraphics, AgentMedia}, {AgentGraphics, AgentVideo, AgentMedia}};
  for (int agent : kOrders[a.priority]) {
    if ((agent != AgentVideo || video) && a.level[agent] < 0) {
      return agent;
    }
  }
  return AgentNone;
}

// Serves one burst per pass until no FIFO is below 0, or marks the state invalid when a limit is
// broken or more than 100 bursts were needed. worstVideo and worstGraphics keep the lowest levels
// across the calls made by one configuration.
static void iterate(const Simulation &s, ArbitrationState &a) {
  int last = a.agent;
  Num sv = 0, sg = 0;
  for (int n = 1;; n++) {
    Num cv = 0;
    if (s.video) {
      // The dip noted on an earlier pass is folded in before the exit test below, so the last
      // burst's dip counts too.
      a.worstVideo = a.worstVideo < sv ? a.worstVideo : sv;
      cv = ((a.vb * 1000000 / s.bytes) / s.mclk) * a.videoDrain / 1000000 + a.worstVideo - a.vb;
    }
    a.worstGraphics = a.worstGraphics < sg ? a.worstGraphics : sg;
    Num cg = (((a.gb / s.bytes) * 1000000) / s.mclk) * a.graphicsDrain / 1000000 + a.worstGraphics - a.gb;
    int agent = next_agent(a, s.video);
    if (agent == AgentNone) {
      return;
    }
    // Page-miss weight: none while the same agent goes on, double for its first burst, single when
    // it comes back later.
    Num e = agent == last ? 0 : a.first[agent] ? 2 : 1;
    a.first[agent] = false;
    Num m;
    if (agent == AgentVideo) {
      if (agent != last) {
        sv = ((-(22 + LATENCY) * 1000000) / s.mclk) * a.videoDrain / 1000000 + a.level[AgentVideo];
      }
      m = ((PAGE_MISS * e + a.vb) * 1000000 / s.bytes) / s.mclk;
      a.level[AgentVideo] += a.vb - m * a.videoDrain / 1000000;
    } else if (agent == AgentGraphics) {
      if (agent != last) {
        sg = ((-(22 + LATENCY) * 1000000) / s.mclk) * a.graphicsDrain / 1000000 + a.level[AgentGraphics];
      }
      m = cycles(s, PAGE_MISS * e + a.gb / s.bytes);
      a.level[AgentGraphics] += a.gb - m * a.graphicsDrain / 1000000;
    } else {
      m = cycles(s, PAGE_MISS * e + 32 / s.bytes);
      a.level[AgentMedia] += 32 - m * a.mediaDrain / 1000000;
    }
    fall(a, agent, m);
    // Room the graphics FIFO needs: the mark rounded down to 8 bytes, plus the burst, less what
    // drains while the burst moves. A worst level of -50 gives 66, rounded to 64.
    Num graphicsRoom = magnitude(a.gb) + ((magnitude(a.worstGraphics) + 16) & ~(Num)7) +
                       (((-a.gb * 1000000) / s.bytes) / s.mclk) * a.graphicsDrain / 1000000;
    Num A = a.worstVideo + 32 > 0 ? a.worstVideo + 32 : 32 - a.worstVideo;
    Num videoRoom = (A & ~(Num)15) + magnitude(a.vb) - (((a.vb * 1000000) / s.bytes) / s.mclk) * a.videoDrain / 1000000;
    if (n > 100 || graphicsRoom > 320 || videoRoom > 256 || magnitude(a.level[AgentGraphics]) > 320 ||
        magnitude(a.level[AgentVideo]) > 256 || magnitude(a.level[AgentMedia]) > 120 || magnitude(cv) > 256 ||
        magnitude(cg) > 320) {
      a.valid = false;
      return;
    }
    last = agent;
  }
}

static void set_levels(ArbitrationState &a, Num video, Num graphics, int agent, bool firstVideo, bool firstGraphics) {
  a.level[AgentVideo] = video;
  a.level[AgentGraphics] = graphics;
  a.level[AgentMedia] = 0;
  a.first[AgentVideo] = firstVideo;
  a.first[AgentGraphics] = firstGraphics;
  a.first[AgentMedia] = true;
  a.agent = agent;
}

static void defaults(ArbitrationResult *result) { *result = {256, 128, 64, 64, 0, 0, false}; }

// Tries one priority and burst pair from up to three starting points: nothing served yet, a
// graphics burst just finished and, with video on, a video burst just finished. The worst levels
// carry through all of them, and the marks are taken from them at the end.
static bool configuration(const Simulation &s, ArbitrationState &a, Num pclk, ArbitrationResult *result) {
  Num c = (s.mclk / pclk) * 2 + 5;
  a.valid = true;
  a.worstVideo = a.worstGraphics = 0;
  // With mclk 100000 and pclk 25000, c is 4 * 2 + 5 = 13; a 64-bit memory adds 11 + 8, so t0 is 32
  // cycles or 320 ns. At a drain of 50000 graphics starts at -16.
  Num t0 = cycles(s, PAGE_MISS + s.width / s.bytes + c);
  set_levels(a, s.video ? -(a.videoDrain * t0) / 1000000 : 0, -(a.graphicsDrain * t0) / 1000000, AgentNone, true, true);
  iterate(s, a);
  if (a.valid) {
    Num t1 = cycles(s, a.gb / s.bytes + PAGE_MISS * PAGE_FACTOR + c);
    set_levels(a, s.video ? -(a.videoDrain * t1) / 1000000 : 0, a.gb - (a.graphicsDrain * t1) / 1000000, AgentGraphics, true, false);
    iterate(s, a);
  }
  if (a.valid && s.video) {
    Num t2 = cycles(s, a.vb / s.bytes + 22 + c);
    set_levels(a, a.vb - (a.videoDrain * t2) / 1000000, -(a.graphicsDrain * t2) / 1000000, AgentVideo, false, true);
    iterate(s, a);
  }
  defaults(result);
  if (!a.valid) {
    return false;
  }
  // A mark of 161 or more is refused, while 129 to 160 is accepted and cut to 128. A worst level
  // of -100 gives 132 and so 128.
  Num videoMark = magnitude(a.worstVideo) + 32;
  if (videoMark >= 161) {
    return false;
  }
  *result = {(LONG)(magnitude(a.worstGraphics) + 16), (LONG)(videoMark > 128 ? 128 : videoMark), (LONG)a.gb, (LONG)a.vb,
             a.priority == 1 ? 1 : 0, 0, true};
  return true;
}

void KvxSimulateArbitration(const ArbitrationInput *input, ArbitrationResult *result) {
  defaults(result);
  if (input->mclk <= 0 || input->pclk <= 0 || input->memoryWidth < 8) {
    return;   // a chip whose clocks are not running: nothing to simulate
  }
  Simulation s = {input->memoryWidth / 8, input->memoryWidth, input->mclk, input->videoEnabled};
  ArbitrationState a = {};
  a.graphicsDrain = (Num)input->pclk * input->bitsPerPixel / 8;
  a.videoDrain = input->videoEnabled ? (Num)input->pclk * 2 : 0;
  a.mediaDrain = MEDIA_DRAIN;
  static const Num kGraphicsBursts[2] = {128, 64}, kVideoBursts[3] = {128, 64, 32};
  // The first workable setting wins: video-first priority before graphics-first, then larger
  // bursts before smaller ones.
  for (int p = 0; p < 2; p++) {
    for (Num gb : kGraphicsBursts) {
      for (Num vb : kVideoBursts) {
        a.priority = p;
        a.gb = gb;
        a.vb = vb;
        ArbitrationResult candidate;
        // A 128-byte graphics burst is refused with a mark above 128, since mark and burst
        // together may not pass 256.
        if (configuration(s, a, input->pclk, &candidate) && !(gb == 128 && candidate.graphicsMark + 128 > 256)) {
          *result = candidate;
          return;
        }
      }
    }
  }
}

// Bits 0-7 hold M, 8-15 N and 16-18 P. The word 0x012C03 is 3, 44 and 1: 594 MHz halved and
// divided by 3 gives 99 MHz.
ULONG KvxPllFrequency(ULONG word) {
  ULONG m = word & 0xFF, n = (word >> 8) & 0xFF, p = (word >> 16) & 7;
  if (m == 0) {
    return 0;
  }
  return (ULONG)(((uint64_t)n * 13500000 >> p) / m);
}

static void unlocked_sequencer_5(MiniportDeviceExtension *ext, UCHAR *saved) {
  *saved = ReadSr(ext, 5);
  WriteSr(ext, 5, 0x57);
}

// Writes 0x99 only if the register read 0 before; otherwise the 0x57 stays. Either way the
// sequencer index is left at 5.
static void relock_sequencer_5(MiniportDeviceExtension *ext, UCHAR saved) {
  ChipWrite8(ext, CHIP_SEQ_INDEX, 5);
  if (saved == 0) {
    ChipWrite8(ext, CHIP_SEQ_INDEX + 1, 0x99);
  }
}

static void program(MiniportDeviceExtension *ext, const ArbitrationResult &r) {
  ULONG mark = ChipRead32(ext, CHIP_ARB_VIDEO_MARK);
  ChipWrite32(ext, CHIP_ARB_VIDEO_MARK, (mark & ~0x78u) | (ULONG)((r.videoMark >> 1) & 0xF) << 3);
  ULONG burstBits = r.videoBurst == 32 ? 1 : r.videoBurst == 64 ? 2 : r.videoBurst == 128 ? 3 : 0;
  if (burstBits) {
    ChipWrite32(ext, CHIP_ARB_VIDEO_BURST, (ChipRead32(ext, CHIP_ARB_VIDEO_BURST) & ~3u) | burstBits);
  }
  ULONG priority = ChipRead32(ext, CHIP_ARB_PRIORITY) & ~((1u << 24) | (1u << 28));
  ChipWrite32(ext, CHIP_ARB_PRIORITY, priority | (ULONG)r.graphicsHigh << 24 | (ULONG)r.videoHigh << 28);
  UCHAR saved;
  unlocked_sequencer_5(ext, &saved);
  // The mark goes in units of 8 bytes, the burst as its place in kBursts: 64 is code 2, 128 is
  // code 3.
  WriteCr(ext, 0x20, (UCHAR)(r.graphicsMark >> 3));
  static const LONG kBursts[5] = {16, 32, 64, 128, 256};
  for (UCHAR code = 0; code < 5; code++) {
    if (kBursts[code] == r.graphicsBurst) {
      WriteCr(ext, 0x1B, code);
    }
  }
  relock_sequencer_5(ext, saved);
}

static void program_fallback(MiniportDeviceExtension *ext) {
  // Read before the unlock, which moves the index to 5, so that it can be put back at the end.
  UCHAR index = ChipRead8(ext, CHIP_SEQ_INDEX);
  UCHAR saved;
  unlocked_sequencer_5(ext, &saved);
  WriteCr(ext, 0x1B, 2);
  WriteCr(ext, 0x20, 0x24);
  relock_sequencer_5(ext, saved);
  ChipWrite8(ext, CHIP_SEQ_INDEX, index);
}

static void read_clock(MiniportDeviceExtension *ext, ULONG chip, ULONG *hz, ULONG *m, ULONG *n, ULONG *p) {
  ULONG word = ChipRead32(ext, chip);
  *m = word & 0xFF;
  *n = (word >> 8) & 0xFF;
  *p = (word >> 16) & 7;
  *hz = KvxPllFrequency(word);
}

// Two simulations are run: the one with video only decides arbitrationResult, which also needs
// tvMode 0; the registers are set from the one without video. The clocks are kept in Hz, but the
// simulation takes kHz.
void KvxUpdateArbitration(MiniportDeviceExtension *ext) {
  PerModeState &mode = ext->mode;
  read_clock(ext, CHIP_MEMORY_PLL, &mode.memoryClock, &mode.memoryM, &mode.memoryN, &mode.memoryP);
  read_clock(ext, CHIP_PIXEL_PLL, &mode.pixelClock, &mode.pixelM, &mode.pixelN, &mode.pixelP);
  ArbitrationInput input = {(LONG)mode.bitsPerPixel, true, (LONG)mode.busWidth, (LONG)(mode.pixelClock / 1000),
                            (LONG)(mode.memoryClock / 1000)};
  ArbitrationResult overlay, display;
  KvxSimulateArbitration(&input, &overlay);
  ext->arbitrationResult = overlay.valid && mode.tvMode == 0 ? 1 : 0;
  input.videoEnabled = false;
  KvxSimulateArbitration(&input, &display);
  if (display.valid) {
    program(ext, display);
  } else {
    program_fallback(ext);
  }
}
