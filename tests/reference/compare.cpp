#include "compare.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "png_file.h"

Picture pictureFrom555(int width, int height, const uint16_t *words) {
  Picture p = {width, height, std::vector<uint8_t>((size_t)width * height * 3)};
  for (size_t i = 0; i < (size_t)width * height; i++) {
    p.rgb[i * 3] = (uint8_t)((words[i] >> 10) & 31);
    p.rgb[i * 3 + 1] = (uint8_t)((words[i] >> 5) & 31);
    p.rgb[i * 3 + 2] = (uint8_t)(words[i] & 31);
  }
  return p;
}

Picture pictureFromRgb8(int width, int height, const uint8_t *rgb) {
  Picture p = {width, height, std::vector<uint8_t>((size_t)width * height * 3)};
  for (size_t i = 0; i < p.rgb.size(); i++) p.rgb[i] = (uint8_t)((rgb[i] * 31 + 127) / 255);
  return p;
}

namespace {

bool close(const uint8_t *a, const uint8_t *b, int steps) {
  for (int k = 0; k < 3; k++)
    if (abs(a[k] - b[k]) > steps) return false;
  return true;
}

// True when each channel of `colour` lies within the range that channel takes in `picture`
// within `edge` pixels of (x, y), widened by `steps`: the colour of a pixel a moved edge
// covers or uncovers, even where the colour runs in a steep ramp.
bool withinNearbyRange(const Picture &picture, int x, int y, int edge, const uint8_t *colour, int steps) {
  int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  for (int dy = -edge; dy <= edge; dy++)
    for (int dx = -edge; dx <= edge; dx++) {
      int u = x + dx, v = y + dy;
      if (u < 0 || v < 0 || u >= picture.width || v >= picture.height) continue;
      const uint8_t *px = &picture.rgb[((size_t)v * picture.width + u) * 3];
      for (int k = 0; k < 3; k++) {
        if (px[k] < low[k]) low[k] = px[k];
        if (px[k] > high[k]) high[k] = px[k];
      }
    }
  for (int k = 0; k < 3; k++)
    if (colour[k] + steps < low[k] || colour[k] > high[k] + steps) return false;
  return true;
}

}  // namespace

Comparison comparePictures(const Picture &ours, const Picture &mesa, const SceneRules &rules) {
  Comparison c = {0, 0, std::vector<uint8_t>((size_t)ours.width * ours.height, kAgrees)};
  for (int y = 0; y < ours.height; y++)
    for (int x = 0; x < ours.width; x++) {
      size_t i = (size_t)y * ours.width + x;
      const uint8_t *a = &ours.rgb[i * 3], *b = &mesa.rgb[i * 3];
      if (close(a, b, rules.steps)) continue;
      // An edge drawn a pixel over: each picture's colour is among the colours close by in the
      // other one.
      if (rules.edge > 0 && withinNearbyRange(mesa, x, y, rules.edge, a, rules.steps) &&
          withinNearbyRange(ours, x, y, rules.edge, b, rules.steps)) {
        c.verdict[i] = kAtEdge;
        c.atEdges++;
      } else {
        c.verdict[i] = kDiffers;
        c.unexplained++;
      }
    }
  return c;
}

bool compareValues(const std::vector<float> &ours, const std::vector<float> &mesa, float tolerance,
                   std::string *why) {
  char text[160];
  if (ours.size() != mesa.size()) {
    snprintf(text, sizeof text, "%zu values here, %zu from Mesa", ours.size(), mesa.size());
    *why = text;
    return false;
  }
  for (size_t i = 0; i < ours.size(); i++) {
    double scale = fmax(1.0, fmax(fabs(ours[i]), fabs(mesa[i])));
    if (!(fabs((double)ours[i] - mesa[i]) <= tolerance * scale)) {
      snprintf(text, sizeof text, "value %zu is %.9g here, %.9g from Mesa", i, ours[i], mesa[i]);
      *why = text;
      return false;
    }
  }
  return true;
}

bool writeDifferencePicture(const char *path, const Picture &ours, const Picture &mesa,
                            const Comparison &comparison, std::string *error) {
  const int zoom = 4, gap = 4;
  int w = ours.width * zoom, h = ours.height * zoom, total = 3 * w + 2 * gap;
  std::vector<uint8_t> out((size_t)total * h * 3, 128);
  static const uint8_t kVerdictColours[3][3] = {{0, 0, 0}, {255, 220, 0}, {255, 0, 0}};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      size_t src = (size_t)(y / zoom) * ours.width + x / zoom;
      for (int k = 0; k < 3; k++) {
        int a = ours.rgb[src * 3 + k], b = mesa.rgb[src * 3 + k];
        out[((size_t)y * total + x) * 3 + k] = (uint8_t)(a << 3 | a >> 2);
        out[((size_t)y * total + w + gap + x) * 3 + k] = (uint8_t)(b << 3 | b >> 2);
        out[((size_t)y * total + 2 * (w + gap) + x) * 3 + k] = kVerdictColours[comparison.verdict[src]][k];
      }
    }
  char message[512];
  if (!writePng(path, total, h, out.data(), message, sizeof message)) {
    *error = message;
    return false;
  }
  return true;
}
