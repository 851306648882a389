// A fuzzer for the GL command stream: bytes are decoded into a sequence of OpenGL 1.1 calls made
// through opengl32 into a 64 x 64 window, with arguments drawn from valid, boundary and bad values
// (NaN, infinities, huge, negative, wrong enums). Built with the sanitizers it reports what goes
// wrong inside the driver; without them it finds crashes only.
//
//   gl_fuzz FILE|DIR...            runs each file (each file of a directory) once: the regression run
//   gl_fuzz --seconds N [--seed S] [--limit L]
//                                  runs random inputs until N seconds have passed, printing the
//                                  count; an input that takes longer than L seconds is a hang
//
// Inputs are short; every pointer handed to GL points into buffers of this program that are large
// enough for any size the decoder can pick, so a report is the driver's fault, never the caller's.
// A random run keeps the input being run in gl_fuzz-current.bin, so that it is on disk when a
// sanitizer report or a crash ends the process; a run that ends normally removes the file.
#include <dirent.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz_watchdog.h"
#include "opengl32/front.h"

namespace {

// Side of the square window and the largest size pickSize returns. The size of gBytes is worked
// out from it, so a larger size in pickSize needs a larger kSize as well.
const int kSize = 64;

// A read cursor over bytes owned by the caller, which must outlive it. The picking functions below
// advance at through byte(), so the order in which a command draws its arguments is part of the
// input format.
struct Input {
  const uint8_t *data;
  size_t size, at;
};

// Past the end this gives 0 and leaves at where it is, so a command cut off by the end of the
// input still gets all its arguments. From there on pickFloat, pickInt and pickSize give 0 and
// pickEnum gives its first valid entry. It also makes an empty input with a null data pointer
// harmless, since data is not read.
uint8_t byte(Input &in) { return in.at < in.size ? in.data[in.at++] : 0; }
bool more(const Input &in) { return in.at < in.size; }

// pickFloat indexes this by a byte of the input, so adding or reordering entries changes what
// saved inputs do.
const float kFloats[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 64.0f, -64.0f, 0.25f, 1e-38f, 1e-45f,
                         1e6f, -1e6f, 4e9f, -4e9f, 1e30f, -1e30f, 3.4e38f, -3.4e38f,
                         NAN, INFINITY, -INFINITY, -0.0f, 0.999f, 1.001f};
const int kFloatCount = sizeof kFloats / sizeof kFloats[0];

const GLint kInts[] = {0, 1, -1, 2, 3, 4, 8, 16, 32, 63, 64, 65, 255, 256, 65535, INT_MAX, INT_MIN,
                       0x7FFFFFF0, -0x7FFFFFFF, 1 << 20, -2, 7};
const int kIntCount = sizeof kInts / sizeof kInts[0];

// Mostly ordinary values in [-2, 2), otherwise one of the boundary and bad ones.
float pickFloat(Input &in) {
  // With 24 table entries, bytes 0 to 47 take a table value, each entry being reachable by two
  // bytes: 18 and 42 both give NAN. Any other byte is followed by a second one read as signed:
  // 0x40 gives 64 / 64 = 1.0, 0x80 gives -2.0.
  uint8_t b = byte(in);
  if (b < 2 * kFloatCount) return kFloats[b % kFloatCount];
  return (float)(int8_t)byte(in) / 64.0f;
}

GLint pickInt(Input &in) {
  // Same scheme as pickFloat: 22 entries, so bytes 0 to 43 pick from the table, and the rest read
  // one more byte for a value from -128 to 127.
  uint8_t b = byte(in);
  if (b < 2 * kIntCount) return kInts[b % kIntCount];
  return (GLint)(int8_t)byte(in);
}

// Sizes for buffers of this program: never more than kSize, sometimes negative.
GLsizei pickSize(Input &in) {
  // The sizes 3, 5 and 31 are no powers of two and -1 is no size at all, so calls that must refuse
  // a size get their chance. No entry may exceed kSize, or pixel transfers could run past gBytes.
  static const GLsizei sizes[] = {0, 1, 2, 3, 4, 8, 16, 31, 32, 64, -1, 5};
  return sizes[byte(in) % (sizeof sizes / sizeof sizes[0])];
}

// One of the given enums, or now and then a wrong one.
GLenum pickEnum(Input &in, std::initializer_list<GLenum> valid) {
  // Some of these are real enums that are wrong in most places but not everywhere: 0 is GL_POINTS
  // for a primitive and GL_ZERO for a blend factor, and GL_FLOAT is a valid array type.
  static const GLenum wrong[] = {0, 0xFFFF, GL_FLOAT, 0x7FFFFFFF, GL_LIGHT0 + 8, GL_TEXTURE_2D};
  uint8_t b = byte(in);
  // Bytes 240 to 255, 16 of 256, give a wrong enum: 241 % 6 = 1 picks 0xFFFF. The valid list must
  // not be empty, since its size is the divisor below.
  if (b >= 240) return wrong[b % (sizeof wrong / sizeof wrong[0])];
  return valid.begin()[b % valid.size()];
}

GLenum pickCap(Input &in) {
  return pickEnum(in, {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_LIGHTING,
                       GL_LIGHT0, GL_LIGHT7, GL_TEXTURE_2D, GL_TEXTURE_1D, GL_FOG, GL_DITHER,
                       GL_ALPHA_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL,
                       GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT, GL_COLOR_MATERIAL,
                       GL_NORMALIZE, GL_CLIP_PLANE0, GL_CLIP_PLANE5, GL_LINE_STIPPLE,
                       GL_POLYGON_STIPPLE, GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH,
                       GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_AUTO_NORMAL, GL_MAP1_VERTEX_3,
                       GL_MAP2_VERTEX_3, GL_LOGIC_OP, GL_COLOR_LOGIC_OP});
}

GLenum pickPrimitive(Input &in) {
  return pickEnum(in, {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_LINE_LOOP, GL_TRIANGLES,
                       GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_QUADS, GL_QUAD_STRIP, GL_POLYGON});
}

GLenum pickFace(Input &in) { return pickEnum(in, {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}); }

// Buffers GL may read or write through pointers handed to it.
alignas(16) uint8_t gBytes[kSize * kSize * 16 * 2];
// Scratch for float arguments, refilled by one command after another. It has to be global because
// the array pointers set in cmdArrays keep pointing here after that command returns. The largest
// fill is the 320 floats of cmdEval.
alignas(16) GLfloat gFloats[1024];
// GL keeps the addresses given to glFeedbackBuffer and glSelectBuffer and writes there during
// later drawing, so these two are global and apart from the scratch buffers.
GLfloat gFeedback[512];
GLuint gSelect[256];
// First name of the lists last generated. It is 0 when glGenLists was refused or asked for no
// lists, and then gListBase + 0 is a name glNewList must refuse.
GLuint gListBase;

void fillFloats(Input &in, GLfloat *out, int n) {
  for (int k = 0; k < n; k++) out[k] = pickFloat(in);
}

typedef void (*Command)(Input &in);

void cmdVertices(Input &in) {
  GLenum mode = pickPrimitive(in);
  // At most 8 vertices, fewer when the input runs out. glEnd follows in either case, so the
  // command does not leave its own primitive open. After a refused mode the vertices arrive
  // outside any primitive.
  int n = byte(in) % 9;
  glBegin(mode);
  for (int k = 0; k < n && more(in); k++) {
    // Values 4 to 7 set no attribute, so about half the vertices reuse the current color, normal
    // and texture coordinates.
    switch (byte(in) % 8) {
      case 0: glColor4f(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
      case 1: glNormal3f(pickFloat(in), pickFloat(in), pickFloat(in)); break;
      case 2: glTexCoord4f(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
      case 3: glEdgeFlag(byte(in) & 1); break;
      default: break;
    }
    switch (byte(in) % 4) {
      case 0: glVertex2f(pickFloat(in), pickFloat(in)); break;
      case 1: glVertex3f(pickFloat(in), pickFloat(in), pickFloat(in)); break;
      case 2: glVertex4f(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
      default: glVertex2i(pickInt(in), pickInt(in)); break;
    }
  }
  glEnd();
}

void cmdRect(Input &in) { glRectf(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); }
// The four values are independent and may be extremes, such as x = INT_MAX with a width of 1,
// where a plain x + width overflows an int. The scissor box below gets the same treatment.
void cmdViewport(Input &in) { glViewport(pickInt(in), pickInt(in), pickInt(in), pickInt(in)); }
void cmdScissor(Input &in) { glScissor(pickInt(in), pickInt(in), pickInt(in), pickInt(in)); }
void cmdEnable(Input &in) { glEnable(pickCap(in)); }
void cmdDisable(Input &in) { glDisable(pickCap(in)); }
void cmdPolygonMode(Input &in) { glPolygonMode(pickFace(in), pickEnum(in, {GL_POINT, GL_LINE, GL_FILL})); }
void cmdPolygonOffset(Input &in) { glPolygonOffset(pickFloat(in), pickFloat(in)); }
void cmdShadeModel(Input &in) { glShadeModel(pickEnum(in, {GL_FLAT, GL_SMOOTH})); }
void cmdCullFace(Input &in) { glCullFace(pickFace(in)); }
void cmdFrontFace(Input &in) { glFrontFace(pickEnum(in, {GL_CW, GL_CCW})); }
void cmdDepthFunc(Input &in) {
  glDepthFunc(pickEnum(in, {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS}));
}
void cmdDepthRange(Input &in) { glDepthRange(pickFloat(in), pickFloat(in)); }
void cmdDepthMask(Input &in) { glDepthMask(byte(in) & 1); }
void cmdColorMask(Input &in) { glColorMask(byte(in) & 1, byte(in) & 1, byte(in) & 1, byte(in) & 1); }
void cmdBlendFunc(Input &in) {
  // One list serves both factors, although GL 1.1 takes some of them on one side only:
  // GL_SRC_COLOR is no source factor and GL_SRC_ALPHA_SATURATE no destination factor. These pairs
  // test the refusal.
  std::initializer_list<GLenum> f = {GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE};
  glBlendFunc(pickEnum(in, f), pickEnum(in, f));
}
void cmdAlphaFunc(Input &in) { glAlphaFunc(pickEnum(in, {GL_LESS, GL_GREATER, GL_ALWAYS, GL_EQUAL}), pickFloat(in)); }
void cmdStencil(Input &in) {
  glStencilFunc(pickEnum(in, {GL_NEVER, GL_LESS, GL_EQUAL, GL_ALWAYS, GL_NOTEQUAL}), pickInt(in), (GLuint)pickInt(in));
  std::initializer_list<GLenum> ops = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
  glStencilOp(pickEnum(in, ops), pickEnum(in, ops), pickEnum(in, ops));
  glStencilMask((GLuint)pickInt(in));
}
void cmdLogicOp(Input &in) { glLogicOp(pickEnum(in, {GL_CLEAR, GL_XOR, GL_COPY, GL_INVERT, GL_SET, GL_NAND})); }
void cmdClear(Input &in) {
  glClearColor(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in));
  glClearDepth(pickFloat(in));
  glClearStencil(pickInt(in));
  glClearIndex(pickFloat(in));
  glClearAccum(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in));
  GLbitfield bits = 0;
  // One byte selects the buffers, so combined clears come up as often as single ones: 5 clears
  // color and stencil together.
  uint8_t b = byte(in);
  if (b & 1) bits |= GL_COLOR_BUFFER_BIT;
  if (b & 2) bits |= GL_DEPTH_BUFFER_BIT;
  if (b & 4) bits |= GL_STENCIL_BUFFER_BIT;
  if (b & 8) bits |= GL_ACCUM_BUFFER_BIT;
  if (b & 16) bits |= 0x80000000u;  // a bit that is no buffer
  glClear(bits);
}
void cmdMatrix(Input &in) {
  // The mode stays set for later commands, and a wrong one leaves the previous mode in force.
  // Pushes and pops below are not paired, so the stacks can be driven past both ends.
  glMatrixMode(pickEnum(in, {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}));
  switch (byte(in) % 10) {
    case 0: glLoadIdentity(); break;
    case 1: glOrtho(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
    case 2: glFrustum(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
    case 3: glTranslatef(pickFloat(in), pickFloat(in), pickFloat(in)); break;
    case 4: glRotatef(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
    case 5: glScalef(pickFloat(in), pickFloat(in), pickFloat(in)); break;
    case 6: glPushMatrix(); break;
    case 7: glPopMatrix(); break;
    case 8:
      fillFloats(in, gFloats, 16);
      glLoadMatrixf(gFloats);
      break;
    default:
      fillFloats(in, gFloats, 16);
      glMultMatrixf(gFloats);
      break;
  }
}

// Lists that call lists: a list recording two calls of itself runs 2^64 calls through the nesting
// limit of 64, which is the caller's doing and no finding. So a list being compiled records at most
// one call (of one list); the chains still reach the nesting limit.
bool gCompiling;
int gCallsRecorded;

// Whether a list is being compiled, asked after glNewList and glEndList. A query refused (inside
// glBegin) writes nothing, and then neither call changed anything.
void noteCompiling() {
  // The -1 marks a query that wrote nothing, as GL_LIST_INDEX is otherwise 0 or the name of the
  // open list. The driver is asked, rather than the call assumed to have worked, because glNewList
  // may have been refused for a bad name or mode. glGetIntegerv runs at once even while a list is
  // being compiled.
  GLint index = -1;
  glGetIntegerv(GL_LIST_INDEX, &index);
  if (index >= 0) gCompiling = index != 0;
}

// Outside a list the short circuit lets the call pass without counting it. While compiling, the
// first request sees 0 and passes; the next sees 1 and is refused.
bool mayCallLists() { return !gCompiling || gCallsRecorded++ == 0; }

void cmdLists(Input &in) {
  switch (byte(in) % 6) {
    case 0: gListBase = glGenLists(pickSize(in)); break;
    case 1:
      gCallsRecorded = 0;
      glNewList(gListBase + byte(in) % 4, pickEnum(in, {GL_COMPILE, GL_COMPILE_AND_EXECUTE}));
      noteCompiling();
      break;
    case 2:
      glEndList();
      noteCompiling();
      break;
    case 3: {
      // The list name is drawn before the permission is asked, so a refused call uses up the same
      // input bytes as an allowed one and the following commands decode alike. Case 4 keeps to
      // this too.
      GLuint list = gListBase + byte(in) % 4;
      if (mayCallLists()) glCallList(list);
      break;
    }
    case 4: {
      GLenum type = pickEnum(in, {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT,
                                  GL_UNSIGNED_INT, GL_FLOAT, GL_2_BYTES, GL_3_BYTES, GL_4_BYTES});
      GLsizei n = byte(in) % 8;
      bool may = mayCallLists();
      // A glCallLists of several names would record several calls at once, so while compiling it
      // is cut to one: n = 5 becomes 1. Outside a list n stays as drawn, 0 to 7.
      GLsizei called = may ? (gCompiling && n > 1 ? 1 : n) : 0;
      if (type == GL_FLOAT) {
        fillFloats(in, gFloats, n);
        if (may) glCallLists(called, type, gFloats);
      } else {
        // 32 bytes cover the largest read, 7 names of GL_4_BYTES making 28. As single bytes the
        // values 0 to 4 reach the four names that case 1 may define and one beyond.
        for (int k = 0; k < 32; k++) gBytes[k] = byte(in) % 5;
        glListBase(byte(in) & 1 ? gListBase : (GLuint)pickInt(in));
        if (may) glCallLists(called, type, gBytes);
      }
      break;
    }
    default: glDeleteLists((GLuint)pickInt(in), pickInt(in)); break;
  }
}
void cmdLight(Input &in) {
  GLenum light = pickEnum(in, {GL_LIGHT0, GL_LIGHT1, GL_LIGHT7});
  GLenum pname = pickEnum(in, {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION, GL_SPOT_DIRECTION,
                               GL_SPOT_EXPONENT, GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION,
                               GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION});
  // Four floats are the most that any of these names reads, so the fill does not depend on pname;
  // the same holds for materials and fog.
  fillFloats(in, gFloats, 4);
  glLightfv(light, pname, gFloats);
  fillFloats(in, gFloats, 4);
  glLightModelfv(pickEnum(in, {GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_LIGHT_MODEL_TWO_SIDE}), gFloats);
}
void cmdMaterial(Input &in) {
  GLenum pname = pickEnum(in, {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS,
                               GL_AMBIENT_AND_DIFFUSE, GL_COLOR_INDEXES});
  fillFloats(in, gFloats, 4);
  glMaterialfv(pickFace(in), pname, gFloats);
  glColorMaterial(pickFace(in), pickEnum(in, {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE}));
}
void cmdFog(Input &in) {
  GLenum pname = pickEnum(in, {GL_FOG_MODE, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_FOG_COLOR, GL_FOG_INDEX});
  fillFloats(in, gFloats, 4);
  // The mode is an enum passed as a float. fillFloats would hardly ever hit one, so a picked enum
  // replaces the first value; GL_LINEAR, 9729, is exact in a float.
  if (pname == GL_FOG_MODE) gFloats[0] = (GLfloat)pickEnum(in, {GL_LINEAR, GL_EXP, GL_EXP2});
  glFogfv(pname, gFloats);
}
void cmdClipPlane(Input &in) {
  GLdouble eq[4] = {pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)};
  glClipPlane(pickEnum(in, {GL_CLIP_PLANE0, GL_CLIP_PLANE3, GL_CLIP_PLANE5}), eq);
}
void cmdSizes(Input &in) {
  glPointSize(pickFloat(in));
  glLineWidth(pickFloat(in));
  glLineStipple(pickInt(in), (GLushort)pickInt(in));
}
void cmdRenderMode(Input &in) {
  switch (byte(in) % 4) {
    case 0:
      // The size is a single byte, so it stays at or below 255 and within the 512 floats of
      // gFeedback. The select buffer gets at most 255 of its 256 entries.
      glFeedbackBuffer(byte(in) % 512, pickEnum(in, {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE, GL_4D_COLOR_TEXTURE}), gFeedback);
      break;
    case 1: glSelectBuffer(byte(in) % 256, gSelect); break;
    // Nothing makes sure that a buffer was given first, so GL_FEEDBACK or GL_SELECT may be asked
    // for without one, which GL must refuse.
    default: glRenderMode(pickEnum(in, {GL_RENDER, GL_FEEDBACK, GL_SELECT})); break;
  }
}
// The name stack counts only in selection mode and glPassThrough only in feedback mode. In other
// modes these calls should have no effect, which is tested here as well.
void cmdNames(Input &in) {
  switch (byte(in) % 5) {
    case 0: glInitNames(); break;
    case 1: glPushName((GLuint)pickInt(in)); break;
    case 2: glPopName(); break;
    case 3: glLoadName((GLuint)pickInt(in)); break;
    default: glPassThrough(pickFloat(in)); break;
  }
}
// Pushes and pops come unpaired, so the attribute stack can overflow and underflow, and a mask
// drawn by pickInt may hold bits that name no group.
void cmdAttrib(Input &in) {
  if (byte(in) & 1)
    glPushAttrib(byte(in) & 1 ? GL_ALL_ATTRIB_BITS : (GLbitfield)pickInt(in));
  else
    glPopAttrib();
}
void cmdArrays(Input &in) {
  // 16 vertices of at most 4 doubles each, at a stride of at most 64 bytes.
  fillFloats(in, gFloats, 256);
  GLenum type = pickEnum(in, {GL_FLOAT, GL_SHORT, GL_INT, GL_DOUBLE});
  // A multiple of 8 from 0 to 64, which keeps GLdouble elements aligned; 0 means tightly packed.
  // The last of 16 vertices then ends at byte 15 * 64 + 32 = 992, well within gFloats.
  GLsizei stride = (byte(in) % 9) * 8;
  // Valid arrays first: a refused pointer call must not leave an enabled array at address 0.
  glVertexPointer(2, GL_FLOAT, 0, gFloats);
  glColorPointer(3, GL_FLOAT, 0, gFloats + 64);
  // If type is one of the wrong enums, GL refuses this call and the two-float array set above
  // stays in force.
  glVertexPointer(2 + byte(in) % 3, type, stride, gFloats);
  glColorPointer(3 + byte(in) % 2, GL_FLOAT, 0, gFloats + 64);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (byte(in) & 1)
    glEnableClientState(GL_COLOR_ARRAY);
  else
    glDisableClientState(GL_COLOR_ARRAY);
  // first is at most 7 and count at most 8, so glDrawArrays reaches element 14 at the furthest.
  // Indices below are taken modulo 16 for the same bound.
  GLint first = byte(in) % 8;
  GLsizei count = byte(in) % 9;
  switch (byte(in) % 3) {
    case 0: glDrawArrays(pickPrimitive(in), first, count); break;
    case 1: {
      // Eight entries match the largest count. GL reads the indices during the call, also when it
      // records a list, so a local array is enough.
      GLuint indices[8];
      for (GLuint &i : indices) i = byte(in) % 16;
      glDrawElements(pickPrimitive(in), count, GL_UNSIGNED_INT, indices);
      break;
    }
    default:
      glBegin(pickPrimitive(in));
      for (GLsizei k = 0; k < count; k++) glArrayElement(byte(in) % 16);
      glEnd();
      break;
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}
void cmdPixels(Input &in) {
  // The largest transfer is 64 x 64 pixels of GL_RGBA at 4 bytes a component, 65536 bytes, half of
  // gBytes. This relies on no command changing the pixel store state: a row length or skip could
  // make GL reach further.
  GLsizei w = pickSize(in), h = pickSize(in);
  GLenum format = pickEnum(in, {GL_RGBA, GL_RGB, GL_LUMINANCE, GL_DEPTH_COMPONENT, GL_STENCIL_INDEX, GL_RED});
  GLenum type = pickEnum(in, {GL_UNSIGNED_BYTE, GL_FLOAT, GL_UNSIGNED_SHORT, GL_BYTE, GL_INT});
  switch (byte(in) % 5) {
    case 0: glRasterPos4f(pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in)); break;
    // What is read back stays in gBytes and becomes the source of later glDrawPixels, glBitmap and
    // glTexImage2D calls.
    case 1: glReadPixels(pickInt(in), pickInt(in), w, h, format, type, gBytes); break;
    case 2: glDrawPixels(w, h, format, type, gBytes); break;
    case 3: glBitmap(w, h, pickFloat(in), pickFloat(in), pickFloat(in), pickFloat(in), gBytes); break;
    default: glPixelZoom(pickFloat(in), pickFloat(in)); break;
  }
}
void cmdTexture(Input &in) {
  switch (byte(in) % 4) {
    case 0: {
      GLsizei w = pickSize(in), h = pickSize(in);
      // The remainder keeps the sign, so the level runs from -11 to 11 and may be invalid. A
      // border is counted within w and h, so it does not enlarge the read: with border 1 a width
      // of 4 means 2 texels and their border.
      glTexImage2D(GL_TEXTURE_2D, pickInt(in) % 12, pickEnum(in, {1, 3, 4, GL_RGBA, GL_RGB}), w, h, byte(in) % 2,
                   pickEnum(in, {GL_RGBA, GL_RGB, GL_LUMINANCE}), pickEnum(in, {GL_UNSIGNED_BYTE, GL_FLOAT}), gBytes);
      break;
    }
    case 1:
      // Name and value are picked apart from each other, so mismatched pairs such as a wrap mode
      // of GL_LINEAR also reach the driver.
      glTexParameterf(GL_TEXTURE_2D,
                      pickEnum(in, {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}),
                      (GLfloat)pickEnum(in, {GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_CLAMP}));
      break;
    case 2:
      glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, (GLfloat)pickEnum(in, {GL_MODULATE, GL_DECAL, GL_BLEND, GL_REPLACE}));
      break;
    default:
      fillFloats(in, gFloats, 4);
      glTexGenfv(pickEnum(in, {GL_S, GL_T, GL_R, GL_Q}), pickEnum(in, {GL_OBJECT_PLANE, GL_EYE_PLANE}), gFloats);
      glTexGeni(pickEnum(in, {GL_S, GL_T}), GL_TEXTURE_GEN_MODE,
                pickEnum(in, {GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_SPHERE_MAP}));
      break;
  }
}
void cmdEval(Input &in) {
  // Up to 40 control points of up to 8 floats (the decoder's largest stride).
  fillFloats(in, gFloats, 320);
  // Order runs from 0 to 39 and stride from 3 to 8, so a one-dimensional map reads no more than 39
  // * 8 = 312 floats. Order 0, and orders above the driver's maximum, must be refused.
  GLint order = byte(in) % 40, stride = 3 + byte(in) % 6;
  switch (byte(in) % 5) {
    case 0: glMap1f(GL_MAP1_VERTEX_3, pickFloat(in), pickFloat(in), stride, order, gFloats); break;
    case 1: {
      GLint vorder = 1 + byte(in) % 4;
      // The order is cut to at most 7 here, since rows lie 8 points apart. At the largest, the
      // last float read is 3 * 64 + 6 * 8 + 2 = 242, within the 320 filled.
      glMap2f(GL_MAP2_VERTEX_3, pickFloat(in), pickFloat(in), stride, order % 8, pickFloat(in), pickFloat(in),
              stride * 8, vorder, gFloats);
      break;
    }
    case 2: glMapGrid1f(pickInt(in), pickFloat(in), pickFloat(in)); break;
    // The remainder holds both ends between -69 and 69, at most 139 points. Unreduced ends such as
    // INT_MIN and INT_MAX would ask for billions of evaluations and look like a hang.
    case 3: glEvalMesh1(pickEnum(in, {GL_POINT, GL_LINE}), pickInt(in) % 70, pickInt(in) % 70); break;
    default: glEvalCoord1f(pickFloat(in)); break;
  }
}
void cmdQuery(Input &in) {
  // The longest answer is the matrix with 16 values, which fits the scratch buffers in every type
  // asked for. 0x1234 stands for a name that GL does not know.
  static const GLenum names[] = {GL_VIEWPORT, GL_SCISSOR_BOX, GL_MODELVIEW_MATRIX, GL_CURRENT_RASTER_POSITION,
                                 GL_POLYGON_OFFSET_FACTOR, GL_DEPTH_RANGE, GL_CURRENT_COLOR, GL_FOG_COLOR,
                                 GL_LIST_BASE, GL_MAX_VIEWPORT_DIMS, GL_COLOR_CLEAR_VALUE, 0x1234};
  GLenum pname = names[byte(in) % (sizeof names / sizeof names[0])];
  switch (byte(in) % 5) {
    case 0: glGetFloatv(pname, gFloats); break;
    case 1: glGetIntegerv(pname, (GLint *)gFloats); break;
    case 2: glGetBooleanv(pname, gBytes); break;
    case 3: glGetDoublev(pname, (GLdouble *)gBytes); break;
    default: glGetLightfv(GL_LIGHT0, GL_POSITION, gFloats); break;
  }
}
void cmdFinish(Input &in) {
  if (byte(in) & 1)
    glFinish();
  else
    glFlush();
  // Errors are expected from bad arguments, so the code is dropped. Fetching it clears the
  // recorded error, so that later ones can be recorded.
  glGetError();
}

// A byte modulo the 41 entries picks the command: 45 gives entry 4, cmdViewport. Repeated entries
// are weights, cmdVertices being three times as likely as cmdRect. Any change to the order or
// length gives saved inputs another meaning.
const Command kCommands[] = {
    cmdVertices, cmdVertices, cmdVertices, cmdRect,     cmdViewport, cmdScissor,  cmdEnable,
    cmdEnable,   cmdDisable,  cmdPolygonMode, cmdPolygonOffset, cmdShadeModel, cmdCullFace,
    cmdFrontFace, cmdDepthFunc, cmdDepthRange, cmdDepthMask, cmdColorMask, cmdBlendFunc,
    cmdAlphaFunc, cmdStencil, cmdLogicOp, cmdClear, cmdMatrix, cmdMatrix, cmdLists, cmdLists,
    cmdLight, cmdMaterial, cmdFog, cmdClipPlane, cmdSizes, cmdRenderMode, cmdNames, cmdAttrib,
    cmdArrays, cmdPixels, cmdTexture, cmdEval, cmdQuery, cmdFinish,
};
const int kCommandCount = sizeof kCommands / sizeof kCommands[0];

// One execution: a fresh window and context, the decoded calls, a final glFinish.
bool runOne(const uint8_t *data, size_t size) {
  // A window that cannot be made returns false, which ends the whole run in both modes. Wrong GL
  // calls do not: they count as a normal execution.
  KvglWindow w;
  if (!KvglCreateWindow(0, 0, kSize, kSize, KVGL_DOUBLE_BUFFERED, &w)) {
    fprintf(stderr, "gl_fuzz: no window\n");
    return false;
  }
  Input in = {data, size, 0};
  // Lists belong to the context just made, so names and compile state from the previous input must
  // not carry over.
  gListBase = 0;
  gCompiling = false;
  gCallsRecorded = 0;
  while (more(in)) kCommands[byte(in) % kCommandCount](in);
  // Leave nothing open that would keep the context from being released.
  glEnd();
  // glEndList is refused between glBegin and glEnd, so it comes after glEnd. With no list open it
  // merely records an error that nobody reads.
  glEndList();
  // Leaves feedback or selection mode, so that GL stops using gFeedback and gSelect before the
  // context goes.
  glRenderMode(GL_RENDER);
  glFinish();
  KvglDestroyWindow(&w);
  return true;
}

bool runFile(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    fprintf(stderr, "gl_fuzz: cannot read %s\n", path.c_str());
    return false;
  }
  // The whole file is one input. An empty one still creates a window and runs the closing calls of
  // runOne.
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return runOne(bytes.data(), bytes.size());
}

// Arguments count from index 1, as in main. The first path that cannot be found or run ends the
// run with status 1, and the remaining ones are not tried.
int runPaths(int argc, char **argv) {
  int files = 0;
  for (int i = 1; i < argc; i++) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      fprintf(stderr, "gl_fuzz: no such file %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (!runFile(argv[i])) return 1;
      files++;
      continue;
    }
    DIR *dir = opendir(argv[i]);
    // Names are gathered first and the directory closed before any input runs. A directory that
    // cannot be opened yields no names.
    std::vector<std::string> names;
    while (dirent *e = dir ? readdir(dir) : nullptr)
      if (e->d_name[0] != '.') names.push_back(std::string(argv[i]) + "/" + e->d_name);
    if (dir) closedir(dir);
    for (const std::string &name : names) {
      if (!runFile(name)) return 1;
      files++;
    }
  }
  printf("gl_fuzz: %d inputs ran\n", files);
  // A run without a single input counts as failed, so an empty or mistyped corpus directory does
  // not pass as a success.
  return files > 0 ? 0 : 1;
}

// Monotonic time, so setting the system clock during a run neither shortens nor prolongs it.
double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Relative to the working directory, so fuzzers running side by side need a directory each or they
// overwrite one another's input.
const char kCurrentFile[] = "gl_fuzz-current.bin";

int runRandom(double seconds, unsigned seed, unsigned limit) {
  // The standard fixes the sequence of mt19937, so a seed gives the same inputs again; how many of
  // them run depends on the time allowed.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  double start = now(), report = start;
  unsigned long long runs = 0;
  FuzzWatchdogSetUp("gl_fuzz", limit);
  // The time is checked between inputs, so the last one may run past the end.
  while (now() - start < seconds) {
    // Short inputs: a fresh window and context per input, and a few dozen calls in it.
    bytes.resize(16 + random() % 512);
    for (uint8_t &b : bytes) b = (uint8_t)random();
    // Written and closed before the input runs, because buffered data would be lost if the process
    // died. If the file cannot be opened, fuzzing goes on without it.
    FILE *current = fopen(kCurrentFile, "wb");
    if (current) {
      fwrite(bytes.data(), 1, bytes.size(), current);
      fclose(current);
    }
    // The clocks cover runOne alone, including its window creation, and are stopped before the
    // reporting below.
    FuzzWatchdogArm(limit);
    bool ran = runOne(bytes.data(), bytes.size());
    FuzzWatchdogDisarm();
    // Returns before the remove below, so the input that failed stays on disk.
    if (!ran) return 1;
    runs++;
    if (now() - report >= 10) {
      report = now();
      printf("gl_fuzz: %llu executions, %.0f s, %.1f per second\n", runs, report - start, (double)runs / (report - start));
      fflush(stdout);
    }
  }
  remove(kCurrentFile);
  double took = now() - start;
  printf("gl_fuzz: %llu executions in %.0f s, %.1f per second, seed %u, no finding\n", runs, took,
         took > 0 ? (double)runs / took : 0.0, seed);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Negative means that --seconds was not given, which selects the regression run. An explicit 0
  // is still a random run, one that ends without an input.
  double seconds = -1;
  unsigned seed = 1, limit = 0;
  int first = 1;
  // Options come in pairs of name and value, before the paths. An option without a value, or an
  // unknown one, stops the loop and is then treated as a path.
  for (; first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
    if (strcmp(argv[first], "--seconds") == 0) {
      seconds = atof(argv[first + 1]);
    } else if (strcmp(argv[first], "--seed") == 0) {
      seed = (unsigned)strtoul(argv[first + 1], nullptr, 0);
    } else if (strcmp(argv[first], "--limit") == 0) {
      limit = (unsigned)strtoul(argv[first + 1], nullptr, 0);
    } else {
      break;
    }
  }
  if (seconds >= 0) {
    return runRandom(seconds, seed, limit);
  }
  if (first >= argc) {
    fprintf(stderr, "usage: gl_fuzz FILE|DIR... | gl_fuzz --seconds N [--seed S] [--limit L]\n");
    return 2;
  }
  // Shifts the arguments so that the first path lands at index 1, where runPaths starts. For
  // "gl_fuzz --seed 5 a b", first is 3 and argc 5, so runPaths gets a count of 3 with a and b at 1
  // and 2.
  return runPaths(argc - first + 1, argv + first - 1);
}
