// The workloads of bench_gl: triangles of a given size at random sub-pixel positions on a 640x480
// window, smooth-coloured and depth-tested, some blended (opaque or translucent), some textured; the state each sets up
// and one frame of it, through any implementation's GL entry points. The textured frames are also
// drawn by a test of the driver (tests/gl), which holds the fast span path's loops to each other.
#pragma once

#include <math.h>
#include <time.h>

#include <random>
#include <vector>

#include "opengl32/opengl32.h"

inline constexpr int kWidth = 640, kHeight = 480;

// The GL entry points a frame uses, from opengl32 (APIENTRY: stdcall on i386) or from Mesa
// (the C convention).
#define GL_API_FIELDS(CONV)                                               \
  void(CONV *Viewport)(GLint, GLint, GLsizei, GLsizei);                   \
  void(CONV *MatrixMode)(GLenum);                                         \
  void(CONV *LoadIdentity)(void);                                         \
  void(CONV *Ortho)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble); \
  void(CONV *Enable)(GLenum);                                             \
  void(CONV *Disable)(GLenum);                                            \
  void(CONV *DepthFunc)(GLenum);                                          \
  void(CONV *ShadeModel)(GLenum);                                         \
  void(CONV *ClearColor)(GLclampf, GLclampf, GLclampf, GLclampf);         \
  void(CONV *ClearDepth)(GLclampd);                                       \
  void(CONV *Clear)(GLbitfield);                                          \
  void(CONV *Finish)(void);                                               \
  void(CONV *InterleavedArrays)(GLenum, GLsizei, const GLvoid *);         \
  void(CONV *DrawArrays)(GLenum, GLint, GLsizei);                         \
  void(CONV *Begin)(GLenum);                                              \
  void(CONV *End)(void);                                                  \
  void(CONV *Color3fv)(const GLfloat *);                                  \
  void(CONV *Vertex3fv)(const GLfloat *);                                 \
  void(CONV *TexCoord2fv)(const GLfloat *);                               \
  void(CONV *TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const GLvoid *); \
  void(CONV *TexParameteri)(GLenum, GLenum, GLint);                       \
  void(CONV *TexEnvi)(GLenum, GLenum, GLint);                             \
  void(CONV *BlendFunc)(GLenum, GLenum);                                  \
  void(CONV *Frustum)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble); \
  void(CONV *LoadMatrixf)(const GLfloat *);                               \
  void(CONV *Hint)(GLenum, GLenum);                                       \
  void(CONV *ColorPointer)(GLint, GLenum, GLsizei, const GLvoid *);
struct GlApi {
  GL_API_FIELDS()
};
struct KoraApi {
  GL_API_FIELDS(APIENTRY)
};

enum Submit { ARRAYS, IMMEDIATE };

// How textured triangles are seen: orthographically with q = 1; in perspective, each corner at an
// eye depth of its own from 1.5 to 4.5 (q / w changing along every span); or orthographically
// with q from the texture matrix, 1 to about 3.5 across the texture (q changing along every span
// with w = 1).
enum View { ORTHO, PERSPECTIVE, PROJECTIVE_Q };

struct Workload {
  const char *name;
  int pixels;     // about this many pixels per triangle
  int triangles;  // per frame
  Submit submit;
  bool depth;            // depth-tested with GL_LEQUAL; else the MMX walk's states
  bool blend;            // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
  bool textured = false;
  GLenum minFilter = GL_LINEAR_MIPMAP_LINEAR;  // of textured ones (GL_NEAREST, GL_LINEAR: also magnifying)
  View view = ORTHO;
  GLenum wrap = GL_REPEAT;                       // of both axes
  GLenum perspectiveHint = GL_DONT_CARE;         // GL_PERSPECTIVE_CORRECTION_HINT
  // Blended ones: alpha 0.25 to 0.75 per vertex (from four-component colour arrays) instead of
  // alpha 1 everywhere (from three-component ones), so that every pixel mixes with what is under it.
  bool translucent = false;
};

constexpr Workload Translucent(Workload w) {
  w.translucent = true;
  return w;
}

