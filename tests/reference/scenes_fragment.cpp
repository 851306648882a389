// Scenes of the per-fragment operations: depth, stencil, scissor, alpha, blend, logic op, the
// write masks and dithering.
#include "scenes.h"

namespace {

// A smooth triangle over most of the window, used as the thing the operations act on.
void colourfulTriangle(float alphaLow, float alphaHigh) {
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor4f(1, 0.2f, 0.1f, alphaLow);
  glVertex2f(1.3f, 1.6f);
  glColor4f(0.1f, 1, 0.3f, alphaHigh);
  glVertex2f(63.2f, 3.3f);
  glColor4f(0.2f, 0.3f, 1, (alphaLow + alphaHigh) / 2);
  glVertex2f(30.4f, 63.1f);
  glEnd();
}

}  // namespace

void sceneDepth(SceneValues *) {
  sceneStart2d();
  glEnable(GL_DEPTH_TEST);
  // Each band of rows tests one comparison: a tilted red plane first, then a flat blue one.
  static const GLenum funcs[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  for (int i = 0; i < 8; i++) {
    float y0 = 0.4f + i * 8, y1 = y0 + 7.2f;
    glDepthFunc(GL_ALWAYS);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(0.3f, y0, -0.9f);
    glVertex3f(63.7f, y0, 0.9f);
    glVertex3f(63.7f, y1, 0.9f);
    glVertex3f(0.3f, y1, -0.9f);
    glEnd();
    glDepthFunc(funcs[i]);
    glColor3f(0, 0.4f, 1);
    sceneRect(0.3f, y0, 63.7f, y1, 0.1f);
  }
  // With writes off the depth buffer keeps the planes above: a green strip drawn twice.
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LESS);
  glColor3f(0, 1, 0);
  sceneRect(20.3f, 2.2f, 26.6f, 61.4f, -0.2f);
  glDepthMask(GL_TRUE);
}

