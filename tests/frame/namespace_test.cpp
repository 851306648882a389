/*
 * Tests the name space: a 2-3 tree whose leaves cover runs of consecutive names, with an object
 * array or merely reserved. Hand-written cases pin down exact ranges, reference counts and results
 * at both ends of the 32-bit name range. Random sequences then run against a std::map model, once
 * normally and once per allocation request with that request failing. In those runs checkTree
 * verifies the structure after each operation and flattens it into a map to compare with the
 * model. The fixture owns the test objects and the heap record, so a name space has to be
 * destroyed before releases and leaks are checked.
 */
#include <gtest/gtest.h>

#include <math.h>

#include <deque>
#include <map>
#include <random>
#include <vector>

#include "dlist_fixture.h"
#include "frame/dlist.h"
#include "frame/namespace.h"

namespace {

// Stands in for a texture or list. The name space gets it as a void pointer yet changes refCount
// and calls destroy, so these two members lead and the test's own counter follows.
struct TestObject {
  GLint refCount;
  void (*destroy)(GlContext *gc, void *object);
  int destroyed;
};

// Counts instead of freeing, because the fixture's deque owns the memory; a double release then
// shows up as 2.
void destroyTestObject(GlContext *, void *object) { ((TestObject *)object)->destroyed++; }

typedef std::map<GLuint, void *> Names;  // name -> object, null for a name without one

// Checks the 2-3 tree shape, parent links, keys and leaf order; returns the node's largest name.
GLuint checkNode(const NameSpace *ns, void *node, int height, NameSpaceBranch *parent,
                 std::vector<NameSpaceLeaf *> &leaves) {
  // Height counts the branch levels still below, so leaves are recognised by depth alone and must
  // all lie equally deep.
  if (height == 0) {
    NameSpaceLeaf *leaf = (NameSpaceLeaf *)node;
    EXPECT_EQ(leaf->parent, parent);
    EXPECT_LE(leaf->first, leaf->last);
    EXPECT_EQ(leaf->kind, ns->kind);
    // Only leaves with objects are limited in size; a reserved range may be any length. Comparing
    // last - first with the limit minus one avoids a + 1 that would wrap for a range covering all
    // 32-bit names.
    if (leaf->objects) {
      EXPECT_LE(leaf->last - leaf->first, (GLuint)NAMESPACE_MERGE_LIMIT - 1);
    }
    leaves.push_back(leaf);
    return leaf->last;
  }
  NameSpaceBranch *b = (NameSpaceBranch *)node;
  EXPECT_EQ(b->parent, parent);
  EXPECT_NE(b->child[0], nullptr);
  EXPECT_NE(b->child[1], nullptr) << "a branch keeps two or three children";
  // The expectations above do not stop the function, and the recursion would dereference the null
  // child.
  if (!b->child[0] || !b->child[1]) return 0;
  // key0 and key1 are the largest names under the first two children. A third child has no key
  // here; its largest name is returned and checked against a key further up.
  EXPECT_EQ(checkNode(ns, b->child[0], height - 1, b, leaves), b->key0);
  GLuint last = checkNode(ns, b->child[1], height - 1, b, leaves);
  EXPECT_EQ(last, b->key1);
  if (b->child[2]) last = checkNode(ns, b->child[2], height - 1, b, leaves);
  return last;
}

// Validates the whole tree and returns its contents as a map. A failed expectation does not stop
// it, so callers that must not continue have to test HasFailure.
Names checkTree(const NameSpace *ns) {
  std::vector<NameSpaceLeaf *> leaves;
  if (!ns->root) {
    EXPECT_EQ(ns->depth, 0);
  } else {
    checkNode(ns, ns->root, ns->depth, nullptr, leaves);
  }
  EXPECT_LE(ns->branchReserveCount, (GLuint)NAMESPACE_BRANCH_RESERVE_MAX);
  EXPECT_LE(ns->leafReserveCount, (GLuint)NAMESPACE_LEAF_RESERVE);
  Names names;
  for (size_t i = 0; i < leaves.size(); i++) {
    NameSpaceLeaf *leaf = leaves[i];
    if (i > 0) {
      EXPECT_LT(leaves[i - 1]->last, leaf->first) << "ranges are ordered and disjoint";
    }
    // The neighbour walks agree with the tree order.
    EXPECT_EQ(__glNameSpaceNextLeaf(leaf), i + 1 < leaves.size() ? leaves[i + 1] : nullptr);
    EXPECT_EQ(__glNameSpacePrevLeaf(leaf), i > 0 ? leaves[i - 1] : nullptr);
    // The exit test sits at the bottom because last can be 0xFFFFFFFF, where name <= last would
    // hold forever.
    for (GLuint name = leaf->first;; name++) {
      void *object = leaf->objects ? leaf->objects[name - leaf->first] : nullptr;
      // A slot holding the kind's default object counts as a name without an object, the same as a
      // name in a reserved leaf.
      names[name] = object == ns->kind->defaultObject ? nullptr : object;
      if (name == leaf->last) break;
    }
  }
  return names;
}

struct NameSpaceTest : ::testing::Test {
  ListTestContext ctx;
  NameSpace *ns = nullptr;
  // A deque, since push_back leaves the pointers already handed out by object() valid.
  std::deque<TestObject> objects;

