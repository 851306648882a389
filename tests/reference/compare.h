// Comparing this driver's picture of a scene with Mesa's, by the scene's rules.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "scenes.h"

// A picture in the levels of a display format's channels (0 .. 2^bits - 1 for red, green and
// blue), 3 per pixel, rows from the top.
struct Picture {
  int width, height;
  std::vector<uint8_t> rgb;
  int bits[3];
};

// Per pixel: agrees, differs only where an edge explains it, or differs.
enum : uint8_t { kAgrees = 0, kAtEdge = 1, kDiffers = 2 };

struct Comparison {
  int atEdges;      // pixels beyond the colour tolerance that an edge explains
  int unexplained;  // pixels beyond the colour tolerance with no explanation
  std::vector<uint8_t> verdict;
  // Nonzero when the whole picture lies one pixel over from the other, by (shiftX, shiftY): this
  // driver's pixel (x, y) shows the other picture's (x + shiftX, y + shiftY). No edge explains
  // that: every pixel that differs is unexplained.
  int shiftX, shiftY;
};

// From 8-bit RGB bytes, each channel rounded to the nearest level of `bits` bits (a channel
// widened from those bits comes back exactly).
Picture pictureFromRgb8(int width, int height, const uint8_t *rgb, const int bits[3]);

Comparison comparePictures(const Picture &ours, const Picture &mesa, const SceneRules &rules);

// The numbers agree when there are as many and each pair is within its tolerance (`tolerances`
// by position, the last one for the rest), relative to the larger magnitude when that is above 1.
// Otherwise `why` names the first mismatch.
bool compareValues(const std::vector<float> &ours, const std::vector<float> &mesa,
                   const std::vector<float> &tolerances, std::string *why);

inline bool compareValues(const std::vector<float> &ours, const std::vector<float> &mesa, float tolerance,
                          std::string *why) {
  return compareValues(ours, mesa, std::vector<float>{tolerance}, why);
}

// The tolerance of each number a scene reads back in a format of these channel bits: a colour
// value (the first `colourValues` numbers, red, green and blue in turn) one step of its own
// channel, the others the scene's `valueTolerance`.
std::vector<float> valueTolerances(const SceneRules &rules, const int bits[3]);

// A feedback buffer (after its count) in the form in which two correct implementations agree:
// each run of polygons (a primitive and the pieces its clipping left) as one polygon record of
// its distinct vertices, sorted, followed by its signed area, since an implementation may split a
// clipped polygon into triangles along any diagonal; and GL_LINE_RESET_TOKEN written as
// GL_LINE_TOKEN, since OpenGL restarts the stipple before each segment of GL_LINES and marks it
// so (as this driver does) while Mesa marks no restart. False when the buffer does not parse.
bool canonicalFeedback(std::vector<float> *values, int vertexSize);

// Writes this driver's picture, Mesa's and the verdicts side by side, magnified, to a PNG:
// verdicts are black where the pictures agree, yellow at explained edges and red elsewhere.
bool writeDifferencePicture(const char *path, const Picture &ours, const Picture &mesa,
                            const Comparison &comparison, std::string *error);
