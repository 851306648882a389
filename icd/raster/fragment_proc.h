// The single-fragment procedures: points, bitmaps, pixel rectangles and antialiased polygons hand
// fragments one at a time to the context's fragmentProc, which clips to the clip box, runs the
// alpha (or colour-index pass) test, the stencil test and operations and the depth test, and then
// calls the context's storeFragment. __glPickStoreProcs chooses both at validation.
#pragma once

#include "frame/procs.h"
#include "raster/fragment.h"

// Selector bits of a single-fragment procedure: its index among FragmentProcTable.fragment.
enum : GLint {
  FRAGMENT_ALPHA_TEST = 0x1,    // RGBA only
  FRAGMENT_STENCIL = 0x2,
  FRAGMENT_DEPTH = 0x4,
  FRAGMENT_INDEX_TEST = 0x8,    // colour index only: the colour-index pass test
};

// Raster-mode bit of the colour-index pass test; no GL entry point enables that test.
constexpr GLuint MODE_INDEX_PASS_TEST = 0x00200000;

// The span depth compares (index as in DepthTestPixelTable) followed by the single-fragment
// procedures (index = selector bits).
struct GlFragmentProcTable {
  GlDepthCompareProc depthCompare[32];
  GlFragmentProc fragment[16];
};
extern const GlFragmentProcTable FragmentProcTable;

// The alpha test of a colour alpha in buffer units, as every path applies it: a level of the front
// buffer's alpha-test table (no table: nothing passes).
GLboolean __glAlphaTestPasses(const GlContext *gc, GLfloat alpha);

void __glFragmentStore(BufferObject *buf, Fragment *frag);
void __glFragmentAlphaStore(BufferObject *buf, Fragment *frag);
void __glFragmentStencilStore(BufferObject *buf, Fragment *frag);
void __glFragmentAlphaStencilStore(BufferObject *buf, Fragment *frag);
void __glFragmentDepthStore(BufferObject *buf, Fragment *frag);
void __glFragmentAlphaDepthStore(BufferObject *buf, Fragment *frag);
void __glFragmentStencilDepthStore(BufferObject *buf, Fragment *frag);
void __glFragmentAlphaStencilDepthStore(BufferObject *buf, Fragment *frag);
void __glFragmentIndexTableStore(BufferObject *buf, Fragment *frag);
void __glFragmentIndexTableStencilStore(BufferObject *buf, Fragment *frag);
void __glFragmentIndexTableDepthStore(BufferObject *buf, Fragment *frag);
void __glFragmentIndexTableStencilDepthStore(BufferObject *buf, Fragment *frag);

// Buffer stores besides the colour buffers' own.
void __glStoreBothBuffers(BufferObject *buf, Fragment *frag);
void __glStoreNone(BufferObject *buf, Fragment *frag);

void __glPickStoreProcs(GlContext *gc);
