// Display-list compilation: opening and closing a list, recording ops into the compile Arena,
// compile-and-execute, and the error ops that raise a recorded error when the list runs.
#include <string.h>

#include "frame/arena.h"
#include "frame/context.h"
#include "frame/dlist.h"
#include "frame/dlist_ops.h"
#include "frame/namespace.h"

ListOp *__glListAllocOp(GlContext *gc, GLuint bytes) {
  GlListState *ls = &gc->listState;
  // The header and the data share one allocation; a size that cannot be added to the header in
  // 32 bits is simply too large.
  ListOp *op = nullptr;
  if (bytes <= 0xFFFFFFFFu - sizeof(ListOp))
    op = (ListOp *)gc->procs.arenaAlloc(ls->compileArena, (GLuint)(sizeof(ListOp) + bytes));
  if (!op) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  op->next = nullptr;
  op->freeProc = nullptr;
  op->size = bytes;
  op->opcode = 0;
  op->align8 = 0;
  op->reserved = 0;
  return op;
}

ListOp *__glListNewOp(GlContext *gc, GLuint opcode, uint64_t bytes, GLboolean align8) {
  // Sizes come from application counts; anything that does not fit the 32-bit op size is memory
  // we cannot have, never a truncated op.
  if (bytes > 0xFFFFFFFFu) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  ListOp *op = __glListAllocOp(gc, (GLuint)bytes);
  if (!op) return nullptr;
  op->opcode = (GLushort)opcode;
  op->align8 = align8;
  return op;
}

void __glLiveBegin(GlContext *gc, GLenum mode) { __GL_LIVE(gc, Begin)(mode); }

void __glListAppendOp(GlContext *gc, ListOp *op, GlListExec exec) {
  GlListState *ls = &gc->listState;
  if (ls->listMode == GL_COMPILE_AND_EXECUTE) {
    // Run the op through the immediate entry points; whatever the command changed in the live
    // table (validation installs its own entries) is kept for when the list closes.
    __glCopyDispatchTable(&gc->savedDispatch, &gc->dispatch);
    gc->executingTable = &gc->dispatch;
    exec(__glListOpData(op));
    __glCopyDispatchTable(&gc->dispatch, &gc->savedDispatch);
    __glCopyDispatchTable(&gc->listCompileTable, &gc->dispatch);
    gc->executingTable = &gc->savedDispatch;
    if (op->opcode == LIST_OP_CallList || op->opcode == LIST_OP_CallLists) ls->listNesting = 0;
  }
  if (ls->compile.opTail)
    ls->compile.opTail->next = op;
  else
    ls->compile.opHead = op;
  ls->compile.opTail = op;
}

// --- error ops ----------------------------------------------------------------------------------

static const GLubyte *execInvalidValue(const GLubyte *data) {
  __glSetError(GL_INVALID_VALUE);
  return data;
}
static const GLubyte *execInvalidEnum(const GLubyte *data) {
  __glSetError(GL_INVALID_ENUM);
  return data;
}
static const GLubyte *execInvalidOperation(const GLubyte *data) {
  __glSetError(GL_INVALID_OPERATION);
  return data;
}
static const GLubyte *execTableTooLarge(const GLubyte *data) {
  __glSetError(GL_TABLE_TOO_LARGE);
  return data;
}

static void recordErrorOp(GlContext *gc, GLuint opcode, GlListExec exec) {
  ListOp *op = __glListAllocOp(gc, 0);
  if (!op) return;
  op->opcode = (GLushort)opcode;
  __glListAppendOp(gc, op, exec);
}

void __glListRecordInvalidValue(GlContext *gc) { recordErrorOp(gc, LIST_OP_INVALID_VALUE, execInvalidValue); }
void __glListRecordInvalidEnum(GlContext *gc) { recordErrorOp(gc, LIST_OP_INVALID_ENUM, execInvalidEnum); }
void __glListRecordInvalidOperation(GlContext *gc) {
  recordErrorOp(gc, LIST_OP_INVALID_OPERATION, execInvalidOperation);
}
void __glListRecordTableTooLarge(GlContext *gc) {
  recordErrorOp(gc, LIST_OP_TABLE_TOO_LARGE, execTableTooLarge);
}

