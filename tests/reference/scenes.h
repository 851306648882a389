// The scenes rendered both by this driver (through opengl32) and by Mesa's off-screen renderer,
// and the rules by which their pictures are compared. Every scene is a plain sequence of
// OpenGL 1.1 calls: the same compiled code runs against both implementations.
#pragma once

#include <vector>

#include "opengl32/opengl32.h"

// Every scene draws into a window of this size.
const int kSceneSize = 64;

// Numbers a scene reads back (feedback and selection buffers, queries); compared as values.
struct SceneValues {
  std::vector<float> v;
};

// Where two correct implementations may part: a pixel that differs by more than `steps` (in
// units of the display format's channel: one step is 1/7 of red in 3-3-2, 1/255 in 8-8-8) is
// still accepted when, within `edge` pixels, each picture's colours span the other picture's
// colour of the pixel (a primitive edge drawn by another tie rule, a line that starts one pixel
// later), unless the whole picture lies one pixel over. `valueTolerance` bounds the difference
// of the numbers read back; the first `colourValues` numbers are colours read back (red, green
// and blue in turn) and may also differ by one step of their own channel. A nonzero
// `feedbackVertex` says the numbers are a count and a feedback buffer of vertices of that many
// values, compared in the form compareFeedback gives them. `why` says why a rule was loosened
// beyond the default.
struct SceneRules {
  int steps;
  int edge;
  float valueTolerance;
  const char *why;
  int colourValues;
  int feedbackVertex;
};

struct Scene {
  const char *name;
  void (*draw)(SceneValues *values);
  SceneRules rules;
  bool list;                // also replayed from a display list (the scene has no immediate-only calls)
  const char *differs;      // why this driver is expected to differ from Mesa, or null
  const char *listDiffers;  // the same for the display-list replay, or null
  // Also drawn in colour index: the scene gives every colour as a grey (sceneGrey) and uses
  // nothing that only RGBA has, so index i stands for the grey i/255.
  bool index;
};

extern const Scene kReferenceScenes[];
const Scene *findReferenceScene(const char *name);

// A difference from Mesa expected in one display format ("3-3-2", "5-5-5", "5-6-5", "8-8-8",
// "index"), with the pixels beyond the scene's rules it explains there: each case of the format
// (single and double buffered, replayed from a display list) must differ in exactly that many.
struct FormatMark {
  const char *scene;
  const char *format;
  const char *why;
  int pixels;
};
const FormatMark *formatMark(const Scene &scene, const char *format);
// The mark's reason, or null.
const char *formatDiffers(const Scene &scene, const char *format);

// A grey for both kinds of window: the colour (g, g, g) and the index g x 255.
void sceneGrey(float g);

// Shared start of most scenes: the whole window as viewport, an orthographic projection with
// one unit per pixel (origin at the bottom left, depth range [-1, 1]), dithering off (Mesa's
// 8-bit buffer is not dithered) and every buffer cleared to zero, but alpha to 1. The display
// stores no alpha and reads destination alpha as 1; Mesa's buffer stores it, so scenes draw
// over translucent fragments only where destination alpha plays no part.
void sceneStart2d();
// An axis-aligned quad at depth z, counter-clockwise.
void sceneRect(float x0, float y0, float x1, float y1, float z);
void addValues(SceneValues *values, const float *v, int n);

// The scene functions, grouped by file.
void sceneFlatShading(SceneValues *);
void sceneTrianglesSmooth(SceneValues *);
void sceneStripsFans(SceneValues *);
void sceneQuadsPolygons(SceneValues *);
void sceneLines(SceneValues *);
void scenePoints(SceneValues *);
void sceneCulling(SceneValues *);
void sceneClipFrustum(SceneValues *);
void sceneClipUserPlanes(SceneValues *);
void sceneClipLines(SceneValues *);
void sceneLighting(SceneValues *);
void sceneLightingTwoSided(SceneValues *);
void sceneVertexArrays(SceneValues *);
void scenePolygonModes(SceneValues *);
void scenePolygonOffset(SceneValues *);
void scenePolygonStipple(SceneValues *);
void sceneLineStipple(SceneValues *);
void sceneWideLines(SceneValues *);
void sceneAntialiasedLines(SceneValues *);
void scenePointSizes(SceneValues *);

void sceneDepth(SceneValues *);
void sceneStencil(SceneValues *);
void sceneScissor(SceneValues *);
void sceneAlphaTest(SceneValues *);
void sceneBlend(SceneValues *);
void sceneLogicOp(SceneValues *);
void sceneMasks(SceneValues *);
void sceneDither(SceneValues *);

void sceneTextureFilters(SceneValues *);
void sceneTextureMipmap(SceneValues *);
void sceneTextureWrap(SceneValues *);
void sceneTextureEnv(SceneValues *);
void sceneFog(SceneValues *);
void sceneDrawPixels(SceneValues *);
void sceneBitmap(SceneValues *);
void sceneCopyPixels(SceneValues *);
void sceneReadPixels(SceneValues *);
void sceneAccum(SceneValues *);
void sceneFeedback(SceneValues *);
void sceneSelection(SceneValues *);

void sceneSmoothPolygonTexture(SceneValues *);
void sceneSmoothPolygonOffset(SceneValues *);
void sceneCopyPixelsOverlapping(SceneValues *);
void sceneArrayPolygonModes(SceneValues *);
void scenePixelsTextured(SceneValues *);
void sceneCopyPixelsTextured(SceneValues *);
void scenePixelsFogged(SceneValues *);
void sceneListArrayDraws(SceneValues *);
void sceneListArrayDrawsExecuted(SceneValues *);
void sceneTextureCopies(SceneValues *);
void sceneTextureLuminance(SceneValues *);
void sceneTextureBilinearModulate(SceneValues *);
void sceneBlendDestinationColour(SceneValues *);
void sceneBlendDestinationGrey(SceneValues *);
void sceneFogPerPixel(SceneValues *);
