// Constant pools, generated-code caches and slot maps of a context.
#include "og_fixture.h"

namespace ogtest {
namespace {

// Reads an operand's absolute displacement as an address. Going through GLuint keeps a value with
// the top bit set from being sign-extended, but the result is a usable pointer only where pointers
// have 32 bits.
GLubyte *Address(OgNode *mem) { return (GLubyte *)(uintptr_t)(GLuint)mem->disp->value; }

TEST_F(Og, EqualConstantsShareAnEntry) {
  OgNode *half = __glOgFloatConst(gc, 0.5), *again = __glOgFloatConst(gc, 0.5);
  EXPECT_EQ(half->kind, OG_KIND_MEM);
  EXPECT_EQ(half->base, nullptr);
  EXPECT_EQ(half->disp->value, again->disp->value);
  EXPECT_NE(__glOgFloatConst(gc, 0.1)->disp->value, __glOgFloatConst(gc, 0.1)->disp->value)
      << "a value that is not exactly a single never matches";
  // Both calls for 0.5 share one entry, while each of the two calls for 0.1 added its own, which
  // makes three.
  EXPECT_EQ(gc->ogState.floatPool.count, 3);

  OgNode *mask = __glOgQwordConst(gc, 0xFF, 0xFF, 0xFF, 0xFF);
  EXPECT_EQ(__glOgQwordConst(gc, 0x100FF, 0xFF, 0xFF, 0xFF)->disp->value, mask->disp->value)
      << "only the low 16 bits of each word count";
  EXPECT_NE(__glOgQwordConst(gc, 0xFF, 0xFF, 0xFF, 0xFE)->disp->value, mask->disp->value);
  const GLubyte expect[8] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  if (sizeof(void *) == 4) {
    EXPECT_EQ(memcmp(Address(mask), expect, 8), 0);
  }
}

TEST_F(Og, AFullPoolContinuesInAnArrayTwiceItsSize) {
  OgConstPool *pool = &gc->ogState.floatPool;
  void *first = pool->array;
  // Stores 1.0 to 999.0, one entry short of the 1000 that fill the first array, so nothing has
  // grown yet.
  for (int i = 0; i < 999; i++) __glOgFloatConst(gc, i + 1);
  EXPECT_EQ(pool->array, first);
  GLint firstEntry = __glOgFloatConst(gc, 1)->disp->value;
  __glOgFloatConst(gc, 1000);  // the 1000th new value fills the first array
  EXPECT_NE(pool->array, first);
  EXPECT_EQ(pool->capacity, 2000);
  EXPECT_EQ(pool->count, 0);
  EXPECT_EQ(((GLfloat *)first)[0], 1.0f) << "the old array stays in place";
  // The array is replaced as soon as it is full, so 1000 went into the old one and 1001 gets the
  // first entry of the new one.
  EXPECT_EQ(__glOgFloatConst(gc, 1001)->disp->value, (GLint)(uintptr_t)pool->array);
  EXPECT_NE(__glOgFloatConst(gc, 1)->disp->value, firstEntry) << "only the new array is searched";
  EXPECT_TRUE(__glOgEmitOk(gc));
  // TearDown checks that both arrays go back to the heap.
}

TEST_F(Og, AGrowthThatCannotAllocateFailsLaterGenerations) {
  OgConstPool *pool = &gc->ogState.qwordPool;
  // Makes the next allocation fail, which is the growth set off by the 1000th constant. That alone
  // does not fail the generation, because the constant itself was still stored.
  heap.failAt = heap.allocations + 1;
  for (int i = 0; i < 1000; i++) __glOgQwordConst(gc, i, 0, 0, 0);
  EXPECT_EQ(pool->count, 1000) << "the full array stays current";
  EXPECT_TRUE(__glOgEmitOk(gc));
  EXPECT_EQ(__glOgQwordConst(gc, 5, 0, 0, 0)->disp->value, (GLint)(uintptr_t)pool->array + 40)
      << "held constants are still found";
  OgNode *none = __glOgQwordConst(gc, 7777, 0, 0, 0);
  EXPECT_FALSE(__glOgEmitOk(gc));
  EXPECT_EQ(none->disp->value, (GLint)(uintptr_t)pool->array) << "a valid address stands in";
}

struct CacheTest : Og {
  OgCache cache{};
  // Frees the cache first, because that needs gc and the base teardown then checks what went back
  // to the heap.
  void TearDown() override {
    __glOgCacheFree(gc, &cache);
    Og::TearDown();
  }
  // Looks a key up and returns the index of the entry handed out; hit tells which.
  int Lookup(GLint key1, GLint key2, GLint *hit) {
    GLubyte *code;
    OgSlotMap *map;
    *hit = __glOgCacheLookup(&cache, key1, key2, &map, &code);
    int index = (int)((code - cache.code) / cache.codeBytes);
    EXPECT_EQ(map, &cache.entries[index].map);
    __glOgCacheSeal(&cache, code, GL_TRUE);
    return index;
  }
  std::vector<GLint> Order() {
    std::vector<GLint> keys;
    for (OgCacheEntry *e = cache.head; e; e = e->next) keys.push_back(e->key1);
    return keys;
  }
};

TEST_F(CacheTest, MissesTakeEmptyEntriesThenTheLeastRecentlyUsed) {
  // Set to "0" rather than unset, because creation without the variable leaves the switch as an
  // earlier creation set it.
  setenv("__GL_DISABLE_OG_CACHE", "0", 1);
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 4, 256, PAGE_EXECUTE_READ));
  // Empty entries, shown as key -1, are handed out from index 3 down to 0, and only then does a
  // miss reuse the tail. The final order shows 10 twice, once for the pair (10,0) and once for
  // (10,1).
  struct {
    GLint key1, key2, hit, entry;
    std::vector<GLint> order;  // first keys from the head after the lookup
  } steps[] = {
      {10, 0, 0, 3, {10, -1, -1, -1}},
      {20, 0, 0, 2, {20, 10, -1, -1}},
      {30, 0, 0, 1, {30, 20, 10, -1}},
      {40, 0, 0, 0, {40, 30, 20, 10}},
      {10, 1, 0, 3, {10, 40, 30, 20}},  // second key differs: the tail's entry is reused
      {20, 0, 1, 2, {20, 10, 40, 30}},  // a hit on the tail moves it to the head
      {40, 0, 1, 0, {40, 20, 10, 30}},
      {10, 0, 0, 1, {10, 40, 20, 10}},  // the fifth distinct key takes the tail (30)
  };
  for (const auto &s : steps) {
    GLint hit;
    EXPECT_EQ(Lookup(s.key1, s.key2, &hit), s.entry) << s.key1 << "," << s.key2;
    EXPECT_EQ(hit, s.hit) << s.key1 << "," << s.key2;
    EXPECT_EQ(Order(), s.order) << s.key1 << "," << s.key2;
  }
}

