// The interpolation procedures of clipped vertices and their picker.
#pragma once

#include "frame/procs.h"
#include "vertex/vertex.h"

// Declares the interpolators for vertices made by clipping, the table that orders them and the
// picker that installs one for lines and one for polygons; the size is 5 colour kinds x 2 fog
// states x 3 texture-set counts (0, 1 or 2).
enum : GLint { CLIP_INTERP_PROCS = 30 };

// Indexed by colour kind (0 flat, 1 index, 2 RGBA, 3 two-sided index, 4 two-sided RGBA) + 5 x fog
// + 10 x texture sets.
extern const GlClipInterpProc __glClipInterpTable[CLIP_INTERP_PROCS];

// Run it after lighting, shade model, raster mode and enabled units are settled, and again when
// one changes; a stale choice leaves attributes of new vertices unwritten.
void __glPickClipInterpProcs(GlContext *gc);

// In all of these, out must be a separate record from a and b, because its flags are overwritten
// before a's are read. The caller supplies the flags other than the clip bits, the colour pointer
// and the edge flag.
void __glClipInterpFlat(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
// The fogged versions read eye z from both ends, so it must be valid there even when a fog factor
// is present.
void __glClipInterpFlatFog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCIFog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBAFog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI2Fog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA2Fog(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
// Handles texture set 0 only.
void __glClipInterpFlatTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCITex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBATex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI2Tex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA2Tex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpFlatFogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCIFogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBAFogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI2FogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA2FogTex(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
// Handles sets 0 and 1, so both ends need both sets filled in.
void __glClipInterpFlatTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCITex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBATex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI2Tex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA2Tex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpFlatFogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCIFogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBAFogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpCI2FogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
void __glClipInterpRGBA2FogTex2(GlVertex *out, const GlVertex *a, const GlVertex *b, GLfloat t);
