// The client-array entry points: pointers (core and EXT forms), glInterleavedArrays, locking,
// glArrayElement, glDrawArrays and glDrawElements, and the array state's life with the context.
#include <cstdlib>

#include "frame/context.h"
#include "frame/window_watch.h"
#include "frame/glapi.h"
#include "raster/triangle.h"
#include "vertex/fetch.h"
#include "vertex/vertex_util.h"

// Keeps the client-array state of a context and draws from it. The pointer calls check their
// arguments, choose the element and fetch procedures for a type and size, and mark the arrays
// dirty. A draw first brings the context and array state up to date, then checks its arguments. It
// then either sends elements one by one through the dispatch table or hands them to a primitive
// handler working on the vertex buffer. With locked arrays, that buffer can be filled once and
// reused until a draw outside the locked range overwrites it. The buffer is requested when the
// context is set up and released when it is torn down.
GLubyte __glDisableOgVarray;
// Read again at each context creation. A non-zero value makes __glInitVertexArrays install the
// plain triangle-strip handler in place of the generated one; contexts that already exist keep the
// handler they have.
GLubyte __glDisableOgDrawVertexes;

namespace {

// arrayFormat's type codes: the low nibble of the GL type, GL_n_BYTES types 0.
GLuint TypeCode(GLenum type) {
  // Without this test these three types would get codes 8 to 10. The others count up from GL_BYTE
  // at 1, so GL_FLOAT gives 7 and GL_DOUBLE 11, and each code fits its four-bit field.
  if (type >= GL_2_BYTES && type <= GL_4_BYTES) return 0;
  return (type - GL_BYTE + 1) & 0xF;
}

// Gives the element size behind a stride of 0: three GL_SHORT components take 2 * 3 = 6 bytes. The
// default covers the 32-bit integer types and GL_FLOAT.
GLint ComponentBytes(GLenum type) {
  switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: return 2;
    case GL_DOUBLE: return 8;
    default: return 4;
  }
}

// Describes one array to SetPointer, so that a single routine serves five of the six arrays; the
// edge flag has neither a type nor a size to choose and is set separately.
struct ArrayKind {
  GlArrayState GlArrayBlock::*array;
  const GlArrayProcTable *table;
  GLint minSize, maxSize;
  GLuint formatMask;     // the array's fields in arrayFormat
  GLuint typeShift;      // its type code's position
  GLint sizeShift;       // its size's position, -1 without one
};

// The masks must not overlap, since SetPointer clears and rewrites only its own array's bits.
// Three GL_FLOAT components per vertex give 7 | 3 << 4 = 0x37 in the low byte.
const ArrayKind kVertex = {&GlArrayBlock::vertexArray, &__glVertexArrayProcs, 2, 4, 0xFFu, 0, 4};
const ArrayKind kNormal = {&GlArrayBlock::normalArray, &__glNormalArrayProcs, 3, 3, 0xF00u, 8, -1};
const ArrayKind kColor = {&GlArrayBlock::colorArray, &__glColorArrayProcs, 3, 4, 0xFF000u, 12, 16};
const ArrayKind kIndex = {&GlArrayBlock::indexArray, &__glIndexArrayProcs, 1, 1, 0xF0000000u, 28, -1};
// The size field has only three bits, enough for sizes up to 4. Bit 27 above it belongs to the
// edge flag, and the index type starts at bit 28.
const ArrayKind kTexCoord = {&GlArrayBlock::texCoordArray, &__glTexCoordArrayProcs, 1, 4, 0x7F00000u,
                             20, 24};