  void SetUp() override { gTestHeap = ListTestHeap{}; }
  void TearDown() override {
    // The tree has to go first, or its own blocks would count as leaks. Tests that destroy it
    // themselves reset ns to null.
    if (ns) __glDestroyNameSpace(ctx.gc, ns);
    EXPECT_TRUE(gTestHeap.live.empty()) << gTestHeap.live.size() << " blocks leaked";
  }
  void create(GLint kind) {
    ns = __glCreateNameSpace(ctx.gc, kind);
    ASSERT_NE(ns, nullptr);
  }
  TestObject *object() {
    // 77 marks an object that was never taken: a successful insert sets the count to 1 instead of
    // adding to it, so an untouched object stays recognisable.
    objects.push_back(TestObject{77, destroyTestObject, 0});
    return &objects.back();
  }
  // The leaves as (first, last, has objects) triples, in name order.
  std::vector<std::tuple<GLuint, GLuint, bool>> ranges() {
    std::vector<std::tuple<GLuint, GLuint, bool>> out;
    for (NameSpaceLeaf *l = __glNameSpaceFirstLeaf(ns); l; l = __glNameSpaceNextLeaf(l))
      out.emplace_back(l->first, l->last, l->objects != nullptr);
    return out;
  }
};

typedef std::vector<std::tuple<GLuint, GLuint, bool>> Ranges;

TEST_F(NameSpaceTest, GenRangeOnEmptySpaceReservesFromOne) {
  create(NAMESPACE_KIND_LISTS);
  EXPECT_EQ(__glNameSpaceGenRange(ctx.gc, ns, 5), 1u);
  EXPECT_EQ(ranges(), (Ranges{{1, 5, false}}));
  EXPECT_EQ(__glNameSpaceLock(ctx.gc, ns, 3), nullptr) << "reserved names hold no object";
  EXPECT_TRUE(__glNameSpaceIsUsed(ctx.gc, ns, 3));
  EXPECT_FALSE(__glNameSpaceIsUsed(ctx.gc, ns, 6));
  GLuint three = 3;
  void *locked = nullptr;
  // The empty list is shared, so locking and unlocking it must leave its count where it was.
  GLint before = __glEmptyCompiledList.refCount;
  __glNameSpaceLockList(ctx.gc, ns, 1, GL_UNSIGNED_INT, 0, &three, &locked);
  EXPECT_EQ(locked, &__glEmptyCompiledList) << "reserved list names run the empty list";
  __glNameSpaceUnlockList(ctx.gc, 1, &locked);
  EXPECT_EQ(__glEmptyCompiledList.refCount, before);
}

TEST_F(NameSpaceTest, GenRangeFillsBelowTheFirstRangeOnlyWhenItHasNoObjects) {
  create(NAMESPACE_KIND_TEXTURES);
  for (GLuint name = 100; name <= 199; name++) ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, name, nullptr));
  ASSERT_EQ(ranges(), (Ranges{{100, 199, false}}));
  // The reserved range grows downwards: the five names 95 to 99 join it, and no new leaf appears.
  EXPECT_EQ(__glNameSpaceGenRange(ctx.gc, ns, 5), 95u);
  EXPECT_EQ(ranges(), (Ranges{{95, 199, false}}));

  __glNameSpaceDeleteRange(ctx.gc, ns, 0, 1000);
  for (GLuint name = 100; name <= 199; name++) ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, name, object()));
  // The first range now has objects and is not extended, so the search starts at name 1 instead of
  // giving 95 again.
  EXPECT_EQ(__glNameSpaceGenRange(ctx.gc, ns, 5), 1u);
}

