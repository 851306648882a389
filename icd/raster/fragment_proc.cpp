// The single-fragment procedures, the extra buffer stores and the store picker.
#include "raster/fragment_proc.h"

#include "frame/context.h"
#include "frame/validate.h"
#include "raster/depth.h"
#include "raster/depth_compare.h"

// A level of the alpha-test table, by the product the span stage uses, so that both paths keep
// and drop the same fragments. Without a table nothing is drawn (the pickers' rule).
GLboolean __glAlphaTestPasses(const GlContext *gc, GLfloat alpha) {
  const BufferObject &front = gc->buffers.frontBuffer;
  if (!front.alphaTestTable) return GL_FALSE;
  const GLint levels = gc->limits.alphaTableSize > 0 ? gc->limits.alphaTableSize : 256;
  // Maps alpha in buffer units, 0 to alphaScale, onto levels 0 to levels - 1. With 256 levels and
  // an alphaScale of 31 the scale is about 8.23, so an alpha of 15 gives 123.4 and the cast
  // truncates it to level 123.
  const GLfloat scale = (GLfloat)(levels - 1) / front.alphaScale;
  GLint level = (GLint)(alpha * scale);
  // An alpha below 0 or above alphaScale takes the table's end level instead of reading outside
  // it.
  if (level < 0) level = 0;
  if (level > levels - 1) level = levels - 1;
  return front.alphaTestTable[level] != 0;
}

namespace {

// Half-open on both axes: limits of 10 and 20 admit x from 10 to 19, and equal limits admit
// nothing. The box has to carry the same bias as the fragment's coordinates.
bool insideClipBox(const GlContext *gc, const Fragment *frag) {
  const GLint *box = gc->transform.clipBox;
  return frag->x >= box[0] && frag->x < box[2] && frag->y >= box[1] && frag->y < box[3];
}

bool indexPasses(const GlContext *gc, GLfloat index) {
  const GLubyte *table = gc->buffers.frontBuffer.indexPassTable;
  if (!table) return false;
  // A width of 1 to 15 bits is used as it stands and anything else counts as 16, so 8 bits give a
  // table of 256 entries.
  const GLint bits = gc->visual.indexBits > 0 && gc->visual.indexBits < 16 ? gc->visual.indexBits : 16;
  GLint i = (GLint)index;
  // Unlike alpha, an index outside the table is not clamped: the fragment is dropped.
  if (i < 0 || i >= (1 << bits)) return false;
  return table[i] != 0;
}

// S is a compile-time constant, so each instance keeps just the tests its bits select. The order
// matters: a fragment dropped by the clip box, alpha or index test returns before any stencil or
// depth call.
template <GLint S>
void fragmentProc(BufferObject *buf, Fragment *frag) {
  GlContext *gc = buf->owner;
  if (!insideClipBox(gc, frag)) return;
  if ((S & FRAGMENT_ALPHA_TEST) && !__glAlphaTestPasses(gc, frag->color[3])) return;
  if ((S & FRAGMENT_INDEX_TEST) && !indexPasses(gc, frag->color[0])) return;

  BufferObject *stencil = &gc->buffers.stencilBuffer;
  if (S & FRAGMENT_STENCIL) {
    if (!stencil->stencilTest(stencil, frag->x, frag->y)) {
      stencil->stencilFailOp(stencil, frag->x, frag->y);
      return;
    }
  }
  if (S & FRAGMENT_DEPTH) {
    BufferObject *depth = &gc->buffers.depthBuffer;
    if (!depth->depthTestPixel(depth, frag->x, frag->y, frag->z)) {
      // Without a stencil stage a depth failure simply drops the fragment.
      if (S & FRAGMENT_STENCIL) stencil->stencilDepthFailOp(stencil, frag->x, frag->y);
      return;
    }
  }
  // Also reached when S has no depth bit: with no depth test, the fragment counts as a depth pass.
  if (S & FRAGMENT_STENCIL) stencil->stencilDepthPassOp(stencil, frag->x, frag->y);
  // Looked up at each call, so one procedure serves a single buffer, both buffers or none.
  gc->procs.storeFragment(buf, frag);
}

}  // namespace