// The common pointer call; false when it raised an error (the state is then unchanged).
bool SetPointer(const ArrayKind &k, GLint size, GLenum type, GLsizei stride, const void *pointer) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return false;
  if (stride < 0 || size < k.minSize || size > k.maxSize) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  // This range test comes before the table index is computed, so a type outside GL_BYTE ..
  // GL_DOUBLE never reaches the lookup.
  if (type < GL_BYTE || type > GL_DOUBLE) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  GLint index = __glArrayTableIndex(type, size);
  // A null fetch entry marks a type and size that this array does not accept, even though the type
  // passed the range test. Nothing has been stored yet, so the earlier pointer stays in force.
  if (!k.table->fetch[index]) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  // The member pointer selects the array inside this context's block. From here on nothing can
  // fail, so the fields change together.
  GlArrayState *a = &(gc->arrays.*k.array);
  a->elementProc = k.table->element[index];
  a->fetchProc = k.table->fetch[index];
  a->pointer = pointer;
  a->size = size;
  a->type = type;
  a->userStride = stride;
  // Later address arithmetic uses this resolved stride and needs no special case for 0. userStride
  // keeps what the caller passed.
  a->stride = stride ? stride : ComponentBytes(type) * size;
  // The EXT forms store their count after this returns, so a core pointer call also wipes a count
  // left by an earlier EXT call.
  a->count = 0;
  GLuint field = TypeCode(type) << k.typeShift;
  if (k.sizeShift >= 0) field |= (GLuint)size << k.sizeShift;
  gc->arrays.arrayFormat = (gc->arrays.arrayFormat & ~k.formatMask) | field;
  __glMarkDirty(gc, DIRTY_ARRAYS);
  return true;
}

// The counterpart of SetPointer for an array with one fixed format: no type or size checks and no
// table lookup, but the same rule that an error leaves the state unchanged.
bool SetEdgeFlagPointer(GLsizei stride, const void *pointer) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return false;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  GlArrayState *a = &gc->arrays.edgeFlagArray;
  a->elementProc = (GlArrayElementProc)(void *)__glDispatchEdgeFlagv;
  a->fetchProc = __glFetchEdgeFlag;
  a->pointer = pointer;
  a->userStride = stride;
  // An edge flag is a single byte, so packed flags are one byte apart.
  a->stride = stride ? stride : 1;
  a->count = 0;
  // The edge flag's format is this one bit and has no variants, so there is no old value to clear
  // first.
  gc->arrays.arrayFormat |= 0x8000000u;
  __glMarkDirty(gc, DIRTY_ARRAYS);
  return true;
}

// The EXT forms check their count first and keep it for glGet.
bool CheckCount(GLsizei count) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return false;
  if (count < 0) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  return true;
}

// Must run after a successful SetPointer or SetEdgeFlagPointer, because both reset the count to 0.
void KeepCount(GlArrayState GlArrayBlock::*array, GLsizei count) {
  __GL_SETUP();
  (gc->arrays.*array).count = count;
}

}  // namespace

extern "C" {

void APIENTRY glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
  SetPointer(kVertex, size, type, stride, pointer);
}
// Normals have a fixed size of 3, which is also both limits in kNormal, so the size check cannot
// fail here.
void APIENTRY glNormalPointer(GLenum type, GLsizei stride, const GLvoid *pointer) {
  SetPointer(kNormal, 3, type, stride, pointer);
}
void APIENTRY glColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
  SetPointer(kColor, size, type, stride, pointer);
}
void APIENTRY glIndexPointer(GLenum type, GLsizei stride, const GLvoid *pointer) {
  SetPointer(kIndex, 1, type, stride, pointer);
}
void APIENTRY glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid *pointer) {
  SetPointer(kTexCoord, size, type, stride, pointer);
}
void APIENTRY glEdgeFlagPointer(GLsizei stride, const GLvoid *pointer) {
  SetEdgeFlagPointer(stride, pointer);
}

void APIENTRY glVertexPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                 const GLvoid *pointer) {
  // The order matters: a negative count stops the call before the pointer state is touched, and
  // the count is kept only when the pointer was accepted. The other EXT forms follow the same
  // pattern.
  if (CheckCount(count) && SetPointer(kVertex, size, type, stride, pointer))
    KeepCount(&GlArrayBlock::vertexArray, count);
}
void APIENTRY glNormalPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid *pointer) {
  if (CheckCount(count) && SetPointer(kNormal, 3, type, stride, pointer))
    KeepCount(&GlArrayBlock::normalArray, count);
}
void APIENTRY glColorPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                const GLvoid *pointer) {
  if (CheckCount(count) && SetPointer(kColor, size, type, stride, pointer))
    KeepCount(&GlArrayBlock::colorArray, count);
}
void APIENTRY glIndexPointerEXT(GLenum type, GLsizei stride, GLsizei count, const GLvoid *pointer) {
  if (CheckCount(count) && SetPointer(kIndex, 1, type, stride, pointer))
    KeepCount(&GlArrayBlock::indexArray, count);
}
void APIENTRY glTexCoordPointerEXT(GLint size, GLenum type, GLsizei stride, GLsizei count,
                                   const GLvoid *pointer) {
  if (CheckCount(count) && SetPointer(kTexCoord, size, type, stride, pointer))
    KeepCount(&GlArrayBlock::texCoordArray, count);
}
void APIENTRY glEdgeFlagPointerEXT(GLsizei stride, GLsizei count, const GLboolean *pointer) {
  if (CheckCount(count) && SetEdgeFlagPointer(stride, pointer))
    KeepCount(&GlArrayBlock::edgeFlagArray, count);
}

