// A scene rendered by Mesa's off-screen renderer, run as a separate program (KORA_MESA_REFERENCE).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "compare.h"

struct Rendering {
  std::vector<uint8_t> rgb;  // 8 bits a channel, rows from the top
  GLenum error;
  std::vector<float> values;
};

// Mesa's picture of the scene; false with the reason in `why` when it could not be had. Mesa's
// picture does not depend on the display format, so each scene is rendered once per process.
bool renderWithMesa(const Scene &scene, Rendering *out, std::string *why);