TEST_F(CacheTest, AFailedGenerationLeavesNoEntryBehind) {
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 4, 256, PAGE_EXECUTE_READ));
  GLubyte *code;
  EXPECT_EQ(__glOgCacheLookup(&cache, 7, 7, nullptr, &code), 0);
  code[0] = 0xC3;  // writable between the miss and the seal
  __glOgCacheSeal(&cache, code, GL_FALSE);
  GLint hit;
  // The same key pair misses again, because sealing with GL_FALSE dropped the entry that the first
  // lookup had claimed.
  Lookup(7, 7, &hit);
  EXPECT_EQ(hit, 0);
}

TEST_F(CacheTest, TheDisableSwitchMakesEveryLookupAMissInTheHeadEntry) {
  setenv("__GL_DISABLE_OG_CACHE", "1", 1);
  ASSERT_TRUE(__glOgCacheCreate(gc, &cache, 4, 256, PAGE_EXECUTE_READ));
  OgCache later{};
  unsetenv("__GL_DISABLE_OG_CACHE");
  ASSERT_TRUE(__glOgCacheCreate(gc, &later, 2, 64, PAGE_EXECUTE_READ)) << "absent: the switch stays";
  __glOgCacheFree(gc, &later);
  for (GLint key : {1, 2, 1, 1}) {
    GLint hit;
    EXPECT_EQ(Lookup(key, 0, &hit), 3);
    EXPECT_EQ(hit, 0);
  }
  EXPECT_EQ(Order(), (std::vector<GLint>{-1, -1, -1, -1})) << "keys and list unchanged";
  setenv("__GL_DISABLE_OG_CACHE", "0", 1);
  OgCache enabled{};
  // Creating a different cache is enough to change how the first one behaves, so the switch is
  // shared by the caches and not stored in each.
  ASSERT_TRUE(__glOgCacheCreate(gc, &enabled, 2, 64, PAGE_EXECUTE_READ));
  __glOgCacheFree(gc, &enabled);
  GLint hit;
  Lookup(1, 0, &hit);
  Lookup(1, 0, &hit);
  EXPECT_EQ(hit, 1) << "cleared again by a later creation";
}

