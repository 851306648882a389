// The table of scenes with their comparison rules and the differences this driver is known to
// have. A mark of an expected difference carries the pixels it explains in each display format:
// the test fails once the count changes, so no mark outlives its reason or hides more than it.
#include <string.h>

#include "scenes.h"

namespace {

// Exact within the colour buffer's precision, edges drawn by either tie rule.
const SceneRules kExact = {1, 1, 0, nullptr};
const SceneRules kNumbers = {1, 1, 1e-4f, nullptr};
// The level GL gives, where it is a whole level: no step and no edge allowed.
const SceneRules kExactLevels = {0, 0, 0, nullptr};
// Feedback of GL_3D_COLOR vertices, compared where GL leaves the form open (see compareFeedback).
const SceneRules kFeedback = {1, 1, 1e-4f, "GL leaves open how a clipped polygon is split into triangles", 0, 7};
// Colours read back as numbers (4 x 4 pixels of red, green and blue): one step of each channel,
// as the pictures; the depth values after them exactly.
const SceneRules kColourNumbers = {1, 1, 0, "colours read back carry the colour buffer's precision", 48};
// Where correct implementations part by more than the edge of a primitive.
const SceneRules kWideShapes = {1, 2, 0, "wide lines' ends and large points' corners are shaped differently"};
const SceneRules kCoverage = {6, 1, 0, "antialiasing coverage is estimated differently"};
const SceneRules kMipmapLevels = {1, 3, 0, "the level chosen may change a few pixels earlier or later"};

// Images without border are kept in the chip's 16-bit storage formats (four bits per component
// for RGBA), which Mesa's eight-bit texels do not round like.
const char *const kTextures16 = "RGBA textures are stored with four bits per component";

// Where Mesa's renderer (llvmpipe) departs from OpenGL 1.1, which textures and fogs the fragments
// of pixel rectangles with the raster position's coordinates and distance.
const char *const kMesaPixelsUntextured = "Mesa leaves the fragments of glCopyPixels untextured";
const char *const kMesaPixelsUnfogged = "Mesa leaves the fragments of glDrawPixels and glCopyPixels unfogged";

}  // namespace

