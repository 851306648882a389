// NameSpace: the 2-3 tree of name ranges behind display-list and texture names.
//
// Branches and leaves carry no type tag; the tree's depth tells them apart, so every walk that
// needs the largest name of a node carries the node's height (0 for a leaf).
#include "frame/namespace.h"
#include "frame/refcount.h"

#include <string.h>

#include "frame/context.h"
#include "frame/dlist.h"

static void nsReleaseObject(GlContext *gc, void *object) { __glNameSpaceUnlock(gc, object); }

// __glCreateNameSpace indexes this table with its kind number, so the order of the rows matters.
// Unset list names share one empty list, while unset texture names have no object at all.
const NameSpaceKind __glNameSpaceKinds[2] = {
    {NAMESPACE_KIND_LISTS, &__glEmptyCompiledList, __glListRelease},
    {NAMESPACE_KIND_TEXTURES, nullptr, nsReleaseObject},
};

// A name space is also created while a context is being built, when the thread may have no
// current context to take the error.
static void nsOutOfMemory(void) {
  if (__glGetCurrentContext()) __glSetError(GL_OUT_OF_MEMORY);
}

// --- records ------------------------------------------------------------------------------------

static NameSpaceBranch *nsNewBranch(GlContext *gc, NameSpace *ns) {
  // The allocator is tried first and the stock is only the fallback, so the stock stays whole for
  // a change that runs out of memory halfway.
  NameSpaceBranch *b = (NameSpaceBranch *)gc->imports.alloc(gc, sizeof(NameSpaceBranch));
  if (!b) {
    // Only reachable after a refill made sure the stock covers the whole change.
    if (ns->branchReserveCount == 0) return nullptr;
    b = ns->branchReserve[--ns->branchReserveCount];
  }
  // Both sources hand over uninitialised memory. Null children and zero keys are what the search
  // and nsAttachChild read as an absent child.
  memset(b, 0, sizeof(*b));
  return b;
}

// Works like nsNewBranch. The leaf starts without an object array, which marks its names as
// reserved but without objects; callers set the range.
static NameSpaceLeaf *nsNewLeaf(GlContext *gc, NameSpace *ns) {
  NameSpaceLeaf *leaf = (NameSpaceLeaf *)gc->imports.alloc(gc, sizeof(NameSpaceLeaf));
  if (!leaf) {
    if (ns->leafReserveCount == 0) return nullptr;
    leaf = ns->leafReserve[--ns->leafReserveCount];
  }
  memset(leaf, 0, sizeof(*leaf));
  leaf->kind = ns->kind;
  return leaf;
}

static void nsFreeLeaf(GlContext *gc, NameSpaceLeaf *leaf) {
  if (leaf->objects) gc->imports.free(gc, leaf->objects);
  gc->imports.free(gc, leaf);
}

// An insertion may split one branch on each level and add a new root, depth + 1 branches in all.
// The target is four times that, held between the two reserve limits: depth 3 asks for 16 before
// the limits apply.
static GLuint nsBranchTarget(const NameSpace *ns) {
  GLuint want = 4 * ((GLuint)ns->depth + 1);
  if (want < NAMESPACE_BRANCH_RESERVE) want = NAMESPACE_BRANCH_RESERVE;
  if (want > NAMESPACE_BRANCH_RESERVE_MAX) want = NAMESPACE_BRANCH_RESERVE_MAX;
  return want;
}

static GLboolean nsReserveFull(const NameSpace *ns) {
  return ns->branchReserveCount >= nsBranchTarget(ns) && ns->leafReserveCount >= NAMESPACE_LEAF_RESERVE;
}

// A failed refill keeps the nodes it did get, so a later attempt goes on from there.
GLboolean __glNameSpaceRefillReserve(GlContext *gc, NameSpace *ns) {
  GLuint target = nsBranchTarget(ns);
  while (ns->branchReserveCount < target) {
    void *b = gc->imports.alloc(gc, sizeof(NameSpaceBranch));
    if (!b) return GL_FALSE;
    ns->branchReserve[ns->branchReserveCount++] = (NameSpaceBranch *)b;
  }
  while (ns->leafReserveCount < NAMESPACE_LEAF_RESERVE) {
    void *leaf = gc->imports.alloc(gc, sizeof(NameSpaceLeaf));
    if (!leaf) return GL_FALSE;
    ns->leafReserve[ns->leafReserveCount++] = (NameSpaceLeaf *)leaf;
  }
  return GL_TRUE;
}

// Called before the tree is changed, because nsSplitBranch and nsAddLeaf use new nodes without
// testing for null. Failing here leaves the names as they were.
static GLboolean nsEnsureReserve(GlContext *gc, NameSpace *ns) {
  if (nsReserveFull(ns)) return GL_TRUE;
  if (__glNameSpaceRefillReserve(gc, ns)) return GL_TRUE;
  nsOutOfMemory();
  return GL_FALSE;
}

