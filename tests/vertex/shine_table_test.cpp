// Power tables: values against pow(), lookups within the sampling error, sharing through the
// cache, eviction and allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "frame/context.h"
#include "vertex/shine_table.h"

namespace {

struct SpecLUTTest : ::testing::Test {
  static int failAfter;  // allocations left before they fail; -1 never
  static std::set<void *> *live;
  GlContext *gc = static_cast<GlContext *>(std::calloc(1, sizeof(GlContext)));
  std::set<void *> blocks;

  static bool Fails() {
    if (failAfter == 0) return true;
    if (failAfter > 0) failAfter--;
    return false;
  }
  static void *Calloc(GlContext *, size_t n, size_t size) {
    if (Fails()) return nullptr;
    void *p = std::calloc(n, size);
    live->insert(p);
    return p;
  }
  static void *Realloc(GlContext *, void *p, size_t bytes) {
    if (Fails()) return nullptr;
    void *q = std::realloc(p, bytes);
    live->erase(p);
    live->insert(q);
    return q;
  }
  static void Free(GlContext *, void *p) {
    EXPECT_EQ(live->erase(p), 1u) << "freed a block twice or one never allocated";
    std::free(p);
  }
  void SetUp() override {
    failAfter = -1;
    live = &blocks;
    gc->imports.calloc = Calloc;
    gc->imports.realloc = Realloc;
    gc->imports.free = Free;
    __glInitSpecLUTCache(gc);
  }
  void TearDown() override {
    __glFreeSpecLUTCache(gc);
    EXPECT_TRUE(blocks.empty()) << blocks.size() << " blocks leaked";
    std::free(gc);
  }
  SpecLUTCache *cache() { return (SpecLUTCache *)gc->lights.specLUTCache; }
};
int SpecLUTTest::failAfter = -1;
std::set<void *> *SpecLUTTest::live = nullptr;

TEST_F(SpecLUTTest, TablesFollowPowWithinTheSamplingStep) {
  for (GLfloat n : {0.0f, 0.5f, 1.0f, 5.0f, 20.0f, 128.0f}) {
    SpecLUT *lut = __glGetSpecLUT(gc, n);
    ASSERT_NE(lut, nullptr);
    const double t = n == 0.0f ? 0.0 : std::pow(0.0007, 1.0 / n);
    EXPECT_FLOAT_EQ(lut->threshold, (float)t) << n;
    EXPECT_FLOAT_EQ(lut->values[0], (float)std::pow(t, (double)n)) << n;
    EXPECT_NEAR(lut->values[255], 1.0f, 1e-5f) << n;
    // A lookup is off by at most half a step times the largest slope of x^n on the step.
    const double step = (1.0 - t) / 255.0;
    for (double x = 0.0; x <= 1.0; x += 1.0 / 97) {
      GLfloat p = -1.0f;
      bool used = __glSpecLookup(lut->values, lut->threshold, lut->scale, (GLfloat)x, &p);
      if (x < lut->threshold) {
        EXPECT_FALSE(used) << n << " " << x;
        continue;
      }
      ASSERT_TRUE(used) << n << " " << x;
      double lo = std::max(x - step, t), hi = std::min(1.0, x + step);
      double slope = n == 0.0f ? 0.0 : n * std::max(std::pow(lo, n - 1.0), std::pow(hi, n - 1.0));
      EXPECT_NEAR(p, std::pow(x, (double)n), slope * step * 0.5 + 1e-5) << n << " " << x;
    }
    // A cosine above 1 reads as power 1, however far above.
    GLfloat p = 0.0f;
    for (GLfloat x : {1.01f, 1000.0f, 3e38f}) {
      EXPECT_TRUE(__glSpecLookup(lut->values, lut->threshold, lut->scale, x, &p));
      EXPECT_EQ(p, 1.0f);
    }
    __glReleaseSpecLUT(gc, lut);
  }
}

TEST_F(SpecLUTTest, SameExponentSharesOneTable) {
  SpecLUT *a = __glGetSpecLUT(gc, 10.0f);
  SpecLUT *b = __glGetSpecLUT(gc, 10.0f);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount, 3);  // the cache and two users
  __glReleaseSpecLUT(gc, a);
  __glReleaseSpecLUT(gc, b);
  EXPECT_EQ(a->refCount, 1);  // kept by the cache for reuse
  EXPECT_EQ(__glGetSpecLUT(gc, 10.0f), a);
  __glReleaseSpecLUT(gc, a);
  __glReleaseSpecLUT(gc, nullptr);  // ignored
}

TEST_F(SpecLUTTest, CacheStaysSortedAndEvictsOnlyUnheldTables) {
  SpecLUT *held[32];
  for (int i = 0; i < 32; i++) held[i] = __glGetSpecLUT(gc, (GLfloat)((i * 7) % 32));
  for (int i = 1; i < cache()->count; i++)
    EXPECT_LT(cache()->entries[i - 1].exponent, cache()->entries[i].exponent);
  // Every table is held elsewhere: the 33rd exponent is served and the cache grows.
  SpecLUT *extra = __glGetSpecLUT(gc, 100.0f);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(cache()->count, 33);
  // Released tables are evicted lowest exponent first at the next miss.
  __glReleaseSpecLUT(gc, held[0]);  // exponent 0
  __glReleaseSpecLUT(gc, held[1]);  // exponent 7
  SpecLUT *more = __glGetSpecLUT(gc, 101.0f);
  EXPECT_EQ(cache()->count, 33);
  GLint pos;
  EXPECT_EQ(__glFindSpecLUT(cache(), 0.0f, &pos), nullptr);
  EXPECT_NE(__glFindSpecLUT(cache(), 7.0f, &pos), nullptr);
  for (int i = 2; i < 32; i++) __glReleaseSpecLUT(gc, held[i]);
  __glReleaseSpecLUT(gc, extra);
  __glReleaseSpecLUT(gc, more);
}

TEST_F(SpecLUTTest, AllocationFailureReturnsNoTableAndKeepsTheCache) {
  SpecLUT *a = __glGetSpecLUT(gc, 2.0f);
  failAfter = 0;  // the table itself
  EXPECT_EQ(__glGetSpecLUT(gc, 3.0f), nullptr);
  failAfter = 1;  // the table succeeds, growing the cache fails
  EXPECT_EQ(__glGetSpecLUT(gc, 3.0f), nullptr);
  failAfter = -1;
  EXPECT_EQ(cache()->count, 1);
  SpecLUT *b = __glGetSpecLUT(gc, 3.0f);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cache()->count, 2);
  __glReleaseSpecLUT(gc, a);
  __glReleaseSpecLUT(gc, b);
}

}  // namespace
