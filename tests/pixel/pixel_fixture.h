// A current context with the state at its defaults plus what the pixel paths read: the
// conversion constants, the window bias and resolution, a 64 x 64 drawable with its clip box and
// an 8-bit-per-channel front colour buffer.
#pragma once

#include "frame/state_fixture.h"
#include "frame/state_util.h"
#include "pixel/pixel_state.h"
#include "pixel/span_info.h"

namespace pixeltest {

constexpr GLint kBias = 6144;
constexpr GLint kSize = 64;

class PixelTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    GlConstants &c = gc->constants;
    c.ubyteScale = 255.0f;
    c.ubyteInvScale = bitsFloat(0x3B808081);
    c.ushortScale = 65535.0f;
    c.ushortInvScale = bitsFloat(0x37800080);
    c.uintScale = bitsFloat(0x4F7FFFF7);
    c.uintInvScale = bitsFloat(0x2F800005);
    for (int i = 0; i < 256; i++) gc->ubyteToFloat[i] = (GLfloat)i * c.ubyteInvScale;

    GlLimits &l = gc->limits;
    l.windowBiasX = l.windowBiasY = kBias;
    l.windowBiasXf = l.windowBiasYf = (GLfloat)kBias;
    l.subpixelEpsilon = 1.0f / 2048.0f;
    l.halfMinusEpsilon = 0.5f - l.subpixelEpsilon;
    l.depthMaxScaled = 65535.0f;

    gc->drawable.width = gc->drawable.height = kSize;
    gc->drawable.yDirection = 1;
    setClipBox(0, 0, kSize, kSize);

    BufferObject &f = gc->buffers.frontBuffer;
    f.redScale = f.greenScale = f.blueScale = f.alphaScale = 255.0f;
    f.redInvScale = f.greenInvScale = f.blueInvScale = f.alphaInvScale = 1.0f / 255.0f;
    gc->visual.haveDepth = 1;
    gc->visual.haveStencil = 1;
    __glPxInitState(gc);
    gc->beginMode = BEGIN_MODE_OUTSIDE;
    gc->dirtyMask = 0;
  }
  void TearDown() override {
    __glPxFreeMaps(gc);
    StateTest::TearDown();
  }

  // Unbiased window coordinates, x1 and y1 exclusive.
  void setClipBox(GLint x0, GLint y0, GLint x1, GLint y1) {
    GLint *box = gc->transform.clipBox;
    box[0] = kBias + x0;
    box[1] = kBias + y0;
    box[2] = kBias + x1;
    box[3] = kBias + y1;
  }
};

}  // namespace pixeltest
