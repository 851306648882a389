// The extension procedures that DrvGetProcAddress resolves: each GL name leads to the dispatch
// thunk of its extension slot, so the call reaches whatever the caller's live table holds.
#include "frame/context.h"
#include "frame/glapi.h"
#include "frame/wgl.h"

#include <string.h>

// Turns an extension name into a procedure address by a linear, case-sensitive search of one
// constant table, for callers with a context of their own. Macros build most entries, pasting the
// thunk's name from the same parts as the GL name; the two gamma ramp entries point straight at
// the functions declared here, with no dispatch thunk between. The search writes no shared state,
// and a name gives the same address whichever context is current.
extern "C" int WINAPI wglSetDeviceGammaRampKelvra(const GLubyte *first, const GLubyte *second, const GLubyte *third);
extern "C" int WINAPI wglGetDeviceGammaRampKelvra(GLubyte *first, GLubyte *second, GLubyte *third);

struct WglExtProc {
  const char *name;
  FARPROC proc;
};

// Signatures differ between entries, so a caller must cast the FARPROC back to the procedure's
// real type before calling it.
#define EXT(glName, thunk) {glName, (FARPROC)(void *)__glDispatch##thunk}
// MTC(2, fv) yields "glMultiTexCoord2fvSGIS" with __glDispatchMultiTexCoord2fvSGIS.
#define MTC(n, t) EXT("glMultiTexCoord" #n #t "SGIS", MultiTexCoord##n##t##SGIS)
#define MTC_ALL(n) MTC(n, d), MTC(n, dv), MTC(n, f), MTC(n, fv), MTC(n, i), MTC(n, iv), MTC(n, s), MTC(n, sv)

// Searched in this order; the SGI twins of the compiled-vertex-array and cull-vertex names and the
// older multitexture spelling share their thunks.
static const WglExtProc __wglExtProcTable[] = {
    EXT("glArrayElementEXT", ArrayElementEXT),
    EXT("glDrawArraysEXT", DrawArraysEXT),
    EXT("glVertexPointerEXT", VertexPointerEXT),
    EXT("glNormalPointerEXT", NormalPointerEXT),
    EXT("glColorPointerEXT", ColorPointerEXT),
    EXT("glIndexPointerEXT", IndexPointerEXT),
    EXT("glTexCoordPointerEXT", TexCoordPointerEXT),
    EXT("glEdgeFlagPointerEXT", EdgeFlagPointerEXT),
    EXT("glGetPointervEXT", GetPointervEXT),
    EXT("glLockArraysSGI", LockArraysEXT),
    EXT("glUnlockArraysSGI", UnlockArraysEXT),
    EXT("glCullParameterdvSGI", CullParameterdvEXT),
    EXT("glCullParameterfvSGI", CullParameterfvEXT),
    EXT("glAddSwapHintRectWIN", AddSwapHintRectWIN),
    EXT("glLockArraysEXT", LockArraysEXT),
    EXT("glUnlockArraysEXT", UnlockArraysEXT),
    EXT("glCullParameterdvEXT", CullParameterdvEXT),
    EXT("glCullParameterfvEXT", CullParameterfvEXT),
    EXT("glPointParameterfEXT", PointParameterfEXT),
    EXT("glPointParameterfvEXT", PointParameterfvEXT),
    EXT("glMTexCoord2fSGIS", MultiTexCoord2fSGIS),
    MTC_ALL(1),
    MTC_ALL(2),
    MTC_ALL(3),
    MTC_ALL(4),
    EXT("glMultiTexCoordPointerSGIS", MultiTexCoordPointerSGIS),
    EXT("glSelectTextureCoordSetSGIS", SelectTextureCoordSetSGIS),
    EXT("glSelectTextureSGIS", SelectTextureSGIS),
    {"wglSetDeviceGammaRampKelvra", (FARPROC)(void *)wglSetDeviceGammaRampKelvra},
    {"wglGetDeviceGammaRampKelvra", (FARPROC)(void *)wglGetDeviceGammaRampKelvra},
};
// 21 single names, 4 x 8 multitexture forms, 3 more SGIS names and 2 gamma ramp names; adding or
// dropping an entry means changing this number too.
static_assert(sizeof __wglExtProcTable / sizeof __wglExtProcTable[0] == 58, "58 extension names");

FARPROC __wglGetProcAddress(LPCSTR name) {
  GlContext *gc = __wglGetCurrentContext();
  // The global context stands for having none, so this comes before the name is looked at.
  if (gc == __wglHandleHead.context) {
    SetLastError(WGL_ERROR_UNKNOWN_CONTEXT);
    return nullptr;
  }
  if (!name)
    return nullptr;
  // An unknown name, like a null one, returns null without setting the last error here.
  for (const WglExtProc &e : __wglExtProcTable)
    if (strcmp(e.name, name) == 0)
      return e.proc;
  return nullptr;
}
