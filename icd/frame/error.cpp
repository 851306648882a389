// The GL error setter.
#include <stdio.h>
#include <stdlib.h>

#include "frame/context.h"

void __glSetError(GLenum code) {
  // A debugging aid: with GLERRORABORT in the environment, the first GL error stops the program
  // where it happened.
  if (getenv("GLERRORABORT")) {
    fputs("__glSetError(): GLERRORABORT set, aborting.\n", stderr);
    abort();
  }
  GlContext *gc = __glGetCurrentContext();
  if (gc->error == GL_NO_ERROR) gc->error = code;
}