// Each slot starts with the kind's default object, so a name in the array without an object of its
// own still reads as the default.
static void **nsAllocObjects(GlContext *gc, const NameSpaceKind *kind, GLuint count) {
  void **objects = (void **)gc->imports.alloc(gc, (size_t)count * sizeof(void *));
  if (!objects) return nullptr;
  for (GLuint i = 0; i < count; i++) objects[i] = kind->defaultObject;
  return objects;
}

// Reallocates the leaf's array to its current range; a failed reallocation keeps the old array,
// which is large enough whenever the range shrank.
static GLboolean nsResizeObjects(GlContext *gc, NameSpaceLeaf *leaf) {
  // The caller sets first and last to the new range beforehand. The difference is widened before 1
  // is added, so the count cannot wrap in 32 bits where size_t is wider.
  size_t bytes = ((size_t)(leaf->last - leaf->first) + 1) * sizeof(void *);
  void **objects = (void **)gc->imports.realloc(gc, leaf->objects, bytes);
  if (!objects) return GL_FALSE;
  leaf->objects = objects;
  return GL_TRUE;
}

// --- tree shape ---------------------------------------------------------------------------------

static GLuint nsNodeLast(void *node, GLint height) {
  // A branch stores the largest names of its first two children only, so the largest of a third
  // child has to be found further down. Without a third child the answer is in a key and the walk
  // ends early. A wrong height would read a leaf as a branch.
  for (; height > 0; height--) {
    NameSpaceBranch *b = (NameSpaceBranch *)node;
    if (!b->child[2]) return b->child[1] ? b->key1 : b->key0;
    node = b->child[2];
  }
  return ((NameSpaceLeaf *)node)->last;
}

static NameSpaceBranch **nsParentField(void *node) {
  // Branches and leaves both start with their parent pointer.
  return (NameSpaceBranch **)node;
}

// Index 2 is also the answer for a node that is not a child at all, so callers must pass a real
// child.
static int nsChildIndex(NameSpaceBranch *parent, void *node) {
  return parent->child[0] == node ? 0 : parent->child[1] == node ? 1 : 2;
}

NameSpaceLeaf *__glNameSpaceFindLeaf(NameSpace *ns, GLuint name, GLboolean exact) {
  void *node = ns->root;
  if (!node) return nullptr;
  for (GLint i = 0; i < ns->depth; i++) {
    NameSpaceBranch *b = (NameSpaceBranch *)node;
    // A key is the largest name under its child, so an equal name goes left. With keys 10 and 20,
    // name 10 takes child 0, name 15 child 1 and name 25 child 2; if child 2 is missing, the name
    // lies above everything in the tree.
    node = b->child[(b->key0 < name) + (b->key1 < name)];
    if (!node) return nullptr;
  }
  NameSpaceLeaf *leaf = (NameSpaceLeaf *)node;
  if (name > leaf->last) return nullptr;
  // Without exact, a name in a gap yields the next leaf above it, which is where
  // __glNameSpaceDeleteRange starts its walk.
  if (exact && name < leaf->first) return nullptr;
  return leaf;
}

// A node's largest name changed to m: fix the keys above it as far as they depend on it.
static void nsUpdateKeys(void *node, GLuint m) {
  // The climb stops at the first branch where the node is not the last child, since that branch's
  // own largest name is unchanged. A third child has no key, so the walk simply goes on to the
  // parent.
  NameSpaceBranch *p = *nsParentField(node);
  while (p) {
    int idx = nsChildIndex(p, node);
    if (idx == 0) {
      p->key0 = m;
      if (p->child[1]) return;
    } else if (idx == 1) {
      p->key1 = m;
      if (p->child[2]) return;
    }
    node = p;
    p = p->parent;
  }
}

// Places child c (largest name m) into a branch of one or two children.
static void nsAttachChild(NameSpaceBranch *b, void *c, GLuint m) {
  *nsParentField(c) = b;
  // The new child goes last, which raises the branch's largest name, so the keys above must
  // follow.
  if (b->child[1] && b->key1 < m) {
    b->child[2] = c;
    nsUpdateKeys(b, m);
    return;
  }
  GLboolean hadChild1 = b->child[1] != nullptr;
  b->child[2] = b->child[1];
  if (m > b->key0) {
    b->child[1] = c;
    b->key1 = m;
    // With a former second child, that child has moved to third place and still holds the largest
    // name. Only when c becomes the last child do the ancestors need new keys.
    if (!hadChild1) nsUpdateKeys(b, m);
  } else {
    b->child[1] = b->child[0];
    b->key1 = b->key0;
    b->child[0] = c;
    b->key0 = m;
  }
}