inline const Workload kWorkloads[] = {
    {"arrays/10px", 10, 2000, ARRAYS, true, false},
    {"arrays/100px", 100, 1000, ARRAYS, true, false},
    {"arrays/1000px", 1000, 300, ARRAYS, true, false},
    {"immediate/10px", 10, 2000, IMMEDIATE, true, false},
    {"immediate/100px", 100, 1000, IMMEDIATE, true, false},
    {"immediate/1000px", 1000, 300, IMMEDIATE, true, false},
    {"nodepth/100px", 100, 1000, ARRAYS, false, false},
    {"nodepth/1000px", 1000, 300, ARRAYS, false, false},
    {"blend/100px", 100, 1000, ARRAYS, false, true},
    {"blend/1000px", 1000, 300, ARRAYS, false, true},
    {"tex-arrays/100px", 100, 1000, ARRAYS, true, false, true},
    {"tex-arrays/1000px", 1000, 300, ARRAYS, true, false, true},
    {"tex-immediate/100px", 100, 1000, IMMEDIATE, true, false, true},
    {"tex-nearest/1000px", 1000, 300, ARRAYS, true, false, true, GL_NEAREST},
    {"tex-bilinear/1000px", 1000, 300, ARRAYS, true, false, true, GL_LINEAR},
    // Perspective and projective ones without the depth test (their corners' depths cross), so
    // that every pixel is textured.
    {"persp-nearest/100px", 100, 1000, ARRAYS, false, false, true, GL_NEAREST, PERSPECTIVE},
    {"persp-nearest/1000px", 1000, 300, ARRAYS, false, false, true, GL_NEAREST, PERSPECTIVE},
    {"persp-bilinear/100px", 100, 1000, ARRAYS, false, false, true, GL_LINEAR, PERSPECTIVE},
    {"persp-bilinear/1000px", 1000, 300, ARRAYS, false, false, true, GL_LINEAR, PERSPECTIVE},
    {"persp-trilinear/100px", 100, 1000, ARRAYS, false, false, true, GL_LINEAR_MIPMAP_LINEAR, PERSPECTIVE},
    {"persp-trilinear/1000px", 1000, 300, ARRAYS, false, false, true, GL_LINEAR_MIPMAP_LINEAR, PERSPECTIVE},
    {"projq-nearest/100px", 100, 1000, ARRAYS, false, false, true, GL_NEAREST, PROJECTIVE_Q},
    {"projq-nearest/1000px", 1000, 300, ARRAYS, false, false, true, GL_NEAREST, PROJECTIVE_Q},
    {"projq-bilinear/100px", 100, 1000, ARRAYS, false, false, true, GL_LINEAR, PROJECTIVE_Q},
    {"projq-bilinear/1000px", 1000, 300, ARRAYS, false, false, true, GL_LINEAR, PROJECTIVE_Q},
    {"projq-trilinear/100px", 100, 1000, ARRAYS, false, false, true, GL_LINEAR_MIPMAP_LINEAR, PROJECTIVE_Q},
    {"projq-trilinear/1000px", 1000, 300, ARRAYS, false, false, true, GL_LINEAR_MIPMAP_LINEAR, PROJECTIVE_Q},
    // Clamped on both axes: corners that reach past the texture read its edge, and the linear
    // filters the border colour beside it.
    {"clamp-nearest/1000px", 1000, 300, ARRAYS, true, false, true, GL_NEAREST, ORTHO, GL_CLAMP},
    {"clamp-bilinear/1000px", 1000, 300, ARRAYS, true, false, true, GL_LINEAR, ORTHO, GL_CLAMP},
    {"clamp-trilinear/100px", 100, 1000, ARRAYS, true, false, true, GL_LINEAR_MIPMAP_LINEAR, ORTHO, GL_CLAMP},
    {"clamp-trilinear/1000px", 1000, 300, ARRAYS, true, false, true, GL_LINEAR_MIPMAP_LINEAR, ORTHO, GL_CLAMP},
    // Without perspective correction (GL_FASTEST), repeating and clamped.
    {"fastest-nearest/1000px", 1000, 300, ARRAYS, true, false, true, GL_NEAREST, ORTHO, GL_REPEAT, GL_FASTEST},
    {"fastest-clamp-nearest/100px", 100, 1000, ARRAYS, true, false, true, GL_NEAREST, ORTHO, GL_CLAMP, GL_FASTEST},
    {"fastest-clamp-nearest/1000px", 1000, 300, ARRAYS, true, false, true, GL_NEAREST, ORTHO, GL_CLAMP, GL_FASTEST},
    {"fastest-clamp-bilinear/1000px", 1000, 300, ARRAYS, true, false, true, GL_LINEAR, ORTHO, GL_CLAMP, GL_FASTEST},
    // The blend rows' triangles seen through: without and with the depth test.
    Translucent({"translucent/100px", 100, 1000, ARRAYS, false, true}),
    Translucent({"translucent/1000px", 1000, 300, ARRAYS, false, true}),
    Translucent({"translucent-depth/100px", 100, 1000, ARRAYS, true, true}),
    Translucent({"translucent-depth/1000px", 1000, 300, ARRAYS, true, true}),
};
inline constexpr int kWorkloadCount = (int)(sizeof kWorkloads / sizeof kWorkloads[0]);

