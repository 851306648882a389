// An engine error's text for a test's failure message: empty for one never given or no longer kept.
#pragma once

#include <string>

#include "kvx/engine.h"

inline std::string EngineError(ULONG index) {
  KvxErrorRecord error;
  return KvxErrorAt(index, &error) ? error.text : "";
}
