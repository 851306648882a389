// Interpolation of a vertex created by a clipper. One procedure per combination of colour kind,
// fog and texture sets, so that a clipped vertex copies exactly what the state needs without
// testing the state: new = b + t (a - b), with a outside the plane and b inside.
#include "vertex/clip_interp.h"

#include "frame/context.h"
#include "frame/enables.h"
#include "frame/validate.h"

namespace {

// Fills in the vertex created where an edge crosses a clip plane, and picks which attributes that
// takes. __glPickClipInterpProcs turns the current state into two table indices and stores the
// procedures found there in gc->procs, one for lines and one for polygons. The polygon clipper's
// stage calls its procedure for each crossing, then replaces the position with a more exact one
// and sets the colour pointer, edge flag and remaining flags itself. The values of this enum serve
// both as the Color template argument and as the first term of the table index, so they must stay
// in step with the table's order.
enum : int { COLOR_FLAT = 0, COLOR_CI = 1, COLOR_RGBA = 2, COLOR_CI2 = 3, COLOR_RGBA2 = 4 };

inline GLfloat Lerp(GLfloat a, GLfloat b, GLfloat t) { return b + t * (a - b); }

// Color, Fog and Tex are compile-time constants, so each instance keeps only the branches it
// needs. Flat shading writes no colour at all, which leaves the new record's colour arrays as they
// were.
template <int Color, bool Fog, int Tex>
inline void Interp(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  // Clip w is linear along the edge, but 1/w is not, so w is interpolated first and then inverted.
  // With w of 1 and 3 at t = 0.5, w is 2 and invW 0.5, not the mean of 1 and 1/3.
  GLfloat w = Lerp(a->clip[3], b->clip[3], t);
  out->clip[3] = w;
  // A zero w is not caught here. __glClipPolygon drops a polygon whose final w is below FLT_MIN
  // before it projects any vertex.
  out->invW = 1.0f / w;
  for (int k = 0; k < 3; k++) out->clip[k] = Lerp(a->clip[k], b->clip[k], t);
  out->flags = CLIP_ALL;  // marks the vertex as clip-made; the clipper merges the other bits

  // A colour index lives in element 0 alone; the other three elements are not written.
  if (Color == COLOR_CI || Color == COLOR_CI2)
    out->frontColor[0] = Lerp(a->frontColor[0], b->frontColor[0], t);
  // Both ends must already hold a back colour, which is why __glClipPolygon completes its vertices
  // for both faces before the first cut.
  if (Color == COLOR_CI2) out->backColor[0] = Lerp(a->backColor[0], b->backColor[0], t);
  if (Color == COLOR_RGBA || Color == COLOR_RGBA2)
    for (int k = 0; k < 4; k++) out->frontColor[k] = Lerp(a->frontColor[k], b->frontColor[k], t);
  if (Color == COLOR_RGBA2)
    for (int k = 0; k < 4; k++) out->backColor[k] = Lerp(a->backColor[k], b->backColor[k], t);

  // Only a's flag is tested for the factor, so both ends have to agree on VTX_FOG.
  if (Fog) {
    // The fragments fog from the vertex factor or, under GL_NICEST, from eye z, which every fogged
    // vertex has; a vertex may carry both (the chip takes the factor whatever the hint, while a
    // primitive it leaves to software fogs per pixel), so the new vertex gets both, never a stale
    // eye z beside a fresh factor.
    if (a->flags & VTX_FOG) out->fog = Lerp(a->fog, b->fog, t);
    // A frustum stage writes no other eye coordinate of the new vertex; a user-plane stage
    // overwrites this one along with the rest.
    out->eye[2] = Lerp(a->eye[2], b->eye[2], t);
  }
  // All four coordinates are blended before any perspective division, where they are still linear
  // along the edge.
  for (int s = 0; s < Tex; s++)
    for (int k = 0; k < 4; k++) out->texture[s][k] = Lerp(a->texture[s][k], b->texture[s][k], t);
}

}  // namespace

