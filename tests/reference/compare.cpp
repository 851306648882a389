#include "compare.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "png_file.h"

Picture pictureFromRgb8(int width, int height, const uint8_t *rgb, const int bits[3]) {
  Picture p = {width, height, std::vector<uint8_t>((size_t)width * height * 3), {bits[0], bits[1], bits[2]}};
  for (size_t i = 0; i < p.rgb.size(); i++) {
    const int top = (1 << bits[i % 3]) - 1;
    p.rgb[i] = (uint8_t)((rgb[i] * top + 127) / 255);
  }
  return p;
}

namespace {

bool close(const uint8_t *a, const uint8_t *b, int steps) {
  for (int k = 0; k < 3; k++)
    if (abs(a[k] - b[k]) > steps) return false;
  return true;
}

// True when each channel of `colour` lies within the range that channel takes in `picture`
// within `edge` pixels of (x, y), widened by `steps` and by one pixel's change of the colour
// there (up to a step of a 5-bit channel): the colour of a pixel a moved edge covers or uncovers,
// which on a ramp lies one pixel further along it than any pixel of the other picture.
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
  for (int k = 0; k < 3; k++) {
    // One pixel along the ramp, at most one step of a 5-bit channel: nothing in a flat area.
    const int fiveBitStep = ((1 << picture.bits[k]) - 1 + 30) / 31;
    int ramp = (high[k] - low[k] + 2 * edge - 1) / (2 * edge);
    if (ramp > fiveBitStep) ramp = fiveBitStep;
    const int widen = steps > ramp ? steps : ramp;
    if (colour[k] + widen < low[k] || colour[k] > high[k] + widen) return false;
  }
  return true;
}

// Pixels of `ours` that differ from `mesa`'s pixel (dx, dy) away, where that lies in the picture.
int differingPixels(const Picture &ours, const Picture &mesa, int dx, int dy, int steps) {
  int n = 0;
  for (int y = 0; y < ours.height; y++)
    for (int x = 0; x < ours.width; x++) {
      const int u = x + dx, v = y + dy;
      if (u < 0 || v < 0 || u >= ours.width || v >= ours.height) continue;
      n += !close(&ours.rgb[((size_t)y * ours.width + x) * 3], &mesa.rgb[((size_t)v * ours.width + u) * 3], steps);
  }
  return n;
}

// The one-pixel shift under which the pictures agree in at most half as many pixels differ as in
// place: the whole picture moved, which the neighbourhood rule would otherwise take for edges
// (each pixel of a moved ramp or image lies within its neighbours' colours). An edge drawn by
// another tie rule moves alone, and shifting the rest of the picture with it makes more differ.
bool wholePictureShift(const Picture &ours, const Picture &mesa, int steps, int *shiftX, int *shiftY) {
  const int inPlace = differingPixels(ours, mesa, 0, 0, steps);
  int best = inPlace;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      if (dx == 0 && dy == 0) continue;
      const int n = differingPixels(ours, mesa, dx, dy, steps);
      if (n < best) best = n, *shiftX = dx, *shiftY = dy;
    }
  return inPlace > 0 && 2 * best <= inPlace;
}

}  // namespace