void __glFragmentStore(BufferObject *buf, Fragment *frag) { fragmentProc<0>(buf, frag); }
void __glFragmentAlphaStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_ALPHA_TEST>(buf, frag);
}
void __glFragmentStencilStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_STENCIL>(buf, frag);
}
void __glFragmentAlphaStencilStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_ALPHA_TEST | FRAGMENT_STENCIL>(buf, frag);
}
void __glFragmentDepthStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_DEPTH>(buf, frag);
}
void __glFragmentAlphaDepthStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_ALPHA_TEST | FRAGMENT_DEPTH>(buf, frag);
}
void __glFragmentStencilDepthStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_STENCIL | FRAGMENT_DEPTH>(buf, frag);
}
void __glFragmentAlphaStencilDepthStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_ALPHA_TEST | FRAGMENT_STENCIL | FRAGMENT_DEPTH>(buf, frag);
}
void __glFragmentIndexTableStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_INDEX_TEST>(buf, frag);
}
void __glFragmentIndexTableStencilStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_INDEX_TEST | FRAGMENT_STENCIL>(buf, frag);
}
void __glFragmentIndexTableDepthStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_INDEX_TEST | FRAGMENT_DEPTH>(buf, frag);
}
void __glFragmentIndexTableStencilDepthStore(BufferObject *buf, Fragment *frag) {
  fragmentProc<FRAGMENT_INDEX_TEST | FRAGMENT_STENCIL | FRAGMENT_DEPTH>(buf, frag);
}

// An entry's position must equal its selector bits: alpha 1 plus depth 4 is entry 5,
// __glFragmentAlphaDepthStore. From entry 8 on each procedure appears twice, because the alpha bit
// makes no difference beside the index test.
const GlFragmentProcTable FragmentProcTable = {
    {__GL_DEPTH_TABLE(__glDepthCompareSpan)},
    {
        __glFragmentStore,
        __glFragmentAlphaStore,
        __glFragmentStencilStore,
        __glFragmentAlphaStencilStore,
        __glFragmentDepthStore,
        __glFragmentAlphaDepthStore,
        __glFragmentStencilDepthStore,
        __glFragmentAlphaStencilDepthStore,
        __glFragmentIndexTableStore,
        __glFragmentIndexTableStore,
        __glFragmentIndexTableStencilStore,
        __glFragmentIndexTableStencilStore,
        __glFragmentIndexTableDepthStore,
        __glFragmentIndexTableDepthStore,
        __glFragmentIndexTableStencilDepthStore,
        __glFragmentIndexTableStencilDepthStore,
    },
};

// Here buf only leads to the context; each buffer's own store gets that buffer. Front and back
// must both be set, which the picker checks before installing this.
void __glStoreBothBuffers(BufferObject *buf, Fragment *frag) {
  GlContext *gc = buf->owner;
  BufferObject *front = gc->access.front, *back = gc->access.back;
  front->storeFragment(front, frag);
  back->storeFragment(back, frag);
}

void __glStoreNone(BufferObject *, Fragment *) {}

void __glPickStoreProcs(GlContext *gc) {
  const GLuint mode = gc->span.rasterMode;
  const bool rgba = gc->visual.rgbaMode != 0;
  GLint s = 0;
  // The alpha and index bits depend on opposite values of rgba, so they are never set together.
  if (rgba && (mode & MODE_ALPHATEST)) s |= FRAGMENT_ALPHA_TEST;
  if (mode & MODE_STENCIL) s |= FRAGMENT_STENCIL;
  if (mode & MODE_DEPTH) s |= FRAGMENT_DEPTH;
  if (!rgba && (mode & MODE_INDEX_PASS_TEST)) s |= FRAGMENT_INDEX_TEST;
  gc->procs.fragmentProc = FragmentProcTable.fragment[s];

  // The buffers picker has run: drawMask 0 means no colour buffer is written (GL_NONE), while
  // the stencil and depth updates of the single-fragment procedure still happen.
  const GlFrameAccess &access = gc->access;
  if (access.drawMask == 0)
    gc->procs.storeFragment = __glStoreNone;
  else if (access.twoBuffers && access.front && access.back)
    gc->procs.storeFragment = __glStoreBothBuffers;
  else
    gc->procs.storeFragment = gc->drawBuffer->storeFragment;
}