const Scene kReferenceScenes[] = {
    {"flat-shading", sceneFlatShading, kExact, true, nullptr, nullptr},
    {"triangles-smooth", sceneTrianglesSmooth, kExact, true, nullptr, nullptr},
    {"strips-fans", sceneStripsFans, kExact, true, nullptr, nullptr},
    {"quads-polygons", sceneQuadsPolygons, kExact, true, nullptr, nullptr},
    {"lines", sceneLines, kExact, true, nullptr, nullptr},
    {"points", scenePoints, kExact, true, nullptr, nullptr},
    {"culling", sceneCulling, kExact, true, nullptr, nullptr},
    {"clip-frustum", sceneClipFrustum, kExact, true, nullptr, nullptr},
    {"clip-user-planes", sceneClipUserPlanes, kExact, true, nullptr, nullptr},
    {"clip-lines", sceneClipLines, kExact, true, nullptr, nullptr},
    {"lighting", sceneLighting, kExact, true, nullptr, nullptr},
    {"lighting-two-sided", sceneLightingTwoSided, kExact, true, nullptr, nullptr},
    {"vertex-arrays", sceneVertexArrays, kExact, true, nullptr, nullptr},
    {"polygon-modes", scenePolygonModes, kExact, true, nullptr, nullptr},
    {"polygon-offset", scenePolygonOffset, kExact, true, nullptr, nullptr},
    {"polygon-stipple", scenePolygonStipple, kExact, true, nullptr, nullptr},
    {"line-stipple", sceneLineStipple, kExact, true, nullptr, nullptr},
    {"wide-lines", sceneWideLines, kWideShapes, true, nullptr, nullptr},
    {"antialiased-lines", sceneAntialiasedLines, kCoverage, true, nullptr, nullptr},
    {"point-sizes", scenePointSizes, kWideShapes, true, nullptr, nullptr},
    {"depth", sceneDepth, kExact, true, nullptr, nullptr},
    {"stencil", sceneStencil, kExact, true, nullptr, nullptr},
    {"scissor", sceneScissor, kExact, true, nullptr, nullptr},
    {"alpha-test", sceneAlphaTest, kExact, true, nullptr, nullptr},
    {"blend", sceneBlend, kExact, true, nullptr, nullptr},
    {"logic-op", sceneLogicOp, kExact, true, nullptr, nullptr},
    {"masks", sceneMasks, kExact, true, nullptr, nullptr},
    {"dither", sceneDither, kExact, true, nullptr, nullptr},
    {"texture-filters", sceneTextureFilters, kExact, true, nullptr, nullptr},
    {"texture-mipmap", sceneTextureMipmap, kMipmapLevels, true, nullptr, nullptr},
    {"texture-wrap", sceneTextureWrap, kExact, true, nullptr, nullptr},
    {"texture-env", sceneTextureEnv, kExact, true, nullptr, nullptr},
    {"fog", sceneFog, kExact, true, nullptr, nullptr},
    {"draw-pixels", sceneDrawPixels, kExact, true, nullptr, nullptr},
    {"bitmap", sceneBitmap, kExact, true, nullptr, nullptr},
    {"copy-pixels", sceneCopyPixels, kExact, true, nullptr, nullptr},
    {"read-pixels", sceneReadPixels, kColourNumbers, false, nullptr, nullptr},
    {"accum", sceneAccum, kExact, true, nullptr, nullptr},
    {"feedback", sceneFeedback, kFeedback, false, nullptr, nullptr},
    {"selection", sceneSelection, kNumbers, false, nullptr, nullptr},
    {"smooth-polygon-texture", sceneSmoothPolygonTexture, kExact, true, nullptr, nullptr},
    {"smooth-polygon-offset", sceneSmoothPolygonOffset, kExact, true, nullptr, nullptr},
    {"copy-pixels-overlapping", sceneCopyPixelsOverlapping, kExact, true, nullptr, nullptr, true},
    {"array-polygon-modes", sceneArrayPolygonModes, kExact, true, nullptr, nullptr, true},
    {"pixels-textured", scenePixelsTextured, kExact, true, nullptr, nullptr},
    {"copy-pixels-textured", sceneCopyPixelsTextured, kExact, true, kMesaPixelsUntextured, nullptr},
    {"pixels-fogged", scenePixelsFogged, kExact, true, kMesaPixelsUnfogged, nullptr},
    // A list cannot be compiled inside another: these are drawn directly only.
    {"list-array-draws", sceneListArrayDraws, kExact, false, nullptr, nullptr, true},
    {"list-array-draws-executed", sceneListArrayDrawsExecuted, kExact, false, nullptr, nullptr, true},
    {"texture-copies", sceneTextureCopies, kExact, true, nullptr, nullptr},
    {"texture-luminance", sceneTextureLuminance, kExact, true, nullptr, nullptr},
    {"texture-bilinear-modulate", sceneTextureBilinearModulate, kExact, true, nullptr, nullptr},
    {"blend-destination-colour", sceneBlendDestinationColour, kExactLevels, true, nullptr, nullptr},
    {"blend-destination-grey", sceneBlendDestinationGrey, kExact, true, nullptr, nullptr},
    {"fog-per-pixel", sceneFogPerPixel, kExact, true, nullptr, nullptr},
    {nullptr, nullptr, {}, false, nullptr, nullptr},
};

