// user32 services of the emulated system: top-level and child windows on one emulated screen
// (the client area is the whole window: no frames or captions), window device contexts, window
// properties and per-thread WH_CALLWNDPROC hooks. There is no message queue: a message sent to a
// window (and every change of one) goes through the hook chain of the window's own thread, run at
// once in the sending thread; a window of another process through that process's chain, the thread
// acting for it meanwhile.
#pragma once

#define WM_MOVE 0x0003u
#define WM_DESTROY 0x0002u
#define WM_SIZE 0x0005u
#define WM_WINDOWPOSCHANGED 0x0047u

#define WH_CALLWNDPROC 4
#define HC_ACTION 0

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u

#define WS_CHILD 0x40000000u
#define WS_VISIBLE 0x10000000u

typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT;

typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
} WINDOWPOS, *PWINDOWPOS, *LPWINDOWPOS;

DECLARE_WIN32_HANDLE(HMENU);

WIN32_EXPORT HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                         int x, int y, int width, int height, HWND parent, HMENU menu,
                                         HINSTANCE instance, LPVOID param);
WIN32_EXPORT BOOL WINAPI DestroyWindow(HWND hwnd);
WIN32_EXPORT BOOL WINAPI IsWindow(HWND hwnd);
WIN32_EXPORT BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
WIN32_EXPORT BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WIN32_EXPORT BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
WIN32_EXPORT BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
WIN32_EXPORT BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
WIN32_EXPORT HWND WINAPI GetParent(HWND hwnd);
WIN32_EXPORT DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
WIN32_EXPORT int WINAPI GetSystemMetrics(int index);

WIN32_EXPORT HDC WINAPI GetDC(HWND hwnd);
WIN32_EXPORT int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
WIN32_EXPORT HWND WINAPI WindowFromDC(HDC hdc);

WIN32_EXPORT BOOL WINAPI SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
WIN32_EXPORT HANDLE WINAPI GetPropA(HWND hwnd, LPCSTR name);
WIN32_EXPORT HANDLE WINAPI RemovePropA(HWND hwnd, LPCSTR name);

WIN32_EXPORT HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
WIN32_EXPORT BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
WIN32_EXPORT LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
WIN32_EXPORT LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

WIN32_EXPORT BOOL WINAPI IntersectRect(LPRECT dst, const RECT *a, const RECT *b);
WIN32_EXPORT BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
WIN32_EXPORT BOOL WINAPI IsRectEmpty(const RECT *rect);

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)

// Emulated-system controls (not Win32): the screen size that GetSystemMetrics reports
// (1024 x 768 at start).
WIN32_EXPORT void KvUserSetScreenSize(int width, int height);

// Every window is shown. Its visible region is its client area cut to its ancestors' client areas
// and the screen, less the windows above it among its siblings and above each ancestor among the
// ancestor's, and less its own children, as rectangles in screen coordinates. Returns the count
// and writes at most `capacity` of them, and the client rectangle on the screen; -1 for no window.
WIN32_EXPORT int KvUserVisibleRegion(HWND hwnd, RECT *client, RECT *rects, int capacity);
// The window manager's report to the graphics engine: after every change of windows (creation,
// destruction, move, size, z-order, screen size) each live window's client rectangle and visible
// region, and each destroyed window once with `destroyed` set.
typedef void (*KvWindowObserver)(HWND hwnd, const RECT *client, const RECT *rects, int count, BOOL destroyed);
WIN32_EXPORT void KvUserSetWindowObserver(KvWindowObserver observer);
// The slots of the window and hook tables, taken or free: a table grows only while more of its
// windows or hooks live at once than ever before.
WIN32_EXPORT DWORD KvUserSlots(void);
// Invalidation is recorded, not painted: the emulated system has no message queue to deliver
// WM_PAINT, so tests read what was invalidated.
WIN32_EXPORT BOOL WINAPI InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase);
typedef struct KvInvalidation {
  HWND hwnd;
  BOOL whole;   // rect was null: the whole client area
  RECT rect;
  BOOL erase;
} KvInvalidation;
// Copies up to max recorded invalidations, the oldest kept first, and returns how many were
// recorded since the last clear; the last KV_INVALIDATIONS_KEPT are kept.
#define KV_INVALIDATIONS_KEPT 256
WIN32_EXPORT int KvUserInvalidations(KvInvalidation *out, int max);
WIN32_EXPORT void KvUserClearInvalidations(void);

// wsprintfA: Windows' own formatting (%c %d %i %u %x %X %s %S with the h and l size prefixes,
// the flags - 0 #, width and precision; no floating point), into at most 1024 characters.
#include <stdarg.h>
#define WSPRINTF_LIMIT 1024
WIN32_EXPORT int CDECL wsprintfA(LPSTR out, LPCSTR format, ...);
WIN32_EXPORT int WINAPI wvsprintfA(LPSTR out, LPCSTR format, va_list arguments);
