// The rectangle fills write exactly their rectangle: every width and height from 0 up, every
// start alignment, with and without a gap between rows, for the values 0, all ones and a
// pattern, and never a byte around or between the rows.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <thread>
#include <vector>

#include "fixture.h"

namespace {

typedef void (*FillProc)(GlContext *, GLubyte *, GLint, GLint, GLint, GLuint);

struct Fill {
  const char *name;
  FillProc proc;
  GLint bytes;  // per pixel
};
const Fill kFills[] = {{"8", __glFillRect8, 1}, {"16", __glFillRect16, 2}, {"32", __glFillRect32, 4}};

TEST(FillRect, WritesExactlyTheRectangle) {
  const GLuint values[] = {0u, 0xFFFFFFFFu, 0x12345678u};
  // A context, for the 32-bit fill's generated routine where the processor has MMX.
  rastertest::Raster raster(rastertest::kRGB555, 8, 8);
  alignas(16) GLubyte memory[1024];
  int checked = 0;
  for (const Fill &f : kFills)
    for (GLuint value : values)
      for (GLint width = 0; width <= 11; width++)
        for (GLint height = 0; height <= 3; height++)
          for (GLint gap : {0, 2 * f.bytes, 3 * f.bytes, 8})
            for (GLint offset = 0; offset < 8; offset += f.bytes) {
              if (gap % f.bytes) continue;
              memset(memory, 0xA5, sizeof memory);
              GLubyte *first = memory + 64 + offset;
              f.proc(raster.gc, first, width, height, gap, value);
              const GLint rowBytes = width * f.bytes;
              const GLint pitch = gap == 0 ? rowBytes : rowBytes + gap;
              for (GLint b = 0; b < (GLint)sizeof memory; b++) {
                const GLint rel = b - 64 - offset;
                bool inside = false;
                GLint inPixel = 0;
                if (rel >= 0 && width > 0 && height > 0) {
                  const GLint row = gap == 0 ? 0 : rel / pitch, col = gap == 0 ? rel : rel % pitch;
                  const GLint limit = gap == 0 ? rowBytes * height : rowBytes;
                  inside = row < height && col < limit;
                  inPixel = col % f.bytes;
                }
                const GLubyte want = inside ? (GLubyte)(value >> (8 * inPixel)) : 0xA5;
                ASSERT_EQ(memory[b], want) << f.name << "-bit fill " << width << "x" << height << " gap "
                                           << gap << " offset " << offset << " value " << std::hex
                                           << value << " byte " << std::dec << rel;
              }
              checked++;
            }
  EXPECT_GT(checked, 1000);
}

// The first 32-bit fills of a process, from several threads at once, each through its own
// context: the shared fill routine is made once, and every fill is complete.
TEST(FillRect, FirstFillsFromSeveralThreads_Threads) {
  enum { THREADS = 4, WORDS = 4099 };
  std::vector<rastertest::Raster *> rasters;
  for (int t = 0; t < THREADS; t++) rasters.push_back(new rastertest::Raster(rastertest::kRGB555, 8, 8));
  std::vector<std::vector<GLuint>> rows(THREADS, std::vector<GLuint>(WORDS + 2, 0xA5A5A5A5u));
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      __glFillRect32(rasters[t]->gc, (GLubyte *)&rows[t][1], WORDS, 1, 0, 0x01020304u * (GLuint)(t + 1));
    });
  for (std::thread &th : threads) th.join();
  for (int t = 0; t < THREADS; t++) {
    EXPECT_EQ(rows[t][0], 0xA5A5A5A5u);
    EXPECT_EQ(rows[t][WORDS + 1], 0xA5A5A5A5u);
    for (int i = 1; i <= WORDS; i++) ASSERT_EQ(rows[t][i], 0x01020304u * (GLuint)(t + 1)) << t << " " << i;
    delete rasters[t];
  }
}

}  // namespace
