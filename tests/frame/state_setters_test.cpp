// The state setters: one table of (command, arguments) -> (stored value, error, dirty bits,
// begin mode), covering the error order and the bit-pattern clamps.
#include <bit>
#include <initializer_list>

#include "state_fixture.h"

namespace {

// Tells readBits how wide an element is. F32 and U32 are read alike; they differ in how the
// expected values are written.
enum StoredType { F32, U32, U16, U8, F64 };

// An expected value and where to find it. Values are kept as bit patterns, since a float
// comparison would take -0.0 for 0.0 and would never match a NaN.
struct Stored {
  StoredType kind;
  // Called only after the command has run, with the context of that row. A stored address would go
  // stale, because each row gets a new context.
  const void *(*at)(GlContext *);
  // Number of consecutive elements to compare, at most four, the size of bits.
  int count;
  uint64_t bits[4];
};

Stored f32(const void *(*at)(GlContext *), std::initializer_list<float> v) {
  Stored s{F32, at, (int)v.size(), {}};
  int i = 0;
  for (float f : v) s.bits[i++] = std::bit_cast<uint32_t>(f);
  return s;
}
// Several values check neighbouring fields through one address. The BlendFunc rows start at
// blendSrc and list two values, so the destination factor has to follow the source factor directly
// in the record.
Stored u32(const void *(*at)(GlContext *), std::initializer_list<uint32_t> v) {
  Stored s{U32, at, (int)v.size(), {}};
  int i = 0;
  for (uint32_t x : v) s.bits[i++] = x;
  return s;
}
// For 16-bit fields. The StencilFunc rows start at reference and expect the mask right behind it,
// and the LineStipple rows expect the repeat factor right behind the pattern.
Stored u16(const void *(*at)(GlContext *), std::initializer_list<uint16_t> v) {
  Stored s{U16, at, (int)v.size(), {}};
  int i = 0;
  for (uint16_t x : v) s.bits[i++] = x;
  return s;
}
// For byte fields, where the exact byte counts: ColorMask is expected to keep a 2 as 2, while
// LightModeli turns a 5 into 1.
Stored u8(const void *(*at)(GlContext *), std::initializer_list<uint8_t> v) {
  Stored s{U8, at, (int)v.size(), {}};
  int i = 0;
  for (uint8_t x : v) s.bits[i++] = x;
  return s;
}
// Takes a single double, because readBits does not step through F64 elements.
Stored f64(const void *(*at)(GlContext *), double v) { return Stored{F64, at, 1, {std::bit_cast<uint64_t>(v)}}; }

// Fetches element i as raw bits, zero-extended to 64 so that it compares directly with
// Stored::bits. The copies through memcpy read a field of whatever type without breaking the
// aliasing rules.
uint64_t readBits(const Stored &s, GlContext *gc, int i) {
  const unsigned char *p = (const unsigned char *)s.at(gc);
  switch (s.kind) {
    case F32:
    case U32: {
      uint32_t v;
      // The offset is counted in elements from the first field, so a list may run on into the next
      // field as long as no padding lies between them.
      memcpy(&v, p + 4 * i, 4);
      return v;
    }
    case U16: {
      uint16_t v;
      memcpy(&v, p + 2 * i, 2);
      return v;
    }
    case U8:
      return p[i];
    case F64: {
      uint64_t v;
      // Ignores i, which is enough because f64 sets the count to 1.
      memcpy(&v, p, 8);
      return v;
    }
  }
  // Not reached for the five kinds above; it gives the function a result on the path after the
  // switch.
  return 0;
}

// Builds an accessor from a member path. The lambda captures nothing, so it converts to the plain
// function pointer in Stored. The path may pass through pointers and indexes, as in
// lightingState.lightSources[1].diffuse, and is followed anew at each call.
#define AT(field) [](GlContext *gc) -> const void * { return &gc->field; }

// The two NaNs differ in the sign bit alone. A clamp on bit patterns sorts them by that sign: in
// the AlphaFunc rows the positive one ends at 1.0 and the negative one at 0.0.
const float kNaN = std::bit_cast<float>(0x7FC00000u);
const float kNegNaN = std::bit_cast<float>(0xFFC00000u);
// Drives the integer line width to its ceiling of 0x7FFFFFFF.
const float kInf = std::bit_cast<float>(0x7F800000u);
// One representable step above 1.0 (0x3F800000), the smallest excess a clamp has to catch.
const float kAboveOne = std::bit_cast<float>(0x3F800001u);
// The negative number closest to zero, one pattern past -0.0 (0x80000000). The clamp must turn it
// into 0.0 yet keep -0.0, and as a light model flag it counts as true because it is not zero.
const float kBelowZero = std::bit_cast<float>(0x80000001u);
// One step past -1.0, for the lower bound of the accumulation clear values.
const float kBelowMinusOne = std::bit_cast<float>(0xBF800001u);
// The largest integer maps a hair above 1.0: uintInvScale is a little above 1 / (2^32 - 1).
const float kMaxIntUnit = std::bit_cast<float>(0x3F800005u);
// The remaining 124 bytes are zero. Under the default unpack modes the first four bytes form row 0
// as 0x8001FF00, most significant bit first, and row 1 reads 0.
const GLubyte kStipple[128] = {0x80, 0x01, 0xFF, 0x00};

// One table row: the state before the command, the command itself, and what must hold afterwards.
// Both tests below walk the same rows, so a new row with an error is also checked for leaving
// state alone.
struct SetterCase {
  const char *name;
  // Null when the defaults will do. It writes fields directly instead of using commands, so it
  // leaves no dirty bits or error behind.
  void (*setup)(GlContext *);
  GLuint beginBefore;
  // Takes no context, as the gl commands look up the current one themselves.
  void (*call)();
  // Rows that expect an error list the value the field had before, which is mostly its default.
  Stored stored;
  GLenum error;
  // Compared with the whole mask, so a surplus bit fails the row just as a missing one does. The
  // same goes for derived.
  GLuint dirty;
  GLuint derived;
  // A command that marks state dirty moves OUT to VAL. Refused commands, and those that need no
  // validation such as glClearColor, leave the mode as it was.
  GLuint beginAfter;
};

const GLuint OUT = BEGIN_MODE_OUTSIDE, IN = BEGIN_MODE_INSIDE, VAL = BEGIN_MODE_NEEDS_VALIDATION;
const GLenum OK = GL_NO_ERROR, ENUM = GL_INVALID_ENUM, VALUE = GL_INVALID_VALUE, OP = GL_INVALID_OPERATION;

// Changes the visual after the defaults were set, so the draw buffer still starts as GL_BACK. That
// is why the refused GL_BACK row expects GL_BACK to be there still.
void singleBuffered(GlContext *gc) { gc->visual.doubleBuffered = 0; }
// Makes GL_AUX0 a legal draw buffer; with the fixture's count of 0 the same call is an invalid
// operation.
void oneAuxBuffer(GlContext *gc) { gc->visual.auxBuffers = 1; }
// The linear scale is 1 / (end - start), which has no value here; the row expects 0.0 in its
// place.
void fogStartAtEnd(GlContext *gc) { gc->fogState.start = gc->fogState.end = 2.0f; }
// Leaves linearScale untouched, so the expected 0.25 can only come from the command: with start 1
// and the new end 5, the scale is 1 / (5 - 1).
void fogLinear(GlContext *gc) {
  gc->fogState.mode = GL_LINEAR;
  gc->fogState.start = 1.0f;
  gc->fogState.end = 3.0f;
}

// Expected numbers follow from the fixture's limits. Widths snap in steps of 0.125 from 0.5 and
// stay within 0.5 to 10: for 2.6, (2.6 - 0.5) / 0.125 is 16.8, which rounds to 17 steps and gives
// 2.625. Eight stencil bits cap a reference of 300 at 255, and four index bits turn 17.5 into 1.5.
// Colours stored scaled are multiplied by 255, so 0.5 becomes 127.5, and the 5-bit buffer form is
// 127.5 * 31 / 255 = 15.5. Rows with two faults, such as a bad face and a bad name, pin which
// check comes first.
const SetterCase kSetterCases[] = {
    // Alpha test: the reference is clamped on its bit pattern.
    {"AlphaFunc", nullptr, OUT, [] { glAlphaFunc(GL_LESS, 0.5f); }, f32(AT(colorBufferState.alphaRef), {0.5f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc stores func", nullptr, OUT, [] { glAlphaFunc(GL_GEQUAL, 0.5f); }, u32(AT(colorBufferState.alphaFunc), {GL_GEQUAL}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc -0.5", nullptr, OUT, [] { glAlphaFunc(GL_LESS, -0.5f); }, f32(AT(colorBufferState.alphaRef), {0.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc 2.0", nullptr, OUT, [] { glAlphaFunc(GL_LESS, 2.0f); }, f32(AT(colorBufferState.alphaRef), {1.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc -0.0 kept", nullptr, OUT, [] { glAlphaFunc(GL_LESS, -0.0f); }, f32(AT(colorBufferState.alphaRef), {-0.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc just above 1", nullptr, OUT, [] { glAlphaFunc(GL_LESS, kAboveOne); }, f32(AT(colorBufferState.alphaRef), {1.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc just below 0", nullptr, OUT, [] { glAlphaFunc(GL_LESS, kBelowZero); }, f32(AT(colorBufferState.alphaRef), {0.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc NaN", nullptr, OUT, [] { glAlphaFunc(GL_LESS, kNaN); }, f32(AT(colorBufferState.alphaRef), {1.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc negative NaN", nullptr, OUT, [] { glAlphaFunc(GL_LESS, kNegNaN); }, f32(AT(colorBufferState.alphaRef), {0.0f}), OK, DIRTY_GENERAL, DERIVED_ALPHA, VAL},
    {"AlphaFunc func below range", nullptr, OUT, [] { glAlphaFunc(GL_NEVER - 1, 0.5f); }, u32(AT(colorBufferState.alphaFunc), {GL_ALWAYS}), ENUM, 0, 0, OUT},
    {"AlphaFunc func above range", nullptr, OUT, [] { glAlphaFunc(GL_ALWAYS + 1, 0.5f); }, f32(AT(colorBufferState.alphaRef), {0.0f}), ENUM, 0, 0, OUT},
    {"AlphaFunc inside Begin first", nullptr, IN, [] { glAlphaFunc(0x1234, 0.5f); }, u32(AT(colorBufferState.alphaFunc), {GL_ALWAYS}), OP, 0, 0, IN},

    {"BlendFunc", nullptr, OUT, [] { glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA); }, u32(AT(colorBufferState.blendSrc), {GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA}), OK, DIRTY_GENERAL, 0, VAL},
    {"BlendFunc source colour as source", nullptr, OUT, [] { glBlendFunc(GL_SRC_COLOR, GL_ZERO); }, u32(AT(colorBufferState.blendSrc), {GL_ONE, GL_ZERO}), ENUM, 0, 0, OUT},
    {"BlendFunc saturate as destination", nullptr, OUT, [] { glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE); }, u32(AT(colorBufferState.blendSrc), {GL_ONE, GL_ZERO}), ENUM, 0, 0, OUT},
    {"BlendFunc dst colour as destination", nullptr, OUT, [] { glBlendFunc(GL_ONE, GL_DST_COLOR); }, u32(AT(colorBufferState.blendSrc), {GL_ONE, GL_ZERO}), ENUM, 0, 0, OUT},

    {"LogicOp", nullptr, OUT, [] { glLogicOp(GL_SET); }, u32(AT(colorBufferState.logicOp), {GL_SET}), OK, DIRTY_GENERAL, 0, VAL},
    {"LogicOp above range", nullptr, OUT, [] { glLogicOp(GL_SET + 1); }, u32(AT(colorBufferState.logicOp), {GL_COPY}), ENUM, 0, 0, OUT},

    // Clear values that only glClear reads leave validation alone.
    {"ClearColor clamps, not scaled", nullptr, OUT, [] { glClearColor(2.0f, -1.0f, -0.0f, 0.25f); }, f32(AT(colorBufferState.clearColor), {1.0f, 0.0f, -0.0f, 0.25f}), OK, 0, 0, OUT},
    {"ClearColor inside Begin", nullptr, IN, [] { glClearColor(1, 1, 1, 1); }, f32(AT(colorBufferState.clearColor), {0, 0, 0, 0}), OP, 0, 0, IN},
    {"ClearIndex 3.7 with 4 index bits", nullptr, OUT, [] { glClearIndex(3.7f); }, f32(AT(colorBufferState.clearIndex), {3.6875f}), OK, 0, 0, OUT},
    {"ClearIndex masks the integer part", nullptr, OUT, [] { glClearIndex(17.5f); }, f32(AT(colorBufferState.clearIndex), {1.5f}), OK, 0, 0, OUT},
    {"ClearIndex inside Begin", nullptr, IN, [] { glClearIndex(2.0f); }, f32(AT(colorBufferState.clearIndex), {0.0f}), OP, 0, 0, IN},
    {"ClearDepth", nullptr, OUT, [] { glClearDepth(0.25); }, f64(AT(depthState.clear), 0.25), OK, DIRTY_GENERAL, 0, VAL},
    {"ClearDepth below 0", nullptr, OUT, [] { glClearDepth(-0.5); }, f64(AT(depthState.clear), 0.0), OK, DIRTY_GENERAL, 0, VAL},
    {"ClearDepth above 1", nullptr, OUT, [] { glClearDepth(2.0); }, f64(AT(depthState.clear), 1.0), OK, DIRTY_GENERAL, 0, VAL},
    {"ClearDepth NaN", nullptr, OUT, [] { glClearDepth(std::bit_cast<double>(0x7FF8000000000000ull)); }, f64(AT(depthState.clear), 1.0), OK, DIRTY_GENERAL, 0, VAL},
    {"ClearStencil masked to 8 bits", nullptr, OUT, [] { glClearStencil(0x1FF); }, u16(AT(stencilState.clear), {0xFF}), OK, DIRTY_GENERAL, 0, VAL},
    {"ClearAccum clamps to [-1, 1]", nullptr, OUT, [] { glClearAccum(-2.0f, 2.0f, -0.0f, kBelowMinusOne); }, f32(AT(accumState.clear), {-1.0f, 1.0f, -0.0f, -1.0f}), OK, DIRTY_GENERAL, 0, VAL},
    {"ClearAccum NaNs", nullptr, OUT, [] { glClearAccum(kNaN, kNegNaN, -1.0f, 0.5f); }, f32(AT(accumState.clear), {1.0f, -1.0f, -1.0f, 0.5f}), OK, DIRTY_GENERAL, 0, VAL},

    {"ColorMask bytes as passed", nullptr, OUT, [] { glColorMask(1, 0, 2, 0); }, u8(AT(colorBufferState.colorWriteMask), {1, 0, 2, 0}), OK, DIRTY_GENERAL, 0, VAL},
    {"IndexMask masked", nullptr, OUT, [] { glIndexMask(0xFFF3); }, u32(AT(colorBufferState.indexWriteMask), {0x3}), OK, DIRTY_GENERAL, 0, VAL},
    {"DepthFunc", nullptr, OUT, [] { glDepthFunc(GL_GEQUAL); }, u32(AT(depthState.func), {GL_GEQUAL}), OK, DIRTY_DEPTH, 0, VAL},
    {"DepthFunc bad", nullptr, OUT, [] { glDepthFunc(GL_ALWAYS + 1); }, u32(AT(depthState.func), {GL_LESS}), ENUM, 0, 0, OUT},
    {"DepthMask byte as passed", nullptr, OUT, [] { glDepthMask(7); }, u8(AT(depthState.writeEnable), {7}), OK, DIRTY_DEPTH, 0, VAL},

    {"StencilFunc clamps ref, masks mask", nullptr, OUT, [] { glStencilFunc(GL_LESS, 300, ~0u); }, u16(AT(stencilState.reference), {255, 255}), OK, DIRTY_GENERAL, DERIVED_STENCIL_FUNC, VAL},
    {"StencilFunc negative ref", nullptr, OUT, [] { glStencilFunc(GL_LESS, -5, 0x0F); }, u16(AT(stencilState.reference), {0, 0x0F}), OK, DIRTY_GENERAL, DERIVED_STENCIL_FUNC, VAL},
    {"StencilFunc bad func", nullptr, OUT, [] { glStencilFunc(0x1234, 1, 1); }, u16(AT(stencilState.reference), {0, 255}), ENUM, 0, 0, OUT},
    {"StencilMask", nullptr, OUT, [] { glStencilMask(0x1234); }, u16(AT(stencilState.writeMask), {0x34}), OK, DIRTY_GENERAL, DERIVED_STENCIL_FUNC, VAL},
    {"StencilOp", nullptr, OUT, [] { glStencilOp(GL_ZERO, GL_INCR, GL_INVERT); }, u32(AT(stencilState.fail), {GL_ZERO, GL_INCR, GL_INVERT}), OK, DIRTY_GENERAL, DERIVED_STENCIL_OP, VAL},
    {"StencilOp bad last", nullptr, OUT, [] { glStencilOp(GL_ZERO, GL_INCR, GL_NEVER); }, u32(AT(stencilState.fail), {GL_KEEP, GL_KEEP, GL_KEEP}), ENUM, 0, 0, OUT},

    // Draw buffer: resolved against the visual, requested kept for the query.
    {"DrawBuffer LEFT double-buffered", nullptr, OUT, [] { glDrawBuffer(GL_LEFT); }, u32(AT(colorBufferState.drawBuffer), {GL_FRONT_AND_BACK, GL_LEFT}), OK, DIRTY_GENERAL, 0, VAL},
    {"DrawBuffer FRONT_LEFT", nullptr, OUT, [] { glDrawBuffer(GL_FRONT_LEFT); }, u32(AT(colorBufferState.drawBuffer), {GL_FRONT, GL_FRONT_LEFT}), OK, DIRTY_GENERAL, 0, VAL},
    {"DrawBuffer LEFT single-buffered", singleBuffered, OUT, [] { glDrawBuffer(GL_LEFT); }, u32(AT(colorBufferState.drawBuffer), {GL_FRONT, GL_LEFT}), OK, DIRTY_GENERAL, 0, VAL},
    {"DrawBuffer BACK single-buffered", singleBuffered, OUT, [] { glDrawBuffer(GL_BACK); }, u32(AT(colorBufferState.drawBuffer), {GL_BACK, GL_BACK}), OP, 0, 0, OUT},
    {"DrawBuffer RIGHT", nullptr, OUT, [] { glDrawBuffer(GL_RIGHT); }, u32(AT(colorBufferState.drawBuffer), {GL_BACK, GL_BACK}), OP, 0, 0, OUT},
    {"DrawBuffer AUX0 without aux", nullptr, OUT, [] { glDrawBuffer(GL_AUX0); }, u32(AT(colorBufferState.drawBuffer), {GL_BACK, GL_BACK}), OP, 0, 0, OUT},
    {"DrawBuffer AUX0 with one aux", oneAuxBuffer, OUT, [] { glDrawBuffer(GL_AUX0); }, u32(AT(colorBufferState.drawBuffer), {GL_AUX0, GL_AUX0}), OK, DIRTY_GENERAL, 0, VAL},
    {"DrawBuffer unknown", nullptr, OUT, [] { glDrawBuffer(0x1234); }, u32(AT(colorBufferState.drawBuffer), {GL_BACK, GL_BACK}), ENUM, 0, 0, OUT},

    {"CullFace", nullptr, OUT, [] { glCullFace(GL_FRONT_AND_BACK); }, u32(AT(polygonState.cull), {GL_FRONT_AND_BACK}), OK, DIRTY_POLYGON, 0, VAL},
    {"CullFace bad", nullptr, OUT, [] { glCullFace(GL_CW); }, u32(AT(polygonState.cull), {GL_BACK}), ENUM, 0, 0, OUT},
    {"FrontFace", nullptr, OUT, [] { glFrontFace(GL_CW); }, u32(AT(polygonState.frontFace), {GL_CW}), OK, DIRTY_POLYGON, 0, VAL},
    {"FrontFace bad", nullptr, OUT, [] { glFrontFace(GL_FRONT); }, u32(AT(polygonState.frontFace), {GL_CCW}), ENUM, 0, 0, OUT},
    {"PolygonMode front line", nullptr, OUT, [] { glPolygonMode(GL_FRONT, GL_LINE); }, u32(AT(polygonState.frontMode), {GL_LINE, GL_FILL}), OK, DIRTY_LINE | DIRTY_POLYGON, 0, VAL},
    {"PolygonMode both points", nullptr, OUT, [] { glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); }, u32(AT(polygonState.frontMode), {GL_POINT, GL_POINT}), OK, DIRTY_POINT | DIRTY_POLYGON, 0, VAL},
    {"PolygonMode bad face keeps DIRTY_LINE", nullptr, OUT, [] { glPolygonMode(0x1234, GL_LINE); }, u32(AT(polygonState.frontMode), {GL_FILL, GL_FILL}), ENUM, DIRTY_LINE, 0, OUT},
    {"PolygonMode mode before face", nullptr, OUT, [] { glPolygonMode(0x1234, 0x1235); }, u32(AT(polygonState.frontMode), {GL_FILL, GL_FILL}), ENUM, 0, 0, OUT},
    {"PolygonOffset", nullptr, OUT, [] { glPolygonOffset(1.5f, -2.0f); }, f32(AT(polygonState.offsetFactor), {1.5f, -2.0f}), OK, DIRTY_POLYGON, 0, VAL},
    {"PolygonStipple converts at once", nullptr, OUT, [] { glPolygonStipple(kStipple); }, u32(AT(span.stipple), {0x8001FF00u, 0}), OK, DIRTY_POLYGON, 0, VAL},
    {"ShadeModel", nullptr, OUT, [] { glShadeModel(GL_FLAT); }, u32(AT(lightingState.shadeModel), {GL_FLAT}), OK, DIRTY_GENERAL, 0, VAL},
    {"ShadeModel bad", nullptr, OUT, [] { glShadeModel(GL_LINE); }, u32(AT(lightingState.shadeModel), {GL_SMOOTH}), ENUM, 0, 0, OUT},

    // Widths and sizes: positive bit patterns only; integer and snapped forms.
    {"LineWidth 0.3", nullptr, OUT, [] { glLineWidth(0.3f); }, f32(AT(lineState.requestedWidth), {0.3f, 0.5f}), OK, DIRTY_LINE, 0, VAL},
    {"LineWidth 0.3 integer", nullptr, OUT, [] { glLineWidth(0.3f); }, u32(AT(lineState.integerWidth), {1}), OK, DIRTY_LINE, 0, VAL},
    {"LineWidth 2.6 snapped", nullptr, OUT, [] { glLineWidth(2.6f); }, f32(AT(lineState.requestedWidth), {2.6f, 2.625f}), OK, DIRTY_LINE, 0, VAL},
    {"LineWidth 2.6 integer", nullptr, OUT, [] { glLineWidth(2.6f); }, u32(AT(lineState.integerWidth), {3}), OK, DIRTY_LINE, 0, VAL},
    {"LineWidth infinity", nullptr, OUT, [] { glLineWidth(kInf); }, u32(AT(lineState.integerWidth), {0x7FFFFFFF}), OK, DIRTY_LINE, 0, VAL},
    {"LineWidth NaN snaps to max", nullptr, OUT, [] { glLineWidth(kNaN); }, f32(AT(lineState.snappedWidth), {10.0f}), OK, DIRTY_LINE, 0, VAL},
    {"LineWidth 0.0", nullptr, OUT, [] { glLineWidth(0.0f); }, f32(AT(lineState.requestedWidth), {1.0f}), VALUE, 0, 0, OUT},
    {"LineWidth -0.0", nullptr, OUT, [] { glLineWidth(-0.0f); }, f32(AT(lineState.requestedWidth), {1.0f}), VALUE, 0, 0, OUT},
    {"LineWidth inside Begin", nullptr, IN, [] { glLineWidth(-1.0f); }, f32(AT(lineState.requestedWidth), {1.0f}), OP, 0, 0, IN},
    {"LineStipple factor 0", nullptr, OUT, [] { glLineStipple(0, 0x0F0F); }, u16(AT(lineState.stipple), {0x0F0F, 1}), OK, DIRTY_LINE, 0, VAL},
    {"LineStipple factor 1000", nullptr, OUT, [] { glLineStipple(1000, 0x00FF); }, u16(AT(lineState.stipple), {0x00FF, 256}), OK, DIRTY_LINE, 0, VAL},
    {"PointSize 2.5", nullptr, OUT, [] { glPointSize(2.5f); }, u32(AT(pointState.integerSize), {3}), OK, DIRTY_POINT, 0, VAL},
    {"PointSize -1", nullptr, OUT, [] { glPointSize(-1.0f); }, f32(AT(pointState.requestedSize), {1.0f}), VALUE, 0, 0, OUT},
    {"PointSize 20 snaps to max", nullptr, OUT, [] { glPointSize(20.0f); }, f32(AT(pointState.requestedSize), {20.0f, 10.0f}), OK, DIRTY_POINT, 0, VAL},
    {"PointParameterf min", nullptr, OUT, [] { glPointParameterfEXT(GL_POINT_SIZE_MIN_EXT, 2.0f); }, f32(AT(pointState.sizeMin), {2.0f}), OK, DIRTY_POINT, 0, VAL},
    {"PointParameterf fade -0.0", nullptr, OUT, [] { glPointParameterfEXT(GL_POINT_FADE_THRESHOLD_SIZE_EXT, -0.0f); }, f32(AT(pointState.fadeThresholdSize), {-0.0f}), OK, DIRTY_POINT, 0, VAL},
    {"PointParameterf negative max", nullptr, OUT, [] { glPointParameterfEXT(GL_POINT_SIZE_MAX_EXT, -1.0f); }, f32(AT(pointState.sizeMax), {10.0f}), VALUE, 0, 0, OUT},
    {"PointParameterf vector name, even inside Begin", nullptr, IN, [] { glPointParameterfEXT(GL_DISTANCE_ATTENUATION_EXT, 1.0f); }, f32(AT(pointState.distanceAttenuation), {1, 0, 0}), ENUM, 0, 0, IN},
    {"PointParameterfv attenuation", nullptr, OUT, [] { const GLfloat v[3] = {0.5f, -1.0f, 2.0f}; glPointParameterfvEXT(GL_DISTANCE_ATTENUATION_EXT, v); }, f32(AT(pointState.distanceAttenuation), {0.5f, -1.0f, 2.0f}), OK, DIRTY_POINT, 0, VAL},
    {"PointParameterfv bad name", nullptr, OUT, [] { const GLfloat v[3] = {}; glPointParameterfvEXT(0x8125, v); }, f32(AT(pointState.sizeMin), {0.0f}), ENUM, 0, 0, OUT},

    // Hints: the mode is checked before the target.
    {"Hint perspective", nullptr, OUT, [] { glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST); }, u32(AT(hintState.perspectiveCorrection), {GL_NICEST}), OK, DIRTY_GENERAL, 0, VAL},
    {"Hint point smooth", nullptr, OUT, [] { glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST); }, u32(AT(hintState.pointSmooth), {GL_FASTEST}), OK, DIRTY_POINT, 0, VAL},
    {"Hint line smooth", nullptr, OUT, [] { glHint(GL_LINE_SMOOTH_HINT, GL_NICEST); }, u32(AT(hintState.lineSmooth), {GL_NICEST}), OK, DIRTY_LINE, 0, VAL},
    {"Hint polygon smooth", nullptr, OUT, [] { glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST); }, u32(AT(hintState.polygonSmooth), {GL_NICEST}), OK, DIRTY_POLYGON, 0, VAL},
    {"Hint fog", nullptr, OUT, [] { glHint(GL_FOG_HINT, GL_NICEST); }, u32(AT(hintState.fog), {GL_NICEST}), OK, DIRTY_GENERAL, 0, VAL},
    {"Hint bad mode, valid target", nullptr, OUT, [] { glHint(GL_FOG_HINT, 0x1234); }, u32(AT(hintState.fog), {GL_DONT_CARE}), ENUM, 0, 0, OUT},
    {"Hint bad target", nullptr, OUT, [] { glHint(0x1234, GL_NICEST); }, u32(AT(hintState.fog), {GL_DONT_CARE}), ENUM, 0, 0, OUT},

    // Fog: the colour is stored scaled (scale 255) with its buffer and byte forms.
    {"Fogfv colour", nullptr, OUT, [] { const GLfloat c[4] = {2.0f, -1.0f, 0.5f, -0.0f}; glFogfv(GL_FOG_COLOR, c); }, f32(AT(fogState.color), {255.0f, 0.0f, 127.5f, 0.0f}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogfv colour buffer form", nullptr, OUT, [] { const GLfloat c[4] = {1.0f, 0.0f, 0.5f, 1.0f}; glFogfv(GL_FOG_COLOR, c); }, f32(AT(fogState.fbColor), {31.0f, 0.0f, 15.5f}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogfv colour bytes", nullptr, OUT, [] { const GLfloat c[4] = {1.0f, 0.0f, 0.5f, 1.0f}; glFogfv(GL_FOG_COLOR, c); }, u8(AT(fogState.byteColor), {255, 0, 127}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogiv colour", nullptr, OUT, [] { const GLint c[4] = {0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 0}; glFogiv(GL_FOG_COLOR, c); }, f32(AT(fogState.color), {255.0f, 0.0f, 255.0f * bitsFloat(0x2F800005), 255.0f * bitsFloat(0x2F800005)}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogf colour is no scalar name", nullptr, IN, [] { glFogf(GL_FOG_COLOR, 1.0f); }, f32(AT(fogState.color), {0, 0, 0, 0}), ENUM, 0, 0, IN},
    {"Fogf density -0.0", nullptr, OUT, [] { glFogf(GL_FOG_DENSITY, -0.0f); }, f32(AT(fogState.density), {-0.0f}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogf density negative", nullptr, OUT, [] { glFogf(GL_FOG_DENSITY, -1.0f); }, f32(AT(fogState.density), {1.0f}), VALUE, 0, 0, OUT},
    {"Fogi density negative", nullptr, OUT, [] { glFogi(GL_FOG_DENSITY, -1); }, f32(AT(fogState.density), {1.0f}), VALUE, 0, 0, OUT},
    {"Fogi linear, start equals end", fogStartAtEnd, OUT, [] { glFogi(GL_FOG_MODE, GL_LINEAR); }, f32(AT(fogState.linearScale), {0.0f}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogf end recomputes linear scale", fogLinear, OUT, [] { glFogf(GL_FOG_END, 5.0f); }, f32(AT(fogState.linearScale), {0.25f}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogf mode truncated", nullptr, OUT, [] { glFogf(GL_FOG_MODE, (GLfloat)GL_EXP2 + 0.75f); }, u32(AT(fogState.mode), {GL_EXP2}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogi mode bad", nullptr, OUT, [] { glFogi(GL_FOG_MODE, 0x1234); }, u32(AT(fogState.mode), {GL_EXP}), ENUM, 0, 0, OUT},
    {"Fogi index masked", nullptr, OUT, [] { glFogi(GL_FOG_INDEX, 0x1F); }, f32(AT(fogState.index), {15.0f}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogf index truncated", nullptr, OUT, [] { glFogf(GL_FOG_INDEX, 6.9f); }, u8(AT(fogState.indexByte), {6}), OK, DIRTY_GENERAL, 0, VAL},
    {"Fogfv bad name", nullptr, OUT, [] { const GLfloat v[4] = {}; glFogfv(0x0B60, v); }, u32(AT(fogState.mode), {GL_EXP}), ENUM, 0, 0, OUT},

    // Lights: the light first, then the name, then the value.
    {"Lightfv diffuse scaled", nullptr, OUT, [] { const GLfloat c[4] = {1.0f, 0.5f, -1.0f, 2.0f}; glLightfv(GL_LIGHT1, GL_DIFFUSE, c); }, f32(AT(lightingState.lightSources[1].diffuse), {255.0f, 127.5f, -255.0f, 510.0f}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightiv ambient", nullptr, OUT, [] { const GLint c[4] = {0x7FFFFFFF, 0, 0, 0}; glLightiv(GL_LIGHT0, GL_AMBIENT, c); }, f32(AT(lightingState.lightSources[0].ambient), {bitsFloat(0x437F000A), 255.0f * bitsFloat(0x2F800005), 255.0f * bitsFloat(0x2F800005), 255.0f * bitsFloat(0x2F800005)}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightfv position to eye space", nullptr, OUT, [] { const GLfloat p[4] = {1, 2, 3, 1}; glLightfv(GL_LIGHT2, GL_POSITION, p); }, f32(AT(lightingState.lightSources[2].eyePosition), {1, 2, 3, 1}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightfv spot direction", nullptr, OUT, [] { const GLfloat d[3] = {0, 0, -2}; glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, d); }, f32(AT(lights.lightDerived[0].spotDirection), {0, 0, -1}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightf cutoff 180", nullptr, OUT, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 45.0f); glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180.0f); }, f32(AT(lightingState.lightSources[0].spotCutoff), {180.0f}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightf cutoff 95", nullptr, OUT, [] { glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 95.0f); }, f32(AT(lightingState.lightSources[0].spotCutoff), {180.0f}), VALUE, 0, 0, OUT},
    {"Lighti cutoff -1", nullptr, OUT, [] { glLighti(GL_LIGHT0, GL_SPOT_CUTOFF, -1); }, f32(AT(lightingState.lightSources[0].spotCutoff), {180.0f}), VALUE, 0, 0, OUT},
    {"Lighti exponent 129", nullptr, OUT, [] { glLighti(GL_LIGHT0, GL_SPOT_EXPONENT, 129); }, f32(AT(lightingState.lightSources[0].spotExponent), {0.0f}), VALUE, 0, 0, OUT},
    {"Lightf exponent 128", nullptr, OUT, [] { glLightf(GL_LIGHT3, GL_SPOT_EXPONENT, 128.0f); }, f32(AT(lightingState.lightSources[3].spotExponent), {128.0f}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightf attenuation -0.0", nullptr, OUT, [] { glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, -0.0f); }, f32(AT(lightingState.lightSources[0].linearAttenuation), {-0.0f}), OK, DIRTY_LIGHTING, 0, VAL},
    {"Lightf attenuation negative", nullptr, OUT, [] { glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, -0.5f); }, f32(AT(lightingState.lightSources[0].quadraticAttenuation), {0.0f}), VALUE, 0, 0, OUT},
    {"Lightfv light 8", nullptr, OUT, [] { const GLfloat c[4] = {}; glLightfv(GL_LIGHT0 + 8, GL_DIFFUSE, c); }, f32(AT(lightingState.lightSources[7].diffuse), {0, 0, 0, 1}), ENUM, 0, 0, OUT},
    {"Lightf light before value", nullptr, OUT, [] { glLightf(GL_LIGHT0 + 8, GL_SPOT_EXPONENT, 500.0f); }, f32(AT(lightingState.lightSources[0].spotExponent), {0.0f}), ENUM, 0, 0, OUT},
    {"Lightf vector name", nullptr, OUT, [] { glLightf(GL_LIGHT0, GL_POSITION, 1.0f); }, f32(AT(lightingState.lightSources[0].position), {0, 0, 1, 0}), ENUM, 0, 0, OUT},
    {"Lightfv inside Begin", nullptr, IN, [] { const GLfloat c[4] = {}; glLightfv(GL_LIGHT0 + 8, 0x1234, c); }, f32(AT(lightingState.lightSources[0].diffuse), {1, 1, 1, 1}), OP, 0, 0, IN},

    {"LightModelfv ambient scaled", nullptr, OUT, [] { const GLfloat c[4] = {0.5f, 2.0f, -1.0f, 1.0f}; glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c); }, f32(AT(lightingState.lightModel.lightModelAmbient), {127.5f, 510.0f, -255.0f, 255.0f}), OK, DIRTY_LIGHTING, 0, VAL},
    {"LightModelf two side -0.0", nullptr, OUT, [] { glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, -0.0f); }, u8(AT(lightingState.lightModel.twoSide), {0}), OK, DIRTY_LIGHTING, 0, VAL},
    {"LightModelf local viewer tiny", nullptr, OUT, [] { glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, kBelowZero); }, u8(AT(lightingState.lightModel.localViewer), {1}), OK, DIRTY_LIGHTING, 0, VAL},
    {"LightModeli two side 5", nullptr, OUT, [] { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 5); }, u8(AT(lightingState.lightModel.twoSide), {1}), OK, DIRTY_LIGHTING, 0, VAL},
    {"LightModelf ambient is no scalar name", nullptr, OUT, [] { glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1.0f); }, f32(AT(lightingState.lightModel.lightModelAmbient), {0.2f, 0.2f, 0.2f, 1.0f}), ENUM, 0, 0, OUT},

    // Materials are legal inside glBegin/glEnd and mark nothing.
    {"Materialfv emission scaled", nullptr, OUT, [] { const GLfloat c[4] = {1.0f, 0.5f, 0, 1}; glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c); }, f32(AT(lightingState.backMaterial.emission), {255.0f, 127.5f, 0, 255.0f}), OK, 0, 0, OUT},
    {"Materialfv diffuse unscaled", nullptr, IN, [] { const GLfloat c[4] = {2.0f, 0.5f, -1, 1}; glMaterialfv(GL_FRONT, GL_DIFFUSE, c); }, f32(AT(lightingState.frontMaterial.diffuse), {2.0f, 0.5f, -1, 1}), OK, 0, 0, IN},
    {"Materialiv ambient unscaled", nullptr, OUT, [] { const GLint c[4] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}; glMaterialiv(GL_BACK, GL_AMBIENT, c); }, f32(AT(lightingState.backMaterial.ambient), {kMaxIntUnit, kMaxIntUnit, kMaxIntUnit, kMaxIntUnit}), OK, 0, 0, OUT},
    {"Materialf shininess 129 inside Begin", nullptr, IN, [] { glMaterialf(GL_FRONT, GL_SHININESS, 129.0f); }, f32(AT(lightingState.frontMaterial.shininess), {0.0f}), VALUE, 0, 0, IN},
    {"Materialf shininess NaN", nullptr, OUT, [] { glMaterialf(GL_FRONT, GL_SHININESS, kNaN); }, f32(AT(lightingState.frontMaterial.shininess), {0.0f}), VALUE, 0, 0, OUT},
    {"Materialf shininess 128", nullptr, OUT, [] { glMaterialf(GL_BACK, GL_SHININESS, 128.0f); }, f32(AT(lightingState.backMaterial.shininess), {128.0f}), OK, 0, 0, OUT},
    {"Materialfv index offset", nullptr, OUT, [] { const GLfloat v = 3.0f; glMaterialfv(GL_FRONT, GL_INDEX_OFFSET, &v); }, f32(AT(lightingState.frontMaterial.indexOffset), {3.0f}), OK, 0, 0, OUT},
    {"Materialf index offset refused", nullptr, OUT, [] { glMaterialf(GL_FRONT, GL_INDEX_OFFSET, 3.0f); }, f32(AT(lightingState.frontMaterial.indexOffset), {0.0f}), ENUM, 0, 0, OUT},
    {"Materiali index shift", nullptr, OUT, [] { glMateriali(GL_FRONT, GL_INDEX_SHIFT, -2); }, f32(AT(lightingState.frontMaterial.indexShift), {-2.0f}), OK, 0, 0, OUT},
    {"Materialfv colour indexes", nullptr, OUT, [] { const GLfloat v[3] = {1, 2, 3}; glMaterialfv(GL_FRONT, GL_COLOR_INDEXES, v); }, f32(AT(lightingState.frontMaterial.ambientIndex), {1, 3, 2}), OK, 0, 0, OUT},
    {"Materialfv face before name", nullptr, OUT, [] { const GLfloat v[4] = {}; glMaterialfv(0x1234, 0x1234, v); }, f32(AT(lightingState.frontMaterial.ambient), {0.2f, 0.2f, 0.2f, 1.0f}), ENUM, 0, 0, OUT},

    {"ColorMaterial", nullptr, OUT, [] { glColorMaterial(GL_BACK, GL_EMISSION); }, u32(AT(lightingState.colorMaterialFace), {GL_BACK, GL_EMISSION}), OK, 0, 0, OUT},
    {"ColorMaterial bad mode", nullptr, OUT, [] { glColorMaterial(GL_BACK, GL_SHININESS); }, u32(AT(lightingState.colorMaterialFace), {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE}), ENUM, 0, 0, OUT},
    {"ColorMaterial inside Begin", nullptr, IN, [] { glColorMaterial(GL_BACK, GL_EMISSION); }, u32(AT(lightingState.colorMaterialFace), {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE}), OP, 0, 0, IN},
};

// Adds nothing to StateTest; it gives the two table tests a suite name of their own.
class SetterTable : public StateTest {};

// Runs each row on a fresh context and compares the error, the stored bits, both dirty masks and
// the begin mode. The checks are EXPECTs, so one failing row does not hide the rest.
TEST_F(SetterTable, StoresReportsAndMarksAsListed) {
  for (const SetterCase &c : kSetterCases) {
    SCOPED_TRACE(c.name);
    // The test framework has already called SetUp once and will call TearDown once more at the
    // end, so tearing down first keeps the pairs balanced. The context released here is the
    // previous row's, and a leak reported at this point stems from that row, not from the one
    // named in the trace.
    TearDown();
    SetUp();
    if (c.setup) c.setup(gc);
    // Set after the setup step and directly, without glBegin, so that no other state changes with
    // it.
    gc->beginMode = c.beginBefore;
    c.call();
    // Comes right after the call, and clears the error as it reads it.
    EXPECT_EQ(takeError(), c.error);
    for (int i = 0; i < c.stored.count; i++) {
      // Compares integers even for floats, which tells 0.0 from -0.0 and lets a result be off by
      // not even one bit.
      EXPECT_EQ(readBits(c.stored, gc, i), c.stored.bits[i]) << "value " << i;
    }
    EXPECT_EQ(gc->dirtyMask, c.dirty);
    EXPECT_EQ(gc->derivedDirtyMask, c.derived);
    EXPECT_EQ(gc->beginMode, c.beginAfter);
  }
}

// Every failing row leaves the whole record as it was, except the pending error (and the one
// documented early dirty bit of glPolygonMode).
TEST_F(SetterTable, FailingCommandChangesNoState) {
  // The comparison spans the complete record, padding included. That works because both images
  // come from the same object, whose padding is not expected to change either.
  const size_t size = sizeof(GlContext);
  // One buffer serves all rows. The loop has no early exit, since EXPECT macros do not return, so
  // the free at the end is reached.
  unsigned char *before = (unsigned char *)malloc(size);
  for (const SetterCase &c : kSetterCases) {
    // Rows that succeed are meant to change state and are left to the test above.
    if (c.error == GL_NO_ERROR) continue;
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.setup) c.setup(gc);
    gc->beginMode = c.beginBefore;
    // The lights live outside the record, which holds just a pointer to them. Comparing the record
    // alone would miss a refused glLight that had already written its value.
    LightSource lightsBefore[8];
    memcpy(lightsBefore, ctx.lights, sizeof lightsBefore);
    // Taken after the setup step and the begin mode, so that the difference shows the command's
    // effect alone.
    memcpy(before, gc, size);
    c.call();
    // Any error will do here; the exact code is checked by the other test.
    EXPECT_NE(gc->error, (GLenum)GL_NO_ERROR);
    // The snapshot was taken with no error pending, so the error has to go before the comparison.
    gc->error = GL_NO_ERROR;
    // For all but the one glPolygonMode row the listed mask is 0 and this line changes nothing, so
    // a stray dirty bit still makes the comparison fail.
    gc->dirtyMask &= ~c.dirty;
    EXPECT_EQ(memcmp(before, gc, size), 0);
    EXPECT_EQ(memcmp(lightsBefore, ctx.lights, sizeof lightsBefore), 0);
  }
  free(before);
}

// Two commands fail in turn, first with an invalid value, then with an invalid enum. The later
// error must not replace the pending one, so the order of the calls matters.
TEST_F(StateTest, FirstErrorStaysPending) {
  glLineWidth(0.0f);
  glDepthFunc(0x1234);
  EXPECT_EQ(takeError(), (GLenum)GL_INVALID_VALUE);
}

// Checks that skipping, bit order and row length are applied before the pattern is stored, and
// that the converted words follow at once.
TEST_F(StateTest, PolygonStippleUnpacksWithTheUnpackModes) {
  // Rows of 6 bytes (48 pixels, alignment 2), one row and 4 pixels skipped, LSB first.
  GLubyte image[6 * 33] = {};
  // Fills the 32 rows the stipple uses. Image row 0 stays zero, as it is the one to be skipped,
  // which is why the image has 33 rows.
  for (int row = 0; row < 32; row++) {
    GLubyte *r = image + 6 * (row + 1);
    r[0] = 0xF0;                // pixels 4..7 LSB-first: columns 0..3 of the stipple
    // Set in odd rows alone, so that neighbouring rows differ and a row offset error shows. Column
    // 28 is pixel 32 less the 4 skipped.
    r[4] = (GLubyte)(row & 1);  // pixel 32: column 28
  }
  // At 48 pixels a row takes 6 bytes, already a multiple of 2. The fixture's alignment of 4 would
  // round it up to 8 and shift every row after the first.
  gc->pixel.unpackModes = PixelStoreModes{0, 1, 48, 1, 4, 2};
  glPolygonStipple(image);
  EXPECT_EQ(takeError(), (GLenum)GL_NO_ERROR);
  // The stored pattern is most significant bit first whatever the source order: columns 0 to 3
  // fill the upper half of the first byte.
  EXPECT_EQ(gc->polygonStipple[0], 0xF0);
  // Column 0 is bit 31 of the word, so columns 0 to 3 give 0xF0000000. Row 0 is even and has
  // nothing in column 28.
  EXPECT_EQ(gc->span.stipple[0], 0xF0000000u);
  // Column 28 is bit 31 - 28 = 3, which adds 0x8 in this odd row.
  EXPECT_EQ(gc->span.stipple[1], 0xF0000008u);
  // The conversion goes through the procedure slot, once per command and without waiting for
  // validation.
  EXPECT_EQ(g_calls.convertStipple, 1);
}

// A material change between glBegin and glEnd must not affect vertices already given, so these are
// finished first. The current colour is then applied again, because colour material is on.
TEST_F(StateTest, MaterialInsideBeginFinishesVerticesAndFollowsColorMaterial) {
  // Set directly, since glEnable could call the same procedures and disturb the counts.
  gc->enables.enableFlags |= ENABLE_COLOR_MATERIAL;
  gc->beginMode = BEGIN_MODE_INSIDE;
  // Raised by hand, as no vertices are sent here. The stub leaves it as it is.
  gc->vertices.finishNeeds = 1;
  glMaterialf(GL_FRONT, GL_SHININESS, 5.0f);
  EXPECT_EQ(g_calls.finishVertices, 1);
  EXPECT_EQ(g_calls.applyColor, 1);
  gc->beginMode = BEGIN_MODE_OUTSIDE;
  // Outside glBegin the same command must not finish vertices, so the count stays at 1.
  glMaterialf(GL_FRONT, GL_SHININESS, 6.0f);
  EXPECT_EQ(g_calls.finishVertices, 1);
}

// While colour material is off, glColorMaterial must not call the pick procedure. Once it is on, a
// change picks the procedures again and applies the current colour.
TEST_F(StateTest, ColorMaterialRepicksOnlyWhileEnabled) {
  glColorMaterial(GL_FRONT, GL_DIFFUSE);
  EXPECT_EQ(g_calls.pickColorMaterial, 0);
  gc->enables.enableFlags |= ENABLE_COLOR_MATERIAL;
  // Uses another mode than the first call, so it is a real change and not a repeat of the stored
  // setting.
  glColorMaterial(GL_FRONT, GL_SPECULAR);
  EXPECT_EQ(g_calls.pickColorMaterial, 1);
  EXPECT_EQ(g_calls.applyColor, 1);
}

// Covers both forms of the spot direction: the light source keeps it unnormalised with a fourth
// component taken from the position, and the derived record keeps the unit vector.
TEST_F(StateTest, SpotDirectionUsesLightPositionAndStaleInverse) {
  // A w of 2 makes the division visible; with w at 1 it could be left out unnoticed.
  const GLfloat p[4] = {0, 0, 4, 2};
  glLightfv(GL_LIGHT0, GL_POSITION, p);
  // Set after the position call, so the one expected update belongs to the direction. The stub
  // keeps the inverse an identity, hence the direction arrives unchanged.
  ctx.modelview.inverseStale = 1;
  const GLfloat d[3] = {0, 3, 4};
  glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, d);
  EXPECT_EQ(g_calls.updateInverse, 1);
  const GLfloat *s = ctx.lights[0].spotDirection;
  EXPECT_FLOAT_EQ(s[0], 0.0f);
  EXPECT_FLOAT_EQ(s[1], 3.0f);
  EXPECT_FLOAT_EQ(s[2], 4.0f);
  // Here p . d is 4 * 4 = 16, and dividing by 2 gives 8 before the sign is turned.
  EXPECT_FLOAT_EQ(s[3], -8.0f);  // -(p . d) / p.w
  // The length of (0, 3, 4) is 5, so the unit vector is (0, 0.6, 0.8).
  EXPECT_FLOAT_EQ(ctx.derived[0].spotDirection[1], 0.6f);
  EXPECT_FLOAT_EQ(ctx.derived[0].spotDirection[2], 0.8f);
}

}  // namespace

namespace {

// The colour conversions shared with the queries and lighting (colour scales 255).
TEST_F(StateTest, ColorConversions) {
  GLfloat f[4];
  // Full, half and zero intensity at a scale of 255, then twice full intensity to reach the
  // saturating path.
  const GLfloat scaled[4] = {255.0f, 127.5f, 0.0f, 510.0f};
  GLint i[4];
  __glUnscaleColorInt(gc, i, scaled);
  // Half of uintScale, 4294964992 / 2, and so slightly below the largest integer. Half intensity
  // in the next line is half of that again.
  EXPECT_EQ(i[0], 2147482496);
  EXPECT_EQ(i[1], 1073741248);
  EXPECT_EQ(i[2], 0);
  EXPECT_EQ(i[3], 0x7FFFFFFF);  // above full intensity saturates

  __glUnscaleColor(gc, f, scaled);
  EXPECT_FLOAT_EQ(f[1], 0.5f);

  // One value for each path of the clamp: negative zero, below the range, above it, and a NaN.
  const GLfloat raw[4] = {-0.0f, -3.0f, 300.0f, kNaN};
  __glClampToScale(gc, f, raw);
  // Looks at the bits because -0.0 would pass a float comparison with 0.0. This clamp yields
  // positive zero, unlike __glClampColor further down.
  EXPECT_EQ(floatBits(f[0]), 0u);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 255.0f);
  __glClampScaledColor(gc, f, raw);
  EXPECT_EQ(f[3], 255.0f);  // positive NaN: above the scale

  // The same kinds of input in unscaled form, with 1.0 as the upper bound.
  const GLfloat unit[4] = {0.5f, 2.0f, -1.0f, -0.0f};
  // Clamps to 0..1 and multiplies by 255: 0.5 gives 127.5, 2.0 is cut to full scale and -1.0 to
  // zero.
  __glClampAndScaleColor(gc, f, unit);
  EXPECT_EQ(f[0], 127.5f);
  EXPECT_EQ(f[1], 255.0f);
  EXPECT_EQ(f[2], 0.0f);
  __glClampColor(gc, f, unit);
  // Only the bits show that the sign survived.
  EXPECT_EQ(floatBits(f[3]), 0x80000000u);  // -0.0 stays

  // Integers map as (2 * i + 1) * uintInvScale, so 0 is not quite zero and the two ends come out
  // near 1 and -1.
  const GLint ints[4] = {0x7FFFFFFF, -0x7FFFFFFF - 1, -1, 0};
  __glScaleIntColorClamp(gc, f, ints);
  // Without the clamp the largest integer would give kMaxIntUnit, as in the Materialiv row. The
  // result is 1.0 and not 255.0: this conversion does not apply the colour scale.
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.0f);  // (2 * -1 + 1) is negative
  // Zero maps to uintInvScale itself, tiny but positive, and the clamp must leave it alone.
  EXPECT_GT(f[3], 0.0f);
}

}  // namespace