// The second texture unit has no array of its own.
void APIENTRY glMultiTexCoordPointerSGIS(GLenum, GLint, GLenum, GLsizei, const GLvoid *) {}

}  // extern "C"

// --- glInterleavedArrays ------------------------------------------------------------------------

namespace {
// Layout of one interleaved element, with offsets in bytes. Texture coordinates, when present,
// come first, so they need no offset. For GL_T2F_C4UB_V3F the colour starts at 8 after two floats,
// the position at 12 after four colour bytes, and the packed element is 12 + 12 = 24 bytes.
struct InterleavedFormat {
  GLint texSize, colorSize;
  bool normal;
  GLint vertexSize;
  GLint colorOffset, normalOffset, vertexOffset, defaultStride;
  bool ubyteColor;
};

// By format, GL_V2F .. GL_T4F_C4F_N3F_V4F.
const InterleavedFormat kInterleaved[] = {
    {0, 0, false, 2, 0, 0, 0, 8, false},      {0, 0, false, 3, 0, 0, 0, 12, false},
    {0, 4, false, 2, 0, 0, 4, 12, true},      {0, 4, false, 3, 0, 0, 4, 16, true},
    {0, 3, false, 3, 0, 0, 12, 24, false},    {0, 0, true, 3, 0, 0, 12, 24, false},
    {0, 4, true, 3, 0, 16, 28, 40, false},    {2, 0, false, 3, 0, 0, 8, 20, false},
    {4, 0, false, 4, 0, 0, 16, 32, false},    {2, 4, false, 3, 8, 0, 12, 24, true},
    {2, 3, false, 3, 8, 0, 20, 32, false},    {2, 0, true, 3, 0, 8, 20, 32, false},
    {2, 4, true, 3, 8, 24, 36, 48, false},    {4, 4, true, 4, 16, 32, 44, 60, false},
};

// Calls an entry point through the current dispatch table, so whatever is installed in that slot
// receives the call. The function type is built from the deduced argument types, so callers must
// cast each argument to exactly the parameter type of the slot's function.
template <unsigned Slot, typename... A> void Call(A... args) {
  __GL_SETUP_NT();
  typedef void(APIENTRY * Proc)(A...);
  ((Proc)gc->dispatch.slots[Slot])(args...);
}
}  // namespace

