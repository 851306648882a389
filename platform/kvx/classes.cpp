// The classes the chip knows and what each is to the object graph.
#include "kvx/kvx_state.h"

// A constant table gives each class number its kind, its name and, for some render classes, the
// role of each context method. KvxFindClass searches it by number. NONE leaves a row's roles
// value-initialised.
#define NONE {}
// Variant-C context methods 0x180 to 0x19C; 0x180 itself names the notifier context everywhere.
#define ROLES(a, b, c, d, e, f, g) {KvxRoleNone, a, b, c, d, e, f, g}
static const KvxRole N = KvxRoleNone, CLIP = KvxRoleClip, PAT = KvxRolePattern, ROP = KvxRoleRop,
                     SRC = KvxRoleSource, DST = KvxRoleSurface;

// The position of a role in ROLES selects its method, in steps of 4 from 0x184, because the macro
// puts KvxRoleNone in front for 0x180. For blit (0x1F) that gives clip at 0x188, pattern at 0x18C,
// rop at 0x190, source at 0x198 and surface at 0x19C; 0x184 and 0x194 carry no role.
static const KvxClassInfo kClasses[] = {
    {0x0A, KvxKindConnector, "image connector", NONE},
    {0x0E, KvxKindConnector, "connector", NONE},
    {0x33, KvxKindConnector, "rop connector", NONE},
    {0x46, KvxKindConnector, "3D connector", NONE},
    {0x0B, KvxKindOther, "video sink", NONE},
    {0x0D, KvxKindPalette, "palette", NONE},
    {0x10, KvxKindStage, "clip stage", NONE},
    {0x13, KvxKindStage, "rop stage", NONE},
    {0x15, KvxKindStage, "colour-key stage", NONE},
    {0x17, KvxKindState, "beta", NONE},
    {0x18, KvxKindState, "pattern", NONE},
    {0x19, KvxKindState, "clip", NONE},
    {0x1E, KvxKindRender, "rectangle", ROLES(CLIP, PAT, ROP, N, DST, N, N)},
    {0x1F, KvxKindRender, "blit", ROLES(N, CLIP, PAT, ROP, N, SRC, DST)},
    {0x21, KvxKindRender, "image from CPU", ROLES(N, CLIP, PAT, ROP, N, DST, N)},
    {0x36, KvxKindRender, "stretched image from CPU", NONE},
    {0x37, KvxKindRender, "scaled image", NONE},
    {0x38, KvxKindRender, "video scaler", NONE},
    {0x39, KvxKindOther, "memory to memory", NONE},
    {0x3E, KvxKindSurface, "surface", NONE},
    {0x3F, KvxKindOther, "image to video", NONE},
    {0x40, KvxKindOther, "overlay scaler", NONE},
    {0x41, KvxKindOther, "overlay mixer", NONE},
    {0x43, KvxKindState, "rop", NONE},
    {0x45, KvxKindSurface, "3D surface", NONE},
    {0x48, KvxKindRender, "3D triangle", NONE},
    {0x4B, KvxKindRender, "glyphs", ROLES(PAT, ROP, N, DST, N, N, N)},
    {0x58, KvxKindSurface, "destination surface", NONE},
    {0x59, KvxKindSurface, "source surface", NONE},
};

// Scans the rows in order and returns null for a number not listed. The result points into the
// static table, so it stays valid and must not be freed.
const KvxClassInfo *KvxFindClass(ULONG number) {
  for (const KvxClassInfo &info : kClasses) {
    if (info.number == number) {
      return &info;
    }
  }
  return nullptr;
}