TEST_F(Og, SlotsAreAssignedInRequestOrder) {
  OgSlotMap map;
  __glOgSlotsInit(&map);
  EXPECT_EQ(__glOgSlot(&map, 12, 4), 0);
  GLuint hash = map.hash;
  // The hash starts at 0, and each new slot XORs its offset in and rotates the result left by 7
  // bits, so 12 gives 12 << 7 = 1536.
  EXPECT_EQ(hash, (GLuint)12 << 7);
  EXPECT_EQ(__glOgSlot(&map, 16, 4), 4);
  EXPECT_EQ(map.hash, ((hash ^ 16) << 7) | ((hash ^ 16) >> 25));
  hash = map.hash;
  // The size plays no part in finding a known offset: 12 was given 4 bytes, and asking for 8 still
  // returns slot 0.
  EXPECT_EQ(__glOgSlot(&map, 12, 8), 0);
  EXPECT_EQ(map.hash, hash) << "a repeated request changes nothing";
  __glOgSlot(&map, 3, 2);
  // Slots of 4, 4 and 2 bytes end at 10, which rounds up to 16; a second alignment has nothing to
  // add.
  __glOgSlotsAlign(&map, 8);
  EXPECT_EQ(map.nextFree, 16);
  __glOgSlotsAlign(&map, 8);
  EXPECT_EQ(map.nextFree, 16);
  map.mode = 1;
  EXPECT_EQ(__glOgSlot(&map, 700, 4), 700) << "identity mode";
  EXPECT_EQ(map.nextFree, 16);
}

// The context's caches: the sizes early initialisation stores, the identity map, and nothing left
// allocated after the caches are freed.
TEST_F(Og, AContextCreatesItsFiveCaches) {
  static const GlOgCacheParams sizes[] = {{4, 1024}, {4, 256}, {4, 4096}, {4, 16384}, {10, 1024}};
  memcpy(gc->ogParams.caches, sizes, sizeof sizes);
  gc->ogParams.sharedAreaBytes = OG_SHARED_AREA_BYTES;
  ASSERT_TRUE(__glOgInitCaches(gc));
  for (GLuint i = 0; i < OG_CACHE_COUNT; i++) {
    EXPECT_EQ(gc->ogState.caches[i]->entryCount, sizes[i].entries);
    EXPECT_EQ(gc->ogState.caches[i]->codeBytes, sizes[i].entryBytes);
  }
  EXPECT_NE(gc->ogState.sharedArea, nullptr);
  // Clears the mode first, so that the identity result below has to come from
  // __glOgSetSlotIdentity.
  gc->ogState.identityMap.mode = 0;
  __glOgSetSlotIdentity(gc);
  EXPECT_EQ(__glOgSlot(&gc->ogState.identityMap, 40, 4), 40);
  __glOgCacheFreeAll(gc);
  EXPECT_EQ(gc->ogState.caches[0], nullptr);
}

}  // namespace
}  // namespace ogtest
