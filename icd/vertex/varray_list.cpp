// The list-compile forms of the array draws. A list cannot keep client memory, so a draw is
// recorded as the glBegin, per-element attribute calls and glEnd it stands for, through the
// compile table. They are recorded as one group: like the draw itself, the group is refused
// whole, with GL_INVALID_OPERATION, when the list runs inside glBegin/glEnd. Recording neither
// validates nor draws, so the compile table stays in place while the elements are sent.
#include "frame/context.h"
#include "frame/dlist.h"
#include "frame/glapi.h"
#include "vertex/varray.h"

namespace {

struct RecordedDraw {
  GLenum mode;
  GLint first;
  GLsizei count;
  const GLuint *elements;  // null: first .. first + count - 1
};

void RecordPrimitive(GlContext *gc, const void *arg) {
  const RecordedDraw *d = (const RecordedDraw *)arg;
  ((void(APIENTRY *)(GLenum))gc->dispatch.slots[GL_SLOT_Begin])(d->mode);
  for (GLsizei i = 0; i < d->count; i++) __glSendArrayElement(gc, d->elements ? (GLint)d->elements[i] : d->first + i);
  ((void(APIENTRY *)(void))gc->dispatch.slots[GL_SLOT_End])();
}

}  // namespace

extern "C" void APIENTRY __gllc_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  __GL_SETUP();
  GLenum error = __glDrawArraysArgumentError(mode, first, count);
  if (error != GL_NO_ERROR) {
    __glListRecordError(gc, error);
    return;
  }
  if (count == 0) return;
  RecordedDraw d = {mode, first, count, nullptr};
  __glListRecordGroup(gc, RecordPrimitive, &d);
}

extern "C" void APIENTRY __gllc_DrawArraysEXT(GLenum mode, GLint first, GLsizei count) {
  __gllc_DrawArrays(mode, first, count);
}

extern "C" void APIENTRY __gllc_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
  __GL_SETUP();
  const GLuint *list;
  GLuint *temp;
  GLenum error = __glWidenDrawElements(gc, mode, count, type, indices, &list, &temp);
  if (error == GL_OUT_OF_MEMORY) __glSetError(error);
  else if (error != GL_NO_ERROR) __glListRecordError(gc, error);
  if (error != GL_NO_ERROR || count == 0) return;
  RecordedDraw d = {mode, 0, count, list};
  __glListRecordGroup(gc, RecordPrimitive, &d);
  if (temp) gc->imports.free(gc, temp);
}
