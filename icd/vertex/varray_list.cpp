// The list-compile forms of the array draws. A list cannot keep client memory, so a draw is
// recorded as the glBegin, per-element attribute calls and glEnd it stands for: the live table is
// the compile table while a list is built, and it records them as ordinary commands.
#include "frame/context.h"
#include "frame/glapi.h"
#include "vertex/varray.h"

namespace {

template <class Next> void RecordPrimitive(GlContext *gc, GLenum mode, GLsizei count, Next element) {
  ((void(APIENTRY *)(GLenum))gc->dispatch.slots[GL_SLOT_Begin])(mode);
  for (GLsizei i = 0; i < count; i++) __glSendArrayElement(gc, element(i));
  ((void(APIENTRY *)(void))gc->dispatch.slots[GL_SLOT_End])();
}

}  // namespace

extern "C" void APIENTRY __gllc_DrawArrays(GLenum mode, GLint first, GLsizei count) {
  __GL_SETUP();
  if (!__glCheckDrawArrays(gc, mode, first, count)) return;
  RecordPrimitive(gc, mode, count, [first](GLsizei i) { return (GLint)(first + i); });
}

extern "C" void APIENTRY __gllc_DrawArraysEXT(GLenum mode, GLint first, GLsizei count) {
  __gllc_DrawArrays(mode, first, count);
}

extern "C" void APIENTRY __gllc_DrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices) {
  __GL_SETUP();
  const GLuint *list;
  GLuint *temp;
  if (!__glCheckDrawElements(gc, mode, count, type, indices, &list, &temp)) return;
  RecordPrimitive(gc, mode, count, [list](GLsizei i) { return (GLint)list[i]; });
  if (temp) gc->imports.free(gc, temp);
}
