// A hardware context record on its own, zero-filled like the creator makes it, with just the GL
// state the chip's state words and writers read, and a push-buffer half in test memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/context.h"
#include "hw/hw_state.h"
#include "hw/hw_texture.h"
#include "hw_bare_record.h"

// A word the writers put in the push buffer, read as the float it holds.
inline GLfloat FloatOfWord(GLuint word) {
  GLfloat f;
  memcpy(&f, &word, sizeof f);
  return f;
}

struct HwRecord : ::testing::Test {
  HwContext *hc = nullptr;
  GlContext *gc = nullptr;
  HwChannelState *state = nullptr;
  TextureEnvironment env = {GL_MODULATE, {0, 0, 0, 0}};
  std::vector<GLuint> half = std::vector<GLuint>(0x10000 + 64, 0xDEADBEEF);

  // A resident 8 x 8 texture in the PCI heap, 5-5-5 texels.
  TextureLevel level = {};
  TextureLevel *levels[1] = {&level};
  std::vector<GLushort> texels = std::vector<GLushort>(64, 0x4210);
  HwTexMemory memory = {};
  TextureObject tex = {};

  void SetUp() override {
    hc = NewBareHwContext(&env, half.data());
    gc = &hc->gc;
    state = &hc->hw;
    gc->exports.makeCurrent = __glHwMakeCurrent;
    gc->picked.faceOfPositive = FACE_FRONT;
    gc->picked.faceOfNegative = FACE_BACK;
    gc->picked.cullFaceIndex = CULL_NONE;
    gc->picked.frontPolygonMode = gc->picked.backPolygonMode = 2;  // GL_FILL & 0xF
    gc->span.rasterMode = MODE_RGBA | MODE_SMOOTH;

    level.buffer = texels.data();
    level.width = level.height = level.width0 = level.height0 = 8;
    level.log2Width = level.log2Height = 3;
    level.baseFormat = GL_RGB;
    level.formatIndex = TEXEL_RGB555;
    tex.levelCount = 1;
    tex.levels = levels;
    tex.wrapS = tex.wrapT = GL_REPEAT;
    tex.minFilter = tex.magFilter = GL_NEAREST;
    tex.hwMemory = &memory;
    memory.dmaOffset = 0x1000;
    memory.kind = HW_TEX_PCI;
    memory.flags = TEX_RESIDENT;
    memory.log2Top = 3;
    memory.coordBias = 7.0f / 128.0f;
    state->lruHead = state->lruTail = &memory;
  }
  void TearDown() override { free(hc); }

  void Texturing() {
    gc->span.rasterMode |= MODE_TEXTURE;
    gc->textureUnits.textureInUse = &tex;
  }
  void Blend(GLenum src, GLenum dst) {
    gc->span.rasterMode |= MODE_BLEND;
    gc->colorBufferState.blendSrc = src;
    gc->colorBufferState.blendDst = dst;
  }
  GLuint Control() {
    __glHwComputeState(gc);
    return state->triState[HW_STATE_CONTROL];
  }
  GLuint Written() const { return state->writeOffset; }
};
