// user32's visible regions: what covers a window (its parent's edges, the screen's, siblings above
// it and above its ancestors, its own children), restacking, and the reports sent after each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "win32/win32.h"

namespace {

// A window's client rectangle on the screen and its visible rectangles.
struct Region {
  RECT client;
  std::vector<RECT> rects;
  // Overlapping rectangles would count twice, so the exact areas expected below also demand that
  // the region's rectangles are disjoint.
  long Area() const {
    long area = 0;
    for (const RECT &r : rects) {
      area += (long)(r.right - r.left) * (r.bottom - r.top);
    }
    return area;
  }
};

// Asks twice: first with no buffer, for the number of rectangles, then with room for exactly that
// many.
Region RegionOf(HWND w) {
  Region region;
  int n = KvUserVisibleRegion(w, &region.client, nullptr, 0);
  // The count is -1 for a destroyed window; unclamped, it would turn into an enormous size_t.
  region.rects.resize((size_t)std::max(n, 0));
  KvUserVisibleRegion(w, &region.client, region.rects.data(), n);
  return region;
}

HWND Top(int x, int y, int width, int height) {
  return CreateWindowExA(0, "c", "w", WS_VISIBLE, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

struct Report {
  int count;
  bool destroyed;
};
std::map<HWND, std::vector<Report>> g_reports;

// Reports are appended in order of arrival, so back() is a window's state after the latest change.
void Observe(HWND hwnd, const RECT *, const RECT *, int count, BOOL destroyed) {
  g_reports[hwnd].push_back({count, destroyed != FALSE});
}

}  // namespace

TEST(User32Regions, CoveredByEdgesSiblingsAboveAncestorsAndChildren) {
  KvUserSetScreenSize(640, 480);
  HWND back = Top(600, 400, 100, 100);   // 40 x 80 on the screen
  HWND child = CreateWindowExA(0, "c", "c", WS_CHILD, -10, 10, 30, 30, back, nullptr, nullptr, nullptr);
  EXPECT_EQ(RegionOf(back).Area(), 40 * 80 - 20 * 30) << "the child is cut out of its parent";
  // The child spans x 590 to 620 on the screen and its parent starts at 600, which leaves 20 of
  // its 30 columns.
  EXPECT_EQ(RegionOf(child).Area(), 20 * 30) << "the child is cut to its parent";

  HWND front = Top(590, 405, 20, 20);
  // The front window spans 590 to 610 by 405 to 425, so it meets the child's visible part in 600
  // to 610 by 410 to 425.
  EXPECT_EQ(RegionOf(child).Area(), 20 * 30 - 10 * 15) << "a window above the parent covers the child";
  EXPECT_EQ(RegionOf(front).Area(), 20 * 20);

  // Back to the top: now it covers the other window instead.
  ASSERT_TRUE(SetWindowPos(back, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(RegionOf(front).Area(), 20 * 20 - 10 * 20);
  ASSERT_TRUE(SetWindowPos(back, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(RegionOf(front).Area(), 20 * 20);
  ASSERT_TRUE(SetWindowPos(front, back, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(RegionOf(front).Area(), 20 * 20 - 10 * 20) << "just below the other window";

  DestroyWindow(front);
  DestroyWindow(back);
  EXPECT_EQ(KvUserVisibleRegion(back, nullptr, nullptr, 0), -1);
  // Later tests would otherwise run on the 640 x 480 screen set above.
  KvUserSetScreenSize(1024, 768);
}

TEST(User32Regions, EveryChangeIsReportedAndADestroyedWindowOnce) {
  g_reports.clear();
  KvUserSetWindowObserver(Observe);
  HWND a = Top(0, 0, 50, 50);
  HWND b = Top(25, 0, 50, 50);
  EXPECT_EQ(g_reports[a].size(), 2u) << "its own creation and the next one";
  // The second window hides columns 25 to 50 over the full height, which leaves one rectangle, 25
  // x 50.
  EXPECT_EQ(g_reports[a].back().count, 1);
  MoveWindow(b, 25, 10, 50, 50, FALSE);
  EXPECT_EQ(g_reports[a].back().count, 2) << "the band above and the piece beside";
  DestroyWindow(b);
  ASSERT_FALSE(g_reports[b].empty());
  EXPECT_TRUE(g_reports[b].back().destroyed);
  // Destruction must be reported exactly once, while the window left behind is whole again, in one
  // piece.
  EXPECT_EQ(std::count_if(g_reports[b].begin(), g_reports[b].end(), [](const Report &r) { return r.destroyed; }), 1);
  EXPECT_EQ(g_reports[a].back().count, 1);
  DestroyWindow(a);
  // Without this, windows of later tests would go on adding to g_reports.
  KvUserSetWindowObserver(nullptr);
}