// The object array covers a window of up to 16 names, starting 8 below the inserted one. Name 50
// gives 42 to 57. Name 5 would start below the range, so the window is 1 to 16; name 95 starts at
// 87 and is cut off at 100.
TEST_F(NameSpaceTest, InsertCutsAWindowOutOfAReservedRange) {
  struct Case {
    GLuint name;
    Ranges expect;
  } cases[] = {
      {50, {{1, 41, false}, {42, 57, true}, {58, 100, false}}},
      {5, {{1, 16, true}, {17, 100, false}}},
      {95, {{1, 86, false}, {87, 100, true}}},
  };
  create(NAMESPACE_KIND_TEXTURES);
  for (const Case &c : cases) {
    // Starts each case from an empty space, which also drops the previous case's object.
    __glNameSpaceDeleteRange(ctx.gc, ns, 0, 0xFFFFFFFFu);
    ASSERT_EQ(__glNameSpaceGenRange(ctx.gc, ns, 100), 1u);
    TestObject *x = object();
    ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, c.name, x));
    EXPECT_EQ(ranges(), c.expect) << c.name;
    EXPECT_EQ(x->refCount, 1);
    EXPECT_EQ(__glNameSpaceLock(ctx.gc, ns, c.name), x);
    EXPECT_EQ(x->refCount, 2);
    __glNameSpaceUnlock(ctx.gc, x);
    checkTree(ns);
  }
}

TEST_F(NameSpaceTest, TouchingObjectRangesMergeUpToTheLimitOnly) {
  create(NAMESPACE_KIND_TEXTURES);
  // Names arrive one at a time and each joins its left neighbour until that leaf has 1024 names;
  // 1025 then starts a second leaf.
  for (GLuint name = 1; name <= 1030; name++) ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, name, object()));
  Ranges r = ranges();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], std::make_tuple(1u, 1024u, true));
  EXPECT_EQ(r[1], std::make_tuple(1025u, 1030u, true));
  // A reserved range touching an object range stays apart.
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 1031, nullptr));
  EXPECT_EQ(ranges().size(), 3u);
}

TEST_F(NameSpaceTest, InsertOverAnObjectReleasesTheOldOne) {
  create(NAMESPACE_KIND_TEXTURES);
  TestObject *a = object(), *b = object();
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 7, a));
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 7, b));
  EXPECT_EQ(a->destroyed, 1);
  EXPECT_EQ(b->refCount, 1);
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 7, nullptr));
  EXPECT_EQ(b->destroyed, 1);
  EXPECT_TRUE(__glNameSpaceIsUsed(ctx.gc, ns, 7)) << "a null insert keeps the name";
}

TEST_F(NameSpaceTest, DeleteRangeReleasesShrinksAndSplits) {
  create(NAMESPACE_KIND_TEXTURES);
  std::vector<TestObject *> held;
  for (GLuint name = 10; name <= 40; name++) {
    held.push_back(object());
    ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, name, held.back()));
  }
  // The gap 1 to 9 fits exactly, so the new names form a reserved leaf in front of the object
  // leaf. That is why the split parts are r[1] and r[2] below.
  ASSERT_EQ(__glNameSpaceGenRange(ctx.gc, ns, 9), 1u);
  TestObject *locked = held[25 - 10];
  // The lock adds a second reference, which keeps object 25 alive when its name is deleted.
  ASSERT_EQ(__glNameSpaceLock(ctx.gc, ns, 25), locked);

  __glNameSpaceDeleteRange(ctx.gc, ns, 20, 10);  // strictly inside [10, 40]: split
  Ranges r = ranges();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::get<0>(r[1]), 10u);
  EXPECT_EQ(std::get<1>(r[1]), 19u);
  EXPECT_EQ(std::get<0>(r[2]), 30u);
  EXPECT_EQ(__glNameSpaceLock(ctx.gc, ns, 35), held[35 - 10]) << "upper slots copied into the split-off leaf";
  __glNameSpaceUnlock(ctx.gc, held[35 - 10]);
  for (GLuint name = 10; name <= 40; name++)
    EXPECT_EQ(held[name - 10]->destroyed, name >= 20 && name <= 29 && name != 25 ? 1 : 0) << name;
  EXPECT_EQ(locked->refCount, 1) << "a locked object outlives its name";
  __glNameSpaceUnlock(ctx.gc, locked);
  EXPECT_EQ(locked->destroyed, 1);

  // Covers names 5 to 34: [1, 9] shrinks to [1, 4], [10, 19] disappears and [30, 40] keeps 35 to
  // 40.
  __glNameSpaceDeleteRange(ctx.gc, ns, 5, 30);  // whole [1, 10] low part gone, [30, 40] shrinks
  EXPECT_EQ(ranges(), (Ranges{{1, 4, false}, {35, 40, true}}));
  __glNameSpaceDeleteRange(ctx.gc, ns, 1000, 5);  // names not in use: nothing
  EXPECT_EQ(ranges(), (Ranges{{1, 4, false}, {35, 40, true}}));
  checkTree(ns);
}

