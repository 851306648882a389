// glGetBooleanv, glGetIntegerv, glGetFloatv and glGetDoublev. One routine gathers the values of a
// pname in the kind they are kept in, and one conversion writes them in the caller's type, so the
// four entry points cannot disagree about a value.
#include <math.h>

#include <initializer_list>

#include "frame/enables.h"
#include "frame/get.h"
#include "frame/glapi.h"
#include "frame/state_util.h"
#include "raster/depth.h"
#include "vertex/matrix.h"

// --- Value conversions --------------------------------------------------------------------------

GLint __glFloatToNearestInt(GLfloat v) {
  // Rounded on the sign of the bit pattern, so -0.0 rounds like +0.0 and half-way values move
  // away from zero; the sum is rounded to single precision before it is truncated.
  GLfloat r = __glToSingle(__glFloatBits(v) <= 0x80000000u ? v + 0.5f : v - 0.5f);
  // With numbers: 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, and -1.25 becomes
  // -1.75 and gives -1.
  return __glTruncToInt(r);
}

// Maps a normalized value to the integer range: the scaled product is rounded to single precision,
// then halved and floored in double precision.
GLint __glNormalizedToInt(GlContext *gc, GLfloat v) {
  // Values beyond [-1, 1] (an unclamped current colour) saturate instead of overflowing.
  GLdouble d = floor((GLdouble)__glToSingle(v * gc->constants.uintScale) * 0.5);
  // Both range tests must come before the cast, because converting a double that does not fit a
  // GLint is undefined in C++.
  if (d >= 2147483647.0) return 0x7FFFFFFF;
  // Every ordered comparison with NaN is false, so a NaN fails this test and the one above and
  // falls through to the last return.
  if (d >= -2147483648.0) return (GLint)d;
  return (GLint)0x80000000u;  // below the range, or NaN
}

// Integers and bytes convert alike: true unless 0, copied, or converted to the float types.
template <typename V>
static void ConvertWhole(const V *src, GLint n, void *params, GetResultType type) {
  for (GLint k = 0; k < n; k++) {
    // Widening to GLint first lets one body serve both the integer and the byte source.
    GLint v = src[k];
    switch (type) {
      // Compared with 0 rather than cast: a cast to GLboolean would keep only the low byte and
      // turn 256 into false.
      case GET_BOOLEAN: ((GLboolean *)params)[k] = v ? GL_TRUE : GL_FALSE; break;
      case GET_INTEGER: ((GLint *)params)[k] = v; break;
      // Integers beyond 24 significant bits are rounded here; 16777217 comes out as 16777216.0.
      // The double case below keeps every GLint exact.
      case GET_FLOAT: ((GLfloat *)params)[k] = (GLfloat)v; break;
      case GET_DOUBLE: ((GLdouble *)params)[k] = (GLdouble)v; break;
    }
  }
}

// Writes values->count elements of the requested type, so params must have room for that many, up
// to 16 for a matrix. The kind says how the values are stored and the type says what the caller
// wants.
void __glConvertResult(GlContext *gc, const GetValues *values, void *params, GetResultType type) {
  const GLint n = values->count;
  // Four views of the same caller's buffer; only the one matching type is written through.
  GLboolean *b = (GLboolean *)params;
  GLint *ip = (GLint *)params;
  GLfloat *fp = (GLfloat *)params;
  GLdouble *dp = (GLdouble *)params;

  switch (values->kind) {
    case KIND_INTEGER: ConvertWhole(values->ints, n, params, type); return;
    case KIND_BOOLEAN: ConvertWhole(values->bytes, n, params, type); return;
    // These two kinds differ only when integers are requested; for the other three types they are
    // treated alike.
    case KIND_FLOAT:
    case KIND_NORMALIZED:
      for (GLint k = 0; k < n; k++) {
        GLfloat v = values->floats[k];
        switch (type) {
          case GET_BOOLEAN: b[k] = __glFloatToBoolean(v); break;
          case GET_INTEGER:
            // A plain float is rounded to the nearest integer, so a line width of 1.5 answers 2. A
            // normalized value is spread over the integer range instead.
            ip[k] = values->kind == KIND_FLOAT ? __glFloatToNearestInt(v) : __glNormalizedToInt(gc, v);
            break;
          case GET_FLOAT: fp[k] = v; break;
          case GET_DOUBLE: dp[k] = (GLdouble)v; break;
        }
      }
      return;
    // These colours are stored multiplied by the context's colour scales, so the numeric answers
    // have to undo the scaling first.
    case KIND_SCALED_COLOR: {
      // Always four components, one per colour scale.
      if (type == GET_BOOLEAN) {
        for (GLint k = 0; k < 4; k++) b[k] = __glFloatToBoolean(values->floats[k]);
      } else if (type == GET_INTEGER) {
        // Integers have a routine of their own that works from the stored values and writes
        // straight into the caller's array, without the float step used below.
        __glUnscaleColorInt(gc, ip, values->floats);
      } else {
        // Unscaled into a local array first because the helper produces floats, while the caller's
        // elements may be doubles of twice the size.
        GLfloat unscaled[4];
        __glUnscaleColor(gc, unscaled, values->floats);
        for (GLint k = 0; k < 4; k++) {
          if (type == GET_FLOAT)
            fp[k] = unscaled[k];
          else
            dp[k] = (GLdouble)unscaled[k];
        }
      }
      return;
    }
  }
}

