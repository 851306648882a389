// The procedure behind each identity a picker can choose.
//
// Every procedure named here is referenced weakly: until its owner builds it the reference is null
// and the identity falls back to the nearest procedure of the same shape that is built (the table
// says which), and at the end of that chain to a procedure that does nothing. Once the owner's
// definition links in, the slots pick it up without any change here. Procedures whose shape is not
// fixed yet have no reference: their builder adds it to the case of their identity.
#include "frame/pick.h"

#include "frame/context.h"
#include "frame/pick_procs.h"
#include "pixel/span_chain.h"
#include "raster/bitmap.h"
#include "raster/buffer.h"
#include "raster/span.h"
#include "raster/fragment.h"
#include "raster/texture_sample.h"
#include "vertex/matrix.h"
#include "vertex/vertex.h"

// The weak attribute lets the link succeed with no definition, and the address then reads as null
// at run time. With C++ linkage the parameter types are part of the symbol, so a definition whose
// parameters differ from the ones here leaves the reference null and the slot on its fallback,
// with no link error. On ELF a weak reference also doesn't pull a member out of a static archive
// by itself; something else has to bring the owner's object in.
void __glPointVertex(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glPointVertexValidate(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glLineStripVertex(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glLineStripVertexValidate(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glLinesSecondVertex(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glFeedbackPoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glSelectPoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glRenderAntiAliasedPoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glRenderAntiAliasedCIPoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glRenderAliasedPoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glRenderAliasedTexturedPoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glRenderWidePoint(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glRenderPointFogged(GlContext *gc, GlVertex *v) __attribute__((weak));
GLfloat __glAttenuatedAntiAliasedPointSize(GlContext *gc, GlVertex *v) __attribute__((weak));
GLfloat __glClampAntiAliasedPointSize(GlContext *gc, GlVertex *v) __attribute__((weak));
GLfloat __glAttenuatedPointSize(GlContext *gc, GlVertex *v) __attribute__((weak));
GLfloat __glClampPointSize(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glFeedbackLine(GlContext *gc, GlVertex *a, GlVertex *b) __attribute__((weak));
void __glSelectLine(GlContext *gc, GlVertex *a, GlVertex *b) __attribute__((weak));
void __glRenderAntiAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b) __attribute__((weak));
void __glRenderAliasedLine(GlContext *gc, GlVertex *a, GlVertex *b) __attribute__((weak));
void __glClipCheckLineFlat(GlContext *gc, GlVertex *a, GlVertex *b) __attribute__((weak));
void __glClipCheckLineSmooth(GlContext *gc, GlVertex *a, GlVertex *b) __attribute__((weak));
// From here on most references share one shape, GLboolean of the context, for tests, colour
// stages, stores and whole-span procedures alike. The compiler can't tell them apart, so a stage
// named in the wrong case still builds.
GLboolean __glLineStippleSpan(GlContext *gc) __attribute__((weak));
GLboolean __glClipLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glClipLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilTestLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilTestLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestStencilLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestStencilLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilPassLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilPassLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glAntiAliasLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glAntiAliasLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8Stippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8Flat(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8FlatStippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8Dither(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8DitherStippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8DitherFlat(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineCI8DitherFlatStippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLine16(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLine16Stippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLine16Flat(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLine16FlatStippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLine16Dither(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLine16DitherStippled(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glProcessWideLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glProcessWideLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineSpanTwoBuffers(GlContext *gc) __attribute__((weak));
GLboolean __glStoreLineStippledSpanTwoBuffers(GlContext *gc) __attribute__((weak));
GLboolean __glProcessLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glProcessLineSpanFast(GlContext *gc) __attribute__((weak));
GLboolean __glFogSpan(GlContext *gc) __attribute__((weak));
GLboolean __glFogSpanMasked(GlContext *gc) __attribute__((weak));
GLboolean __glFogSpanPerPixel(GlContext *gc) __attribute__((weak));
GLboolean __glFogSpanPerPixelMasked(GlContext *gc) __attribute__((weak));
GLfloat __glFogVertexFactor(GlContext *gc, GlVertex *v) __attribute__((weak));
GLfloat __glFogVertexLinearFactor(GlContext *gc, GlVertex *v) __attribute__((weak));
// This reference and the next carry no weak attribute, and their cases pass them on without a null
// test. They need a definition at link time.
void __glFogFragment(GlContext *gc, Fragment *frag, GLfloat distance);
void __glFogColor(GlContext *gc, GLfloat out[4], const GLfloat in[4], GLfloat factor);
void __glNopTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glFeedbackTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glSelectTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glRenderTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glRenderTriangleFillFlat(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glRenderTriangleFillSmooth(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glFillTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glFillAntiAliasedTriangle(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c) __attribute__((weak));
void __glClipTriangleProc(GlContext *gc, GlVertex *a, GlVertex *b, GlVertex *c, GLuint orCodes) __attribute__((weak));
GLint __glPickSpanStageProcs(GlContext *gc) __attribute__((weak));
void __glCalcTexGenEyeLinear(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glCalcTexGenObjectLinear(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glCalcTexGenSphereMap(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glCopyTexCoords(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glCalcTexGen(GlContext *gc, GlVertex *v) __attribute__((weak));
void __glPxDrawPixels(GlContext *gc, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels, GLboolean packed) __attribute__((weak));
GLboolean __glProcessSpan(GlContext *gc) __attribute__((weak));
GLboolean __glProcessSpanTwoBuffers(GlContext *gc) __attribute__((weak));
GLboolean __glClipSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStippleSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStippleStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glAlphaTestSpan(GlContext *gc) __attribute__((weak));
GLboolean __glAlphaTestStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilTestSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilTestStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestOffsetSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestOffsetStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestStencilSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestStencilStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestOffsetStencilSpan(GlContext *gc) __attribute__((weak));
GLboolean __glDepthTestOffsetStencilStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilPassSpan(GlContext *gc) __attribute__((weak));
GLboolean __glStencilPassStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glShadeRGBASpan(GlContext *gc) __attribute__((weak));
GLboolean __glFlatRGBASpan(GlContext *gc) __attribute__((weak));
GLboolean __glShadeCISpan(GlContext *gc) __attribute__((weak));
GLboolean __glFlatCISpan(GlContext *gc) __attribute__((weak));
GLboolean __glTextureSpan(GlContext *gc) __attribute__((weak));
GLboolean __glTextureStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glTextureLineSpan(GlContext *gc) __attribute__((weak));
GLboolean __glTextureLineStippledSpan(GlContext *gc) __attribute__((weak));
GLboolean __glSpanNop(GlContext *gc) __attribute__((weak));
// The drawable pair takes a buffer mask, while the three pairs after it take only the context.
// That is why locks need two sets of idle procedures.
GLboolean __glLockDrawableBuffers(GlContext *gc, GLuint mask) __attribute__((weak));
void __glUnlockDrawableBuffers(GlContext *gc, GLuint mask) __attribute__((weak));
GLboolean __glLockRenderBuffers(GlContext *gc) __attribute__((weak));
void __glUnlockRenderBuffers(GlContext *gc) __attribute__((weak));
GLboolean __glLockDrawBuffer(GlContext *gc) __attribute__((weak));
void __glUnlockDrawBuffer(GlContext *gc) __attribute__((weak));
GLboolean __glLockDrawAndDepthBuffers(GlContext *gc) __attribute__((weak));
void __glUnlockDrawAndDepthBuffers(GlContext *gc) __attribute__((weak));
void __glPushModelView(GlContext *gc) __attribute__((weak));
void __glPopModelView(GlContext *gc) __attribute__((weak));
void __glLoadIdentityModelView(GlContext *gc) __attribute__((weak));
void __glPushProjection(GlContext *gc) __attribute__((weak));
void __glPopProjection(GlContext *gc) __attribute__((weak));
void __glLoadIdentityProjection(GlContext *gc) __attribute__((weak));
void __glPushTextureMatrix(GlContext *gc) __attribute__((weak));
void __glPopTextureMatrix(GlContext *gc) __attribute__((weak));
void __glLoadIdentityTextureMatrix(GlContext *gc) __attribute__((weak));
namespace {

// The ends of the fallback chains, one per slot shape.
void idleProc(GlContext *) {}
// One value serves every kind of stage: an unbuilt test lets all fragments through, an unbuilt
// colour stage leaves the span as it was, and an unbuilt store leaves the buffer untouched.
GLboolean idleStage(GlContext *) { return GL_FALSE; }  // kills nothing, writes nothing
void idleVertex(GlContext *, GlVertex *) {}
void idleLine(GlContext *, GlVertex *, GlVertex *) {}
void idleTriangle(GlContext *, GlVertex *, GlVertex *, GlVertex *) {}
void idleClipTriangle(GlContext *, GlVertex *, GlVertex *, GlVertex *, GLuint) {}
// Gives back the size as requested, with neither attenuation nor a clamp to the limits: a
// requested 5 comes back as 5 at any distance.
GLfloat idleSize(GlContext *gc, GlVertex *) { return gc->pointState.requestedSize; }
// The factor weighs the fragment's colour against the fog colour, f * C + (1 - f) * Cfog.
// Returning 0 here would paint everything in the fog colour.
GLfloat idleFogFactor(GlContext *, GlVertex *) { return 1.0f; }  // factor 1: the colour unfogged
// Reports success, so a caller that tests the result goes on as if it held the buffers.
GLboolean idleLock(GlContext *, GLuint) { return GL_TRUE; }
void idleUnlock(GlContext *, GLuint) {}
// Same shape as idleStage but the opposite answer: here true means the access was granted.
// Swapping the two in a case compiles and turns every unbuilt lock into a refusal.
GLboolean idleBeginAccess(GlContext *) { return GL_TRUE; }
void idleEndAccess(GlContext *) {}
void idleDrawPixels(GlContext *, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *, GLboolean) {}

// Erases the type so that one function can return every shape. C++ guarantees the pointer survives
// a cast to another function pointer type and back, but a call is defined only through the
// original type, so the slot that receives it must have exactly the procedure's signature. Null
// stays null.
template <class T>
GlAnyProc any(T proc) {
  return reinterpret_cast<GlAnyProc>(proc);
}

// The procedure when it is built, else what the identity `nearer` stands for.
template <class T>
GlAnyProc orNearer(T proc, GLushort nearer) {
  // The second lookup runs only when the reference is null, and it may fall back again:
  // PICKED_ANTIALIASED_POINT tries the wide point, then the aliased point, then idleVertex. Two
  // rules are left to whoever edits the table, as the compiler checks neither: `nearer` must name
  // a procedure of the same shape, and the chain must never lead back to an identity already
  // tried, or the recursion doesn't end.
  return proc ? any(proc) : __glPickedProc(nearer);
}

// The procedure when it is built, else the idle procedure of its shape.
template <class T>
GlAnyProc orIdle(T proc, T idle) {
  // Both arguments must deduce the same T, so an idle procedure of the wrong shape is a compile
  // error, a check that orNearer can't give. The result is never null, which is what lets a chain
  // end here.
  return any(proc ? proc : idle);
}

}  // namespace

// Maps an identity to a procedure from the identity alone: it takes no context and changes
// nothing, so the same id gives the same answer throughout a run. Null comes back for PICKED_NONE,
// for the few identities whose slot is filled by other means, and for an id with no case. Every
// other result can be called, provided the caller casts it back to the slot's own type.
GlAnyProc __glPickedProc(GLushort id) {
  // Two identities with the same value would be a duplicate case and fail to compile, so all
  // identities listed here are known to be distinct.
  switch (id) {
    case PICKED_NONE:
      // An ordinary answer, not an error: the point picker asks for it as the size procedure when
      // the point is neither attenuated nor outside its size limits.
      return nullptr;

    case PICKED_POINT_VERTEX: return orIdle(&__glPointVertex, &idleVertex);
    // The point picker chooses this one when the front needs are set. Without it the plain vertex
    // procedure still sends the point on, but no validation happens on the way.
    case PICKED_POINT_VERTEX_VALIDATE: return orNearer(&__glPointVertexValidate, PICKED_POINT_VERTEX);
    case PICKED_LINE_STRIP_VERTEX: return orIdle(&__glLineStripVertex, &idleVertex);
    case PICKED_LINE_STRIP_VERTEX_VALIDATE:
      return orNearer(&__glLineStripVertexValidate, PICKED_LINE_STRIP_VERTEX);
    case PICKED_LINES_SECOND_VERTEX: return orIdle(&__glLinesSecondVertex, &idleVertex);

    // Feedback and selection end in idle rather than in a drawing procedure. In those render modes
    // GL writes nothing to the framebuffer, so falling back to a rendered point would put pixels
    // where there must be none.
    case PICKED_FEEDBACK_POINT: return orIdle(&__glFeedbackPoint, &idleVertex);
    case PICKED_SELECT_POINT: return orIdle(&__glSelectPoint, &idleVertex);
    // The fallback comes after the point picker has decided. Its size procedure and its choice
    // whether to wrap the point in fog follow the identity it asked for, not the procedure found
    // here.
    case PICKED_ANTIALIASED_POINT: return orNearer(&__glRenderAntiAliasedPoint, PICKED_WIDE_POINT);
    case PICKED_ANTIALIASED_CI_POINT: return orNearer(&__glRenderAntiAliasedCIPoint, PICKED_WIDE_POINT);
    case PICKED_ALIASED_POINT: return orIdle(&__glRenderAliasedPoint, &idleVertex);
    case PICKED_ALIASED_TEXTURED_POINT:
      return orNearer(&__glRenderAliasedTexturedPoint, PICKED_ALIASED_POINT);
    case PICKED_WIDE_POINT: return orNearer(&__glRenderWidePoint, PICKED_ALIASED_POINT);
    // There is no nearer identity to name: the procedure that draws the point beneath the fog sits
    // in the renderPointAux slot, which can't be known from the id. While this one is unbuilt,
    // fogged points are not drawn, even if the procedure in that slot exists.
    case PICKED_FOGGED_POINT: return orIdle(&__glRenderPointFogged, &idleVertex);
    // Smooth and aliased sizes keep separate chains. An attenuated smooth point tries the smooth
    // clamp and then idleSize; it never gets the aliased clamp, whose limits and rounding are
    // chosen for whole-pixel points.
    case PICKED_ATTENUATED_ANTIALIASED_POINT_SIZE:
      return orNearer(&__glAttenuatedAntiAliasedPointSize, PICKED_CLAMP_ANTIALIASED_POINT_SIZE);
    case PICKED_CLAMP_ANTIALIASED_POINT_SIZE:
      return orIdle(&__glClampAntiAliasedPointSize, &idleSize);
    case PICKED_ATTENUATED_POINT_SIZE:
      return orNearer(&__glAttenuatedPointSize, PICKED_CLAMP_POINT_SIZE);
    case PICKED_CLAMP_POINT_SIZE: return orIdle(&__glClampPointSize, &idleSize);

    case PICKED_FEEDBACK_LINE: return orIdle(&__glFeedbackLine, &idleLine);
    case PICKED_SELECT_LINE: return orIdle(&__glSelectLine, &idleLine);
    case PICKED_ANTIALIASED_LINE: return orNearer(&__glRenderAntiAliasedLine, PICKED_ALIASED_LINE);
    case PICKED_ALIASED_LINE: return orIdle(&__glRenderAliasedLine, &idleLine);
    // The line tests have no nearer procedure, so a missing one counts as a test that always
    // passes. Throughout the table a stippled identity falls back only to another stippled one or
    // to idle, never to the unstippled form, which is picked for spans without a mask.
    case PICKED_LINE_STIPPLE_SPAN: return orIdle(&__glLineStippleSpan, &idleStage);
    case PICKED_CLIP_LINE_SPAN: return orIdle(&__glClipLineSpan, &idleStage);
    case PICKED_CLIP_LINE_STIPPLED_SPAN: return orIdle(&__glClipLineStippledSpan, &idleStage);
    case PICKED_STENCIL_TEST_LINE_SPAN: return orIdle(&__glStencilTestLineSpan, &idleStage);
    case PICKED_STENCIL_TEST_LINE_STIPPLED_SPAN:
      return orIdle(&__glStencilTestLineStippledSpan, &idleStage);
    case PICKED_DEPTH_TEST_STENCIL_LINE_SPAN:
      return orIdle(&__glDepthTestStencilLineSpan, &idleStage);
    case PICKED_DEPTH_TEST_STENCIL_LINE_STIPPLED_SPAN:
      return orIdle(&__glDepthTestStencilLineStippledSpan, &idleStage);
    case PICKED_STENCIL_PASS_LINE_SPAN: return orIdle(&__glStencilPassLineSpan, &idleStage);
    case PICKED_STENCIL_PASS_LINE_STIPPLED_SPAN:
      return orIdle(&__glStencilPassLineStippledSpan, &idleStage);
    case PICKED_DEPTH_TEST_LINE_SPAN: return orIdle(&__glDepthTestLineSpan, &idleStage);
    case PICKED_DEPTH_TEST_LINE_STIPPLED_SPAN:
      return orIdle(&__glDepthTestLineStippledSpan, &idleStage);
    case PICKED_ANTIALIAS_LINE_SPAN: return orIdle(&__glAntiAliasLineSpan, &idleStage);
    case PICKED_ANTIALIAS_LINE_STIPPLED_SPAN:
      return orIdle(&__glAntiAliasLineStippledSpan, &idleStage);
    // The fast stores fall back to the generic store, which handles every buffer.
    case PICKED_STORE_LINE_CI8: return orNearer(&__glStoreLineCI8, PICKED_STORE_LINE_SPAN);
    case PICKED_STORE_LINE_CI8_STIPPLED:
      return orNearer(&__glStoreLineCI8Stippled, PICKED_STORE_LINE_STIPPLED_SPAN);
    // A flat store first tries the shaded store of the same format and only then the generic one:
    // CI8_FLAT, CI8, STORE_LINE_SPAN, idleStage. A constant colour is a shaded one that doesn't
    // change, so the shaded store is the closer match.
    case PICKED_STORE_LINE_CI8_FLAT: return orNearer(&__glStoreLineCI8Flat, PICKED_STORE_LINE_CI8);
    case PICKED_STORE_LINE_CI8_FLAT_STIPPLED:
      return orNearer(&__glStoreLineCI8FlatStippled, PICKED_STORE_LINE_CI8_STIPPLED);
    // A dithered store skips the undithered fast store and goes straight to the generic one, so a
    // dithered identity never resolves to a fast store that was picked for undithered lines.
    case PICKED_STORE_LINE_CI8_DITHER:
      return orNearer(&__glStoreLineCI8Dither, PICKED_STORE_LINE_SPAN);
    case PICKED_STORE_LINE_CI8_DITHER_STIPPLED:
      return orNearer(&__glStoreLineCI8DitherStippled, PICKED_STORE_LINE_STIPPLED_SPAN);
    case PICKED_STORE_LINE_CI8_DITHER_FLAT:
      return orNearer(&__glStoreLineCI8DitherFlat, PICKED_STORE_LINE_CI8_DITHER);
    case PICKED_STORE_LINE_CI8_DITHER_FLAT_STIPPLED:
      return orNearer(&__glStoreLineCI8DitherFlatStippled, PICKED_STORE_LINE_CI8_DITHER_STIPPLED);
    // The same pattern as for CI8, except that dithering has no flat form here: only the
    // undithered 16 stores have one.
    case PICKED_STORE_LINE_16: return orNearer(&__glStoreLine16, PICKED_STORE_LINE_SPAN);
    case PICKED_STORE_LINE_16_STIPPLED:
      return orNearer(&__glStoreLine16Stippled, PICKED_STORE_LINE_STIPPLED_SPAN);
    case PICKED_STORE_LINE_16_FLAT: return orNearer(&__glStoreLine16Flat, PICKED_STORE_LINE_16);
    case PICKED_STORE_LINE_16_FLAT_STIPPLED:
      return orNearer(&__glStoreLine16FlatStippled, PICKED_STORE_LINE_16_STIPPLED);
    case PICKED_STORE_LINE_16_DITHER:
      return orNearer(&__glStoreLine16Dither, PICKED_STORE_LINE_SPAN);
    case PICKED_STORE_LINE_16_DITHER_STIPPLED:
      return orNearer(&__glStoreLine16DitherStippled, PICKED_STORE_LINE_STIPPLED_SPAN);
    // All the fast line stores end here. With this one unbuilt as well, the stages before it still
    // run but the line leaves no pixels.
    case PICKED_STORE_LINE_SPAN: return orIdle(&__glStoreLineSpan, &idleStage);
    case PICKED_STORE_LINE_STIPPLED_SPAN: return orIdle(&__glStoreLineStippledSpan, &idleStage);
    case PICKED_PROCESS_WIDE_LINE_SPAN: return orIdle(&__glProcessWideLineSpan, &idleStage);
    case PICKED_PROCESS_WIDE_LINE_STIPPLED_SPAN:
      return orIdle(&__glProcessWideLineStippledSpan, &idleStage);
    // Writing to two buffers has no fallback to the single store, so without this procedure
    // neither buffer is written.
    case PICKED_STORE_LINE_SPAN_TWO_BUFFERS:
      return orIdle(&__glStoreLineSpanTwoBuffers, &idleStage);
    case PICKED_STORE_LINE_STIPPLED_SPAN_TWO_BUFFERS:
      return orIdle(&__glStoreLineStippledSpanTwoBuffers, &idleStage);
    case PICKED_PROCESS_LINE_SPAN: return orIdle(&__glProcessLineSpan, &idleStage);
    case PICKED_PROCESS_LINE_SPAN_FAST:
      return orNearer(&__glProcessLineSpanFast, PICKED_PROCESS_LINE_SPAN);

    // Built or not, this gives a stage that can be called, so a span chain can hold it without a
    // null test.
    case PICKED_SPAN_NOP: return orIdle(&__glSpanNop, &idleStage);
    case PICKED_CLIP_SPAN: return orIdle(&__glClipSpan, &idleStage);
    case PICKED_STIPPLE_SPAN: return orIdle(&__glStippleSpan, &idleStage);
    case PICKED_STIPPLE_STIPPLED_SPAN: return orIdle(&__glStippleStippledSpan, &idleStage);
    case PICKED_ALPHA_TEST_SPAN: return orIdle(&__glAlphaTestSpan, &idleStage);
    case PICKED_ALPHA_TEST_STIPPLED_SPAN: return orIdle(&__glAlphaTestStippledSpan, &idleStage);
    case PICKED_STENCIL_TEST_SPAN: return orIdle(&__glStencilTestSpan, &idleStage);
    case PICKED_STENCIL_TEST_STIPPLED_SPAN: return orIdle(&__glStencilTestStippledSpan, &idleStage);
    case PICKED_DEPTH_TEST_SPAN: return orIdle(&__glDepthTestSpan, &idleStage);
    case PICKED_DEPTH_TEST_STIPPLED_SPAN: return orIdle(&__glDepthTestStippledSpan, &idleStage);
    // Without the offset variant the depth test still runs on the plain depth. Hidden surfaces
    // stay hidden, but polygons drawn with an offset over coplanar ones lose the bias that
    // separates them.
    case PICKED_DEPTH_TEST_OFFSET_SPAN:
      return orNearer(&__glDepthTestOffsetSpan, PICKED_DEPTH_TEST_SPAN);
    case PICKED_DEPTH_TEST_OFFSET_STIPPLED_SPAN:
      return orNearer(&__glDepthTestOffsetStippledSpan, PICKED_DEPTH_TEST_STIPPLED_SPAN);
    case PICKED_DEPTH_TEST_STENCIL_SPAN: return orIdle(&__glDepthTestStencilSpan, &idleStage);
    case PICKED_DEPTH_TEST_STENCIL_STIPPLED_SPAN:
      return orIdle(&__glDepthTestStencilStippledSpan, &idleStage);
    // Falls back to the test that also handles stencil, not to the plain offset test, so that
    // losing the offset doesn't lose the stencil work too.
    case PICKED_DEPTH_TEST_OFFSET_STENCIL_SPAN:
      return orNearer(&__glDepthTestOffsetStencilSpan, PICKED_DEPTH_TEST_STENCIL_SPAN);
    case PICKED_DEPTH_TEST_OFFSET_STENCIL_STIPPLED_SPAN:
      return orNearer(&__glDepthTestOffsetStencilStippledSpan,
                      PICKED_DEPTH_TEST_STENCIL_STIPPLED_SPAN);
    case PICKED_STENCIL_PASS_SPAN: return orIdle(&__glStencilPassSpan, &idleStage);
    case PICKED_STENCIL_PASS_STIPPLED_SPAN: return orIdle(&__glStencilPassStippledSpan, &idleStage);
    // Here shading falls back to flat, the reverse of the line stores: the span keeps a colour and
    // loses only its gradient. Flat must therefore end in idle. Pointing it back at shade would
    // recurse without end when both are unbuilt.
    case PICKED_SHADE_RGBA_SPAN: return orNearer(&__glShadeRGBASpan, PICKED_FLAT_RGBA_SPAN);
    case PICKED_FLAT_RGBA_SPAN: return orIdle(&__glFlatRGBASpan, &idleStage);
    case PICKED_SHADE_CI_SPAN: return orNearer(&__glShadeCISpan, PICKED_FLAT_CI_SPAN);
    case PICKED_FLAT_CI_SPAN: return orIdle(&__glFlatCISpan, &idleStage);
    // An unbuilt texture stage leaves the span with the colour that the stages before it produced.
    case PICKED_TEXTURE_SPAN: return orIdle(&__glTextureSpan, &idleStage);
    case PICKED_TEXTURE_STIPPLED_SPAN: return orIdle(&__glTextureStippledSpan, &idleStage);
    case PICKED_TEXTURE_LINE_SPAN: return orIdle(&__glTextureLineSpan, &idleStage);
    case PICKED_TEXTURE_LINE_STIPPLED_SPAN: return orIdle(&__glTextureLineStippledSpan, &idleStage);
    case PICKED_FOG_SPAN: return orIdle(&__glFogSpan, &idleStage);
    case PICKED_FOG_SPAN_MASKED: return orIdle(&__glFogSpanMasked, &idleStage);
    // Fog computed per pixel falls back to the ordinary fog stage with the same masking, so the
    // span is still fogged.
    case PICKED_FOG_SPAN_PER_PIXEL: return orNearer(&__glFogSpanPerPixel, PICKED_FOG_SPAN);
    case PICKED_FOG_SPAN_PER_PIXEL_MASKED:
      return orNearer(&__glFogSpanPerPixelMasked, PICKED_FOG_SPAN_MASKED);
    // The draw buffer's stores are read from the buffer object by the span picker itself.
    case PICKED_DRAW_BUFFER_STORE_SPAN:
    case PICKED_DRAW_BUFFER_STORE_MASKED_SPAN:
      // Idle rather than null, so a slot filled from this identity can still be called; it writes
      // nothing.
      return any(&idleStage);
    case PICKED_PROCESS_SPAN: return orIdle(&__glProcessSpan, &idleStage);
    case PICKED_PROCESS_SPAN_TWO_BUFFERS:
      return orNearer(&__glProcessSpanTwoBuffers, PICKED_PROCESS_SPAN);

    case PICKED_NOP_TRIANGLE: return orIdle(&__glNopTriangle, &idleTriangle);
    case PICKED_FEEDBACK_TRIANGLE: return orIdle(&__glFeedbackTriangle, &idleTriangle);
    case PICKED_SELECT_TRIANGLE: return orIdle(&__glSelectTriangle, &idleTriangle);
    // Null doesn't mean that triangles are off, as PICKED_NOP_TRIANGLE does with a procedure that
    // can be called. It only means there is no procedure to hand out from this table.
    case PICKED_FAST_PATH_TRIANGLE: return nullptr;  // the span-stage picker filled the slots
    case PICKED_RENDER_TRIANGLE: return orIdle(&__glRenderTriangle, &idleTriangle);
    // The flat and smooth fills are special cases of the general triangle and fall back to it. The
    // antialiased fill below falls back to the plain fill, which leaves the edges unsmoothed.
    case PICKED_RENDER_TRIANGLE_FILL_FLAT:
      return orNearer(&__glRenderTriangleFillFlat, PICKED_RENDER_TRIANGLE);
    case PICKED_RENDER_TRIANGLE_FILL_SMOOTH:
      return orNearer(&__glRenderTriangleFillSmooth, PICKED_RENDER_TRIANGLE);
    case PICKED_FILL_TRIANGLE: return orIdle(&__glFillTriangle, &idleTriangle);
    case PICKED_FILL_ANTIALIASED_TRIANGLE:
      return orNearer(&__glFillAntiAliasedTriangle, PICKED_FILL_TRIANGLE);

    // The single-mode generators fall back to the general one, and that one to the copy, which
    // passes the coordinates on without generating any. This makes one of the longest chains: eye
    // linear, general, copy, idleVertex.
    case PICKED_TEXGEN_EYE_LINEAR: return orNearer(&__glCalcTexGenEyeLinear, PICKED_TEXGEN_GENERAL);
    case PICKED_TEXGEN_OBJECT_LINEAR:
      return orNearer(&__glCalcTexGenObjectLinear, PICKED_TEXGEN_GENERAL);
    case PICKED_TEXGEN_SPHERE_MAP: return orNearer(&__glCalcTexGenSphereMap, PICKED_TEXGEN_GENERAL);
    case PICKED_TEXGEN_COPY: return orIdle(&__glCopyTexCoords, &idleVertex);
    case PICKED_TEXGEN_GENERAL: return orNearer(&__glCalcTexGen, PICKED_TEXGEN_COPY);

    // The sampling chain of the texture object: texture procedures, level-of-detail terms, the
    // level samplers by minification filter (the same for both dimensions; the object's filters
    // carry the dimension) and the environment functions.
    case PICKED_TEX_MAG_ONLY: return any(&__glTexMagOnly);
    case PICKED_TEX_BY_LAMBDA: return any(&__glTexMinMagByLambda);
    case PICKED_TEX_BY_RHO: return any(&__glTexMinMagByRho);
    case PICKED_LINE_RHO: return any(&__glTexLineRho);
    case PICKED_POLYGON_RHO: return any(&__glTexPolygonRho);
    case PICKED_LINE_RHO_ZERO: return any(&__glTexZeroRho);
    case PICKED_POLYGON_RHO_ZERO: return any(&__glTexZeroLambda);
    // In GL filter names the first word is the filter within a level and the last the choice
    // between levels. The suffix follows the first word: B for nearest, A for linear. So
    // LINEAR_MIPMAP_NEAREST gives __glTexMipNearestA, linear inside the one nearest level.
    case PICKED_TEX_NEAREST_1D:
    case PICKED_TEX_NEAREST_2D: return any(&__glTexSampleScaledB);
    case PICKED_TEX_LINEAR_1D:
    case PICKED_TEX_LINEAR_2D: return any(&__glTexSampleScaledA);
    case PICKED_TEX_NEAREST_MIPMAP_NEAREST_1D:
    case PICKED_TEX_NEAREST_MIPMAP_NEAREST_2D: return any(&__glTexMipNearestB);
    case PICKED_TEX_LINEAR_MIPMAP_NEAREST_1D:
    case PICKED_TEX_LINEAR_MIPMAP_NEAREST_2D: return any(&__glTexMipNearestA);
    case PICKED_TEX_NEAREST_MIPMAP_LINEAR_1D:
    case PICKED_TEX_NEAREST_MIPMAP_LINEAR_2D: return any(&__glTexMipLinearB);
    case PICKED_TEX_LINEAR_MIPMAP_LINEAR_1D:
    case PICKED_TEX_LINEAR_MIPMAP_LINEAR_2D: return any(&__glTexMipLinearA);
    // Null, unlike the decal NOP below, which is a real procedure that can be called.
    case PICKED_TEX_ENV_KEPT: return nullptr;
    case PICKED_TEX_ENV_DECAL_NOP: return any(&__glTexEnvNone);
    case PICKED_TEX_ENV_DECAL_RGB: return any(&__glTexEnvDecalRGB);
    case PICKED_TEX_ENV_DECAL_RGBA: return any(&__glTexEnvDecalRGBA);
    // These three serve colour-index mode, where a fragment has one component instead of four.
    case PICKED_TEX_ENV_ADD_CI: return any(&__glTexEnvAddOne);
    case PICKED_TEX_ENV_MODULATE_CI: return any(&__glTexEnvModulateOne);
    case PICKED_TEX_ENV_REPLACE_CI: return any(&__glTexEnvReplaceRaw);
    // Modulate, replace, blend and add each have one function per base texture format: alpha, RGB,
    // RGBA, luminance, luminance-alpha and intensity. Decal has only RGB and RGBA, the formats for
    // which GL defines it. A new mode needs the full set of six.
    case PICKED_TEX_ENV_MODULATE_ALPHA: return any(&__glTexEnvModulateA);
    case PICKED_TEX_ENV_MODULATE_RGB: return any(&__glTexEnvModulateRGB);
    case PICKED_TEX_ENV_MODULATE_RGBA: return any(&__glTexEnvModulateRGBA);
    case PICKED_TEX_ENV_MODULATE_LUMINANCE: return any(&__glTexEnvModulateL);
    case PICKED_TEX_ENV_MODULATE_LUMINANCE_ALPHA: return any(&__glTexEnvModulateLA);
    case PICKED_TEX_ENV_MODULATE_INTENSITY: return any(&__glTexEnvModulateI);
    case PICKED_TEX_ENV_REPLACE_ALPHA: return any(&__glTexEnvReplaceA);
    case PICKED_TEX_ENV_REPLACE_RGB: return any(&__glTexEnvReplaceRGB);
    case PICKED_TEX_ENV_REPLACE_RGBA: return any(&__glTexEnvReplaceRGBA);
    case PICKED_TEX_ENV_REPLACE_LUMINANCE: return any(&__glTexEnvReplaceL);
    case PICKED_TEX_ENV_REPLACE_LUMINANCE_ALPHA: return any(&__glTexEnvReplaceLA);
    case PICKED_TEX_ENV_REPLACE_INTENSITY: return any(&__glTexEnvReplaceI);
    case PICKED_TEX_ENV_BLEND_ALPHA: return any(&__glTexEnvBlendA);
    case PICKED_TEX_ENV_BLEND_RGB: return any(&__glTexEnvBlendRGB);
    case PICKED_TEX_ENV_BLEND_RGBA: return any(&__glTexEnvBlendRGBA);
    case PICKED_TEX_ENV_BLEND_LUMINANCE: return any(&__glTexEnvBlendL);
    case PICKED_TEX_ENV_BLEND_LUMINANCE_ALPHA: return any(&__glTexEnvBlendLA);
    case PICKED_TEX_ENV_BLEND_INTENSITY: return any(&__glTexEnvBlendI);
    case PICKED_TEX_ENV_ADD_ALPHA: return any(&__glTexEnvAddA);
    case PICKED_TEX_ENV_ADD_RGB: return any(&__glTexEnvAddRGB);
    case PICKED_TEX_ENV_ADD_RGBA: return any(&__glTexEnvAddRGBA);
    case PICKED_TEX_ENV_ADD_LUMINANCE: return any(&__glTexEnvAddL);
    case PICKED_TEX_ENV_ADD_LUMINANCE_ALPHA: return any(&__glTexEnvAddLA);
    case PICKED_TEX_ENV_ADD_INTENSITY: return any(&__glTexEnvAddI);

    // Neither clip check falls back to the other, so while one is unbuilt, lines of that shading
    // are dropped before they are drawn.
    case PICKED_CLIP_CHECK_LINE_FLAT: return orIdle(&__glClipCheckLineFlat, &idleLine);
    case PICKED_CLIP_CHECK_LINE_SMOOTH: return orIdle(&__glClipCheckLineSmooth, &idleLine);
    case PICKED_CLIP_TRIANGLE: return orIdle(&__glClipTriangleProc, &idleClipTriangle);
    case PICKED_FOG_FRAGMENT: return any(&__glFogFragment);
    case PICKED_FOG_COLOR: return any(&__glFogColor);
    // The linear factor doesn't fall back to the general one. Unbuilt, it gives 1, and vertices
    // stay unfogged.
    case PICKED_FOG_VERTEX_LINEAR_FACTOR:
      return orIdle(&__glFogVertexLinearFactor, &idleFogFactor);
    case PICKED_FOG_VERTEX_FACTOR: return orIdle(&__glFogVertexFactor, &idleFogFactor);
    case PICKED_RENDER_BITMAP: return any(&__glRenderBitmap);
    // Push and pop are looked up separately. If only one of a pair is built, the other does
    // nothing and the stack depth drifts, so the two belong in the same change.
    case PICKED_PUSH_MODELVIEW: return orIdle(&__glPushModelView, &idleProc);
    case PICKED_POP_MODELVIEW: return orIdle(&__glPopModelView, &idleProc);
    case PICKED_LOAD_IDENTITY_MODELVIEW: return orIdle(&__glLoadIdentityModelView, &idleProc);
    case PICKED_PUSH_PROJECTION: return orIdle(&__glPushProjection, &idleProc);
    case PICKED_POP_PROJECTION: return orIdle(&__glPopProjection, &idleProc);
    case PICKED_LOAD_IDENTITY_PROJECTION: return orIdle(&__glLoadIdentityProjection, &idleProc);
    case PICKED_PUSH_TEXTURE_MATRIX: return orIdle(&__glPushTextureMatrix, &idleProc);
    case PICKED_POP_TEXTURE_MATRIX: return orIdle(&__glPopTextureMatrix, &idleProc);
    case PICKED_LOAD_IDENTITY_TEXTURE_MATRIX:
      return orIdle(&__glLoadIdentityTextureMatrix, &idleProc);

    case PICKED_LOCK_DRAWABLE_BUFFERS: return orIdle(&__glLockDrawableBuffers, &idleLock);
    case PICKED_UNLOCK_DRAWABLE_BUFFERS: return orIdle(&__glUnlockDrawableBuffers, &idleUnlock);
    case PICKED_LOCK_RENDER_BUFFERS: return orIdle(&__glLockRenderBuffers, &idleBeginAccess);
    case PICKED_UNLOCK_RENDER_BUFFERS: return orIdle(&__glUnlockRenderBuffers, &idleEndAccess);
    // The narrow locks fall back to the lock on all render buffers, which takes more than asked
    // for. Lock and unlock fall back independently, so they must be built as a pair: with only the
    // lock built, the release would go to __glUnlockRenderBuffers, which matches a different lock.
    case PICKED_LOCK_DRAW_BUFFER: return orNearer(&__glLockDrawBuffer, PICKED_LOCK_RENDER_BUFFERS);
    case PICKED_UNLOCK_DRAW_BUFFER:
      return orNearer(&__glUnlockDrawBuffer, PICKED_UNLOCK_RENDER_BUFFERS);
    case PICKED_LOCK_DRAW_AND_DEPTH_BUFFERS:
      return orNearer(&__glLockDrawAndDepthBuffers, PICKED_LOCK_RENDER_BUFFERS);
    case PICKED_UNLOCK_DRAW_AND_DEPTH_BUFFERS:
      return orNearer(&__glUnlockDrawAndDepthBuffers, PICKED_UNLOCK_RENDER_BUFFERS);

    // The pixel picker asks for this one when texturing or fog is on; otherwise it reuses the
    // context's fragment procedure.
    case PICKED_PIXEL_TEX_FOG_FRAGMENT: return any(&__glPxTexFogFragment);
    case PICKED_FRAGMENT_PROC: return nullptr;  // the pixel picker copies the fragmentProc slot
    case PICKED_DRAW_PIXELS: return orIdle(&__glPxDrawPixels, &idleDrawPixels);
    case PICKED_READ_PIXELS_GENERIC: return any(&__glPxReadPixelsGeneric);
    case PICKED_COPY_PIXELS_GENERIC: return any(&__glPxCopyPixelsGeneric);
    case PICKED_PX_BITMAP16: return any(&__glPxBitmap16);
    case PICKED_PX_BITMAP8: return any(&__glPxBitmap8);
  }
  // Reached by an id with no case. The switch is over a plain integer, so the compiler doesn't
  // warn about a forgotten identity; it shows up only as the same null that PICKED_NONE gives.
  return nullptr;
}
