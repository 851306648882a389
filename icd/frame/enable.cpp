// glEnable, glDisable and glIsEnabled: one bit per capability, and the dirty bits that tell
// validation which pickers the change concerns.
#include "frame/enables.h"
#include "frame/glapi.h"
#include "frame/state_util.h"

// Where a capability's bit lives.
enum CapWord : GLuint {
  // The answer for a value that is no capability; setCapability turns it into GL_INVALID_ENUM and
  // __glQueryCapability into a GL_FALSE return.
  CAP_NONE,
  CAP_FLAGS,       // enableFlags
  CAP_UNIT,        // unitEnables of currentTexUnit
  CAP_COORD_SET,   // unitEnables of currentTexCoordSet
  CAP_LIGHTS,      // lightEnables
  CAP_CLIP_PLANES, // clipPlaneEnables
  // The two evaluator words are 16 bits wide, so capWord hands them out through its shortWord
  // result instead of its return value.
  CAP_MAP1,
  CAP_MAP2,
  CAP_ARRAY,       // client state, kept by the vertex-array group
};

// One capability resolved: the word it lives in, the mask to test or change there, and the dirty
// bits to mark after a change.
struct CapInfo {
  CapWord word;
  GLuint bit;
  GLuint dirty;  // dirtyMask bits the change marks
};

