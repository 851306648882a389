// A hardware context current on a 64x64 double-buffered window, validated as if the chip channel
// were up and every buffer in video memory, with its push-buffer halves in test memory.
#pragma once

#include "../window_ortho.h"
#include "frame/glapi.h"
#include "frame/validate.h"
#include "wgl_fixture.h"

struct HwPickers : WglProcess {
  std::vector<GLuint> half = std::vector<GLuint>(0x1000);
  HwContext *hc = nullptr;
  GlContext *gc = nullptr;

  void SetUp() override {
    WglProcess::SetUp();
    HDC hdc = WindowDC(0, 0, 64, 64, FORMAT_DOUBLE);
    ULONG_PTR id = DrvCreateContext(hdc);
    ASSERT_NE(id, 0u);
    ASSERT_NE(DrvSetContext(hdc, id, nullptr), nullptr);
    gc = Handle(id)->context;
    hc = (HwContext *)gc;
    // As if the chip channel were up and every buffer in video memory.
    hc->hw.lost = 0;
    hc->hw.halfCpu = hc->hw.halfCpuBase[0] = hc->hw.halfCpuBase[1] = half.data();
    hc->hw.halfWords = (GLuint)half.size();
    hc->hw.minWords = (GLuint)half.size();
    gc->bufferSet->deviceBufferMask = BUFFER_FRONT | BUFFER_BACK | BUFFER_DEPTH;
    Validate();
  }
  void Validate() {
    gc->dirtyMask |= DIRTY_ALL;
    gc->beginMode = BEGIN_MODE_NEEDS_VALIDATION;
    __glValidateIfNeeded(gc);
  }
};
