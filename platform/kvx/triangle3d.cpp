// The 3D triangle object (class 0x48). Methods 0x304 to 0x318 hold the texture offset, texture
// format, texture quality, fog colour, control and alpha words; method 0x300 names the texture's
// DMA context. Vertex packets of eight words arrive from method 0x1000 (any 32-byte-aligned place
// up to 0x1FE0); when a packet's last word arrives it is stored in the slot its control value's low
// nibble names, and when bits 4-11 of that value are not all zero a triangle is drawn from the
// slots its nibbles 2, 1 and 0 name. README.md in this directory gives the rasterization rules and
// the meaning of every bit; the tests draw against them.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "kvx/kvx_state.h"
#include "kvx/triangle3d.h"

#define TRI_FOG_COLOUR 0x310
#define TRI_CONTROL 0x314
#define TRI_ALPHA 0x318
#define TRI_VERTICES 0x1000
#define TRI_VERTICES_LAST 0x1FFC
#define SURFACE_PITCH 0x308
#define SURFACE_OFFSET 0x30C
#define SURFACE_CONTEXT 0x304

namespace {

struct Vertex {
  int64_t gx, gy;       // snapped down to 1/16 pixel
  double x, y, z, rhw, s, t;
  double colour[4];     // alpha, red, green, blue, 0 to 255
  double fog;           // 0 (none) to 255 (all fog colour)
};

ULONG method_of(const KvxObject *object, ULONG method) {
  auto at = object->methods.find(method);
  return at == object->methods.end() ? 0 : at->second;
}

float float_of(ULONG word) {
  float f;
  memcpy(&f, &word, sizeof f);
  return f;
}

// Positions beyond a million pixels (and NaN, taken as 0) are held there, so that the grid's
// products stay inside 64 bits.
double position(float f) {
  const double far = 1e6;
  return f != f ? 0.0 : std::min(far, std::max(-far, (double)f));
}

Vertex vertex_of(const ULONG *w) {
  Vertex v = {};
  v.x = position(float_of(w[2]));
  v.y = position(float_of(w[3]));
  v.gx = (int64_t)floor(v.x * 16.0);
  v.gy = (int64_t)floor(v.y * 16.0);
  v.x = (double)v.gx / 16.0;
  v.y = (double)v.gy / 16.0;
  v.z = float_of(w[4]);
  v.rhw = float_of(w[5]);
  v.s = float_of(w[6]);
  v.t = float_of(w[7]);
  for (int k = 0; k < 4; k++) {
    v.colour[k] = (double)((w[1] >> (24 - 8 * k)) & 0xFF);
  }
  v.fog = (double)(w[0] >> 24);
  return v;
}

// Blend factors, as the chip decodes the control word's blend bits (28-31, 8, 10, 11).
enum Factor { kZero, kOne, kSrcColour, kOneMinusSrcColour, kSrcAlpha, kOneMinusSrcAlpha, kDstColour };
struct BlendCode {
  ULONG bits;
  Factor source, destination;
};
const BlendCode kBlendCodes[] = {
    {0x00000C00, kOne, kZero},  // blending off
    {0x40000D00, kOne, kZero},
    {0xC0000000, kZero, kZero},
    {0x60000100, kZero, kSrcColour},
    {0x60000000, kZero, kSrcColour},
    {0x60000500, kZero, kOneMinusSrcColour},
    {0x60000400, kZero, kOneMinusSrcColour},
    {0x80000900, kZero, kSrcAlpha},
    {0x80000100, kZero, kOneMinusSrcAlpha},
    {0x10000100, kOne, kOne},
    {0x40000100, kSrcAlpha, kZero},
    {0x00000100, kSrcAlpha, kOneMinusSrcAlpha},
    {0x40000900, kOneMinusSrcAlpha, kZero},
    {0x00000900, kOneMinusSrcAlpha, kSrcAlpha},
    {0x20000100, kDstColour, kOne},
    {0x20000900, kDstColour, kOneMinusSrcAlpha},
};

// Bit 8 also carries the alpha test; a code is found with it either way.
void blend_of(ULONG control, Factor *source, Factor *destination) {
  ULONG bits = control & 0xF0000D00;
  for (ULONG attempt = 0; attempt < 2; attempt++, bits ^= 0x100) {
    for (const BlendCode &code : kBlendCodes) {
      if (code.bits == bits) {
        *source = code.source;
        *destination = code.destination;
        return;
      }
    }
  }
  *source = kOne;
  *destination = kZero;
}

// x × y / 255 of two bytes as the fog unit forms it, from squares: floor(v² / 255) of x, y and
// x − y, halved. Exact when either byte is 0 or 255.
int mul255(int x, int y) {
  auto square = [](int v) { return v * v / 255; };
  return (square(x) + square(y) - square(x - y)) >> 1;
}

// One blend term: x (a source or destination channel on the surface's level scale) times factor
// f, with c the source channel, top the level scale's maximum, alpha the source alpha (0 to 1) and
// d the destination channel.
double term(Factor f, double x, double c, double top, double alpha, double d) {
  switch (f) {
    case kZero: return 0.0;
    case kOne: return x;
    case kSrcColour: return x * c / top;
    case kOneMinusSrcColour: return x * (1.0 - c / top);
    case kSrcAlpha: return x * alpha;
    case kOneMinusSrcAlpha: return x * (1.0 - alpha);
    default: return x * d / top;
  }
}

// Functions 1 NEVER, 2 LESS, 3 EQUAL, 4 LEQUAL, 5 GREATER, 6 NOTEQUAL, 7 GEQUAL, 8 ALWAYS.
bool compare(ULONG function, ULONG a, ULONG b) {
  switch (function) {
    case 2: return a < b;
    case 3: return a == b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a != b;
    case 7: return a >= b;
    case 8: return true;
    default: return false;
  }
}

// Write modes of bits 20-22 (depth) and 24-26 (colour): 0 never, 1 when the alpha test passes,
// 2 when the alpha and the depth test pass, 3 when the depth test passes, 4 always. Only fragments
// that passed the alpha test get this far.
bool writes(ULONG mode, bool depth) {
  switch (mode) {
    case 1: return true;
    case 2: return depth;
    case 3: return depth;
    case 4: return true;
    default: return false;
  }
}

struct Target {
  ULONG context, offset, pitch, bytes;
};

ULONG load(const BYTE *p, ULONG bytes) {
  ULONG v = 0;
  for (ULONG i = 0; i < bytes; i++) v |= (ULONG)p[i] << (8 * i);
  return v;
}

void store(BYTE *p, ULONG bytes, ULONG v) {
  KvxDeviceStore(p, bytes, v);
}

// Colour surfaces of 5-5-5 (format 0x1000000) or x-8-8-8 (format 1): the largest level of a
// component.
double top_of(ULONG bytes) { return bytes == 2 ? 31.0 : 255.0; }

// Components on the level scale, each truncated and held to the surface's range.
ULONG pack(const double c[3], ULONG bytes) {
  ULONG bits = bytes == 2 ? 5 : 8, out = 0;
  for (int k = 0; k < 3; k++) {
    out |= (ULONG)std::min(top_of(bytes), std::max(0.0, floor(c[k]))) << (bits * (2 - k));
  }
  return out;
}

void unpack(ULONG pixel, ULONG bytes, double d[3]) {
  ULONG bits = bytes == 2 ? 5 : 8, top = (1u << bits) - 1;
  for (int k = 0; k < 3; k++) d[k] = (double)((pixel >> (bits * (2 - k))) & top);
}

// The depth surface: the 3D surface (class 0x45) that takes one of the object's connectors or
// feeds one of its inputs.
const KvxObject *depth_surface(const KvxObject *object) {
  for (ULONG input = 0x204; input <= 0x20C; input += 4) {
    ULONG connector = method_of(object, input);
    if (!connector) continue;
    for (auto &entry : g_engine.objects) {
      const KvxObject &candidate = entry.second;
      if (candidate.info->number != 0x45) continue;
      for (auto &m : candidate.methods) {
        if (m.first >= 0x200 && m.first <= 0x27C && m.second == connector) return &candidate;
      }
    }
  }
  return nullptr;
}

struct Setup {
  Vertex v[3];
  double area;       // twice the signed area in pixels
  int64_t area16;    // the same on the grid
};

// Barycentric weights of (px, py).
void weights(const Setup &s, double px, double py, double l[3]) {
  const Vertex *v = s.v;
  l[1] = ((px - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (py - v[0].y)) / s.area;
  l[2] = ((v[1].x - v[0].x) * (py - v[0].y) - (px - v[0].x) * (v[1].y - v[0].y)) / s.area;
  l[0] = 1.0 - l[1] - l[2];
}

// An attribute's plane at weights l, from the first corner: the weights of the other two scale
// differences, so that an attribute the three corners share comes out exactly as they give it.
double plane(const double l[3], double a, double b, double c) { return a + l[1] * (b - a) + l[2] * (c - a); }

// Perspective-correct s and t at (px, py).
void coordinates(const Setup &s, double px, double py, double *u, double *t) {
  double l[3];
  weights(s, px, py, l);
  const Vertex *v = s.v;
  const double sw = plane(l, v[0].s * v[0].rhw, v[1].s * v[1].rhw, v[2].s * v[2].rhw);
  const double tw = plane(l, v[0].t * v[0].rhw, v[1].t * v[1].rhw, v[2].t * v[2].rhw);
  const double w = plane(l, v[0].rhw, v[1].rhw, v[2].rhw);
  *u = w != 0 ? sw / w : 0;
  *t = w != 0 ? tw / w : 0;
}

// The level of detail: log2 of rho, the level-0 texels one pixel step across or down covers
// (0 when it covers none).
double lambda_at(const Setup &s, const KvxTexture &tex, double px, double py, double u, double t) {
  if (tex.log2Bottom >= tex.log2Top) return 0;
  double ux, tx, uy, ty, side = (double)(1u << tex.log2Top);
  coordinates(s, px + 1, py, &ux, &tx);
  coordinates(s, px, py + 1, &uy, &ty);
  double rho = std::max(hypot((ux - u) * side, (tx - t) * side), hypot((uy - u) * side, (ty - t) * side));
  return rho > 0 ? log2(rho) : 0;
}

// A sample exactly on an edge belongs to the triangle when the inside lies to its left, or above
// a horizontal edge.
bool inside(const Setup &s, int64_t X, int64_t Y) {
  int64_t orient = s.area16 > 0 ? 1 : -1;
  for (int k = 0; k < 3; k++) {
    const Vertex &p = s.v[k], &q = s.v[(k + 1) % 3];
    int64_t e = ((q.gx - p.gx) * (Y - p.gy) - (q.gy - p.gy) * (X - p.gx)) * orient;
    int64_t gx = -(q.gy - p.gy) * orient, gy = (q.gx - p.gx) * orient;
    if (e < 0 || (e == 0 && !(gx < 0 || (gx == 0 && gy < 0)))) return false;
  }
  return true;
}

struct Clip {
  LONG left, top, right, bottom;
};

void draw(KvxObject *object, const Vertex &a, const Vertex &b, const Vertex &c) {
  Setup s = {{a, b, c}, 0, 0};
  s.area16 = (b.gx - a.gx) * (c.gy - a.gy) - (c.gx - a.gx) * (b.gy - a.gy);
  if (s.area16 == 0) return;
  s.area = (double)s.area16 / 256.0;

  KvxRenderContext context;
  if (!KvxResolveLocked(object->handle, &context)) {
    KvxEngineError("triangle 0x%X reaches no surface", (unsigned)object->handle);
    return;
  }
  Target colour = {context.surfaceContext, context.surfaceOffset, context.surfacePitch, 0};
  if (context.surfaceFormat == 0x1000000) {
    colour.bytes = 2;
  } else if (context.surfaceFormat == 1) {
    colour.bytes = 4;
  } else {
    KvxEngineError("triangle 0x%X: colour surface format 0x%X", (unsigned)object->handle,
                   (unsigned)context.surfaceFormat);
    return;
  }
  const KvxObject *depthObject = depth_surface(object);
  Target depth = {};
  if (depthObject) {
    depth = {method_of(depthObject, SURFACE_CONTEXT), method_of(depthObject, SURFACE_OFFSET),
             method_of(depthObject, SURFACE_PITCH), 2};
  }
  Clip clip = {0, 0, 0x7FFF, 0x7FFF};
  if (context.clip) {
    const KvxObject *rect = KvxFindObject(context.clip);
    ULONG point = method_of(rect, 0x300), size = method_of(rect, 0x304);
    clip.left = (int16_t)(point & 0xFFFF);
    clip.top = (int16_t)(point >> 16);
    clip.right = clip.left + (LONG)(size & 0xFFFF);
    clip.bottom = clip.top + (LONG)(size >> 16);
  }
  clip.left = std::max(clip.left, (LONG)0);
  clip.top = std::max(clip.top, (LONG)0);

  KvxTexture tex;
  if (!KvxTextureOf(object, &tex)) {
    KvxEngineError("triangle 0x%X: texture format 0x%X", (unsigned)object->handle,
                   (unsigned)method_of(object, 0x308));
    return;
  }
  // The whole texture must lie in its context; one error then stands for the triangle.
  ULONG levels = tex.log2Top - tex.log2Bottom + 1, side = 1u << tex.log2Bottom;
  if (!KvxDmaAddress(tex.context, tex.offset, (uint64_t)KvxLevelOffset(tex.log2Top, levels - 1) + 2 * side * side,
                     "texture")) {
    return;
  }
  ULONG control = method_of(object, TRI_CONTROL), alphaWord = method_of(object, TRI_ALPHA);
  ULONG fogColour = method_of(object, TRI_FOG_COLOUR);
  Factor source, destination;
  blend_of(control, &source, &destination);
  ULONG depthFunction = (control >> 16) & 15, depthMode = (control >> 20) & 7, colourMode = (control >> 24) & 7;
  bool depthUsed = depthFunction != 8 || depthMode != 0;
  // A surface the triangle may write must be writable before any pixel is: a refused triangle
  // leaves colour and depth alone.
  if ((colourMode && !KvxDmaWritable(colour.context, "triangle colour")) ||
      (depthObject && depthMode && !KvxDmaWritable(depth.context, "triangle depth"))) {
    return;
  }

  // Columns end at the pitch and rows at the colour context's limit, so that nothing wraps into
  // the next row or runs on through memory.
  const KvxDmaContext *reach = KvxContextOf(colour.context);
  if (!reach || colour.pitch < colour.bytes || colour.offset > reach->limit) {
    KvxEngineError("triangle 0x%X: colour surface outside DMA context 0x%X", (unsigned)object->handle,
                   (unsigned)colour.context);
    return;
  }
  clip.right = std::min(clip.right, (LONG)(colour.pitch / colour.bytes));
  clip.bottom = std::min<int64_t>(clip.bottom, ((int64_t)reach->limit + 1 - colour.offset) / colour.pitch);

  // Pixel (i, j) is sampled at (i + 1, j + 1): rows and columns whose samples can lie inside.
  int64_t minX = std::min({a.gx, b.gx, c.gx}), maxX = std::max({a.gx, b.gx, c.gx});
  int64_t minY = std::min({a.gy, b.gy, c.gy}), maxY = std::max({a.gy, b.gy, c.gy});
  LONG i0 = (LONG)std::max<int64_t>(clip.left, minX / 16 - 1), i1 = (LONG)std::min<int64_t>(clip.right, maxX / 16 + 1);
  LONG j0 = (LONG)std::max<int64_t>(clip.top, minY / 16 - 1), j1 = (LONG)std::min<int64_t>(clip.bottom, maxY / 16 + 1);
  for (LONG j = j0; j < j1; j++) {
    for (LONG i = i0; i < i1; i++) {
      if (!inside(s, 16 * ((int64_t)i + 1), 16 * ((int64_t)j + 1))) continue;
      double px = i + 1.0, py = j + 1.0, l[3];
      weights(s, px, py, l);
      double frag[4], fog = 0, z = 0;
      for (int k = 0; k < 4; k++) frag[k] = plane(l, a.colour[k], b.colour[k], c.colour[k]);
      fog = plane(l, a.fog, b.fog, c.fog);
      z = plane(l, a.z, b.z, c.z);
      // Texture coordinates are taken half a pixel up and to the left of the sample.
      double u, t;
      coordinates(s, px - 0.5, py - 0.5, &u, &t);
      ULONG texel = KvxSampleTextureAt(tex, lambda_at(s, tex, px - 0.5, py - 0.5, u, t), u, t);
      for (int k = 0; k < 4; k++) frag[k] = frag[k] * (double)((texel >> (24 - 8 * k)) & 0xFF) / 255.0;
      // A fragment the alpha test fails is discarded before the depth unit: it writes nothing,
      // whatever the write modes say.
      if (!compare((alphaWord >> 8) & 15, (ULONG)floor(std::min(255.0, frag[0]) + 0.5), alphaWord & 0xFF)) continue;
      // Colour on the surface's level scale with the half that rounds it to the nearest level
      // already added: fog works on that value and the store truncates. The fog unit takes whole
      // bytes of `perLevel` steps a level and moves each towards the fog colour's byte.
      const double top = top_of(colour.bytes), alpha = std::min(255.0, std::max(0.0, frag[0])) / 255.0;
      const int perLevel = colour.bytes == 2 ? 8 : 1;
      const int kept = 255 - (int)floor(std::min(255.0, std::max(0.0, fog)) + 0.5);
      double c[3];
      for (int k = 0; k < 3; k++) {
        c[k] = std::min(255.0, std::max(0.0, frag[k + 1])) * top / 255.0 + 0.5;
        if (kept == 255) continue;
        int byte = (int)std::min(255.0, floor(c[k] * perLevel));
        byte = mul255(byte, kept) + mul255((int)((fogColour >> (16 - 8 * k)) & 0xFF), 255 - kept);
        c[k] = (double)byte / perLevel;
      }
      const BYTE *zp = nullptr;
      const uint64_t zAt = depth.offset + (uint64_t)j * depth.pitch + 2 * (uint64_t)i;
      // The driver's window depth runs from 0 to 65535/65536: 65536 units to 1.0, rounded.
      ULONG zValue = (ULONG)std::min(65535.0, floor(std::max(0.0, z) * 65536.0 + 0.5));
      bool depthPass = true;
      if (depthObject && depthUsed) {
        zp = KvxDmaAddress(depth.context, zAt, 2, "triangle depth");
        if (!zp) return;
        depthPass = compare(depthFunction, zValue, load(zp, 2));
      }
      if (zp && writes(depthMode, depthPass)) {
        BYTE *zw = KvxDmaWriteAddress(depth.context, zAt, 2, "triangle depth");
        if (!zw) return;
        store(zw, 2, zValue);
      }
      if (!writes(colourMode, depthPass)) continue;
      BYTE *cp = KvxDmaWriteAddress(colour.context,
                                    colour.offset + (uint64_t)j * colour.pitch + (uint64_t)colour.bytes * (ULONG)i,
                                    colour.bytes, "triangle colour");
      if (!cp) return;
      // The factors weigh the fragment's own colour (without the half level) and the half is
      // added to the sum, so every blend rounds once to the nearest level.
      double d[3], out[3];
      unpack(load(cp, colour.bytes), colour.bytes, d);
      for (int k = 0; k < 3; k++) {
        const double v = std::max(0.0, c[k] - 0.5);
        out[k] = term(source, v, v, top, alpha, d[k]) + term(destination, d[k], v, top, alpha, d[k]) + 0.5;
      }
      store(cp, colour.bytes, pack(out, colour.bytes));
    }
  }
}

}  // namespace

void KvxTriangleMethod(KvxObject *object, ULONG method) {
  if (method < TRI_VERTICES || method > TRI_VERTICES_LAST || (method & 0x1C) != 0x1C) return;
  ULONG base = method - 0x1C, words[8];
  for (ULONG k = 0; k < 8; k++) words[k] = method_of(object, base + 4 * k);
  ULONG control = words[0] & 0xFFF;
  object->slots.resize(16 * 8);
  memcpy(&object->slots[8 * (control & 15)], words, sizeof words);
  if ((control & 0xFF0) == 0) return;
  const ULONG *slot[3] = {&object->slots[8 * ((control >> 8) & 15)], &object->slots[8 * ((control >> 4) & 15)],
                          &object->slots[8 * (control & 15)]};
  draw(object, vertex_of(slot[0]), vertex_of(slot[1]), vertex_of(slot[2]));
  g_engine.clock++;
}