// A pure lookup that touches no context, shared by the setters and the queries, so both always
// resolve a capability to the same bit. Named cases come first, then the contiguous enumerant
// ranges, whose bit is computed from the distance to the first one.
static CapInfo capInfo(GLenum cap) {
  switch (cap) {
    case GL_ALPHA_TEST: return {CAP_FLAGS, ENABLE_ALPHA_TEST, DIRTY_GENERAL};
    case GL_BLEND: return {CAP_FLAGS, ENABLE_BLEND, DIRTY_GENERAL};
    case GL_INDEX_LOGIC_OP: return {CAP_FLAGS, ENABLE_INDEX_LOGIC_OP, DIRTY_GENERAL};
    case GL_COLOR_LOGIC_OP: return {CAP_FLAGS, ENABLE_COLOR_LOGIC_OP, DIRTY_GENERAL};
    case GL_DITHER: return {CAP_FLAGS, ENABLE_DITHER, DIRTY_GENERAL};
    case GL_FOG: return {CAP_FLAGS, ENABLE_FOG, DIRTY_GENERAL};
    case GL_NORMALIZE: return {CAP_FLAGS, ENABLE_NORMALIZE, DIRTY_GENERAL};
    case GL_STENCIL_TEST: return {CAP_FLAGS, ENABLE_STENCIL_TEST, DIRTY_GENERAL};
    case GL_POINT_SMOOTH: return {CAP_FLAGS, ENABLE_POINT_SMOOTH, DIRTY_GENERAL};
    case GL_LINE_SMOOTH: return {CAP_FLAGS, ENABLE_LINE_SMOOTH, DIRTY_GENERAL};
    case GL_POLYGON_SMOOTH: return {CAP_FLAGS, ENABLE_POLYGON_SMOOTH, DIRTY_GENERAL};
    case GL_AUTO_NORMAL: return {CAP_FLAGS, ENABLE_AUTO_NORMAL, DIRTY_GENERAL};
    case GL_CULL_VERTEX_EXT: return {CAP_FLAGS, ENABLE_CULL_VERTEX, DIRTY_GENERAL};
    case GL_DEPTH_TEST: return {CAP_FLAGS, ENABLE_DEPTH_TEST, DIRTY_DEPTH | DIRTY_GENERAL};
    // Stipple and culling mark just the bit of their own primitive type, while the polygon offset
    // cases below add DIRTY_GENERAL to it.
    case GL_LINE_STIPPLE: return {CAP_FLAGS, ENABLE_LINE_STIPPLE, DIRTY_LINE};
    case GL_POLYGON_STIPPLE: return {CAP_FLAGS, ENABLE_POLYGON_STIPPLE, DIRTY_POLYGON};
    case GL_CULL_FACE: return {CAP_FLAGS, ENABLE_CULL_FACE, DIRTY_POLYGON};
    case GL_POLYGON_OFFSET_POINT:
      return {CAP_FLAGS, ENABLE_POLYGON_OFFSET_POINT, DIRTY_POINT | DIRTY_GENERAL};
    case GL_POLYGON_OFFSET_LINE:
      return {CAP_FLAGS, ENABLE_POLYGON_OFFSET_LINE, DIRTY_LINE | DIRTY_GENERAL};
    case GL_POLYGON_OFFSET_FILL:
      return {CAP_FLAGS, ENABLE_POLYGON_OFFSET_FILL, DIRTY_POLYGON | DIRTY_GENERAL};
    case GL_LIGHTING: return {CAP_FLAGS, ENABLE_LIGHTING, DIRTY_LIGHTING};
    case GL_COLOR_MATERIAL: return {CAP_FLAGS, ENABLE_COLOR_MATERIAL, DIRTY_LIGHTING};
    case GL_SCISSOR_TEST: return {CAP_FLAGS, ENABLE_SCISSOR_TEST, DIRTY_SCISSOR | DIRTY_GENERAL};
    // Texture enables follow the active unit but texgen enables follow the current coordinate set.
    // Both land in the same unitEnables array without clashing because their bits differ: 0x1 and
    // 0x2 here, 0x4 to 0x20 for texgen.
    case GL_TEXTURE_1D: return {CAP_UNIT, UNIT_TEXTURE_1D, DIRTY_GENERAL};
    case GL_TEXTURE_2D: return {CAP_UNIT, UNIT_TEXTURE_2D, DIRTY_GENERAL};
    case GL_TEXTURE_GEN_S: return {CAP_COORD_SET, UNIT_TEXGEN_S, DIRTY_GENERAL};
    case GL_TEXTURE_GEN_T: return {CAP_COORD_SET, UNIT_TEXGEN_T, DIRTY_GENERAL};
    case GL_TEXTURE_GEN_R: return {CAP_COORD_SET, UNIT_TEXGEN_R, DIRTY_GENERAL};
    case GL_TEXTURE_GEN_Q: return {CAP_COORD_SET, UNIT_TEXGEN_Q, DIRTY_GENERAL};
    // Bit and dirty mask stay 0 because neither is used: a change is forwarded to the client-state
    // entry, and a query reads enabledFormatMask.
    case GL_VERTEX_ARRAY:
    case GL_NORMAL_ARRAY:
    case GL_COLOR_ARRAY:
    case GL_INDEX_ARRAY:
    case GL_TEXTURE_COORD_ARRAY:
    case GL_EDGE_FLAG_ARRAY:
      return {CAP_ARRAY, 0, 0};
    default:
      break;
  }
  // The ranges accept every enumerant of the fixed-function limits (eight lights, six planes).
  if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7) return {CAP_LIGHTS, 1u << (cap - GL_LIGHT0), DIRTY_LIGHTING};
  // GL_CLIP_PLANE2, for example, is 2 past the first plane and gives bit 1u << 2, which is 0x4.
  if (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE5) {
    return {CAP_CLIP_PLANES, 1u << (cap - GL_CLIP_PLANE0), DIRTY_GENERAL};
  }
  // The nine one-dimensional map enumerants are consecutive, so they take bits 0 to 8, which is
  // more than a byte but fits the GLushort word.
  if (cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4) {
    return {CAP_MAP1, 1u << (cap - GL_MAP1_COLOR_4), DIRTY_GENERAL};
  }
  if (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4) {
    return {CAP_MAP2, 1u << (cap - GL_MAP2_COLOR_4), DIRTY_GENERAL};
  }
  return {CAP_NONE, 0, 0};
}

// The word that holds a capability's bit; null for client state.
static GLuint *capWord(GlContext *gc, CapWord word, GLushort **shortWord) {
  GlEnables &e = gc->enables;
  *shortWord = nullptr;
  switch (word) {
    case CAP_FLAGS: return &e.enableFlags;
    // The index is read at the time of the call, so the same capability can resolve to another
    // word after the active unit has changed.
    case CAP_UNIT: return &e.unitEnables[gc->current.currentTexUnit];
    case CAP_COORD_SET: return &e.unitEnables[gc->current.currentTexCoordSet];
    case CAP_LIGHTS: return &e.lightEnables;
    case CAP_CLIP_PLANES: return &e.clipPlaneEnables;
    // A null return with shortWord set is how callers learn that the bit is in a 16-bit word.
    case CAP_MAP1: *shortWord = &e.map1Enables; return nullptr;
    case CAP_MAP2: *shortWord = &e.map2Enables; return nullptr;
    // CAP_NONE and CAP_ARRAY leave both pointers null, so callers must deal with those two before
    // they ask for a word.
    default: return nullptr;
  }
}