void __glClipInterpFlat(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<0, false, 0>(out, a, b, t);
}
void __glClipInterpCI(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<1, false, 0>(out, a, b, t);
}
void __glClipInterpRGBA(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<2, false, 0>(out, a, b, t);
}
void __glClipInterpCI2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<3, false, 0>(out, a, b, t);
}
void __glClipInterpRGBA2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<4, false, 0>(out, a, b, t);
}
// Fogged versions, table entries 5 to 9.
void __glClipInterpFlatFog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<0, true, 0>(out, a, b, t);
}
void __glClipInterpCIFog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<1, true, 0>(out, a, b, t);
}
void __glClipInterpRGBAFog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<2, true, 0>(out, a, b, t);
}
void __glClipInterpCI2Fog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<3, true, 0>(out, a, b, t);
}
void __glClipInterpRGBA2Fog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<4, true, 0>(out, a, b, t);
}
// One texture set without fog, entries 10 to 14.
void __glClipInterpFlatTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<0, false, 1>(out, a, b, t);
}
void __glClipInterpCITex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<1, false, 1>(out, a, b, t);
}
void __glClipInterpRGBATex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<2, false, 1>(out, a, b, t);
}
void __glClipInterpCI2Tex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<3, false, 1>(out, a, b, t);
}
void __glClipInterpRGBA2Tex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<4, false, 1>(out, a, b, t);
}
void __glClipInterpFlatFogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<0, true, 1>(out, a, b, t);
}
void __glClipInterpCIFogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<1, true, 1>(out, a, b, t);
}
void __glClipInterpRGBAFogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<2, true, 1>(out, a, b, t);
}
void __glClipInterpCI2FogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<3, true, 1>(out, a, b, t);
}
void __glClipInterpRGBA2FogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<4, true, 1>(out, a, b, t);
}
// Two texture sets without fog, entries 20 to 24.
void __glClipInterpFlatTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<0, false, 2>(out, a, b, t);
}
void __glClipInterpCITex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<1, false, 2>(out, a, b, t);
}
void __glClipInterpRGBATex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<2, false, 2>(out, a, b, t);
}
void __glClipInterpCI2Tex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<3, false, 2>(out, a, b, t);
}
void __glClipInterpRGBA2Tex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<4, false, 2>(out, a, b, t);
}
void __glClipInterpFlatFogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<0, true, 2>(out, a, b, t);
}
void __glClipInterpCIFogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<1, true, 2>(out, a, b, t);
}
void __glClipInterpRGBAFogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<2, true, 2>(out, a, b, t);
}
void __glClipInterpCI2FogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<3, true, 2>(out, a, b, t);
}
void __glClipInterpRGBA2FogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t) {
  Interp<4, true, 2>(out, a, b, t);
}

// The position of an entry is its meaning: RGBA with fog and one texture set is 2 + 5 + 10 = 17.
// Moving an entry makes the picker select a procedure for another state.
const GlClipInterpProc __glClipInterpTable[CLIP_INTERP_PROCS] = {
    __glClipInterpFlat,
    __glClipInterpCI,
    __glClipInterpRGBA,
    __glClipInterpCI2,
    __glClipInterpRGBA2,
    __glClipInterpFlatFog,
    __glClipInterpCIFog,
    __glClipInterpRGBAFog,
    __glClipInterpCI2Fog,
    __glClipInterpRGBA2Fog,
    __glClipInterpFlatTex,
    __glClipInterpCITex,
    __glClipInterpRGBATex,
    __glClipInterpCI2Tex,
    __glClipInterpRGBA2Tex,
    __glClipInterpFlatFogTex,
    __glClipInterpCIFogTex,
    __glClipInterpRGBAFogTex,
    __glClipInterpCI2FogTex,
    __glClipInterpRGBA2FogTex,
    __glClipInterpFlatTex2,
    __glClipInterpCITex2,
    __glClipInterpRGBATex2,
    __glClipInterpCI2Tex2,
    __glClipInterpRGBA2Tex2,
    __glClipInterpFlatFogTex2,
    __glClipInterpCIFogTex2,
    __glClipInterpRGBAFogTex2,
    __glClipInterpCI2FogTex2,
    __glClipInterpRGBA2FogTex2,
};

void __glPickClipInterpProcs(GlContext *gc) {
  // Back colours matter only when lighting computes them, so the light model's two-side setting
  // counts only with lighting enabled.
  const bool twoSided = (gc->enables.enableFlags & ENABLE_LIGHTING) &&
                        gc->lightingState.lightModel.twoSide;
  // Index 0 stands for flat shading and is kept whatever the colour mode or sidedness.
  GLint line = 0, polygon = 0;
  if (gc->lightingState.shadeModel != GL_FLAT) {
    if (gc->visual.rgbaMode) {
      // Lines take the front colour kind even under two-sided lighting; only polygons carry back
      // colours.
      line = COLOR_RGBA;
      polygon = twoSided ? COLOR_RGBA2 : COLOR_RGBA;
    } else {
      line = COLOR_CI;
      polygon = twoSided ? COLOR_CI2 : COLOR_CI;
    }
  }
  if (gc->span.rasterMode & MODE_FOG) line += 5, polygon += 5;
  GLuint units = gc->picked.enabledUnits;
  // Feedback can ask for texture coordinates with no unit enabled, and then set 0 must still be
  // interpolated.
  if (units == 0 && __glFeedbackWantsTexture(gc)) units = 1;
  if (units != 0) line += 10, polygon += 10;
  // Adds a second ten for two sets. The largest polygon index is 4 + 5 + 10 + 10 = 29, the last
  // entry; the largest line index is 27.
  if (units > 1) line += 10, polygon += 10;
  gc->procs.lineClipInterp = __glClipInterpTable[line];
  gc->procs.polyClipInterp = __glClipInterpTable[polygon];
}