// Splits full branch b (at the given height) while placing child c (largest name m): b keeps the
// two smallest of the four children, the returned new branch takes the two largest.
static NameSpaceBranch *nsSplitBranch(GlContext *gc, NameSpace *ns, NameSpaceBranch *b, GLint height, void *c,
                                      GLuint m) {
  void *kids[4] = {b->child[0], b->child[1], b->child[2], c};
  GLuint keys[4] = {b->key0, b->key1, nsNodeLast(b->child[2], height - 1), m};
  // The three old children are already in order, so a single pass moving the newcomer left sorts
  // all four. Children with largest names 10, 20, 30 and a newcomer of 15 give 10, 15 in b and 20,
  // 30 in the new branch.
  for (int i = 3; i > 0 && keys[i - 1] > keys[i]; i--) {
    void *tk = kids[i];
    kids[i] = kids[i - 1];
    kids[i - 1] = tk;
    GLuint tm = keys[i];
    keys[i] = keys[i - 1];
    keys[i - 1] = tm;
  }
  NameSpaceBranch *sib = nsNewBranch(gc, ns);
  b->child[0] = kids[0];
  b->child[1] = kids[1];
  b->child[2] = nullptr;
  b->key0 = keys[0];
  b->key1 = keys[1];
  *nsParentField(kids[0]) = b;
  *nsParentField(kids[1]) = b;
  sib->child[0] = kids[2];
  sib->child[1] = kids[3];
  sib->key0 = keys[2];
  sib->key1 = keys[3];
  *nsParentField(kids[2]) = sib;
  *nsParentField(kids[3]) = sib;
  // b has lost its largest children, so its ancestors' keys come down to the new largest name. The
  // returned branch has no parent yet; the caller must place it.
  nsUpdateKeys(b, keys[1]);
  return sib;
}

// The leaf's range must not overlap any leaf in the tree, and the caller must have filled the
// reserve. The descent finds the parent at the lowest level; a full parent is split and the new
// half is placed one level up, until a branch has room or the root itself splits.
static void nsAddLeaf(GlContext *gc, NameSpace *ns, NameSpaceLeaf *leaf) {
  leaf->parent = nullptr;
  if (!ns->root) {
    ns->root = leaf;
    ns->depth = 0;
    return;
  }
  GLuint m = leaf->last;
  void *node = ns->root;
  for (GLint i = 0; i < ns->depth; i++) {
    NameSpaceBranch *b = (NameSpaceBranch *)node;
    if (b->key0 >= m)
      node = b->child[0];
    else if (b->key1 < m && b->child[2])
      node = b->child[2];
    else
      node = b->child[1];
  }
  NameSpaceBranch *parent = ((NameSpaceLeaf *)node)->parent;
  void *place = leaf;
  GLint height = 0;  // height of the node being placed
  while (parent) {
    if (!parent->child[2]) {
      nsAttachChild(parent, place, m);
      return;
    }
    NameSpaceBranch *sib = nsSplitBranch(gc, ns, parent, height + 1, place, m);
    place = sib;
    // A branch fresh from a split has exactly two children, so key1 is its largest name.
    m = sib->key1;
    height++;
    parent = parent->parent;
  }
  // The root itself was split (or was a leaf): grow the tree by one level.
  void *old = ns->root;
  // The old root may still be a single leaf at depth 0, in which case this reads its last name
  // directly.
  GLuint oldLast = nsNodeLast(old, ns->depth);
  NameSpaceBranch *root = nsNewBranch(gc, ns);
  if (oldLast < m) {
    root->child[0] = old;
    root->key0 = oldLast;
    root->child[1] = place;
    root->key1 = m;
  } else {
    root->child[0] = place;
    root->key0 = m;
    root->child[1] = old;
    root->key1 = oldLast;
  }
  *nsParentField(old) = root;
  *nsParentField(place) = root;
  ns->root = root;
  ns->depth++;
}

// Drops a child from its branch (at the given height); the others move one place left.
static void nsDropChild(NameSpaceBranch *b, GLint height, void *c) {
  int idx = nsChildIndex(b, c);
  for (int i = idx; i < 2; i++) b->child[i] = b->child[i + 1];
  b->child[2] = nullptr;
  // Dropping the first child shifts the second key down. The key of whatever now stands second has
  // to be read from the subtree, because a third child never had one stored.
  if (idx == 0) b->key0 = b->key1;
  b->key1 = b->child[1] ? nsNodeLast(b->child[1], height - 1) : 0;
  // Only the loss of a third child is passed upwards here. A branch left with a single child is
  // repaired by nsRemoveLeaf, which moves that child and fixes the keys on the way.
  if (idx == 2) nsUpdateKeys(b, b->key1);
}