Comparison comparePictures(const Picture &ours, const Picture &mesa, const SceneRules &rules) {
  Comparison c = {0, 0, std::vector<uint8_t>((size_t)ours.width * ours.height, kAgrees), 0, 0};
  int shiftX = 0, shiftY = 0;
  const bool shifted = rules.edge > 0 && wholePictureShift(ours, mesa, rules.steps, &shiftX, &shiftY);
  if (shifted) c.shiftX = shiftX, c.shiftY = shiftY;
  for (int y = 0; y < ours.height; y++)
    for (int x = 0; x < ours.width; x++) {
      size_t i = (size_t)y * ours.width + x;
      const uint8_t *a = &ours.rgb[i * 3], *b = &mesa.rgb[i * 3];
      if (close(a, b, rules.steps)) continue;
      // An edge drawn a pixel over: each picture's colour is among the colours close by in the
      // other one.
      if (rules.edge > 0 && !shifted && withinNearbyRange(mesa, x, y, rules.edge, a, rules.steps) &&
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

std::vector<float> valueTolerances(const SceneRules &rules, const int bits[3]) {
  std::vector<float> t;
  for (int i = 0; i < rules.colourValues; i++) {
    // One step, and the rounding of two levels' floats.
    const float step = 1.0f / (float)((1 << bits[i % 3]) - 1) + 1e-6f;
    t.push_back(step > rules.valueTolerance ? step : rules.valueTolerance);
  }
  t.push_back(rules.valueTolerance);
  return t;
}

bool compareValues(const std::vector<float> &ours, const std::vector<float> &mesa,
                   const std::vector<float> &tolerances, std::string *why) {
  char text[160];
  if (ours.size() != mesa.size()) {
    snprintf(text, sizeof text, "%zu values here, %zu from Mesa", ours.size(), mesa.size());
    *why = text;
    return false;
  }
  for (size_t i = 0; i < ours.size(); i++) {
    const float tolerance = tolerances[i < tolerances.size() ? i : tolerances.size() - 1];
    double scale = fmax(1.0, fmax(fabs(ours[i]), fabs(mesa[i])));
    if (!(fabs((double)ours[i] - mesa[i]) <= tolerance * scale)) {
      snprintf(text, sizeof text, "value %zu is %.9g here, %.9g from Mesa", i, ours[i], mesa[i]);
      *why = text;
      return false;
    }
  }
  return true;
}

bool canonicalFeedback(std::vector<float> *values, int vertexSize) {
  const std::vector<float> &v = *values;
  if (v.empty()) return false;
  std::vector<float> out(1, v[0]);
  // The polygons of the current run: their distinct vertices and their summed signed area.
  std::vector<std::vector<float>> run;
  double area = 0;
  bool inRun = false;
  auto endRun = [&] {
    if (!inRun) return;
    std::sort(run.begin(), run.end());
    run.erase(std::unique(run.begin(), run.end()), run.end());
    out.push_back((float)GL_POLYGON_TOKEN);
    out.push_back((float)run.size());
    for (const std::vector<float> &vertex : run) out.insert(out.end(), vertex.begin(), vertex.end());
    out.push_back((float)area);
    run.clear();
    area = 0;
    inRun = false;
  };
  size_t at = 1;
  while (at < v.size()) {
    const int token = (int)v[at];
    size_t vertices = 0;
    if (token == GL_POLYGON_TOKEN) {
      if (at + 1 >= v.size()) return false;
      vertices = (size_t)v[at + 1];
      at += 2;
      if (vertices == 0 || at + vertices * vertexSize > v.size()) return false;
      for (size_t i = 0; i < vertices; i++) {
        const float *p = &v[at + i * vertexSize], *q = &v[at + (i + 1) % vertices * vertexSize];
        area += 0.5 * ((double)p[0] * q[1] - (double)q[0] * p[1]);
        run.emplace_back(p, p + vertexSize);
      }
      inRun = true;
      at += vertices * vertexSize;
      continue;
    }
    endRun();
    switch (token) {
      case GL_PASS_THROUGH_TOKEN:
        if (at + 1 >= v.size()) return false;
        out.push_back(v[at]);
        out.push_back(v[at + 1]);
        at += 2;
        continue;
      case GL_POINT_TOKEN: case GL_BITMAP_TOKEN: case GL_DRAW_PIXEL_TOKEN: case GL_COPY_PIXEL_TOKEN:
        vertices = 1;
        out.push_back(v[at]);
        break;
      case GL_LINE_TOKEN: case GL_LINE_RESET_TOKEN:
        vertices = 2;
        out.push_back((float)GL_LINE_TOKEN);
        break;
      default: return false;
    }
    at++;
    if (at + vertices * vertexSize > v.size()) return false;
    out.insert(out.end(), v.begin() + (long)at, v.begin() + (long)(at + vertices * vertexSize));
    at += vertices * vertexSize;
  }
  endRun();
  *values = out;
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
        const int top = (1 << ours.bits[k]) - 1;
        int a = ours.rgb[src * 3 + k], b = mesa.rgb[src * 3 + k];
        out[((size_t)y * total + x) * 3 + k] = (uint8_t)((a * 255 + top / 2) / top);
        out[((size_t)y * total + w + gap + x) * 3 + k] = (uint8_t)((b * 255 + top / 2) / top);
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