// Vertices as glInterleavedArrays(GL_T2F_C3F_V3F) reads them: texture coordinates, colour, then
// position (untextured workloads hand over from the colour on, as GL_C3F_V3F).
struct Vertex {
  GLfloat tex[2];
  GLfloat color[3];
  GLfloat pos[3];
};

// Triangles of the workload's area at random sub-pixel positions and orientations, depth rising
// from far to near in drawing order so that GL_LEQUAL passes each one over the earlier ones.
inline std::vector<Vertex> MakeTriangles(const Workload &w) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float leg = sqrtf(2.0f * (float)w.pixels);
  std::vector<Vertex> v;
  v.reserve((size_t)w.triangles * 3);
  for (int i = 0; i < w.triangles; i++) {
    const float cx = leg + unit(rng) * ((float)kWidth - 2 * leg);
    const float cy = leg + unit(rng) * ((float)kHeight - 2 * leg);
    const float a = unit(rng) * 6.2831853f;
    const float z = -0.9f + 1.8f * (float)i / (float)w.triangles;
    const float ux = cosf(a), uy = sinf(a);
    const float corners[3][2] = {{0, 0}, {leg * ux, leg * uy}, {-leg * uy, leg * ux}};
    // From a texel over 2 pixels to 4 texels a pixel of the 256-texel level 0.
    const float density = 0.5f + 3.5f * unit(rng) * unit(rng), s0 = unit(rng), t0 = unit(rng);
    for (int k = 0; k < 3; k++) {
      const float x = cx + corners[k][0], y = cy + corners[k][1];
      // In perspective the corner lies at eye depth d on the ray through its window position
      // (SetUp's frustum shows (x d, y d, -d) at window (x, y)).
      const float d = w.view == PERSPECTIVE ? 1.5f + 3.0f * unit(rng) : 1.0f;
      v.push_back({{s0 + corners[k][0] * density / 256.0f, t0 + corners[k][1] * density / 256.0f},
                   {unit(rng), unit(rng), unit(rng)},
                   {w.view == PERSPECTIVE ? x * d : x, w.view == PERSPECTIVE ? y * d : y,
                    w.view == PERSPECTIVE ? -d : z}});
    }
  }
  return v;
}

// The colours of translucent workloads as glColorPointer(4, GL_FLOAT, 0, ...) reads them: each
// vertex's colour with an alpha of its own; empty for the others.
inline std::vector<GLfloat> MakeColors(const Workload &w, const std::vector<Vertex> &v) {
  std::vector<GLfloat> rgba;
  if (!w.translucent) return rgba;
  std::mt19937 rng(2025);
  std::uniform_real_distribution<float> alpha(0.25f, 0.75f);
  rgba.reserve(v.size() * 4);
  for (const Vertex &p : v) {
    rgba.insert(rgba.end(), p.color, p.color + 3);
    rgba.push_back(alpha(rng));
  }
  return rgba;
}