// Takes the leaf out of the tree without freeing it, so the caller can merge it, free it or put it
// back. A branch left with one child is dissolved and its orphan moves to a neighbouring branch,
// which can leave the grandparent short in turn and carry the repair upwards.
static void nsRemoveLeaf(GlContext *gc, NameSpace *ns, NameSpaceLeaf *leaf) {
  NameSpaceBranch *parent = leaf->parent;
  leaf->parent = nullptr;
  if (!parent) {
    ns->root = nullptr;
    ns->depth = 0;
    return;
  }
  nsDropChild(parent, 1, leaf);
  GLint height = 1;  // height of parent
  while (!parent->child[1]) {
    void *orphan = parent->child[0];
    NameSpaceBranch *gp = parent->parent;
    // The root branch has one child left, so that child becomes the root and the tree loses a
    // level.
    if (!gp) {
      gc->imports.free(gc, parent);
      ns->root = orphan;
      *nsParentField(orphan) = nullptr;
      ns->depth--;
      return;
    }
    nsDropChild(gp, height + 1, parent);
    gc->imports.free(gc, parent);
    GLuint m = nsNodeLast(orphan, height - 1);
    // The grandparent has already closed the gap, so the neighbour is picked by the orphan's
    // largest name: the second child if the name lies above the first child's key, otherwise the
    // first.
    NameSpaceBranch *sib =
        (NameSpaceBranch *)((gp->child[1] && gp->key0 < m) ? gp->child[1] : gp->child[0]);
    // A full neighbour cannot take the orphan, so it is split and the new half fills the place the
    // dissolved branch left in the grandparent. The child count there is restored and the repair
    // ends.
    if (sib->child[2]) {
      NameSpaceBranch *extra = nsSplitBranch(gc, ns, sib, height, orphan, m);
      nsAttachChild(gp, extra, extra->key1);
      return;
    }
    nsAttachChild(sib, orphan, m);
    if (gp->child[1]) return;
    parent = gp;
    height++;
  }
}

NameSpaceLeaf *__glNameSpaceFirstLeaf(NameSpace *ns) {
  void *node = ns->root;
  if (!node) return nullptr;
  for (GLint i = 0; i < ns->depth; i++) node = ((NameSpaceBranch *)node)->child[0];
  return (NameSpaceLeaf *)node;
}

// Climbs until a sibling stands to the right, then goes down the first children by as many levels
// as it climbed. This works because all leaves lie at the same depth.
NameSpaceLeaf *__glNameSpaceNextLeaf(NameSpaceLeaf *leaf) {
  void *node = leaf;
  int levels = 0;
  for (NameSpaceBranch *p = leaf->parent; p; p = p->parent) {
    int idx = nsChildIndex(p, node);
    if (idx < 2 && p->child[idx + 1]) {
      node = p->child[idx + 1];
      for (int i = 0; i < levels; i++) node = ((NameSpaceBranch *)node)->child[0];
      return (NameSpaceLeaf *)node;
    }
    node = p;
    levels++;
  }
  return nullptr;
}

// The mirror of __glNameSpaceNextLeaf: going down it takes the last child present on each level,
// since a third child may be missing.
NameSpaceLeaf *__glNameSpacePrevLeaf(NameSpaceLeaf *leaf) {
  void *node = leaf;
  int levels = 0;
  for (NameSpaceBranch *p = leaf->parent; p; p = p->parent) {
    int idx = nsChildIndex(p, node);
    if (idx > 0) {
      node = p->child[idx - 1];
      for (int i = 0; i < levels; i++) {
        NameSpaceBranch *b = (NameSpaceBranch *)node;
        node = b->child[2] ? b->child[2] : b->child[1] ? b->child[1] : b->child[0];
      }
      return (NameSpaceLeaf *)node;
    }
    node = p;
    levels++;
  }
  return nullptr;
}

// Narrows a leaf to [a, b] inside its range. Slots that fall outside are the caller's business.
static void nsShrinkLeaf(GlContext *gc, NameSpaceLeaf *leaf, GLuint a, GLuint b) {
  // The kept slots move to the front while leaf->first still gives their old position. Keys hold
  // only largest names, so a changed first needs no update in the tree.
  if (leaf->objects && a != leaf->first)
    memmove(leaf->objects, leaf->objects + (a - leaf->first), ((size_t)(b - a) + 1) * sizeof(void *));
  GLuint oldLast = leaf->last;
  leaf->first = a;
  leaf->last = b;
  if (oldLast != b) nsUpdateKeys(leaf, b);
  if (leaf->objects) nsResizeObjects(gc, leaf);
}

