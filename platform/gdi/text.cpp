// Strings as the engine hands them to drivers: a small built-in 5x7 bitmap font (space, common
// punctuation, digits and capitals; lower case drawn as capitals), glyph positions set out in
// proportional or fixed pitch, enumeration in batches, and the reference EngTextOut.
#include <string.h>

#include <algorithm>
#include <set>
#include <vector>

#include "gdi/engine_memory.h"
#include "gdi/gdi_system.h"

#define FONT_FIRST 0x20
#define FONT_LAST 0x5A
#define FONT_HEIGHT 7

// Columns of each glyph from the left, bit 0 the top row.
static const BYTE kFont[FONT_LAST - FONT_FIRST + 1][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x41, 0x22, 0x14, 0x08, 0x00}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43},
};

// A string's record: the published object first, then its glyph positions and images.
struct GdiString {
  STROBJ so;
  std::vector<GLYPHPOS> glyphs;
  std::vector<GLYPHDEF> defs;
  std::vector<std::vector<BYTE>> images;   // GLYPHBITS records, 4-byte aligned by the vector
  ULONG batch;
  ULONG next;
};

static std::set<GdiString *> g_strings;

static GdiString *string_of(STROBJ *pstro) {
  GdiString *s = (GdiString *)pstro;
  return g_strings.count(s) ? s : nullptr;
}

// A glyph image of the font: the columns from `first` to `last`, 7 rows, its origin on the
// baseline at the glyph's top left.
static std::vector<BYTE> glyph_image(char c, int first, int last) {
  const BYTE *columns = kFont[c - FONT_FIRST];
  LONG width = last - first + 1, rowBytes = (width + 7) / 8;
  std::vector<BYTE> image(offsetof(GLYPHBITS, aj) + (size_t)rowBytes * FONT_HEIGHT + 4, 0);
  GLYPHBITS *gb = (GLYPHBITS *)image.data();
  gb->ptlOrigin = {0, -FONT_HEIGHT};
  gb->sizlBitmap = {width, FONT_HEIGHT};
  for (LONG y = 0; y < FONT_HEIGHT; y++) {
    for (LONG x = 0; x < width; x++) {
      if ((columns[first + x] >> y) & 1) {
        gb->aj[y * rowBytes + x / 8] |= (BYTE)(0x80 >> (x % 8));
      }
    }
  }
  return image;
}

ENGAPI STROBJ *GdiCreateString(const char *text, LONG x, LONG y, BOOL fixedPitch, ULONG batch) {
  GdiString *s = new GdiString();
  size_t n = strlen(text);
  s->glyphs.resize(n);
  s->defs.resize(n);
  s->images.resize(n);
  LONG pen = x;
  for (size_t i = 0; i < n; i++) {
    char c = text[i] >= 'a' && text[i] <= 'z' ? (char)(text[i] - 32) : text[i];
    if (c < FONT_FIRST || c > FONT_LAST) c = '?';
    const BYTE *columns = kFont[c - FONT_FIRST];
    int first = 0, last = 4;
    if (!fixedPitch) {
      while (first < 4 && !columns[first]) first++;
      while (last > first && !columns[last]) last--;
      if (c == ' ') first = 0, last = 2;
    }
    s->images[i] = glyph_image(c, first, last);
    s->defs[i].pgb = (GLYPHBITS *)s->images[i].data();
    s->glyphs[i] = {(HGLYPH)(BYTE)c, &s->defs[i], {pen, y}};
    pen += fixedPitch ? 6 : last - first + 2;
  }
  s->so.cGlyphs = (ULONG)n;
  s->so.ulCharInc = fixedPitch ? 6 : 0;
  s->so.rclBkGround = {x, y - FONT_HEIGHT, pen, y};
  s->so.pgp = batch ? nullptr : s->glyphs.data();
  s->batch = batch ? batch : (ULONG)n;
  g_strings.insert(s);
  return &s->so;
}