// --- Gathering ----------------------------------------------------------------------------------

static void Ints(GetValues *v, std::initializer_list<GLint> list) {
  // The kind is set together with the values, since __glConvertResult relies on it to choose the
  // array to read. The count doubles as the write index, so it has to start at 0.
  v->kind = KIND_INTEGER;
  v->count = 0;
  for (GLint x : list) v->ints[v->count++] = x;
}

// Copies n floats from context state under a kind chosen by the caller, which decides how an
// integer query will convert them.
static void Floats(GetValues *v, GetKind kind, const GLfloat *src, GLint n) {
  v->kind = kind;
  v->count = n;
  for (GLint k = 0; k < n; k++) v->floats[k] = src[k];
}

// For values listed one by one; these are always plain floats, so an integer query rounds them to
// the nearest integer.
static void Floats(GetValues *v, std::initializer_list<GLfloat> list) {
  v->kind = KIND_FLOAT;
  v->count = 0;
  for (GLfloat x : list) v->floats[v->count++] = x;
}

// Each value is reduced to 0 or 1 here, so a flag stored as another nonzero number still answers 1
// to an integer or float query.
static void Bools(GetValues *v, std::initializer_list<GLint> list) {
  v->kind = KIND_BOOLEAN;
  v->count = 0;
  for (GLint x : list) v->bytes[v->count++] = (GLubyte)(x ? 1 : 0);
}

// Stencil words are kept in 16 bits and answered sign-extended.
static inline GLint Signed16(GLushort v) { return (GLint)(GLshort)v; }

// The top pointer addresses the matrix in use, not the next free entry, hence the 1: a stack with
// nothing pushed has top equal to base and depth 1.
static inline GLint StackDepth(const GlMatrixStack &s) { return (GLint)(s.top - s.base) + 1; }

// The pixel map of a map or size enumerant, counted from its first enumerant.
static inline const PixelMap &MapAt(GlContext *gc, GLenum pname, GLenum first) {
  // There is no bounds check, so the caller must have tested that pname lies in the range that
  // begins at first.
  return gc->pixel.pixelMaps[pname - first];
}

// The pnames of one array's size, type, stride and count (0 where the array has no such query).
struct ArrayQueries {
  GLenum size, type, stride, count;
  // A pointer to member rather than an address, so this one constant table serves every context.
  GlArrayState GlArrayBlock::*array;
};

// Normals and colour indices have no size query, and edge flags have neither size nor type; those
// places hold 0.
static const ArrayQueries kArrayQueries[] = {
    {GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, GL_VERTEX_ARRAY_COUNT_EXT,
     &GlArrayBlock::vertexArray},
    {0, GL_NORMAL_ARRAY_TYPE, GL_NORMAL_ARRAY_STRIDE, GL_NORMAL_ARRAY_COUNT_EXT,
     &GlArrayBlock::normalArray},
    {GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_COUNT_EXT,
     &GlArrayBlock::colorArray},
    {0, GL_INDEX_ARRAY_TYPE, GL_INDEX_ARRAY_STRIDE, GL_INDEX_ARRAY_COUNT_EXT,
     &GlArrayBlock::indexArray},
    {GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE,
     GL_TEXTURE_COORD_ARRAY_COUNT_EXT, &GlArrayBlock::texCoordArray},
    {0, 0, GL_EDGE_FLAG_ARRAY_STRIDE, GL_EDGE_FLAG_ARRAY_COUNT_EXT, &GlArrayBlock::edgeFlagArray},
};

// Tried last among the integer queries. The first loop covers the queries that the arrays have in
// common, the switch those of the array block as a whole.
static GLboolean GatherArrayState(GlContext *gc, GLenum pname, GetValues *v) {
  const GlArrayBlock &a = gc->arrays;
  // Without this test a pname of 0 would match the empty size entry of the normal array and be
  // answered as if it were a valid query.
  if (pname == 0) return GL_FALSE;  // marks the queries an array lacks
  for (const ArrayQueries &q : kArrayQueries) {
    // Applies the row's member pointer to this context's array block.
    const GlArrayState &s = a.*q.array;
    // A match fills v and drops out of the chain to the return below; a row without a match goes
    // on to the next one.
    if (pname == q.size) Ints(v, {s.size});
    else if (pname == q.type) Ints(v, {(GLint)s.type});
    else if (pname == q.stride) Ints(v, {s.userStride});
    else if (pname == q.count) Ints(v, {s.count});
    else continue;
    return GL_TRUE;
  }
  switch (pname) {
    case GL_ARRAY_ELEMENT_LOCK_FIRST_EXT: Ints(v, {a.lockFirst}); return GL_TRUE;
    case GL_ARRAY_ELEMENT_LOCK_COUNT_EXT: Ints(v, {a.lockCount}); return GL_TRUE;
    default: return GL_FALSE;
  }
}