// Differences of one display format, with the pixels each explains there.
// The images' raster positions lie on pixel centres (x 4.5 and 30.5): GL produces the fragments
// whose centres lie on an image's left boundary, as drawn here, where Mesa rounds the position to
// the next column, so its whole picture lies one column to the right. In 8-bit channels a column
// centre on the boundary of two zoomed source columns (63.5 = 30.5 + 1.5 x 22) shows too: it
// belongs to the later one, Mesa gives it the earlier one.
const char *const kRasterOnCentre = "Mesa rounds a raster position on a pixel centre to the next column";
// Vertices snap to the 1/16 grid by flooring in the drawable's rows, which run from the top: a
// triangle's top vertex moves up by up to 1/16 (29.7 to 29.75 in GL's terms, and 58.8 to 58.75),
// and the tip of the sliver from (30.4, 3.6) over (60.2, 4.4) covers the centre (58.5, 29.5),
// which the unsnapped triangle misses by 0.08 pixel; in 8-bit channels its colour stands apart
// from its neighbours'.
const char *const kSnappedTip = "the snapped tip of a sliver covers a pixel centre the unsnapped triangle misses";
// Textures are kept in 16-bit texel forms (five bits for RGB and luminance, four for RGBA):
// 8-bit channels show the coarser texels.
const char *const kTexels16 = "textures are kept in 16-bit texel forms, which 8-bit channels show";
// Mesa draws polygons aliased; this driver's antialiased triangle also lights the pixels it only
// partly covers, with the texture coordinates of their centres: two such centres lie left of s = 0,
// where GL_NEAREST with GL_REPEAT takes the texture's last column (white beside Mesa's blue).
const char *const kSmoothEdgeWraps = "antialiased edge pixels outside the polygon sample the repeated texture's far side";
const FormatMark kFormatMarks[] = {
    // 3-3-2 cannot show the four-bit texels: it agrees there.
    {"texture-filters", "5-6-5", kTextures16, 898},
    {"texture-filters", "8-8-8", kTextures16, 2318},
    {"texture-env", "5-5-5", kTextures16, 266},
    {"texture-env", "5-6-5", kTextures16, 865},
    // Columns 9, 24, 39 and 54 sample exactly on texel boundaries (s x 8 = 1, 3, 5, 7): GL's floor
    // takes the texel above, as this driver does in 40 of their 56 textured pixels, where Mesa
    // lands below it. The neighbourhood rule takes most of those pixels for an edge drawn a pixel
    // over; some it cannot, as the four-bit texel's colour is not among Mesa's close by.
    {"texture-env", "8-8-8", kTextures16, 2065},
    // Within a 5-bit step of Mesa's eight-bit texels, not within a 6-bit or 8-bit one.
    {"texture-wrap", "5-6-5", kTextures16, 1104},
    {"texture-wrap", "8-8-8", kTextures16, 2526},
    {"draw-pixels", "3-3-2", kRasterOnCentre, 70},
    {"draw-pixels", "5-5-5", kRasterOnCentre, 502},
    {"draw-pixels", "5-6-5", kRasterOnCentre, 504},
    {"draw-pixels", "8-8-8", kRasterOnCentre, 932},
    {"vertex-arrays", "8-8-8", kSnappedTip, 1},
    {"texture-luminance", "8-8-8", kTexels16, 552},
    {"texture-bilinear-modulate", "8-8-8", kTexels16, 676},
    {"copy-pixels-textured", "3-3-2", kMesaPixelsUntextured, 560},
    {"copy-pixels-textured", "5-5-5", kMesaPixelsUntextured, 700},
    {"copy-pixels-textured", "5-6-5", kMesaPixelsUntextured, 700},
    {"copy-pixels-textured", "8-8-8", kMesaPixelsUntextured, 728},
    {"pixels-fogged", "3-3-2", kMesaPixelsUnfogged, 713},
    {"pixels-fogged", "5-5-5", kMesaPixelsUnfogged, 1180},
    {"pixels-fogged", "5-6-5", kMesaPixelsUnfogged, 1180},
    {"pixels-fogged", "8-8-8", kMesaPixelsUnfogged, 1193},
    {"smooth-polygon-texture", "3-3-2", kSmoothEdgeWraps, 2},
    {"smooth-polygon-texture", "5-5-5", kSmoothEdgeWraps, 2},
    {"smooth-polygon-texture", "5-6-5", kSmoothEdgeWraps, 2},
    {"smooth-polygon-texture", "8-8-8", kSmoothEdgeWraps, 2},
    {nullptr, nullptr, nullptr, 0},
};

const Scene *findReferenceScene(const char *name) {
  for (const Scene *s = kReferenceScenes; s->name; s++)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}

const FormatMark *formatMark(const Scene &scene, const char *format) {
  for (const FormatMark *m = kFormatMarks; m->scene; m++)
    if (strcmp(m->scene, scene.name) == 0 && strcmp(m->format, format) == 0) return m;
  return nullptr;
}

const char *formatDiffers(const Scene &scene, const char *format) {
  const FormatMark *m = formatMark(scene, format);
  return m ? m->why : nullptr;
}