extern "C" void APIENTRY glInterleavedArrays(GLenum format, GLsizei stride, const GLvoid *pointer) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  if (stride < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (format < GL_V2F || format > GL_T4F_C4F_N3F_V4F) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // The range check above makes this index valid; the table must stay in the order of the format
  // values.
  const InterleavedFormat &f = kInterleaved[format - GL_V2F];
  // The pointer calls must not see 0 here: they would take it as tightly packed for their own
  // array alone and step into the neighbouring attributes.
  if (stride == 0) stride = f.defaultStride;
  const GLubyte *base = (const GLubyte *)pointer;
  // No interleaved format carries edge flags or colour indices, so both arrays are turned off for
  // every format.
  Call<GL_SLOT_DisableClientState>((GLenum)GL_EDGE_FLAG_ARRAY);
  if (f.texSize) {
    Call<GL_SLOT_EnableClientState>((GLenum)GL_TEXTURE_COORD_ARRAY);
    Call<GL_SLOT_TexCoordPointer>((GLint)f.texSize, (GLenum)GL_FLOAT, stride, (const GLvoid *)base);
  } else {
    Call<GL_SLOT_DisableClientState>((GLenum)GL_TEXTURE_COORD_ARRAY);
  }
  if (f.colorSize) {
    Call<GL_SLOT_ColorPointer>((GLint)f.colorSize, (GLenum)(f.ubyteColor ? GL_UNSIGNED_BYTE : GL_FLOAT),
                               stride, (const GLvoid *)(base + f.colorOffset));
    Call<GL_SLOT_EnableClientState>((GLenum)GL_COLOR_ARRAY);
  } else {
    Call<GL_SLOT_DisableClientState>((GLenum)GL_COLOR_ARRAY);
  }
  Call<GL_SLOT_DisableClientState>((GLenum)GL_INDEX_ARRAY);
  if (f.normal) {
    Call<GL_SLOT_EnableClientState>((GLenum)GL_NORMAL_ARRAY);
    Call<GL_SLOT_NormalPointer>((GLenum)GL_FLOAT, stride, (const GLvoid *)(base + f.normalOffset));
  } else {
    Call<GL_SLOT_DisableClientState>((GLenum)GL_NORMAL_ARRAY);
  }
  Call<GL_SLOT_EnableClientState>((GLenum)GL_VERTEX_ARRAY);
  Call<GL_SLOT_VertexPointer>((GLint)f.vertexSize, (GLenum)GL_FLOAT, stride,
                              (const GLvoid *)(base + f.vertexOffset));
  __glMarkDirty(gc, DIRTY_ARRAYS);
}

// --- Locked arrays ------------------------------------------------------------------------------

