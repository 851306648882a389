// Band sweep: the y edges of both operands cut the plane into bands; within a band each operand
// covers a set of x spans, which the operation combines edge by edge.
#include "win32/region_algebra.h"

#include <algorithm>

namespace {

// Combines two rectangle lists by sweeping down their shared y edges. Sweep takes each strip
// between neighbouring edges, has SpansIn reduce both operands to sorted, separate x spans, and
// lets CombineSpans apply the operation to them; the result becomes a row of rectangles, or
// lengthens the row above when the spans match. Intervals are half-open, so right and bottom edges
// lie outside.
struct Span {
  LONG left, right;
};

// The merged spans of every rectangle that covers [top, bottom).
std::vector<Span> SpansIn(const std::vector<RECT> &rects, LONG top, LONG bottom) {
  std::vector<Span> spans;
  for (const RECT &r : rects) {
    // A non-empty rectangle's own y edges are among the cuts, so it covers a band wholly or not at
    // all.
    if (r.top <= top && r.bottom >= bottom) {
      spans.push_back({r.left, r.right});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) { return x.left < y.left; });
  std::vector<Span> merged;
  for (const Span &s : spans) {
    // The <= also joins spans that only touch: [0,5) and [5,9) become [0,9). The max keeps a long
    // span from being shortened by one nested in it.
    if (!merged.empty() && s.left <= merged.back().right) {
      merged.back().right = std::max(merged.back().right, s.right);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

bool Inside(const std::vector<Span> &spans, LONG x) {
  for (const Span &s : spans) {
    if (x >= s.left && x < s.right) {
      return true;
    }
  }
  return false;
}

bool Apply(RegionOp op, bool a, bool b) {
  switch (op) {
    case RegionAnd: return a && b;
    case RegionOr: return a || b;
    case RegionXor: return a != b;
    case RegionDiff: return a && !b;
  }
  return false;
}

std::vector<Span> CombineSpans(const std::vector<Span> &a, const std::vector<Span> &b, RegionOp op) {
  std::vector<LONG> xs;
  for (const Span &s : a) {
    xs.push_back(s.left);
    xs.push_back(s.right);
  }
  for (const Span &s : b) {
    xs.push_back(s.left);
    xs.push_back(s.right);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  for (size_t i = 0; i + 1 < xs.size(); i++) {
    // No edge of either operand lies strictly between xs[i] and xs[i + 1], so the left end answers
    // for the whole interval. With a = [0,10), b = [4,6) and RegionDiff, the cuts 0, 4, 6, 10
    // yield [0,4) and [6,10).
    if (!Apply(op, Inside(a, xs[i]), Inside(b, xs[i]))) {
      continue;
    }
    if (!out.empty() && out.back().right == xs[i]) {
      out.back().right = xs[i + 1];
    } else {
      out.push_back({xs[i], xs[i + 1]});
    }
  }
  return out;
}

bool SameSpans(const std::vector<Span> &a, const std::vector<Span> &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].left != b[i].left || a[i].right != b[i].right) {
      return false;
    }
  }
  return true;
}

std::vector<RECT> Sweep(const std::vector<RECT> &a, const std::vector<RECT> &b, RegionOp op) {
  std::vector<LONG> ys;
  for (const std::vector<RECT> *rects : {&a, &b}) {
    for (const RECT &r : *rects) {
      if (r.left < r.right && r.top < r.bottom) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
      }
    }
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECT> out;
  std::vector<Span> previous;
  size_t previousStart = 0;   // first rectangle of the last band emitted
  for (size_t i = 0; i + 1 < ys.size(); i++) {
    std::vector<Span> spans = CombineSpans(SpansIn(a, ys[i], ys[i + 1]), SpansIn(b, ys[i], ys[i + 1]), op);
    if (spans.empty()) {
      previous.clear();
      continue;
    }
    // A non-empty previous means a band was already emitted, so out.back() exists.
    if (!previous.empty() && out.back().bottom == ys[i] && SameSpans(spans, previous)) {
      // The whole band must keep one height. previous and previousStart stay unchanged, so the
      // next band can extend it again.
      for (size_t k = previousStart; k < out.size(); k++) {
        out[k].bottom = ys[i + 1];   // the band grows downwards
      }
      continue;
    }
    previousStart = out.size();
    for (const Span &s : spans) {
      out.push_back({s.left, ys[i], s.right, ys[i + 1]});
    }
    previous = spans;
  }
  return out;
}

}  // namespace

std::vector<RECT> RegionNormalize(const std::vector<RECT> &rects) { return Sweep(rects, {}, RegionOr); }

std::vector<RECT> RegionCombine(const std::vector<RECT> &a, const std::vector<RECT> &b, RegionOp op) {
  return Sweep(a, b, op);
}

RECT RegionBounds(const std::vector<RECT> &rects) {
  if (rects.empty()) {
    return RECT{0, 0, 0, 0};
  }
  // Starting from the first rectangle instead of zeros keeps the origin out of the bounds.
  RECT bounds = rects[0];
  for (const RECT &r : rects) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  return bounds;
}
