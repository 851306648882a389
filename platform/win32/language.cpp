// kernel32's system default language.
#include <atomic>

#include "win32/language.h"

// One atomic value serves every thread, so a set and a get may overlap.
static std::atomic<LANGID> g_language{0x0409};

WIN32_EXPORT LANGID WINAPI GetSystemDefaultLangID(void) { return g_language.load(); }
WIN32_EXPORT void KvSetSystemDefaultLangID(LANGID id) { g_language.store(id); }
