// A bare span record and context for driving single fast span stages: a 32-pixel group with
// guard values on both sides in the colour, depth and stencil rows, walked in either direction,
// and recording successor stages.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "frame/context.h"
#include "raster/spanrec.h"

namespace stagetest {

constexpr int kGuard = 8, kRow = 32 + 2 * kGuard;

// What the recording successors saw.
struct Calls {
  int count = 0;
  GLuint mask = 0;
  std::vector<GLuint> masks;
};

inline Calls &slotCalls(int slot) {
  static Calls calls[SPAN_STAGE_SLOTS];
  return calls[slot];
}

template <int SLOT>
void FASTCALL recordSlot(GLuint mask, SpanRecord *) {
  Calls &c = slotCalls(SLOT);
  c.count++;
  c.mask = mask;
  c.masks.push_back(mask);
}

struct Rig {
  GlContext *gc;
  SpanRecord r;
  GLushort color[kRow];
  GLuint depth[kRow];
  GLubyte stencil[kRow];

  explicit Rig(GLint dir) {
    gc = (GlContext *)calloc(1, sizeof(GlContext));
    memset(&r, 0, sizeof r);
    for (int s = 0; s < SPAN_STAGE_SLOTS; s++) slotCalls(s) = Calls();
    gc->procs.spanStages[SPAN_AFTER_CLIP] = recordSlot<SPAN_AFTER_CLIP>;
    gc->procs.spanStages[SPAN_AFTER_STIPPLE] = recordSlot<SPAN_AFTER_STIPPLE>;
    gc->procs.spanStages[SPAN_AFTER_DEPTH] = recordSlot<SPAN_AFTER_DEPTH>;
    gc->procs.spanStages[SPAN_AFTER_COLOR] = recordSlot<SPAN_AFTER_COLOR>;
    gc->procs.spanStages[SPAN_AFTER_FOG] = recordSlot<SPAN_AFTER_FOG>;
    gc->procs.spanStages[SPAN_AFTER_ALPHA] = recordSlot<SPAN_AFTER_ALPHA>;
    gc->procs.spanStages[SPAN_AFTER_STENCIL] = recordSlot<SPAN_AFTER_STENCIL>;
    gc->procs.spanStages[SPAN_AFTER_STENCIL_UPDATE] = recordSlot<SPAN_AFTER_STENCIL_UPDATE>;
    gc->procs.spanStages[SPAN_FRONT_BACK_STORE] = recordSlot<SPAN_FRONT_BACK_STORE>;
    for (int i = 0; i < kRow; i++) {
      color[i] = 0xA5A5;
      depth[i] = 0xDEADBEEFu;
      stencil[i] = 0x5A;
    }
    r.ctx = gc;
    r.dir = dir;
    // Pixel 0 of the group: the leftmost for +1, the rightmost for -1.
    const int first = dir > 0 ? kGuard : kGuard + 31;
    r.colorAddr = (GLubyte *)&color[first];
    r.colorStep = 2 * dir;
    r.depthAddr = (GLubyte *)&depth[first];
    r.depthStep = 4 * dir;
    r.stencilAddr = &stencil[first];
    r.stencilStep = dir;
  }
  ~Rig() { free(gc); }
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;

  // Index in the rows of pixel i of the group.
  int at(int i) const { return r.dir > 0 ? kGuard + i : kGuard + 31 - i; }

  template <typename T>
  static void expectGuards(const T *row, T value, const char *what) {
    for (int i = 0; i < kGuard; i++) {
      EXPECT_EQ(row[i], value) << what << " guard " << i;
      EXPECT_EQ(row[kRow - 1 - i], value) << what << " guard " << kRow - 1 - i;
    }
  }
};

inline bool covered(GLuint mask, int i) { return (mask >> (31 - i)) & 1; }

}  // namespace stagetest
