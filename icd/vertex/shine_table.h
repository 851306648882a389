// Power tables of the specular and spot terms: one 256-entry table of x^n per exponent, shared
// through a per-context cache sorted by exponent.
#pragma once

#include "frame/gltypes.h"

enum : GLint {
  SPECLUT_SIZE = 256,
  SPECLUT_CACHE_SOFT_LIMIT = 32,  // misses beyond this evict a table nobody else holds
  SPECLUT_CACHE_GROWTH = 6,
};

struct SpecLUT {
  GLint refCount;   // the cache's reference plus one per user
  GLfloat threshold;  // below this cosine the power counts as 0
  GLfloat scale;      // 255 / (1 - threshold)
  GLfloat exponent;
  GLfloat values[SPECLUT_SIZE];
};

struct SpecLUTCacheEntry {
  GLfloat exponent;
  SpecLUT *table;
};

struct SpecLUTCache {
  GLint count;
  GLint capacity;
  SpecLUTCacheEntry entries[1];  // capacity entries; the first count sorted by exponent
};

void __glInitSpecLUTCache(GlContext *gc);
void __glFreeSpecLUTCache(GlContext *gc);
// The table of one exponent with one reference for the caller, or null when memory ran out.
SpecLUT *__glGetSpecLUT(GlContext *gc, GLfloat exponent);
SpecLUT *__glFindSpecLUT(SpecLUTCache *cache, GLfloat exponent, GLint *position);
void __glReleaseSpecLUT(GlContext *gc, SpecLUT *lut);

// x^n from a table: false when x lies below the threshold (the term is skipped).
static inline bool __glSpecLookup(const GLfloat *values, GLfloat threshold, GLfloat scale,
                                  GLfloat x, GLfloat *power) {
  GLfloat d = x - threshold;
  if (d < 0.0f) return false;
  // Compared as a float first: a cosine far above 1 must not overflow the conversion.
  GLfloat f = d * scale + 0.5f;
  *power = f < (GLfloat)SPECLUT_SIZE ? values[(GLint)f] : 1.0f;
  return true;
}
