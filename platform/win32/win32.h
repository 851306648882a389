// Win32 types, constants and the user-mode services of kernel32, advapi32, user32 and gdi32 that
// the deliverables call. Written from the published layouts; the functions are our own stand-ins
// (libkvwin32) so that every deliverable in one process shares one emulated system.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__i386__)
// With stdcall the callee pops its own arguments, so a declaration and a definition that disagree
// on this attribute leave the 32-bit stack pointer wrong after the call.
#define WINAPI __attribute__((stdcall))
#define FASTCALL __attribute__((fastcall))
#define CDECL __attribute__((cdecl))
#else
// x86-64 has one calling convention; the attributes would only draw warnings there.
#define WINAPI
#define FASTCALL
#define CDECL
#endif
#define APIENTRY WINAPI
#define CALLBACK WINAPI

// C linkage keeps the exported name free of C++ mangling, and default visibility exports it even
// from a library built with hidden symbols.
#define WIN32_EXPORT extern "C" __attribute__((visibility("default")))

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// The 32-bit Win32 integers use fixed-width types because long is 64 bits on x86-64 Linux, which
// would change the structure layouts below.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef char CHAR;
// Linux's wchar_t is 32 bits, so L"" literals and the wcs functions do not work on WCHAR text.
typedef uint16_t WCHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint8_t UCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// The _PTR types follow the pointer size, 4 or 8 bytes, so an LPARAM, WPARAM or LRESULT can carry
// a pointer; storing one in a LONG or DWORD would cut it on x86-64.
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef size_t SIZE_T;
typedef void *PVOID, *LPVOID;
typedef const void *LPCVOID;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD, *PDWORD;
typedef LONG *PLONG;
typedef DWORD COLORREF;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG HRESULT;

