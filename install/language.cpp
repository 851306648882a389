// The language the setup program shows: four hexadecimal digits of a language identifier.
#include <string.h>

#include "install.h"

#define LANG_GERMAN 0x07
#define LANG_FRENCH 0x0C
#define LANG_JAPANESE 0x11

INSTALL_EXPORT DWORD WINAPI GetLanguageID(char *code) {
  const char *text;
  switch (PRIMARYLANGID(GetSystemDefaultLangID())) {
  case LANG_GERMAN: text = "0407"; break;
  case LANG_FRENCH: text = "040C"; break;
  case LANG_JAPANESE: text = "0411"; break;
  default: text = "0409"; break;
  }
  memcpy(code, text, 5);
  return 1;
}

bool InstallSpeaksJapanese(void) { return (GetSystemDefaultLangID() & 0xFF) == LANG_JAPANESE; }
