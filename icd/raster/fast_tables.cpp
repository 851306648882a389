// Read-only tables of the fast span path, built once at start-up: ordered dither in both walk
// directions, the last-group coverage masks and the byte square table behind __glMul255.
#include "raster/spanrec.h"

namespace {

const GLint kDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

struct DitherTables {
  GLint words[2 * DITHER_TABLE_WORDS];
  constexpr DitherTables() : words() {
    for (int r = 0; r < 4; r++)
      for (int j = 0; j < DITHER_ROW_WORDS; j++) {
        words[r * DITHER_ROW_WORDS + j] = kDitherMatrix[r][j & 3] * 4096;
        // Reading forward from word (-x) & 3 gives pixels x, x - 1, x - 2, ...
        words[DITHER_TABLE_WORDS + r * DITHER_ROW_WORDS + j] = kDitherMatrix[r][(-j) & 3] * 4096;
      }
  }
};

struct MaskTable {
  GLuint words[33];
  constexpr MaskTable() : words() {
    for (int n = 1; n <= 32; n++) words[n] = n == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n);
  }
};

struct SquareTable {
  GLubyte bytes[511];
  constexpr SquareTable() : bytes() {
    for (int v = -255; v <= 255; v++) bytes[v + 255] = (GLubyte)(v * v / 255);
  }
};

constexpr DitherTables kDither;
constexpr MaskTable kMasks;
constexpr SquareTable kSquares;

}  // namespace

const GLint (&__glDitherTables)[2 * DITHER_TABLE_WORDS] = kDither.words;
const GLuint (&__glSpanMaskTable)[33] = kMasks.words;
const GLubyte (&__glSquareTable)[511] = kSquares.bytes;