// Merges leaf o (already out of the tree) into leaf l, which survives.
static GLboolean nsMergeLeaves(GlContext *gc, NameSpaceLeaf *l, NameSpaceLeaf *o) {
  // nsMergeable pairs only leaves of the same sort, so here neither has an array and widening the
  // range is enough.
  if (!l->objects) {
    if (o->first < l->first) {
      l->first = o->first;
    } else {
      l->last = o->last;
      nsUpdateKeys(l, l->last);
    }
    nsFreeLeaf(gc, o);
    return GL_TRUE;
  }
  GLuint lCount = l->last - l->first + 1;
  GLuint oCount = o->last - o->first + 1;
  if (o->first > l->last) {
    GLuint oldLast = l->last;
    l->last = o->last;
    if (!nsResizeObjects(gc, l)) {
      // The old range is restored and o is untouched, so the caller can put o back into the tree.
      l->last = oldLast;
      return GL_FALSE;
    }
    memcpy(l->objects + lCount, o->objects, (size_t)oCount * sizeof(void *));
    nsFreeLeaf(gc, o);
    nsUpdateKeys(l, l->last);
    return GL_TRUE;
  }
  // o lies below l, so o's array is grown and l's slots are appended to it, keeping name order
  // without shifting. l's largest name stays the same and no keys change.
  void **objects = (void **)gc->imports.realloc(gc, o->objects, (size_t)(lCount + oCount) * sizeof(void *));
  if (!objects) return GL_FALSE;
  memcpy(objects + oCount, l->objects, (size_t)lCount * sizeof(void *));
  gc->imports.free(gc, l->objects);
  l->objects = objects;
  l->first = o->first;
  gc->imports.free(gc, o);
  return GL_TRUE;
}

static GLboolean nsMergeable(const NameSpaceLeaf *lo, const NameSpaceLeaf *hi) {
  // The second test guards against wrapping: the name after 0xFFFFFFFF would compute as 0.
  if (lo->last + 1 != hi->first || lo->last == 0xFFFFFFFFu) return GL_FALSE;
  if (!lo->objects && !hi->objects) return GL_TRUE;
  // Leaves with objects join only while the result has at most NAMESPACE_MERGE_LIMIT names, which
  // bounds the array to copy. A leaf with objects never joins one without.
  return lo->objects && hi->objects && hi->last - lo->first < NAMESPACE_MERGE_LIMIT;
}

static void nsMergeNeighbours(GlContext *gc, NameSpace *ns, NameSpaceLeaf *l) {
  NameSpaceLeaf *n = __glNameSpaceNextLeaf(l);
  if (n && nsMergeable(l, n)) {
    // The neighbour leaves the tree before the merge, because l then takes over its range and two
    // leaves must not cover the same names. l itself stays valid, since removal frees branches
    // only.
    nsRemoveLeaf(gc, ns, n);
    if (!nsMergeLeaves(gc, l, n)) {
      nsAddLeaf(gc, ns, n);
      return;
    }
  }
  NameSpaceLeaf *p = __glNameSpacePrevLeaf(l);
  if (p && nsMergeable(p, l)) {
    nsRemoveLeaf(gc, ns, p);
    if (!nsMergeLeaves(gc, l, p)) nsAddLeaf(gc, ns, p);
  }
}

// --- operations ---------------------------------------------------------------------------------

NameSpace *__glCreateNameSpace(GlContext *gc, GLint kind) {
  NameSpace *ns = (NameSpace *)gc->imports.calloc(gc, 1, sizeof(NameSpace));
  if (!ns) {
    nsOutOfMemory();
    return nullptr;
  }
  ns->refCount = 1;
  ns->kind = &__glNameSpaceKinds[kind];
  // The node stock is filled before the first change, like every later refill: a context whose
  // creation got its record and nothing more is complete, and fails its first change instead.
  return ns;
}

static void nsDestroyNode(GlContext *gc, NameSpace *ns, void *node, GLint height) {
  if (height > 0) {
    NameSpaceBranch *b = (NameSpaceBranch *)node;
    // Nodes carry no type, so the height passed down decides when a leaf is reached.
    for (int i = 0; i < 3; i++)
      if (b->child[i]) nsDestroyNode(gc, ns, b->child[i], height - 1);
    gc->imports.free(gc, b);
    return;
  }
  NameSpaceLeaf *leaf = (NameSpaceLeaf *)node;
  if (leaf->objects) {
    GLuint count = leaf->last - leaf->first + 1;
    for (GLuint i = 0; i < count; i++) {
      void *object = leaf->objects[i];
      // The slot goes back to the default before the release, so the leaf no longer refers to an
      // object that may be destroyed. The default itself is never released.
      leaf->objects[i] = ns->kind->defaultObject;
      if (object && object != ns->kind->defaultObject) ns->kind->release(gc, object);
    }
  }
  nsFreeLeaf(gc, leaf);
}

// Frees everything whatever refCount says, so the caller must have settled that the name space is
// no longer shared.
void __glDestroyNameSpace(GlContext *gc, NameSpace *ns) {
  while (ns->branchReserveCount) gc->imports.free(gc, ns->branchReserve[--ns->branchReserveCount]);
  while (ns->leafReserveCount) gc->imports.free(gc, ns->leafReserve[--ns->leafReserveCount]);
  if (ns->root) nsDestroyNode(gc, ns, ns->root, ns->depth);
  gc->imports.free(gc, ns);
}

// The leaf must have an array covering the name. The count is set, not raised: the name space
// holds the object's first reference.
static void nsStore(NameSpaceLeaf *leaf, GLuint name, void *object) {
  leaf->objects[name - leaf->first] = object;
  ((NamedObject *)object)->refCount = 1;
}

