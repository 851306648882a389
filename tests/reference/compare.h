// Comparing this driver's picture of a scene with Mesa's, by the scene's rules.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "scenes.h"

// A picture in 5-bit channels (0..31), 3 per pixel, rows from the top.
struct Picture {
  int width, height;
  std::vector<uint8_t> rgb;
};

// Per pixel: agrees, differs only where an edge explains it, or differs.
enum : uint8_t { kAgrees = 0, kAtEdge = 1, kDiffers = 2 };

struct Comparison {
  int atEdges;      // pixels beyond the colour tolerance that an edge explains
  int unexplained;  // pixels beyond the colour tolerance with no explanation
  std::vector<uint8_t> verdict;
};

// From the display's 16-bit words (red in bits 10-14, green 5-9, blue 0-4).
Picture pictureFrom555(int width, int height, const uint16_t *words);
// From 8-bit RGB bytes, each channel rounded to the nearest 5-bit value.
Picture pictureFromRgb8(int width, int height, const uint8_t *rgb);

Comparison comparePictures(const Picture &ours, const Picture &mesa, const SceneRules &rules);

// The numbers agree when there are as many and each pair is within `tolerance`, relative to
// the larger magnitude when that is above 1. Otherwise `why` names the first mismatch.
bool compareValues(const std::vector<float> &ours, const std::vector<float> &mesa, float tolerance,
                   std::string *why);

// Writes this driver's picture, Mesa's and the verdicts side by side, magnified, to a PNG:
// verdicts are black where the pictures agree, yellow at explained edges and red elsewhere.
bool writeDifferencePicture(const char *path, const Picture &ours, const Picture &mesa,
                            const Comparison &comparison, std::string *error);