// Answers the queries whose state is kept as integers or enumerants. When it returns GL_FALSE it
// has not written to v, so the next gatherer can start from the same place.
static GLboolean GatherIntegers(GlContext *gc, GLenum pname, GetValues *v) {
  const GlLimits &l = gc->limits;
  const WglVisual &vis = gc->visual;
  const GlStencilState &st = gc->stencilState;
  const GlColorBufferState &cb = gc->colorBufferState;
  const GlTransformState &tr = gc->transform;
  const GlPixelState &px = gc->pixel;
  const GlHintState &h = gc->hintState;
  switch (pname) {
    case GL_LINE_STIPPLE_PATTERN: Ints(v, {(GLint)gc->lineState.stipple}); return GL_TRUE;
    case GL_LINE_STIPPLE_REPEAT: Ints(v, {(GLint)gc->lineState.stippleRepeat}); return GL_TRUE;
    // The mode of the open list; with none open the last list's mode no longer applies.
    case GL_LIST_MODE:
      Ints(v, {gc->listState.listName ? (GLint)gc->listState.listMode : 0});
      return GL_TRUE;
    // With no list open the name is 0, and that is also the answer; the mode above uses the same
    // test.
    case GL_LIST_INDEX: Ints(v, {(GLint)gc->listState.listName}); return GL_TRUE;
    case GL_LIST_BASE: Ints(v, {(GLint)gc->listState.listBase}); return GL_TRUE;
    // A literal, unlike the other maxima, which are read from gc->limits.
    case GL_MAX_LIST_NESTING: Ints(v, {64}); return GL_TRUE;
    case GL_POLYGON_MODE:
      // Two values, the front mode before the back mode.
      Ints(v, {(GLint)gc->polygonState.frontMode, (GLint)gc->polygonState.backMode});
      return GL_TRUE;
    case GL_CULL_FACE_MODE: Ints(v, {(GLint)gc->polygonState.cull}); return GL_TRUE;
    case GL_FRONT_FACE: Ints(v, {(GLint)gc->polygonState.frontFace}); return GL_TRUE;
    case GL_SHADE_MODEL: Ints(v, {(GLint)gc->lightingState.shadeModel}); return GL_TRUE;
    case GL_COLOR_MATERIAL_FACE: Ints(v, {(GLint)gc->lightingState.colorMaterialFace}); return GL_TRUE;
    case GL_COLOR_MATERIAL_PARAMETER:
      Ints(v, {(GLint)gc->lightingState.colorMaterialParameter});
      return GL_TRUE;
    case GL_FOG_MODE: Ints(v, {(GLint)gc->fogState.mode}); return GL_TRUE;
    case GL_DEPTH_FUNC: Ints(v, {(GLint)gc->depthState.func}); return GL_TRUE;
    case GL_STENCIL_CLEAR_VALUE: Ints(v, {Signed16(st.clear)}); return GL_TRUE;
    case GL_STENCIL_FUNC: Ints(v, {(GLint)st.func}); return GL_TRUE;
    // Sign extension with numbers: a mask of 0xFFFF answers -1, while 0x00FF answers 255.
    case GL_STENCIL_VALUE_MASK: Ints(v, {Signed16(st.valueMask)}); return GL_TRUE;
    case GL_STENCIL_FAIL: Ints(v, {(GLint)st.fail}); return GL_TRUE;
    case GL_STENCIL_PASS_DEPTH_FAIL: Ints(v, {(GLint)st.depthFail}); return GL_TRUE;
    case GL_STENCIL_PASS_DEPTH_PASS: Ints(v, {(GLint)st.depthPass}); return GL_TRUE;
    case GL_STENCIL_REF: Ints(v, {Signed16(st.reference)}); return GL_TRUE;
    case GL_STENCIL_WRITEMASK: Ints(v, {Signed16(st.writeMask)}); return GL_TRUE;
    case GL_MATRIX_MODE: Ints(v, {(GLint)tr.matrixMode}); return GL_TRUE;
    case GL_VIEWPORT:
      Ints(v, {tr.viewport[0], tr.viewport[1], tr.viewport[2], tr.viewport[3]});
      return GL_TRUE;
    case GL_MODELVIEW_STACK_DEPTH: Ints(v, {StackDepth(tr.modelviewStack)}); return GL_TRUE;
    case GL_PROJECTION_STACK_DEPTH: Ints(v, {StackDepth(tr.projectionStack)}); return GL_TRUE;
    case GL_TEXTURE_STACK_DEPTH: Ints(v, {StackDepth(tr.textureStack)}); return GL_TRUE;
    case GL_ATTRIB_STACK_DEPTH:
      // Unlike the matrix stacks this is the plain distance from the base, without adding 1, so an
      // empty stack answers 0. The client stack below works the same way.
      Ints(v, {(GLint)(gc->attribStacks.attribStackTop - gc->attribStacks.attribStack)});
      return GL_TRUE;
    case GL_CLIENT_ATTRIB_STACK_DEPTH:
      Ints(v, {(GLint)(gc->attribStacks.clientAttribStackTop - gc->attribStacks.clientAttribStack)});
      return GL_TRUE;
    case GL_ALPHA_TEST_FUNC: Ints(v, {(GLint)cb.alphaFunc}); return GL_TRUE;
    case GL_BLEND_DST: Ints(v, {(GLint)cb.blendDst}); return GL_TRUE;
    case GL_BLEND_SRC: Ints(v, {(GLint)cb.blendSrc}); return GL_TRUE;
    case GL_LOGIC_OP_MODE: Ints(v, {(GLint)cb.logicOp}); return GL_TRUE;
    case GL_AUX_BUFFERS: Ints(v, {vis.auxBuffers}); return GL_TRUE;
    // The buffer as requested: GL_LEFT stays GL_LEFT although it resolves to a real buffer.
    case GL_DRAW_BUFFER: Ints(v, {(GLint)cb.drawBufferRequested}); return GL_TRUE;
    // Like the draw buffer, this answers the requested enumerant rather than what it resolves to.
    case GL_READ_BUFFER: Ints(v, {(GLint)px.readBufferRequested}); return GL_TRUE;
    case GL_SCISSOR_BOX:
      Ints(v, {tr.scissorBox[0], tr.scissorBox[1], tr.scissorBox[2], tr.scissorBox[3]});
      return GL_TRUE;
    case GL_INDEX_WRITEMASK: Ints(v, {(GLint)cb.indexWriteMask}); return GL_TRUE;
    case GL_RENDER_MODE: Ints(v, {(GLint)gc->renderMode}); return GL_TRUE;
    case GL_PERSPECTIVE_CORRECTION_HINT: Ints(v, {(GLint)h.perspectiveCorrection}); return GL_TRUE;
    case GL_POINT_SMOOTH_HINT: Ints(v, {(GLint)h.pointSmooth}); return GL_TRUE;
    case GL_LINE_SMOOTH_HINT: Ints(v, {(GLint)h.lineSmooth}); return GL_TRUE;
    case GL_POLYGON_SMOOTH_HINT: Ints(v, {(GLint)h.polygonSmooth}); return GL_TRUE;
    case GL_FOG_HINT: Ints(v, {(GLint)h.fog}); return GL_TRUE;
    case GL_UNPACK_ROW_LENGTH: Ints(v, {px.unpackModes.rowLength}); return GL_TRUE;
    case GL_UNPACK_SKIP_ROWS: Ints(v, {px.unpackModes.skipRows}); return GL_TRUE;
    case GL_UNPACK_SKIP_PIXELS: Ints(v, {px.unpackModes.skipPixels}); return GL_TRUE;
    case GL_UNPACK_ALIGNMENT: Ints(v, {px.unpackModes.alignment}); return GL_TRUE;
    case GL_PACK_ROW_LENGTH: Ints(v, {px.packModes.rowLength}); return GL_TRUE;
    case GL_PACK_SKIP_ROWS: Ints(v, {px.packModes.skipRows}); return GL_TRUE;
    case GL_PACK_SKIP_PIXELS: Ints(v, {px.packModes.skipPixels}); return GL_TRUE;
    case GL_PACK_ALIGNMENT: Ints(v, {px.packModes.alignment}); return GL_TRUE;
    case GL_INDEX_SHIFT: Ints(v, {px.transfer.indexShift}); return GL_TRUE;
    case GL_INDEX_OFFSET: Ints(v, {px.transfer.indexOffset}); return GL_TRUE;
    case GL_MAX_EVAL_ORDER: Ints(v, {l.maxEvalOrder}); return GL_TRUE;
    case GL_MAX_LIGHTS: Ints(v, {l.maxLights}); return GL_TRUE;
    case GL_MAX_CLIP_PLANES: Ints(v, {l.maxClipPlanes}); return GL_TRUE;
    case GL_MAX_TEXTURE_SIZE: Ints(v, {l.maxTextureSize}); return GL_TRUE;
    case GL_MAX_PIXEL_MAP_TABLE: Ints(v, {l.maxPixelMapTable}); return GL_TRUE;
    case GL_MAX_ATTRIB_STACK_DEPTH: Ints(v, {l.maxAttribStackDepth}); return GL_TRUE;
    case GL_MAX_MODELVIEW_STACK_DEPTH: Ints(v, {l.maxModelviewStackDepth}); return GL_TRUE;
    case GL_MAX_NAME_STACK_DEPTH: Ints(v, {l.maxNameStackDepth}); return GL_TRUE;
    case GL_MAX_PROJECTION_STACK_DEPTH: Ints(v, {l.maxProjectionStackDepth}); return GL_TRUE;
    case GL_MAX_TEXTURE_STACK_DEPTH: Ints(v, {l.maxTextureStackDepth}); return GL_TRUE;
    // Two values, width before height.
    case GL_MAX_VIEWPORT_DIMS: Ints(v, {l.maxViewportWidth, l.maxViewportHeight}); return GL_TRUE;
    case GL_MAX_CLIENT_ATTRIB_STACK_DEPTH: Ints(v, {l.maxClientAttribStackDepth}); return GL_TRUE;
    case GL_SUBPIXEL_BITS: Ints(v, {l.subpixelBits}); return GL_TRUE;
    case GL_INDEX_BITS: Ints(v, {vis.indexBits}); return GL_TRUE;
    case GL_RED_BITS: Ints(v, {vis.redBits}); return GL_TRUE;
    case GL_GREEN_BITS: Ints(v, {vis.greenBits}); return GL_TRUE;
    case GL_BLUE_BITS: Ints(v, {vis.blueBits}); return GL_TRUE;
    case GL_ALPHA_BITS: Ints(v, {vis.alphaBits}); return GL_TRUE;
    case GL_DEPTH_BITS:
      // A visual without depth answers 0 and the buffer is not asked. Otherwise the number comes
      // from the context's depth buffer, not from the visual, which only decides whether there is
      // one.
      Ints(v, {vis.depthBits ? __glDepthBufferBits(&gc->buffers.depthBuffer) : 0});
      return GL_TRUE;
    case GL_STENCIL_BITS: Ints(v, {vis.stencilBits}); return GL_TRUE;
    case GL_ACCUM_RED_BITS: Ints(v, {vis.accumRedBits}); return GL_TRUE;
    case GL_ACCUM_GREEN_BITS: Ints(v, {vis.accumGreenBits}); return GL_TRUE;
    case GL_ACCUM_BLUE_BITS: Ints(v, {vis.accumBlueBits}); return GL_TRUE;
    case GL_ACCUM_ALPHA_BITS: Ints(v, {vis.accumAlphaBits}); return GL_TRUE;
    case GL_NAME_STACK_DEPTH:
      // The plain distance again, so an empty name stack answers 0.
      Ints(v, {(GLint)(gc->nameStack.nameStackTop - gc->nameStack.nameStackBase)});
      return GL_TRUE;
    case GL_FEEDBACK_BUFFER_SIZE: Ints(v, {gc->nameStack.feedbackSize}); return GL_TRUE;
    case GL_FEEDBACK_BUFFER_TYPE: Ints(v, {(GLint)gc->nameStack.feedbackType}); return GL_TRUE;
    case GL_SELECTION_BUFFER_SIZE: Ints(v, {gc->nameStack.selectSize}); return GL_TRUE;
    case GL_MAP1_GRID_SEGMENTS: Ints(v, {gc->eval.grid.grid1.un}); return GL_TRUE;
    case GL_MAP2_GRID_SEGMENTS:
      // Two values, the u segments before the v segments.
      Ints(v, {gc->eval.grid.grid2.un, gc->eval.grid.grid2.vn});
      return GL_TRUE;
    case GL_TEXTURE_BINDING_1D:
    case GL_TEXTURE_BINDING_2D: {
      // A texture binding belongs to a unit, so the answer depends on which one is current when
      // the query is made.
      const TextureUnitState &unit = gc->texture.units[gc->current.currentTexUnit];
      // The pname is turned into an index into the unit's bindings, whose name field is then the
      // answer.
      GLint target = pname == GL_TEXTURE_BINDING_1D ? TEXTURE_TARGET_1D : TEXTURE_TARGET_2D;
      Ints(v, {(GLint)unit.bindings[target].name});
      return GL_TRUE;
    }
    default:
      break;
  }
  // The ten size enumerants are consecutive and in the order of the pixelMaps array.
  // GL_PIXEL_MAP_R_TO_R_SIZE, for example, is 6 past the first and reads entry 6.
  if (pname >= GL_PIXEL_MAP_I_TO_I_SIZE && pname <= GL_PIXEL_MAP_A_TO_A_SIZE) {
    Ints(v, {MapAt(gc, pname, GL_PIXEL_MAP_I_TO_I_SIZE).size});
    return GL_TRUE;
  }
  // Array queries share the integer kind, so they are tried here before the whole gatherer gives
  // up.
  return GatherArrayState(gc, pname, v);
}