GLboolean __glNameSpaceInsert(GlContext *gc, NameSpace *ns, GLuint name, void *object) {
  NameSpaceLeaf *leaf = __glNameSpaceFindLeaf(ns, name, GL_TRUE);
  // Only these cases can change the tree. A name whose leaf already has an array just gets its
  // slot replaced and needs no stock.
  if (!leaf || !leaf->objects) {
    if (!nsEnsureReserve(gc, ns)) return GL_FALSE;
  }

  if (!leaf) {
    NameSpaceLeaf *fresh = nsNewLeaf(gc, ns);
    fresh->first = fresh->last = name;
    // A null object merely reserves the name, so the leaf gets no array.
    if (object) {
      fresh->objects = nsAllocObjects(gc, ns->kind, 1);
      if (!fresh->objects) {
        gc->imports.free(gc, fresh);
        nsOutOfMemory();
        return GL_FALSE;
      }
      nsStore(fresh, name, object);
    }
    nsAddLeaf(gc, ns, fresh);
    nsMergeNeighbours(gc, ns, fresh);
    return GL_TRUE;
  }

  if (leaf->objects) {
    void *old = leaf->objects[name - leaf->first];
    // The former object loses the name space's reference but lives on while others hold it. With a
    // null object the name stays in use and reads as the default.
    if (old && old != ns->kind->defaultObject) {
      leaf->objects[name - leaf->first] = ns->kind->defaultObject;
      ns->kind->release(gc, old);
    }
    if (object) nsStore(leaf, name, object);
    return GL_TRUE;
  }

  if (!object) return GL_TRUE;

  // An object lands in a run of reserved names: give only a window around it an object array.
  GLuint first = leaf->first, last = leaf->last;
  GLuint lo = name - 8;
  // Catches both name - 8 wrapping below zero and a window starting before the leaf: name 5 starts
  // at first, while name 500 starts at 492 or at first if that is higher.
  if (name < 8 || lo < first) lo = first;
  GLuint hi = lo + (NAMESPACE_WINDOW - 1);
  if (hi < lo || hi > last) hi = last;
  // A remainder smaller than a window is taken in on either side, so no short reserved leaves are
  // left next to the window.
  if (lo - first < NAMESPACE_WINDOW) lo = first;
  if (last - hi < NAMESPACE_WINDOW) hi = last;

  // Allocated before the leaf is cut, so a failure here leaves the range whole.
  void **objects = nsAllocObjects(gc, ns->kind, hi - lo + 1);
  if (!objects) {
    nsOutOfMemory();
    return GL_FALSE;
  }
  if (lo == first && hi == last) {
    leaf->objects = objects;
    nsStore(leaf, name, object);
    nsMergeNeighbours(gc, ns, leaf);
    return GL_TRUE;
  }
  if (lo == first) {
    nsShrinkLeaf(gc, leaf, hi + 1, last);
  } else if (hi == last) {
    nsShrinkLeaf(gc, leaf, first, lo - 1);
  } else {
    NameSpaceLeaf *upper = nsNewLeaf(gc, ns);
    upper->first = hi + 1;
    upper->last = last;
    // The old leaf shrinks before upper is added, since both would otherwise cover the same names
    // and have the same largest name.
    nsShrinkLeaf(gc, leaf, first, lo - 1);
    nsAddLeaf(gc, ns, upper);
  }
  NameSpaceLeaf *window = nsNewLeaf(gc, ns);
  window->first = lo;
  window->last = hi;
  window->objects = objects;
  nsStore(window, name, object);
  nsAddLeaf(gc, ns, window);
  nsMergeNeighbours(gc, ns, window);
  return GL_TRUE;
}

// Returns the object with a reference added, to be given back through __glNameSpaceUnlock. An
// unused name, or one reserved without an array, gives null; a slot holding the shared default
// returns that, counted too.
void *__glNameSpaceLock(GlContext *gc, NameSpace *ns, GLuint name) {
  (void)gc;
  NameSpaceLeaf *leaf = __glNameSpaceFindLeaf(ns, name, GL_TRUE);
  if (!leaf || !leaf->objects) return nullptr;
  NamedObject *object = (NamedObject *)leaf->objects[name - leaf->first];
  if (!object) return nullptr;
  __glRefAdd(&object->refCount);
  return object;
}

void __glNameSpaceUnlock(GlContext *gc, void *object) {
  NamedObject *named = (NamedObject *)object;
  if (__glRefDrop(&named->refCount) == 0) named->destroy(gc, object);
}

GLuint __glCallListsElementSize(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_2_BYTES:
      return 2;
    case GL_3_BYTES:
      return 3;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_4_BYTES:
      return 4;
    default:
      return 0;
  }
}

