// The batch writer: an untextured convex polygon as one fan whose adjacent triangles share their
// vertex, in method runs of as many packets as the chip's methods and a half's room allow. The
// chip keeps the packets in its slots between runs, so a long fan continues in the next run.
#include "hw/hw_vertex_packet.h"

namespace {

enum : GLint { BATCH_MAX_RUN = 128 };  // 0x1000 + 128 x 32 bytes reaches method 0x1FFF

// Control of the vertex that follows, by the low four bits of the last one sent.
const GLuint kFanControl[3] = {0, 0x12, 0x21};

struct Run {
  GLuint *start, *w;
  GLint count;
};

struct BatchWriter {
  GlContext *gc;
  HwChannelState *state;
  GLint limit;
  Run run;
  const GLfloat *flatColor;

  void Open() {
    run.count = 0;
    run.start = run.w = nullptr;
  }
  void Close() {
    if (!run.count) return;
    run.start[0] = HwMethodHeader((GLuint)(HW_VERTEX_WORDS * run.count), 1, 0x1000);
    state->writeOffset += (GLuint)(run.w - run.start);
    Open();
  }
  // Room for a run of up to `left` packets and the state load a kick-off may make necessary.
  void Begin(GLint left) {
    const GLint n = left < limit ? left : limit;
    run.start = __glHwReserveWithState(gc, (GLuint)(HW_VERTEX_WORDS * n + 1) + 3 + HW_STATE_WORDS);
    run.w = run.start + 1;
  }
  void Send(GlVertex *v, GLuint control, GLint left) {
    if (run.count == limit) Close();
    if (!run.count) Begin(left);
    const GLuint color = state->useVertexColour ? __glHwColorWord(flatColor ? flatColor : v->frontColor)
                                                : 0xFFFFFFFFu;
    run.w = __glHwWritePacket(gc, run.w, v, control, {color, 0.0f, v->invW, 0.0f, 0.0f});
    run.count++;
  }
};

bool Visible(GlContext *gc, GlVertex *v0, GlVertex *a, GlVertex *b) {
  volatile GLfloat p = (a->window[1] - v0->window[1]) * (b->window[0] - v0->window[0]);
  volatile GLfloat q = (b->window[1] - v0->window[1]) * (a->window[0] - v0->window[0]);
  volatile GLfloat area = p - q;
  if (area == 0.0f) return false;
  const GLubyte face = area < 0.0f ? gc->picked.faceOfNegative : gc->picked.faceOfPositive;
  return face != gc->picked.cullFaceIndex;
}

void Complete(GlContext *gc, GlVertex *v, GLuint needs) {
  if (needs & ~v->flags) gc->procs.completeVertex[(v->flags & VTX_SIZE_4) >> VTX_SIZE_SHIFT](gc, v, needs);
}

}  // namespace

GLint __glHwBatchRunLimit(const HwChannelState *state) {
  const GLint room = ((GLint)state->halfWords - 10) / HW_VERTEX_WORDS;
  return room < BATCH_MAX_RUN ? room : BATCH_MAX_RUN;
}

void __glHwTriangleBatch(GlContext *gc, GlVertex **v, GLint n) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  GLint first = 0;
  while (first < n - 2 && !Visible(gc, v[0], v[first + 1], v[first + 2])) first++;
  if (first >= n - 2) return;
  const GLuint needs = gc->vertices.frontNeeds;
  const bool flat = !(gc->span.rasterMode & MODE_SMOOTH);
  GlVertex *pv = gc->vertices.provokingVertex;
  if (flat) Complete(gc, pv, needs);
  for (GLint i = 0; i < n; i++) Complete(gc, v[i], needs);

  BatchWriter writer = {gc, state, __glHwBatchRunLimit(state), {}, flat ? pv->frontColor : nullptr};
  writer.Open();
  // At most every vertex is sent once: what is left bounds each run's room.
  writer.Send(v[0], 0, n);
  GLuint last = 2;  // low bits of the last control value
  GLint shared = -1;  // the vertex the previous visible triangle ended on
  GLint sent = 1;
  for (GLint t = first; t < n - 2; t++) {
    if (t != first && !Visible(gc, v[0], v[t + 1], v[t + 2])) continue;
    if (shared != t + 1) {
      const GLuint control = kFanControl[last] & 0xF;
      writer.Send(v[t + 1], control, n - sent++);
      last = control & 0xF;
    }
    const GLuint control = kFanControl[last];
    writer.Send(v[t + 2], control, n - sent++);
    last = control & 0xF;
    shared = t + 2;
  }
  writer.Close();
  state->pending = 1;
  HwEarlyKickoff(state);
}