// Answers state kept as floats. All of it is gathered as KIND_FLOAT, so an integer query rounds to
// the nearest integer instead of spreading the value over the integer range.
static GLboolean GatherFloats(GlContext *gc, GLenum pname, GetValues *v) {
  const GlLimits &l = gc->limits;
  const GlCurrentState &cur = gc->current;
  const GlVertex &rp = cur.rasterPos;
  const GlPixelTransferState &t = gc->pixel.transfer;
  const GlPointState &pt = gc->pointState;
  switch (pname) {
    case GL_CURRENT_INDEX: Floats(v, {cur.currentIndex}); return GL_TRUE;
    case GL_CURRENT_TEXTURE_COORDS:
      // Reads the coordinate set that is current, not that of the current texture unit; the two
      // selectors are separate fields.
      Floats(v, KIND_FLOAT, cur.currentTexCoord[cur.currentTexCoordSet], 4);
      return GL_TRUE;
    case GL_CURRENT_RASTER_INDEX:
      // An RGBA context answers a fixed 1.0. In colour-index mode the index is taken from the
      // first component of the raster position's colour.
      Floats(v, {gc->visual.rgbaMode ? 1.0f : rp.frontColor[0]});
      return GL_TRUE;
    // Always coordinate set 0, whichever set is current.
    case GL_CURRENT_RASTER_TEXTURE_COORDS: Floats(v, KIND_FLOAT, rp.texture[0], 4); return GL_TRUE;
    // The eye-space z as it is stored, with its sign.
    case GL_CURRENT_RASTER_DISTANCE: Floats(v, {rp.eye[2]}); return GL_TRUE;
    case GL_CURRENT_RASTER_POSITION:
      // The raster position is kept in internal window coordinates, so x, y and depth are each
      // converted back to what the application expects. The fourth value is the clip-space w,
      // passed on unchanged.
      Floats(v, {__glWindowToDrawableX(gc, rp.window[0]), __glWindowToDrawableY(gc, rp.window[1]),
                 __glWindowToDepth(gc, rp.window[2]), rp.clip[3]});
      return GL_TRUE;
    case GL_POINT_SIZE: Floats(v, {pt.requestedSize}); return GL_TRUE;
    case GL_POINT_SIZE_RANGE: Floats(v, {l.pointSizeMin, l.pointSizeMax}); return GL_TRUE;
    case GL_POINT_SIZE_GRANULARITY: Floats(v, {l.pointSizeGranularity}); return GL_TRUE;
    case GL_LINE_WIDTH: Floats(v, {gc->lineState.requestedWidth}); return GL_TRUE;
    case GL_LINE_WIDTH_RANGE: Floats(v, {l.lineWidthMin, l.lineWidthMax}); return GL_TRUE;
    case GL_LINE_WIDTH_GRANULARITY: Floats(v, {l.lineWidthGranularity}); return GL_TRUE;
    case GL_FOG_INDEX: Floats(v, {gc->fogState.index}); return GL_TRUE;
    case GL_FOG_DENSITY: Floats(v, {gc->fogState.density}); return GL_TRUE;
    case GL_FOG_START: Floats(v, {gc->fogState.start}); return GL_TRUE;
    case GL_FOG_END: Floats(v, {gc->fogState.end}); return GL_TRUE;
    case GL_MODELVIEW_MATRIX:
      // The 16 elements are copied in storage order from the top entry, the matrix in use; nothing
      // is transposed.
      Floats(v, KIND_FLOAT, gc->transform.modelviewStack.top->matrix.m, 16);
      return GL_TRUE;
    case GL_PROJECTION_MATRIX:
      Floats(v, KIND_FLOAT, gc->transform.projectionStack.top->matrix.m, 16);
      return GL_TRUE;
    case GL_TEXTURE_MATRIX:
      Floats(v, KIND_FLOAT, gc->transform.textureStack.top->matrix.m, 16);
      return GL_TRUE;
    case GL_ALPHA_TEST_REF: Floats(v, {gc->colorBufferState.alphaRef}); return GL_TRUE;
    case GL_INDEX_CLEAR_VALUE: Floats(v, {gc->colorBufferState.clearIndex}); return GL_TRUE;
    case GL_RED_SCALE: Floats(v, {t.redScale}); return GL_TRUE;
    case GL_RED_BIAS: Floats(v, {t.redBias}); return GL_TRUE;
    case GL_GREEN_SCALE: Floats(v, {t.greenScale}); return GL_TRUE;
    case GL_GREEN_BIAS: Floats(v, {t.greenBias}); return GL_TRUE;
    case GL_BLUE_SCALE: Floats(v, {t.blueScale}); return GL_TRUE;
    case GL_BLUE_BIAS: Floats(v, {t.blueBias}); return GL_TRUE;
    case GL_ALPHA_SCALE: Floats(v, {t.alphaScale}); return GL_TRUE;
    case GL_ALPHA_BIAS: Floats(v, {t.alphaBias}); return GL_TRUE;
    case GL_DEPTH_SCALE: Floats(v, {t.depthScale}); return GL_TRUE;
    case GL_DEPTH_BIAS: Floats(v, {t.depthBias}); return GL_TRUE;
    case GL_ZOOM_X: Floats(v, {t.zoomX}); return GL_TRUE;
    case GL_ZOOM_Y: Floats(v, {t.zoomY}); return GL_TRUE;
    case GL_MAP1_GRID_DOMAIN: {
      const EvalGrid1D &g = gc->eval.grid.grid1;
      // The domain is answered as given by its two ends, and the two-dimensional case below lists
      // both u ends before both v ends.
      Floats(v, {g.u1, g.u2});
      return GL_TRUE;
    }
    case GL_MAP2_GRID_DOMAIN: {
      const EvalGrid2D &g = gc->eval.grid.grid2;
      Floats(v, {g.u1, g.u2, g.v1, g.v2});
      return GL_TRUE;
    }
    case GL_POLYGON_OFFSET_FACTOR: Floats(v, {gc->polygonState.offsetFactor}); return GL_TRUE;
    case GL_POLYGON_OFFSET_UNITS: Floats(v, {gc->polygonState.offsetUnits}); return GL_TRUE;
    case GL_POINT_SIZE_MIN_EXT: Floats(v, {pt.sizeMin}); return GL_TRUE;
    case GL_POINT_SIZE_MAX_EXT: Floats(v, {pt.sizeMax}); return GL_TRUE;
    case GL_POINT_FADE_THRESHOLD_SIZE_EXT: Floats(v, {pt.fadeThresholdSize}); return GL_TRUE;
    case GL_DISTANCE_ATTENUATION_EXT: Floats(v, KIND_FLOAT, pt.distanceAttenuation, 3); return GL_TRUE;
    // Each position has its own storage, so either can be queried at any time, whichever of them
    // was set last by glCullParameterfvEXT.
    case GL_CULL_VERTEX_EYE_POSITION_EXT:
      Floats(v, KIND_FLOAT, gc->transform.cullEyePosition, 4);
      return GL_TRUE;
    case GL_CULL_VERTEX_OBJECT_POSITION_EXT:
      Floats(v, KIND_FLOAT, gc->transform.cullObjectPosition, 4);
      return GL_TRUE;
    default:
      return GL_FALSE;
  }
}