GLuint __glFloatListName(GLfloat value, GLuint base) {
  // The volatile store rounds the sum to single precision even where the compiler keeps extra
  // bits. The base is rounded as well, so 16777217 counts as 16777216.
  volatile GLfloat sum = value + (GLfloat)base;
  // NaN and sums outside the span of 32-bit names have no name to stand for; they become name 0,
  // which never holds a list. Anything else truncates toward zero and wraps like an integer name.
  if (!(sum > -2147483649.0f && sum < 4294967296.0f)) return 0;
  // Going through a signed 64-bit integer keeps negative sums defined: -1.5 becomes -1 and then
  // name 0xFFFFFFFF.
  return (GLuint)(int64_t)sum;
}

// Signed offsets are widened with their sign and added modulo 2^32, so byte -1 on base 10 gives 9.
// Wider elements are copied out because the caller's array need not be aligned.
static GLuint nsElementName(GLenum type, const GLubyte *p, GLuint base) {
  switch (type) {
    case GL_BYTE:
      return base + (GLuint)(GLint) * (const GLbyte *)p;
    case GL_UNSIGNED_BYTE:
      return base + *p;
    case GL_SHORT: {
      GLshort v;
      memcpy(&v, p, 2);
      return base + (GLuint)(GLint)v;
    }
    case GL_UNSIGNED_SHORT: {
      GLushort v;
      memcpy(&v, p, 2);
      return base + v;
    }
    case GL_INT:
    case GL_UNSIGNED_INT: {
      GLuint v;
      memcpy(&v, p, 4);
      return base + v;
    }
    case GL_FLOAT: {
      GLfloat v;
      memcpy(&v, p, 4);
      return __glFloatListName(v, base);
    }
    case GL_2_BYTES:
      // The byte-sequence types put the most significant byte first whatever the machine's order:
      // bytes 1 and 2 give 258.
      return base + ((GLuint)p[0] << 8 | p[1]);
    case GL_3_BYTES:
      return base + ((GLuint)p[0] << 16 | (GLuint)p[1] << 8 | p[2]);
    default:  // GL_4_BYTES
      return base + ((GLuint)p[0] << 24 | (GLuint)p[1] << 16 | (GLuint)p[2] << 8 | p[3]);
  }
}

void __glNameSpaceLockList(GlContext *gc, NameSpace *ns, GLsizei n, GLenum type, GLuint base,
                           const void *elements, void **objects) {
  (void)gc;
  GLuint size = __glCallListsElementSize(type);
  // An unknown type has size 0 and stops here with objects left unwritten, so nsElementName never
  // sees one.
  if (!size || n <= 0) return;
  const GLubyte *p = (const GLubyte *)elements;
  NameSpaceLeaf *leaf = nullptr;  // the last leaf found: consecutive names rarely leave it
  for (GLsizei k = 0; k < n; k++, p += size) {
    GLuint name = nsElementName(type, p, base);
    if (!leaf || name < leaf->first || name > leaf->last) leaf = __glNameSpaceFindLeaf(ns, name, GL_TRUE);
    void *object = ns->kind->defaultObject;
    if (leaf && leaf->objects) object = leaf->objects[name - leaf->first];
    if (!object) object = ns->kind->defaultObject;
    // Defaults are counted like any other object, so __glNameSpaceUnlockList can drop one
    // reference per entry. Only a kind without a default leaves null entries, which it skips.
    if (object) __glRefAdd(&((NamedObject *)object)->refCount);
    objects[k] = object;
  }
}

void __glNameSpaceUnlockList(GlContext *gc, GLsizei n, void **objects) {
  for (GLsizei k = 0; k < n; k++)
    if (objects[k]) __glNameSpaceUnlock(gc, objects[k]);
}

static void nsExtendUp(NameSpaceLeaf *leaf, GLuint n) {
  leaf->last += n;
  nsUpdateKeys(leaf, leaf->last);
}

static GLuint nsAddRange(GlContext *gc, NameSpace *ns, GLuint first, GLuint last) {
  NameSpaceLeaf *leaf = nsNewLeaf(gc, ns);
  leaf->first = first;
  leaf->last = last;
  nsAddLeaf(gc, ns, leaf);
  return first;
}

