// The table of scenes with their comparison rules and the differences this driver is known to
// have. A mark of an expected difference goes when the feature or fix it names lands: the test
// fails once the marked scene agrees, so no mark outlives its reason.
#include <string.h>

#include "scenes.h"

namespace {

// Exact within the colour buffer's precision, edges drawn by either tie rule.
const SceneRules kExact = {1, 1, 0, nullptr};
const SceneRules kNumbers = {1, 1, 1e-4f, nullptr};
// Colours read back as numbers: one step of a 5-bit channel, as the pictures.
const SceneRules kColourNumbers = {1, 1, 1.0f / 31.0f, "colours read back carry the colour buffer's precision"};
// Where correct implementations part by more than the edge of a primitive.
const SceneRules kWideShapes = {1, 2, 0, "wide lines' ends and large points' corners are shaped differently"};
const SceneRules kCoverage = {6, 1, 0, "antialiasing coverage is estimated differently"};
const SceneRules kMipmapLevels = {1, 3, 0, "the level chosen may change a few pixels earlier or later"};

// Images without border are kept in the chip's 16-bit storage formats (four bits per component
// for RGBA), which Mesa's eight-bit texels do not round like.
const char *const kTextures16 = "RGBA textures are stored with four bits per component";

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
    {"texture-env", sceneTextureEnv, kExact, true, kTextures16, nullptr},
    {"fog", sceneFog, kExact, true, nullptr, nullptr},
    {"draw-pixels", sceneDrawPixels, kExact, true, nullptr, nullptr},
    {"bitmap", sceneBitmap, kExact, true, nullptr, nullptr},
    {"copy-pixels", sceneCopyPixels, kExact, true, nullptr, nullptr},
    {"read-pixels", sceneReadPixels, kColourNumbers, false, nullptr, nullptr},
    {"accum", sceneAccum, kExact, true, nullptr, nullptr},
    {"feedback", sceneFeedback, kNumbers, false, "known fault: feedback vertex order", nullptr},
    {"selection", sceneSelection, kNumbers, false, nullptr, nullptr},
    {"texture-copies", sceneTextureCopies, kExact, true, nullptr, nullptr},
    {"texture-luminance", sceneTextureLuminance, kExact, true, nullptr, nullptr},
    {"texture-bilinear-modulate", sceneTextureBilinearModulate, kExact, true, nullptr, nullptr},
    {"blend-destination-colour", sceneBlendDestinationColour, kExact, true, nullptr, nullptr},
    {"fog-per-pixel", sceneFogPerPixel, kExact, true, nullptr, nullptr},
    {nullptr, nullptr, {}, false, nullptr, nullptr},
};

const Scene *findReferenceScene(const char *name) {
  for (const Scene *s = kReferenceScenes; s->name; s++)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}
