/*
 * Checks how GL commands are recorded into display lists, laid out in memory, replayed and freed.
 * Spy functions placed in the context's dispatch table log the calls that reach them in gCalls, so
 * a test can record commands, run the list and compare the log with what it expects. The fixture
 * ListTest starts a test with an empty log and a fresh test heap, and at the end checks that no
 * heap block is left. While a list is open the same dispatch table holds the recording functions,
 * so one call can execute or record depending on when it is made. Tests of the stored form read
 * the list's block directly: executor slots, each followed by its op's data, up to an end marker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dlist_fixture.h"
#include "frame/dlist.h"
#include "frame/dlist_ops.h"
#include "frame/glapi.h"
#include "frame/arena.h"
#include "frame/namespace.h"
#include "vertex/shine_table.h"

namespace {

// --- spies: stand-ins for the immediate entry points that log what reaches them ------------------
//
// Scalar and vector forms log the same entry, so a list (whose executors call the vector forms)
// and the immediate calls it was recorded from produce the same log.

struct Call {
  // Arguments are widened to double, which holds the 8, 16 and 32-bit integers and the floats of
  // these commands exactly, so the plain == below is an exact comparison.
  std::string what;
  std::vector<double> v;
  bool operator==(const Call &o) const { return what == o.what && v == o.v; }
};
// googletest finds this overload through the namespace of Call and uses it to print the logs when
// an EXPECT_EQ on them fails.
void PrintTo(const Call &c, std::ostream *os) {
  *os << c.what << "(";
  for (double d : c.v) *os << d << " ";
  *os << ")";
}
// Shared by all spies and emptied in SetUp. A test that logs in several phases has to clear it
// between them, or the calls of the earlier phase stay in the comparison.
std::vector<Call> gCalls;
// The hooks that tests store here capture their locals by reference, so a hook must be reset
// before those locals end if another list may still run.
std::function<void(GLfloat)> gOnPassThrough;  // runs inside glPassThrough while a list plays

void log(const char *what, std::vector<double> v) { gCalls.push_back({what, std::move(v)}); }
// Copies the elements, because the pointer may lead into a list's block or the caller's array and
// the log outlives both.
template <class T> std::vector<double> values(const T *v, int n) { return std::vector<double>(v, v + n); }

void APIENTRY spyColor3f(GLfloat r, GLfloat g, GLfloat b) { log("color", {r, g, b}); }
void APIENTRY spyColor3fv(const GLfloat *v) { log("color", values(v, 3)); }
// Logs the full double, under the same name as the float form. A list that kept 0.1 as a float
// would replay a slightly different number, and the comparison with the immediate call would fail.
void APIENTRY spyColor3d(GLdouble r, GLdouble g, GLdouble b) { log("color", {r, g, b}); }
void APIENTRY spyColor3dv(const GLdouble *v) { log("color", values(v, 3)); }
// Bytes are logged raw under their own name, so a list that converted them to floats and replayed
// them through glColor3fv would not match.
void APIENTRY spyColor3b(GLbyte r, GLbyte g, GLbyte b) { log("color3b", {(double)r, (double)g, (double)b}); }
void APIENTRY spyColor3bv(const GLbyte *v) { log("color3b", values(v, 3)); }
void APIENTRY spyEdgeFlag(GLboolean f) { log("edge", {(double)f}); }
void APIENTRY spyEdgeFlagv(const GLboolean *f) { log("edge", values(f, 1)); }
void APIENTRY spyBegin(GLenum mode) { log("begin", {(double)mode}); }
void APIENTRY spyEnd(void) { log("end", {}); }
void APIENTRY spyVertex2s(GLshort x, GLshort y) { log("vertex2s", {(double)x, (double)y}); }
void APIENTRY spyVertex2sv(const GLshort *v) { log("vertex2s", values(v, 2)); }
void APIENTRY spyVertex3f(GLfloat x, GLfloat y, GLfloat z) { log("vertex", {x, y, z}); }
void APIENTRY spyVertex3fv(const GLfloat *v) { log("vertex", values(v, 3)); }
void APIENTRY spyRects(GLshort a, GLshort b, GLshort c, GLshort d) {
  log("rect", {(double)a, (double)b, (double)c, (double)d});
}
void APIENTRY spyRectsv(const GLshort *a, const GLshort *b) { log("rect", {(double)a[0], (double)a[1], (double)b[0], (double)b[1]}); }
void APIENTRY spyIndexub(GLubyte c) { log("indexub", {(double)c}); }
void APIENTRY spyIndexubv(const GLubyte *c) { log("indexub", values(c, 1)); }
void APIENTRY spyMultiTexCoord2dSGIS(GLenum t, GLdouble s, GLdouble r) { log("mtex2d", {(double)t, s, r}); }
void APIENTRY spyMultiTexCoord2dvSGIS(GLenum t, const GLdouble *v) { log("mtex2d", {(double)t, v[0], v[1]}); }
void APIENTRY spyMultiTexCoord3sSGIS(GLenum t, GLshort s, GLshort r, GLshort q) {
  log("mtex3s", {(double)t, (double)s, (double)r, (double)q});
}
void APIENTRY spyMultiTexCoord3svSGIS(GLenum t, const GLshort *v) {
  log("mtex3s", {(double)t, (double)v[0], (double)v[1], (double)v[2]});
}
// Logs under another name than the vector form, which also leaves out p. A recorded glFogf
// therefore has to come back through this entry to match its immediate call.
void APIENTRY spyFogf(GLenum p, GLfloat x) { log("fogf", {(double)p, x}); }
void APIENTRY spyFogfv(GLenum p, const GLfloat *v) { log("fogfv", values(v, __glFogParamCount(p))); }
void APIENTRY spyLightf(GLenum l, GLenum p, GLfloat x) { log("light", {(double)l, (double)p, x}); }
void APIENTRY spyLightfv(GLenum l, GLenum p, const GLfloat *v) {
  std::vector<double> a = {(double)l, (double)p};
  // The count depends on the parameter, so one with a single value, such as GL_SPOT_CUTOFF, gives
  // light, parameter and one number, the same entry that spyLightf logs.
  for (int i = 0; i < __glLightParamCount(p); i++) a.push_back(v[i]);
  log("light", a);
}
void APIENTRY spyTexGend(GLenum c, GLenum p, GLdouble x) { log("texgen", {(double)c, (double)p, x}); }
void APIENTRY spyTexGendv(GLenum c, GLenum p, const GLdouble *v) {
  std::vector<double> a = {(double)c, (double)p};
  for (int i = 0; i < __glTexGenParamCount(p); i++) a.push_back(v[i]);
  log("texgen", a);
}
void APIENTRY spyEnable(GLenum cap) { log("enable", {(double)cap}); }
void APIENTRY spyDisable(GLenum cap) { log("disable", {(double)cap}); }
void APIENTRY spyEnableClientState(GLenum cap) { log("enableClient", {(double)cap}); }
void APIENTRY spyColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  log("colorMask", {(double)r, (double)g, (double)b, (double)a});
}
void APIENTRY spyDepthMask(GLboolean f) { log("depthMask", {(double)f}); }
void APIENTRY spyLineStipple(GLint f, GLushort p) { log("stipple", {(double)f, (double)p}); }
void APIENTRY spyMapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  log("grid", {(double)un, u1, u2, (double)vn, v1, v2});
}
void APIENTRY spyClipPlane(GLenum p, const GLdouble *e) { log("clip", {(double)p, e[0], e[1], e[2], e[3]}); }
void APIENTRY spyLoadMatrixd(const GLdouble *m) { log("loadMatrix", values(m, 16)); }
void APIENTRY spyRotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) { log("rotate", {a, x, y, z}); }
void APIENTRY spyPixelMapusv(GLenum map, GLsizei n, const GLushort *v) {
  std::vector<double> a = {(double)map};
  for (int i = 0; i < n; i++) a.push_back(v[i]);
  log("pixelMap", a);
}
void APIENTRY spyPrioritizeTextures(GLsizei n, const GLuint *t, const GLclampf *p) {
  std::vector<double> a;
  // Texture and priority are logged in pairs: textures 3 and 4 with priorities 0.25 and 1 become
  // 3, 0.25, 4, 1. A list that mixed up the two arrays would show here.
  for (int i = 0; i < n; i++) a.insert(a.end(), {(double)t[i], p[i]});
  log("prioritize", a);
}
void APIENTRY spyMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble *p) {
  // Narrowed to float because a list keeps glMap1d data as floats: two points of three coordinates
  // take 24 bytes after a 16-byte head. Without the casts an immediate call could log digits that
  // the replay through the float form has lost. The stride is not logged, since it describes the
  // caller's memory and not the curve.
  std::vector<double> a = {(double)target, (double)(GLfloat)u1, (double)(GLfloat)u2, (double)order};
  for (int i = 0; i < order; i++)
    for (int c = 0; c < 3; c++) a.push_back((GLfloat)p[i * stride + c]);
  log("map1", a);
}
void APIENTRY spyMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat *p) {
  std::vector<double> a = {(double)target, u1, u2, (double)order};
  for (int i = 0; i < order; i++)
    for (int c = 0; c < 3; c++) a.push_back(p[i * stride + c]);
  log("map1", a);
}
void APIENTRY spyPassThrough(GLfloat token) {
  // Logged before the hook runs, so the entry is in place even when the hook deletes the running
  // list or switches contexts.
  log("pass", {token});
  if (gOnPassThrough) gOnPassThrough(token);
}

// The cast drops the function's type, so the compiler cannot check it against the slot. A spy must
// have the exact signature and calling convention of the command whose slot it fills.
template <class F> void setSlot(DispatchTable *t, unsigned slot, F *f) { t->slots[slot] = (GlDispatchProc)f; }

void installSpies(DispatchTable *t) {
// Pastes the name into both parts: SPY(End) puts spyEnd into GL_SLOT_End. Slots that are not
// listed keep what they held before.
#define SPY(Name) setSlot(t, GL_SLOT_##Name, spy##Name)
  SPY(Color3f); SPY(Color3fv); SPY(Color3d); SPY(Color3dv); SPY(Color3b); SPY(Color3bv);
  SPY(EdgeFlag); SPY(EdgeFlagv); SPY(Begin); SPY(End); SPY(Vertex2s); SPY(Vertex2sv);
  SPY(Vertex3f); SPY(Vertex3fv); SPY(Rects); SPY(Rectsv); SPY(Indexub); SPY(Indexubv);
  SPY(MultiTexCoord2dSGIS); SPY(MultiTexCoord2dvSGIS); SPY(MultiTexCoord3sSGIS); SPY(MultiTexCoord3svSGIS);
  SPY(Fogf); SPY(Fogfv); SPY(Lightf); SPY(Lightfv); SPY(TexGend); SPY(TexGendv); SPY(Enable); SPY(Disable);
  SPY(EnableClientState); SPY(ColorMask); SPY(DepthMask); SPY(LineStipple); SPY(MapGrid2d); SPY(ClipPlane);
  SPY(LoadMatrixd); SPY(Rotated); SPY(PixelMapusv); SPY(PrioritizeTextures); SPY(Map1d); SPY(Map1f);
  SPY(PassThrough);
#undef SPY
}

// Uses whatever variable called gc is in scope: the fixture's member in test bodies, the parameter
// in the captureless lambdas of the case tables. It reads the table at the moment of the call, so
// the same lambda executes outside glNewList and records inside it.
#define CALL(Name) __GL_CALL(&gc->dispatch, Name)

struct ListTest : ::testing::Test {
  ListTestContext ctx;
  // Initialised from ctx, so it has to stay declared after it.
  GlContext *gc = ctx.gc;

  void SetUp() override {
    // The heap is reset before setUpLists, so that blocks allocated for the list state are counted
    // and TearDown can check that they come back. The spies go in last, so that nothing setUpLists
    // writes to the table can replace them.
    gTestHeap = ListTestHeap{};
    gCalls.clear();
    gOnPassThrough = nullptr;
    ctx.setUpLists();
    installSpies(&gc->dispatch);
  }
  void TearDown() override {
    gOnPassThrough = nullptr;
    // A test may have left another context current.
    ctx.makeCurrent();
    // Some tests have already freed the list state themselves, so this call has to cope with a
    // state that is gone.
    __glFreeDisplayListState(gc);
    EXPECT_TRUE(gTestHeap.live.empty()) << gTestHeap.live.size() << " blocks leaked";
  }
  // Looks a name up in the context's name space, where a leaf covers a run of names and holds
  // their lists by offset: with first at 1000, name 1003 is objects[3]. Gives null for a name
  // without a leaf or a leaf without objects. The pointer is borrowed and adds nothing to
  // refCount, which the batch test relies on when it counts locks.
  CompiledList *list(GLuint name) {
    NameSpaceLeaf *leaf = __glNameSpaceFindLeaf(gc->listState.listNameSpace, name, GL_TRUE);
    if (!leaf || !leaf->objects) return nullptr;
    return (CompiledList *)leaf->objects[name - leaf->first];
  }
  // Works on the current context, so with two contexts the right one must be made current first.
  // Errors raised while recording are left pending for the caller to take.
  void record(GLuint name, const std::function<void()> &calls, GLenum mode = GL_COMPILE) {
    glNewList(name, mode);
    calls();
    glEndList();
  }
};

// One representative of every kind of recording: the opcode it records, the bytes of its data and
// whether a pad slot goes before it (on i386, where the block is made of 32-bit words).
TEST_F(ListTest, EachCallRecordsItsOpcodeDataSizeAndAlignment) {
  // Static, so that the captureless lambdas in the table below can name these arrays.
  static const GLfloat four[4] = {1, 2, 3, 4};
  static const GLdouble dbl[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const GLshort rect[4] = {1, 2, 3, 4};
  static const GLubyte names[6] = {0, 0, 1, 0, 0, 2};
  static const GLushort pixmap[3] = {7, 8, 9};
  static const GLuint texnames[2] = {3, 4};
  struct Case {
    const char *call;
    std::function<void(GlContext *)> record;
    // Opcodes from LIST_SPECIAL_BASE up index the special table instead. Rows with 1010 are calls
    // that raise GL_INVALID_VALUE when the list runs, and those with 1011 raise GL_INVALID_ENUM: a
    // bad call is recorded as an error op without data.
    GLuint opcode;
    // Size of the data as recorded, filled up to whole 32-bit words. Two GL_3_BYTES names, for
    // example, take 8 bytes of count and type plus 6 of names, 14 in all, and are recorded as 16.
    GLuint bytes;
    // Set for ops whose data contains doubles. With 4-byte slots the first op's data would start
    // at offset 4; a pad at 0 moves the executor to 4 and the data to 8, where doubles are
    // aligned.
    bool pad;
  } cases[] = {
      {"glColor3b", [](GlContext *gc) { CALL(Color3b)(1, 2, 3); }, 5, 4, false},
      {"glColor3bv", [](GlContext *gc) { static const GLbyte v[3] = {1, 2, 3}; CALL(Color3bv)(v); }, 5, 4, false},
      {"glColor3d", [](GlContext *gc) { CALL(Color3d)(1, 2, 3); }, 6, 24, true},
      {"glColor4fv", [](GlContext *gc) { CALL(Color4fv)(four); }, 15, 16, false},
      {"glEdgeFlag", [](GlContext *gc) { CALL(EdgeFlag)(GL_TRUE); }, 21, 4, false},
      {"glEnd", [](GlContext *gc) { CALL(End)(); }, 22, 0, false},
      {"glRectsv", [](GlContext *gc) { CALL(Rectsv)(rect, rect + 2); }, 47, 8, false},
      {"glRectd", [](GlContext *gc) { CALL(Rectd)(1, 2, 3, 4); }, 44, 32, true},
      {"glClipPlane", [](GlContext *gc) { CALL(ClipPlane)(GL_CLIP_PLANE0, dbl); }, 76, 40, true},
      {"glFogf", [](GlContext *gc) { CALL(Fogf)(GL_FOG_DENSITY, 0.5f); }, 79, 8, false},
      {"glFogfv colour", [](GlContext *gc) { CALL(Fogfv)(GL_FOG_COLOR, four); }, 80, 20, false},
      {"glFogfv unknown", [](GlContext *gc) { CALL(Fogfv)(0x1234, four); }, 1011, 0, false},
      {"glLightf exponent", [](GlContext *gc) { CALL(Lightf)(GL_LIGHT0, GL_SPOT_EXPONENT, 2); }, 86, 12, false},
      {"glLightf ambient", [](GlContext *gc) { CALL(Lightf)(GL_LIGHT0, GL_AMBIENT, 1); }, 1011, 0, false},
      {"glLineStipple", [](GlContext *gc) { CALL(LineStipple)(3, 0xF0F0); }, 93, 8, false},
      {"glTexGendv", [](GlContext *gc) { CALL(TexGendv)(GL_S, GL_OBJECT_PLANE, dbl); }, 115, 40, true},
      {"glColorMask", [](GlContext *gc) { CALL(ColorMask)(1, 0, 1, 0); }, 133, 4, false},
      {"glDepthMask", [](GlContext *gc) { CALL(DepthMask)(GL_FALSE); }, 134, 4, false},
      {"glEnable", [](GlContext *gc) { CALL(Enable)(GL_LIGHTING); }, 138, 4, false},
      {"glMapGrid1d", [](GlContext *gc) { CALL(MapGrid1d)(4, 0.0, 1.0); }, 145, 24, true},
      {"glMapGrid2d", [](GlContext *gc) { CALL(MapGrid2d)(4, 0.0, 1.0, 5, 0.0, 2.0); }, 147, 40, true},
      {"glMap1d", [](GlContext *gc) { CALL(Map1d)(GL_MAP1_VERTEX_3, 0, 1, 3, 2, dbl); }, 141, 16 + 24, false},
      {"glPixelMapusv", [](GlContext *gc) { CALL(PixelMapusv)(GL_PIXEL_MAP_R_TO_R, 3, pixmap); }, 168, 16, false},
      {"glLoadMatrixd", [](GlContext *gc) { CALL(LoadMatrixd)(dbl); }, 176, 128, true},
      {"glRotatef", [](GlContext *gc) { CALL(Rotatef)(90, 0, 0, 1); }, 184, 16, false},
      {"glPrioritizeTextures", [](GlContext *gc) { CALL(PrioritizeTextures)(2, texnames, four); }, 206, 20, false},
      {"glIndexub", [](GlContext *gc) { CALL(Indexub)(9); }, 207, 4, false},
      {"glMultiTexCoord2dSGIS", [](GlContext *gc) { CALL(MultiTexCoord2dSGIS)(GL_TEXTURE0_SGIS, 1, 2); }, 214, 24, true},
      {"glMultiTexCoord3sSGIS", [](GlContext *gc) { CALL(MultiTexCoord3sSGIS)(GL_TEXTURE0_SGIS, 1, 2, 3); }, 221, 12, false},
      {"glCallList", [](GlContext *gc) { CALL(CallList)(7); }, 0, 4, false},
      {"glCallList 0", [](GlContext *gc) { CALL(CallList)(0); }, 1010, 0, false},
      {"glCallLists 3 bytes", [](GlContext *gc) { CALL(CallLists)(2, GL_3_BYTES, names); }, 1, 16, false},
      {"glCallLists double", [](GlContext *gc) { CALL(CallLists)(0, GL_DOUBLE, names); }, 1011, 0, false},
      {"glCallLists -1", [](GlContext *gc) { CALL(CallLists)(-1, GL_DOUBLE, names); }, 1010, 0, false},
      {"glBegin triangles", [](GlContext *gc) { CALL(Begin)(GL_TRIANGLES); }, 1007, 0, false},
      {"glBegin 42", [](GlContext *gc) { CALL(Begin)(42); }, 1011, 0, false},
      {"glPixelMapfv negative", [](GlContext *gc) { CALL(PixelMapfv)(GL_PIXEL_MAP_R_TO_R, -1, four); }, 1010, 0, false},
      {"glPixelMapfv huge", [](GlContext *gc) { CALL(PixelMapfv)(GL_PIXEL_MAP_R_TO_R, 65537, four); }, 1010, 0, false},
      {"glPrioritizeTextures -1", [](GlContext *gc) { CALL(PrioritizeTextures)(-1, texnames, four); }, 1010, 0, false},
      {"glMaterialf too shiny", [](GlContext *gc) { CALL(Materialf)(GL_FRONT, GL_SHININESS, 200); }, 1010, 0, false},
      {"glMaterialfv bad face", [](GlContext *gc) { CALL(Materialfv)(GL_LIGHT0, GL_DIFFUSE, four); }, 1011, 0, false},
      {"glMap1f bad target", [](GlContext *gc) { CALL(Map1f)(GL_MAP2_VERTEX_3, 0, 1, 3, 2, four); }, 1011, 0, false},
      {"glMap1f u1 = u2", [](GlContext *gc) { CALL(Map1f)(GL_MAP1_VERTEX_3, 1, 1, 3, 1, four); }, 1010, 0, false},
  };
  GLuint name = 1;
  for (const Case &c : cases) {
    record(name, [&] { c.record(gc); });
    // Holds for the rows with bad arguments too: compiling them must not raise their error.
    ASSERT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR) << c.call;
    CompiledList *l = list(name++);
    ASSERT_NE(l, nullptr) << c.call;
    ASSERT_NE(l->block, nullptr) << c.call;
    const GLubyte *at = l->block;
    GlListExec exec;
    // The block is raw bytes, so values are copied out with memcpy rather than read through a cast
    // pointer.
    memcpy(&exec, at, sizeof(exec));
    bool pad = exec == __glListPadOp;
#if defined(KORA_I386)
    EXPECT_EQ(pad, c.pad) << c.call;
#else
    EXPECT_FALSE(pad) << c.call << ": slots are 8 bytes wide here, doubles never need a pad";
#endif
    if (pad) {
      at += LIST_SLOT;
      memcpy(&exec, at, sizeof(exec));
    }
    GlListExec want = c.opcode >= LIST_SPECIAL_BASE ? __glListSpecialExecTable[c.opcode - LIST_SPECIAL_BASE]
                                                    : __glListExecTable[c.opcode];
    EXPECT_EQ(exec, want) << c.call;
    const GLubyte *data = at + LIST_SLOT;
    // Checked in builds with 8-byte slots as well: no pad is expected there, but the doubles must
    // still land on a multiple of 8.
    if (c.bytes % 8 == 0 && c.bytes && c.pad) {
      EXPECT_EQ((uintptr_t)data % 8, 0u) << c.call;
    }
    GlListExec end;
    // Each list here holds a single op, so the end marker must follow its data at once. Finding it
    // at this offset proves the size: an op that recorded more or fewer slots would have something
    // else there.
    memcpy(&end, data + __glListRoundSlot(c.bytes), sizeof(end));
    EXPECT_EQ(end, __glListEndMarker) << c.call << ": data is not " << c.bytes << " bytes";
  }
}

TEST_F(ListTest, PadsFollowTheRunningOffset) {
  // Colour4f first: the Colour3d executor falls at byte 20 and its data at 24, no pad. Colour3f
  // first: it would fall at 16, so a pad goes before it.
  record(1, [&] { CALL(Color4f)(1, 2, 3, 4); CALL(Color3d)(1, 2, 3); });
  record(2, [&] { CALL(Color3f)(1, 2, 3); CALL(Color3d)(1, 2, 3); });
  GlListExec second1, second2;
  // The second op starts after the first one's slot and rounded data. In list 2 that is 4 + 12 =
  // 16 with 4-byte slots and 8 + 16 = 24 with 8-byte slots, so only the first case leaves the
  // doubles misaligned.
  memcpy(&second1, list(1)->block + LIST_SLOT + __glListRoundSlot(16), sizeof(GlListExec));
  memcpy(&second2, list(2)->block + LIST_SLOT + __glListRoundSlot(12), sizeof(GlListExec));
  EXPECT_EQ(second1, __glListExecTable[6]);
#if defined(KORA_I386)
  EXPECT_EQ(second2, __glListPadOp);
#else
  EXPECT_EQ(second2, __glListExecTable[6]);
#endif
  gCalls.clear();
  // Running the list shows that a pad, where there is one, is stepped over without a call: the log
  // holds just the two colours.
  glCallList(2);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"color", {1, 2, 3}}, {"color", {1, 2, 3}}}));
}

TEST_F(ListTest, RecordedDataIsPackedInTheCommandsOwnType) {
  static const GLubyte names[6] = {0, 0, 1, 0, 0, 2};
  record(1, [&] { CALL(Color3b)(-1, 2, 3); });
  record(2, [&] { CALL(ColorMask)(1, 0, 1, 1); });
  record(3, [&] { CALL(CallLists)(2, GL_3_BYTES, names); });
  record(4, [&] { CALL(MultiTexCoord2dSGIS)(GL_TEXTURE1_SGIS, 0.5, 0.25); });
  // The fourth colour byte is only filler, yet it is compared as well, so recording has to write a
  // zero there. The -1 is stored as 0xFF, its signed byte form, and not as a converted colour.
  const GLubyte color[4] = {0xFF, 2, 3, 0}, mask[4] = {1, 0, 1, 1};
  EXPECT_EQ(memcmp(list(1)->block + LIST_SLOT, color, 4), 0);
  EXPECT_EQ(memcmp(list(2)->block + LIST_SLOT, mask, 4), 0);
  // The data starts with the count and the type, and the names follow at offset 8 in the caller's
  // own packed form, three bytes each.
  GLuint head[2];
  memcpy(head, list(3)->block + LIST_SLOT, 8);
  EXPECT_EQ(head[0], 2u);
  EXPECT_EQ(head[1], (GLuint)GL_3_BYTES);
  EXPECT_EQ(memcmp(list(3)->block + LIST_SLOT + 8, names, 6), 0);
  const GLubyte *mt = list(4)->block;
  GlListExec first;
  memcpy(&first, mt, sizeof(first));
  if (first == __glListPadOp) mt += LIST_SLOT;
  GLdouble st[2];
  GLenum target;
  // The two doubles come first and the target after them at offset 16, although it is the first
  // argument. That way the doubles sit at the aligned start of the data.
  memcpy(st, mt + LIST_SLOT, 16);
  memcpy(&target, mt + LIST_SLOT + 16, 4);
  EXPECT_EQ(st[0], 0.5);
  EXPECT_EQ(st[1], 0.25);
  EXPECT_EQ(target, (GLenum)GL_TEXTURE1_SGIS);
}

// The same calls made immediately and replayed from a list reach the entry points in the same
// order with the same values, in both compile modes.
TEST_F(ListTest, ReplayMakesTheSameCallsAsTheImmediateCommands) {
  static const GLdouble m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  static const GLdouble plane[4] = {1, 0, 0, -0.5};
  static const GLdouble ctrl[9] = {0, 0, 0, 1, 1, 1, 2, 0, 2};
  static const GLushort pixmap[4] = {1, 2, 3, 65535};
  static const GLuint texnames[2] = {3, 4};
  static const GLfloat prios[2] = {0.25f, 1.0f};
  static const GLfloat fog[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  static const GLdouble eyePlane[4] = {0, 1, 0, 2};
  // Run three times: at once, while compiling, and while compiling and executing. Several values
  // sit at the edge of their type or would change in a narrower one, such as -128, 65535, the
  // short 300 and the double 0.1, so a list that stored them in the wrong type would not match.
  auto sequence = [&] {
    CALL(Fogf)(GL_FOG_DENSITY, 0.5f);
    CALL(Fogfv)(GL_FOG_COLOR, fog);
    CALL(Lightf)(GL_LIGHT1, GL_SPOT_CUTOFF, 45);
    CALL(TexGendv)(GL_T, GL_EYE_PLANE, eyePlane);
    CALL(TexGend)(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    CALL(Enable)(GL_FOG);
    CALL(Disable)(GL_DITHER);
    CALL(ColorMask)(1, 1, 0, 1);
    CALL(DepthMask)(GL_FALSE);
    CALL(LineStipple)(2, 0xAAAA);
    CALL(MapGrid2d)(8, 0.0, 1.0, 4, -1.0, 1.0);
    CALL(ClipPlane)(GL_CLIP_PLANE2, plane);
    CALL(LoadMatrixd)(m);
    CALL(Rotated)(30, 0, 1, 0);
    CALL(PixelMapusv)(GL_PIXEL_MAP_I_TO_A, 4, pixmap);
    CALL(PrioritizeTextures)(2, texnames, prios);
    CALL(Map1d)(GL_MAP1_VERTEX_3, 0, 2, 3, 3, ctrl);
    CALL(Begin)(GL_QUADS);
    CALL(Color3b)(-128, 0, 127);
    CALL(EdgeFlag)(GL_FALSE);
    CALL(Indexub)(200);
    CALL(MultiTexCoord2dSGIS)(GL_TEXTURE0_SGIS, 0.5, 0.75);
    CALL(MultiTexCoord3sSGIS)(GL_TEXTURE1_SGIS, -1, 2, 300);
    CALL(Color3d)(0.1, 0.2, 0.3);
    CALL(Vertex3f)(1, 2, 3);
    CALL(Color3f)(0.5f, 0.25f, 0.125f);
    CALL(Vertex2s)(-5, 7);
    CALL(End)();
    CALL(Rects)(1, 2, 3, 4);
  };
  sequence();
  // Copied before gCalls is cleared, as the reference for the comparisons that follow.
  std::vector<Call> immediate = gCalls;
  // One entry for each of the 29 calls in the sequence. Without this check, spies that logged
  // nothing would make the comparisons below pass on empty logs.
  ASSERT_EQ(immediate.size(), 29u);
  ASSERT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);

  gCalls.clear();
  record(1, sequence);
  EXPECT_TRUE(gCalls.empty()) << "GL_COMPILE records without executing";
  glCallList(1);
  EXPECT_EQ(gCalls, immediate);

  gCalls.clear();
  record(2, sequence, GL_COMPILE_AND_EXECUTE);
  EXPECT_EQ(gCalls, immediate) << "GL_COMPILE_AND_EXECUTE executes at once";
  // Cleared again because the calls above were executed while recording; this run shows that they
  // were stored in the list as well.
  gCalls.clear();
  glCallList(2);
  EXPECT_EQ(gCalls, immediate);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ListTest, RecordedErrorsAreRaisedWhenTheListRunsNotWhenItIsCompiled) {
  static const GLfloat v[4] = {0, 0, 0, 0};
  struct Case {
    const char *call;
    std::function<void(GlContext *)> record;
    GLenum error;
  } cases[] = {
      {"glLightf ambient", [](GlContext *gc) { CALL(Lightf)(GL_LIGHT0, GL_AMBIENT, 1); }, GL_INVALID_ENUM},
      {"glCallList 0", [](GlContext *gc) { CALL(CallList)(0); }, GL_INVALID_VALUE},
      {"glCallLists -1", [](GlContext *gc) { CALL(CallLists)(-1, GL_INT, v); }, GL_INVALID_VALUE},
      {"glBegin 42", [](GlContext *gc) { CALL(Begin)(42); }, GL_INVALID_ENUM},
      {"glMaterialf 129", [](GlContext *gc) { CALL(Materialf)(GL_BACK, GL_SHININESS, 129); }, GL_INVALID_VALUE},
      {"glPixelMapfv 70000", [](GlContext *gc) { CALL(PixelMapfv)(GL_PIXEL_MAP_R_TO_R, 70000, v); }, GL_INVALID_VALUE},
      {"glMap1f bad target", [](GlContext *gc) { CALL(Map1f)(0x1234, 0, 1, 3, 1, v); }, GL_INVALID_ENUM},
  };
  GLuint name = 1;
  for (const Case &c : cases) {
    // A token on each side of the bad command marks its place, so the hook can look at the error
    // state just before and just after it runs.
    record(name, [&] {
      CALL(PassThrough)(1);
      c.record(gc);
      CALL(PassThrough)(2);
    });
    EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR) << c.call << ": nothing is raised while compiling";
    std::vector<GLenum> seen;
    // Reads gc->error directly, since takeError would also clear it and the check after the run
    // would find nothing.
    gOnPassThrough = [&](GLfloat) { seen.push_back(gc->error); };
    glCallList(name++);
    // The hook refers to seen, which ends with this turn of the loop.
    gOnPassThrough = nullptr;
    EXPECT_EQ(seen, (std::vector<GLenum>{GL_NO_ERROR, c.error})) << c.call << ": raised at the command's place";
    EXPECT_EQ(ctx.takeError(), c.error) << c.call;
  }
}

// A list that calls itself twice: the calls stop 64 levels deep, and once the limit is hit no
// further call of the same outermost call runs (without that rule it would run 2^64 times).
TEST_F(ListTest, NestingStopsSilentlyAtSixtyFourLevels) {
  // The first inner call descends to level 64 before any token is passed. On the way back each
  // level passes one token, and its second inner call is refused because the limit was already
  // hit. That gives 64 entries.
  record(1, [&] {
    CALL(CallList)(1);
    CALL(PassThrough)(1);
    CALL(CallList)(1);
  });
  GLint deepest = 0;
  gOnPassThrough = [&](GLfloat) { deepest = std::max(deepest, gc->listState.listNesting); };
  // The second round shows that the limit is forgotten once the outermost call returns. If it were
  // still in force, this call would log nothing or too little.
  for (int round = 0; round < 2; round++) {
    gCalls.clear();
    glCallList(1);
    EXPECT_EQ(gCalls.size(), 64u) << "round " << round;
    EXPECT_EQ(gc->listState.listNesting, 0);
    EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
  }
  EXPECT_GE(deepest, 64);
}

TEST_F(ListTest, CallListsRunsThreeHundredNamesInBatchesOf256And44) {
  const GLuint base = 1000;
  for (GLuint i = 0; i < 300; i++) record(base + i, [&] { CALL(PassThrough)((GLfloat)i); });
  // While a list runs, the lists of its batch hold a lock (count 2); the others do not.
  std::vector<int> lockedDuringRun;
  gOnPassThrough = [&](GLfloat) {
    int locked = 0;
    // The comparison adds 1 for each list whose count is exactly 2: one reference for the name and
    // one for the lock.
    for (GLuint i = 0; i < 300; i++) locked += list(base + i)->refCount == 2;
    lockedDuringRun.push_back(locked);
  };
  std::vector<GLushort> names(300);
  for (GLuint i = 0; i < 300; i++) names[i] = (GLushort)i;
  // The base is added to each name, so name 5 runs list 1005.
  glListBase(base);
  glCallLists(300, GL_UNSIGNED_SHORT, names.data());
  ASSERT_EQ(lockedDuringRun.size(), 300u);
  for (GLuint i = 0; i < 300; i++) {
    EXPECT_EQ(gCalls[i].v[0], (double)i);
    // Locks are held for a whole batch at a time. Call 255, the last of the first batch, still
    // sees 256 locked lists, and call 256 sees the 44 of the second, so the first batch has been
    // unlocked before the second one runs.
    EXPECT_EQ(lockedDuringRun[i], i < 256 ? 256 : 44) << i;
  }
  for (GLuint i = 0; i < 300; i++) EXPECT_EQ(list(base + i)->refCount, 1);
  EXPECT_EQ(gc->listState.listNesting, 0);

  gCalls.clear();
  glCallLists(0, GL_UNSIGNED_SHORT, names.data());
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ListTest, CallErrorsAndNamesWithoutLists) {
  // Two rows settle the order of the checks in glCallLists: GL_DOUBLE with a count of 1 gives
  // GL_INVALID_ENUM, but with a count of -1 it gives GL_INVALID_VALUE, so the count is looked at
  // first.
  struct Case {
    const char *call;
    std::function<void()> run;
    GLenum error;
  } cases[] = {
      {"glCallList(0)", [] { glCallList(0); }, GL_INVALID_VALUE},
      {"glCallList undefined", [] { glCallList(77); }, GL_NO_ERROR},
      {"glCallLists(1, GL_DOUBLE)", [] { GLuint n = 1; glCallLists(1, GL_DOUBLE, &n); }, GL_INVALID_ENUM},
      {"glCallLists(-1, GL_DOUBLE)", [] { GLuint n = 1; glCallLists(-1, GL_DOUBLE, &n); }, GL_INVALID_VALUE},
      {"glCallLists reserved names", [] { GLuint n[2] = {1, 2}; glCallLists(2, GL_UNSIGNED_INT, n); }, GL_NO_ERROR},
      {"glGenLists(-1)", [] { glGenLists(-1); }, GL_INVALID_VALUE},
      {"glDeleteLists(1, -1)", [] { glDeleteLists(1, -1); }, GL_INVALID_VALUE},
  };
  EXPECT_EQ(glGenLists(0), 0u);
  // Reserves names 1 to 3, which the row on reserved names depends on: its lists 1 and 2 exist as
  // names but have nothing to run, and that is not an error.
  EXPECT_EQ(glGenLists(3), 1u);
  EXPECT_EQ(glIsList(2), GL_TRUE) << "a reserved name is a list name";
  for (const Case &c : cases) {
    c.run();
    EXPECT_EQ(ctx.takeError(), c.error) << c.call;
  }
  EXPECT_TRUE(gCalls.empty());
  // Set by hand because the Begin slot holds a spy that only logs and never touches this field.
  gc->beginMode = 1;
  EXPECT_EQ(glIsList(2), GL_FALSE);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_INVALID_OPERATION);
  EXPECT_EQ(glGenLists(1), 0u);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_INVALID_OPERATION);
  gc->beginMode = 0;
}

TEST_F(ListTest, NewListAndEndListChecks) {
  // The first two rows break more than one rule, which fixes the order of the checks: being inside
  // glBegin wins over a bad mode, and a bad mode wins over list 0.
  struct Case {
    const char *call;
    GLuint beginMode;
    GLuint list;
    GLenum mode;
    GLenum error;
  } cases[] = {
      {"inside glBegin", 1, 1, GL_RENDER, GL_INVALID_OPERATION},
      {"bad mode", 0, 0, GL_RENDER, GL_INVALID_ENUM},
      {"list 0", 0, 0, GL_COMPILE, GL_INVALID_VALUE},
  };
  for (const Case &c : cases) {
    gc->beginMode = c.beginMode;
    glNewList(c.list, c.mode);
    EXPECT_EQ(ctx.takeError(), c.error) << c.call;
    // A listName of 0 means that no list is open, so a refused glNewList must leave it that way.
    EXPECT_EQ(gc->listState.listName, 0u) << c.call;
  }
  gc->beginMode = 0;
  glEndList();
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_INVALID_OPERATION) << "no list open";

  glNewList(5, GL_COMPILE);
  // Opening a list copies the compile table over the live one. The live table is kept in
  // savedDispatch, and executingTable points there so that commands which act during compilation
  // can still reach it.
  EXPECT_EQ(memcmp(&gc->dispatch, &gc->listCompileTable, sizeof(DispatchTable)), 0);
  EXPECT_EQ(gc->executingTable, &gc->savedDispatch);
  CALL(NewList)(6, GL_COMPILE);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_INVALID_OPERATION);
  // Acting at once while compiling: not recorded.
  EXPECT_EQ(CALL(GenLists)(2), 1u);
  // Names 1 and 2 were reserved just above, while list 5 is open. Deleting 2 shows at once in the
  // two glIsList calls that follow.
  CALL(DeleteLists)(2, 1);
  EXPECT_EQ(CALL(IsList)(1), GL_TRUE);
  EXPECT_EQ(CALL(IsList)(2), GL_FALSE);
  CALL(Color3f)(1, 0, 0);
  CALL(EndList)();
  EXPECT_EQ(gc->listState.listName, 0u);
  EXPECT_EQ(gc->executingTable, &gc->dispatch);
  EXPECT_EQ(gc->dispatch.slots[GL_SLOT_Color3f], (GlDispatchProc)spyColor3f) << "the saved live table is back";
  ASSERT_NE(list(5), nullptr);
  gCalls.clear();
  glCallList(5);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"color", {1, 0, 0}}}));
}

TEST_F(ListTest, VertexArrayEnablesActAtOnceWhileCompiling) {
  record(1, [&] {
    CALL(Enable)(GL_VERTEX_ARRAY);
    CALL(Enable)(GL_LIGHTING);
  });
  // For a vertex array, glEnable acts while compiling and arrives at the live table as
  // glEnableClientState. Only the lighting call waits for the list to run.
  EXPECT_EQ(gCalls, (std::vector<Call>{{"enableClient", {(double)GL_VERTEX_ARRAY}}}));
  gCalls.clear();
  glCallList(1);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"enable", {(double)GL_LIGHTING}}}));
}

TEST_F(ListTest, EmptyListHasNoBlockAndRunsNothing) {
  record(1, [] {});
  CompiledList *l = list(1);
  ASSERT_NE(l, nullptr);
  // With no ops there is no block and so no end marker to stop at, which is why such a list gets
  // its own runProc. The record itself still exists, so the name is defined.
  EXPECT_EQ(l->block, nullptr);
  EXPECT_EQ(l->pairCount, 0u);
  EXPECT_EQ(l->runProc, __glEmptyListRun);
  glCallList(1);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ListTest, CompileAndExecuteOfTheOpenListsNameRunsItsPreviousContents) {
  record(1, [&] { CALL(PassThrough)(1); });
  glNewList(1, GL_COMPILE_AND_EXECUTE);
  // The new contents take over the name only at glEndList, so this call, which is executed as well
  // as recorded, finds the earlier list 1 and passes token 1.
  CALL(CallList)(1);
  CALL(PassThrough)(2);
  glEndList();
  EXPECT_EQ(gCalls, (std::vector<Call>{{"pass", {1}}, {"pass", {2}}}));
}

// A list deleted while it runs is freed only after its run returns; the rest of it still runs.
TEST_F(ListTest, DeletingARunningListFreesItAfterItReturns) {
  record(1, [&] {
    CALL(PassThrough)(1);
    CALL(PassThrough)(2);
  });
  CompiledList *running = list(1);
  bool aliveAfterDelete = false;
  gOnPassThrough = [&](GLfloat token) {
    if (token != 1) return;
    glDeleteLists(1, 1);
    // The live check comes first, so refCount is read only if the block still exists. Deletion
    // took away the name's reference, and the one that is left belongs to the running call.
    aliveAfterDelete = gTestHeap.live.count(running) == 1 && running->refCount == 1;
  };
  glCallList(1);
  EXPECT_TRUE(aliveAfterDelete);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"pass", {1}}, {"pass", {2}}}));
  // The pointer serves only as a key into the heap's record here; the block it led to is gone.
  EXPECT_EQ(gTestHeap.live.count(running), 0u) << "freed once the run returned";
  EXPECT_EQ(glIsList(1), GL_FALSE);
}

TEST_F(ListTest, ContextsSharingListsSeeEachOthersLists) {
  ListTestContext other;
  other.setUpLists();
  installSpies(&other.gc->dispatch);
  // Makes the second context use the first one's name space in place of its own. The space then
  // counts two references, one per context.
  __glShareDisplayLists(other.gc, gc);
  EXPECT_EQ(other.gc->listState.listNameSpace, gc->listState.listNameSpace);
  EXPECT_EQ(gc->listState.listNameSpace->refCount, 2);

  // The gl functions work on the current context, so each switch between the two has to be made
  // explicitly.
  ctx.makeCurrent();
  record(1, [&] { CALL(PassThrough)(1); });
  other.makeCurrent();
  EXPECT_EQ(glIsList(1), GL_TRUE);
  glNewList(2, GL_COMPILE);
  // CALL would use the fixture's gc, so the other context's table is named in full.
  __GL_CALL(&other.gc->dispatch, PassThrough)(2);
  glEndList();
  glCallList(1);

  ctx.makeCurrent();
  glCallList(2);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"pass", {1}}, {"pass", {2}}}));

  // A list of the shared space deleted by one context while the other runs it.
  CompiledList *running = list(2);
  gOnPassThrough = [&](GLfloat) {
    other.makeCurrent();
    glDeleteLists(2, 1);
    // The running list was started by ctx, so ctx has to be current again before the hook returns
    // to it.
    ctx.makeCurrent();
    EXPECT_EQ(gTestHeap.live.count(running), 1u);
  };
  glCallList(2);
  EXPECT_EQ(gTestHeap.live.count(running), 0u);
  gOnPassThrough = nullptr;

  // The lists outlive the context that made them.
  __glFreeDisplayListState(gc);
  EXPECT_EQ(other.gc->listState.listNameSpace->refCount, 1);
  other.makeCurrent();
  gCalls.clear();
  glCallList(1);
  EXPECT_EQ(gCalls.size(), 1u);
  // TearDown frees only the fixture's context. This gives up the last reference to the shared
  // space, and with it the lists that are left.
  __glFreeDisplayListState(other.gc);
  ctx.makeCurrent();
}

// Failures while a list is built: the list that the name held before survives.
TEST_F(ListTest, AllocationFailuresAtEndListKeepThePreviousList) {
  record(1, [&] { CALL(PassThrough)(1); });
  struct Case {
    // An empty list needs only its record, while the other needs a block too, so the two rows
    // cover failure with and without recorded ops.
    const char *what;
    std::function<void()> body;
  } cases[] = {
      {"empty list record", [] {}},
      {"list with a block", [&] { CALL(PassThrough)(2); }},
  };
  for (const Case &c : cases) {
    glNewList(1, GL_COMPILE);
    c.body();
    // Switched on only now, after the ops were recorded, so that what fails is the building of the
    // finished list and not the recording.
    gTestHeap.failAll = true;
    glEndList();
    gTestHeap.failAll = false;
    EXPECT_EQ(ctx.takeError(), (GLenum)GL_OUT_OF_MEMORY) << c.what;
    EXPECT_EQ(gc->listState.listName, 0u) << c.what << ": the list is closed";
    // Even when the list cannot be built, glEndList has to put the live table back; otherwise the
    // next command would still be recorded.
    EXPECT_EQ(gc->dispatch.slots[GL_SLOT_PassThrough], (GlDispatchProc)spyPassThrough) << c.what;
    gCalls.clear();
    glCallList(1);
    EXPECT_EQ(gCalls, (std::vector<Call>{{"pass", {1}}})) << c.what;
  }
}

TEST_F(ListTest, OversizedCountsAreRefusedAndNeverRecordAShortOp) {
  static const GLuint one = 1;
  glNewList(1, GL_COMPILE);
  CALL(PassThrough)(1);
  // Counts whose data would not fit 32 bits: the pointers are never read.
  CALL(CallLists)(0x7FFFFFFF, GL_4_BYTES, &one);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_OUT_OF_MEMORY);
  CALL(PrioritizeTextures)(0x7FFFFFFF, &one, nullptr);
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_OUT_OF_MEMORY);
  // An op that needs a new Arena chunk when none can be had: left out, the list stays open.
  std::vector<GLfloat> big(65536);
  gTestHeap.failAll = true;
  // 65536 is still an accepted map size (65537 records an error op), so this is a valid op of
  // 262144 bytes of values, and the failure comes from the allocation alone.
  CALL(PixelMapfv)(GL_PIXEL_MAP_R_TO_R, 65536, big.data());
  gTestHeap.failAll = false;
  EXPECT_EQ(ctx.takeError(), (GLenum)GL_OUT_OF_MEMORY);
  EXPECT_EQ(gc->listState.listName, 1u);
  // Recorded after the failures, to show that the refused ops left nothing behind that would upset
  // the rest of the list.
  CALL(PassThrough)(2);
  glEndList();
  glCallList(1);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"pass", {1}}, {"pass", {2}}}));
}

TEST_F(ListTest, CompileArenaIsKeptBetweenListsAndGoesWithTheListState) {
  record(1, [&] { CALL(PassThrough)(1); });
  Arena *arena = gc->listState.compileArena;
  ASSERT_NE(arena, nullptr);
  record(2, [&] { CALL(PassThrough)(2); });
  EXPECT_EQ(gc->listState.compileArena, arena);
  // The chunk stays allocated with nothing in use, so the next list starts at its beginning.
  EXPECT_EQ(arena->firstChunk->used, 0u) << "emptied by glEndList";
  __glFreeDisplayListState(gc);
  EXPECT_EQ(gc->listState.compileArena, nullptr);
  EXPECT_TRUE(gTestHeap.live.empty());
}

}  // namespace

namespace {

TEST_F(ListTest, ConsecutiveMaterialCallsMergeIntoOneOp) {
  // Scales of 1 keep the material colours as given, so they can be compared byte for byte with the
  // input.
  for (GLfloat *s : {&gc->limits.redScale, &gc->limits.greenScale, &gc->limits.blueScale, &gc->limits.alphaScale})
    *s = 1.0f;
  // This is 1 / (2^32 - 1). Integer colours map as (2c + 1) / (2^32 - 1), so the largest value,
  // 2147483647, gives 4294967295 / 4294967295 = 1, which the ambient check below expects.
  gc->constants.uintInvScale = (GLfloat)(1.0 / 4294967295.0);
  // SetUp does not create this cache, so the test has to free it before TearDown looks for
  // leftover blocks.
  __glInitSpecLUTCache(gc);
  static const GLfloat a[4] = {0.1f, 0.2f, 0.3f, 0.4f}, b[4] = {0.5f, 0.6f, 0.7f, 0.8f}, shiny = 10;
  static const GLint full[4] = {2147483647, 2147483647, 2147483647, 2147483647}, zero[4] = {0, 0, 0, 0};
  record(1, [&] {
    CALL(Materialfv)(GL_FRONT, GL_DIFFUSE, a);
    CALL(Materialfv)(GL_FRONT_AND_BACK, GL_SHININESS, &shiny);
    // Sets the front diffuse colour a second time. In a merged op the later value replaces the
    // earlier one, so a never appears in the block.
    CALL(Materialfv)(GL_FRONT, GL_DIFFUSE, b);
    // Ends the first run of material calls; the three after it form an op of their own.
    CALL(PassThrough)(1);
    CALL(Materialiv)(GL_FRONT, GL_AMBIENT, full);
    CALL(Materiali)(GL_BACK, GL_SHININESS, 0);
    CALL(Materialiv)(GL_FRONT, GL_EMISSION, zero);
  });
  CompiledList *l = list(1);
  ASSERT_NE(l, nullptr);
  // One reference for each block with a shininess: front and back in the first op, back alone in
  // the second.
  EXPECT_EQ(l->pairCount, 3u) << "both merged ops hold table references";

  // The first run became one op: a front block (diffuse b, shininess) and a back block (shininess).
  const GLubyte *at = l->block;
  GlListExec exec;
  memcpy(&exec, at, sizeof(exec));
  ASSERT_EQ(exec, __glListSpecialExecTable[(GLuint)LIST_OP_MATERIAL_SET - (GLuint)LIST_SPECIAL_BASE]);
  at += LIST_SLOT;
  GLuint head[2];
  GLfloat values[5];
  // The pointer to the table follows the shininess at offset 28: 8 bytes of face and mask, 16 of
  // diffuse colour and 4 of shininess. It need not be aligned there for a 64-bit pointer, so it is
  // copied out.
  SpecLUT *lut;
  memcpy(head, at, 8);
  EXPECT_EQ(head[0], (GLuint)GL_FRONT);
  EXPECT_EQ(head[1], (GLuint)MATERIAL_DIFFUSE | (GLuint)MATERIAL_SHININESS);
  memcpy(values, at + 8, 20);
  EXPECT_EQ(memcmp(values, b, 16), 0);
  EXPECT_EQ(values[4], shiny);
  memcpy(&lut, at + 28, sizeof(lut));
  ASSERT_NE(lut, nullptr);
  EXPECT_EQ(lut->exponent, shiny);
  at += 28 + sizeof(lut);
  memcpy(head, at, 8);
  EXPECT_EQ(head[0], (GLuint)GL_BACK);
  EXPECT_EQ(head[1], (GLuint)MATERIAL_SHININESS);
  // The back block has no colour: 8 bytes of head, 4 of shininess and the table pointer.
  at += 8 + 4 + sizeof(lut);
  GLuint endWord;
  memcpy(&endWord, at, 4);
  // A zero where the next face would stand ends the blocks of the op.
  EXPECT_EQ(endWord, 0u);

  glCallList(1);
  const Material &front = gc->lightingState.frontMaterial, &back = gc->lightingState.backMaterial;
  EXPECT_EQ(memcmp(front.diffuse, b, 16), 0);
  EXPECT_EQ(front.shininess, shiny);
  EXPECT_EQ(back.shininess, 0.0f);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(front.ambient[i], 1.0f, 1e-5f) << "glMaterialiv integer mapping";
  EXPECT_EQ(gc->lights.frontDerived.specLUT, lut);
  EXPECT_EQ(gc->lights.frontDerived.specThreshold, lut->threshold);
  // The first op gave the back face the table for 10, and the second replaced it with the one for
  // 0. The back face therefore holds no reference to lut in the count below.
  EXPECT_EQ(gc->lights.backDerived.specLUT->exponent, 0.0f);
  EXPECT_EQ(gCalls, (std::vector<Call>{{"pass", {1}}}));

  // cache 1, the list's front and back blocks 2, the front face 1
  EXPECT_EQ(lut->refCount, 4);
  glDeleteLists(1, 1);
  EXPECT_EQ(lut->refCount, 2) << "freeing the list gives its references back";
  // The faces' references belong to the lighting state, not to the list, so they are given back by
  // hand before the cache goes.
  __glReleaseSpecLUT(gc, gc->lights.frontDerived.specLUT);
  __glReleaseSpecLUT(gc, gc->lights.backDerived.specLUT);
  __glFreeSpecLUTCache(gc);
}

TEST(SpecLUT, TablesAreSharedByExponentAndEvictedWhenUnused) {
  ListTestContext ctx;
  // This test does not use the fixture, so it resets the heap itself before the cache makes its
  // first allocation.
  gTestHeap = ListTestHeap{};
  __glInitSpecLUTCache(ctx.gc);
  SpecLUT *zero = __glGetSpecLUT(ctx.gc, 0.0f);
  EXPECT_EQ(zero->threshold, 0.0f);
  EXPECT_EQ(zero->values[0], 1.0f) << "0^0 counts as 1";
  EXPECT_EQ(zero->values[255], 1.0f);
  EXPECT_EQ(__glGetSpecLUT(ctx.gc, 0.0f), zero);
  // One reference held by the cache and one for each of the two calls that asked for this table.
  EXPECT_EQ(zero->refCount, 3);
  SpecLUT *ten = __glGetSpecLUT(ctx.gc, 10.0f);
  EXPECT_NEAR(ten->values[0], 0.0007f, 1e-6f);
  EXPECT_FLOAT_EQ(ten->values[255], 1.0f);
  __glReleaseSpecLUT(ctx.gc, ten);  // now only the cache holds it
  // Adds exponents 20 to 49, each released at once so that only the cache holds it. With 0 and 10
  // already there, that makes 32 tables.
  for (int i = 0; i < 30; i++) __glReleaseSpecLUT(ctx.gc, __glGetSpecLUT(ctx.gc, 20.0f + i));
  SpecLUTCache *cache = (SpecLUTCache *)ctx.gc->lights.specLUTCache;
  EXPECT_EQ(cache->count, 32);
  // A miss with 32 tables evicts the lowest exponent that only the cache holds: 10, not 0.
  __glReleaseSpecLUT(ctx.gc, __glGetSpecLUT(ctx.gc, 5.0f));
  GLint pos;
  EXPECT_EQ(__glFindSpecLUT(cache, 10.0f, &pos), nullptr);
  EXPECT_EQ(__glFindSpecLUT(cache, 0.0f, &pos), zero);
  EXPECT_EQ(cache->count, 32);
  // Gives back both references from the two requests for exponent 0; the cache's own goes when the
  // cache is freed.
  __glReleaseSpecLUT(ctx.gc, zero);
  __glReleaseSpecLUT(ctx.gc, zero);
  __glFreeSpecLUTCache(ctx.gc);
  EXPECT_TRUE(gTestHeap.live.empty());
}

}  // namespace