extern "C" void APIENTRY glLockArraysEXT(GLint first, GLsizei count) {
  __GL_SETUP();
  // Inside glBegin/glEnd this test is skipped, so a negative argument there reports
  // GL_INVALID_OPERATION from the next test instead of GL_INVALID_VALUE.
  if (gc->beginMode != BEGIN_MODE_INSIDE && (first < 0 || count < 0)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Locks do not nest: a second lock is refused and the first range stays in force.
  if (gc->beginMode == BEGIN_MODE_INSIDE || (gc->arrays.arrayFlags & ARRAYS_LOCKED)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->arrays.arrayFlags |= ARRAYS_LOCKED;
  gc->arrays.lockFirst = first;
  gc->arrays.lockCount = count;
  __glMarkDirty(gc, DIRTY_ARRAYS);
}

extern "C" void APIENTRY glUnlockArraysEXT(void) {
  __GL_SETUP();
  if (gc->beginMode == BEGIN_MODE_INSIDE || !(gc->arrays.arrayFlags & ARRAYS_LOCKED)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  gc->arrays.arrayFlags &= ~ARRAYS_LOCKED;
  gc->arrays.lockFirst = gc->arrays.lockCount = 0;
  __glMarkDirty(gc, DIRTY_ARRAYS);
}

// --- Drawing ------------------------------------------------------------------------------------

static inline void ValidateArraysIfDirty(GlContext *gc) {
  // The flag is cleared only after validation, so a run of glArrayElement calls pays for it once
  // per change.
  if (gc->arrays.arraysDirty) {
    __glValidateArrays(gc);
    gc->arrays.arraysDirty = 0;
  }
}

// Each enabled array's element procedure, in the order glArrayElement uses.
void __glSendArrayElement(GlContext *gc, GLint i) {
  GlArrayBlock *a = &gc->arrays;
  GLuint on = a->enabledArrays;
  // The position goes last because sending it emits the vertex with the attributes current at that
  // moment; an attribute sent after it would land on the next vertex. Disabled arrays leave a null
  // entry that the loop skips.
  const GlArrayState *order[6] = {
      (on & ARRAY_NORMAL) ? &a->normalArray : nullptr,   (on & ARRAY_COLOR) ? &a->colorArray : nullptr,
      (on & ARRAY_TEXCOORD) ? &a->texCoordArray : nullptr, (on & ARRAY_INDEX) ? &a->indexArray : nullptr,
      (on & ARRAY_EDGEFLAG) ? &a->edgeFlagArray : nullptr, (on & ARRAY_VERTEX) ? &a->vertexArray : nullptr,
  };
  // The index is widened to pointer size before the multiplication, so a large element number does
  // not overflow 32 bits. Element 3 at a stride of 16 lies 48 bytes past the pointer.
  for (const GlArrayState *s : order)
    if (s) s->elementProc((const GLubyte *)s->pointer + (intptr_t)i * s->stride);
}

extern "C" void APIENTRY glArrayElement(GLint i) {
  __GL_SETUP_NT();
  // There is no begin-mode gate, because this call is meant to be used between glBegin and glEnd.
  ValidateArraysIfDirty(gc);
  __glSendArrayElement(gc, i);
}

extern "C" void APIENTRY glArrayElementEXT(GLint i) { glArrayElement(i); }

// Steps shared by the draws: the begin-mode gate and the array validation. False: stop.
static bool PrepareDraw(GlContext *gc) {
  if (gc->beginMode == BEGIN_MODE_INSIDE) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  __glFollowWindowIfChanged(gc);
  // This comes before the array check because, in a hardware context, validation may merely set
  // arraysDirty and leave the work to the next line.
  __glValidateIfNeeded(gc);
  ValidateArraysIfDirty(gc);
  return true;
}

// A draw that reaches outside the locked range cannot use the buffered vertices: it is fetched
// chunk by chunk as if the arrays were unlocked, and the locked range is filled again later.
static bool InsideLockedRange(GlContext *gc, GLint first, GLint count, const GLuint *elements) {
  GlArrayBlock *a = &gc->arrays;
  GLint lo = a->lockFirst, hi = a->lockFirst + a->lockCount;  // [lo, hi)
  // Comparing with hi - first avoids overflow in first + count. With elements 10 to 19 locked,
  // first 15 and count 5 pass (5 <= 5), while count 6 does not.
  if (!elements) return first >= lo && count <= hi - first;
  // Every index is looked at until one falls outside. An index of 2^31 or more turns negative in
  // the cast and is rejected, since lo is never negative.
  for (GLint i = 0; i < count; i++)
    if ((GLint)elements[i] < lo || (GLint)elements[i] >= hi) return false;
  return true;
}

static void DrawPrimitives(GlContext *gc, GLenum mode, GLint first, GLint count, const GLuint *elements) {
  GlArrayBlock *a = &gc->arrays;
  // The first vertex buffer could not be had (validation asks for it again): nothing to draw into.
  if (!a->bufferMemory) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  if ((a->arrayFlags & ARRAYS_LOCK_BUFFERED) && !InsideLockedRange(gc, first, count, elements)) {
    GlVertex *base = a->vertexBase;
    GLuint flags = a->arrayFlags;
    GlArrayPrimProc strip = a->primHandlers[GL_TRIANGLE_STRIP];
    // The chunks number their slots from the start of the buffer, so the base shifted by lockFirst
    // cannot be used for them.
    a->vertexBase = a->bufferMemory;
    a->arrayFlags = (flags & ~ARRAYS_LOCK_BUFFERED) | ARRAYS_FETCH_PER_DRAW;
    // A generated strip routine is tied to the base it was made for.
    a->primHandlers[GL_TRIANGLE_STRIP] = __glDrawArraysTriStrip;
    a->primHandlers[mode](gc, first, count, elements);
    a->vertexBase = base;
    // The chunks overwrote the buffered range: the next locked draw fills it again.
    a->arrayFlags = flags | ARRAYS_FETCH_PER_DRAW;
    a->primHandlers[GL_TRIANGLE_STRIP] = strip;
    return;
  }
  if ((a->arrayFlags & (ARRAYS_LOCK_BUFFERED | ARRAYS_FETCH_PER_DRAW)) ==
      (ARRAYS_LOCK_BUFFERED | ARRAYS_FETCH_PER_DRAW)) {
    // Slot and element numbers are the same here: with lockFirst 100, slot 100 is the first record
    // of bufferMemory. Clearing the flag afterwards lets later draws within the range reuse these
    // vertices.
    a->batchProc(gc, a->lockFirst, a->lockFirst, a->lockCount);
    a->arrayFlags &= ~ARRAYS_FETCH_PER_DRAW;
  }
  a->primHandlers[mode](gc, first, count, elements);
}

// The draw's triangles share one frame-buffer access.
static void DrawFast(GlContext *gc, GLenum mode, GLint first, GLint count, const GLuint *elements) {
  // The batch is closed only by the call that opened it; when the open reports false, it is left
  // alone.
  const bool opened = __glOpenFillBatch(gc);
  DrawPrimitives(gc, mode, first, count, elements);
  if (opened) __glCloseFillBatch(gc);
}

GLenum __glDrawArraysArgumentError(GLenum mode, GLint first, GLsizei count) {
  // Values are checked before the mode, so a call wrong in both reports GL_INVALID_VALUE. The mode
  // test also keeps later uses of mode as an index into the ten primitive handlers in bounds.
  if (first < 0 || count < 0) return GL_INVALID_VALUE;
  if (mode > GL_POLYGON) return GL_INVALID_ENUM;
  return GL_NO_ERROR;
}

// A count of 0 still returns true here, unlike in __glCheckDrawElements, so the caller has to test
// for it. Validation runs even when the arguments turn out to be bad.
bool __glCheckDrawArrays(GlContext *gc, GLenum mode, GLint first, GLsizei count) {
  if (!PrepareDraw(gc)) return false;
  GLenum error = __glDrawArraysArgumentError(mode, first, count);
  if (error == GL_NO_ERROR) return true;
  __glSetError(error);
  return false;
}

extern "C" void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  __GL_SETUP_NT();
  if (!__glCheckDrawArrays(gc, mode, first, count)) return;
  if (count == 0) return;
  GlArrayBlock *a = &gc->arrays;
  // In these two cases the vertex buffer is bypassed and a loop chosen by the six enable bits
  // sends the elements; the mask keeps the index within the 64 entries.
  if (a->arrayFlags & (ARRAYS_SLOW_MATERIAL | ARRAYS_SLOW_NO_VERTEX)) {
    __glElementLoopTable[a->enabledArrays & 63](gc, mode, first, count);
    return;
  }
  DrawFast(gc, mode, first, count, nullptr);
}

extern "C" void APIENTRY glDrawArraysEXT(GLenum mode, GLint first, GLsizei count) {
  glDrawArrays(mode, first, count);
}

GLenum __glWidenDrawElements(GlContext *gc, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                             const GLuint **list, GLuint **temp) {
  *list = nullptr;
  *temp = nullptr;
  if (count < 0) return GL_INVALID_VALUE;
  if (mode > GL_POLYGON) return GL_INVALID_ENUM;
  if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT) return GL_INVALID_ENUM;
  // Leaves *list null, so callers must test the count before reading it.
  if (count == 0) return GL_NO_ERROR;
  *list = (const GLuint *)indices;
  // 32-bit indices are used in place: *list is the client's own pointer and there is nothing to
  // free.
  if (type == GL_UNSIGNED_INT) return GL_NO_ERROR;
  // If this fails, *list still holds the address of the narrow client indices, so a caller must
  // stop on the error and not read it as 32-bit values.
  GLuint *wide = (GLuint *)__glArrayAlloc(gc, (size_t)count * sizeof(GLuint));
  if (!wide) return GL_OUT_OF_MEMORY;
  for (GLsizei i = 0; i < count; i++)
    wide[i] = type == GL_UNSIGNED_BYTE ? ((const GLubyte *)indices)[i] : ((const GLushort *)indices)[i];
  *list = *temp = wide;
  return GL_NO_ERROR;
}

bool __glCheckDrawElements(GlContext *gc, GLenum mode, GLsizei count, GLenum type, const GLvoid *indices,
                           const GLuint **list, GLuint **temp) {
  *list = nullptr;
  *temp = nullptr;
  if (!PrepareDraw(gc)) return false;
  GLenum error = __glWidenDrawElements(gc, mode, count, type, indices, list, temp);
  if (error != GL_NO_ERROR) __glSetError(error);
  // A false result never leaves a copy to free: one exists only when there was no error and the
  // count is above 0.
  return error == GL_NO_ERROR && count != 0;
}

extern "C" void APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type,
                                        const GLvoid *indices) {
  __GL_SETUP_NT();
  const GLuint *list;
  GLuint *temp;
  if (!__glCheckDrawElements(gc, mode, count, type, indices, &list, &temp)) return;
  GlArrayBlock *a = &gc->arrays;
  if (a->arrayFlags & (ARRAYS_SLOW_MATERIAL | ARRAYS_SLOW_NO_VERTEX)) {
    ((void(APIENTRY *)(GLenum))gc->dispatch.slots[GL_SLOT_Begin])(mode);
    // Elements are sent between Begin and End taken from the dispatch table, in list order;
    // repeated indices are sent again each time.
    for (GLsizei i = 0; i < count; i++) glArrayElement((GLint)list[i]);
    ((void(APIENTRY *)(void))gc->dispatch.slots[GL_SLOT_End])();
  } else {
    // With a list, the handler reads list[0] to list[count - 1], so first is 0.
    DrawFast(gc, mode, 0, count, list);
  }
  // The copy has to outlive the whole draw on either path. It is null when the client's own 32-bit
  // indices were used.
  if (temp) gc->imports.free(gc, temp);
}

