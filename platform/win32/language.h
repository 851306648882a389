// kernel32's system language, which the emulated system lets a test choose.
#pragma once

#include "win32/win32.h"

typedef WORD LANGID;
#define PRIMARYLANGID(id) ((WORD)(id) & 0x3FF)

WIN32_EXPORT LANGID WINAPI GetSystemDefaultLangID(void);
// Emulated-system control (not Win32): the system default language (0x0409 at start).
WIN32_EXPORT void KvSetSystemDefaultLangID(LANGID id);