// The 256x256 texture with its 8 further levels, each level a coarser checker of its own tint.
template <typename Api>
void LoadTexture(const Api &gl, GLenum minFilter, GLenum wrap) {
  std::vector<GLubyte> texels((size_t)256 * 256 * 4);
  for (int level = 0, size = 256; size >= 1; level++, size /= 2) {
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        GLubyte *p = &texels[((size_t)y * size + x) * 4];
        const bool on = ((x >> 3) ^ (y >> 3)) & 1;
        p[0] = (GLubyte)(on ? 255 : 28 * level);
        p[1] = (GLubyte)(x * 255 / size);
        p[2] = (GLubyte)(on ? 64 : 255 - y * 255 / size);
        p[3] = 255;
      }
    gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)minFilter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, minFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap);
  gl.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl.Enable(GL_TEXTURE_2D);
}

template <typename Api>
void SetUp(const Api &gl, const Workload &w) {
  if (w.textured) LoadTexture(gl, w.minFilter, w.wrap);
  gl.Hint(GL_PERSPECTIVE_CORRECTION_HINT, w.perspectiveHint);
  gl.Viewport(0, 0, kWidth, kHeight);
  gl.MatrixMode(GL_PROJECTION);
  gl.LoadIdentity();
  if (w.view == PERSPECTIVE)
    gl.Frustum(0, kWidth, 0, kHeight, 1, 10);  // window (x, y) at the near plane, 1 unit away
  else
    gl.Ortho(0, kWidth, 0, kHeight, -1, 1);
  // q = 1 + 0.75 (s + t): the texture matrix's last row, by columns.
  const GLfloat projective[16] = {1, 0, 0, 0.75f, 0, 1, 0, 0.75f, 0, 0, 1, 0, 0, 0, 0, 1};
  gl.MatrixMode(GL_TEXTURE);
  gl.LoadIdentity();
  if (w.view == PROJECTIVE_Q) gl.LoadMatrixf(projective);
  gl.MatrixMode(GL_MODELVIEW);
  gl.LoadIdentity();
  gl.ShadeModel(GL_SMOOTH);
  w.depth ? gl.Enable(GL_DEPTH_TEST) : gl.Disable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LEQUAL);
  w.blend ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.ClearColor(0, 0, 0, 0);
  gl.ClearDepth(1);
}

// Processor time of this process in seconds. Frames are timed by it rather than by the clock on
// the wall: on a machine that other work shares, a frame's wall time also counts the slices the
// scheduler gave to others, which made the ratios swing by half between runs. Every implementation
// draws in its own process and, llvmpipe with LP_NUM_THREADS=0 included, in the calling thread.
inline double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// One frame, with the colours of MakeColors where it gave some; returns its time in seconds.
template <typename Api>
double Frame(const Api &gl, const Workload &w, const std::vector<Vertex> &v,
             const std::vector<GLfloat> &rgba = {}) {
  const double start = ProcessSeconds();
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (w.submit == ARRAYS) {
    if (w.textured)
      gl.InterleavedArrays(GL_T2F_C3F_V3F, 0, v.data());
    else
      gl.InterleavedArrays(GL_C3F_V3F, sizeof(Vertex), v.data()->color);
    if (!rgba.empty()) gl.ColorPointer(4, GL_FLOAT, 0, rgba.data());
    gl.DrawArrays(GL_TRIANGLES, 0, (GLsizei)v.size());
  } else {
    gl.Begin(GL_TRIANGLES);
    for (const Vertex &p : v) {
      if (w.textured) gl.TexCoord2fv(p.tex);
      gl.Color3fv(p.color);
      gl.Vertex3fv(p.pos);
    }
    gl.End();
  }
  gl.Finish();
  return ProcessSeconds() - start;
}

// This driver, through opengl32.
inline const KoraApi kKora = {glViewport,      glMatrixMode, glLoadIdentity, glOrtho,          glEnable,
                              glDisable,       glDepthFunc,  glShadeModel,   glClearColor,     glClearDepth,
                              glClear,         glFinish,     glInterleavedArrays, glDrawArrays, glBegin,
                              glEnd,           glColor3fv,   glVertex3fv,    glTexCoord2fv,    glTexImage2D,
                              glTexParameteri, glTexEnvi,    glBlendFunc,    glFrustum,        glLoadMatrixf,
                              glHint,          glColorPointer};

