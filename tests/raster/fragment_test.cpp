// The single-fragment procedures and the store picker; the single-fragment path against the span
// path for the same fragments.
#include "depth_fixture.h"

using namespace rastertest;

namespace {

constexpr GLuint kRed565 = 31u << 11;
constexpr GLuint kBothBuffers = (GLuint)BUFFER_FRONT | (GLuint)BUFFER_BACK;

Fragment fragmentAt(DepthRaster &r, GLint x, GLint y, GLdouble d) {
  Fragment frag = {};
  frag.x = kBias + x;
  frag.y = kBias + y;
  frag.z = r.depthUnits(d);
  frag.color[0] = 31;
  return frag;
}

TEST(StorePicker, ChoosesByTheTestsAndTheDrawBuffer) {
  struct Case {
    bool rgba;
    GLuint mode;
    GLuint drawMask;
    GlFragmentProc fragment;
    int store;  // 0 the draw buffer's own, 1 both buffers, 2 none
  };
  const Case cases[] = {
      {true, 0, BUFFER_FRONT, __glFragmentStore, 0},
      {true, MODE_ALPHATEST, BUFFER_FRONT, __glFragmentAlphaStore, 0},
      {true, MODE_STENCIL, BUFFER_BACK, __glFragmentStencilStore, 0},
      {true, MODE_DEPTH, BUFFER_FRONT, __glFragmentDepthStore, 0},
      {true, MODE_ALPHATEST | MODE_DEPTH, BUFFER_FRONT, __glFragmentAlphaDepthStore, 0},
      {true, MODE_ALPHATEST | MODE_STENCIL | MODE_DEPTH, kBothBuffers,
       __glFragmentAlphaStencilDepthStore, 1},
      {true, MODE_STENCIL | MODE_DEPTH, 0, __glFragmentStencilDepthStore, 2},
      {true, MODE_INDEX_PASS_TEST, BUFFER_FRONT, __glFragmentStore, 0},  // colour index only
      {false, MODE_ALPHATEST | MODE_DEPTH, BUFFER_FRONT, __glFragmentDepthStore, 0},  // RGBA only
      {false, MODE_INDEX_PASS_TEST | MODE_STENCIL, BUFFER_FRONT, __glFragmentIndexTableStencilStore, 0},
      {false, MODE_INDEX_PASS_TEST | MODE_STENCIL | MODE_DEPTH, 0,
       __glFragmentIndexTableStencilDepthStore, 2},
  };
  for (const Case &c : cases) {
    DepthRaster r(__glInitDepth16);
    r.gc->visual.rgbaMode = c.rgba;
    r.gc->span.rasterMode = c.mode;
    r.gc->access.drawMask = c.drawMask;
    r.gc->access.twoBuffers = c.drawMask == kBothBuffers;
    r.gc->drawBuffer = c.drawMask == BUFFER_BACK ? &r.gc->buffers.backBuffer : &r.front();
    __glPickStoreProcs(r.gc);
    EXPECT_EQ(r.gc->procs.fragmentProc, c.fragment) << c.mode;
    const GlFragmentProc stores[] = {r.gc->drawBuffer->storeFragment, __glStoreBothBuffers, __glStoreNone};
    EXPECT_EQ(r.gc->procs.storeFragment, stores[c.store]) << c.mode;
  }
  // The alpha bit is never selected in colour-index mode: its entries repeat their neighbours.
  for (int i = 8; i < 16; i += 2)
    EXPECT_EQ(FragmentProcTable.fragment[i + 1], FragmentProcTable.fragment[i]);
}

TEST(SingleFragment, TheClipBoxKeepsItsStartAndDropsItsEnd) {
  struct Case {
    GLint x, y;
    bool stored;
  };
  // Clip box x 4 .. 20, y 6 .. 30 (ends exclusive).
  const Case cases[] = {{4, 6, true}, {19, 29, true}, {20, 10, false}, {10, 30, false},
                        {3, 10, false}, {10, 5, false}};
  for (GlFragmentProc proc : {__glFragmentStore, __glFragmentDepthStore}) {
    for (const Case &c : cases) {
      DepthRaster r(__glInitDepth16);
      r.clearDepth();
      GLint *box = r.gc->transform.clipBox;
      box[0] = kBias + 4, box[1] = kBias + 6, box[2] = kBias + 20, box[3] = kBias + 30;
      __glPickStoreProcs(r.gc);
      Fragment frag = fragmentAt(r, c.x, c.y, 0.5);
      proc(r.gc->drawBuffer, &frag);
      EXPECT_EQ(r.pixel(c.x, c.y), c.stored ? kRed565 : 0u) << c.x << "," << c.y;
      if (proc == __glFragmentDepthStore) {
        EXPECT_NEAR(r.readDepth(c.x, c.y), c.stored ? 0.5 : 1.0, 1e-4);
      }
    }
  }
}

TEST(SingleFragment, DrawBufferNoneStillUpdatesDepthAndStencil) {
  DepthRaster r(__glInitDepth16);
  r.clearDepth();
  r.gc->stencilState.depthPass = GL_INCR;
  r.gc->derivedDirtyMask = DERIVED_STENCIL_OP;
  r.setMode(MODE_RGBA | MODE_STENCIL | MODE_DEPTH | MODE_ZBUFFER);
  r.stencil().pick(r.gc, &r.stencil());
  r.gc->access.drawMask = 0;  // GL_NONE
  __glPickStoreProcs(r.gc);
  Fragment frag = fragmentAt(r, 8, 9, 0.25);
  r.gc->procs.fragmentProc(r.gc->drawBuffer, &frag);
  EXPECT_EQ(r.pixel(8, 9), 0u);
  EXPECT_EQ(r.stencilAt(8, 9), 1);
  EXPECT_NEAR(r.readDepth(8, 9), 0.25, 1e-4);
}

std::vector<std::string> &storeOrder() {
  static std::vector<std::string> order;
  return order;
}

TEST(SingleFragment, FrontAndBackStoresBothBuffersFrontFirst) {
  DepthRaster r(__glInitDepth16);
  BufferObject &front = r.front(), &back = r.gc->buffers.backBuffer;
  r.gc->access.drawMask = kBothBuffers;
  r.gc->access.twoBuffers = GL_TRUE;
  r.gc->drawBuffer = &back;
  __glPickStoreProcs(r.gc);
  Fragment frag = fragmentAt(r, 5, 6, 0.5);
  r.gc->procs.fragmentProc(r.gc->drawBuffer, &frag);
  EXPECT_EQ(r.pixel(5, 6, SURFACE_FRONT), kRed565);
  EXPECT_EQ(r.pixel(5, 6, SURFACE_BACK), kRed565);

  storeOrder().clear();
  front.storeFragment = [](BufferObject *, Fragment *) { storeOrder().push_back("front"); };
  back.storeFragment = [](BufferObject *, Fragment *) { storeOrder().push_back("back"); };
  r.gc->procs.fragmentProc(r.gc->drawBuffer, &frag);
  EXPECT_EQ(storeOrder(), (std::vector<std::string>{"front", "back"}));
}

// The same rows of fragments through the span stages on one raster and one at a time through
// the single-fragment procedure on another leave the same colour, depth and stencil bytes.
TEST(SingleFragment, AndTheSpanPathLeaveIdenticalPixels) {
  struct Case {
    const char *name;
    GLenum depthFunc;
    GLenum stencilFunc;
    GLenum fail, depthFail, depthPass;
    bool alphaTest;
    GLdouble clearDepth;
  };
  const Case cases[] = {
      {"depth less, stencil equal", GL_LESS, GL_EQUAL, GL_INCR, GL_DECR, GL_INVERT, false, 1.0},
      {"depth greater, stencil gequal", GL_GREATER, GL_GEQUAL, GL_ZERO, GL_REPLACE, GL_INCR, false, 0.0},
      {"depth notequal, stencil always, alpha", GL_NOTEQUAL, GL_ALWAYS, GL_KEEP, GL_INCR, GL_DECR, true,
       1.0},
      {"depth lequal, stencil less, alpha", GL_LEQUAL, GL_LESS, GL_INVERT, GL_INCR, GL_REPLACE, true,
       1.0},
  };
  for (const DepthFormat &format : kDepthFormats) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(format.name) + " bits, " + c.name);
      DepthRaster a(format.init), b(format.init);
      GLubyte alphaTable[256];
      for (int i = 0; i < 256; i++) alphaTable[i] = i >= 128;
      for (DepthRaster *r : {&a, &b}) {
        r->gc->depthState.clear = c.clearDepth;
        r->clearDepth();
        // The same depth and stencil below the fragments on both.
        for (GLint y = 0; y < 16; y++)
          for (GLint x = 0; x < 64; x++) {
            r->stencilAt(x, y) = (GLubyte)((x * 7 + y * 3) & 0x0F);
            if ((x + y) % 3 == 0) r->testPixel(x, y, 0.3 + 0.02 * (x % 20));
          }
        GlStencilState &st = r->gc->stencilState;
        st.func = c.stencilFunc;
        st.reference = 6;
        st.valueMask = 0x0E;
        st.writeMask = 0xFB;
        st.fail = c.fail;
        st.depthFail = c.depthFail;
        st.depthPass = c.depthPass;
        r->gc->derivedDirtyMask = DERIVED_STENCIL_FUNC | DERIVED_STENCIL_OP;
        r->gc->depthState.func = c.depthFunc;
        r->validateDepth();
        GLuint mode = MODE_RGBA | MODE_STENCIL | MODE_DEPTH | MODE_ZBUFFER;
        if (c.alphaTest) mode |= MODE_ALPHATEST;
        r->setMode(mode);
        r->stencil().pick(r->gc, &r->stencil());
        r->front().alphaTestTable = alphaTable;
        __glPickStoreProcs(r->gc);
      }
      // As the span picker orders them: with the alpha test the colour comes first.
      if (c.alphaTest) {
        a.spanStages({{__glFlatRGBASpan, __glFlatRGBASpan},
                      {__glAlphaTestSpan, __glAlphaTestStippledSpan},
                      {__glStencilTestSpan, __glStencilTestStippledSpan},
                      {__glDepthTestStencilSpan, __glDepthTestStencilStippledSpan}});
      } else {
        a.spanStages({{__glStencilTestSpan, __glStencilTestStippledSpan},
                      {__glDepthTestStencilSpan, __glDepthTestStencilStippledSpan}});
      }