// Requires a capability with a word of its own; for CAP_NONE or CAP_ARRAY there would be no word
// to read.
static bool capIsSet(GlContext *gc, const CapInfo &info) {
  GLushort *shortWord;
  GLuint *word = capWord(gc, info.word, &shortWord);
  return word ? (*word & info.bit) != 0 : (*shortWord & info.bit) != 0;
}

// Changes only the bits in info.bit and leaves dirty marking to the caller. It has the same
// precondition as capIsSet.
static void writeCap(GlContext *gc, const CapInfo &info, bool on) {
  GLushort *shortWord;
  GLuint *word = capWord(gc, info.word, &shortWord);
  if (word) {
    *word = on ? (*word | info.bit) : (*word & ~info.bit);
  } else {
    *shortWord = (GLushort)(on ? (*shortWord | info.bit) : (*shortWord & ~info.bit));
  }
}

typedef void(APIENTRY *ClientStateProc)(GLenum array);

// Common path of glEnable and glDisable: reject or forward first, then store the bit, mark it
// dirty, and run the hooks of the few capabilities that need work at once.
static void setCapability(GLenum cap, bool on) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return;
  CapInfo info = capInfo(cap);
  if (info.word == CAP_NONE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  // Goes through the context's dispatch slot rather than calling the function directly, so
  // whichever entry is installed there handles the array, including its own checks and dirty
  // marking.
  if (info.word == CAP_ARRAY) {
    GLuint slot = on ? GL_SLOT_EnableClientState : GL_SLOT_DisableClientState;
    ((ClientStateProc)gc->dispatch.slots[slot])(cap);
    return;
  }
  // Culling and (on enable) the scissor test cost a repick or a clip-box recomputation, so a
  // call that changes nothing is dropped entirely.
  if ((cap == GL_CULL_FACE || (cap == GL_SCISSOR_TEST && on)) && capIsSet(gc, info) == on) return;

  // The bit must be stored before the hooks below run: they receive only the context, so they can
  // learn the new setting from nowhere else.
  writeCap(gc, info, on);
  __glMarkDirty(gc, info.dirty);
  switch (cap) {
    case GL_LIGHTING:
      // Runs on both enable and disable. The procedures are picked first because applyColor is
      // called through the same table and should see the new choice.
      gc->procs.pickColorMaterialProcs(gc);
      gc->procs.applyColor(gc);
      break;
    case GL_COLOR_MATERIAL:
      gc->procs.pickColorMaterialProcs(gc);
      // Enabling makes the material track the current colour immediately, so that colour is
      // applied now. After a disable the material keeps the last values it received, so nothing is
      // applied.
      if (on) gc->procs.applyColor(gc);
      break;
    case GL_SCISSOR_TEST:
      // A disable gets here even when the test was already off, since the shortcut above covers
      // the scissor test only when enabling.
      gc->procs.computeClipBox(gc);
      gc->procs.resizeBuffers(gc);
      break;
    default:
      break;
  }
}

extern "C" void APIENTRY glEnable(GLenum cap) { setCapability(cap, true); }

extern "C" void APIENTRY glDisable(GLenum cap) { setCapability(cap, false); }

GLboolean __glQueryCapability(GlContext *gc, GLenum cap, GLboolean *value) {
  CapInfo info = capInfo(cap);
  switch (info.word) {
    case CAP_NONE:
      return GL_FALSE;
    // An array counts as enabled when any bit of its field in the format mask is set. The field
    // cannot be 0 here, because the six arrays capInfo accepts are all in the client-state table.
    case CAP_ARRAY:
      *value = (gc->arrays.enabledFormatMask & __glArrayFormatField(cap)) ? GL_TRUE : GL_FALSE;
      return GL_TRUE;
    // What is left are the words that capWord can resolve, which is the precondition of capIsSet.
    default:
      *value = capIsSet(gc, info) ? GL_TRUE : GL_FALSE;
      return GL_TRUE;
  }
}

extern "C" GLboolean APIENTRY glIsEnabled(GLenum cap) {
  __GL_SETUP();
  if (__glInsideBegin(gc)) return GL_FALSE;
  // Left unset on purpose: it is filled only when the query succeeds, and the failure path returns
  // before reading it.
  GLboolean value;
  if (!__glQueryCapability(gc, cap, &value)) {
    __glSetError(GL_INVALID_ENUM);
    return GL_FALSE;
  }
  return value;
}