typedef void *HANDLE;
typedef HANDLE *PHANDLE;
// Each handle type points to its own incomplete struct, so passing an HDC where an HWND is
// expected does not compile. Any of them converts to HANDLE implicitly, but C++ needs a cast to
// come back.
#define DECLARE_WIN32_HANDLE(name) typedef struct name##__ *name
DECLARE_WIN32_HANDLE(HINSTANCE);
DECLARE_WIN32_HANDLE(HWND);
DECLARE_WIN32_HANDLE(HDC);
DECLARE_WIN32_HANDLE(HGLRC);
DECLARE_WIN32_HANDLE(HKEY);
DECLARE_WIN32_HANDLE(HHOOK);
DECLARE_WIN32_HANDLE(HBITMAP);
DECLARE_WIN32_HANDLE(HPALETTE);
DECLARE_WIN32_HANDLE(HRGN);
typedef HINSTANCE HMODULE;
// As a plain void pointer it takes an HBITMAP, HPALETTE or HRGN without a cast.
typedef HANDLE HGDIOBJ;
typedef HANDLE HGLOBAL;
typedef HKEY *PHKEY;
// In C++ the empty list means no parameters, so a pointer must be cast to the real signature
// before a call that passes arguments.
typedef int (WINAPI *FARPROC)();
typedef LRESULT (CALLBACK *HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
// Going through LONG_PTR widens -1 to the full pointer size, so every bit is set; a test for null
// does not catch this value.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
// Same bits as WAIT_FAILED: here a timeout passed in, there a result handed back.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu
#define TLS_MINIMUM_AVAILABLE 64
#define MAX_PATH 260
#define SYNCHRONIZE 0x00100000u
#define MUTEX_ALL_ACCESS 0x001F0001u

// Error codes (GetLastError).
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_DEV_NOT_EXIST 55L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_BUSY 170L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NOT_OWNER 288L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_KEY_DELETED 1018L
#define ERROR_INVALID_PIXEL_FORMAT 2000L
#define ERROR_INVALID_WINDOW_HANDLE 1400L

// DllMain reasons.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// GlobalAlloc flags.
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
// GMEM_FIXED is 0, so GPTR is just 0x40, and fixed memory can be recognised only by GMEM_MOVEABLE
// being absent.
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// VirtualAlloc.
#define MEM_COMMIT 0x00001000u
// Separate bits: VirtualAlloc accepts reserve and commit together as 0x3000, while VirtualFree
// compares its type for equality and so takes one operation per call.
#define MEM_RESERVE 0x00002000u
#define MEM_DECOMMIT 0x00004000u
#define MEM_RELEASE 0x00008000u
// VirtualAlloc's page records keep these codes in one BYTE per page, with 0 for an uncommitted
// page, so a code added here must be nonzero and fit in 8 bits.
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u

// Registry.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
// The unsigned cast zero-extends the predefined keys: on x86-64 this one is 0x0000000080000001,
// not the sign-extended 0xFFFFFFFF80000001.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
// A composite mask that includes KEY_QUERY_VALUE, as KEY_WRITE includes KEY_SET_VALUE. The two
// share the 0x20000 bit, so a nonzero AND with either does not prove that access; test the single
// right instead.
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// By Win32 convention right and bottom lie just outside the rectangle, so left 10 and right 30
// make a width of 20.
typedef struct _RECT {
  LONG left, top, right, bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;

typedef struct _POINT {
  LONG x, y;
} POINT, *PPOINT, *LPPOINT;

typedef struct _SIZE {
  LONG cx, cy;
} SIZE, *PSIZE;

typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER;
#define RDH_RECTANGLES 1

typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  // Stands for a variable-length tail that starts at offset 32. Size an allocation from that
  // offset, not from sizeof(RGNDATA), which is padded to 36: three RECTs need 32 + 3 * 16 = 80
  // bytes.
  char Buffer[1];
} RGNDATA, *PRGNDATA, *LPRGNDATA;

typedef struct _OSVERSIONINFOA {
  // The caller sets this before the call; GetVersionExA accepts only sizeof(OSVERSIONINFOA), which
  // is 5 * 4 + 128 = 148.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
#define VER_PLATFORM_WIN32_NT 2

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  // These sizes follow the pointer width, so the structure is 32 bytes in a 32-bit build and 56 in
  // a 64-bit one.
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

typedef struct _PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
} PIXELFORMATDESCRIPTOR, *PPIXELFORMATDESCRIPTOR, *LPPIXELFORMATDESCRIPTOR;
// The fields pack without padding: 8 bytes up to dwFlags, 20 single bytes, then three DWORDs.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40, "PIXELFORMATDESCRIPTOR is 40 bytes");

typedef struct tagLAYERPLANEDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerPlane;
  BYTE bReserved;
  // Falls at offset 28, after the same 8 + 20 bytes that open PIXELFORMATDESCRIPTOR.
  COLORREF crTransparent;
} LAYERPLANEDESCRIPTOR, *LPLAYERPLANEDESCRIPTOR;
static_assert(sizeof(LAYERPLANEDESCRIPTOR) == 32, "LAYERPLANEDESCRIPTOR is 32 bytes");

#define PFD_TYPE_RGBA 0
#define PFD_TYPE_COLORINDEX 1
#define PFD_MAIN_PLANE 0
// From here on the values are bits to be combined in dwFlags, unlike the PFD_TYPE codes above,
// which are compared whole.
#define PFD_DOUBLEBUFFER 0x00000001u
#define PFD_STEREO 0x00000002u
#define PFD_DRAW_TO_WINDOW 0x00000004u
#define PFD_DRAW_TO_BITMAP 0x00000008u
#define PFD_SUPPORT_GDI 0x00000010u
#define PFD_SUPPORT_OPENGL 0x00000020u
#define PFD_GENERIC_FORMAT 0x00000040u
#define PFD_NEED_PALETTE 0x00000080u
#define PFD_NEED_SYSTEM_PALETTE 0x00000100u
#define PFD_SWAP_EXCHANGE 0x00000200u
#define PFD_SWAP_COPY 0x00000400u
#define PFD_SWAP_LAYER_BUFFERS 0x00000800u
#define PFD_GENERIC_ACCELERATED 0x00001000u

#include "win32/kernel32.h"
#include "win32/user32.h"
#include "win32/gdi32.h"