      // Row y: pixels 2 .. 57, depth from 0.2 rising by a whole 16-bit step per pixel, so that
      // both paths see the same depth at each pixel; colour and alpha change from row to row.
      for (GLint y = 0; y < 16; y++) {
        const GLuint step = 1u << 21;
        GlSpanState &s = a.gc->span;
        s.spanX = kBias + 2;
        s.spanY = kBias + y;
        s.spanLength = 56;
        s.spanZ = (a.depthUnits(0.2 + 0.01 * y) >> 16) << 16;
        s.zDxInt = (GLint)step;
        s.zDx32 = (GLint)(step * 32);
        s.spanColor[0] = (GLfloat)(1 + y);
        s.spanColor[1] = (GLfloat)(2 * y);
        s.spanColor[2] = 31;
        s.spanColor[3] = (GLfloat)(y * 16);
        s.spanBuffer = a.gc->drawBuffer;
        const BufferObject &st = a.stencil(), &d = a.depth();
        s.stencilAddress = st.base + y * st.strideBytes + 2;
        s.depthAddress = d.base + y * d.strideBytes + 2 * d.bytesPerPixel;
        const GLuint z0 = s.spanZ;
        Fragment frag = {};
        memcpy(frag.color, s.spanColor, sizeof frag.color);
        a.gc->procs.spanProcs.run(a.gc);
        for (GLint i = 0; i < 56; i++) {
          frag.x = kBias + 2 + i;
          frag.y = kBias + y;
          frag.z = z0 + (GLuint)i * step;
          b.gc->procs.fragmentProc(b.gc->drawBuffer, &frag);
        }
      }
      for (int surface : {SURFACE_FRONT, SURFACE_DEPTH, SURFACE_STENCIL}) {
        const DrawableSurface &sa = a.set.surfaces[surface], &sb = b.set.surfaces[surface];
        ASSERT_EQ(sa.pitch, sb.pitch);
        EXPECT_EQ(memcmp(sa.base, sb.base, (size_t)(sa.pitch * 16)), 0) << "surface " << surface;
      }
      // Something was drawn and something was not.
      int drawn = 0;
      for (GLint y = 0; y < 16; y++)
        for (GLint x = 2; x < 58; x++) drawn += a.pixel(x, y) != 0;
      EXPECT_GT(drawn, 20);
      EXPECT_LT(drawn, 16 * 56);
      a.front().alphaTestTable = nullptr;
      b.front().alphaTestTable = nullptr;
    }
  }
}

}  // namespace