ENGAPI void GdiDeleteString(STROBJ *pstro) {
  GdiString *s = string_of(pstro);
  if (s) {
    g_strings.erase(s);
    delete s;
  }
}

ENGAPI VOID APIENTRY STROBJ_vEnumStart(STROBJ *pstro) {
  if (GdiString *s = string_of(pstro)) {
    s->next = 0;
  }
}

// Up to the string's batch of glyphs; TRUE while more follow.
ENGAPI BOOL APIENTRY STROBJ_bEnum(STROBJ *pstro, ULONG *pc, GLYPHPOS **ppgpos) {
  GdiString *s = string_of(pstro);
  if (!s) {
    *pc = 0;
    return FALSE;
  }
  ULONG left = (ULONG)s->glyphs.size() - s->next, count = std::min(left, s->batch);
  *pc = count;
  *ppgpos = s->glyphs.data() + s->next;
  s->next += count;
  return s->next < s->glyphs.size();
}

// ---- The reference ----

static void fill(SURFOBJ *pso, CLIPOBJ *pco, const std::vector<RECTL> &clip, const RECTL &r, ULONG colour) {
  RECTL all = {std::max(r.left, (LONG)0), std::max(r.top, (LONG)0), std::min(r.right, (LONG)pso->sizlBitmap.cx),
               std::min(r.bottom, (LONG)pso->sizlBitmap.cy)};
  for (LONG y = all.top; y < all.bottom; y++) {
    for (LONG x = all.left; x < all.right; x++) {
      if (GdiClipContains(pco, clip, x, y)) GdiPutPixel(pso, x, y, colour);
    }
  }
}

// The opaque rectangle in the opaque brush's colour, then each glyph's 1 bits in the foreground
// colour, then the extra rectangles (underlines and strike-outs, ended by an empty one), all
// inside the clip.
ENGAPI BOOL APIENTRY EngTextOut(SURFOBJ *pso, STROBJ *pstro, FONTOBJ *, CLIPOBJ *pco, RECTL *prclExtra,
                               RECTL *prclOpaque, BRUSHOBJ *pboFore, BRUSHOBJ *pboOpaque, POINTL *, MIX) {
  if (!pso || !pstro || !pboFore) {
    return FALSE;
  }
  std::vector<RECTL> clip = GdiClipRectangles(pco);
  if (prclOpaque && pboOpaque) {
    fill(pso, pco, clip, *prclOpaque, pboOpaque->iSolidColor);
  }
  std::vector<GLYPHPOS> glyphs;
  if (pstro->pgp) {
    glyphs.assign(pstro->pgp, pstro->pgp + pstro->cGlyphs);
  } else {
    STROBJ_vEnumStart(pstro);
    ULONG count;
    GLYPHPOS *pos;
    BOOL more;
    do {
      more = STROBJ_bEnum(pstro, &count, &pos);
      glyphs.insert(glyphs.end(), pos, pos + count);
    } while (more);
  }
  for (const GLYPHPOS &g : glyphs) {
    const GLYPHBITS *gb = g.pgdf->pgb;
    LONG rowBytes = (gb->sizlBitmap.cx + 7) / 8;
    for (LONG y = 0; y < gb->sizlBitmap.cy; y++) {
      for (LONG x = 0; x < gb->sizlBitmap.cx; x++) {
        LONG tx = g.ptl.x + gb->ptlOrigin.x + x, ty = g.ptl.y + gb->ptlOrigin.y + y;
        if (!((gb->aj[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) || tx < 0 || ty < 0 || tx >= pso->sizlBitmap.cx ||
            ty >= pso->sizlBitmap.cy || !GdiClipContains(pco, clip, tx, ty)) {
          continue;
        }
        GdiPutPixel(pso, tx, ty, pboFore->iSolidColor);
      }
    }
  }
  for (RECTL *r = prclExtra; r && (r->left || r->top || r->right || r->bottom); r++) {
    fill(pso, pco, clip, *r, pboFore->iSolidColor);
  }
  return TRUE;
}
