// A scene rendered by Mesa's off-screen renderer, run as a separate program (KORA_MESA_REFERENCE).
#pragma once

#include <string>
#include <vector>

#include "compare.h"

struct Rendering {
  Picture picture;
  GLenum error;
  std::vector<float> values;
};

// Runs Mesa's renderer on the scene; false with the reason in `why` when it could not.
bool renderWithMesa(const Scene &scene, Rendering *out, std::string *why);