void __glListRecordError(GlContext *gc, GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      __glListRecordInvalidEnum(gc);
      break;
    case GL_INVALID_VALUE:
      __glListRecordInvalidValue(gc);
      break;
    case GL_INVALID_OPERATION:
      __glListRecordInvalidOperation(gc);
      break;
    case GL_TABLE_TOO_LARGE:
      __glListRecordTableTooLarge(gc);
      break;
    default:
      break;
  }
}

// --- glBegin ------------------------------------------------------------------------------------

#define LIST_BEGIN_EXEC(mode)                                      \
  static const GLubyte *execBegin_##mode(const GLubyte *data) {    \
    __GL_SETUP();                                                  \
    __glLiveBegin(gc, mode);                                       \
    return data;                                                   \
  }
LIST_BEGIN_EXEC(GL_LINE_LOOP)
LIST_BEGIN_EXEC(GL_LINE_STRIP)
LIST_BEGIN_EXEC(GL_LINES)
LIST_BEGIN_EXEC(GL_POINTS)
LIST_BEGIN_EXEC(GL_POLYGON)
LIST_BEGIN_EXEC(GL_TRIANGLE_STRIP)
LIST_BEGIN_EXEC(GL_TRIANGLE_FAN)
LIST_BEGIN_EXEC(GL_TRIANGLES)
LIST_BEGIN_EXEC(GL_QUAD_STRIP)
LIST_BEGIN_EXEC(GL_QUADS)
#undef LIST_BEGIN_EXEC

static const GLubyte *execUnused(const GLubyte *data) {
  __glSetError(GL_INVALID_OPERATION);
  return data;
}

// The group's data is the byte distance from its end to the first op after the group (the
// builder writes it over the op count recorded here).
static const GLubyte *execGroup(const GLubyte *data) {
  __GL_SETUP();
  GLuint skip;
  memcpy(&skip, data, sizeof skip);
  const GLubyte *next = __glListNext(data, sizeof skip);
  if (gc->beginMode != BEGIN_MODE_INSIDE) return next;
  __glSetError(GL_INVALID_OPERATION);
  return next + skip;
}

const GlListExec __glListSpecialExecTable[LIST_SPECIAL_OPCODES] = {
    execBegin_GL_LINE_LOOP,  execBegin_GL_LINE_STRIP,     execBegin_GL_LINES,
    execBegin_GL_POINTS,     execBegin_GL_POLYGON,        execBegin_GL_TRIANGLE_STRIP,
    execBegin_GL_TRIANGLE_FAN, execBegin_GL_TRIANGLES,    execBegin_GL_QUAD_STRIP,
    execBegin_GL_QUADS,      execInvalidValue,            execInvalidEnum,
    execInvalidOperation,    execUnused,                  __glExecMaterialSet,
    execTableTooLarge,       execGroup,
};

// Opcodes of glBegin, indexed by mode (GL_POINTS 0 .. GL_POLYGON 9).
static const GLushort beginOpcodes[10] = {
    LIST_OP_BEGIN_POINTS,    LIST_OP_BEGIN_LINES,          LIST_OP_BEGIN_LINE_LOOP,
    LIST_OP_BEGIN_LINE_STRIP, LIST_OP_BEGIN_TRIANGLES,     LIST_OP_BEGIN_TRIANGLE_STRIP,
    LIST_OP_BEGIN_TRIANGLE_FAN, LIST_OP_BEGIN_QUADS,       LIST_OP_BEGIN_QUAD_STRIP,
    LIST_OP_BEGIN_POLYGON,
};

extern "C" void APIENTRY __gllc_Begin(GLenum mode) {
  __GL_SETUP();
  ListOp *op = __glListAllocOp(gc, 0);
  if (!op) return;
  if (mode > 9) {
    op->opcode = LIST_OP_INVALID_ENUM;
    __glListAppendOp(gc, op, execInvalidEnum);
    return;
  }
  op->opcode = beginOpcodes[mode];
  __glListAppendOp(gc, op, __glListSpecialExecTable[op->opcode - LIST_SPECIAL_BASE]);
}

