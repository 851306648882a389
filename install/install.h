// The setup support library: what its files share. The library keeps no state.
#pragma once

#include "win32/language.h"
#include "win32/message_box.h"
#include "win32/security.h"
#include "win32/win32.h"

#define INSTALL_EXPORT extern "C" __attribute__((visibility("default")))

INSTALL_EXPORT BOOL WINAPI InstallDllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
INSTALL_EXPORT DWORD WINAPI GetLanguageID(char *code);
INSTALL_EXPORT DWORD WINAPI UninstInitialize(DWORD, DWORD, DWORD);
INSTALL_EXPORT DWORD WINAPI UninstUnInitialize(DWORD, DWORD, DWORD);
INSTALL_EXPORT DWORD WINAPI DisplayDriverCheck(void);

// Whether the calling thread's user holds the enabled built-in Administrators group.
BOOL IsUserAdministrator(void);
// The message texts are Japanese (code page 932) on a Japanese system, English elsewhere.
bool InstallSpeaksJapanese(void);
