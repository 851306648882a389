// The batch writer: an untextured convex polygon as one fan whose adjacent triangles share their
// vertex, in method runs of as many packets as the chip's methods and a half's room allow. The
// chip keeps the packets in its slots between runs, so a long fan continues in the next run.
#include "hw/hw_vertex_packet.h"

namespace {

enum : GLint { BATCH_MAX_RUN = 128 };  // 0x1000 + 128 x 32 bytes reaches method 0x1FFF

// Control of the vertex that follows, by the low four bits of the last one sent.
const GLuint kFanControl[3] = {0, 0x12, 0x21};

// The fan's packets in order: v0, then for each visible triangle its start vertex (unless the
// previous visible triangle ended on it) and its end vertex, with their control values.
struct FanWalk {
  GlContext *gc;
  GlVertex **v;
  GLint n;
  GLint t;       // the next triangle (v0, v[t + 1], v[t + 2]) to look at
  GLint shared;  // the vertex the previous visible triangle ended on
  GLint pendingEnd;  // the end vertex still to send, or -1
  GLuint last;   // low bits of the last control value sent
  bool started;

  // The next packet's vertex and control; false after the last.
  bool Next(GlVertex **vertex, GLuint *control);
};

bool Visible(GlContext *gc, GlVertex *v0, GlVertex *a, GlVertex *b) {
  volatile GLfloat p = (a->window[1] - v0->window[1]) * (b->window[0] - v0->window[0]);
  volatile GLfloat q = (b->window[1] - v0->window[1]) * (a->window[0] - v0->window[0]);
  volatile GLfloat area = p - q;
  if (area == 0.0f) return false;
  const GLubyte face = area < 0.0f ? gc->picked.faceOfNegative : gc->picked.faceOfPositive;
  return face != gc->picked.cullFaceIndex;
}


bool FanWalk::Next(GlVertex **vertex, GLuint *control) {
  if (!started) {
    started = true;
    *vertex = v[0];
    *control = 0;
    return true;
  }
  if (pendingEnd < 0) {
    while (t < n - 2 && !Visible(gc, v[0], v[t + 1], v[t + 2])) t++;
    if (t >= n - 2) return false;
    pendingEnd = t + 2;
    t++;
    if (shared != pendingEnd - 1) {
      *vertex = v[pendingEnd - 1];
      *control = kFanControl[last] & 0xF;
      last = *control & 0xF;
      return true;
    }
  }
  *vertex = v[pendingEnd];
  *control = kFanControl[last];
  last = *control & 0xF;
  shared = pendingEnd;
  pendingEnd = -1;
  return true;
}

}  // namespace

GLint __glHwBatchRunLimit(const HwChannelState *state) {
  const GLint room = ((GLint)state->halfWords - 10) / HW_VERTEX_WORDS;
  return room < BATCH_MAX_RUN ? room : BATCH_MAX_RUN;
}

void __glHwTriangleBatch(GlContext *gc, GlVertex **v, GLint n) {
  HwChannelState *state = &((HwContext *)gc)->hw;
  const FanWalk start = {gc, v, n, 0, -1, -1, 2, false};
  // The first walk counts the packets, so that each run reserves exactly what it sends.
  FanWalk walk = start;
  GlVertex *vertex;
  GLuint control;
  GLint m = 0;
  while (walk.Next(&vertex, &control)) m++;
  if (m < 3) return;  // no visible triangle

  const GLuint needs = gc->vertices.frontNeeds;
  GlVertex *pv = gc->vertices.provokingVertex;
  const GLfloat *flatColor = nullptr;
  if (!(gc->span.rasterMode & MODE_SMOOTH)) {
    HwComplete(gc, pv, needs);
    flatColor = pv->frontColor;
  }
  for (GLint i = 0; i < n; i++) HwComplete(gc, v[i], needs);

  const GLint limit = __glHwBatchRunLimit(state);
  walk = start;
  for (GLint left = m; left > 0;) {
    const GLint count = left < limit ? left : limit;
    GLuint *w = __glHwReserveWithState(gc, (GLuint)(1 + HW_VERTEX_WORDS * count));
    *w++ = __glHwMethodHeader((GLuint)(HW_VERTEX_WORDS * count), 1, 0x1000);
    for (GLint i = 0; i < count; i++) {
      walk.Next(&vertex, &control);
      const GLuint color =
          state->useVertexColour ? __glHwColorWord(flatColor ? flatColor : vertex->frontColor) : 0xFFFFFFFFu;
      w = __glHwWritePacket(gc, w, vertex, control, {color, 0.0f, vertex->invW, 0.0f, 0.0f});
    }
    left -= count;
  }
  state->pending = 1;
  __glHwKickoffEarly(state);
}
