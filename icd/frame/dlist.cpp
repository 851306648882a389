// Display lists: list state and sharing, building the code block, running lists with the nesting
// rule, and the list entry points that act at once (also while a list is being compiled).
#include "frame/dlist.h"

#include <stddef.h>
#include <string.h>

#include "frame/arena.h"
#include "frame/context.h"
#include "frame/namespace.h"
#include "frame/refcount.h"

// Packs the recorded ops of a display list into one contiguous block, where each op is an executor
// pointer followed by its data, and runs a block by calling executor after executor until the end
// marker. Lists, their name space and the shared record are reference counted, so contexts can
// share them and the last holder frees them. The compile arena is never shared. Nesting depth
// lives in the context: runs raise and lower it, and the outermost glCallList or glCallLists sets
// it back to zero.
static void emptyListFree(GlContext *, void *) {}

// Does not look at the block, which is null in a list without ops.
void __glEmptyListRun(GlContext *, CompiledList *) {}

// Stands in every list name that holds no list of its own; its count never reaches zero.
CompiledList __glEmptyCompiledList = {1, emptyListFree, __glEmptyListRun, nullptr, 0, {}};

// --- list state ---------------------------------------------------------------------------------

DisplayListShared *__glNewDisplayListShared(GlContext *gc) {
  DisplayListShared *shared = (DisplayListShared *)gc->listState.listAlloc(gc, sizeof(DisplayListShared));
  if (!shared) {
    // Runs while the context is being built; the thread may have no current context yet.
    if (__glGetCurrentContext()) __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  memset(shared, 0, sizeof(*shared));
  // The creating context holds this first reference; __glShareDisplayLists adds one for each
  // further context.
  shared->refCount = 1;
  return shared;
}

void __glFreeDisplayListShared(GlContext *gc, DisplayListShared *shared) { gc->listState.listFree(gc, shared); }

void __glInitDisplayListState(GlContext *gc) {
  GlListState *ls = &gc->listState;
  ls->listNesting = 0;
  ls->listName = 0;
  // Must be set before the shared record is made below, because __glNewDisplayListShared allocates
  // through listAlloc.
  ls->listAlloc = gc->imports.alloc;
  ls->listFree = gc->imports.free;
  ls->listOptimize = __glListOptimize;
  ls->listBuild = __glCompileListBlock;
  ls->listExecTable = __glListExecTable;
  gc->procs.arenaCreate = __glArenaCreate;
  gc->procs.arenaDestroy = __glArenaDestroy;
  gc->procs.arenaAlloc = __glArenaAlloc;
  gc->procs.arenaReset = __glArenaReset;
  ls->listSpecialExecTable = __glListSpecialExecTable;
  // Only missing parts are created, so lists already adopted from another context are kept.
  if (!ls->listShared) ls->listShared = __glNewDisplayListShared(gc);
  if (!ls->listNameSpace) ls->listNameSpace = __glCreateNameSpace(gc, NAMESPACE_KIND_LISTS);
}

// Gives up this context's references and destroys whatever nobody else holds. Each pointer is
// nulled afterwards, so a second call finds nothing left to release.
void __glFreeDisplayListState(GlContext *gc) {
  GlListState *ls = &gc->listState;
  if (ls->listNameSpace && __glRefDrop(&ls->listNameSpace->refCount) == 0) __glDestroyNameSpace(gc, ls->listNameSpace);
  ls->listNameSpace = nullptr;
  if (ls->listShared && __glRefDrop(&ls->listShared->refCount) == 0) __glFreeDisplayListShared(gc, ls->listShared);
  ls->listShared = nullptr;
  // The compile Arena belongs to this context alone; it goes with the list state.
  if (ls->compileArena) {
    ls->compile.opHead = ls->compile.opTail = nullptr;
    gc->procs.arenaDestroy(ls->compileArena);
    ls->compileArena = nullptr;
  }
}

void __glShareDisplayLists(GlContext *gc, GlContext *other) {
  GlListState *ls = &gc->listState;
  GlListState *from = &other->listState;
  // Sharing with itself (or again with the same lists) changes nothing; releasing first would
  // free the very lists about to be adopted.
  if (ls->listNameSpace == from->listNameSpace && ls->listShared == from->listShared) return;
  // Taken out of the state first, since __glFreeDisplayListState destroys any arena it finds
  // there.
  Arena *arena = ls->compileArena;
  ls->compileArena = nullptr;  // sharing replaces the lists, not this context's compile memory
  __glFreeDisplayListState(gc);
  ls->compileArena = arena;
  ls->listShared = from->listShared;
  ls->listNameSpace = from->listNameSpace;
  // The references are added only after the release above. That is sound as long as other holds
  // its own: even if one of the two objects was already common to both contexts, its count cannot
  // reach zero in between.
  if (ls->listShared) __glRefAdd(&ls->listShared->refCount);
  if (ls->listNameSpace) __glRefAdd(&ls->listNameSpace->refCount);
}

// Frees through the list's own freeProc, so a heap list and the static empty list can be released
// the same way.
void __glListRelease(GlContext *gc, void *object) {
  CompiledList *list = (CompiledList *)object;
  if (__glRefDrop(&list->refCount) == 0) list->freeProc(gc, list);
}

// --- building and freeing -----------------------------------------------------------------------

CompiledList *__glAllocListBlock(GlContext *gc, GLuint blockBytes, GLuint pairs) {
  // The pairs are a trailing array in the same allocation, with room for at least one entry even
  // when none is asked for.
  size_t bytes = offsetof(CompiledList, pairs) + (size_t)(pairs ? pairs : 1) * sizeof(ListFreePair);
  CompiledList *list = (CompiledList *)gc->listState.listAlloc(gc, bytes);
  if (!list) return nullptr;
  memset(list, 0, bytes);
  list->refCount = 1;
  list->freeProc = __glFreeListBlock;
  list->runProc = blockBytes ? __glRunCompiledList : __glEmptyListRun;
  if (blockBytes) {
    list->block = (GLubyte *)gc->listState.listAlloc(gc, blockBytes);
    if (!list->block) {
      gc->listState.listFree(gc, list);
      return nullptr;
    }
    // One more than the real number, so that zero can mean "no block": a block without pairs has
    // 1, one with two pairs has 3. The caller must fill every pair before the list can be freed.
    list->pairCount = pairs + 1;
  }
  return list;
}

void __glFreeListBlock(GlContext *gc, void *object) {
  CompiledList *list = (CompiledList *)object;
  if (list->pairCount) {
    // The pairs go first because their data pointers lead into the block released after them.
    for (GLuint i = 0; i + 1 < list->pairCount; i++) list->pairs[i].proc(gc, list->pairs[i].data);
    gc->listState.listFree(gc, list->block);
  }
  gc->listState.listFree(gc, list);
}

// The data, not the executor slot before it, has to land on a multiple of 8. With 4-byte slots, an
// op at offset 8 would have its data at 12; a pad moves the data to 16.
static GLboolean listNeedsPad(const ListOp *op, uint64_t offset) {
  return op->align8 && (offset + LIST_SLOT) % 8 != 0;
}

static void listPutSlot(GLubyte *at, GlListExec exec) { memcpy(at, &exec, sizeof(exec)); }

CompiledList *__glCompileListBlock(GlContext *gc, ListCompileRecord *record) {
  GlListState *ls = &gc->listState;
  uint64_t size = 0;
  GLuint pairs = 0;
  // First pass: measures the block. It must apply the same padding and rounding as the writing
  // pass below, or the writes would run past the allocation. With 4-byte slots, a first op with 8
  // aligned bytes takes 4 for the pad, 4 for the executor and 8 for data, 16 in all.
  for (ListOp *op = record->opHead; op; op = op->next) {
    if (listNeedsPad(op, size)) size += LIST_SLOT;
    size += LIST_SLOT + __glListRoundSlot(op->size);
    if (op->freeProc) pairs++;
  }
  if (!record->opHead) return __glAllocListBlock(gc, 0, 0);
  // Room for the end marker.
  size += LIST_SLOT;

  // The sum is kept in 64 bits, so an oversized list is caught here instead of wrapping in the
  // cast to GLuint.
  CompiledList *list = size > 0xFFFFFFF0u ? nullptr : __glAllocListBlock(gc, (GLuint)size, pairs);
  if (!list) {
    // On failure the recorded ops are dropped and the list is closed, so the context is no longer
    // compiling when the error is raised.
    gc->procs.arenaReset(ls->compileArena);
    record->opHead = record->opTail = nullptr;
    ls->listName = 0;
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }

  GLubyte *at = list->block;
  GLuint pair = 0;
  // An open group: where its skip distance goes, where the skip starts and how many ops it has left.
  GLubyte *groupData = nullptr, *groupEnd = nullptr;
  GLuint groupLeft = 0;
  for (ListOp *op = record->opHead; op; op = op->next) {
    if (listNeedsPad(op, (uint64_t)(at - list->block))) {
      listPutSlot(at, __glListPadOp);
      at += LIST_SLOT;
    }
    GlListExec exec = op->opcode < LIST_SPECIAL_BASE ? ls->listExecTable[op->opcode]
                                                     : ls->listSpecialExecTable[op->opcode - LIST_SPECIAL_BASE];
    listPutSlot(at, exec);
    at += LIST_SLOT;
    // The pair remembers the copy inside the block, not the recorded op.
    if (op->freeProc) list->pairs[pair++] = {op->freeProc, at};
    memcpy(at, __glListOpData(op), op->size);
    GLubyte *data = at;
    at += __glListRoundSlot(op->size);
    // A group op's data starts with the number of ops that belong to it. After the last of them,
    // that count is overwritten with their total length in bytes: two ops taking 12 and 20 bytes
    // give 32. One set of variables tracks the group, so groups must not overlap.
    if (groupLeft && --groupLeft == 0) {
      GLuint skip = (GLuint)(at - groupEnd);
      memcpy(groupData, &skip, sizeof skip);
    }
    if (op->opcode == LIST_OP_GROUP) {
      memcpy(&groupLeft, data, sizeof groupLeft);
      groupData = data, groupEnd = at;
      if (groupLeft == 0) memset(data, 0, sizeof groupLeft);
    }
  }
  listPutSlot(at, __glListEndMarker);
  return list;
}

// --- running ------------------------------------------------------------------------------------

const GLubyte *__glListPadOp(const GLubyte *data) { return data; }

// Recognised by its address in __glRunListBlock, which stops before calling it.
const GLubyte *__glListEndMarker(const GLubyte *) { return nullptr; }

// Each executor gets the address of its data and returns that of the next executor slot, so the
// loop needs no op sizes and an executor may skip ahead.
void __glRunListBlock(const GLubyte *at) {
  for (;;) {
    GlListExec exec;
    memcpy(&exec, at, sizeof(exec));
    if (exec == __glListEndMarker) return;
    at = exec(at + LIST_SLOT);
  }
}

void __glRunCompiledList(GlContext *, CompiledList *list) { __glRunListBlock(list->block); }

void __glCallListNested(GLuint name) {
  __GL_SETUP_NT();
  GlListState *ls = &gc->listState;
  // With a limit of N, a call at depth N sets the depth to 2N; the N returns that follow bring it
  // down to N, which still blocks any sibling calls.
  if (ls->listNesting >= (GLint)LIST_MAX_NESTING) {
    // Stays at the limit or above until the outermost call returns: nothing deeper runs.
    ls->listNesting = 2 * LIST_MAX_NESTING;
    return;
  }
  if (!ls->listNameSpace) return;
  CompiledList *list = (CompiledList *)__glNameSpaceLock(gc, ls->listNameSpace, name);
  if (!list) return;
  ls->listNesting++;
  list->runProc(gc, list);
  ls->listNesting--;
  // A glDeleteLists during the run (here or in a sharing context) only dropped the slot's
  // reference; the list goes away now if that was the last one.
  __glNameSpaceUnlock(gc, list);
}

void __glCallListsBatched(GLsizei n, GLenum type, const void *lists) {
  __GL_SETUP_NT();
  GlListState *ls = &gc->listState;
  GLuint size = __glCallListsElementSize(type);
  if (!size) return;
  if (ls->listNesting >= (GLint)LIST_MAX_NESTING) {
    ls->listNesting = 2 * LIST_MAX_NESTING;
    return;
  }
  if (!ls->listNameSpace) return;
  // The whole array counts as one nesting level, however many lists it names.
  ls->listNesting++;
  const GLubyte *at = (const GLubyte *)lists;
  void *batch[LIST_CALL_BATCH];
  while (n > 0) {
    GLsizei k = n < (GLsizei)LIST_CALL_BATCH ? n : (GLsizei)LIST_CALL_BATCH;
    // All k lists are locked before the first one runs, so one that deletes a later name cannot
    // free it under this batch. Entries run without a null check, so each must be a runnable list.
    __glNameSpaceLockList(gc, ls->listNameSpace, k, type, ls->listBase, at, batch);
    for (GLsizei i = 0; i < k; i++) {
      CompiledList *list = (CompiledList *)batch[i];
      list->runProc(gc, list);
    }
    __glNameSpaceUnlockList(gc, k, batch);
    at += (size_t)k * size;
    n -= k;
  }
  ls->listNesting--;
}

// --- entry points that act at once --------------------------------------------------------------

extern "C" void APIENTRY glCallList(GLuint list) {
  __GL_SETUP_NT();
  if (list == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glCallListNested(list);
  // Also clears the blocked value left by too deep a nesting. Code running inside a list must
  // therefore use __glCallListNested, as coming through here would reset the depth midway.
  gc->listState.listNesting = 0;
}

extern "C" void APIENTRY glCallLists(GLsizei n, GLenum type, const GLvoid *lists) {
  __GL_SETUP_NT();
  if (n < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Checked before the empty case, so a bad type is reported even when n is 0.
  if (!__glCallListsElementSize(type)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (n == 0) return;
  __glCallListsBatched(n, type, lists);
  gc->listState.listNesting = 0;
}

extern "C" GLboolean APIENTRY glIsList(GLuint list) {
  __GL_SETUP();
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  if (!gc->listState.listNameSpace) return GL_FALSE;
  return __glNameSpaceIsUsed(gc, gc->listState.listNameSpace, list) ? GL_TRUE : GL_FALSE;
}

extern "C" GLuint APIENTRY glGenLists(GLsizei range) {
  __GL_SETUP();
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return 0;
  }
  if (range < 0) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  // Zero is never a valid list name, so it serves as the failure result here.
  if (range == 0 || !gc->listState.listNameSpace) return 0;
  return __glNameSpaceGenRange(gc, gc->listState.listNameSpace, (GLuint)range);
}

extern "C" void APIENTRY glListBase(GLuint base) {
  __GL_SETUP();
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // Only stored; __glCallListsBatched passes it on when it looks the names up.
  gc->listState.listBase = base;
}

extern "C" void APIENTRY glDeleteLists(GLuint list, GLsizei range) {
  __GL_SETUP();
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (range < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (range == 0 || !gc->listState.listNameSpace) return;
  __glNameSpaceDeleteRange(gc, gc->listState.listNameSpace, list, (GLuint)range);
}