// --- groups -------------------------------------------------------------------------------------

static GlListExec listExec(GlContext *gc, const ListOp *op) {
  GlListState *ls = &gc->listState;
  return op->opcode < LIST_SPECIAL_BASE ? ls->listExecTable[op->opcode]
                                        : ls->listSpecialExecTable[op->opcode - LIST_SPECIAL_BASE];
}

void __glListRecordGroup(GlContext *gc, void (*record)(GlContext *gc, const void *arg), const void *arg) {
  GlListState *ls = &gc->listState;
  ListOp *group = __glListAllocOp(gc, sizeof(GLuint));
  if (!group) return;
  group->opcode = LIST_OP_GROUP;
  // The group's ops are recorded only; compile-and-execute runs them below, all or none.
  GLenum mode = ls->listMode;
  ls->listMode = GL_COMPILE;
  __glListAppendOp(gc, group, execGroup);
  record(gc, arg);
  ls->listMode = mode;
  GLuint count = 0;
  for (ListOp *op = group->next; op; op = op->next) count++;
  memcpy(__glListOpData(group), &count, sizeof count);
  if (mode != GL_COMPILE_AND_EXECUTE) return;
  __glCopyDispatchTable(&gc->savedDispatch, &gc->dispatch);
  gc->executingTable = &gc->dispatch;
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
  } else {
    for (ListOp *op = group->next; op; op = op->next) listExec(gc, op)(__glListOpData(op));
  }
  __glCopyDispatchTable(&gc->dispatch, &gc->savedDispatch);
  __glCopyDispatchTable(&gc->listCompileTable, &gc->dispatch);
  gc->executingTable = &gc->savedDispatch;
}

// --- glNewList and glEndList --------------------------------------------------------------------

extern "C" void APIENTRY glNewList(GLuint list, GLenum mode) {
  __GL_SETUP();
  GlListState *ls = &gc->listState;
  if (gc->beginMode == 1) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (ls->listName != 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (list == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!ls->compileArena) {
    ls->compileArena = gc->procs.arenaCreate(gc);
    if (!ls->compileArena) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
  }
  __glCopyDispatchTable(&gc->dispatch, &gc->savedDispatch);
  __glCopyDispatchTable(&gc->listCompileTable, &gc->dispatch);
  gc->executingTable = &gc->savedDispatch;
  ls->listName = list;
  ls->listMode = mode;
  ls->compile.listContents = 0;
  ls->compile.opHead = ls->compile.opTail = nullptr;
}

extern "C" void APIENTRY glEndList(void) {
  __GL_SETUP();
  GlListState *ls = &gc->listState;
  if (gc->beginMode == 1 || ls->listName == 0) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  ls->listOptimize(gc, &ls->compile);
  // An empty list needs only its record; if even that cannot be had, the name must keep its
  // previous list rather than silently lose it, so it goes down the same road as a failed block.
  GLboolean empty = ls->compile.opHead == nullptr;
  CompiledList *list = ls->listBuild(gc, &ls->compile);
  if (!list && empty) {
    ls->listName = 0;
    __glSetError(GL_OUT_OF_MEMORY);
  }
  gc->procs.arenaReset(ls->compileArena);
  ls->compile.opHead = ls->compile.opTail = nullptr;
  if (list && ls->listNameSpace) {
    if (!__glNameSpaceInsert(gc, ls->listNameSpace, ls->listName, list)) list->freeProc(gc, list);
  } else if (list) {
    list->freeProc(gc, list);
  }
  __glCopyDispatchTable(&gc->savedDispatch, &gc->dispatch);
  gc->executingTable = &gc->dispatch;
  ls->listName = 0;
}

void __glListOptimize(GlContext *gc, ListCompileRecord *record) {
  if (record->listContents & LIST_HAS_MATERIAL) __glListMergeMaterials(gc, record);
}