TEST_F(NameSpaceTest, DeleteRangeEndingPastTheTopOfTheNameSpaceIsClamped) {
  create(NAMESPACE_KIND_TEXTURES);
  // Name 5 lies below the wrapped end 0x0F, so it would be hit if the end were taken as it stands.
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 5, nullptr));
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 0xFFFFFFF0u, nullptr));
  ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, 0xFFFFFFFFu, nullptr));
  // The end 0xFFFFFFF0 + 0x20 - 1 wraps to 0x0F; it must not be taken as the low end of names.
  __glNameSpaceDeleteRange(ctx.gc, ns, 0xFFFFFFF0u, 0x20);
  EXPECT_EQ(ranges(), (Ranges{{5, 5, false}}));
}

TEST_F(NameSpaceTest, GenRangeAtTheTopOfTheNameSpaceReturnsZeroWithoutError) {
  create(NAMESPACE_KIND_LISTS);
  for (GLuint name : {1u, 0x80000000u, 0xFFFFFFFEu}) ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, name, nullptr));
  // The names in use leave gaps of less than 0x80000000 names, so no run of this length exists.
  // That is reported by 0 alone; an error is kept for failed allocations.
  EXPECT_EQ(__glNameSpaceGenRange(ctx.gc, ns, 0xFFFFFFF0u), 0u);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
  GLuint names[3] = {9, 9, 9};
  __glNameSpaceGenNames(ctx.gc, ns, 3, names);
  EXPECT_EQ(names[0], 2u);
  EXPECT_EQ(names[2], 4u);
}

// Each element is converted to an offset and added to base modulo 2^32, so a GL_BYTE of 0xFF is -1
// and gives name 9. GL_SHORT to GL_UNSIGNED_INT are read in host order, written here as
// little-endian, while the GL_n_BYTES types put the high byte first: {0x01, 0x02} is 1 * 256 + 2 =
// 258.
TEST_F(NameSpaceTest, LockListConvertsEveryElementType) {
  create(NAMESPACE_KIND_LISTS);
  const GLuint base = 10;
  struct Case {
    GLenum type;
    std::vector<GLubyte> bytes;
    GLuint name;
  } cases[] = {
      {GL_BYTE, {0xFF}, base - 1},
      {GL_UNSIGNED_BYTE, {0xFF}, base + 255},
      {GL_SHORT, {0xFE, 0xFF}, base - 2},
      {GL_UNSIGNED_SHORT, {0xFE, 0xFF}, base + 0xFFFE},
      {GL_INT, {0xFD, 0xFF, 0xFF, 0xFF}, base - 3},
      {GL_UNSIGNED_INT, {0x00, 0x01, 0x00, 0x00}, base + 256},
      {GL_2_BYTES, {0x01, 0x02}, base + 258},
      {GL_3_BYTES, {0x01, 0x02, 0x03}, base + 0x10203},
      {GL_4_BYTES, {0x00, 0x01, 0x02, 0x03}, base + 0x10203},
  };
  for (const Case &c : cases) {
    __glNameSpaceDeleteRange(ctx.gc, ns, 0, 0xFFFFFFFFu);
    TestObject *x = object();
    ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, c.name, x));
    void *locked = nullptr;
    __glNameSpaceLockList(ctx.gc, ns, 1, c.type, base, c.bytes.data(), &locked);
    EXPECT_EQ(locked, x) << std::hex << c.type;
    // One reference belongs to the name, the other to the lock.
    EXPECT_EQ(x->refCount, 2);
    __glNameSpaceUnlockList(ctx.gc, 1, &locked);
  }
}