// Answers the flags that are not capabilities, then tries pname as a capability, so that
// everything glIsEnabled accepts can also be read with the glGet functions.
static GLboolean GatherBooleans(GlContext *gc, GLenum pname, GetValues *v) {
  const PixelStoreModes &pack = gc->pixel.packModes, &unpack = gc->pixel.unpackModes;
  const GLboolean *mask = gc->colorBufferState.colorWriteMask;
  switch (pname) {
    case GL_CURRENT_RASTER_POSITION_VALID: Bools(v, {gc->current.rasterPosValid}); return GL_TRUE;
    case GL_EDGE_FLAG: Bools(v, {gc->current.currentEdgeFlag}); return GL_TRUE;
    case GL_LIGHT_MODEL_LOCAL_VIEWER:
      Bools(v, {gc->lightingState.lightModel.localViewer});
      return GL_TRUE;
    case GL_LIGHT_MODEL_TWO_SIDE: Bools(v, {gc->lightingState.lightModel.twoSide}); return GL_TRUE;
    case GL_DEPTH_WRITEMASK: Bools(v, {gc->depthState.writeEnable}); return GL_TRUE;
    case GL_COLOR_WRITEMASK: Bools(v, {mask[0], mask[1], mask[2], mask[3]}); return GL_TRUE;
    // The exact opposite of the RGBA flag below; both come from the one field of the visual, so
    // they cannot contradict each other.
    case GL_INDEX_MODE: Bools(v, {!gc->visual.rgbaMode}); return GL_TRUE;
    case GL_RGBA_MODE: Bools(v, {gc->visual.rgbaMode}); return GL_TRUE;
    case GL_DOUBLEBUFFER: Bools(v, {gc->visual.doubleBuffered}); return GL_TRUE;
    // A constant: stereo is reported as absent whatever the visual.
    case GL_STEREO: Bools(v, {0}); return GL_TRUE;
    case GL_UNPACK_SWAP_BYTES: Bools(v, {unpack.swapBytes}); return GL_TRUE;
    case GL_UNPACK_LSB_FIRST: Bools(v, {unpack.lsbFirst}); return GL_TRUE;
    case GL_PACK_SWAP_BYTES: Bools(v, {pack.swapBytes}); return GL_TRUE;
    case GL_PACK_LSB_FIRST: Bools(v, {pack.lsbFirst}); return GL_TRUE;
    case GL_MAP_COLOR: Bools(v, {gc->pixel.transfer.mapColor}); return GL_TRUE;
    case GL_MAP_STENCIL: Bools(v, {gc->pixel.transfer.mapStencil}); return GL_TRUE;
    default:
      break;
  }
  GLboolean enabled;
  // Records no error when pname is not a capability, which matters here because GatherColors is
  // still to be tried. The vertex-array enables are answered through this call as well.
  if (__glQueryCapability(gc, pname, &enabled)) {
    Bools(v, {enabled});
    return GL_TRUE;
  }
  return GL_FALSE;
}