// --- Context life -------------------------------------------------------------------------------

void __glReadEnvSwitch(const char *name, GLubyte *sw) {
  const char *v = getenv(name);
  // An unset variable leaves the switch as it was. Text that does not start with a number gives 0,
  // and so does 256, since only the low byte is kept.
  if (v) *sw = (GLubyte)atoi(v);
}

void __glInitVertexArrays(GlContext *gc) {
  __glReadEnvSwitch("__GL_DISABLE_OG_VARRAY", &__glDisableOgVarray);
  __glReadEnvSwitch("__GL_DISABLE_OG_DRAWVERTEXES", &__glDisableOgDrawVertexes);
  GlArrayBlock *a = &gc->arrays;
  GlArrayState *all[6] = {&a->vertexArray, &a->normalArray, &a->colorArray,
                          &a->indexArray,  &a->texCoordArray, &a->edgeFlagArray};
  // Gives each array a procedure to call even if it is enabled before any pointer call has been
  // made.
  for (GlArrayState *s : all) {
    s->type = GL_FLOAT;
    s->elementProc = __glNopElement;
  }
  a->vertexArray.size = a->colorArray.size = a->texCoordArray.size = 4;
  static const GlArrayPrimProc handlers[10] = {
      __glDrawArraysPoints,    __glDrawArraysLines,   __glDrawArraysLineLoop,
      __glDrawArraysLineStrip, __glDrawArraysTriangles, __glDrawArraysTriStripGenerated,
      __glDrawArraysTriFan,    __glDrawArraysQuads,   __glDrawArraysQuadStrip,
      __glDrawArraysPolygon,
  };
  for (int i = 0; i < 10; i++) a->primHandlers[i] = handlers[i];
  // Must follow the loop, which would otherwise put the generated handler back.
  if (__glDisableOgDrawVertexes) a->primHandlers[GL_TRIANGLE_STRIP] = __glDrawArraysTriStrip;
  a->batchSize = ARRAY_BATCH_SIZE;
  a->bufferGranularity = ARRAY_BUFFER_GRANULARITY;
  gc->procs.elementLoopTable = __glElementLoopTable;
  // A hardware creator replaces this with __glMarkArraysDirty.
  gc->procs.pickArrayProcs = __glValidateArrays;
  // Asks for 36 + 2 = 38 vertices. The result is not examined here; DrawPrimitives tests
  // bufferMemory and raises GL_OUT_OF_MEMORY if there is none.
  __glGrowVertexBuffer(gc, 0, ARRAY_BATCH_SIZE + 2);
}

void __glFreeVertexArrays(GlContext *gc) {
  GlArrayBlock *a = &gc->arrays;
  // bufferMemory is the address to free, not vertexBase, which lies before the allocation while a
  // locked range is buffered.
  if (a->bufferMemory) gc->imports.free(gc, a->bufferMemory);
  a->bufferMemory = a->vertexBase = nullptr;
  a->bufferCapacity = 0;
  // Cleared with the buffer so that the vertex cache does not keep an old vertex pointer.
  gc->vertexCache.vertices = nullptr;
}
