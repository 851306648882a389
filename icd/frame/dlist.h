// Display lists: the per-context list state, the finished CompiledList with its threaded code
// block, and the ListOp records that the compiler collects in the Arena until glEndList.
//
// Code block: for every op an optional pad slot, the executor slot (the address of the op's
// executor) and the op's data; after the last op the end-marker slot. Executors take the address
// of their data and return the address of the next slot, so running a list is a loop of indirect
// calls with no decoding. On i386 a slot is one 32-bit word and the layout is exactly that; on a
// 64-bit host a slot is a pointer wide, and every op is rounded up to whole slots so that slots
// stay aligned and 8-byte data never needs a pad.
#pragma once

#include "frame/gltypes.h"

struct Arena;
struct NameSpace;

typedef const GLubyte *(*GlListExec)(const GLubyte *data);

enum : GLuint {
  LIST_HAS_MATERIAL = 0x100,  // listContents: a glMaterial op was recorded; the merge runs only then
  LIST_MAX_NESTING = 64,
  LIST_CALL_BATCH = 256,      // glCallLists locks and runs its names in batches of this many
  LIST_EXEC_OPCODES = 228,
  LIST_SPECIAL_BASE = 1000,
  LIST_SPECIAL_OPCODES = 17,
};

// Opcodes of __glListSpecialExecTable.
enum : GLuint {
  LIST_OP_BEGIN_LINE_LOOP = 1000,
  LIST_OP_BEGIN_LINE_STRIP = 1001,
  LIST_OP_BEGIN_LINES = 1002,
  LIST_OP_BEGIN_POINTS = 1003,
  LIST_OP_BEGIN_POLYGON = 1004,
  LIST_OP_BEGIN_TRIANGLE_STRIP = 1005,
  LIST_OP_BEGIN_TRIANGLE_FAN = 1006,
  LIST_OP_BEGIN_TRIANGLES = 1007,
  LIST_OP_BEGIN_QUAD_STRIP = 1008,
  LIST_OP_BEGIN_QUADS = 1009,
  LIST_OP_INVALID_VALUE = 1010,
  LIST_OP_INVALID_ENUM = 1011,
  LIST_OP_INVALID_OPERATION = 1012,
  LIST_OP_UNUSED_INVALID_OPERATION = 1013,
  LIST_OP_MATERIAL_SET = 1014,
  LIST_OP_TABLE_TOO_LARGE = 1015,
  LIST_OP_GROUP = 1016,  // the next ops run whole, or not at all inside glBegin/glEnd
};

// Reference-counted token of a context's list state, shared by contexts that share lists.
struct DisplayListShared {
  GLint refCount;
};

struct ListFreePair {
  void (*proc)(GlContext *gc, void *data);
  void *data;  // the op's data inside the code block
};

// A finished list. Starts like every NameSpace object: the reference count, then its destroy
// procedure.
struct CompiledList {
  GLint refCount;  // the NameSpace slot holds one, each running call one more
  void (*freeProc)(GlContext *gc, void *list);
  void (*runProc)(GlContext *gc, CompiledList *list);
  GLubyte *block;
  GLuint pairCount;  // free pairs + 1 with a block, 0 without
  ListFreePair pairs[1];  // exactly the list's pairs; the record is allocated with room for them
};

// One recorded command while its list is open; the data follows the header in the same Arena
// allocation.
struct ListOp {
  ListOp *next;
  void (*freeProc)(GlContext *gc, void *data);  // only the merged material op has one
  GLuint size;  // data bytes, a multiple of 4
  GLushort opcode;
  GLubyte align8;  // the data holds doubles and must start 8-byte aligned in the block
  GLubyte reserved;
};

static inline GLubyte *__glListOpData(ListOp *op) { return (GLubyte *)(op + 1); }

// The compile record handed to the optimizer and the builder.
struct ListCompileRecord {
  GLuint listContents;
  ListOp *opHead;
  ListOp *opTail;
};

struct GlListState {
  DisplayListShared *listShared;
  NameSpace *listNameSpace;  // kind 0; shared together with listShared
  void (*listOptimize)(GlContext *gc, ListCompileRecord *record);
  CompiledList *(*listBuild)(GlContext *gc, ListCompileRecord *record);
  const GlListExec *listExecTable;         // opcodes 0..227
  const GlListExec *listSpecialExecTable;  // opcodes 1000..1016
  GLint listNesting;
  GLenum listMode;
  GLuint listName;  // 0 when no list is open
  ListCompileRecord compile;
  Arena *compileArena;
  void *(*listAlloc)(GlContext *gc, size_t bytes);
  void (*listFree)(GlContext *gc, void *block);
  GLuint listBase;  // GL_LIST_BIT state: added to every name of glCallLists
};

extern CompiledList __glEmptyCompiledList;
extern const GlListExec __glListExecTable[LIST_EXEC_OPCODES];
extern const GlListExec __glListSpecialExecTable[LIST_SPECIAL_OPCODES];

// List state.
void __glInitDisplayListState(GlContext *gc);
void __glFreeDisplayListState(GlContext *gc);
void __glShareDisplayLists(GlContext *gc, GlContext *other);
DisplayListShared *__glNewDisplayListShared(GlContext *gc);
void __glFreeDisplayListShared(GlContext *gc, DisplayListShared *shared);
void __glListRelease(GlContext *gc, void *list);

// Lists.
CompiledList *__glAllocListBlock(GlContext *gc, GLuint blockBytes, GLuint pairs);
CompiledList *__glCompileListBlock(GlContext *gc, ListCompileRecord *record);
void __glFreeListBlock(GlContext *gc, void *list);
void __glRunCompiledList(GlContext *gc, CompiledList *list);
void __glEmptyListRun(GlContext *gc, CompiledList *list);
void __glRunListBlock(const GLubyte *block);
void __glCallListNested(GLuint name);
void __glCallListsBatched(GLsizei n, GLenum type, const void *lists);
const GLubyte *__glListPadOp(const GLubyte *data);
const GLubyte *__glListEndMarker(const GLubyte *data);

// Compilation.
ListOp *__glListAllocOp(GlContext *gc, GLuint bytes);
void __glListAppendOp(GlContext *gc, ListOp *op, GlListExec exec);
void __glListOptimize(GlContext *gc, ListCompileRecord *record);
void __glListMergeMaterials(GlContext *gc, ListCompileRecord *record);
void __glListRecordError(GlContext *gc, GLenum error);
void __glListRecordInvalidValue(GlContext *gc);
void __glListRecordInvalidEnum(GlContext *gc);
void __glListRecordInvalidOperation(GlContext *gc);
void __glListRecordTableTooLarge(GlContext *gc);
// Records what `record` sends through the live (compile) table as one command that is not allowed
// inside glBegin/glEnd: called there, the list raises GL_INVALID_OPERATION and skips the group
// whole. Compile-and-execute runs the group once it is recorded, under the same rule.
void __glListRecordGroup(GlContext *gc, void (*record)(GlContext *gc, const void *arg), const void *arg);

// Slot-size arithmetic of the code block (see the top of this file).
enum : GLuint { LIST_SLOT = sizeof(void *) };
static inline GLuint __glListRoundSlot(GLuint bytes) { return (bytes + (LIST_SLOT - 1)) & ~(LIST_SLOT - 1); }
static inline const GLubyte *__glListNext(const GLubyte *data, GLuint bytes) {
  return data + __glListRoundSlot(bytes);
}