// Returns the first of n consecutive free names, or 0 on failure. It tries below the lowest leaf,
// then each gap, then above the top, and widens a neighbouring leaf without objects before adding
// a new one.
GLuint __glNameSpaceGenRange(GlContext *gc, NameSpace *ns, GLuint n) {
  if (n == 0) return 0;
  if (!nsEnsureReserve(gc, ns)) return 0;
  if (!ns->root) return nsAddRange(gc, ns, 1, n);

  NameSpaceLeaf *l = __glNameSpaceFirstLeaf(ns);
  // Names 1 to n are free only if the lowest leaf starts above n. With first 10 and n 3, a
  // reserved leaf grows down to 7; a leaf with objects gets a new neighbour at 1.
  if (l->first > n) {
    if (!l->objects) {
      l->first -= n;
      return l->first;
    }
    return nsAddRange(gc, ns, 1, n);
  }
  for (NameSpaceLeaf *next = __glNameSpaceNextLeaf(l); next; l = next, next = __glNameSpaceNextLeaf(l)) {
    // Leaves 1 to 4 and 10 to 12 leave a gap of 5. For n 3 the result is 5 if the lower leaf can
    // grow, 7 if only the upper one can, and 5 again in a new leaf otherwise.
    GLuint gap = next->first - (l->last + 1);
    if (gap < n) continue;
    GLuint start = l->last + 1;
    if (!l->objects) {
      nsExtendUp(l, n);
      // Filling the gap exactly makes two reserved leaves touch, so they are joined.
      if (gap == n && !next->objects) nsMergeNeighbours(gc, ns, l);
      return start;
    }
    if (!next->objects) {
      next->first -= n;
      return next->first;
    }
    return nsAddRange(gc, ns, start, start + n - 1);
  }
  if (l->last > 0xFFFFFFFFu - n) return 0;  // the top of the name space is taken
  GLuint start = l->last + 1;
  if (!l->objects) {
    nsExtendUp(l, n);
    return start;
  }
  return nsAddRange(gc, ns, start, start + n - 1);
}

void __glNameSpaceGenNames(GlContext *gc, NameSpace *ns, GLsizei n, GLuint *names) {
  if (!names || n <= 0) return;
  GLuint first = __glNameSpaceGenRange(gc, ns, (GLuint)n);
  // Without names to hand out the caller still gets a defined array: 0 is never a real name.
  for (GLsizei i = 0; i < n; i++) names[i] = first ? first + (GLuint)i : 0;
}

void __glNameSpaceDeleteRange(GlContext *gc, NameSpace *ns, GLuint f, GLuint n) {
  if (n == 0) return;
  GLboolean wasFull = nsReserveFull(ns);
  // A range running past the top of the name space ends at the top instead of wrapping to 0.
  GLuint e = f > 0xFFFFFFFFu - (n - 1) ? 0xFFFFFFFFu : f + (n - 1);
  // The search is not exact, so f may itself be unused; the walk then starts at the next leaf
  // above.
  NameSpaceLeaf *leaf = __glNameSpaceFindLeaf(ns, f, GL_FALSE);
  while (leaf) {
    // Fetched before the current leaf may be removed and freed, after which its parent links could
    // not be followed.
    NameSpaceLeaf *next = __glNameSpaceNextLeaf(leaf);
    if (e < leaf->first) return;
    if (leaf->last < f) {
      leaf = next;
      continue;
    }
    GLuint lo = leaf->first > f ? leaf->first : f;
    GLuint hi = leaf->last < e ? leaf->last : e;
    if (leaf->objects) {
      for (GLuint name = lo;; name++) {
        void **slot = &leaf->objects[name - leaf->first];
        void *object = *slot;
        if (object && object != ns->kind->defaultObject) {
          *slot = ns->kind->defaultObject;
          ns->kind->release(gc, object);
        }
        // The exit test comes before the increment because hi may be 0xFFFFFFFF, where a test of
        // name <= hi would never fail.
        if (name == hi) break;
      }
    }
    if (lo == leaf->first && hi == leaf->last) {
      nsRemoveLeaf(gc, ns, leaf);
      nsFreeLeaf(gc, leaf);
    } else if (lo == leaf->first) {
      nsShrinkLeaf(gc, leaf, hi + 1, leaf->last);
    } else if (hi == leaf->last) {
      nsShrinkLeaf(gc, leaf, leaf->first, lo - 1);
    } else {
      // Deleting 4 to 6 from 1 to 10 leaves 1 to 3 and a new leaf 7 to 10. This case means one
      // leaf holds the whole range, so it is the only leaf visited and the stock level noted at
      // the start still applies.
      if (!wasFull && !__glNameSpaceRefillReserve(gc, ns)) {
        nsOutOfMemory();
        return;
      }
      NameSpaceLeaf *upper = nsNewLeaf(gc, ns);
      upper->first = hi + 1;
      upper->last = leaf->last;
      if (leaf->objects) {
        GLuint count = upper->last - upper->first + 1;
        upper->objects = (void **)gc->imports.alloc(gc, (size_t)count * sizeof(void *));
        if (!upper->objects) {
          gc->imports.free(gc, upper);
          nsOutOfMemory();
          return;
        }
        // The upper slots are copied before nsShrinkLeaf cuts them off the old array. Their
        // references move with them, so no counts change.
        memcpy(upper->objects, leaf->objects + (upper->first - leaf->first), (size_t)count * sizeof(void *));
      }
      nsShrinkLeaf(gc, leaf, leaf->first, lo - 1);
      nsAddLeaf(gc, ns, upper);
      return;
    }
    if (hi == e) return;
    leaf = next;
  }
}

GLboolean __glNameSpaceIsUsed(GlContext *gc, NameSpace *ns, GLuint name) {
  (void)gc;
  // A reserved name counts as used even when it has no object yet.
  return __glNameSpaceFindLeaf(ns, name, GL_TRUE) != nullptr;
}
