// A library with one export, for the loader's tests. Everything else stays hidden, as in the
// deliverables.
#include "win32/win32.h"

extern "C" int ExporterHidden(int a) {
  return a;
}

WIN32_EXPORT int WINAPI ExporterSum(int a, int b) {
  return ExporterHidden(a) + b;
}