// The result is the truncated value plus base, so -1.5 with base 0 wraps to 0xFFFFFFFF. NaN gives
// 0 and not base, as the case with base 5 shows.
TEST(FloatListNames, TruncateTowardZeroAndMapNaNAndHugeValuesToZero) {
  struct Case {
    GLfloat value;
    GLuint base, name;
  } cases[] = {
      {1.7f, 0, 1},
      {-1.5f, 0, 0xFFFFFFFFu},
      {2.0f, 10, 12},
      {NAN, 5, 0},
      {INFINITY, 0, 0},
      {-INFINITY, 0, 0},
      {1e20f, 0, 0},
      {-1e20f, 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(__glFloatListName(c.value, c.base), c.name) << c.value;
}

TEST_F(NameSpaceTest, DestroyReleasesEveryObjectOnceAndNeverTheEmptyList) {
  create(NAMESPACE_KIND_LISTS);
  GLint emptyRefs = __glEmptyCompiledList.refCount;
  std::vector<TestObject *> held;
  // Neighbouring and far apart names, so that both a shared leaf and separate leaves are torn
  // down.
  for (GLuint name : {3u, 4u, 900u, 100000u}) {
    held.push_back(object());
    ASSERT_TRUE(__glNameSpaceInsert(ctx.gc, ns, name, held.back()));
  }
  ASSERT_NE(__glNameSpaceGenRange(ctx.gc, ns, 50), 0u);
  __glDestroyNameSpace(ctx.gc, ns);
  ns = nullptr;
  for (TestObject *x : held) EXPECT_EQ(x->destroyed, 1);
  EXPECT_EQ(__glEmptyCompiledList.refCount, emptyRefs);
}

// --- randomised sequences against a std::map model ---------------------------------------------

enum OpKind { OP_INSERT, OP_INSERT_NULL, OP_GEN, OP_DELETE };
// For inserts a is the name, for OP_GEN the number of names. For OP_DELETE a is the first name and
// b the count, which may be 0.
struct Op {
  OpKind kind;
  GLuint a, b;
};

// The same stream number gives the same operations, which the allocation failure test relies on.
// Plain modulo is used because the standard fixes the output of mt19937 but not that of its
// distributions. Names stay below 700, so operations often meet the same ranges and force merges,
// splits and overwrites.
std::vector<Op> randomOps(unsigned stream, int count) {
  std::mt19937 rng(stream);
  std::vector<Op> ops;
  for (int i = 0; i < count; i++) {
    unsigned r = rng() % 100;
    if (r < 45)
      ops.push_back({OP_INSERT, (GLuint)(rng() % 700), 0});
    else if (r < 55)
      ops.push_back({OP_INSERT_NULL, (GLuint)(rng() % 700), 0});
    else if (r < 75)
      ops.push_back({OP_GEN, (GLuint)(1 + rng() % 40), 0});
    else
      ops.push_back({OP_DELETE, (GLuint)(rng() % 750), (GLuint)(rng() % 80)});
  }
  return ops;
}

// Runs the ops with the model; under an injected allocation failure the failed op must leave the
// tree valid and change nothing outside its own range, and the model is then taken from the tree.
void runOps(NameSpaceTest &t, const std::vector<Op> &ops, bool injecting) {
  Names model;
  for (size_t i = 0; i < ops.size(); i++) {
    const Op &op = ops[i];
    // Kept so that a failed operation can be compared with the state it started from.
    Names before = model;
    GLuint lo = 0, hi = 0;
    TestObject *x = nullptr;
    GLboolean ok = GL_TRUE;
    switch (op.kind) {
      case OP_INSERT:
      case OP_INSERT_NULL: {
        if (op.kind == OP_INSERT) x = t.object();
        lo = hi = op.a;
        ok = __glNameSpaceInsert(t.ctx.gc, t.ns, op.a, x);
        if (ok) model[op.a] = x;
        break;
      }
      case OP_GEN: {
        GLuint first = __glNameSpaceGenRange(t.ctx.gc, t.ns, op.a);
        // No name 0 is ever handed out, so 0 means failure. Without an error code it still fails
        // the test below, since these small requests always find room.
        ok = first != 0;
        if (ok) {
          lo = first;
          hi = first + op.a - 1;
          for (GLuint n = lo; n <= hi; n++) {
            EXPECT_EQ(model.count(n), 0u) << "op " << i << ": gen range handed out a used name " << n;
            model[n] = nullptr;
          }
        }
        break;
      }
      case OP_DELETE: {
        lo = op.a;
        // With a count of 0 the formula would give a - 1, which wraps for a = 0. The model is left
        // unchanged in that case.
        hi = op.b ? op.a + op.b - 1 : op.a;
        __glNameSpaceDeleteRange(t.ctx.gc, t.ns, op.a, op.b);
        // The deletion's outcome is read from the context's error, which stays set here so that
        // takeError below can collect it.
        ok = t.ctx.gc->error == GL_NO_ERROR;
        if (op.b) model.erase(model.lower_bound(lo), model.upper_bound(hi));
        break;
      }
    }
    Names tree = checkTree(t.ns);
    // Stops at the first broken operation, as later ones would walk a damaged tree. FAIL only
    // leaves runOps; callers go on and have to test HasFailure.
    if (::testing::Test::HasFailure()) FAIL() << "tree broken after op " << i;
    GLenum error = t.ctx.takeError();
    if (!injecting) {
      ASSERT_EQ(error, (GLenum)GL_NO_ERROR) << "op " << i;
    }
    if (ok && error == GL_NO_ERROR) {
      ASSERT_EQ(tree, model) << "op " << i;
    } else {
      ASSERT_EQ(error, (GLenum)GL_OUT_OF_MEMORY) << "op " << i;
      if (x) {
        EXPECT_EQ(x->refCount, 77) << "op " << i << ": a refused object is not touched";
      }
      // Whatever is in the tree now must have been there before with the same object, so a failed
      // insert or gen adds nothing. A failed delete may leave names of its range behind, but
      // without objects.
      for (auto &[name, object] : tree) {
        if (op.kind == OP_DELETE && name >= lo && name <= hi) {
          EXPECT_EQ(object, nullptr) << "op " << i << ": deleted names keep no object";
          continue;
        }
        auto it = before.find(name);
        ASSERT_TRUE(it != before.end() && it->second == object) << "op " << i << " name " << name;
      }
      // The opposite direction: names may vanish only inside the range being deleted.
      for (auto &[name, object] : before) {
        if (op.kind != OP_DELETE || name < lo || name > hi) {
          ASSERT_EQ(tree.count(name), 1u) << "op " << i << " lost name " << name;
        }
      }
      // A failed delete may have removed part of its range, so the model cannot predict the result
      // and continues from the checked tree.
      model = tree;
    }
  }
}

// Valid only after the name space is destroyed, because a live object still has a count of 1.
// Objects never accepted keep 77; the others must have been released exactly once.
void checkReleases(const std::deque<TestObject> &objects) {
  for (const TestObject &x : objects) {
    if (x.refCount == 77) {
      EXPECT_EQ(x.destroyed, 0);
    } else {
      EXPECT_EQ(x.destroyed, 1);
      EXPECT_EQ(x.refCount, 0);
    }
  }
}

TEST_F(NameSpaceTest, RandomSequencesMatchAMapModel) {
  for (unsigned stream : {1u, 2u, 3u}) {
    create(NAMESPACE_KIND_TEXTURES);
    runOps(*this, randomOps(stream, 2500), false);
    __glDestroyNameSpace(ctx.gc, ns);
    ns = nullptr;
    checkReleases(objects);
    objects.clear();
    if (HasFailure()) return;
  }
}

TEST_F(NameSpaceTest, AllocationFailureAtEveryRequestLeavesTheTreeValid) {
  std::vector<Op> ops = randomOps(7, 150);
  create(NAMESPACE_KIND_TEXTURES);
  // Requests made by creation are subtracted, so total counts just those made by the operations.
  long created = gTestHeap.requests;
  runOps(*this, ops, false);
  long total = gTestHeap.requests - created;
  __glDestroyNameSpace(ctx.gc, ns);
  ns = nullptr;
  objects.clear();
  ASSERT_GT(total, 50);
  for (long k = 0; k < total; k++) {
    gTestHeap.requests = 0;
    gTestHeap.failAt = -1;
    create(NAMESPACE_KIND_TEXTURES);
    // Creation has to succeed, so failures are armed only now, with the counter back at 0: k then
    // numbers the requests of the operations.
    gTestHeap.requests = 0;
    gTestHeap.failAt = k;
    runOps(*this, ops, true);
    // Switched off so that k no longer applies during teardown.
    gTestHeap.failAt = -1;
    __glDestroyNameSpace(ctx.gc, ns);
    ns = nullptr;
    checkReleases(objects);
    objects.clear();
    // Checked in each round so that a leak is tied to the request that caused it.
    EXPECT_TRUE(gTestHeap.live.empty()) << "failing request " << k;
    if (HasFailure()) FAIL() << "failing request " << k;
  }
}

}  // namespace