// Holds the colours, normals and depths, mostly under kinds whose integer form is spread over the
// integer range rather than rounded.
static GLboolean GatherColors(GlContext *gc, GLenum pname, GetValues *v) {
  const GlCurrentState &cur = gc->current;
  switch (pname) {
    // The current colour and normal are stored unscaled, so they are passed on as they are; the
    // normal has three components and no fourth.
    case GL_CURRENT_COLOR: Floats(v, KIND_NORMALIZED, cur.currentColor, 4); return GL_TRUE;
    case GL_CURRENT_NORMAL: Floats(v, KIND_NORMALIZED, cur.currentNormal, 3); return GL_TRUE;
    case GL_LIGHT_MODEL_AMBIENT: {
      GLfloat ambient[4];
      // The ambient colour is stored scaled. It is unscaled here and then handled as an ordinary
      // normalized value, so it must not also be given the scaled kind, which would remove the
      // scaling twice.
      __glUnscaleColor(gc, ambient, gc->lightingState.lightModel.lightModelAmbient);
      Floats(v, KIND_NORMALIZED, ambient, 4);
      return GL_TRUE;
    }
    case GL_DEPTH_RANGE: {
      // Near and far are narrowed to float for the gather buffer, so glGetDoublev answers a
      // widened single-precision value. The depth clear value below is treated alike.
      const GLfloat range[2] = {(GLfloat)gc->transform.depthNear, (GLfloat)gc->transform.depthFar};
      Floats(v, KIND_NORMALIZED, range, 2);
      return GL_TRUE;
    }
    case GL_DEPTH_CLEAR_VALUE: {
      const GLfloat clear = (GLfloat)gc->depthState.clear;
      Floats(v, KIND_NORMALIZED, &clear, 1);
      return GL_TRUE;
    }
    case GL_ACCUM_CLEAR_VALUE: Floats(v, KIND_NORMALIZED, gc->accumState.clear, 4); return GL_TRUE;
    case GL_COLOR_CLEAR_VALUE:
      Floats(v, KIND_NORMALIZED, gc->colorBufferState.clearColor, 4);
      return GL_TRUE;
    // The scaled values are handed over untouched, and __glConvertResult removes the scaling for
    // the type that was asked for.
    case GL_FOG_COLOR: Floats(v, KIND_SCALED_COLOR, gc->fogState.color, 4); return GL_TRUE;
    case GL_CURRENT_RASTER_COLOR:
      // A colour-index raster position has no colour: white stands in for it.
      if (gc->visual.rgbaMode) {
        // An RGBA raster colour is kept scaled like the fog colour, so it takes the same kind.
        Floats(v, KIND_SCALED_COLOR, cur.rasterPos.frontColor, 4);
      } else {
        Floats(v, {1.0f, 1.0f, 1.0f, 1.0f});
      }
      return GL_TRUE;
    default:
      return GL_FALSE;
  }
}

