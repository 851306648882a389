// NameSpace: maps 32-bit GL names to reference-counted objects of one kind (display lists or
// texture objects). Names are kept as disjoint ranges, the leaves of a 2-3 tree ordered by name:
// a long run of reserved names costs one leaf, and object arrays stay short (a window of about
// 16 names is cut out when the first object lands in a reserved run, and touching arrays merge
// only up to 1024 names). Contexts that share lists or textures share the NameSpace itself.
#pragma once

#include "frame/gltypes.h"

// Every object kept in a NameSpace starts with this header: the reference count and the
// procedure that destroys the object once the count drops to zero. Unlocking needs nothing but
// the object, so it must be able to find its destroy procedure on its own.
struct NamedObject {
  GLint refCount;
  void (*destroy)(GlContext *gc, void *object);
};

enum : GLint {
  NAMESPACE_KIND_LISTS = 0,
  NAMESPACE_KIND_TEXTURES = 1,
};

struct NameSpaceKind {
  GLint number;
  void *defaultObject;  // stands in every slot without an object; never released
  void (*release)(GlContext *gc, void *object);
};

enum : GLuint {
  NAMESPACE_BRANCH_RESERVE = 16,  // spare branches kept in stock before a tree change
  // One change adds a leaf or two and may re-add leaves that a failed merge took out; each
  // addition can split every level and grow a new root. For deep trees the stock grows past 16 to
  // cover that, so a change never runs dry halfway when the allocator fails (depth is at most 32).
  NAMESPACE_BRANCH_RESERVE_MAX = 4 * 33,
  NAMESPACE_LEAF_RESERVE = 3,
  NAMESPACE_WINDOW = 16,        // names given an object array when an object lands in a reserved run
  NAMESPACE_MERGE_LIMIT = 1024, // largest object array made by merging neighbours
};

struct NameSpaceBranch {
  NameSpaceBranch *parent;
  GLuint key0;  // largest name below child 0
  GLuint key1;  // largest name below child 1, 0 while there is none
  void *child[3];
};

struct NameSpaceLeaf {
  NameSpaceBranch *parent;
  GLuint first, last;  // inclusive
  void **objects;      // null: the names are only reserved
  const NameSpaceKind *kind;
};

struct NameSpace {
  void *root;  // a leaf when depth is 0
  GLint depth;
  GLint refCount;
  const NameSpaceKind *kind;
  GLuint branchReserveCount;
  GLuint leafReserveCount;
  NameSpaceBranch *branchReserve[NAMESPACE_BRANCH_RESERVE_MAX];
  NameSpaceLeaf *leafReserve[NAMESPACE_LEAF_RESERVE];
};

extern const NameSpaceKind __glNameSpaceKinds[2];

NameSpace *__glCreateNameSpace(GlContext *gc, GLint kind);
void __glDestroyNameSpace(GlContext *gc, NameSpace *ns);
GLboolean __glNameSpaceInsert(GlContext *gc, NameSpace *ns, GLuint name, void *object);
void *__glNameSpaceLock(GlContext *gc, NameSpace *ns, GLuint name);
void __glNameSpaceUnlock(GlContext *gc, void *object);
void __glNameSpaceLockList(GlContext *gc, NameSpace *ns, GLsizei n, GLenum type, GLuint base,
                           const void *elements, void **objects);
void __glNameSpaceUnlockList(GlContext *gc, GLsizei n, void **objects);
GLuint __glNameSpaceGenRange(GlContext *gc, NameSpace *ns, GLuint n);
void __glNameSpaceGenNames(GlContext *gc, NameSpace *ns, GLsizei n, GLuint *names);
void __glNameSpaceDeleteRange(GlContext *gc, NameSpace *ns, GLuint first, GLuint n);
GLboolean __glNameSpaceIsUsed(GlContext *gc, NameSpace *ns, GLuint name);

// Tree internals, exposed for the list code and the tests.
NameSpaceLeaf *__glNameSpaceFindLeaf(NameSpace *ns, GLuint name, GLboolean exact);
NameSpaceLeaf *__glNameSpaceFirstLeaf(NameSpace *ns);
NameSpaceLeaf *__glNameSpaceNextLeaf(NameSpaceLeaf *leaf);
NameSpaceLeaf *__glNameSpacePrevLeaf(NameSpaceLeaf *leaf);
GLboolean __glNameSpaceRefillReserve(GlContext *gc, NameSpace *ns);

// Element size of a glCallLists element type, 0 for a type that is not one of the ten.
GLuint __glCallListsElementSize(GLenum type);
// The name a GL_FLOAT glCallLists element stands for with the list base added.
GLuint __glFloatListName(GLfloat value, GLuint base);