void sceneStencil(SceneValues *) {
  sceneStart2d();
  glEnable(GL_STENCIL_TEST);
  // Mark overlapping rectangles with increments, then inverts; then draw where counts match.
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  glColor3f(0.2f, 0.2f, 0.2f);
  sceneRect(4.3f, 4.2f, 44.6f, 44.3f, 0);
  sceneRect(20.2f, 20.4f, 60.3f, 60.6f, 0);
  glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  glStencilMask(0x0F);
  sceneRect(50.2f, 2.3f, 62.4f, 30.2f, 0);
  glStencilMask(0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
  sceneRect(2.2f, 50.3f, 14.6f, 62.4f, 0);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  struct Pass {
    GLenum func;
    GLint ref;
    GLuint mask;
    float r, g, b;
  };
  static const Pass passes[5] = {{GL_EQUAL, 1, 0xFF, 1, 0, 0},   {GL_EQUAL, 2, 0xFF, 0, 1, 0},
                                 {GL_LESS, 4, 0x0F, 0, 0, 1},    {GL_GREATER, 1, 0xFF, 1, 1, 0},
                                 {GL_NOTEQUAL, 0, 0xF0, 0.5f, 0, 1}};
  for (int i = 0; i < 5; i++) {
    glStencilFunc(passes[i].func, passes[i].ref, passes[i].mask);
    glColor3f(passes[i].r, passes[i].g, passes[i].b);
    sceneRect(0, 12.6f * i, 64, 12.6f * i + 12.6f, 0);
  }
  // Replace and zero where the depth test fails and passes.
  glEnable(GL_DEPTH_TEST);
  glStencilFunc(GL_ALWAYS, 7, 0xFF);
  glStencilOp(GL_KEEP, GL_ZERO, GL_REPLACE);
  sceneRect(30.2f, 30.4f, 40.3f, 40.2f, 0.5f);
  glStencilFunc(GL_EQUAL, 7, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glDisable(GL_DEPTH_TEST);
  glColor3f(1, 1, 1);
  sceneRect(28.3f, 28.2f, 42.4f, 42.6f, 0);
}

void sceneScissor(SceneValues *) {
  sceneStart2d();
  glEnable(GL_SCISSOR_TEST);
  glScissor(10, 6, 40, 30);
  glClearColor(0.2f, 0.2f, 0.6f, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  colourfulTriangle(1, 1);
  glScissor(30, 40, 20, 20);
  glColor3f(1, 1, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(2.3f, 38.2f);
  glVertex2f(62.4f, 40.3f);
  glVertex2f(40.2f, 62.3f);
  glEnd();
  glDisable(GL_SCISSOR_TEST);
}

void sceneAlphaTest(SceneValues *) {
  sceneStart2d();
  glEnable(GL_ALPHA_TEST);
  glShadeModel(GL_SMOOTH);
  static const GLenum funcs[4] = {GL_GREATER, GL_LESS, GL_EQUAL, GL_NOTEQUAL};
  for (int i = 0; i < 4; i++) {
    glAlphaFunc(funcs[i], funcs[i] == GL_EQUAL || funcs[i] == GL_NOTEQUAL ? 1.0f : 0.45f);
    float y0 = 0.3f + i * 16, y1 = y0 + 15.4f;
    // Alpha ramps from left to right; the right third holds alpha exactly 1.
    glBegin(GL_QUADS);
    glColor4f(1, 0.5f, 0, 0);
    glVertex2f(0.2f, y0);
    glColor4f(0, 0.5f, 1, 1);
    glVertex2f(40.3f, y0);
    glVertex2f(40.3f, y1);
    glColor4f(1, 0.5f, 0, 0);
    glVertex2f(0.2f, y1);
    glColor4f(0.3f, 1, 0.3f, 1);
    glVertex2f(40.3f, y0);
    glVertex2f(63.8f, y0);
    glVertex2f(63.8f, y1);
    glVertex2f(40.3f, y1);
    glEnd();
  }
}

void sceneBlend(SceneValues *) {
  sceneStart2d();
  // A background of vertical colour bars, then one translucent band per blend function pair.
  for (int i = 0; i < 4; i++) {
    glColor4f((i & 1) ? 1.0f : 0.2f, (i & 2) ? 1.0f : 0.3f, 0.5f, 1);
    sceneRect(i * 16.0f, 0, i * 16.0f + 16, 64, 0);
  }
  glEnable(GL_BLEND);
  struct Pair {
    GLenum src, dst;
  };
  static const Pair pairs[8] = {{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                                {GL_ONE, GL_ONE},
                                {GL_DST_COLOR, GL_ZERO},
                                {GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
                                {GL_ONE_MINUS_DST_COLOR, GL_SRC_COLOR},
                                {GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA},
                                {GL_SRC_ALPHA_SATURATE, GL_ONE},
                                {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA}};
  for (int i = 0; i < 8; i++) {
    glBlendFunc(pairs[i].src, pairs[i].dst);
    glColor4f(0.9f, 0.4f, 0.1f, 0.6f);
    sceneRect(0, i * 8.0f, 64, i * 8.0f + 8, 0);
  }
  glDisable(GL_BLEND);
}

void sceneLogicOp(SceneValues *) {
  sceneStart2d();
  for (int i = 0; i < 4; i++) {
    glColor3f((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, 0.55f);
    sceneRect(i * 16.0f, 0, i * 16.0f + 16, 64, 0);
  }
  glEnable(GL_COLOR_LOGIC_OP);
  static const GLenum ops[16] = {GL_CLEAR, GL_AND, GL_AND_REVERSE, GL_COPY, GL_AND_INVERTED, GL_NOOP,
                                 GL_XOR, GL_OR, GL_NOR, GL_EQUIV, GL_INVERT, GL_OR_REVERSE,
                                 GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET};
  for (int i = 0; i < 16; i++) {
    glLogicOp(ops[i]);
    glColor3f(0.8f, 0.4f, 0.2f);
    sceneRect(0, i * 4.0f, 64, i * 4.0f + 4, 0);
  }
  glDisable(GL_COLOR_LOGIC_OP);
}

void sceneMasks(SceneValues *) {
  sceneStart2d();
  glColor3f(0.5f, 0.5f, 0.5f);
  sceneRect(0, 0, 64, 64, 0);
  static const GLboolean masks[4][3] = {{1, 0, 0}, {0, 1, 1}, {0, 0, 0}, {1, 0, 1}};
  for (int i = 0; i < 4; i++) {
    glColorMask(masks[i][0], masks[i][1], masks[i][2], GL_TRUE);
    glColor3f(1, 1, 1);
    sceneRect(2.2f + i * 15, 2.4f, 14.6f + i * 15, 40.3f, 0);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // A masked clear keeps the other channels.
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(8, 44, 48, 16);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Dithering moves each channel by less than one step of the buffer, so it stays within the
// comparison's precision of Mesa's undithered colours.
void sceneDither(SceneValues *) {
  sceneStart2d();
  glEnable(GL_DITHER);
  glClearColor(0.3f, 0.4f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  colourfulTriangle(1, 1);
}