// The four gatherers are tried in turn and the first that knows pname wins. Each one writes to
// values only when it has a match, so a miss leaves nothing behind for the next, and GL_FALSE
// means that no state has this name.
GLboolean __glGatherState(GlContext *gc, GLenum pname, GetValues *values) {
  return GatherIntegers(gc, pname, values) || GatherFloats(gc, pname, values) ||
         GatherBooleans(gc, pname, values) || GatherColors(gc, pname, values);
}

// Shared body of the four entry points. If the call comes inside glBegin or pname is unknown, it
// returns before the conversion, so the caller's array keeps its contents.
void __glDoGet(GLenum pname, void *params, GetResultType type) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  // Not initialised, because the conversion below runs only after a gatherer has set the kind, the
  // count and the values.
  GetValues values;
  if (!__glGatherState(gc, pname, &values)) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  __glConvertResult(gc, &values, params, type);
}

// The entry points differ only in the type tag, which must match the element type of params: the
// buffer is passed on as void * and the tag alone decides the element size written.
extern "C" void APIENTRY glGetBooleanv(GLenum pname, GLboolean *params) {
  __glDoGet(pname, params, GET_BOOLEAN);
}
extern "C" void APIENTRY glGetIntegerv(GLenum pname, GLint *params) {
  __glDoGet(pname, params, GET_INTEGER);
}
extern "C" void APIENTRY glGetFloatv(GLenum pname, GLfloat *params) {
  __glDoGet(pname, params, GET_FLOAT);
}
extern "C" void APIENTRY glGetDoublev(GLenum pname, GLdouble *params) {
  __glDoGet(pname, params, GET_DOUBLE);
}
